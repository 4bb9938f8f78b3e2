/*
 * Tests the grid scale factor, grid convergence, height factor and combined factor for MGA zones,
 * and Vincenty's inverse and direct geodesic solutions. Values at chosen points pin down behaviour
 * on and off the central meridian and on bad input. Finite differences of mgaForward cross-check
 * the analytic factors. Oracle tests compare thousands of random points with GeographicLib
 * command-line tools when those are installed.
 */
#include "geodesy/factors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "geodesy/geodesic.h"
#include "geom/angles.h"
#include "geodesy/tm.h"
#include "../support/tool.h"

namespace varnel {
namespace {

using testtool::haveTool;
using testtool::numberRows;
using testtool::runTool;

TEST(GridFactors, TellingValues) {
  // Zone 56 has central meridian 153. There the point scale factor equals the central scale 0.9996
  // and convergence is exactly zero; three degrees east, the factor rises above 1.
  EXPECT_NEAR(pointScaleFactor(-33.87, 153, 56), 0.9996, 1e-12);
  EXPECT_NEAR(pointScaleFactor(-33.87, 156, 56), 1.00055, 1e-5);
  EXPECT_EQ(gridConvergence(-33.87, 153, 56), 0.0);
  EXPECT_NEAR(gridConvergence(-33.87, 150.5, 56), -1.394, 1e-3);  // true north west of grid north
  EXPECT_NEAR(gridConvergence(-33.87, 155, 56), 1.115, 1e-3);
  EXPECT_EQ(heightFactor(0), 1.0);
  // The expectation 0.99990001 is 1/1.0001. The combined factor is then checked as the product of
  // the point scale factor and the height factor.
  EXPECT_NEAR(heightFactor(637.1), 0.99990001, 1e-12);
  EXPECT_NEAR(combinedScaleFactor(-33.87, 153, 56, 637.1), 0.9996 * 0.99990001, 1e-12);
  EXPECT_TRUE(std::isnan(pointScaleFactor(NAN, 153, 56)));
  // Zone 0, and a height of -7e6 m (below the earth's centre), are expected to give NaN.
  EXPECT_TRUE(std::isnan(gridConvergence(-33, 153, 0)));
  EXPECT_TRUE(std::isnan(heightFactor(-7e6)));
  EXPECT_EQ(zoneCentralMeridian(55), 147.0);

  const UtmCoord g = mgaForward(-33.87, 150.5, 56);
  // mgaGridFactors starts from grid coordinates. Projecting the geographic point forward first
  // must reproduce the factors computed from latitude and longitude.
  const GridFactors f = mgaGridFactors(g.n, g.e, 56, 100);
  EXPECT_NEAR(f.scaleFactor, pointScaleFactor(-33.87, 150.5, 56), 1e-14);
  EXPECT_NEAR(f.convergence, gridConvergence(-33.87, 150.5, 56), 1e-12);
  EXPECT_NEAR(f.combined, f.scaleFactor * heightFactor(100), 1e-15);
}

// The analytic factors agree with the finite-difference definitions: the grid length of a small
// step along the parallel over its ground length, and the grid bearing of a step to true north.
TEST(GridFactors, MatchFiniteDifferences) {
  const double a = GRS80.a, e2 = GRS80.e2();
  for (double lon : {150.1, 152.2, 153.0, 154.7, 156.4}) {
    const double lat = -31.3;
    const UtmCoord p = mgaForward(lat, lon, 56), east = mgaForward(lat, lon + 1e-6, 56),
                   north = mgaForward(lat + 1e-6, lon, 56);
    const double s = std::sin(lat * D2R), nu = a / std::sqrt(1 - e2 * s * s);
    // The ground length of a 1e-6 degree step along the parallel is nu·cos(lat)·Δλ in radians,
    // where nu is the prime vertical radius. The grid length divided by it gives the numeric scale
    // factor.
    const double kNum = std::hypot(east.e - p.e, east.n - p.n) / (nu * std::cos(lat * D2R) * 1e-6 * D2R);
    EXPECT_NEAR(pointScaleFactor(lat, lon, 56), kNum, 2e-8) << lon;
    // The grid bearing of a tiny step due north, atan2 of the east difference over the north
    // difference, is the convergence to compare against.
    EXPECT_NEAR(gridConvergence(lat, lon, 56), std::atan2(north.e - p.e, north.n - p.n) * R2D, 2e-6) << lon;
  }
}

TEST(GridFactorsOracle, AgreeWithGeographicLib) {
  if (!haveTool("TransverseMercatorProj")) GTEST_SKIP() << "TransverseMercatorProj (geographiclib-tools) not installed";
  std::mt19937_64 rng(12);
  std::uniform_real_distribution<double> lat(-44, -9), dlon(-3.5, 3.5);
  std::vector<std::pair<double, double>> pts(2000);
  std::ostringstream in;
  in.precision(17);
  for (auto& p : pts) {
    p = {lat(rng), 153 + dlon(rng)};
    in << p.first << ' ' << p.second << '\n';
  }
  auto out = runTool("TransverseMercatorProj -e 6378137 1/298.257222101 -k 0.9996 -l 153 -p 12", in.str());
  ASSERT_TRUE(out);
  const auto rows = numberRows(*out);
  ASSERT_EQ(rows.size(), pts.size());
  for (std::size_t i = 0; i < pts.size(); ++i) {
    // The tool runs with GRS80 axes, central scale 0.9996 and central meridian 153, matching zone
    // 56. Its third column is convergence with the opposite sign convention, and its fourth is the
    // scale factor.
    ASSERT_NEAR(gridConvergence(pts[i].first, pts[i].second, 56), -rows[i][2], 1e-11);  // opposite sign
    ASSERT_NEAR(pointScaleFactor(pts[i].first, pts[i].second, 56), rows[i][3], 1e-14);
  }
}

TEST(Vincenty, TellingCases) {
  const auto same = vincentyInverse(-33.85, 151.2, -33.85, 151.2);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->distance, 0);
  // Identical points give zero distance and NaN bearings, because no direction is defined between
  // them.
  EXPECT_TRUE(std::isnan(same->initialBearing) && std::isnan(same->finalBearing));

  const auto eq = vincentyInverse(0, 10, 0, 11);
  ASSERT_TRUE(eq);
  // Along the equator, one degree of longitude is exactly a·π/180, with an initial bearing of 90°.
  EXPECT_NEAR(eq->distance, GRS80.a * D2R, 1e-6);
  EXPECT_NEAR(eq->initialBearing, 90, 1e-12);

  // Near-antipodal input, NaN, and an out-of-range latitude each return an empty result instead of
  // a value.
  EXPECT_FALSE(vincentyInverse(0, 0, 0.5, 179.7));  // near-antipodal: does not converge
  EXPECT_FALSE(vincentyInverse(NAN, 0, 1, 1));
  EXPECT_FALSE(vincentyInverse(91, 0, 1, 1));

  const auto d = vincentyDirect(-33.85, 151.2, 45, 1000);
  ASSERT_TRUE(d);
  const auto back = vincentyInverse(-33.85, 151.2, d->lat, d->lon);
  ASSERT_TRUE(back);
  EXPECT_NEAR(back->distance, 1000, 1e-3);
  EXPECT_NEAR(back->initialBearing, 45, 1e-6);
  EXPECT_NEAR(back->finalBearing, d->finalBearing, 1e-6);
  const auto wrap = vincentyDirect(-10, 179.9, 90, 50000);
  ASSERT_TRUE(wrap);
  EXPECT_LT(wrap->lon, -179);  // across the antimeridian, brought into [-180, 180)
}

TEST(VincentyOracle, AgreesWithGeodSolve) {
  if (!haveTool("GeodSolve")) GTEST_SKIP() << "GeodSolve (geographiclib-tools) not installed";
  std::mt19937_64 rng(13);
  std::uniform_real_distribution<double> lat(-60, 60), lon(-180, 180), near(-2, 2);
  struct Pair {
    double lat1, lon1, lat2, lon2;
  };
  std::vector<Pair> pairs;
  for (int i = 0; i < 1000; ++i) {
    const double la = lat(rng), lo = lon(rng);
    // Odd indices make short pairs within two degrees, with latitude clamped away from the poles;
    // even indices make long pairs.
    if (i % 2) pairs.push_back({la, lo, std::clamp(la + near(rng), -89.0, 89.0), lo + near(rng)});
    else pairs.push_back({la, lo, lat(rng), lon(rng) / 2});  // continental and longer
  }
  std::ostringstream in;
  in.precision(17);
  for (const auto& p : pairs) in << p.lat1 << ' ' << p.lon1 << ' ' << p.lat2 << ' ' << p.lon2 << '\n';
  auto out = runTool("GeodSolve -i -e 6378137 1/298.257222101 -p 9", in.str());
  ASSERT_TRUE(out);
  const auto rows = numberRows(*out);  // azi1 azi2 s12
  ASSERT_EQ(rows.size(), pairs.size());
  int compared = 0;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto v = vincentyInverse(pairs[i].lat1, pairs[i].lon1, pairs[i].lat2, pairs[i].lon2);
    if (!v) continue;  // near-antipodal pairs are refused, never answered wrongly
    ++compared;
    EXPECT_NEAR(v->distance, rows[i][2], 1e-4) << i;
    // Bearings are compared through the normalised difference, so two bearings on either side of
    // the wrap point still count as equal.
    EXPECT_NEAR(normaliseAngle180(v->initialBearing - rows[i][0]), 0, 1e-8) << i;
    EXPECT_NEAR(normaliseAngle180(v->finalBearing - rows[i][1]), 0, 1e-8) << i;
  }
  // At least 991 pairs must be compared, so at most 9 of the 1000 may be refused.
  EXPECT_GT(compared, 990);
}

}  // namespace
}  // namespace varnel
