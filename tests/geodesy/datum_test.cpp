/*
 * Tests geodetic-to-geocentric conversion, the local east/north/up rotation, reduction of a GNSS
 * baseline to grid differences, and the GDA94/GDA2020 seven-parameter shift. Random round trips
 * with fixed seeds bound the numeric error. Hand-picked points check the poles and the known shift
 * at Sydney. An oracle test compares results with the cs2cs tool and skips when the tool or its
 * EPSG database is absent.
 */
#include "geodesy/datum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "geodesy/tm.h"
#include "geom/angles.h"
#include "../support/tool.h"

namespace varnel {
namespace {

using testtool::haveTool;
using testtool::numberRows;
using testtool::runTool;

TEST(Geocentric, RoundTripsAndThePolarAxis) {
  std::mt19937_64 rng(8);
  std::uniform_real_distribution<double> lat(-89.9, 89.9), lon(-180, 180), h(-500, 9000);
  for (int i = 0; i < 20000; ++i) {
    const Geodetic g{lat(rng), lon(rng), h(rng)};
    const Geodetic b = ecefToGeodetic(geodeticToEcef(g));
    ASSERT_NEAR(b.lat, g.lat, 1e-13);
    ASSERT_NEAR(b.lon, g.lon, 1e-12);
    ASSERT_NEAR(b.h, g.h, 1e-8);
  }
  // The z value is the GRS80 polar semi-axis plus 10 m, so the point sits 10 m above the north
  // pole. The origin itself is expected to report latitude 90.
  const Geodetic north = ecefToGeodetic({0, 0, 6356752.314140356 + 10});
  EXPECT_EQ(north.lat, 90);
  EXPECT_EQ(north.lon, 0);
  EXPECT_NEAR(north.h, 10, 1e-9);
  const Geodetic south = ecefToGeodetic({0, 0, -6356752.314140356});
  EXPECT_EQ(south.lat, -90);
  EXPECT_NEAR(south.h, 0, 1e-9);
  EXPECT_EQ(ecefToGeodetic({0, 0, 0}).lat, 90);
}

TEST(Geocentric, EnuRotationAndBaselines) {
  // At (0, 0) east is +y, north is +z, up is +x.
  const Enu v = ecefVectorToEnu({1, 2, 3}, 0, 0);
  EXPECT_NEAR(v.e, 2, 1e-15);
  EXPECT_NEAR(v.n, 3, 1e-15);
  EXPECT_NEAR(v.u, 1, 1e-15);
  const Ecef back = enuVectorToEcef(ecefVectorToEnu({123.4, -56.7, 89.0}, -33.9, 151.2), -33.9, 151.2);
  EXPECT_NEAR(back.x, 123.4, 1e-12);
  EXPECT_NEAR(back.y, -56.7, 1e-12);
  EXPECT_NEAR(back.z, 89.0, 1e-12);

  // A baseline between two known points reduces to their local north/east/up difference.
  const Geodetic a{-33.8688, 151.2093, 40}, b{-33.8600, 151.2200, 55};
  const Ecef pa = geodeticToEcef(a), pb = geodeticToEcef(b);
  const UtmCoord ga = mgaForward(a.lat, a.lon, 56);
  // The ECEF difference between the two points is the baseline. The reduction starts from the
  // first point's zone 56 grid position.
  const ReducedBaseline r = reduceGnssBaseline(ga.n, ga.e, 56, {pb.x - pa.x, pb.y - pa.y, pb.z - pa.z});
  EXPECT_NEAR(r.dn, 976.5, 1.0);  // about 0.0088° of latitude
  EXPECT_NEAR(r.de, 989.6, 1.5);
  EXPECT_NEAR(r.du, 15 - 0.15, 0.05);  // the earth curves away by d²/2R
}

TEST(Datum, SydneyMovesNorthNorthEastAndBack) {
  const Geodetic g94{-33.87, 151.21, 0};
  const Geodetic g20 = gda94ToGda2020(g94);
  // Degrees of shift become metres using rough meridian and parallel radii, and east is also
  // scaled by the cosine of latitude. A 0.02 m tolerance absorbs the roughness.
  const double north = (g20.lat - g94.lat) * D2R * 6356000.0 / 1.0;
  const double east = (g20.lon - g94.lon) * D2R * 6384000.0 * std::cos(g94.lat * D2R);
  EXPECT_NEAR(north, 1.41, 0.02);
  EXPECT_NEAR(east, 0.50, 0.02);
  const Geodetic back = gda2020ToGda94(g20);
  EXPECT_NEAR(back.lat, g94.lat, 3e-12);  // about 0.3 micrometre
  EXPECT_NEAR(back.lon, g94.lon, 3e-12);
  // A NaN input latitude must come out as NaN rather than as a number.
  EXPECT_TRUE(std::isnan(gda94ToGda2020({NAN, 151, 0}).lat));
}

// PROJ applies EPSG:8048 (the same published parameters) offline.
TEST(DatumOracle, SevenParameterShiftAgreesWithProj) {
  if (!haveTool("cs2cs")) GTEST_SKIP() << "cs2cs (proj-bin) not installed";
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> lat(-44, -10), lon(113, 154);
  std::vector<Geodetic> pts(2000);
  std::ostringstream in;
  in.precision(17);
  for (auto& p : pts) {
    p = {lat(rng), lon(rng), 0};
    in << p.lat << ' ' << p.lon << " 0\n";
  }
  // Both directions reuse the same input points. A run that produces no output is taken as a
  // missing EPSG database, and the test skips.
  for (bool forward : {true, false}) {
    auto out = runTool(forward ? "cs2cs -d 15 EPSG:4283 EPSG:7844 2>/dev/null" : "cs2cs -d 15 EPSG:7844 EPSG:4283 2>/dev/null",
                       in.str());
    if (!out) GTEST_SKIP() << "cs2cs has no EPSG database";
    const auto rows = numberRows(*out);
    ASSERT_EQ(rows.size(), pts.size());
    double worst = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
      const Geodetic t = forward ? gda94ToGda2020(pts[i]) : gda2020ToGda94(pts[i]);
      // Degree differences times 3600 give arc-seconds. The 1e-9 arc-second bound is about 31
      // nanometres on the ground.
      worst = std::max({worst, std::fabs(t.lat - rows[i][0]) * 3600, std::fabs(t.lon - rows[i][1]) * 3600});
    }
    EXPECT_LT(worst, 1e-9) << "arc-seconds, " << (forward ? "GDA94 to GDA2020" : "GDA2020 to GDA94");
  }
}

}  // namespace
}  // namespace varnel
