/*
 * Checks the point-construction helpers, each returning a CogoPoint that holds either a point or
 * an error message, never both in these cases. One test checks worked constructions near a grid
 * position, and the other checks each refusal's exact message.
 */
#include "geom/cogo.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geom/angles.h"

namespace varnel {
namespace {

constexpr PlanePoint O{6250948.345489, 334368.633647};
PlanePoint at(double dn, double de) { return {O.n + dn, O.e + de}; }

// The assertion prints the error when no point came back, so a failing case shows why.
void expectAt(const CogoPoint& r, const PlanePoint& p) {
  ASSERT_TRUE(r.point) << r.error;
  EXPECT_EQ(r.error, "");
  EXPECT_NEAR(r.point->n, p.n, 1e-8);
  EXPECT_NEAR(r.point->e, p.e, 1e-8);
}

TEST(Cogo, Constructions) {
  expectAt(pointAlongLine(at(0, 0), at(0, 10), 4), at(0, 4));
  // A negative distance runs backwards from the first point.
  expectAt(pointAlongLine(at(0, 0), at(0, 10), -4), at(0, -4));
  expectAt(perpendicularFootOnPolyline(at(5, 3), {at(0, 0), at(0, 10), at(10, 10)}, false), at(0, 3));
  // The zero-length first segment is skipped, and the foot clamps to the segment end at the
  // origin.
  expectAt(perpendicularFootOnPolyline(at(-5, -5), {at(0, 0), at(0, 0), at(0, 10)}, false), at(0, 0));  // clamped
  // On the closing side from (10,10) back to (0,0), the point (5,−1) projects (5 − 1)/2 = 2 along
  // each axis.
  expectAt(perpendicularFootOnPolyline(at(5, -1), {at(0, 0), at(0, 10), at(10, 10)}, true), at(2, 2));  // the closing side
  expectAt(sideshotPoint(at(0, 0), at(10, 0), 90, 5), at(0, 5));  // backsight north, 90 right: east
  // A right-angled corner: 1 m into the angle lies 1 m from both legs.
  expectAt(cornerOffsetPoint(at(0, 0), at(10, 0), at(0, 10), 1), at(1, 1));
  // A negative offset moves outside the angle.
  expectAt(cornerOffsetPoint(at(0, 0), at(10, 0), at(0, 10), -1), at(-1, -1));
  // Grades meeting: +2 % from A at RL 10, -2 % into B at RL 10, 100 m apart: at 50 m, RL 11.
  const auto g = gradeIntersectionPoint(at(0, 0), 10, at(0, 100), 10, 2, -2);
  expectAt(g, at(0, 50));
  EXPECT_NEAR(g.z, 11, 1e-12);
}

// Each refusal must leave no point and carry exactly this text.
TEST(Cogo, Refusals) {
  struct Case {
    CogoPoint result;
    const char* message;
  };
  const Case cases[] = {
      {pointAlongLine(at(0, 0), at(0, 10), NAN), "Distance must be a finite number."},
      {pointAlongLine(at(0, 0), at(0, 0), 1), "The two points are coincident."},
      {perpendicularFootOnPolyline(at(0, 0), {at(1, 1)}, false), "Line must have at least two vertices."},
      {perpendicularFootOnPolyline(at(0, 0), {at(1, 1), at(1, 1)}, false), "Could not project onto the line."},
      {sideshotPoint(at(0, 0), at(1, 0), NAN, 5), "Angle must be a finite number."},
      {sideshotPoint(at(0, 0), at(1, 0), 10, 0), "Distance must be greater than zero."},
      {sideshotPoint(at(0, 0), at(0, 0), 10, 5), "Occupy and backsight points are coincident."},
      {cornerOffsetPoint(at(0, 0), at(1, 0), at(0, 1), NAN), "Offset must be a finite number."},
      {cornerOffsetPoint(at(0, 0), at(0, 0), at(0, 1), 1), "A leg point is coincident with the corner."},
      {cornerOffsetPoint(at(0, 0), at(0, 10), at(0, -10), 1),
       "The legs point in opposite directions \xE2\x80\x94 there is no corner to offset."},
      {cornerOffsetPoint(at(0, 0), at(0, 10), at(0, 20), 1),
       "The legs are collinear \xE2\x80\x94 there is no corner to offset."},
      {gradeIntersectionPoint(at(0, 0), 1, at(0, 10), 2, NAN, 1), "Both grades must be finite."},
      {gradeIntersectionPoint(at(0, 0), 1, at(0, 0), 2, 1, 2), "The two points are coincident."},
      {gradeIntersectionPoint(at(0, 0), 1, at(0, 10), 2, 3, 3), "The grades are parallel \xE2\x80\x94 they never meet."},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.result.point) << c.message;
    EXPECT_EQ(c.result.error, c.message);
  }
}

}  // namespace
}  // namespace varnel
