// Exact geometric predicates on doubles: a floating-point filter answers almost every call, and
// expansion arithmetic (error-free sums and products) settles the rest, so the answer is always
// the sign of the exact determinant. The triangulation depends on this for consistency: a
// predicate that contradicts itself on nearly collinear or cocircular input corrupts a mesh.
//
// Inputs must be finite and well inside the double range (the triangulation feeds these with
// coordinates scaled into [-1, 1]); products of four coordinates must neither overflow nor underflow.
#pragma once

namespace varnel::surface {

// Positive when a, b, c turn anticlockwise (c left of a->b), negative clockwise, zero collinear.
// The magnitude is meaningless beyond its sign when the filter could not decide.
double orient2d(double ax, double ay, double bx, double by, double cx, double cy);

// Positive when d lies strictly inside the circle through a, b, c (wound anticlockwise), negative
// outside, zero on it. For a clockwise a, b, c the sign is reversed.
double incircle(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy);

}  // namespace varnel::surface
