/*
 * Text helpers over string_view. trim and lower are building blocks for the parsers below.
 * wholeNumber and parseAreaText first filter characters, then convert with std::from_chars, which
 * ignores the locale. A result counts only when the conversion consumes all of the remaining text
 * and is finite.
 */
#include "cadastre/text.h"

#include <charconv>
#include <cmath>

namespace varnel::cadastre {

// The result views the caller's storage, so that storage must outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // Only ASCII capitals change; every other byte, including multi-byte UTF-8, passes through
  // untouched.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::optional<double> wholeNumber(std::string_view s) {
  s = trim(s);
  if (s.empty()) return std::nullopt;
  // std::from_chars does not accept a leading plus for floating point, so it is removed first.
  if (s.front() == '+') s.remove_prefix(1);
  // Only plain decimal forms: from_chars would also take "nan" and "inf".
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return std::nullopt;
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // "1e999" fails with an out-of-range error, and "1-2" fails because conversion stops before the
  // end of the text.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::vector<std::string> splitList(std::string_view s, std::string_view separators) {
  std::vector<std::string> out;
  std::size_t i = 0;
  // Using `<=` lets the last piece after the final separator be read. Example: "a; b;" with ";"
  // gives "a" and "b"; the empty tail is dropped.
  while (i <= s.size()) {
    std::size_t j = s.find_first_of(separators, i);
    if (j == std::string_view::npos) j = s.size();
    const std::string_view piece = trim(s.substr(i, j - i));
    if (!piece.empty()) out.emplace_back(piece);
    i = j + 1;
  }
  return out;
}

bool startsWithPlanNumber(std::string_view s) {
  // "dp12" matches; "DP 12" and "DPX" do not.
  return s.size() >= 3 && (s[0] == 'D' || s[0] == 'd') && (s[1] == 'P' || s[1] == 'p') && s[2] >= '0' && s[2] <= '9';
}

namespace {

bool endsUnit(std::string_view rest) {
  // A unit must be followed by the end or one of these characters, so "ha" does not match "hall".
  if (rest.empty()) return true;
  const char c = rest.front();
  return c == ' ' || c == '.' || c == ',' || c == ';' || c == ':' || c == '(' || c == ')' || c == '-' ||
         c == '\t';
}

// Whether `rest` (lower-cased) starts with one of the unit words followed by an allowed ending.
bool startsWithUnit(std::string_view rest, std::initializer_list<std::string_view> units) {
  for (std::string_view u : units)
    if (rest.substr(0, u.size()) == u && endsUnit(rest.substr(u.size()))) return true;
  return false;
}

}  // namespace

std::optional<double> parseAreaText(std::string_view text) {
  std::string t;
  t.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // This two-byte sequence becomes a single space, so it groups digits and is trimmed like any
    // other blank.
    if (static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
        static_cast<unsigned char>(text[i + 1]) == 0xA0) {
      t += ' ';
      ++i;
    } else {
      t += text[i];
    }
  }
  std::string_view s = trim(t);
  // The number: digits, blanks, commas and points; blanks and commas group thousands.
  std::size_t i = 0;
  std::string digits;
  // Example: "1,234.5 m2" collects "1234.5" and stops at 'm', leaving "m2" as the rest.
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ' ' || s[i] == ',' || s[i] == '.')) {
    if (s[i] != ' ' && s[i] != ',') digits += s[i];
    ++i;
  }
  // A point the number ends with belongs to a following "sq.m" only when there is no digit after it.
  if (digits.empty() || digits.find_first_of("0123456789") == std::string::npos) return std::nullopt;
  while (!digits.empty() && digits.back() == '.') digits.pop_back();
  double v = 0;
  // Text with two points, such as "1.2.3", stops early here and is refused.
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || !std::isfinite(v) || v < 0)
    return std::nullopt;
  std::string rest = lower(trim(s.substr(i)));
  if (rest.empty()) return std::nullopt;  // a bare number is never an area
  // Example: "12.34 ha" returns 12.34 × 10000 = 123400 square metres.
  if (startsWithUnit(rest, {"hectares", "hectare", "ha"})) return v * 10000.0;
  if (startsWithUnit(rest, {"m\xC2\xB2", "m2", "m^2", "sq m", "sq.m", "sqm", "sq metres", "sq metre",
                            "square metres", "square metre", "square meters", "square meter"}))
    return v;
  return std::nullopt;
}

}  // namespace varnel::cadastre
