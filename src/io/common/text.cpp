/*
 * Trims white space and cuts UTF-8 text without splitting a multi-byte sequence.
 */
#include "io/common/text.h"

#include "geom/fixed.h"

namespace varnel {

std::string_view trimText(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::string cutUtf8(std::string_view s, std::size_t maxChars) {
  std::size_t chars = 0, i = 0;
  while (i < s.size()) {
    if (chars == maxChars) break;
    // Step past the lead byte, then past its continuation bytes (10xxxxxx), so one count covers
    // one whole sequence; e.g. "é" is two bytes but one character.
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    ++chars;
  }
  return std::string(s.substr(0, i));
}

std::string_view cutUtf8Bytes(std::string_view s, std::size_t maxBytes) {
  if (s.size() <= maxBytes) return s;
  std::size_t i = maxBytes;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return s.substr(0, i);
}

void appendFixedText(std::string& out, double x, int decimals) { appendFixed(out, x, decimals); }

}  // namespace varnel
