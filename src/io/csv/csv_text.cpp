#include "io/csv/csv_text.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace varnel {

std::string_view trimCsv(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && isCsvSpace(s[b])) ++b;
  while (e > b && isCsvSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

namespace {
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::optional<double> readLeadingNumber(std::string_view cell) {
  std::size_t i = 0, n = cell.size();
  while (i < n && isCsvSpace(cell[i])) ++i;
  std::size_t start = i;
  bool negative = false;
  if (i < n && (cell[i] == '+' || cell[i] == '-')) {
    negative = cell[i] == '-';
    ++i;
  }
  const std::size_t body = i;  // from_chars takes no '+'; the sign is applied below
  std::size_t digits = 0;
  while (i < n && isDigit(cell[i])) ++i, ++digits;
  if (i < n && cell[i] == '.') {
    std::size_t j = i + 1, frac = 0;
    while (j < n && isDigit(cell[j])) ++j, ++frac;
    if (digits + frac > 0) {
      i = j;
      digits += frac;
    }
  }
  if (digits == 0) return std::nullopt;
  if (i < n && (cell[i] == 'e' || cell[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < n && (cell[j] == '+' || cell[j] == '-')) ++j;
    if (j < n && isDigit(cell[j])) {
      while (j < n && isDigit(cell[j])) ++j;
      i = j;
    }
  }
  (void)start;
  double v = 0;
  auto r = std::from_chars(cell.data() + body, cell.data() + i, v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow is infinite (no number); underflow is a tiny value that strtod rounds properly.
    const std::string copy(cell.substr(body, i - body));
    v = std::strtod(copy.c_str(), nullptr);
  } else if (r.ec != std::errc() || r.ptr != cell.data() + i) {
    return std::nullopt;
  }
  if (!std::isfinite(v)) return std::nullopt;
  return negative ? -v : v;
}

bool hasLeadingNumber(std::string_view cell) {
  std::size_t i = 0, n = cell.size();
  while (i < n && isCsvSpace(cell[i])) ++i;
  if (i < n && (cell[i] == '+' || cell[i] == '-')) ++i;
  while (i < n && cell[i] == '0') ++i;
  const std::size_t intStart = i;
  bool any = i > 0 && cell[i - 1] == '0';
  while (i < n && isDigit(cell[i])) ++i;
  const std::size_t intDigits = i - intStart;
  any = any || intDigits > 0;
  if (i < n && cell[i] == '.') {
    std::size_t j = i + 1;
    while (j < n && isDigit(cell[j])) ++j;
    if (any || j > i + 1) {  // "7." and ".5" are numbers, "." is not
      any = true;
      i = j;
    }
  }
  if (!any) return false;
  // Only an exponent or more than 308 integer digits can overflow to infinity: those few go the
  // long way.
  const bool exponent = i < n && (cell[i] == 'e' || cell[i] == 'E');
  if (!exponent && intDigits <= 308) return true;
  return readLeadingNumber(cell).has_value();
}

std::string_view unquoteCsv(std::string_view s) {
  s = trimCsv(s);
  if (!s.empty() && (s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
  if (!s.empty() && (s.back() == '"' || s.back() == '\'')) s.remove_suffix(1);
  return trimCsv(s);
}

CsvLines::CsvLines(std::string_view text) : text_(text) {
  if (text_.size() >= 3 && std::memcmp(text_.data(), "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
}

namespace {
// The first LF in [p, end), or null. Eight bytes at a time: point-file lines are a few dozen bytes,
// too short for a library call's set-up to pay.
inline const char* findLineFeed(const char* p, const char* end) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  constexpr std::uint64_t lf = ones * '\n';
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    w ^= lf;
    const std::uint64_t hit = (w - ones) & ~w & highs;
    if (hit) return p + (std::countr_zero(hit) >> 3);
    p += 8;
  }
  for (; p < end; ++p)
    if (*p == '\n') return p;
  return nullptr;
}
}  // namespace

bool CsvLines::next(std::string_view& line) {
  if (pos_ >= text_.size()) return false;
  const char* base = text_.data();
  const char* nl = findLineFeed(base + pos_, base + text_.size());
  std::size_t end = nl ? static_cast<std::size_t>(nl - base) : text_.size();
  line = trimCsv(text_.substr(pos_, end - pos_));
  pos_ = nl ? end + 1 : text_.size();
  ++lineNo_;
  return true;
}

}  // namespace varnel
