/*
 * Implements the plane primitives in the (n, e) frame. Bearings come from atan2 of the easting and
 * northing differences, polar inverts that with exact values on whole quadrants, and deflection
 * combines two bearings taken from the middle point.
 */
#include "geom/plane.h"

#include <cmath>
#include <limits>

#include "geom/angles.h"

namespace varnel {

double bearing(const PlanePoint& a, const PlanePoint& b) {
  const double dn = b.n - a.n;
  const double de = b.e - a.e;
  if (dn == 0 && de == 0) return std::numeric_limits<double>::quiet_NaN();
  // atan2(de, dn) rather than (dn, de) measures clockwise from north: a due-east difference (0, 1)
  // gives 90.
  return normaliseBearing(std::atan2(de, dn) * R2D);
}

double distance(const PlanePoint& a, const PlanePoint& b) { return std::hypot(b.n - a.n, b.e - a.e); }

PlanePoint polar(const PlanePoint& from, double bearingDeg, double dist) {
  // Whole quadrants are exact, so a due-east leg keeps its northing to the last bit.
  const double r = normaliseBearing(bearingDeg);
  double s, c;
  if (r == 0) { s = 0; c = 1; }
  else if (r == 90) { s = 1; c = 0; }
  else if (r == 180) { s = 0; c = -1; }
  else if (r == 270) { s = -1; c = 0; }
  else { s = std::sin(r * D2R); c = std::cos(r * D2R); }
  return {from.n + dist * c, from.e + dist * s};
}

double deflection(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c) {
  const double in = bearing(b, a);
  const double out = bearing(b, c);
  if (std::isnan(in) || std::isnan(out)) return std::numeric_limits<double>::quiet_NaN();
  // Example: a (0, 0), b (1, 0), c (1, 1) give in 180 and out 90, so 90 − 180 − 180 = −270, which
  // reduces to +90, a right turn.
  return normaliseAngle180(out - in - 180.0);
}

}  // namespace varnel
