/*
 * Checks parseBoundaryCall, which reads one bearing, distance and optional curve from text. It
 * also checks traverseBoundary, which walks calls from a start corner into vertices and per-side
 * bulges, reporting perimeter, misclose and errors. A closed traverse measures the misclose back
 * to the start and drops a final corner that repeats the first.
 */
#include "geom/boundary.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geom/angles.h"
#include "geom/area.h"

namespace varnel {
namespace {

constexpr PlanePoint O{6250948.345, 334368.633};

// A straight call carries no radius.
BoundaryCall leg(double bearingDeg, double dist) { return BoundaryCall{bearingDeg, dist, std::nullopt, false}; }
// For a curve, the distance is the chord length; radius and side are added to it.
BoundaryCall curve(double bearingDeg, double chord, double radius, bool left) {
  return BoundaryCall{bearingDeg, chord, radius, left};
}

// Bearings are in degrees.minutes-seconds form: 90.3020 is 90°30′20″. A radius follows R or L in
// either case, and separators may be spaces or commas. Unknown letters, missing or non-positive
// values and unit suffixes are refused.
TEST(BoundaryCall, Parsing) {
  struct Case {
    const char* text;
    bool ok;
    double bearing, dist, radius;  // radius 0: straight
    bool left;
  };
  const Case cases[] = {
      {"90.3020 25.4", true, 90 + 30.0 / 60 + 20.0 / 3600, 25.4, 0, false},
      {"120.1000 35 R150", true, 120 + 10.0 / 60, 35, 150, false},
      {"120.1000,35,l 150.5", true, 120 + 10.0 / 60, 35, 150.5, true},
      {"  45 10  ", true, 45, 10, 0, false},
      {"45.3000 10 X50", false, 0, 0, 0, false},
      {"45.3000 -10", false, 0, 0, 0, false},
      {"45.3000", false, 0, 0, 0, false},
      {"45.3000 10 R", false, 0, 0, 0, false},
      {"45.3000 10 R0", false, 0, 0, 0, false},
      {"45.3000 10 R-5", false, 0, 0, 0, false},
      {"45.3000 10m", false, 0, 0, 0, false},
      {"abc 10", false, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    const auto call = parseBoundaryCall(c.text);
    ASSERT_EQ(call.has_value(), c.ok) << c.text;
    if (!call) continue;
    EXPECT_NEAR(call->bearingDeg, c.bearing, 1e-12) << c.text;
    EXPECT_EQ(call->distance, c.dist) << c.text;
    EXPECT_EQ(call->radius.value_or(0), c.radius) << c.text;
    EXPECT_EQ(call->curveLeft, c.left) << c.text;
  }
}

// The square is 20 by 30 and closes exactly, so the ratio is infinite and the misclose bearing is
// 0. Its final corner equals the start and is dropped, leaving 4 vertices, an area of 600 and a
// perimeter of 100.
TEST(BoundaryTraverse, ClosingSquareDropsItsDuplicateCorner) {
  const std::vector<BoundaryCall> calls{leg(0, 20), leg(90, 30), leg(180, 20), leg(270, 30)};
  const auto t = traverseBoundary(O, calls, true);
  EXPECT_EQ(t.error, "");
  ASSERT_TRUE(t.misclose);
  EXPECT_LT(t.misclose->linear, 1e-9);
  EXPECT_TRUE(std::isinf(t.misclose->ratio));
  EXPECT_EQ(t.misclose->bearingDeg, 0);
  EXPECT_TRUE(t.droppedDuplicate);
  ASSERT_EQ(t.vertices.size(), 4u);
  EXPECT_NEAR(t.perimeter, 100, 1e-9);
  EXPECT_NEAR(parcelArea(t.vertices, t.bulges), 600, 1e-8);
  // Open, the same calls keep every corner.
  const auto open = traverseBoundary(O, calls, false);
  EXPECT_EQ(open.vertices.size(), 5u);
  EXPECT_FALSE(open.misclose);
}

// Here Δ = 2·asin(100/120) ≈ 112.9°, and the arc adds 60Δ ≈ 118.2 m. The 0.05 m gap lies due west.
// The ratio divides the walked perimeter by the gap, while t.perimeter also counts the gap. The
// curved side's bulge is −tan(Δ/4), negative for a right-hand curve.
TEST(BoundaryTraverse, MiscloseAndCurves) {
  // A 100 m by 50 m lot whose last leg falls 0.05 m short, with a curved north side.
  const std::vector<BoundaryCall> calls{leg(0, 50), curve(90, 100, 60, false), leg(180, 50), leg(270, 99.95)};
  const auto t = traverseBoundary(O, calls, true);
  ASSERT_TRUE(t.misclose);
  EXPECT_NEAR(t.misclose->linear, 0.05, 1e-9);
  EXPECT_NEAR(t.misclose->bearingDeg, 270, 1e-6);
  EXPECT_NEAR(t.misclose->dE, -0.05, 1e-9);
  const double delta = 2 * std::asin(100.0 / 120);
  const double perimeter = 50 + 60 * delta + 50 + 99.95;
  EXPECT_NEAR(t.misclose->ratio, perimeter / 0.05, 1e-3);
  EXPECT_NEAR(t.perimeter, perimeter + 0.05, 1e-9);
  EXPECT_FALSE(t.droppedDuplicate);
  ASSERT_EQ(t.vertices.size(), 5u);
  EXPECT_NEAR(t.bulges[1], -std::tan(delta / 4), 1e-12);  // R: clockwise
  EXPECT_EQ(t.bulges[0], 0);
}

// Each bad input gives a fixed message. A radius 1e-10 short of half a 100 m chord is accepted as
// rounding, but 49 is refused.
TEST(BoundaryTraverse, Refusals) {
  EXPECT_EQ(traverseBoundary({std::nan(""), 0}, {leg(0, 1)}, false).error, "Start corner must be finite.");
  EXPECT_EQ(traverseBoundary(O, {}, false).error, "Enter at least one bearing/distance call.");
  EXPECT_EQ(traverseBoundary(O, {leg(0, 0)}, false).error, "Each call needs a finite bearing and a positive distance.");
  EXPECT_EQ(traverseBoundary(O, {leg(std::nan(""), 5)}, false).error,
            "Each call needs a finite bearing and a positive distance.");
  EXPECT_EQ(traverseBoundary(O, {curve(0, 100, 49, true)}, false).error,
            "A curve call needs a radius \xE2\x89\xA5 half the chord length.");
  EXPECT_EQ(traverseBoundary(O, {curve(0, 100, 50 - 1e-10, true)}, false).error, "");
}

}  // namespace
}  // namespace varnel
