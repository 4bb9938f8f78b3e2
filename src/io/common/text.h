// Small text helpers of the interchange readers and writers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varnel {

// White space (space, tab, CR, LF, VT, FF) trimmed from both ends.
std::string_view trimText(std::string_view s);
// At most `maxChars` characters (code points) of a UTF-8 text: a cut never splits a sequence.
std::string cutUtf8(std::string_view s, std::size_t maxChars);
// At most `maxBytes` bytes, shortened further to the start of a UTF-8 sequence if need be.
std::string_view cutUtf8Bytes(std::string_view s, std::size_t maxBytes);
// Calls f(piece) for each piece of `s` between runs of white space.
template <class F>
void forEachWord(std::string_view s, F&& f) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (i < n) {
    while (i < n && space(s[i])) ++i;
    const std::size_t b = i;
    while (i < n && !space(s[i])) ++i;
    if (i > b) f(s.substr(b, i - b));
  }
}
// Fixed decimals, a tie away from zero (geom/fixed.h).
void appendFixedText(std::string& out, double x, int decimals);

}  // namespace varnel
