/*
 * Reads plan-text bearings and distances with a small Cursor over a string_view.
 * parseStatedBearing tries the degrees-minutes-seconds form first, then restarts from the
 * beginning of the text for the decimal form; each path must consume the whole text or gives
 * nothing. parseSegmentDimLabel splits a label after its degree sign, plus any attached seconds
 * run, and hands each half to the two readers.
 */
#include "geom/stated.h"

#include <charconv>
#include <cmath>

#include "geom/angles.h"

namespace varnel {

namespace {

constexpr std::string_view kDegree = "\xC2\xB0";
constexpr std::string_view kMinus = "\xE2\x88\x92";  // U+2212

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A read position into s; eat advances only on a match, while digits only counts and leaves the
// caller to advance i.
struct Cursor {
  std::string_view s;
  std::size_t i = 0;
  void blanks() {
    while (i < s.size() && isBlank(s[i])) ++i;
  }
  bool eat(std::string_view t) {
    if (s.substr(i, t.size()) == t) {
      i += t.size();
      return true;
    }
    return false;
  }
  bool done() const { return i == s.size(); }
  // minDigits..maxDigits digits; returns the count read (0 when fewer than minDigits).
  std::size_t digits(std::size_t minDigits, std::size_t maxDigits) {
    std::size_t n = 0;
    while (i + n < s.size() && isDigit(s[i + n]) && n < maxDigits) ++n;
    // A run longer than maxDigits gives 0 rather than being split, so "1234°" is not read as 123
    // followed by junk.
    if (n < minDigits || (i + n < s.size() && isDigit(s[i + n]))) return 0;
    return n;
  }
};

double readNumber(std::string_view t) {
  double v = 0;
  // The result is not checked; callers pass only runs they have scanned as digits with an optional
  // point and digits.
  std::from_chars(t.data(), t.data() + t.size(), v);
  return v;
}

bool eatMinuteMark(Cursor& c) { return c.eat("'") || c.eat("\xE2\x80\xB2") || c.eat("\xCA\xB9"); }
bool eatSecondMark(Cursor& c) { return c.eat("\"") || c.eat("\xE2\x80\xB3") || c.eat("\xCA\xBA"); }
bool endsWithSecondMark(std::string_view t) {
  return t.ends_with("\"") || t.ends_with("\xE2\x80\xB3") || t.ends_with("\xCA\xBA");
}

std::optional<double> reduced(double sign, double magnitude) {
  // Exactly 360 is still accepted and reduced; only a larger magnitude is refused.
  if (magnitude > 360) return std::nullopt;
  return normaliseBearing(sign * magnitude);
}

}  // namespace

std::optional<double> parseStatedBearing(std::string_view text) {
  // DMS form.
  {
    Cursor c{text};
    c.blanks();
    double sign = 1;
    if (c.eat("-") || c.eat(kMinus)) sign = -1;
    c.blanks();
    std::size_t n = c.digits(1, 3);
    if (n) {
      const double deg = readNumber(c.s.substr(c.i, n));
      c.i += n;
      c.blanks();
      if (c.eat(kDegree)) {
        c.blanks();
        n = c.digits(1, 2);
        if (n) {
          const double min = readNumber(c.s.substr(c.i, n));
          c.i += n;
          c.blanks();
          if (eatMinuteMark(c)) {
            c.blanks();
            n = c.digits(1, 2);
            if (n) {
              std::size_t len = n;
              // A fraction is taken only when at least one digit follows the point; "07." leaves
              // the point unread, so done() fails below.
              if (c.i + len < c.s.size() && c.s[c.i + len] == '.') {
                std::size_t f = 1;
                while (c.i + len + f < c.s.size() && isDigit(c.s[c.i + len + f])) ++f;
                if (f > 1) len += f;
              }
              const double sec = readNumber(c.s.substr(c.i, len));
              c.i += len;
              c.blanks();
              // The second mark is optional, so "123°45'07" with nothing after the seconds also
              // reads.
              eatSecondMark(c);
              c.blanks();
              if (c.done()) {
                // Ranges are checked only once the whole text has been read: 10°60'00" gives none
                // rather than 11°. Example: 123°45'07" gives 123 + 45/60 + 7/3600 ≈ 123.751944.
                if (min >= 60 || sec >= 60) return std::nullopt;
                return reduced(sign, deg + min / 60 + sec / 3600);
              }
            }
          }
        }
        // Not DMS after the degree sign: the decimal form below may still read "123°".
      }
    }
  }
  // Decimal form.
  {
    // Unlike the DMS form, no blanks are allowed between the sign and the digits or before the
    // degree sign.
    Cursor c{text};
    c.blanks();
    double sign = 1;
    if (c.eat("-") || c.eat(kMinus)) sign = -1;
    const std::size_t start = c.i;
    std::size_t n = c.digits(1, 3);
    if (!n) return std::nullopt;
    c.i += n;
    if (c.i < c.s.size() && c.s[c.i] == '.') {
      std::size_t f = 1;
      while (c.i + f < c.s.size() && isDigit(c.s[c.i + f])) ++f;
      if (f > 1) c.i += f;
    }
    const double v = readNumber(c.s.substr(start, c.i - start));
    // The degree sign is required, so a bare "123.5" is not a bearing.
    if (!c.eat(kDegree)) return std::nullopt;
    c.blanks();
    if (!c.done()) return std::nullopt;
    return reduced(sign, v);
  }
}

// No sign is accepted, and a leading point as in ".5" reads because either the whole or the
// fractional digits suffice.
std::optional<double> parseStatedDistance(std::string_view text) {
  Cursor c{text};
  c.blanks();
  const std::size_t start = c.i;
  std::size_t intDigits = 0;
  while (c.i < c.s.size() && isDigit(c.s[c.i])) ++c.i, ++intDigits;
  std::size_t fracDigits = 0;
  if (c.i < c.s.size() && c.s[c.i] == '.') {
    std::size_t j = c.i + 1;
    while (j < c.s.size() && isDigit(c.s[j])) ++j, ++fracDigits;
    if (fracDigits) c.i = j;
  }
  if (intDigits == 0 && fracDigits == 0) return std::nullopt;
  const double v = readNumber(c.s.substr(start, c.i - start));
  c.blanks();
  if (c.eat("m") || c.eat("M")) c.blanks();
  // !(v > 0) also refuses a zero.
  if (!c.done() || !(v > 0)) return std::nullopt;
  return v;
}

std::optional<SegmentDimLabel> parseSegmentDimLabel(std::string_view text) {
  if (text.find('\n') != std::string_view::npos || text.find('\r') != std::string_view::npos) return std::nullopt;
  const std::size_t deg = text.find(kDegree);
  if (deg == std::string_view::npos) return std::nullopt;
  std::size_t end = deg + kDegree.size();
  std::size_t run = end;
  while (run < text.size() && !isBlank(text[run])) ++run;
  // For "123°45'07" 10.50" the run "45'07"" ends in a second mark and joins the bearing. For
  // "123°45' 10.5" it does not, so the rest starts with "45'" and the label gives none.
  if (run > end && endsWithSecondMark(text.substr(end, run - end))) end = run;
  const std::string_view rest = text.substr(end);
  // At least one blank must separate the bearing from the distance.
  if (rest.empty() || !isBlank(rest.front())) return std::nullopt;
  const auto b = parseStatedBearing(text.substr(0, end));
  const auto d = parseStatedDistance(rest);
  if (!b || !d) return std::nullopt;
  return SegmentDimLabel{*b, *d};
}

}  // namespace varnel
