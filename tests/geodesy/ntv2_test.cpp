#include "geodesy/ntv2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "../support/tool.h"

namespace varnel {
namespace {

using testtool::haveTool;
using testtool::numberRows;
using testtool::runTool;

const std::string kSamples = std::string(VARNEL_SAMPLES_DIR) + "/ntv2/";

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// A parent grid over lat 10..12°, lon 20..23° E (2 arc-minute nodes) whose latitude shift is the
// node's latitude in degrees and longitude shift its (west-positive) longitude in degrees, and a
// child at 30" over lat 10.5..11°, lon 21..21.5° whose shifts are 100 more.
Ntv2Grid nestedGrid() {
  auto build = [](const char* name, const char* parent, double sLat, double nLat, double eLong, double wLong,
                  double inc, float add) {
    const auto d = *subGridDims(sLat, nLat, eLong, wLong, inc, inc);
    std::vector<float> la, lo;
    for (int r = 0; r < d.rows; ++r)
      for (int c = 0; c < d.cols; ++c) {
        la.push_back(static_cast<float>((sLat + r * inc) / 3600.0 + add));
        lo.push_back(static_cast<float>((eLong + c * inc) / 3600.0 + add));
      }
    return makeSubGrid(name, parent, sLat, nLat, eLong, wLong, inc, inc, la, lo);
  };
  return gdaGrid({build("PARENT", "NONE", 36000, 43200, -82800, -72000, 120, 0),
                  build("CHILD", "PARENT", 37800, 39600, -77400, -75600, 30, 100)});
}

TEST(Ntv2, SubGridDimensionsAndChecks) {
  const auto d = subGridDims(-140940, -97200, -554760, -507240, 54, 54);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->rows, 811);
  EXPECT_EQ(d->cols, 881);
  EXPECT_FALSE(subGridDims(0, 10, 0, 10, 0, 1));
  EXPECT_FALSE(subGridDims(10, 0, 0, 10, 1, 1));
  EXPECT_FALSE(subGridDims(0, 1e12, 0, 1e12, 1e-3, 1e-3));
  EXPECT_FALSE(subGridDims(0, NAN, 0, 10, 1, 1));
  try {
    makeSubGrid("A", "NONE", 0, 10, 0, 20, 10, 10, std::vector<float>(6), std::vector<float>(5));
    FAIL();
  } catch (const Ntv2Error& e) {
    EXPECT_STREQ(e.what(), "NTv2 subgrid node count mismatch: expected 6 (=2\xC3\x97" "3), got 6/5");
  }
  EXPECT_THROW(makeSubGrid("B", "NONE", 0, 0, 0, 20, 10, 10, {0, 0, 0}, {0, 0, 0}), Ntv2Error);  // one row
}

TEST(Ntv2, FinestSubGridWinsAndEdgesStayInside) {
  const Ntv2Grid g = nestedGrid();
  // Inside the child (10.7°, 21.2° E): its shifts are 100 more than the position.
  auto s = interpolateShift(g, 10.7, 21.2);
  ASSERT_TRUE(s);
  EXPECT_NEAR(s->latSec, 10.7 + 100, 1e-4);
  EXPECT_NEAR(s->lonWestSec, -21.2 + 100, 1e-4);
  // Outside the child, the parent.
  s = interpolateShift(g, 11.5, 22.5);
  ASSERT_TRUE(s);
  EXPECT_NEAR(s->latSec, 11.5, 1e-5);
  EXPECT_NEAR(s->lonWestSec, -22.5, 1e-5);
  // On the parent's north and west edges (the last row and column): no read past the arrays.
  s = interpolateShift(g, 12.0, 20.0);
  ASSERT_TRUE(s);
  EXPECT_NEAR(s->latSec, 12.0, 1e-5);
  EXPECT_NEAR(s->lonWestSec, -20.0, 1e-5);
  s = interpolateShift(g, 10.0, 23.0);  // south-east corner
  ASSERT_TRUE(s);
  EXPECT_NEAR(s->latSec, 10.0, 1e-5);
  EXPECT_FALSE(interpolateShift(g, 12.0001, 21));
  EXPECT_FALSE(interpolateShift(g, 11, 19.9999));
  EXPECT_FALSE(interpolateShift(g, NAN, 21));
}

TEST(Ntv2, ForwardAndInverse) {
  const Ntv2Grid g = nestedGrid();
  const Geodetic p{11.5, 22.5, 37.5};
  const Geodetic f = ntv2Forward(g, p);
  EXPECT_NEAR(f.lat, 11.5 + 11.5 / 3600, 1e-9);
  EXPECT_NEAR(f.lon, 22.5 + 22.5 / 3600, 1e-9);  // a westward shift of -22.5" moves east
  EXPECT_EQ(f.h, 37.5);
  const Geodetic b = ntv2Inverse(g, f);
  EXPECT_NEAR(b.lat, p.lat, 1e-6 / 3600);
  EXPECT_NEAR(b.lon, p.lon, 1e-6 / 3600);
  const Geodetic out{50, 50, 1};
  const Geodetic same = ntv2Forward(g, out);
  EXPECT_EQ(same.lat, 50);
  EXPECT_EQ(same.lon, 50);
}

TEST(Ntv2, WriteThenReadReturnsTheGrid) {
  const Ntv2Grid g = nestedGrid();
  const std::string bytes = encodeNtv2(g);
  std::size_t nodes = 0;
  for (const auto& s : g.subGrids) nodes += s.latShift.size();
  EXPECT_EQ(bytes.size(), 16u * 11 + 2 * 16 * 11 + nodes * 16);
  EXPECT_EQ(bytes.substr(0, 8), "NUM_OREC");
  EXPECT_EQ(bytes.substr(4 * 16 + 8, 8), "VN_v1.0 ");
  const Ntv2Grid r = parseNtv2(bytes);
  EXPECT_EQ(r.fromDatum, "GDA94");
  EXPECT_EQ(r.toDatum, "GDA2020");
  EXPECT_EQ(r.majorFrom, 6378137.0);
  EXPECT_EQ(r.minorTo, g.minorTo);
  ASSERT_EQ(r.subGrids.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    const auto &a = g.subGrids[k], &b = r.subGrids[k];
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.parent, b.parent);
    EXPECT_EQ(a.sLat, b.sLat);
    EXPECT_EQ(a.wLong, b.wLong);
    EXPECT_EQ(a.nRows, b.nRows);
    EXPECT_EQ(a.nCols, b.nCols);
    EXPECT_EQ(a.latShift, b.latShift);
    EXPECT_EQ(a.lonShift, b.lonShift);
    EXPECT_EQ(a.lonAcc, b.lonAcc);
  }
  EXPECT_EQ(encodeNtv2(r), bytes);
}

TEST(Ntv2, BothByteOrdersReadTheSame) {
  const std::string le = readFile(kSamples + "test_hgrid_little_endian.gsb");
  const std::string be = readFile(kSamples + "test_hgrid_big_endian.gsb");
  if (le.empty() || be.empty()) GTEST_SKIP() << "sample grids not present";
  const Ntv2Grid a = parseNtv2(le), b = parseNtv2(be);
  ASSERT_EQ(a.subGrids.size(), 1u);
  EXPECT_EQ(a.subGrids[0].nRows, 4);
  EXPECT_EQ(a.subGrids[0].nCols, 4);
  EXPECT_EQ(encodeNtv2(a), encodeNtv2(b));
  // Published by PROJ: (4.5 E, 52.5 N) goes to (5.875 E, 55.375 N).
  const Geodetic f = ntv2Forward(a, {52.5, 4.5, 0});
  EXPECT_NEAR(f.lon, 5.875, 1e-7);
  EXPECT_NEAR(f.lat, 55.375, 1e-7);
}

TEST(Ntv2, RefusesBadFiles) {
  const std::string good = encodeNtv2(nestedGrid());
  auto message = [](std::string bytes) {
    try {
      parseNtv2(bytes);
    } catch (const Ntv2Error& e) {
      return std::string(e.what());
    }
    return std::string("(read)");
  };
  EXPECT_EQ(message(""), "Not an NTv2 grid (NUM_OREC \xE2\x89\xA0 11 in either byte order)");
  EXPECT_EQ(message(std::string(200, 'x')), "Not an NTv2 grid (NUM_OREC \xE2\x89\xA0 11 in either byte order)");

  std::string minutes = good;
  std::memcpy(&minutes[3 * 16 + 8], "MINUTES ", 8);
  EXPECT_EQ(message(minutes), "NTv2 GS_TYPE MINUTES unsupported (only SECONDS)");

  std::string lower = good;
  std::memcpy(&lower[3 * 16 + 8], "seconds ", 8);
  EXPECT_EQ(message(lower), "(read)");  // any case

  std::string count = good;
  const std::int32_t wrong = 5;
  std::memcpy(&count[176 + 10 * 16 + 8], &wrong, 4);
  EXPECT_EQ(message(count), "NTv2 subgrid PARENT: GS_COUNT 5 \xE2\x89\xA0 61\xC3\x97" "91");

  EXPECT_EQ(message(good.substr(0, good.size() - 1)), "NTv2 grid is truncated");
  EXPECT_EQ(message(good.substr(0, 100)), "NTv2 grid is truncated");
  EXPECT_EQ(message(good + "trailing bytes are ignored"), "(read)");

  // Counts that would make a naive reader allocate gigabytes.
  std::string files = good;
  const std::int32_t many = 2000000000;
  std::memcpy(&files[2 * 16 + 8], &many, 4);
  EXPECT_EQ(message(files), "NTv2 grid is truncated");
  std::string huge = good;
  const double tiny = 1e-6;
  std::memcpy(&huge[176 + 8 * 16 + 8], &tiny, 8);  // LAT_INC
  EXPECT_NE(message(huge).find("NTv2 subgrid PARENT: "), std::string::npos);
  std::string nanNode = good;
  const float nan = NAN;
  std::memcpy(&nanNode[2 * 176], &nan, 4);
  EXPECT_EQ(message(nanNode), "NTv2 subgrid PARENT: node 1 holds no number");
}

// PROJ's hgridshift on real grids: one sub-grid, several, nested ones, both byte orders.
TEST(Ntv2Oracle, InterpolationAgreesWithProjHgridshift) {
  if (!haveTool("cct")) GTEST_SKIP() << "cct (proj-bin) not installed";
  const char* files[] = {"test_hgrid_little_endian.gsb", "test_hgrid_big_endian.gsb", "ntf_r93.gsb",
                         "ntv2_0_downsampled.gsb", "5458_with_subgrid.gsb", "100800401.gsb", "BETA2007.gsb"};
  std::mt19937_64 rng(14);
  std::size_t compared[2] = {0, 0};
  for (const char* name : files) {
    const std::string path = kSamples + name;
    const std::string bytes = readFile(path);
    if (bytes.empty()) GTEST_SKIP() << "sample grids not present";
    const Ntv2Grid g = parseNtv2(bytes);
    // Random points inside the top-level sub-grids, clear of their edges.
    std::vector<Geodetic> pts;
    for (const auto& s : g.subGrids) {
      if (s.parent != "NONE" && s.parent != "none") continue;
      std::uniform_real_distribution<double> lat(s.sLat + 0.01 * (s.nLat - s.sLat), s.nLat - 0.01 * (s.nLat - s.sLat));
      std::uniform_real_distribution<double> lonW(s.eLong + 0.01 * (s.wLong - s.eLong),
                                                  s.wLong - 0.01 * (s.wLong - s.eLong));
      for (int i = 0; i < 300; ++i) pts.push_back({lat(rng) / 3600, -lonW(rng) / 3600, 0});
    }
    for (bool inverse : {false, true}) {
      // The inverse starts from the forward images, so that its answers lie inside the grid.
      // Images that fall outside the grid (the coarse test grids shift by more than a degree) have
      // no inverse in either program and are left out.
      std::vector<Geodetic> in, from;
      for (const auto& p : pts) {
        const Geodetic image = inverse ? ntv2Forward(g, p) : p;
        if (!findSubGrid(g, image.lat, image.lon)) continue;
        in.push_back(image);
        from.push_back(p);
      }
      std::ostringstream text;
      text.precision(17);
      for (const auto& p : in) text << p.lon << ' ' << p.lat << " 0 0\n";
      auto out = runTool(std::string("cct -d 12 ") + (inverse ? "-I " : "") + "+proj=hgridshift +grids=" + path, text.str());
      ASSERT_TRUE(out) << name;
      const auto rows = numberRows(*out);
      ASSERT_EQ(rows.size(), in.size()) << name;
      std::size_t crossed = 0;
      for (std::size_t i = 0; i < in.size(); ++i) {
        const Geodetic t = inverse ? ntv2Inverse(g, in[i]) : ntv2Forward(g, in[i]);
        // PROJ's inverse keeps the sub-grid of the target point through its iteration; ours takes
        // the sub-grid at each estimate. They differ only where an estimate crosses into a nested
        // grid whose shifts do not join its parent's (synthetic test grids).
        if (inverse && findSubGrid(g, t.lat, t.lon) != findSubGrid(g, in[i].lat, in[i].lon)) {
          ++crossed;
          continue;
        }
        // PROJ holds each node's shift as a single-precision number of radians, so the two agree to
        // a few parts in 1e8 of the shift (plus rounding): 1e-7 of a 5" shift is 0.015 mm.
        const double tolLon = 1e-10 + 2e-7 * std::fabs(t.lon - in[i].lon);
        const double tolLat = 1e-10 + 2e-7 * std::fabs(t.lat - in[i].lat);
        ASSERT_NEAR(t.lon, rows[i][0], tolLon) << name << " point " << i << (inverse ? " inverse" : "");
        ASSERT_NEAR(t.lat, rows[i][1], tolLat) << name << " point " << i << (inverse ? " inverse" : "");
        if (inverse) {
          ASSERT_NEAR(t.lat, from[i].lat, 1e-9) << name;  // and it undoes the forward shift
          ASSERT_NEAR(t.lon, from[i].lon, 1e-9) << name;
        }
        ++compared[inverse];
      }
      EXPECT_LE(crossed * 10, in.size()) << name;  // the comparison covers nearly every point
    }
  }
  EXPECT_GT(compared[0], 2000u);
  EXPECT_GT(compared[1], 1500u);
}

// A grid we write is a valid NTv2 file for GDAL and shifts identically in PROJ.
TEST(Ntv2Oracle, OurFileReadsInGdalAndProj) {
  const std::string orig = kSamples + "ntv2_0_downsampled.gsb";
  const std::string bytes = readFile(orig);
  if (bytes.empty()) GTEST_SKIP() << "sample grids not present";
  const auto dir = std::filesystem::temp_directory_path();
  const std::string ours = (dir / "varnel_ntv2_rewritten.gsb").string();
  {
    std::ofstream f(ours, std::ios::binary);
    f << encodeNtv2(parseNtv2(bytes));
  }
  if (haveTool("gdalinfo")) {
    auto info = runTool("gdalinfo " + ours + " 2>&1", "");
    ASSERT_TRUE(info);
    EXPECT_NE(info->find("Driver: NTv2"), std::string::npos) << *info;
  }
  if (haveTool("cct")) {
    std::string in = "-81.5 42.2 0 0\n-84 42 0 0\n-112.5839956 49.4914451 0 0\n-79.2 43.9 0 0\n";
    auto a = runTool("cct -d 12 +proj=hgridshift +grids=" + orig, in);
    auto b = runTool("cct -d 12 +proj=hgridshift +grids=" + ours, in);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
  }
  std::filesystem::remove(ours);
}

}  // namespace
}  // namespace varnel
