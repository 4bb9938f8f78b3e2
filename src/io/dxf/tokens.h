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

std::string_view trimmed(std::string_view s);
// The longest leading decimal number of the trimmed value (optional sign, digits, point,
// exponent); NaN when there is none.
double leadingNumber(std::string_view s);
// The leading integer of the trimmed value; `fallback` when there is none.
long long leadingInt(std::string_view s, long long fallback = 0);
bool hasLeadingInt(std::string_view s);

}  // namespace varnel::dxf
