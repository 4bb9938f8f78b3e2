// Exact geometric predicates on doubles: a floating-point filter answers almost every call, and
// expansion arithmetic (error-free sums and products) settles the rest, so the answer is always
// the sign of the exact determinant. The triangulation depends on this for consistency: a
// predicate that contradicts itself on nearly collinear or cocircular input corrupts a mesh.
//
// Inputs must be finite and well inside the double range (the triangulation feeds these with
// coordinates scaled into [-1, 1]); products of four coordinates must neither overflow nor underflow.
//
// Compile callers with floating-point contraction off as well (the filters' error bounds assume
// plainly rounded products); the library's CMakeLists does so for the whole module.
#pragma once

#include <cmath>

namespace varnel::surface {

// The exact answers, for when the filters below cannot decide.
double orient2dExact(double ax, double ay, double bx, double by, double cx, double cy);
double incircleExact(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy);

// Positive when a, b, c turn anticlockwise (c left of a->b), negative clockwise, zero collinear.
// The magnitude is meaningless beyond its sign when the filter could not decide.
inline double orient2d(double ax, double ay, double bx, double by, double cx, double cy) {
  constexpr double kEps = 0x1p-53, kBound = (3.0 + 16.0 * kEps) * kEps;
  const double detleft = (ax - cx) * (by - cy), detright = (ay - cy) * (bx - cx), det = detleft - detright;
  double detsum;
  if (detleft > 0.0) {
    if (detright <= 0.0) return det;
    detsum = detleft + detright;
  } else if (detleft < 0.0) {
    if (detright >= 0.0) return det;
    detsum = -detleft - detright;
  } else {
    return det;
  }
  const double bound = kBound * detsum;
  if (det >= bound || -det >= bound) return det;
  return orient2dExact(ax, ay, bx, by, cx, cy);
}

// Positive when d lies strictly inside the circle through a, b, c (wound anticlockwise), negative
// outside, zero on it. For a clockwise a, b, c the sign is reversed.
inline double incircle(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy) {
  constexpr double kEps = 0x1p-53, kBound = (10.0 + 96.0 * kEps) * kEps;
  const double adx = ax - dx, bdx = bx - dx, cdx = cx - dx, ady = ay - dy, bdy = by - dy, cdy = cy - dy;
  const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy, alift = adx * adx + ady * ady;
  const double cdxady = cdx * ady, adxcdy = adx * cdy, blift = bdx * bdx + bdy * bdy;
  const double adxbdy = adx * bdy, bdxady = bdx * ady, clift = cdx * cdx + cdy * cdy;
  const double det = alift * (bdxcdy - cdxbdy) + blift * (cdxady - adxcdy) + clift * (adxbdy - bdxady);
  const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * alift +
                           (std::fabs(cdxady) + std::fabs(adxcdy)) * blift +
                           (std::fabs(adxbdy) + std::fabs(bdxady)) * clift;
  const double bound = kBound * permanent;
  if (det > bound || -det > bound) return det;
  return incircleExact(ax, ay, bx, by, cx, cy, dx, dy);
}

}  // namespace varnel::surface
