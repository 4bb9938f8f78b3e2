#include "geom/area.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "geom/angles.h"
#include "python_oracle.h"

namespace varnel {
namespace {

constexpr PlanePoint O{6250948.345489, 334368.633647};
PlanePoint at(double dn, double de) { return {O.n + dn, O.e + de}; }

std::vector<PlanePoint> rect(double n0, double e0, double h, double w) {  // counter-clockwise
  return {at(n0, e0), at(n0, e0 + w), at(n0 + h, e0 + w), at(n0 + h, e0)};
}

TEST(Area, SmallLotOnGridCoordinates) {
  // 3 m by 4 m at a Sydney grid position: summed on raw coordinates this came out 11.99976.
  EXPECT_NEAR(polygonSignedArea(rect(0, 0, 3, 4)), 12, 1e-8);
  auto cw = rect(0, 0, 3, 4);
  std::reverse(cw.begin(), cw.end());
  EXPECT_NEAR(polygonSignedArea(cw), -12, 1e-8);
  EXPECT_NEAR(parcelArea(cw), 12, 1e-8);
  EXPECT_EQ(polygonSignedArea({at(0, 0), at(1, 1)}), 0);
  EXPECT_EQ(parcelArea({at(0, 0)}), 0);
}

TEST(Area, CurvedSides) {
  // A 20 m square with its east side bulged outward by a half circle, in either orientation.
  const auto sq = rect(0, 0, 20, 20);  // counter-clockwise: SW, SE, NE, NW
  const double half = PI * 10 * 10 / 2;
  EXPECT_NEAR(parcelArea(sq, {0, 1, 0, 0}), 400 + half, 1e-8);  // SE -> NE counter-clockwise: outward
  EXPECT_NEAR(parcelArea(sq, {0, -1, 0, 0}), 400 - half, 1e-8);
  const std::vector<PlanePoint> cw{sq[0], sq[3], sq[2], sq[1]};  // SW, NW, NE, SE
  EXPECT_NEAR(parcelArea(cw, {0, 0, -1, 0}), 400 + half, 1e-8);  // NE -> SE clockwise: outward
  // A whole circle from two half-circle bulges.
  EXPECT_NEAR(parcelArea({at(0, 0), at(0, 10)}, {1, 1}), PI * 25, 1e-8);
}

TEST(Area, PointInPolygonAndInteriorPoint) {
  // A U-shaped (concave) lot: the mean of its corners lies in the notch, outside the lot.
  const std::vector<PlanePoint> u{at(0, 0), at(0, 30), at(30, 30), at(30, 20), at(5, 20),
                                  at(5, 10), at(30, 10), at(30, 0)};
  double mn = 0, me = 0;
  for (const auto& p : u) mn += p.n - O.n, me += p.e - O.e;
  EXPECT_FALSE(pointInPolygon(at(mn / u.size(), me / u.size()), u));
  const auto probe = ringInteriorPoint(u);
  ASSERT_TRUE(probe);
  EXPECT_TRUE(pointInPolygon(*probe, u));
  EXPECT_FALSE(ringInteriorPoint({at(0, 0), at(1, 1), at(2, 2)}));  // no interior
  EXPECT_TRUE(pointInPolygon(at(2, 2), u));
  EXPECT_FALSE(pointInPolygon(at(20, 15), u));
}

TEST(Area, NestedRings) {
  const auto lot = rect(0, 0, 40, 30);
  const auto house = rect(10, 10, 10, 12);
  const auto pool = rect(12, 12, 2, 3);  // an island inside the house's hole
  auto r = multiParcelArea({{lot, {}}, {house, {}}});
  EXPECT_NEAR(r.gross, 1200 + 120, 1e-8);
  EXPECT_NEAR(r.net, 1200 - 120, 1e-8);
  EXPECT_EQ(r.holes, 1);
  EXPECT_EQ(r.count, 2);
  r = multiParcelArea({{pool, {}}, {lot, {}}, {house, {}}, {{at(0, 0), at(1, 1)}, {}}});
  EXPECT_NEAR(r.net, 1200 - 120 + 6, 1e-8);
  EXPECT_EQ(r.count, 3);

  // A U-shaped building open to the north and, clear of it, a long strip that runs out through
  // its notch. The U's corner mean lies in the notch, inside the (larger) strip: judged by that
  // point the U became a hole of the strip. Neither ring is inside the other.
  const std::vector<PlanePoint> u{at(0, 0), at(0, 30), at(30, 30), at(30, 20), at(5, 20),
                                  at(5, 10), at(30, 10), at(30, 0)};
  const auto strip = rect(10, 12, 190, 6);
  r = multiParcelArea({{strip, {}}, {u, {}}});
  EXPECT_EQ(r.holes, 0);
  EXPECT_NEAR(r.net, 1140 + 650, 1e-8);
  EXPECT_NEAR(r.gross, 1140 + 650, 1e-8);

  std::vector<ParcelRing> many;
  for (int i = 0; i < 201; ++i) many.push_back({rect(i * 10.0, 0, 5, 5), {}});
  many.push_back({rect(-1, -1, 3000, 10), {}});
  r = multiParcelArea(many);
  EXPECT_EQ(r.holes, 0);
  EXPECT_DOUBLE_EQ(r.net, r.gross);
}

TEST(Area, ClosedAreaLabels) {
  ClosedShape circle;
  circle.circleCentre = at(5, 5);
  circle.circleRadius = 2;
  ClosedShape square;
  square.verts = rect(0, 0, 10, 10);
  ClosedShape line;
  line.verts = {at(0, 0), at(1, 1)};
  ClosedShape broken;
  broken.verts = {at(0, 0), at(1, 1), {std::nan(""), 0}};
  const auto labels = closedAreas({circle, line, square, broken});
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0].index, 0u);
  EXPECT_NEAR(labels[0].area, 4 * PI, 1e-12);
  EXPECT_EQ(labels[1].index, 2u);
  EXPECT_NEAR(labels[1].area, 100, 1e-9);
  EXPECT_NEAR(labels[1].at.n, O.n + 5, 1e-9);
}

// Random star-shaped (often concave) rings at grid magnitudes, some with bulged sides, some with
// holes and islands, against shapely (and ezdxf's bulge_to_arc for flattening the curved sides).
TEST(AreaOracle, AgreesWithShapely) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> east(300000, 400000), north(6200000, 6300000), unit(0, 1);
  auto star = [&](const PlanePoint& c, double rMin, double rMax, int k) {
    // Evenly spread directions with jitter keep every edge well away from the centre, so the
    // hole and the island stay clear of the rings around them.
    std::vector<double> ang;
    for (int i = 0; i < k; ++i) ang.push_back((i + 0.6 * (unit(rng) - 0.5)) * 2 * PI / k);
    std::vector<PlanePoint> v;
    for (double a : ang) {
      const double r = rMin + (rMax - rMin) * unit(rng);
      v.push_back({c.n + r * std::sin(a), c.e + r * std::cos(a)});
    }
    if (unit(rng) < 0.5) std::reverse(v.begin(), v.end());
    return v;
  };
  struct Case {
    std::vector<PlanePoint> outer, hole, island;
    std::vector<double> bulges;
    std::vector<PlanePoint> probes;
  };
  std::vector<Case> cases;
  std::string input;
  auto ring = [](const std::vector<PlanePoint>& v) {
    std::string s;
    oracle::put(s, {static_cast<double>(v.size())});
    for (const auto& p : v) oracle::put(s, {p.e, p.n});
    return s;
  };
  for (int i = 0; i < 80; ++i) {
    const PlanePoint c{north(rng), east(rng)};
    const double size = unit(rng) < 0.3 ? 5 : 200;
    Case k;
    k.outer = star(c, size * 0.6, size, 8 + static_cast<int>(unit(rng) * 20));
    k.hole = star(c, size * 0.2, size * 0.4, 6 + static_cast<int>(unit(rng) * 8));
    k.island = star(c, size * 0.02, size * 0.1, 3 + static_cast<int>(unit(rng) * 5));
    // Small bulges on a few sides of the outer ring (small enough not to cross anything).
    for (std::size_t j = 0; j < k.outer.size(); ++j) k.bulges.push_back(unit(rng) < 0.3 ? (unit(rng) - 0.5) * 0.1 : 0);
    for (int j = 0; j < 20; ++j) k.probes.push_back({c.n + (unit(rng) - 0.5) * 2 * size, c.e + (unit(rng) - 0.5) * 2 * size});
    std::string line = ring(k.outer);
    for (const auto* r : {&k.hole, &k.island}) line.append(1, ' ').append(ring(*r));
    for (double b : k.bulges) oracle::put(line, {b});
    for (const auto& p : k.probes) oracle::put(line, {p.e, p.n});
    input += line + "\n";
    cases.push_back(std::move(k));
  }
  const auto out = oracle::runPython(R"(
import sys, math
from shapely.geometry import Polygon, Point, LinearRing
from ezdxf.math import bulge_to_arc
for line in sys.stdin:
    v = list(map(float, line.split()))
    pos = 0
    def take_ring():
        global pos
        n = int(v[pos]); pos += 1
        pts = [(v[pos + 2 * i], v[pos + 2 * i + 1]) for i in range(n)]
        pos += 2 * n
        return pts
    outer, hole, island = take_ring(), take_ring(), take_ring()
    bulges = v[pos:pos + len(outer)]; pos += len(outer)
    probes = [(v[pos + 2 * i], v[pos + 2 * i + 1]) for i in range(20)]
    x0, y0 = outer[0]   # exact local frame: differences of nearby doubles are exact
    loc = lambda pts: [(x - x0, y - y0) for x, y in pts]
    O, H, I = loc(outer), loc(hole), loc(island)
    row = [LinearRing(O).is_ccw, Polygon(O).area, Polygon(O, [H]).area + Polygon(I).area,
           Polygon(O).area + Polygon(H).area + Polygon(I).area]
    # the outer ring with its curved sides flattened finely
    fine = []
    for i, (p, b) in enumerate(zip(O, bulges)):
        q = O[(i + 1) % len(O)]
        fine.append(p)
        if b != 0:
            c, sa, ea, r = bulge_to_arc(p, q, b)
            sweep = (ea - sa) % (2 * math.pi)
            n = 4000
            pts = [(c.x + r * math.cos(sa + sweep * k / n), c.y + r * math.sin(sa + sweep * k / n)) for k in range(1, n)]
            if b < 0:
                pts.reverse()
            fine.extend(pts)
    row.append(Polygon(fine).area)
    poly = Polygon(O)
    for x, y in probes:
        row.append(poly.contains(Point(x - x0, y - y0)))
    print(' '.join(repr(float(r)) for r in row))
)", input);
  if (!out && (!oracle::havePythonModule("shapely") || !oracle::havePythonModule("ezdxf")))
    GTEST_SKIP() << "python3-shapely or python3-ezdxf is not installed";
  ASSERT_TRUE(out);
  const auto rows = oracle::rows(*out);
  ASSERT_EQ(rows.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& k = cases[i];
    const auto& r = rows[i];
    const double signedArea = polygonSignedArea(k.outer);
    EXPECT_EQ(signedArea > 0, r[0] == 1.0) << i;
    EXPECT_NEAR(std::fabs(signedArea), r[1], 1e-9 * r[1] + 1e-9) << i;
    const auto m = multiParcelArea({{k.island, {}}, {k.outer, {}}, {k.hole, {}}});
    EXPECT_NEAR(m.net, r[2], 1e-9 * r[1] + 1e-9) << i;
    EXPECT_NEAR(m.gross, r[3], 1e-9 * r[1] + 1e-9) << i;
    EXPECT_EQ(m.holes, 1) << i;
    EXPECT_NEAR(parcelArea(k.outer, k.bulges), r[4], 1e-6 * r[1]) << i;
    for (std::size_t j = 0; j < k.probes.size(); ++j) EXPECT_EQ(pointInPolygon(k.probes[j], k.outer), r[5 + j] == 1.0) << i << " " << j;
  }
}

}  // namespace
}  // namespace varnel
