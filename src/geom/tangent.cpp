/*
 * Builds tangent points from the plane primitives: acos of a radius-to-distance ratio gives the
 * angle at the centre, and polar places the touching points at that angle either side of a bearing
 * from the centre.
 */
#include "geom/tangent.h"

#include <algorithm>
#include <cmath>

#include "geom/angles.h"

namespace varnel {

std::optional<std::pair<PlanePoint, PlanePoint>> tangentPointsFromExternal(const PlanePoint& p,
                                                                           const PlanePoint& c, double r) {
  const double d = distance(p, c);
  if (!(r > 0) || !std::isfinite(d) || d <= r + 1e-12) return std::nullopt;
  // Centre, touching point and p form a right triangle with cos β = r/d; r = 5 and d = 10 give β =
  // 60°. The clamp only guards against rounding.
  const double beta = std::acos(std::clamp(r / d, -1.0, 1.0)) * R2D;
  const double b = bearing(c, p);
  return std::make_pair(polar(c, b + beta, r), polar(c, b - beta, r));
}

std::vector<TangentSegment> externalTangents(const PlanePoint& c1, double r1, const PlanePoint& c2, double r2) {
  std::vector<TangentSegment> out;
  const double d = distance(c1, c2);
  if (!std::isfinite(d) || d < 1e-9 || !(r1 > 0) || !(r2 > 0)) return out;
  const double ratio = (r1 - r2) / d;
  // |r1 − r2| larger than d means one circle encloses the other.
  if (std::fabs(ratio) > 1 + 1e-12) return out;
  const double phi = std::acos(std::clamp(ratio, -1.0, 1.0)) * R2D;
  const double base = bearing(c1, c2);
  for (double s : {1.0, -1.0}) {
    const double nb = base + s * phi;
    // External tangents have parallel radii at both touching points, so the same bearing nb serves
    // both circles.
    out.push_back({polar(c1, nb, r1), polar(c2, nb, r2)});
  }
  return out;
}

}  // namespace varnel
