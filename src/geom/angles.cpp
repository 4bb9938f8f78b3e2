/*
 * Converts between decimal degrees and the packed DDD.MMSS form, splits angles into degrees,
 * minutes and seconds for display, and folds bearings and turning angles into their ranges.
 * degToDms and dmsParts round the absolute angle once to a whole count of small units, then peel
 * off degrees, minutes and seconds by 64-bit integer division, so every carry happens before
 * anything is printed. fmtDms and dmsSecondsText format from those integer ticks rather than from
 * doubles.
 */
#include "geom/angles.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace varnel {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Writes the zeros before the digits of v, so every caller passes a non-negative value.
void appendInt(std::string& s, std::int64_t v, int width) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  for (int n = static_cast<int>(r.ptr - buf); n < width; ++n) s += '0';
  s.append(buf, r.ptr);
}

std::int64_t pow10i(int d) {
  std::int64_t f = 1;
  while (d-- > 0) f *= 10;
  return f;
}
}  // namespace

double degToDms(double deg) {
  if (!std::isfinite(deg)) return kNaN;
  const double sign = deg < 0 ? -1.0 : 1.0;
  // Ticks are ten-thousandths of a second: 36000000 per degree and 600000 per minute. Example:
  // 45.5° gives 1638000000 ticks, so d = 45, m = 30, s = 0, frac = 0, the text is "45.3000" and
  // the result is 45.3.
  const double tt = std::round(std::fabs(deg) * 3600.0 * 10000.0);
  if (tt > 9.0e15) return kNaN;  // beyond exact integer arithmetic: not an angle anyone typed
  const auto t = static_cast<std::int64_t>(tt);
  const std::int64_t d = t / 36000000;
  std::int64_t rest = t - d * 36000000;
  const std::int64_t m = rest / 600000;
  rest -= m * 600000;
  const std::int64_t s = rest / 10000;
  const std::int64_t frac = rest - s * 10000;
  std::string text;
  appendInt(text, d, 1);
  text += '.';
  appendInt(text, m, 2);
  appendInt(text, s, 2);
  // Example: 45°30'00.5" has frac 5000, the text becomes "45.30005000" and the result 45.30005.
  if (frac > 0) appendInt(text, frac, 4);
  double packed = 0;
  std::from_chars(text.data(), text.data() + text.size(), packed);
  return sign * packed;
}

double dmsToDeg(double dms) {
  if (!std::isfinite(dms)) return kNaN;
  const double sign = dms < 0 ? -1.0 : 1.0;
  const double a = std::fabs(dms);
  const double d = std::floor(a);
  // minF is the minutes plus the seconds over 100. For 123.4507 it is 45.07, so m = 45 and s = 7.
  const double minF = (a - d) * 100.0;
  const double m = std::floor(minF + 1e-9);  // defeats binary chop such as 29.999999999
  const double s = (minF - m) * 100.0;
  return sign * (d + m / 60.0 + s / 3600.0);
}

std::optional<DmsParts> dmsParts(double deg, int decimals) {
  if (!std::isfinite(deg)) return std::nullopt;
  decimals = std::clamp(decimals, 0, 6);
  const std::int64_t factor = pow10i(decimals);
  const double tt = std::round(std::fabs(deg) * 3600.0 * static_cast<double>(factor));
  if (tt > 9.0e15) return std::nullopt;
  const auto ticks = static_cast<std::int64_t>(tt);
  DmsParts p;
  p.decimals = decimals;
  // Example: 231.3400 typed is 231.5666...°. At one decimal, factor is 10 and ticks is 8336400, so
  // deg = 231, rest = 20400, min = 34 and secTicks = 0, which displays as 231°34'00.0" and not as
  // 33'60".
  p.deg = ticks / (3600 * factor);
  std::int64_t rest = ticks - p.deg * 3600 * factor;
  p.min = static_cast<int>(rest / (60 * factor));
  rest -= static_cast<std::int64_t>(p.min) * 60 * factor;
  p.secTicks = rest;
  p.sec = static_cast<double>(rest) / static_cast<double>(factor);
  return p;
}

std::string dmsSecondsText(const DmsParts& p) {
  const std::int64_t factor = pow10i(p.decimals);
  std::string s;
  appendInt(s, p.secTicks / factor, 1);
  if (p.decimals > 0) {
    s += '.';
    appendInt(s, p.secTicks % factor, p.decimals);
  }
  return s;
}

std::string fmtDms(double deg, int decimals) {
  const auto p = dmsParts(deg, decimals);
  if (!p) return "\xE2\x80\x94";
  std::string s;
  // The minus sign appears only when something non-zero is displayed, so a tiny negative angle
  // that rounds to zero prints with no sign.
  if (deg < 0 && (p->deg != 0 || p->min != 0 || p->secTicks != 0)) s += '-';
  appendInt(s, p->deg, 1);
  s += "\xC2\xB0";  // degree sign
  appendInt(s, p->min, 2);
  s += '\'';
  // Seconds below 10 get a leading zero so the whole-seconds part always has two digits.
  if (p->secTicks < 10 * pow10i(p->decimals)) s += '0';
  s += dmsSecondsText(*p);
  s += '"';
  return s;
}

double normaliseBearing(double b) {
  if (!std::isfinite(b)) return kNaN;
  double r = std::fmod(b, 360.0);
  if (r < 0) r += 360.0;
  if (r >= 360.0) r = 0.0;  // a whisker below zero rounds to a full turn: that is north
  return r + 0.0;           // -0 becomes +0
}

double normaliseAngle180(double a) {
  if (!std::isfinite(a)) return kNaN;
  double r = std::fmod(a, 360.0);
  // fmod keeps the sign of a, so r lies in (-360, 360) before this fold.
  if (r > 180.0) r -= 360.0;
  else if (r <= -180.0) r += 360.0;
  return r + 0.0;
}

double bearingFromFields(double d, double m, double s) {
  return normaliseBearing(d + m / 60.0 + s / 3600.0);
}

}  // namespace varnel
