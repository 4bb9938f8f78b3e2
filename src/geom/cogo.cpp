/*
 * Builds single points for the COGO constructions from plane coordinates. Each public function
 * checks its inputs and either refuses with the user's message through refuse or wraps the answer
 * through found. A returned CogoPoint therefore holds a point or an error, never both, and z stays
 * NaN unless gradeIntersectionPoint sets it. The functions share no state and may be called in any
 * order.
 */
#include "geom/cogo.h"

#include <algorithm>
#include <cmath>

#include "geom/angles.h"

namespace varnel {

namespace {

CogoPoint refuse(const char* message) {
  CogoPoint r;
  r.error = message;
  return r;
}

CogoPoint found(const PlanePoint& p) {
  CogoPoint r;
  r.point = p;
  return r;
}

}  // namespace

CogoPoint pointAlongLine(const PlanePoint& a, const PlanePoint& b, double dist) {
  if (!std::isfinite(dist)) return refuse("Distance must be a finite number.");
  const double dn = b.n - a.n, de = b.e - a.e;
  const double len = std::hypot(dn, de);
  // Written as !(len > 0) so that a NaN length from non-finite coordinates is refused along with a
  // zero one.
  if (!(len > 0)) return refuse("The two points are coincident.");
  // Example: with A (0,0), B (3,4) and dist 10, len is 5 and the result is (6,8).
  return found({a.n + dist / len * dn, a.e + dist / len * de});
}

CogoPoint perpendicularFootOnPolyline(const PlanePoint& p, const std::vector<PlanePoint>& v, bool closed) {
  if (v.size() < 2) return refuse("Line must have at least two vertices.");
  const std::size_t m = v.size();
  // A closed line gets one extra segment, from the last vertex back to the first, through the
  // modulo below.
  const std::size_t segs = closed ? m : m - 1;
  double best = INFINITY;
  std::optional<PlanePoint> foot;
  for (std::size_t i = 0; i < segs; ++i) {
    const PlanePoint& a = v[i];
    const PlanePoint& b = v[(i + 1) % m];
    const double dn = b.n - a.n, de = b.e - a.e, len2 = dn * dn + de * de;
    if (!(len2 > 0) || !std::isfinite(len2)) continue;
    // Projection parameter along the segment, clamped so the foot stays on it. Example: for the
    // segment (0,0)-(10,0) and p (15,3), t is 1.5, clamped to 1, giving the foot (10,0).
    const double t = std::clamp(((p.n - a.n) * dn + (p.e - a.e) * de) / len2, 0.0, 1.0);
    const PlanePoint f{a.n + t * dn, a.e + t * de};
    const double d = distance(p, f);
    // The strict comparison keeps the earlier segment when two are equally near.
    if (d < best) best = d, foot = f;
  }
  // Reached only when every segment was skipped as zero-length or non-finite.
  if (!foot) return refuse("Could not project onto the line.");
  return found(*foot);
}

CogoPoint sideshotPoint(const PlanePoint& occupied, const PlanePoint& backsight, double angleRightDeg, double dist) {
  if (!std::isfinite(angleRightDeg)) return refuse("Angle must be a finite number.");
  // Unlike pointAlongLine, this construction needs a strictly positive distance.
  if (!(dist > 0) || !std::isfinite(dist)) return refuse("Distance must be greater than zero.");
  const double back = bearing(occupied, backsight);
  // A NaN backsight bearing is refused as coincident points.
  if (std::isnan(back)) return refuse("Occupy and backsight points are coincident.");
  return found(polar(occupied, normaliseBearing(back + angleRightDeg), dist));
}

CogoPoint cornerOffsetPoint(const PlanePoint& p, const PlanePoint& a, const PlanePoint& b, double offset) {
  if (!std::isfinite(offset)) return refuse("Offset must be a finite number.");
  const double la = distance(p, a), lb = distance(p, b);
  if (!(la > 0) || !(lb > 0)) return refuse("A leg point is coincident with the corner.");
  // The sum of the unit vectors along both legs points along the bisector, and its length s is
  // 2·cos(half the corner angle).
  const double sN = (a.n - p.n) / la + (b.n - p.n) / lb;
  const double sE = (a.e - p.e) / la + (b.e - p.e) / lb;
  const double s = std::hypot(sN, sE);
  // s is near zero when the unit vectors cancel, so there is no bisector direction.
  if (s < 1e-9) return refuse("The legs point in opposite directions \xE2\x80\x94 there is no corner to offset.");
  const double cosHalf = s / 2;
  const double sinHalf = std::sqrt(std::max(0.0, 1 - cosHalf * cosHalf));
  if (sinHalf < 1e-9) return refuse("The legs are collinear \xE2\x80\x94 there is no corner to offset.");
  // The distance along the bisector is offset / sin(half); dividing by s scales (sN, sE) to it.
  // Example: legs due north and due east with offset 1 give s = √2 and sinHalf ≈ 0.7071, so k = 1
  // and the point is (1,1), 1 m from each leg.
  const double k = offset / sinHalf / s;
  return found({p.n + k * sN, p.e + k * sE});
}

CogoPoint gradeIntersectionPoint(const PlanePoint& a, double zA, const PlanePoint& b, double zB, double gradeAPct,
                                 double gradeBPct) {
  if (!std::isfinite(gradeAPct) || !std::isfinite(gradeBPct)) return refuse("Both grades must be finite.");
  const double len = distance(a, b);
  if (!(len > 0)) return refuse("The two points are coincident.");
  const double gA = gradeAPct / 100, gB = gradeBPct / 100;
  if (std::fabs(gA - gB) < 1e-12) return refuse("The grades are parallel \xE2\x80\x94 they never meet.");
  // Solves zA + gA·x = zB + gB·(x − len), with x measured from A. Example: zA = zB = 10, len 100,
  // grades +2 and −2 give x = 2 / 0.04 = 50 and z = 11.
  const double x = (zB - zA - gB * len) / (gA - gB);
  CogoPoint r = found({a.n + x / len * (b.n - a.n), a.e + x / len * (b.e - a.e)});
  r.z = zA + gA * x;
  return r;
}

}  // namespace varnel
