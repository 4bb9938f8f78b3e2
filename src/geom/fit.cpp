/*
 * Fits lines and circles by least squares and orders points along a fitted arc. fitLine and
 * fitCircle check allFinite, then work on coordinates reduced to the mean. fitArcThroughPoints
 * calls fitCircle, sorts the points by angle about the centre and starts the run after the widest
 * angular gap, taking each bulge from arcFromCentreStartEnd and bulgeFromArc. Every result is
 * empty on too few points or degenerate input.
 */
#include "geom/fit.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "geom/angles.h"
#include "geom/arc.h"
#include "geom/linsolve.h"

namespace varnel {

namespace {

bool allFinite(const std::vector<PlanePoint>& pts) {
  return std::all_of(pts.begin(), pts.end(), [](const PlanePoint& p) { return std::isfinite(p.n) && std::isfinite(p.e); });
}

PlanePoint mean(const std::vector<PlanePoint>& pts) {
  double n = 0, e = 0;
  for (const auto& p : pts) n += p.n, e += p.e;
  return {n / pts.size(), e / pts.size()};
}

}  // namespace

std::optional<FitLine> fitLine(const std::vector<PlanePoint>& pts) {
  if (pts.size() < 2 || !allFinite(pts)) return std::nullopt;
  const PlanePoint c = mean(pts);
  double snn = 0, see = 0, sne = 0;
  for (const auto& p : pts) {
    const double dn = p.n - c.n, de = p.e - c.e;
    snn += dn * dn, see += de * de, sne += dn * de;
  }
  // All points coincide, so no direction exists.
  if (snn + see < 1e-18) return std::nullopt;
  // Principal-axis angle of the scatter matrix, measured from north toward east, because the
  // direction is (cos, sin) in (N, E).
  const double theta = 0.5 * std::atan2(2 * sne, snn - see);
  FitLine f;
  f.n = c.n, f.e = c.e;
  f.dirN = std::cos(theta), f.dirE = std::sin(theta);
  double ss = 0;
  for (const auto& p : pts) {
    // The cross product with the unit direction is the signed perpendicular distance.
    const double perp = (p.n - c.n) * f.dirE - (p.e - c.e) * f.dirN;
    ss += perp * perp;
  }
  f.rms = std::sqrt(ss / pts.size());
  double b = std::atan2(f.dirE, f.dirN) * R2D;
  // Folds the direction to [0, 180): −30° becomes 150°. The second test catches a tiny negative
  // that rounds to exactly 180 after adding.
  b = std::fmod(b, 180.0);
  if (b < 0) b += 180.0;
  if (b >= 180.0) b -= 180.0;
  f.bearing = b;
  return f;
}

std::optional<FitCircle> fitCircle(const std::vector<PlanePoint>& pts) {
  if (pts.size() < 3 || !allFinite(pts)) return std::nullopt;
  // Reduced to the mean, then scaled to unit spread so the 1e-12 singularity test of the solver
  // means the same for a 1 m and a 1 km circle.
  const PlanePoint c = mean(pts);
  double spread = 0;
  for (const auto& p : pts) spread = std::max(spread, std::hypot(p.n - c.n, p.e - c.e));
  if (!(spread > 0)) return std::nullopt;
  // Normal equations for n² + e² + D·n + E·e + F = 0. The centre is (−D/2, −E/2) and r² = cn² +
  // ce² − F, in scaled units.
  std::vector<double> a(9, 0.0), b(3, 0.0);
  for (const auto& p : pts) {
    const double n = (p.n - c.n) / spread, e = (p.e - c.e) / spread;
    const double row[3] = {n, e, 1.0};
    const double rhs = -(n * n + e * e);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) a[i * 3 + j] += row[i] * row[j];
      b[i] += row[i] * rhs;
    }
  }
  const auto x = solveLinear(a, b);
  if (!x) return std::nullopt;
  const double cn = -(*x)[0] / 2, ce = -(*x)[1] / 2;
  const double r2 = cn * cn + ce * ce - (*x)[2];
  // A non-positive r² describes no real circle.
  if (!(r2 > 0)) return std::nullopt;
  FitCircle f;
  // Undoes the scaling and the mean reduction.
  f.centerN = c.n + cn * spread;
  f.centerE = c.e + ce * spread;
  f.radius = std::sqrt(r2) * spread;
  if (!std::isfinite(f.radius) || !std::isfinite(f.centerN) || !std::isfinite(f.centerE)) return std::nullopt;
  double ss = 0;
  for (const auto& p : pts) {
    const double res = std::hypot(p.n - f.centerN, p.e - f.centerE) - f.radius;
    ss += res * res;
  }
  f.rms = std::sqrt(ss / pts.size());
  return f;
}

std::optional<FittedArcThroughPoints> fitArcThroughPoints(const std::vector<PlanePoint>& pts) {
  if (pts.size() < 3) return std::nullopt;
  const auto circle = fitCircle(pts);
  if (!circle || !std::isfinite(circle->radius) || !(circle->radius > 0)) return std::nullopt;
  const PlanePoint centre{circle->centerN, circle->centerE};
  const double TWO_PI = 2 * PI;
  const std::size_t m = pts.size();
  std::vector<double> ang(m);
  for (std::size_t i = 0; i < m; ++i) {
    // atan2(n, e) measures from east, so increasing angle runs counter-clockwise, matching ccw =
    // true.
    double t = std::atan2(pts[i].n - centre.n, pts[i].e - centre.e);
    if (t < 0) t += TWO_PI;
    if (t >= TWO_PI) t -= TWO_PI;
    ang[i] = t;
  }
  std::vector<int> idx(m);
  std::iota(idx.begin(), idx.end(), 0);
  // The stable sort keeps input order for points at equal angles.
  std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return ang[a] < ang[b]; });
  auto gapAfter = [&](std::size_t k) {
    // The modulo wraps the last gap, from the highest angle around to the lowest.
    double g = ang[idx[(k + 1) % m]] - ang[idx[k]];
    g = std::fmod(g, TWO_PI);
    if (g < 0) g += TWO_PI;
    return g;
  };
  // The arc is taken to run the other way around the widest gap. Example: angles 10°, 30°, 350°
  // have gaps 20°, 320° and 20°, so the order starts at 350°, then 10°, then 30°, giving a sweep
  // of 40°.
  std::size_t widest = 0;
  double best = gapAfter(0);
  for (std::size_t k = 1; k < m; ++k) {
    const double g = gapAfter(k);
    if (g > best) best = g, widest = k;
  }
  FittedArcThroughPoints out;
  out.centre = centre;
  out.radius = circle->radius;
  out.ccw = true;
  for (std::size_t k = 0; k < m; ++k) out.order.push_back(idx[(widest + 1 + k) % m]);
  for (std::size_t k = 0; k + 1 < m; ++k) {
    const auto arc = arcFromCentreStartEnd(centre, pts[out.order[k]], pts[out.order[k + 1]], true);
    // A pair the arc routine rejects is joined by a straight segment (bulge 0).
    out.bulges.push_back(arc ? bulgeFromArc(*arc) : 0.0);
  }
  double ss = 0, mx = 0;
  for (const auto& p : pts) {
    const double res = std::fabs(std::hypot(p.n - centre.n, p.e - centre.e) - out.radius);
    ss += res * res;
    mx = std::max(mx, res);
  }
  out.rms = std::sqrt(ss / m);
  out.maxResidual = mx;
  double sweep = std::fmod(ang[out.order.back()] - ang[out.order.front()], TWO_PI);
  if (sweep < 0) sweep += TWO_PI;
  out.sweep = sweep * R2D;
  return out;
}

}  // namespace varnel
