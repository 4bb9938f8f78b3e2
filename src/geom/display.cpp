/*
 * Turns numbers into display text using one DisplayFormat held in a function-local static.
 * setDisplayFormat writes it, and the getters and the one-argument overloads read it, so a
 * settings change affects every later call. Overloads given an explicit precision ignore the
 * stored preferences. fmtBrg and formatArea return a dash for a non-finite value.
 */
#include "geom/display.h"

#include <algorithm>
#include <cmath>

#include "geom/angles.h"
#include "geom/fixed.h"

namespace varnel {

namespace {
DisplayFormat& current() {
  static DisplayFormat f;
  return f;
}
const char* kNoValue = "\xE2\x80\x94";
}  // namespace

void setDisplayFormat(int distanceDecimals, AreaUnit areaUnit, AngleFormat angleFormat,
                      std::optional<int> bearingDecimals) {
  auto& f = current();
  f.distanceDecimals = std::clamp(distanceDecimals, 0, 6);
  f.areaUnit = areaUnit;
  f.angleFormat = angleFormat;
  // An absent bearing precision leaves the stored one as it was.
  if (bearingDecimals) f.bearingDecimals = std::clamp(*bearingDecimals, 0, 1);
}

const DisplayFormat& displayFormat() { return current(); }
int distanceDecimals() { return current().distanceDecimals; }
int bearingDecimals() { return current().bearingDecimals; }
AreaUnit areaUnitPref() { return current().areaUnit; }

std::string fmtDist(double x, int decimals) { return formatFixed(x, decimals); }
std::string fmtDist(double x) { return fmtDist(x, distanceDecimals()); }

std::string fmtBrg(double deg) {
  if (!std::isfinite(deg)) return kNoValue;
  const double b = normaliseBearing(deg);
  if (current().angleFormat == AngleFormat::decimal) {
    std::string t = formatFixed(b, 4);
    // A bearing just under a full turn, such as 359.99999, rounds to "360.0000" and is shown as
    // north instead.
    if (t == "360.0000") t = "0.0000";
    return t + "\xC2\xB0";
  }
  const int dec = bearingDecimals();
  std::string t = fmtDms(b, dec);
  // rfind at position 0 is a prefix test, catching DMS text that rounded up to 360°.
  if (t.rfind("360\xC2\xB0", 0) == 0) t = fmtDms(0.0, dec);
  return t;
}

std::string fmtAng(double deg, int decimals) { return fmtDms(deg, decimals); }
std::string fmtAng(double deg) { return fmtAng(deg, bearingDecimals()); }

std::string fmtAngPlan(double deg, int decimals) {
  std::string t = fmtAng(deg, decimals);
  std::string out;
  for (char c : t) {
    // Byte-wise replacement is sound here: the ASCII quote bytes never occur inside a UTF-8
    // multibyte sequence such as the degree sign.
    if (c == '\'') out += "\xE2\x80\xB2";       // prime
    else if (c == '"') out += "\xE2\x80\xB3";   // double prime
    else out += c;
  }
  return out;
}

namespace {
std::string sqmText(double m2) {
  const double a = std::fabs(m2);
  // Example: 9.8765 gets 3 places, 123.45 gets 1 and 5000 gets none; the sign is ignored when
  // choosing.
  const int places = a < 10 ? 3 : a < 1000 ? 1 : 0;
  return formatFixed(m2, places) + " m\xC2\xB2";
}
}  // namespace

std::string formatArea(double m2, AreaUnit unit) {
  if (!std::isfinite(m2)) return kNoValue;
  switch (unit) {
    case AreaUnit::sqm: return sqmText(m2);
    case AreaUnit::ha: return formatFixed(m2 / 10000.0, 4) + " ha";
    case AreaUnit::acre: return formatFixed(m2 / ACRE_SQM, 4) + " ac";
    case AreaUnit::autoUnit: break;
  }
  // Auto mode: below one hectare the area is shown in square metres alone.
  if (std::fabs(m2) < 10000.0) return sqmText(m2);
  return sqmText(m2) + " (" + formatFixed(m2 / 10000.0, 4) + " ha)";
}

std::string formatArea(double m2) { return formatArea(m2, areaUnitPref()); }

}  // namespace varnel
