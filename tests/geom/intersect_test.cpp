/*
 * Tests the intersection routines on points offset from a fixed grid origin of MGA magnitude, so
 * that rounding at large coordinates is exercised. Points are (n, e) and bearings are degrees
 * clockwise from north: 45 from the origin and 315 from 10 m east meet at (5, 5). The hand-worked
 * cases check ordering and degenerate inputs. A seeded random case set is compared with shapely,
 * run through the Python oracle helper, which takes x = easting and y = northing.
 */
#include "geom/intersect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geom/angles.h"
#include "python_oracle.h"

namespace varnel {
namespace {

constexpr PlanePoint O{6250948.345489, 334368.633647};
// Builds a point from northing and easting offsets relative to O.
PlanePoint at(double dn, double de) { return {O.n + dn, O.e + de}; }

void expectNear(const PlanePoint& a, const PlanePoint& b, double tol) {
  EXPECT_NEAR(a.n, b.n, tol);
  EXPECT_NEAR(a.e, b.e, tol);
}

TEST(Intersect, BearingBearing) {
  // Equal bearings give parallel lines, and so do opposite ones on the next line, so neither has
  // an intersection.
  EXPECT_FALSE(intersectBB(at(0, 0), 45, at(0, 10), 45));
  EXPECT_FALSE(intersectBB(at(0, 0), 45, at(0, 10), 225));
  const auto x = intersectBB(at(0, 0), 45, at(0, 10), 315);
  ASSERT_TRUE(x);
  expectNear(*x, at(5, 5), 1e-9);
  // intersectBB intersects whole lines, not rays: both bearings point away from (5, 5), yet it is
  // still returned.
  const auto behind = intersectBB(at(0, 0), 225, at(0, 10), 135);  // both rays point away
  ASSERT_TRUE(behind);
  expectNear(*behind, at(5, 5), 1e-9);
}

TEST(Intersect, BearingDistance) {
  // The line runs east from A through a 5 m circle centred 20 m east, so it hits at 15 and 25,
  // nearer to A first.
  const auto two = intersectBD(at(0, 0), 90, at(0, 20), 5);
  ASSERT_TRUE(two);
  expectNear(two->first, at(0, 15), 1e-9);  // nearer A first
  expectNear(two->second, at(0, 25), 1e-9);
  const auto touch = intersectBD(at(0, 0), 90, at(5, 20), 5);
  ASSERT_TRUE(touch);
  // At tangency both answers are the same point. The looser tolerance allows for the square root
  // of a near-zero discriminant magnifying rounding.
  expectNear(touch->first, at(0, 20), 1e-6);
  expectNear(touch->second, touch->first, 1e-6);
  EXPECT_FALSE(intersectBD(at(0, 0), 90, at(6, 20), 5));
  // A circle wholly behind A still yields both points, again nearer first: -15, then -25.
  const auto back = intersectBD(at(0, 0), 90, at(0, -20), 5);  // both behind A
  ASSERT_TRUE(back);
  expectNear(back->first, at(0, -15), 1e-9);
}

TEST(Intersect, DistanceDistanceAndCircles) {
  const auto lr = intersectDD({0, 0}, 10, {0, 10}, 10);
  ASSERT_TRUE(lr);
  // For centres a = (0, 0) and b = (0, 10), travel runs east, so left is the north point and right
  // the south one.
  EXPECT_GT(lr->left.n, 0);
  EXPECT_LT(lr->right.n, 0);
  EXPECT_NEAR(lr->left.e, 5, 1e-12);
  EXPECT_FALSE(intersectDD({0, 0}, 4, {0, 10}, 5));   // too far apart
  EXPECT_FALSE(intersectDD({0, 0}, 20, {0, 10}, 5));  // one inside the other
  // Coincident centres have no defined intersection, even with equal radii.
  EXPECT_FALSE(intersectDD({0, 0}, 5, {0, 0}, 5));
  // Circles touching externally give one point, and a negative radius gives none.
  EXPECT_EQ(circleCircleIntersection(at(0, 0), 5, at(0, 10), 5).size(), 1u);
  EXPECT_EQ(circleCircleIntersection(at(0, 0), 6, at(0, 10), 5).size(), 2u);
  EXPECT_TRUE(circleCircleIntersection(at(0, 0), -6, at(0, 10), 5).empty());

  auto hits = lineCircleIntersection(at(0, -20), at(0, 20), at(0, 0), 5);
  ASSERT_EQ(hits.size(), 2u);
  // Results follow the order from p1 to p2 along the line.
  expectNear(hits[0], at(0, -5), 1e-9);  // along p1 -> p2
  expectNear(hits[1], at(0, 5), 1e-9);
  EXPECT_EQ(lineCircleIntersection(at(5, -20), at(5, 20), at(0, 0), 5).size(), 1u);
  EXPECT_TRUE(lineCircleIntersection(at(6, -20), at(6, 20), at(0, 0), 5).empty());
  // A zero-length line defines no direction and yields no points.
  EXPECT_TRUE(lineCircleIntersection(at(0, 0), at(0, 0), at(0, 0), 5).empty());

  // Random cases at grid magnitudes: every answer lies on both circles.
  std::mt19937_64 rng(3);
  // With offsets of up to 300 m and radii of 1 to 400 m, many pairs miss or nest and are skipped.
  // The check at the end requires over 100 of the 500 to be solved.
  std::uniform_real_distribution<double> off(-300, 300), rad(1, 400);
  int solved = 0;
  for (int i = 0; i < 500; ++i) {
    const PlanePoint a = at(off(rng), off(rng)), b = at(off(rng), off(rng));
    const double d1 = rad(rng), d2 = rad(rng);
    const auto r = intersectDD(a, d1, b, d2);
    if (!r) continue;
    ++solved;
    for (const auto& p : {r->left, r->right}) {
      EXPECT_NEAR(distance(a, p), d1, 1e-6);
      EXPECT_NEAR(distance(b, p), d2, 1e-6);
    }
    // left is left of a -> b
    const double cross = (b.n - a.n) * (r->left.e - a.e) - (b.e - a.e) * (r->left.n - a.n);
    // For a = (0, 0) and b = (0, 10), a left point with n > 0 gives a cross of -10n < 0. The
    // tolerance admits points lying on the line.
    EXPECT_LE(cross, 1e-6);
  }
  EXPECT_GT(solved, 100);
}

TEST(Intersect, SegmentsAndLines) {
  // Segments that only share an end point do not count as crossing, and neither does a collinear
  // overlap below.
  EXPECT_FALSE(segmentIntersectionPoint(at(0, 0), at(10, 10), at(10, 10), at(20, 0)));  // shared end
  EXPECT_FALSE(segmentsIntersect(at(0, 0), at(10, 10), at(10, 10), at(20, 0)));
  EXPECT_FALSE(segmentsIntersect(at(0, 0), at(10, 0), at(5, 0), at(15, 0)));  // collinear overlap
  EXPECT_FALSE(segmentIntersectionPoint(at(0, 0), at(10, 0), at(5, 0), at(15, 0)));
  const auto x = segmentIntersectionPoint(at(0, 0), at(10, 10), at(0, 10), at(10, 0));
  ASSERT_TRUE(x);
  expectNear(*x, at(5, 5), 1e-9);
  EXPECT_TRUE(segmentsIntersect(at(0, 0), at(10, 10), at(0, 10), at(10, 0)));

  // The line is given as a point and an eastward direction (dn, de) = (0, 1), and t is the signed
  // parameter along it. With a unit direction, t = 20 is 20 m ahead and -20 is behind.
  const auto ahead = infiniteLineSegmentIntersection(at(0, 0), {0, 1}, at(-5, 20), at(5, 20));
  ASSERT_TRUE(ahead);
  EXPECT_NEAR(ahead->t, 20, 1e-9);
  const auto behind = infiniteLineSegmentIntersection(at(0, 0), {0, 1}, at(-5, -20), at(5, -20));
  ASSERT_TRUE(behind);
  EXPECT_NEAR(behind->t, -20, 1e-9);
  EXPECT_FALSE(infiniteLineSegmentIntersection(at(0, 0), {0, 1}, at(1, 20), at(5, 20)));  // misses the segment
  // The line-line form extends the segment, so the miss above becomes a hit at 20 m east.
  const auto extended = infiniteLineLineIntersection(at(0, 0), {0, 1}, at(1, 20), at(5, 20));
  ASSERT_TRUE(extended);
  expectNear(extended->point, at(0, 20), 1e-9);
  EXPECT_FALSE(infiniteLineLineIntersection(at(0, 0), {0, 1}, at(1, 0), at(1, 20)));  // parallel
}

TEST(Intersect, ConvexPolygonTests) {
  const std::vector<PlanePoint> box{at(0, 0), at(0, 10), at(5, 10), at(5, 0)};  // clockwise
  const std::vector<PlanePoint> ccwBox(box.rbegin(), box.rend());
  // Both vertex orders must give the same answers.
  for (const auto* poly : {&box, &ccwBox}) {
    EXPECT_TRUE(pointInConvexPolygon(at(2, 2), *poly));
    // A point on an edge counts as inside.
    EXPECT_TRUE(pointInConvexPolygon(at(0, 5), *poly));  // on the boundary
    EXPECT_FALSE(pointInConvexPolygon(at(6, 5), *poly));
    // A segment with both ends outside still intersects when it passes through the box.
    EXPECT_TRUE(segmentIntersectsConvexPolygon(at(-5, 5), at(10, 5), *poly));  // passes right through
    EXPECT_TRUE(segmentIntersectsConvexPolygon(at(1, 1), at(20, 20), *poly));
    EXPECT_FALSE(segmentIntersectsConvexPolygon(at(6, 0), at(6, 10), *poly));
  }
}

// shapely's segment crossings and crossings of long bearing lines on random grid-sized cases.
TEST(IntersectOracle, AgreesWithShapely) {
  // A fixed seed keeps the random cases, and any failure index, reproducible.
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> east(300000, 400000), north(6200000, 6300000), off(-400, 400),
      brg(0, 360);
  struct Case {
    PlanePoint p1, p2, p3, p4;
    double b1, b2;
  };
  std::vector<Case> cases;
  std::string input;
  for (int i = 0; i < 300; ++i) {
    const PlanePoint base{north(rng), east(rng)};
    auto near = [&] { return PlanePoint{base.n + off(rng), base.e + off(rng)}; };
    Case c{near(), near(), near(), near(), brg(rng), brg(rng)};
    cases.push_back(c);
    // Each input row holds the four points as easting and northing, then the two bearings.
    for (const auto& p : {c.p1, c.p2, c.p3, c.p4}) oracle::put(input, {p.e, p.n});
    oracle::put(input, {c.b1, c.b2});
    input += '\n';
  }
  // For each row the script prints the segment crossing, then the crossing of 200 km lines centred
  // on p1 and p3 along each bearing. It prints nan for both coordinates when the result is empty
  // or not a single point.
  const auto out = oracle::runPython(R"(
import sys, math
from shapely.geometry import LineString
def crossing(a, b):
    g = a.intersection(b)
    if g.is_empty or g.geom_type != 'Point':
        return ['nan', 'nan']
    return [repr(g.x), repr(g.y)]
def ray(x, y, brg, reach=1e5):
    r = math.radians(brg)
    return LineString([(x - reach * math.sin(r), y - reach * math.cos(r)), (x + reach * math.sin(r), y + reach * math.cos(r))])
for line in sys.stdin:
    v = list(map(float, line.split()))
    x1, y1, x2, y2, x3, y3, x4, y4, b1, b2 = v
    row = crossing(LineString([(x1, y1), (x2, y2)]), LineString([(x3, y3), (x4, y4)]))
    row += crossing(ray(x1, y1, b1), ray(x3, y3, b2))
    print(' '.join(row))
)", input);
  // The test skips only when the script fails and shapely is missing. A failure with shapely
  // present still fails the assertion below.
  if (!out && (!oracle::havePythonModule("shapely"))) GTEST_SKIP() << "python3-shapely is not installed";
  ASSERT_TRUE(out);
  const auto rows = oracle::rows(*out);
  ASSERT_EQ(rows.size(), cases.size());
  int crossings = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const auto& r = rows[i];
    const auto seg = segmentIntersectionPoint(c.p1, c.p2, c.p3, c.p4);
    EXPECT_EQ(seg.has_value(), !std::isnan(r[0])) << i;
    EXPECT_EQ(segmentsIntersect(c.p1, c.p2, c.p3, c.p4), !std::isnan(r[0])) << i;
    if (seg && !std::isnan(r[0])) {
      ++crossings;
      EXPECT_NEAR(seg->e, r[0], 1e-6) << i;
      EXPECT_NEAR(seg->n, r[1], 1e-6) << i;
    }
    // The line crossing is checked only where shapely found one. Crossings more than 100 km out
    // lie beyond shapely's finite lines, so they are not compared.
    const auto bb = intersectBB(c.p1, c.b1, c.p3, c.b2);
    if (!std::isnan(r[2])) {
      ASSERT_TRUE(bb) << i;
      // shapely rounds the crossing of two 200 km lines through their end points; a 1e-5 m
      // agreement there is far below any survey tolerance.
      EXPECT_NEAR(bb->e, r[2], 1e-5) << i;
      EXPECT_NEAR(bb->n, r[3], 1e-5) << i;
    }
  }
  // Guards against a case set in which too few segments cross for the comparison to mean anything.
  EXPECT_GT(crossings, 20);
}

}  // namespace
}  // namespace varnel
