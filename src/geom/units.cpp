/*
 * Turns unit names and typed distance entries into units, metres and degrees. Names are squashed
 * and matched against fixed word lists. A distance entry is tried as links, then as feet and
 * inches, then as metres, each attempt built from the small decimal and mixed-number scanners.
 * Conversion factors come from linearToMetres and the angle helpers.
 */
#include "geom/units.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

#include "geom/angles.h"
#include "geom/fixed.h"

namespace varnel {

namespace {

// Drops whitespace, underscores and hyphens and lower-cases the rest: "US Survey_Foot" becomes
// "ussurveyfoot". Points are kept, so "dd.mm.ss" survives.
std::string squash(std::string_view text) {
  std::string s;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isspace(u) || c == '_' || c == '-') continue;
    s += static_cast<char>(std::tolower(u));
  }
  return s;
}

bool oneOf(const std::string& s, std::initializer_list<const char*> list) {
  for (const char* w : list)
    if (s == w) return true;
  return false;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number: digits, optionally a point and digits (a leading point only when allowed).
// Returns the length consumed, 0 when there is none.
std::size_t scanDecimal(std::string_view s, bool allowLeadingPoint) {
  std::size_t i = 0;
  while (i < s.size() && isDigit(s[i])) ++i;
  const std::size_t intDigits = i;
  if (i < s.size() && s[i] == '.') {
    std::size_t j = i + 1;
    while (j < s.size() && isDigit(s[j])) ++j;
    // ".5" is taken only with allowLeadingPoint; otherwise it yields 0.
    if (j > i + 1 && (intDigits > 0 || allowLeadingPoint)) return j;
    if (j == i + 1 && intDigits > 0) return intDigits;  // "12." reads as 12 and leaves the point
  }
  return intDigits;
}

std::optional<double> wholeDecimal(std::string_view s, bool allowLeadingPoint = false) {
  s = trim(s);
  // The whole trimmed text must be the decimal, so no sign or suffix is allowed.
  if (s.empty() || scanDecimal(s, allowLeadingPoint) != s.size()) return std::nullopt;
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// A mixed number: a decimal; or a fraction "a / b"; or "w a/b" (whole, at least one blank,
// fraction). A zero denominator is not a number.
std::optional<double> mixedNumber(std::string_view s) {
  s = trim(s);
  if (auto v = wholeDecimal(s)) return v;
  const std::size_t slash = s.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  // The denominator is everything after the first slash, so "1/2/3" gives none.
  auto den = wholeDecimal(s.substr(slash + 1));
  if (!den || *den == 0) return std::nullopt;
  std::string_view left = trim(s.substr(0, slash));
  // A plain fraction: "3/4" gives 0.75.
  if (auto num = wholeDecimal(left)) return *num / *den;
  // whole part, blanks, numerator
  std::size_t k = left.size();
  while (k > 0 && !std::isspace(static_cast<unsigned char>(left[k - 1]))) --k;
  // No blank means no whole part, so "1x/2" gives none.
  if (k == 0) return std::nullopt;
  auto whole = wholeDecimal(left.substr(0, k));
  auto num = wholeDecimal(left.substr(k));
  if (!whole || !num) return std::nullopt;
  // Example: "1 1/2" splits into whole "1 " and numerator "1", giving 1 + 1/2 = 1.5.
  return *whole + *num / *den;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

std::optional<LinearUnit> linearUnitFromName(std::string_view text) {
  const std::string s = squash(text);
  if (s.empty()) return std::nullopt;
  // Any name containing "ussurvey" counts as the US foot, beyond the listed spellings.
  if (oneOf(s, {"usfoot", "usfeet", "usft", "ussurveyfoot", "ussurveyfeet", "ussurveyft", "surveyfoot",
                "surveyfeet", "ussft"}) ||
      s.find("ussurvey") != std::string::npos)
    return LinearUnit::usFoot;
  if (oneOf(s, {"foot", "feet", "ft", "internationalfoot", "internationalfeet", "intlfeet", "imperial"}))
    return LinearUnit::foot;
  if (oneOf(s, {"metre", "meter", "metres", "meters", "m", "metric"})) return LinearUnit::metre;
  if (oneOf(s, {"link", "links", "lk"})) return LinearUnit::link;
  return std::nullopt;
}

std::optional<AngleUnit> angleUnitFromName(std::string_view text) {
  const std::string s = squash(text);
  if (s.empty()) return std::nullopt;
  if (oneOf(s, {"gon", "gons", "grad", "grads", "gradian", "gradians", "g"})) return AngleUnit::gon;
  if (oneOf(s, {"mil", "mils", "m6400"})) return AngleUnit::mil;
  if (oneOf(s, {"rad", "radian", "radians"})) return AngleUnit::radian;
  // An instrument's "decimal dd.mm.ss" means packed DMS despite the word decimal.
  if (s.find("dd.mm.ss") != std::string::npos || s.find("ddmmss") != std::string::npos) return AngleUnit::dms;
  if (oneOf(s, {"s", "sexagesimal", "dms", "dmmss", "degreesminutesseconds", "degdms"})) return AngleUnit::dms;
  if (oneOf(s, {"d", "deg", "degree", "degrees", "decimaldegree", "decimaldegrees", "dd"})) return AngleUnit::degree;
  return std::nullopt;
}

double toMetres(double value, LinearUnit unit) { return value * linearToMetres(unit); }

double toDegrees(double value, AngleUnit unit) {
  switch (unit) {
    case AngleUnit::dms: return dmsToDeg(value);
    // 400 gon make a full turn, so one gon is 0.9°; 6400 mils make a full turn.
    case AngleUnit::gon: return value * 0.9;
    case AngleUnit::mil: return value * (360.0 / 6400.0);
    case AngleUnit::radian: return value * R2D;
    case AngleUnit::degree: break;
  }
  return value;
}

bool isNonMetric(LinearUnit unit) { return unit != LinearUnit::metre; }

const char* linearUnitLabel(LinearUnit unit) {
  switch (unit) {
    case LinearUnit::foot: return "international feet";
    case LinearUnit::usFoot: return "US survey feet";
    case LinearUnit::link: return "links";
    case LinearUnit::metre: break;
  }
  return "metres";
}

std::optional<DistanceEntry> parseDistanceEntry(std::string_view text) {
  std::string_view s = trim(text);
  if (s.empty()) return std::nullopt;
  double sign = 1;
  // The sign is applied to whichever unit reads the rest.
  if (s.front() == '-' || s.front() == '+') {
    if (s.front() == '-') sign = -1;
    s.remove_prefix(1);
  }
  std::string_view body = trim(s);
  if (body.empty()) return std::nullopt;

  // Links: a decimal, optional blanks, l / lk / link / links.
  {
    // Links need a leading digit; "66 lk" reads 66 and converts it with the link factor.
    const std::size_t n = scanDecimal(body, false);
    if (n > 0) {
      std::string_view suffix = trim(body.substr(n));
      if (iequals(suffix, "l") || iequals(suffix, "lk") || iequals(suffix, "link") || iequals(suffix, "links")) {
        double v = 0;
        std::from_chars(body.data(), body.data() + n, v);
        return DistanceEntry{sign * v * linearToMetres(LinearUnit::link), DistanceEntryUnit::link};
      }
    }
  }

  // Feet and inches.
  if (body.find('\'') != std::string_view::npos || body.find('"') != std::string_view::npos) {
    double feet = 0, inches = 0;
    std::string_view rest = body;
    const std::size_t apos = body.find('\'');
    if (apos != std::string_view::npos) {
      auto f = mixedNumber(body.substr(0, apos));
      if (!f) return std::nullopt;
      feet = *f;
      rest = trim(body.substr(apos + 1));
      // "1'-6"" reads feet 1 and then inches from `6"`.
      if (!rest.empty() && rest.front() == '-') rest = trim(rest.substr(1));  // 1'-6": a separator
    }
    // "5'" alone gives feet only, while any text after the feet must end in a double quote.
    if (!rest.empty()) {
      if (rest.back() != '"') return std::nullopt;
      auto in = mixedNumber(rest.substr(0, rest.size() - 1));
      if (!in) return std::nullopt;
      inches = *in;
    }
    return DistanceEntry{sign * (feet * linearToMetres(LinearUnit::foot) + inches * INCH_METRES),
                         DistanceEntryUnit::imperial};
  }

  // Metres.
  const std::size_t n = scanDecimal(body, true);
  if (n == 0) return std::nullopt;
  std::string_view suffix = trim(body.substr(n));
  // An empty suffix is allowed, so a bare number is metres.
  if (!suffix.empty() && !iequals(suffix, "m") && !iequals(suffix, "metre") && !iequals(suffix, "metres") &&
      !iequals(suffix, "meter") && !iequals(suffix, "meters"))
    return std::nullopt;
  double v = 0;
  std::from_chars(body.data(), body.data() + n, v);
  return DistanceEntry{sign * v, DistanceEntryUnit::metre};
}

std::string describeDistanceEntry(const DistanceEntry& entry) {
  // Metre entries use formatShortest, and converted entries are shown to four decimals of a metre.
  if (entry.unit == DistanceEntryUnit::metre) return formatShortest(entry.metres) + " m";
  return formatFixed(entry.metres, 4) + " m";
}

}  // namespace varnel
