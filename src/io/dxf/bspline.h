// Sampling of B-spline and NURBS curves (De Boor in homogeneous coordinates).
#pragma once

#include <vector>

#include "io/dxf/dxf_types.h"

namespace varnel::dxf {

// The highest degree sampled; a drawing asking for more gets its fit points instead.
inline constexpr int kMaxSplineDegree = 11;

// `segments` + 1 points over the curve's domain; empty when the knot count is not
// control count + degree + 1, the degree is out of range or there are too few control points.
// Weights are used only when there is one per control point.
std::vector<DxfPlanPoint> tessellateBspline(int degree, const std::vector<double>& knots,
                                            const std::vector<DxfPlanPoint>& control,
                                            const std::vector<double>& weights, int segments);

}  // namespace varnel::dxf
