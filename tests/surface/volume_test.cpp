// Volumes: the hand-worked cases, and overlays checked against shapely and scipy at local and at
// grid (MGA) magnitudes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "surface/overlay.h"
#include "surface/volume.h"

namespace varnel::surface {
namespace {

constexpr double MGA_N = 6250000, MGA_E = 334000;

std::vector<SurfaceVertex> shifted(std::vector<SurfaceVertex> v, double dn, double de) {
  for (auto& p : v) p.n += dn, p.e += de;
  return v;
}

// A 10 m square (100 m2) of two triangles at one height.
std::vector<SurfaceVertex> flatSquare(double z) { return {{0, 0, z}, {0, 10, z}, {10, 10, z}, {10, 0, z}}; }
const std::vector<Triangle> SQUARE_TRIS = {{0, 1, 2}, {0, 2, 3}};

TEST(PlaneVolumes, HandWorkedCases) {
  struct Case {
    const char* name;
    std::vector<SurfaceVertex> verts;
    std::vector<Triangle> tris;
    double datum, cut, fill, area;
  };
  const double third = 25.0 / 3;  // 9 -> 11 triangle: each side holds a triangle of 25 m2 with mean depth 1/3
  const std::vector<Case> cases = {
      {"10 m plane over 100 m2, datum 9", flatSquare(10), SQUARE_TRIS, 9, 100, 0, 100},
      {"10 m plane over 100 m2, datum 11", flatSquare(10), SQUARE_TRIS, 11, 0, 100, 100},
      {"10 m plane on its own datum", flatSquare(10), SQUARE_TRIS, 10, 0, 0, 100},
      {"9 -> 11 triangle against 10", {{0, 0, 9.0}, {0, 10, 11.0}, {10, 0, 10.0}}, {{0, 1, 2}}, 10, third, third, 50},
      {"clockwise winding counts the same", {{0, 0, 9.0}, {0, 10, 11.0}, {10, 0, 10.0}}, {{0, 2, 1}}, 10, third, third, 50},
      {"a vertex without height adds nothing", {{0, 0, 9.0}, {0, 10, OptNum()}, {10, 0, 10.0}}, {{0, 1, 2}}, 0, 0, 0, 0},
      {"a NaN height adds nothing", {{0, 0, 9.0}, {0, 10, NAN}, {10, 0, 10.0}}, {{0, 1, 2}}, 0, 0, 0, 0},
      {"zero plan area adds nothing", {{0, 0, 9.0}, {5, 5, 11.0}, {10, 10, 10.0}}, {{0, 1, 2}}, 0, 0, 0, 0},
      {"an index out of range adds nothing", flatSquare(10), {{0, 1, 7}, {0, -1, 2}}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    for (double off : {0.0, 1.0}) {
      SCOPED_TRACE(std::string(c.name) + (off ? " at MGA" : ""));
      const VolumeResult r = surfaceToPlaneVolume(shifted(c.verts, off * MGA_N, off * MGA_E), c.tris, c.datum);
      EXPECT_NEAR(r.cut, c.cut, 1e-9);
      EXPECT_NEAR(r.fill, c.fill, 1e-9);
      EXPECT_NEAR(r.net, c.cut - c.fill, 1e-9);
      EXPECT_NEAR(r.planArea, c.area, 1e-9);
      EXPECT_EQ(r.datum, c.datum);
    }
  }
}

TEST(PlaneVolumes, CrossedPrismIsSplitNotNetted) {
  // A 20 % ramp of two triangles across its own mid level: allocating each prism whole by its mean
  // would report cut = fill = 0 on the triangle that straddles; the split gives the true halves.
  const std::vector<SurfaceVertex> ramp = {{0, 0, 0.0}, {0, 10, 2.0}, {10, 10, 2.0}, {10, 0, 0.0}};
  const VolumeResult r = surfaceToPlaneVolume(ramp, SQUARE_TRIS, 1);
  EXPECT_NEAR(r.cut, 25, 1e-12);  // 50 m2 above the mid line, mean height 0.5 above it
  EXPECT_NEAR(r.fill, 25, 1e-12);
  // The closed form for a triangle agrees with the general split of prismCutFill.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-5, 5);
  for (int i = 0; i < 200; ++i) {
    const Polygon p = {{0, 0}, {u(rng) + 10, u(rng)}, {u(rng), u(rng) + 10}};
    const LinearZ d{u(rng) * 0.2, u(rng) * 0.2, u(rng)};
    const double a2 = 2 * std::fabs(signedArea(p));
    const Prism want = prismCutFill(p, d);
    const Prism got = trianglePrism(a2, linearAt(d, p[0]), linearAt(d, p[1]), linearAt(d, p[2]));
    EXPECT_NEAR(got.cut, want.cut, 1e-9 * std::max(1.0, want.cut));
    EXPECT_NEAR(got.fill, want.fill, 1e-9 * std::max(1.0, want.fill));
  }
}

TEST(PlaneVolumes, GradedPlane) {
  // 10 % rising toward bearing 90: 1 m per 10 m eastward, nothing northward.
  const DesignPlane p = designPlaneFromGrade(0, 0, 0, 10, 90);
  EXPECT_NEAR(planeLevelAt(p, 0, 10), 1.0, 1e-12);
  EXPECT_NEAR(planeLevelAt(p, 10, 0), 0.0, 1e-12);
  const DesignPlane q = designPlaneFromGrade(100, 200, 50, 0, 123);
  EXPECT_EQ(q.a, 0);
  EXPECT_EQ(q.b, 0);
  EXPECT_EQ(q.c, 50);
  // The ramp of the square rises 2 m eastward over 10 m (20 %): against the same plane through its
  // middle, nothing is cut or filled; against a 0 % plane through the middle, 25 each way.
  const std::vector<SurfaceVertex> ramp = {{0, 0, 0.0}, {0, 10, 2.0}, {10, 10, 2.0}, {10, 0, 0.0}};
  for (double off : {0.0, 1.0}) {
    const auto v = shifted(ramp, off * MGA_N, off * MGA_E);
    const double cn = 5 + off * MGA_N, ce = 5 + off * MGA_E;
    const VolumeResult same = surfaceToPlaneVolumeTilted(v, SQUARE_TRIS, designPlaneFromGrade(cn, ce, 1, 20, 90));
    EXPECT_NEAR(same.cut, 0, 1e-7);
    EXPECT_NEAR(same.fill, 0, 1e-7);
    const VolumeResult flat = surfaceToPlaneVolumeTilted(v, SQUARE_TRIS, designPlaneFromGrade(cn, ce, 1, 0, 0));
    EXPECT_NEAR(flat.cut, 25, 1e-7);
    EXPECT_NEAR(flat.fill, 25, 1e-7);
  }
  // A "nan" grade never turns into a NaN or negative volume.
  const VolumeResult bad = surfaceToPlaneVolumeTilted(ramp, SQUARE_TRIS, designPlaneFromGrade(5, 5, 1, NAN, 90));
  EXPECT_EQ(bad.cut, 0);
  EXPECT_EQ(bad.fill, 0);
  EXPECT_EQ(bad.net, 0);
}

TEST(SurfaceVolumes, IdenticalAndPartialCover) {
  for (double off : {0.0, 1.0}) {
    SCOPED_TRACE(off ? "MGA" : "local");
    const auto a = shifted({{0, 0, 10.0}, {0, 100, 12.0}, {100, 100, 11.0}, {100, 0, 13.0}}, off * MGA_N, off * MGA_E);
    const VolumeResult same = surfaceToSurfaceVolume(a, SQUARE_TRIS, a, SQUARE_TRIS);
    EXPECT_NEAR(same.cut, 0, 1e-6);
    EXPECT_NEAR(same.fill, 0, 1e-6);
    EXPECT_NEAR(same.planArea, 10000, 1e-7);
    EXPECT_TRUE(std::isnan(same.datum));
    // Designs 1 m below the ground covering the west half, 99.1 % and 98.9 % of the site.
    struct Cover {
      double east, shortfall;
      bool warned;
    };
    for (const Cover c : {Cover{50, 50, true}, Cover{99.1, 0.9, false}, Cover{98.9, 1.1, true}}) {
      SCOPED_TRACE(c.east);
      const std::vector<SurfaceVertex> flatA = shifted({{0, 0, 10.0}, {0, 100, 10.0}, {100, 100, 10.0}, {100, 0, 10.0}},
                                                       off * MGA_N, off * MGA_E);
      const std::vector<SurfaceVertex> d =
          shifted({{0, 0, 9.0}, {0, c.east, 9.0}, {100, c.east, 9.0}, {100, 0, 9.0}}, off * MGA_N, off * MGA_E);
      const VolumeResult r = surfaceToSurfaceVolume(flatA, SQUARE_TRIS, d, SQUARE_TRIS);
      EXPECT_NEAR(r.planArea, 100 * c.east, 1e-7);
      EXPECT_NEAR(r.cut, 100 * c.east, 1e-7);
      EXPECT_NEAR(r.fill, 0, 1e-9);
      const double s = coverageShortfall(r.planArea, tinPlanArea(flatA, SQUARE_TRIS));
      EXPECT_NEAR(s, c.shortfall, 1e-9);
      EXPECT_EQ(!coverageWarning(s).empty(), c.warned);
    }
  }
  EXPECT_EQ(coverageWarning(1.1),
            "Only 99% of the existing surface overlaps the design, so 1% of the site is NOT in these figures. Extend "
            "the design surface to cover the whole area, or treat this as a partial quantity.");
  // An existing area of 0 is no shortfall of 0 %: it is no answer.
  EXPECT_TRUE(std::isnan(coverageShortfall(0, 0)));
}

TEST(SurfaceVolumes, DegenerateInputNeverGivesNaNOrNegative) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(0, 10);
  std::vector<SurfaceVertex> a, b;
  for (int i = 0; i < 60; ++i) a.push_back({u(rng), u(rng), u(rng)});
  for (int i = 0; i < 60; ++i) b.push_back({u(rng), u(rng), u(rng)});
  // Slivers, collinear points and NaN heights mixed in.
  a.push_back({5, 5, NAN});
  a.push_back({5, 5 + 1e-12, 3.0});
  for (int i = 0; i < 5; ++i) b.push_back({1.0 * i, 2.0 * i, 4.0});
  b.push_back({3, 3, OptNum()});
  std::vector<Triangle> ta = triangulate(a), tb = triangulate(b);
  ta.push_back({0, 60, 61});  // a sliver through the NaN vertex
  tb.push_back({60, 61, 62}); // collinear
  for (const VolumeResult& r : {surfaceToSurfaceVolume(a, ta, b, tb), surfaceToPlaneVolume(a, ta, 5),
                                surfaceToPlaneVolumeTilted(b, tb, {NAN, 0, 1})}) {
    EXPECT_TRUE(std::isfinite(r.cut) && r.cut >= 0);
    EXPECT_TRUE(std::isfinite(r.fill) && r.fill >= 0);
    EXPECT_TRUE(std::isfinite(r.planArea) && r.planArea >= 0);
  }
}

TEST(SurfaceVolumes, CancelStopsEarly) {
  std::atomic<bool> stop{true};
  const VolumeResult r = surfaceToPlaneVolume(flatSquare(10), SQUARE_TRIS, 9, &stop);
  EXPECT_TRUE(r.cancelled);
}

TEST(Overlay, ClipByValueAndIntegrate) {
  // (n, e) pairs: east, then north, then back west: anticlockwise on the plan.
  const Polygon sq = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
  const Polygon cw(sq.rbegin(), sq.rend());
  EXPECT_EQ(signedArea(sq), 100);
  EXPECT_EQ(signedArea(cw), -100);
  EXPECT_EQ(signedArea(toCcw(cw)), 100);
  // Keep e >= 4: 60 m2.
  EXPECT_NEAR(std::fabs(signedArea(clipByValue(cw, {0, 1, -4}))), 60, 1e-12);
  EXPECT_TRUE(clipByValue(sq, {0, 1, -20}).empty());
  EXPECT_TRUE(clipByValue(sq, {NAN, 1, 0}).empty());
  // The integral of z = n over the square: area x mean n = 100 x 5.
  EXPECT_NEAR(integrateLinear(toCcw(sq), {1, 0, 0}), 500, 1e-12);
  // Touching squares share no area.
  EXPECT_TRUE(clipConvex(sq, Polygon{{0, 10}, {0, 20}, {10, 20}, {10, 10}}).empty());
  // triPlane: z = 2n - e + 3.
  auto p = triPlane({0, 0, 3.0}, {1, 0, 5.0}, {0, 1, 2.0});
  ASSERT_TRUE(p);
  EXPECT_NEAR(p->a, 2, 1e-15);
  EXPECT_NEAR(p->b, -1, 1e-15);
  EXPECT_NEAR(p->c, 3, 1e-15);
  EXPECT_FALSE(triPlane({0, 0, 3.0}, {1, 1, 5.0}, {2, 2, 2.0}));
  EXPECT_FALSE(triPlane({0, 0, 3.0}, {1, 0, OptNum()}, {0, 1, 2.0}));
}

TEST(Overlay, TriIndexFindsEveryOverlap) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(0, 100);
  std::vector<SurfaceVertex> v;
  for (int i = 0; i < 300; ++i) v.push_back({u(rng), u(rng), 0.0});
  const auto tris = triangulate(v);
  const TriIndex idx = buildTriIndex(v, tris);
  for (int k = 0; k < 200; ++k) {
    const double n = u(rng), e = u(rng);
    const Bbox box{n, n + u(rng) / 10, e, e + u(rng) / 10};
    const auto got = idx.near(box);
    for (std::size_t t = 0; t < tris.size(); ++t) {
      const bool overlaps = bboxOverlap(box, triBbox(v[tris[t][0]], v[tris[t][1]], v[tris[t][2]]));
      if (overlaps) EXPECT_TRUE(std::binary_search(got.begin(), got.end(), t)) << t;
    }
  }
  // No triangles: an index that answers nothing.
  EXPECT_TRUE(buildTriIndex(v, {}).near(Bbox{0, 100, 0, 100}).empty());
}

TEST(VolumeTexts, DisplayRule) {
  struct Case {
    double v;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{{0, "0.0 m\xC2\xB3"},
                                         {0.0004, "0.000 m\xC2\xB3"},
                                         {0.25, "0.250 m\xC2\xB3"},
                                         {12.346, "12.35 m\xC2\xB3"},
                                         {99.994, "99.99 m\xC2\xB3"},
                                         {100, "100.0 m\xC2\xB3"},
                                         {-250, "-250.0 m\xC2\xB3"},
                                         {-0.5, "-0.500 m\xC2\xB3"},
                                         {1234567.25, "1234567.3 m\xC2\xB3"}})
    EXPECT_EQ(formatVolume(c.v), c.text) << c.v;
}

}  // namespace
}  // namespace varnel::surface
