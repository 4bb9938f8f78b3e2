#include "io/dxf/tokens.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace varnel::dxf {

namespace {
inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Leading integer of a code line; false when none.
inline bool codeOf(std::string_view s, int& code) {
  std::size_t i = 0;
  while (i < s.size() && isBlank(s[i])) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
  long v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (v < 100000000) v = v * 10 + (s[i] - '0');
    ++i;
  }
  code = static_cast<int>(neg ? -v : v);
  return true;
}
}  // namespace

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

double leadingNumber(std::string_view s) {
  s = trimmed(s);
  if (s.empty()) return std::numeric_limits<double>::quiet_NaN();
  bool plus = false;
  if (s.front() == '+') {
    plus = true;
    s.remove_prefix(1);
  }
  if (s.empty()) return std::numeric_limits<double>::quiet_NaN();
  const char c = s.front();
  const bool start = (c >= '0' && c <= '9') || c == '.' || (c == '-' && !plus);
  if (!start) return std::numeric_limits<double>::quiet_NaN();
  double v;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond double range: no usable number.
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (r.ec != std::errc()) return std::numeric_limits<double>::quiet_NaN();
  // "-inf" / "-nan" are not decimal numbers.
  if (s.size() > 1 && s[0] == '-' && !((s[1] >= '0' && s[1] <= '9') || s[1] == '.'))
    return std::numeric_limits<double>::quiet_NaN();
  return v;
}

long long leadingInt(std::string_view s, long long fallback) {
  s = trimmed(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  long long v;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc()) return fallback;
  return v;
}

bool hasLeadingInt(std::string_view s) {
  s = trimmed(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  long long v;
  return std::from_chars(s.data(), s.data() + s.size(), v).ec == std::errc();
}

std::vector<DxfPair> tokenizeDxf(std::string_view text) {
  std::vector<DxfPair> pairs;
  // One pair per two lines: counting them first spares copying millions of pairs as the list grows.
  pairs.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) / 2 + 1);
  const char* p = text.data();
  const char* end = p + text.size();
  auto nextLine = [&](std::string_view& line) -> bool {
    if (p >= end) return false;
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* e = nl ? nl : end;
    const char* le = e;
    if (le > p && le[-1] == '\r') --le;
    line = std::string_view(p, static_cast<std::size_t>(le - p));
    p = nl ? nl + 1 : end;
    return true;
  };
  std::string_view codeLine, valueLine;
  while (nextLine(codeLine)) {
    if (!nextLine(valueLine)) break;
    int code;
    if (!codeOf(codeLine, code)) continue;
    // A value longer than 4 GB is no DXF value; keep what fits rather than wrap.
    if (valueLine.size() > 0xFFFFFFFFu) valueLine = valueLine.substr(0, 0xFFFFFFFFu);
    pairs.emplace_back(code, valueLine);
    if (code == 0 && trimmed(valueLine) == "EOF") break;
  }
  return pairs;
}

}  // namespace varnel::dxf
