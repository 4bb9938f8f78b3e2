/*
 * Plane intersection routines in (n, e) coordinates. Most first reject non-finite input, then work
 * on differences from one of their points and answer no-solution cases with an empty optional or
 * vector. unit turns a bearing into the cos and sin of its D2R-scaled value, so bearing 0 points
 * along n and 90 along e. orient is the side test behind segmentsIntersect and the convex-polygon
 * tests, and circleCircleIntersection reuses intersectDD.
 */
#include "geom/intersect.h"

#include <algorithm>
#include <cmath>

#include "geom/angles.h"

namespace varnel {

namespace {

PlanePoint unit(double bearingDeg) {
  const double r = bearingDeg * D2R;
  return {std::cos(r), std::sin(r)};
}

bool finite(const PlanePoint& p) { return std::isfinite(p.n) && std::isfinite(p.e); }

// Positive when c lies right of a -> b, clockwise from it: a (0,0), b (1,0) due north and c (0,1)
// due east give 1.
double orient(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c) {
  return (b.n - a.n) * (c.e - a.e) - (b.e - a.e) * (c.n - a.n);
}

}  // namespace

std::optional<PlanePoint> intersectBB(const PlanePoint& a, double ba, const PlanePoint& b, double bb) {
  if (!finite(a) || !finite(b) || !std::isfinite(ba) || !std::isfinite(bb)) return std::nullopt;
  const PlanePoint ua = unit(ba), ub = unit(bb);
  // Cramer's rule on a + t·ua = b + s·ub; det equals sin(ba - bb), so it vanishes only for
  // bearings a multiple of a half-turn apart.
  const double det = ua.n * (-ub.e) - ua.e * (-ub.n);
  if (std::fabs(det) < 1e-12) return std::nullopt;
  const double dN = b.n - a.n, dE = b.e - a.e;
  // Example: a (0,0) on 0 and b (5,-3) on 90 give det -1, t 5, crossing (5,0).
  const double t = (dN * (-ub.e) - dE * (-ub.n)) / det;
  return PlanePoint{a.n + t * ua.n, a.e + t * ua.e};
}

std::optional<std::pair<PlanePoint, PlanePoint>> intersectBD(const PlanePoint& a, double ba, const PlanePoint& b,
                                                             double d) {
  if (!finite(a) || !finite(b) || !std::isfinite(ba) || !std::isfinite(d)) return std::nullopt;
  const PlanePoint u = unit(ba);
  const double wN = a.n - b.n, wE = a.e - b.e;
  // u is a unit vector, so |w + t·u|² = d² becomes t² + c1·t + c2 = 0 with no leading coefficient.
  const double c2 = wN * wN + wE * wE - d * d;
  const double c1 = 2 * (u.n * wN + u.e * wE);
  const double disc = c1 * c1 - 4 * c2;
  if (disc < 0) return std::nullopt;
  const double sq = std::sqrt(disc);
  double t1 = (-c1 + sq) / 2, t2 = (-c1 - sq) / 2;
  // Ordering by |t| puts the point nearer a first, whichever side of a it falls on.
  if (std::fabs(t2) < std::fabs(t1)) std::swap(t1, t2);
  return std::make_pair(PlanePoint{a.n + t1 * u.n, a.e + t1 * u.e}, PlanePoint{a.n + t2 * u.n, a.e + t2 * u.e});
}

std::optional<LeftRight> intersectDD(const PlanePoint& a, double d1, const PlanePoint& b, double d2) {
  if (!finite(a) || !finite(b) || !std::isfinite(d1) || !std::isfinite(d2)) return std::nullopt;
  const double dN = b.n - a.n, dE = b.e - a.e;
  const double D = std::hypot(dN, dE);
  // A D of zero (shared centre) is refused. The 1e-9 slack lets just-touching circles through, and
  // the max below keeps h clear of a negative square root.
  if (D == 0 || D > d1 + d2 + 1e-9 || D < std::fabs(d1 - d2) - 1e-9) return std::nullopt;
  // ad runs from a to the chord midpoint m. Example: a (0,0), b (4,0), d1 5, d2 3 give ad 4, h 3,
  // left (4,-3), right (4,3).
  const double ad = (d1 * d1 - d2 * d2 + D * D) / (2 * D);
  const double h = std::sqrt(std::max(0.0, d1 * d1 - ad * ad));
  const PlanePoint m{a.n + ad / D * dN, a.e + ad / D * dE};
  const double nN = dE / D, nE = -dN / D;
  return LeftRight{{m.n + h * nN, m.e + h * nE}, {m.n - h * nN, m.e - h * nE}};
}

std::vector<PlanePoint> lineCircleIntersection(const PlanePoint& p1, const PlanePoint& p2, const PlanePoint& c,
                                               double r) {
  std::vector<PlanePoint> out;
  if (!finite(p1) || !finite(p2) || !finite(c) || !std::isfinite(r)) return out;
  const double dN = p2.n - p1.n, dE = p2.e - p1.e;
  // t counts in multiples of p1 -> p2, so a is its squared length; below 1e-9 the line has no
  // usable direction.
  const double a = dN * dN + dE * dE;
  if (a < 1e-9 || !(r > 0)) return out;
  const double fN = p1.n - c.n, fE = p1.e - c.e;
  const double b = 2 * (fN * dN + fE * dE);
  const double cc = fN * fN + fE * fE - r * r;
  const double disc = b * b - 4 * a * cc;
  if (disc < -1e-9) return out;
  auto at = [&](double t) { return PlanePoint{p1.n + t * dN, p1.e + t * dE}; };
  // A discriminant within 1e-9 of zero counts as a tangent and gives one point; otherwise the
  // smaller t comes first, keeping order along p1 -> p2.
  if (disc < 1e-9) {
    out.push_back(at(-b / (2 * a)));
    return out;
  }
  const double sq = std::sqrt(disc);
  out.push_back(at((-b - sq) / (2 * a)));
  out.push_back(at((-b + sq) / (2 * a)));
  return out;
}

std::vector<PlanePoint> circleCircleIntersection(const PlanePoint& c1, double r1, const PlanePoint& c2, double r2) {
  std::vector<PlanePoint> out;
  if (!(r1 > 0) || !(r2 > 0)) return out;
  const auto lr = intersectDD(c1, r1, c2, r2);
  if (!lr) return out;
  out.push_back(lr->left);
  // Ends within 1e-6 of each other count as one touching point.
  if (distance(lr->left, lr->right) >= 1e-6) out.push_back(lr->right);
  return out;
}

std::optional<PlanePoint> segmentIntersectionPoint(const PlanePoint& p1, const PlanePoint& p2, const PlanePoint& p3,
                                                   const PlanePoint& p4) {
  if (!finite(p1) || !finite(p2) || !finite(p3) || !finite(p4)) return std::nullopt;
  const double rN = p2.n - p1.n, rE = p2.e - p1.e;
  const double sN = p4.n - p3.n, sE = p4.e - p3.e;
  const double denom = rE * sN - rN * sE;
  if (std::fabs(denom) < 1e-12) return std::nullopt;
  const double qN = p3.n - p1.n, qE = p3.e - p1.e;
  const double t = (qE * sN - qN * sE) / denom;
  const double u = (qE * rN - qN * rE) / denom;
  // Requires the strict interior with 1e-9 margins on both parameters, so a crossing at or very
  // near an end of either segment is dropped.
  if (!(t > 1e-9 && t < 1 - 1e-9 && u > 1e-9 && u < 1 - 1e-9)) return std::nullopt;
  return PlanePoint{p1.n + t * rN, p1.e + t * rE};
}

namespace {

std::optional<LineHit> lineHit(const PlanePoint& p, const PlanePoint& dir, const PlanePoint& a, const PlanePoint& b,
                               bool bounded) {
  if (!finite(p) || !finite(dir) || !finite(a) || !finite(b)) return std::nullopt;
  const double sN = b.n - a.n, sE = b.e - a.e;
  // dir need not be unit length: t is in multiples of it, and u from 0 to 1 spans a -> b.
  const double denom = dir.e * sN - dir.n * sE;
  if (std::fabs(denom) < 1e-12) return std::nullopt;
  const double wN = a.n - p.n, wE = a.e - p.e;
  const double t = (wE * sN - sE * wN) / denom;
  const double u = (dir.n * wE - dir.e * wN) / denom;
  // The 1e-9 slack lets a hit exactly on an end count; t stays unbounded either way.
  if (bounded && (u < -1e-9 || u > 1 + 1e-9)) return std::nullopt;
  return LineHit{{p.n + t * dir.n, p.e + t * dir.e}, t};
}

}  // namespace

std::optional<LineHit> infiniteLineSegmentIntersection(const PlanePoint& p, const PlanePoint& dir,
                                                       const PlanePoint& a, const PlanePoint& b) {
  return lineHit(p, dir, a, b, true);
}

std::optional<LineHit> infiniteLineLineIntersection(const PlanePoint& p, const PlanePoint& dir, const PlanePoint& a,
                                                    const PlanePoint& b) {
  return lineHit(p, dir, a, b, false);
}

bool segmentsIntersect(const PlanePoint& p1, const PlanePoint& p2, const PlanePoint& p3, const PlanePoint& p4) {
  const double o1 = orient(p3, p4, p1), o2 = orient(p3, p4, p2);
  const double o3 = orient(p1, p2, p3), o4 = orient(p1, p2, p4);
  // Each segment's ends must lie strictly on opposite sides of the other; any zero orientation,
  // from touching or collinear ends, gives false.
  return ((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0));
}

bool pointInConvexPolygon(const PlanePoint& p, const std::vector<PlanePoint>& poly) {
  if (poly.size() < 3 || !finite(p)) return false;
  int sign = 0;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const double o = orient(poly[i], poly[(i + 1) % poly.size()], p);
    // Zero means p lies on that edge's line. Skipping it counts boundary points as inside, and
    // taking the first nonzero sign as reference accepts either winding.
    if (o == 0) continue;
    const int s = o > 0 ? 1 : -1;
    if (sign == 0) sign = s;
    else if (s != sign) return false;
  }
  return true;
}

bool segmentIntersectsConvexPolygon(const PlanePoint& p1, const PlanePoint& p2, const std::vector<PlanePoint>& poly) {
  if (poly.size() < 3) return false;
  // An end inside catches a segment lying wholly within the polygon, which crosses no edge.
  if (pointInConvexPolygon(p1, poly) || pointInConvexPolygon(p2, poly)) return true;
  for (std::size_t i = 0; i < poly.size(); ++i)
    if (segmentsIntersect(p1, p2, poly[i], poly[(i + 1) % poly.size()])) return true;
  return false;
}

}  // namespace varnel
