#include "geom/fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "geom/angles.h"
#include "geom/arc.h"
#include "geom/linsolve.h"

namespace varnel {
namespace {

TEST(SolveLinear, PivotsAndRefusesSingularSystems) {
  // A zero in the first pivot position needs a row swap.
  const auto x = solveLinear({0, 2, 1, 1, 1, 1, 2, 1, 3}, {5, 4, 7});
  ASSERT_TRUE(x);
  EXPECT_NEAR((*x)[0], 1, 1e-12);
  EXPECT_NEAR((*x)[1], 2, 1e-12);
  EXPECT_NEAR((*x)[2], 1, 1e-12);
  EXPECT_FALSE(solveLinear({1, 2, 2, 4}, {1, 2}));
  EXPECT_FALSE(solveLinear({1, 2, 3}, {1, 2}));
  EXPECT_FALSE(solveLinear({1, 0, 0, std::nan("")}, {1, 2}));
}

TEST(FitLine, BearingCentroidAndResidual) {
  EXPECT_FALSE(fitLine({{1, 1}}));
  EXPECT_FALSE(fitLine({{5, 5}, {5, 5}}));
  // Points on a line bearing 30 degrees through an MGA position, pushed 0.01 m off alternately.
  std::vector<PlanePoint> pts;
  const PlanePoint o{6250000, 334000};
  const double sign[] = {1, -1, -1, 1};  // symmetric about the middle: no tilt, no shift
  for (int i = 0; i < 8; ++i) {
    const double off = 0.01 * sign[std::min(i, 7 - i)];
    pts.push_back(polar(polar(o, 30, 10.0 * i), 120, off));
  }
  const auto f = fitLine(pts);
  ASSERT_TRUE(f);
  EXPECT_NEAR(f->bearing, 30, 1e-6);
  EXPECT_NEAR(f->rms, 0.01, 1e-6);
  EXPECT_NEAR(f->n, polar(o, 30, 35).n, 1e-6);
  // A line bearing 200 reports 20: a fitted line has no direction.
  const auto g = fitLine({polar(o, 200, 0), polar(o, 200, 50), polar(o, 200, 100)});
  ASSERT_TRUE(g);
  EXPECT_NEAR(g->bearing, 20, 1e-9);
}

// A 10 m circle on MGA coordinates: on raw grid values the algebraic fit loses its centre.
TEST(FitCircle, SmallCircleAtGridMagnitudes) {
  const PlanePoint c{6250948.345489, 334368.633647};
  struct Case {
    double radius, fromDeg, sweepDeg;
    int count;
  };
  const Case cases[] = {{10, 0, 360, 8}, {10, 20, 30, 5}, {0.5, 100, 90, 4}, {2500, 10, 2, 6}};
  for (const auto& k : cases) {
    std::vector<PlanePoint> pts;
    for (int i = 0; i < k.count; ++i) pts.push_back(polar(c, k.fromDeg + k.sweepDeg * i / (k.count - 1), k.radius));
    const auto f = fitCircle(pts);
    ASSERT_TRUE(f) << k.radius;
    const double tol = 1e-9 * k.radius / (k.sweepDeg * D2R) / (k.sweepDeg * D2R) + 1e-7;
    EXPECT_NEAR(f->centerN, c.n, tol) << k.radius;
    EXPECT_NEAR(f->centerE, c.e, tol) << k.radius;
    EXPECT_NEAR(f->radius, k.radius, tol) << k.radius;
    EXPECT_LT(f->rms, 1e-6);
  }
  EXPECT_FALSE(fitCircle({{c.n, c.e}, {c.n + 1, c.e + 1}, {c.n + 2, c.e + 2}}));  // collinear
  EXPECT_FALSE(fitCircle({{c.n, c.e}, {c.n + 1, c.e + 1}}));
}

TEST(FitArc, OrderAcrossTheSeamAndIndependentOfPickOrder) {
  const PlanePoint c{6250000, 334000};
  // Math angles 350, 0, 10, 20 (just north and south of east): one run across the seam.
  const double math[] = {10, 350, 20, 0};
  std::vector<PlanePoint> pts;
  for (double a : math) pts.push_back({c.n + 50 * std::sin(a * D2R), c.e + 50 * std::cos(a * D2R)});
  const auto f = fitArcThroughPoints(pts);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->order, (std::vector<int>{1, 3, 0, 2}));
  EXPECT_NEAR(f->sweep, 30, 1e-6);
  EXPECT_NEAR(f->radius, 50, 1e-6);
  EXPECT_TRUE(f->ccw);
  ASSERT_EQ(f->bulges.size(), 3u);
  EXPECT_NEAR(f->bulges[0], std::tan(10 * D2R / 4), 1e-9);
  EXPECT_NEAR(f->bulges[1], std::tan(10 * D2R / 4), 1e-9);
  EXPECT_LT(f->maxResidual, 1e-6);
  std::vector<PlanePoint> shuffled{pts[2], pts[0], pts[3], pts[1]};
  const auto g = fitArcThroughPoints(shuffled);
  ASSERT_TRUE(g);
  for (std::size_t i = 0; i < g->order.size(); ++i) EXPECT_EQ(shuffled[g->order[i]], pts[f->order[i]]);
  EXPECT_FALSE(fitArcThroughPoints({pts[0], pts[1]}));
}

}  // namespace
}  // namespace varnel
