// Group-code/value pairs over the decoded text of a drawing. Values are views into the text,
// which must outlive the pairs.
#pragma once

#include <string_view>
#include <vector>

namespace varnel::dxf {

// 16 bytes: a large drawing holds millions of pairs.
struct DxfPair {
  const char* text = nullptr;
  unsigned len = 0;
  int code = 0;
  DxfPair() = default;
  DxfPair(int c, std::string_view v) : text(v.data()), len(static_cast<unsigned>(v.size())), code(c) {}
  std::string_view value() const { return {text, len}; }  // as written, without the line end
};

// Splits the text at LF (dropping a CR before it) and takes the lines two at a time. A pair whose
// code line holds no integer is skipped. Reading stops after the 0/EOF pair: what follows it is
// not part of the drawing.
std::vector<DxfPair> tokenizeDxf(std::string_view text);

// Pieces of one pass over the text, for reading a large drawing without holding every pair at
// once. Each call continues from `pos` (a byte offset at the start of a code line) with exactly the
// pairing tokenizeDxf would use, appends to `out`, and leaves `pos` at the next unread code line.
//
// With `plain`, each call also clears *plain when a byte it read (and possibly a few beyond, up to 63)
// is outside ASCII or starts a \U+ or \M+ escape: what plainAsciiWithoutEscapes asks of the whole
// text, answered for the part read while reading it.
//
// Stops after the first pair with code 2 and value ENTITIES (true), or at the end of the drawing
// (false).
bool tokenizeDxfUntilEntities(std::string_view text, std::size_t& pos, std::vector<DxfPair>& out,
                              bool* plain = nullptr);
// Entity pairs: stops before a group 0 of ENDSEC, EOF or ENDBLK (true, that pair unread) or at the
// end of the text (true); or, once `atLeast` pairs are taken, before the next group 0 that starts an
// entity other than VERTEX or SEQEND (false: more follow), so a POLYLINE is never split from its
// vertices.
bool tokenizeDxfEntities(std::string_view text, std::size_t& pos, std::vector<DxfPair>& out, std::size_t atLeast,
                         bool* plain = nullptr);
// The rest of the text, up to and including the 0/EOF pair.
void tokenizeDxfRest(std::string_view text, std::size_t& pos, std::vector<DxfPair>& out, bool* plain = nullptr);

// True when the bytes are plain ASCII and hold no \U+ or \M+ escape: such a text reads the same in
// every code page and needs no decoding.
bool plainAsciiWithoutEscapes(std::string_view bytes);

std::string_view trimmed(std::string_view s);
// The longest leading decimal number of the trimmed value (optional sign, digits, point,
// exponent); NaN when there is none.
double leadingNumber(std::string_view s);
// The leading integer of the trimmed value; `fallback` when there is none.
long long leadingInt(std::string_view s, long long fallback = 0);
bool hasLeadingInt(std::string_view s);

}  // namespace varnel::dxf
