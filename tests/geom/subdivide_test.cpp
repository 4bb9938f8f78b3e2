/*
 * Tests the parcel subdivision routines on rectangles with known answers and on random polygons
 * cross-checked by shapely. Parallel cuts, hinge cuts about a point, and lot layouts by area or by
 * count each return the kept part and the rest with their areas, the cut line and its bearing.
 * Shapes are placed by offsets from a fixed origin at grid-sized coordinates, so results are
 * compared with tolerances instead of exactly.
 */
#include "geom/subdivide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "geom/angles.h"
#include "geom/area.h"
#include "python_oracle.h"

namespace varnel {
namespace {

// Offsets are added to these large coordinates, so expected values carry the rounding of grid
// magnitudes and are checked to 1e-8 or looser.
constexpr PlanePoint O{6250948.345489, 334368.633647};
PlanePoint at(double dn, double de) { return {O.n + dn, O.e + de}; }

// Corners go from the origin east, then north, then back west: counterclockwise in east-north axes
// for a lot h north by w east.
std::vector<PlanePoint> rect(double h, double w) { return {at(0, 0), at(0, w), at(h, w), at(h, 0)}; }

// Largest easting of the points; an empty list returns the sentinel -1e300.
double maxE(const std::vector<PlanePoint>& v) {
  double m = -1e300;
  for (const auto& p : v) m = std::max(m, p.e);
  return m;
}

TEST(Subdivide, ParallelCutKeepsTheLeftSide) {
  const auto lot = rect(20, 30);  // 30 m east-west by 20 m north-south
  // Zero, negative and targets of the whole 600 m² or more are all refused.
  for (double bad : {600.0, 0.0, -5.0, 700.0}) EXPECT_FALSE(subdivideParallel(lot, 0, bad)) << bad;
  // A northward cut keeping 200 m² of a lot 20 m north-south must sit 200 / 20 = 10 m east of the
  // west side.
  const auto r = subdivideParallel(lot, 0, 200);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->keptArea, 200, 1e-8);
  EXPECT_NEAR(r->otherArea, 400, 1e-8);
  EXPECT_NEAR(maxE(r->kept), O.e + 10, 1e-8);  // the western 10 m, left of a northward cut
  ASSERT_EQ(r->cut.size(), 2u);
  for (const auto& p : r->cut) EXPECT_NEAR(p.e, O.e + 10, 1e-8);
  // offset is compared as an easting, here that of the cut line at O.e + 10.
  EXPECT_NEAR(r->offset, O.e + 10, 1e-7);
  // Facing south the left side is the east.
  const auto s = subdivideParallel(lot, 180, 200);
  ASSERT_TRUE(s);
  // Facing south the kept 200 m² is the eastern 10 m, so the other part spans the western 20 m and
  // reaches O.e + 20.
  EXPECT_NEAR(maxE(s->other), O.e + 20, 1e-8);
}

TEST(Subdivide, HingeAboutACornerForHalfCutsTheDiagonal) {
  const auto lot = rect(20, 30);
  // Half of 600 m² about the south-west corner is the triangle cut off by the diagonal, since
  // either diagonal halves a rectangle.
  const auto r = subdivideHinge(lot, lot[0], 300);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->keptArea, 300, 1e-6);
  EXPECT_NEAR(r->otherArea, 300, 1e-6);
  ASSERT_EQ(r->cut.size(), 2u);
  EXPECT_EQ(r->cut[0], lot[0]);
  EXPECT_NEAR(r->cut[1].n, lot[2].n, 1e-6);  // the far corner
  EXPECT_NEAR(r->cut[1].e, lot[2].e, 1e-6);
  EXPECT_NEAR(r->cutBearing, bearing(lot[0], lot[2]), 1e-6);
  // The whole area cannot be taken off by a hinge cut, and two points make no polygon.
  EXPECT_FALSE(subdivideHinge(lot, lot[0], 600));
  EXPECT_FALSE(subdivideHinge({lot[0], lot[1]}, lot[0], 10));
}

TEST(Subdivide, LotLayouts) {
  const auto lot = rect(20, 30);
  // A lot area above the 600 m² parcel gives back one lot holding the whole parcel.
  auto r = lotLayoutByArea(lot, 0, 1000);  // smaller than one lot: the whole parcel
  ASSERT_TRUE(r);
  ASSERT_EQ(r->lots.size(), 1u);
  EXPECT_NEAR(r->areas[0], 600, 1e-8);
  // 600 m² in 250 m² lots is two full lots plus a remainder of 600 - 500 = 100 m²; balance is
  // false here, unlike the capped layout below.
  r = lotLayoutByArea(lot, 0, 250);  // 250, 250 and a balance of 100
  ASSERT_TRUE(r);
  ASSERT_EQ(r->areas.size(), 3u);
  EXPECT_NEAR(r->areas[0], 250, 1e-7);
  EXPECT_NEAR(r->areas[1], 250, 1e-7);
  EXPECT_NEAR(r->areas[2], 100, 1e-7);
  EXPECT_FALSE(r->balance);
  r = lotLayoutByCount(lot, 0, 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->lots.size(), 1u);
  // Four lots by count across a bearing of 90 split 600 m² into 150 each; counts must be positive
  // whole numbers.
  r = lotLayoutByCount(lot, 90, 4);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->areas.size(), 4u);
  for (double a : r->areas) EXPECT_NEAR(a, 150, 1e-7);
  EXPECT_FALSE(lotLayoutByCount(lot, 0, 2.5));
  EXPECT_FALSE(lotLayoutByCount(lot, 0, 0));
  EXPECT_FALSE(lotLayoutByArea(lot, 0, 0));
}

TEST(Subdivide, LotLimitKeepsTheBalance) {
  const auto lot = rect(20, 30);
  // A 1 m² target would need 600 lots, so the layout stops at MAX_LOTS with balance set; the first
  // MAX_LOTS - 1 lots take 1 m² each and the last takes 600 - (MAX_LOTS - 1), so the areas still
  // total 600.
  const auto r = lotLayoutByArea(lot, 0, 1);  // 600 lots would be needed
  ASSERT_TRUE(r);
  ASSERT_EQ(r->lots.size(), MAX_LOTS);
  EXPECT_TRUE(r->balance);
  EXPECT_NEAR(r->areas.back(), 600 - (MAX_LOTS - 1), 1e-6);
  EXPECT_NEAR(std::accumulate(r->areas.begin(), r->areas.end(), 0.0), 600, 1e-6);
}

// Random (often concave) parcels at grid magnitudes: every cut takes off the target area, and the
// kept part is the parcel clipped by shapely to the half-plane left of the cut line.
TEST(SubdivideOracle, AgreesWithShapely) {
  // A fixed seed keeps the 40 random parcels the same on every run.
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> east(300000, 400000), north(6200000, 6300000), unit(0, 1);
  struct Case {
    std::vector<PlanePoint> poly;
    PlanePoint hinge;
    SubdivisionResult par;
    HingeSubdivisionResult hin;
  };
  std::vector<Case> cases;
  std::string input;
  for (int i = 0; i < 40; ++i) {
    const PlanePoint c{north(rng), east(rng)};
    // About 30% of the parcels have a radius of 8 m and the rest 150 m, covering both small and
    // large shapes at grid magnitude.
    const double size = unit(rng) < 0.3 ? 8 : 150;
    const int k = 5 + static_cast<int>(unit(rng) * 10);
    Case cs;
    for (int j = 0; j < k; ++j) {
      // Each vertex angle is its even share jittered by at most 0.3 of a step, so vertices stay in
      // angular order around the centre and the outline cannot cross itself; radii between half
      // and full size make it often concave.
      const double a = (j + 0.6 * (unit(rng) - 0.5)) * 2 * PI / k;
      const double r = size * (0.5 + 0.5 * unit(rng));
      cs.poly.push_back({c.n + r * std::sin(a), c.e + r * std::cos(a)});
    }
    const double total = std::fabs(polygonSignedArea(cs.poly));
    // Targets lie between 5% and 95% of the area, so every cut is expected to succeed.
    const auto par = subdivideParallel(cs.poly, unit(rng) * 360, total * (0.05 + 0.9 * unit(rng)));
    cs.hinge = cs.poly[0];
    const double hingeTarget = total * (0.05 + 0.9 * unit(rng));
    const auto hin = subdivideHinge(cs.poly, cs.hinge, hingeTarget);
    ASSERT_TRUE(par && hin) << i;
    EXPECT_NEAR(hin->keptArea, hingeTarget, 1e-6 * total) << i;
    EXPECT_NEAR(par->keptArea + par->otherArea, total, 1e-6 * total) << i;
    EXPECT_NEAR(hin->keptArea + hin->otherArea, total, 1e-6 * total) << i;
    cs.par = *par;
    cs.hin = *hin;
    // Coordinates are sent relative to the first vertex, keeping the oracle's numbers small; the
    // script works in east-north order as x, y.
    const PlanePoint o = cs.poly[0];
    std::string line = std::to_string(k);
    for (const auto& p : cs.poly) oracle::put(line, {p.e - o.e, p.n - o.n});
    const PlanePoint a = par->cut.front();
    // Each input line is k, the k vertices as east north, the parallel cut's start and bearing,
    // then the hinge at 0 0 (it is the first vertex) and its bearing.
    oracle::put(line, {a.e - o.e, a.n - o.n, par->cutBearing, 0.0, 0.0, hin->cutBearing});
    input += line + "\n";
    cases.push_back(std::move(cs));
  }
  // The script builds a strip 1e5 long on the left of each cut line, left being the bearing's
  // direction turned 90 degrees counterclockwise in east-north axes, and prints the polygon's area
  // inside it.
  const auto out = oracle::runPython(R"(
import sys, math
from shapely.geometry import Polygon
def left_half(x, y, brg, L=1e5):
    r = math.radians(brg)
    ux, uy = math.sin(r), math.cos(r)
    lx, ly = -uy, ux
    return Polygon([(x - L * ux, y - L * uy), (x + L * ux, y + L * uy),
                    (x + L * ux + L * lx, y + L * uy + L * ly), (x - L * ux + L * lx, y - L * uy + L * ly)])
for line in sys.stdin:
    v = list(map(float, line.split()))
    k = int(v[0])
    poly = Polygon([(v[1 + 2 * i], v[2 + 2 * i]) for i in range(k)])
    ax, ay, b1, hx, hy, b2 = v[1 + 2 * k:]
    print(repr(poly.intersection(left_half(ax, ay, b1)).area), repr(poly.intersection(left_half(hx, hy, b2)).area))
)", input);
  // A missing result only skips the test when shapely is absent; any other failure of the script
  // fails it.
  if (!out && !oracle::havePythonModule("shapely")) GTEST_SKIP() << "python3-shapely is not installed";
  ASSERT_TRUE(out);
  const auto rows = oracle::rows(*out);
  ASSERT_EQ(rows.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const double total = std::fabs(polygonSignedArea(cases[i].poly));
    // The tolerance scales with the parcel, at 1e-6 of its total area.
    EXPECT_NEAR(cases[i].par.keptArea, rows[i][0], 1e-6 * total) << i;
    EXPECT_NEAR(cases[i].hin.keptArea, rows[i][1], 1e-6 * total) << i;
  }
}

}  // namespace
}  // namespace varnel
