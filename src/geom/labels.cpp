/*
 * Folds label bearings into an upright half-turn, reads dimension kinds from text and lays out
 * dimensions. dimensionGeometry uses uprightTextRotation for its text angle and formatFixed for
 * its label, so dimensions turn and print like other plan text.
 */
#include "geom/labels.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "geom/fixed.h"

namespace varnel {

double uprightTextRotation(double bearingDeg) {
  if (!std::isfinite(bearingDeg)) return bearingDeg;
  double r = std::fmod(bearingDeg, 360.0);
  if (r < 0) r += 360.0;
  if (r >= 360.0) r = 0;  // a tiny negative bearing plus 360 rounds to 360
  // A bearing in the westward half-turn is turned half round so text never reads upside down: 200
  // becomes 20.
  if (r >= 180.0 - UPRIGHT_TOLERANCE_DEG) r -= 180.0;
  // Within the tolerance of the north-south axis on either side: exactly north, so 179.999999999999,
  // 180 and 0.000000000001 all read up the page alike.
  if (r < UPRIGHT_TOLERANCE_DEG || r > 180.0 - UPRIGHT_TOLERANCE_DEG) r = 0;
  return r;
}

std::optional<DimensionKind> dimensionKindFromText(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "linear") return DimensionKind::linear;
  if (lower == "aligned") return DimensionKind::aligned;
  return std::nullopt;
}

namespace {

bool finitePoint(const PlanePoint& p) { return std::isfinite(p.n) && std::isfinite(p.e); }

}  // namespace

std::optional<DimGeometry> dimensionGeometry(DimensionKind kind, const PlanePoint& a,
                                             const PlanePoint& b, const PlanePoint& pos,
                                             int digits) {
  if (!finitePoint(a) || !finitePoint(b) || !finitePoint(pos)) return std::nullopt;
  digits = std::clamp(digits, 0, 12);
  DimGeometry g;
  if (kind == DimensionKind::aligned) {
    const double len = distance(a, b);
    // Also false for a NaN length. Both ends collapse onto a and the measure is 0.
    if (!(len >= DIMENSION_MIN_MEASURE)) {
      g.end1 = a;
      g.end2 = a;
      g.measure = 0;
    } else {
      const double un = (b.n - a.n) / len, ue = (b.e - a.e) / len;
      const double pn = -ue, pe = un;  // the perpendicular, a quarter turn anticlockwise of a -> b
      // off is pos's signed distance from line a-b; shifting both ends by it puts the dimension
      // line through pos, parallel to a-b. Example: a (0,0), b (0,10), pos (2,5) give off -2, ends
      // (2,0) and (2,10), measure 10.
      const double off = (pos.n - a.n) * pn + (pos.e - a.e) * pe;
      g.end1 = {a.n + pn * off, a.e + pe * off};
      g.end2 = {b.n + pn * off, b.e + pe * off};
      g.measure = len;
    }
  } else {
    const double mn = (a.n + b.n) / 2, me = (a.e + b.e) / 2;
    // Example: a (0,0), b (3,4), pos (10,2) give midpoint (1.5,2) and offsets 8.5 and 0, so the
    // ends are (10,0) and (10,4) and the measure is 4.
    if (std::abs(pos.n - mn) >= std::abs(pos.e - me)) {  // placed above or below: horizontal
      g.end1 = {pos.n, a.e};
      g.end2 = {pos.n, b.e};
      g.measure = std::abs(a.e - b.e);
    } else {
      g.end1 = {a.n, pos.e};
      g.end2 = {b.n, pos.e};
      g.measure = std::abs(a.n - b.n);
    }
  }
  g.outline = {a, g.end1, g.end2, b};
  g.textPos = {(g.end1.n + g.end2.n) / 2, (g.end1.e + g.end2.e) / 2};
  g.textRot = g.measure < DIMENSION_MIN_MEASURE ? 0 : uprightTextRotation(bearing(g.end1, g.end2));
  if (!std::isfinite(g.textRot)) g.textRot = 0;  // ends coincide although the points do not
  g.label = formatFixed(g.measure, digits);
  return g;
}

}  // namespace varnel
