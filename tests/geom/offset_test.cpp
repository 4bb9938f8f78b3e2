#include "geom/offset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geom/angles.h"
#include "geom/area.h"
#include "python_oracle.h"

namespace varnel {
namespace {

constexpr PlanePoint O{6250948.345489, 334368.633647};
PlanePoint at(double dn, double de) { return {O.n + dn, O.e + de}; }

void expectNear(const PlanePoint& a, const PlanePoint& b, double tol) {
  EXPECT_NEAR(a.n, b.n, tol);
  EXPECT_NEAR(a.e, b.e, tol);
}

TEST(Offset, SidesAndSquares) {
  EXPECT_FALSE(offsetPolyline({at(0, 0), at(10, 0)}, false, 0));
  EXPECT_FALSE(offsetPolyline({at(0, 0), at(10, 0)}, false, std::nan("")));
  EXPECT_FALSE(offsetPolyline({at(0, 0), at(0, 0), at(10, 0)}, false, 1));  // a zero-length segment
  EXPECT_FALSE(offsetPolyline({at(0, 0), {std::nan(""), 1}}, false, 1));     // one finite vertex left
  const auto left = offsetPolyline({at(0, 0), at(10, 0)}, false, 1);       // northward, 1 m left: west
  ASSERT_TRUE(left);
  ASSERT_EQ(left->size(), 2u);
  expectNear((*left)[0], at(0, -1), 1e-9);
  expectNear((*left)[1], at(10, -1), 1e-9);
  // A counter-clockwise square offset by -1 (to the right of travel) grows by 1 m all round.
  const std::vector<PlanePoint> sq{at(0, 0), at(0, 10), at(10, 10), at(10, 0)};
  const auto grown = offsetPolyline(sq, true, -1);
  ASSERT_TRUE(grown);
  ASSERT_EQ(grown->size(), 4u);
  expectNear((*grown)[0], at(-1, -1), 1e-9);
  expectNear((*grown)[2], at(11, 11), 1e-9);
  EXPECT_NEAR(polygonSignedArea(*grown), 144, 1e-8);
  // A repeated closing vertex is read as the ring it describes.
  auto repeated = sq;
  repeated.push_back(sq[0]);
  const auto again = offsetPolyline(repeated, true, -1);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->size(), 4u);
  // Collinear interior vertices pass straight through.
  const auto straight = offsetPolyline({at(0, 0), at(5, 0), at(10, 0)}, false, 2);
  ASSERT_TRUE(straight);
  expectNear((*straight)[1], at(5, -2), 1e-9);
}

TEST(Offset, NearReversingCornersAreBevelled) {
  // Out 100 m north and back to within 5 cm of the start: the mitre point would lie about 4 km
  // away for a 1 m offset.
  const std::vector<PlanePoint> spike{at(0, 0), at(100, 0), at(0, 0.05)};
  for (double d : {1.0, -1.0}) {
    const auto off = offsetPolyline(spike, false, d);
    ASSERT_TRUE(off);
    EXPECT_EQ(off->size(), 4u);
    for (const auto& p : *off) {
      double best = 1e300;
      for (const auto& v : spike) best = std::min(best, distance(p, v));
      EXPECT_LE(best, OFFSET_MITRE_LIMIT * std::fabs(d) + 1e-9);
    }
  }
  // Exactly back on itself: both sides of the turn are kept.
  const auto back = offsetPolyline({at(0, 0), at(10, 0), at(0, 0)}, false, 1);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 4u);
  expectNear((*back)[1], at(10, -1), 1e-9);
  expectNear((*back)[2], at(10, 1), 1e-9);
  // An ordinary sharp corner (30 degrees) is still mitred.
  const auto sharp = offsetPolyline({at(0, 0), at(100, 0), polar(at(100, 0), 210, 100)}, false, 1);
  ASSERT_TRUE(sharp);
  EXPECT_EQ(sharp->size(), 3u);
}

TEST(Offset, SideOfPolyline) {
  const std::vector<PlanePoint> line{at(0, 0), at(10, 0), at(10, 10)};  // north, then east
  EXPECT_EQ(sideOfPolyline(line, false, at(5, -3)), 1);   // west of the northward leg: left
  EXPECT_EQ(sideOfPolyline(line, false, at(5, 3)), -1);
  EXPECT_EQ(sideOfPolyline(line, false, at(12, 5)), 1);   // north of the eastward leg: left
  EXPECT_EQ(sideOfPolyline(line, false, at(5, 0)), 0);
  EXPECT_EQ(sideOfPolyline({at(0, 0)}, false, at(1, 1)), 0);
  // The side agrees with the offset it previews.
  for (double d : {2.5, -2.5}) {
    const auto off = offsetPolyline(line, false, d);
    ASSERT_TRUE(off);
    EXPECT_EQ(sideOfPolyline(line, false, (*off)[1]), d > 0 ? 1 : -1);
  }
}

double pointSegDist(const PlanePoint& p, const PlanePoint& a, const PlanePoint& b) {
  const double dn = b.n - a.n, de = b.e - a.e, len2 = dn * dn + de * de;
  double t = len2 > 0 ? ((p.n - a.n) * dn + (p.e - a.e) * de) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.n - a.n - t * dn, p.e - a.e - t * de);
}

// Random convex rings offset both ways and gently bending open lines, at grid magnitudes, against
// shapely's mitred buffer and parallel offset: the two must trace the same line.
TEST(OffsetOracle, AgreesWithShapely) {
  std::mt19937_64 rng(23);
  std::uniform_real_distribution<double> east(300000, 400000), north(6200000, 6300000), unit(0, 1);
  struct Case {
    std::vector<PlanePoint> verts;
    bool closed;
    double d;
    std::vector<PlanePoint> ours;
  };
  std::vector<Case> cases;
  std::string input;
  for (int i = 0; i < 80; ++i) {
    const PlanePoint c{north(rng), east(rng)};
    Case cs;
    cs.closed = i % 2 == 0;
    const double size = unit(rng) < 0.3 ? 10 : 200;
    if (cs.closed) {
      const int k = 5 + static_cast<int>(unit(rng) * 8);
      for (int j = 0; j < k; ++j) {  // points on a circle in angle order: convex
        const double a = -(j + 0.4 * (unit(rng) - 0.5)) * 2 * PI / k;  // clockwise or not, by sign below
        cs.verts.push_back({c.n + size * std::sin(a), c.e + size * std::cos(a)});
      }
      if (unit(rng) < 0.5) std::reverse(cs.verts.begin(), cs.verts.end());
      cs.d = size * (0.005 + 0.03 * unit(rng)) * (unit(rng) < 0.5 ? -1 : 1);
    } else {
      double b = unit(rng) * 360;
      PlanePoint p = c;
      cs.verts.push_back(p);
      const int k = 3 + static_cast<int>(unit(rng) * 6);
      for (int j = 0; j < k; ++j) {
        p = polar(p, b, size * (0.5 + unit(rng)));
        cs.verts.push_back(p);
        b += (unit(rng) - 0.5) * 100;  // turns of up to 50 degrees
      }
      cs.d = size * (0.01 + 0.05 * unit(rng)) * (unit(rng) < 0.5 ? -1 : 1);
    }
    const auto ours = offsetPolyline(cs.verts, cs.closed, cs.d);
    ASSERT_TRUE(ours) << i;
    cs.ours = *ours;
    const PlanePoint o = cs.verts[0];
    std::string line;
    oracle::put(line, {cs.closed ? 1.0 : 0.0, cs.d, static_cast<double>(cs.verts.size())});
    for (const auto& p : cs.verts) oracle::put(line, {p.e - o.e, p.n - o.n});
    input += line + "\n";
    cases.push_back(std::move(cs));
  }
  const auto out = oracle::runPython(R"(
import sys
from shapely.geometry import Polygon, LineString
for line in sys.stdin:
    v = line.split()
    closed, d, k = v[0] == '1', float(v[1]), int(v[2])
    pts = [(float(v[3 + 2 * i]), float(v[4 + 2 * i])) for i in range(k)]
    if closed:
        ring = Polygon(pts)
        # Our distance is to the left of travel; a buffer grows outward, which is the left of a
        # clockwise ring.
        grow = d if not ring.exterior.is_ccw else -d
        g = ring.buffer(grow, join_style=2, mitre_limit=10.0).exterior.coords
    else:
        g = LineString(pts).parallel_offset(abs(d), 'left' if d > 0 else 'right', join_style=2, mitre_limit=10.0).coords
    print(' '.join(repr(c) for xy in g for c in xy))
)", input);
  if (!out && !oracle::havePythonModule("shapely")) GTEST_SKIP() << "python3-shapely is not installed";
  ASSERT_TRUE(out);
  const auto rows = oracle::rows(*out);
  ASSERT_EQ(rows.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& cs = cases[i];
    const PlanePoint o = cs.verts[0];
    std::vector<PlanePoint> theirs;
    for (std::size_t j = 0; j + 1 < rows[i].size(); j += 2) theirs.push_back({rows[i][j + 1] + o.n, rows[i][j] + o.e});
    ASSERT_GE(theirs.size(), 2u) << i;
    std::vector<PlanePoint> ours = cs.ours;
    if (cs.closed) ours.push_back(ours.front());
    // Each line's vertices lie on the other line (a two-way vertex-to-polyline distance).
    auto farthest = [](const std::vector<PlanePoint>& from, const std::vector<PlanePoint>& to) {
      double worst = 0;
      for (const auto& p : from) {
        double best = 1e300;
        for (std::size_t j = 0; j + 1 < to.size(); ++j) best = std::min(best, pointSegDist(p, to[j], to[j + 1]));
        worst = std::max(worst, best);
      }
      return worst;
    };
    EXPECT_LT(farthest(ours, theirs), 1e-6) << i;
    EXPECT_LT(farthest(theirs, ours), 1e-6) << i;
  }
}

}  // namespace
}  // namespace varnel
