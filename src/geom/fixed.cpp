#include "geom/fixed.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace varnel {

namespace {
constexpr const char* kNoValue = "\xE2\x80\x94";  // em dash

// Writes the exact decimal expansion of |x| (finite, non-negative) into buf with `digits`
// fractional digits, where `digits` is at least the count of fractional digits the value has,
// so std::to_chars never has to round. Returns the end pointer.
char* exactExpansion(char* buf, char* end, double ax, int digits) {
  auto r = std::to_chars(buf, end, ax, std::chars_format::fixed, digits);
  return r.ptr;
}
}  // namespace

void appendFixed(std::string& out, double x, int decimals) {
  if (!std::isfinite(x)) {
    out += kNoValue;
    return;
  }
  decimals = std::clamp(decimals, 0, kMaxFixedDecimals);
  const bool negative = std::signbit(x);
  const double ax = std::fabs(x);

  // A double m*2^e (53-bit m) has at most max(0, -e) fractional decimal digits; asking for that
  // many (or the requested count, if larger) prints the exact value.
  int exp2 = 0;
  std::frexp(ax, &exp2);
  const int fracDigits = ax == 0 ? 0 : std::max(0, 53 - exp2);
  const int digits = std::max(decimals + 1, std::min(fracDigits, 1100));

  // Integer part at most 309 digits, fraction at most 1100.
  char buf[1500];
  char* end = exactExpansion(buf, buf + sizeof buf, ax, digits);
  char* point = std::find(buf, end, '.');
  char* cut = point + 1 + decimals;  // first digit dropped
  const bool roundUp = *cut >= '5';  // exact value: a 5 here means at least half a unit

  // Keep digits up to the cut (and the point only when decimals > 0).
  std::string digitsText(buf, decimals > 0 ? cut : point);
  if (roundUp) {
    int i = static_cast<int>(digitsText.size()) - 1;
    for (; i >= 0; --i) {
      char& c = digitsText[static_cast<std::size_t>(i)];
      if (c == '.') continue;
      if (c == '9') {
        c = '0';
      } else {
        ++c;
        break;
      }
    }
    if (i < 0) digitsText.insert(digitsText.begin(), '1');
  }
  const bool allZero = digitsText.find_first_not_of("0.") == std::string::npos;
  if (negative && !allZero) out += '-';
  out += digitsText;
}

std::string formatFixed(double x, int decimals) {
  std::string s;
  appendFixed(s, x, decimals);
  return s;
}

std::string formatFixedGrouped(double x, int decimals, char sep) {
  std::string s = formatFixed(x, decimals);
  if (!std::isfinite(x)) return s;
  std::size_t begin = (!s.empty() && s[0] == '-') ? 1 : 0;
  std::size_t end = s.find('.');
  if (end == std::string::npos) end = s.size();
  std::string grouped = s.substr(0, begin);
  const std::size_t len = end - begin;
  for (std::size_t i = 0; i < len; ++i) {
    if (i > 0 && (len - i) % 3 == 0) grouped += sep;
    grouped += s[begin + i];
  }
  grouped += s.substr(end);
  return grouped;
}

void appendShortest(std::string& out, double x) {
  char buf[400];
  // Plain notation for everyday magnitudes ("500000", not "5e+05"), exponent form outside them.
  const double ax = std::fabs(x);
  const bool plain = ax == 0 || (ax >= 1e-5 && ax < 1e21);
  auto r = plain ? std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed)
                 : std::to_chars(buf, buf + sizeof buf, x);
  out.append(buf, r.ptr);
}

std::string formatShortest(double x) {
  std::string s;
  appendShortest(s, x);
  return s;
}

}  // namespace varnel
