/*
 * Samples a plain or rational B-spline into a polyline with de Boor's algorithm. Each of
 * segments+1 evenly spaced parameters is found in its knot span by binary search. The p+1 control
 * points that affect it are blended in weighted form, and the blend is divided by its weight.
 */
#include "io/dxf/bspline.h"

#include <cmath>

namespace varnel::dxf {

std::vector<DxfPlanPoint> tessellateBspline(int p, const std::vector<double>& U, const std::vector<DxfPlanPoint>& P,
                                            const std::vector<double>& W, int segments) {
  std::vector<DxfPlanPoint> out;
  // A degree outside 1..kMaxSplineDegree, fewer than p+1 control points or fewer than one segment
  // gives an empty list.
  if (p < 1 || p > kMaxSplineDegree || P.size() < static_cast<std::size_t>(p) + 1 || segments < 1) return out;
  const std::size_t n = P.size() - 1;
  if (U.size() != n + static_cast<std::size_t>(p) + 2) return out;
  // Weights are used only when there is exactly one per control point; otherwise every weight is
  // 1.
  const bool weighted = W.size() == P.size();
  const double lo = U[static_cast<std::size_t>(p)], hi = U[n + 1];
  if (!std::isfinite(lo) || !std::isfinite(hi)) return out;
  out.reserve(static_cast<std::size_t>(segments) + 1);
  std::vector<double> dx(static_cast<std::size_t>(p) + 1), dy(dx.size()), dw(dx.size());
  for (int s = 0; s <= segments; ++s) {
    // The last sample is set to hi exactly so rounding cannot miss the end: with 4 segments over
    // 0..1 the samples are 0, 0.25, 0.5, 0.75 and 1.
    const double u = s == segments ? hi : lo + (hi - lo) * s / segments;
    std::size_t k;
    if (u >= hi) {
      k = n;
    } else if (u <= lo) {
      k = static_cast<std::size_t>(p);
    } else {
      std::size_t a = static_cast<std::size_t>(p), b = n + 1;  // U[a] <= u < U[b]
      while (b - a > 1) {
        const std::size_t m = (a + b) / 2;
        if (u < U[m]) b = m;
        else a = m;
      }
      k = a;
    }
    for (int j = 0; j <= p; ++j) {
      const std::size_t i = k - static_cast<std::size_t>(p) + static_cast<std::size_t>(j);
      const double w = weighted ? W[i] : 1.0;
      dx[static_cast<std::size_t>(j)] = P[i].e * w;
      dy[static_cast<std::size_t>(j)] = P[i].n * w;
      dw[static_cast<std::size_t>(j)] = w;
    }
    for (int r = 1; r <= p; ++r) {
      for (int j = p; j >= r; --j) {
        const std::size_t i = k - static_cast<std::size_t>(p) + static_cast<std::size_t>(j);
        const double den = U[i + static_cast<std::size_t>(p - r) + 1] - U[i];
        // Repeated knots make den zero; alpha 0 then keeps the left value.
        const double a = den == 0 ? 0.0 : (u - U[i]) / den;
        const auto J = static_cast<std::size_t>(j);
        dx[J] = (1 - a) * dx[J - 1] + a * dx[J];
        dy[J] = (1 - a) * dy[J - 1] + a * dy[J];
        dw[J] = (1 - a) * dw[J - 1] + a * dw[J];
      }
    }
    const auto P_ = static_cast<std::size_t>(p);
    // A sample with zero blended weight is skipped, so fewer than segments+1 points can be
    // returned.
    if (dw[P_] == 0) continue;
    out.push_back({dy[P_] / dw[P_], dx[P_] / dw[P_]});
  }
  return out;
}

}  // namespace varnel::dxf
