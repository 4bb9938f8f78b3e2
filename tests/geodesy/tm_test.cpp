/*
 * Tests the Transverse Mercator projection used for MGA (GRS80, via mgaForward/mgaInverse) and UTM
 * (WGS84, via utmForward/utmInverse). It checks the ellipsoid series coefficients, reference
 * points, zone choice from longitude, NaN results for impossible input, and forward-then-inverse
 * round trips. Two further tests compare results with the GeographicLib and PROJ command-line
 * tools. They send coordinates to the tool as text through runTool, read the replies back with
 * numberRows, and skip when the tool is not installed.
 */
#include "geodesy/tm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>

#include "../support/tool.h"

namespace varnel {
namespace {

using testtool::haveTool;
using testtool::numberRows;
using testtool::runTool;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(TransverseMercator, SeriesCoefficients) {
  // n is the third flattening f/(2−f). alpha[0], about n/2 at 8.38e-4, is the leading term of the
  // forward series.
  const TmCoefficients w = tmCoefficients(WGS84);
  EXPECT_NEAR(w.alpha[0], 8.377318206e-4, 1e-13);
  EXPECT_NEAR(w.n, 1.679220386e-3, 1e-12);
  const TmCoefficients g = tmCoefficients(GRS80);
  // The rectifying radius is the radius of the sphere whose quarter meridian has the ellipsoid's
  // meridian length. It is checked to a micrometre.
  EXPECT_NEAR(g.rectifyingRadius, 6367449.1457710, 1e-6);
  EXPECT_GT(g.n, w.n);  // GRS80 is (very slightly) flatter
}

TEST(TransverseMercator, TellingPoints) {
  // Sydney, checked with PROJ and GeographicLib (which agree to 2e-10 m).
  const UtmCoord s = mgaForward(-33.8688, 151.2093, 56);
  EXPECT_NEAR(s.e, 334368.633647, 1e-6);
  EXPECT_NEAR(s.n, 6250948.345489, 1e-6);
  EXPECT_EQ(s.zone, 56);
  EXPECT_TRUE(s.southern);

  EXPECT_EQ(mgaForward(-33.85, 153, 56).e, 500000.0);  // exactly, on the central meridian
  // Zone 18's central meridian is −183 + 6·18 = −75, so a point on it is also given exactly the
  // 500 000 m false easting.
  EXPECT_EQ(utmForward(12.5, -75, 18).e, 500000.0);
  // The equator is northern and keeps northing 0. Any latitude below zero, however small, takes
  // the southern false northing of 10 000 000 m. −0.0 is not below zero, so it is treated as
  // northern.
  const UtmCoord north = mgaForward(0, 153, 56);
  EXPECT_EQ(north.n, 0.0);
  EXPECT_FALSE(north.southern);  // latitude 0 is northern
  const UtmCoord south = mgaForward(-1e-12, 153, 56);
  EXPECT_TRUE(south.southern);
  EXPECT_NEAR(south.n, 10000000.0, 1e-6);
  EXPECT_EQ(mgaForward(-0.0, 153, 56).n, 0.0);

  // WGS84 and GRS80 differ by well under a millimetre in NSW.
  for (double lon : {141.0, 147.5, 150.1, 153.6}) {
    // The same point is projected on both ellipsoids in its own zone. The results must differ, but
    // by less than a millimetre.
    const int z = utmZoneFromLon(lon);
    const UtmCoord u = utmForward(-32.1, lon, z), m = mgaForward(-32.1, lon, z);
    EXPECT_LT(std::hypot(u.e - m.e, u.n - m.n), 1e-3) << lon;
    EXPECT_GT(std::hypot(u.e - m.e, u.n - m.n), 0) << lon;
  }

  // A position in a neighbouring zone's grid (zones overlap at their edges).
  const UtmCoord west = mgaForward(-33.8688, 151.2093, 55);
  EXPECT_GT(west.e, 800000);
  const GeoCoord back = mgaInverse(west.e, west.n, 55);
  EXPECT_NEAR(back.lat, -33.8688, 1e-11);
  EXPECT_NEAR(back.lon, 151.2093, 1e-11);
}

TEST(TransverseMercator, ZonesOfLongitudes) {
  struct Case {
    double lon;
    int zone;
  };
  // Zones are 6° wide and begin at −180°. For example, 150 gives floor(330/6)+1 = 56, while
  // 149.9999999 falls in 55. Longitudes wrap first, so 180 and 540 give zone 1 and −186 (that is,
  // 174) gives 60. NaN gives 0.
  const Case cases[] = {{180, 1},  {-180, 1},  {151.2, 56}, {150, 56}, {149.9999999, 55}, {144, 55},
                        {141, 54}, {0, 31},    {-0.0, 31},  {540, 1},  {-186, 60},        {179.99999999999997, 60},
                        {kNaN, 0}};
  for (const auto& c : cases) EXPECT_EQ(utmZoneFromLon(c.lon), c.zone) << c.lon;
  // The central meridian is 6·zone − 183: 153 for zone 56 and −177 for zone 1.
  EXPECT_EQ(utmCentralMeridian(56), 153.0);
  EXPECT_EQ(utmCentralMeridian(1), -177.0);
}

TEST(TransverseMercator, ImpossibleInputGivesNaN) {
  // Each case returns NaN for both easting and northing: a NaN latitude or longitude, a zone
  // outside 1..60, a latitude past the pole, or an infinite longitude.
  for (const auto& u : {mgaForward(kNaN, 150, 56), mgaForward(-33, kNaN, 56), mgaForward(-33, 150, 0),
                        mgaForward(-33, 150, 61), mgaForward(-91, 150, 56),
                        mgaForward(-33, std::numeric_limits<double>::infinity(), 56)}) {
    EXPECT_TRUE(std::isnan(u.e));
    EXPECT_TRUE(std::isnan(u.n));
  }
  const GeoCoord g = mgaInverse(kNaN, 6.2e6, 56);
  EXPECT_TRUE(std::isnan(g.lat) && std::isnan(g.lon));
  EXPECT_TRUE(std::isnan(mgaInverse(300000, 6.2e6, 99).lat));
}

TEST(TransverseMercator, ForwardThenInverseReturnsThePosition) {
  std::mt19937_64 rng(42);
  // Latitudes cover the southern band used by the MGA cases. The northern check reuses each one
  // negated with utmForward, up to 3.5° either side of the central meridian.
  std::uniform_real_distribution<double> lat(-44, -9), dlon(-3.5, 3.5);
  for (int zone : {54, 55, 56}) {
    for (int i = 0; i < 20000; ++i) {
      const double la = lat(rng), lo = utmCentralMeridian(zone) + dlon(rng);
      const UtmCoord g = mgaForward(la, lo, zone);
      const GeoCoord b = mgaInverse(g.e, g.n, zone);
      ASSERT_NEAR(b.lat, la, 1e-12);
      ASSERT_NEAR(b.lon, lo, 1e-12);
      const UtmCoord w = utmForward(-la, lo, zone);  // northern hemisphere, WGS84
      const GeoCoord wb = utmInverse(w.e, w.n, zone);
      ASSERT_NEAR(wb.lat, -la, 1e-12);
      ASSERT_NEAR(wb.lon, lo, 1e-12);
    }
  }
}

// Random points of zones 54 to 56 out to 3.5° from the central meridian.
struct Sample {
  int zone;
  double lat, lon;
};
// The seed is fixed, so both oracle tests draw the same points each run. They come out grouped by
// zone in the order 54, 55, 56.
std::vector<Sample> samples(int perZone) {
  std::mt19937_64 rng(2026);
  std::uniform_real_distribution<double> lat(-44, -9), dlon(-3.5, 3.5);
  std::vector<Sample> out;
  for (int zone : {54, 55, 56})
    for (int i = 0; i < perZone; ++i) out.push_back({zone, lat(rng), utmCentralMeridian(zone) + dlon(rng)});
  return out;
}

// Seventeen significant digits carry a double through text to the external tools and back without
// loss.
std::string fixed17(double x) {
  std::ostringstream s;
  s.precision(17);
  s << x;
  return s.str();
}

// GeographicLib's exact Transverse Mercator (TransverseMercatorExact) on GRS80 with k0 0.9996.
TEST(TransverseMercatorOracle, AgreesWithGeographicLibExact) {
  if (!haveTool("TransverseMercatorProj")) GTEST_SKIP() << "TransverseMercatorProj (geographiclib-tools) not installed";
  const auto pts = samples(1500);
  double worstFwd = 0, worstInv = 0;
  for (int zone : {54, 55, 56}) {
    std::string in, invIn;
    std::vector<Sample> these;
    for (const auto& p : pts)
      if (p.zone == zone) {
        these.push_back(p);
        in += fixed17(p.lat) + " " + fixed17(p.lon) + "\n";
      }
    // The options give GRS80's semi-major axis and inverse flattening, scale 0.9996, and the
    // zone's central meridian as a whole number of degrees.
    const std::string cmd = "TransverseMercatorProj -e 6378137 1/298.257222101 -k 0.9996 -p 10 -l " +
                            std::to_string(static_cast<int>(utmCentralMeridian(zone)));
    auto out = runTool(cmd, in);
    ASSERT_TRUE(out);
    const auto rows = numberRows(*out);
    ASSERT_EQ(rows.size(), these.size());
    for (std::size_t i = 0; i < these.size(); ++i) {
      const UtmCoord g = mgaForward(these[i].lat, these[i].lon, zone);
      // The tool's coordinates carry no false origin, so 500 000 m easting and 10 000 000 m
      // southern northing are added before comparing.
      const double e = rows[i][0] + 500000.0, n = rows[i][1] + 10000000.0;
      worstFwd = std::max(worstFwd, std::hypot(g.e - e, g.n - n));
      // The tool's own forward output is fed back to its reverse mode. Both inverses therefore
      // start from identical grid coordinates.
      invIn += fixed17(rows[i][0]) + " " + fixed17(rows[i][1]) + "\n";
    }
    auto inv = runTool(cmd + " -r", invIn);
    ASSERT_TRUE(inv);
    const auto irows = numberRows(*inv);
    ASSERT_EQ(irows.size(), these.size());
    for (std::size_t i = 0; i < these.size(); ++i) {
      const GeoCoord g = mgaInverse(rows[i][0] + 500000.0, rows[i][1] + 10000000.0, zone);
      worstInv = std::max({worstInv, std::fabs(g.lat - irows[i][0]), std::fabs(g.lon - irows[i][1])});
    }
  }
  EXPECT_LT(worstFwd, 1e-8) << "metres";  // the series is good to a few nanometres here
  EXPECT_LT(worstInv, 1e-12) << "degrees";
}

// PROJ's own Transverse Mercator (an independent implementation) through the EPSG definitions of
// GDA2020 geographic (EPSG:7844) and MGA2020 zones (EPSG:785x).
TEST(TransverseMercatorOracle, AgreesWithProj) {
  if (!haveTool("cs2cs")) GTEST_SKIP() << "cs2cs (proj-bin) not installed";
  const auto pts = samples(1000);
  double worst = 0;
  for (int zone : {54, 55, 56}) {
    std::string in;
    std::vector<Sample> these;
    for (const auto& p : pts)
      if (p.zone == zone) {
        these.push_back(p);
        in += fixed17(p.lat) + " " + fixed17(p.lon) + "\n";
      }
    // The target code is built as "78" plus the zone, giving EPSG:7854 to 7856. Any tool error is
    // discarded, and a failed run skips the test.
    auto out = runTool("cs2cs -d 10 EPSG:7844 EPSG:78" + std::to_string(zone) + " 2>/dev/null", in);
    if (!out) GTEST_SKIP() << "cs2cs has no EPSG database";
    const auto rows = numberRows(*out);
    ASSERT_EQ(rows.size(), these.size());
    for (std::size_t i = 0; i < these.size(); ++i) {
      const UtmCoord g = mgaForward(these[i].lat, these[i].lon, zone);
      worst = std::max(worst, std::hypot(g.e - rows[i][0], g.n - rows[i][1]));
    }
  }
  // One micrometre, looser than the GeographicLib bound because PROJ uses its own series.
  EXPECT_LT(worst, 1e-6) << "metres";
}

}  // namespace
}  // namespace varnel
