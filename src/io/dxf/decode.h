// Bytes of a .dxf file to UTF-8 text: the character set the drawing uses, binary DXF turned into
// its text form, and the \U+XXXX / \M+nXXXX escapes that older writers use for characters outside
// the code page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varnel::dxf {

// The character set the bytes are read in: "utf-8", "windows-1252", "shift_jis", ...
std::string dxfEncodingOf(std::string_view bytes);

struct DecodedDxf {
  std::string text;      // UTF-8, escapes decoded, byte-order mark dropped
  std::string encoding;  // as dxfEncodingOf
  std::vector<std::string> warnings;
};

// Decodes the bytes of a drawing (text or binary DXF). Never throws on content. UTF-8 text
// without escapes is moved through, not copied.
DecodedDxf decodeDxfFile(std::string bytes);
// The decoded text alone.
std::string decodeDxf(std::string_view bytes);

// True when the bytes start with the binary DXF sentinel.
bool isBinaryDxf(std::string_view bytes);
// The text form of a binary DXF (same group codes and values, values still in the drawing's
// code page). `truncated` is set when the data ended inside a pair.
std::string binaryDxfToText(std::string_view bytes, bool& truncated);

// Replaces \U+XXXX and \M+nXXXX escapes by the characters they name. Escapes of control characters
// are left as written, so that decoding never adds a line break to the text.
std::string decodeUnicodeEscapes(std::string_view text);

// True when the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

}  // namespace varnel::dxf
