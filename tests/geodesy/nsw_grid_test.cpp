/*
 * Checks the NSW GDA94-to-GDA2020 NTv2 grid named by VARNEL_NSW_GRID. It covers the file's header
 * and single sub-grid, the published shift at Sydney, and agreement with the seven-parameter
 * transformation across the state in both directions. When GDAL or PROJ tools are installed, it
 * also checks that they read the same size and shift.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geodesy/datum.h"
#include "geodesy/ntv2.h"
#include "geodesy/tm.h"
#include "model/fileio.h"
#include "../support/tool.h"

namespace varnel {
namespace {

const Ntv2Grid& nswGrid() {
  // The grid is loaded once on first use and shared by every test, since the file is over eleven
  // megabytes.
  static const Ntv2Grid g = loadNtv2File(VARNEL_NSW_GRID);
  return g;
}

TEST(NswGrid, HeaderAsPublished) {
  EXPECT_EQ(readWholeFile(VARNEL_NSW_GRID).size(), 11432208u);
  const Ntv2Grid& g = nswGrid();
  EXPECT_EQ(g.fromDatum, "GDA94");
  EXPECT_EQ(g.toDatum, "GDA2020");
  EXPECT_EQ(g.majorFrom, 6378137.0);
  EXPECT_EQ(g.minorFrom, 6356752.314140356);
  EXPECT_EQ(g.majorTo, 6378137.0);
  EXPECT_EQ(g.minorTo, 6356752.314140356);
  ASSERT_EQ(g.subGrids.size(), 1u);
  const Ntv2SubGrid& s = g.subGrids[0];
  EXPECT_EQ(s.name, "EAST_C5");
  EXPECT_EQ(s.parent, "NONE");
  // Bounds are in arc-seconds with longitude positive west. At 54 arc-second spacing they give
  // 43740/54 + 1 = 811 rows and 47520/54 + 1 = 881 columns.
  EXPECT_EQ(s.sLat, -140940);
  EXPECT_EQ(s.nLat, -97200);
  EXPECT_EQ(s.eLong, -554760);
  EXPECT_EQ(s.wLong, -507240);
  EXPECT_EQ(s.latInc, 54);
  EXPECT_EQ(s.longInc, 54);
  EXPECT_EQ(s.nRows, 811);
  EXPECT_EQ(s.nCols, 881);
}

TEST(NswGrid, SydneyShiftsAsPublished) {
  const Geodetic g{-33.87, 151.21, 0};
  const Geodetic t = ntv2Forward(nswGrid(), g);
  // Metres along the meridian and the parallel (GRS80 radii of curvature at Sydney).
  const double north = (t.lat - g.lat) * 3.14159265358979 / 180 * 6356000.0;
  const double east = (t.lon - g.lon) * 3.14159265358979 / 180 * 6384000.0 * std::cos(g.lat * 3.14159265358979 / 180);
  EXPECT_NEAR(north, 1.41, 0.02);
  EXPECT_NEAR(east, 0.50, 0.02);
}

// The conformal grid gives the same results as the 7-parameter transformation.
TEST(NswGrid, AgreesWithTheSevenParameterTransformation) {
  std::mt19937_64 rng(15);
  std::uniform_real_distribution<double> lat(-39.15, -27.0), lon(140.9, 154.1);
  double worst = 0, worstBack = 0;
  for (int i = 0; i < 20000; ++i) {
    const Geodetic g{lat(rng), lon(rng), 0};
    const Geodetic grid = ntv2Forward(nswGrid(), g), conf = gda94ToGda2020(g);
    // 111320 m per degree overstates a degree of longitude at these latitudes, so the metre bounds
    // err on the strict side.
    const double m = 111320.0;  // metres per degree, generously
    worst = std::max({worst, std::fabs(grid.lat - conf.lat) * m, std::fabs(grid.lon - conf.lon) * m});
    // Inverting the conformal result must land back on the start point, which tests ntv2Inverse
    // against an independent forward shift.
    const Geodetic back = ntv2Inverse(nswGrid(), conf);
    worstBack = std::max({worstBack, std::fabs(back.lat - g.lat) * m, std::fabs(back.lon - g.lon) * m});
  }
  EXPECT_LT(worst, 1e-6) << "metres";
  EXPECT_LT(worstBack, 1e-6) << "metres";
}

TEST(NswGridOracle, GdalAndProjReadIt) {
  if (testtool::haveTool("gdalinfo")) {
    auto info = testtool::runTool(std::string("gdalinfo ") + VARNEL_NSW_GRID + " 2>&1", "");
    ASSERT_TRUE(info);
    EXPECT_NE(info->find("Size is 881, 811"), std::string::npos) << *info;
  }
  if (testtool::haveTool("cct")) {
    // Input is given longitude first and read back the same way, hence the first column is
    // compared with longitude below.
    auto out = testtool::runTool(std::string("cct -d 12 +proj=hgridshift +grids=") + VARNEL_NSW_GRID, "151.21 -33.87 0 0\n");
    ASSERT_TRUE(out);
    const auto rows = testtool::numberRows(*out);
    const Geodetic t = ntv2Forward(nswGrid(), {-33.87, 151.21, 0});
    EXPECT_NEAR(rows[0][0], t.lon, 1e-10);
    EXPECT_NEAR(rows[0][1], t.lat, 1e-10);
  }
}

}  // namespace
}  // namespace varnel
