// Volumes, clipping and levels against independent tools: shapely's intersections, a full overlay
// of scipy's triangulations and scipy's interpolator, at local and at grid (MGA) magnitudes.
// Slow: each case runs Python.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "../support/tool.h"
#include "surface/overlay.h"
#include "surface/section.h"
#include "surface/volume.h"

namespace varnel::surface {
namespace {

// Offsets of grid size added to north and east; every case is run at the origin and again moved by
// these, and must give the same answer both times.
constexpr double MGA_N = 6250000, MGA_E = 334000;

// Takes the vertices by value, so the caller's copy is untouched; only plan positions move and z
// stays as given, which is why triangle indices from the unshifted set stay valid for the shifted
// one.
std::vector<SurfaceVertex> shifted(std::vector<SurfaceVertex> v, double dn, double de) {
  for (auto& p : v) p.n += dn, p.e += de;
  return v;
}

// Runs the named script with the input on stdin. A failed run yields an empty string rather than
// an error, so each caller must detect that itself: no rows, or a result left at NaN.
std::string oracle(const char* script, const std::string& input) {
  const std::string cmd = std::string(testtool::SYSTEM_PYTHON) + " " + VARNEL_SOURCE_DIR + "/tests/surface/oracles/" + script;
  auto out = testtool::runTool(cmd, input);
  return out ? *out : std::string();
}

// The tolerance is rel times |want|, floored at rel itself. With rel 1e-9, a want of 5000 allows
// 5e-6, while a want of 0.2 still allows 1e-9, so values near zero are compared absolutely.
void expectRel(double got, double want, double rel, const char* what) {
  EXPECT_NEAR(got, want, rel * std::max(1.0, std::fabs(want))) << what;
}

// Planar surfaces on different hulls against shapely's hull intersection split on the zero line.
TEST(SurfaceVolumesOracle, PlanarSurfacesOnDifferentHulls) {
  if (!testtool::havePythonModule("shapely")) GTEST_SKIP() << "shapely is not installed";
  // A fixed seed makes both the C++ cases and the oracle's input repeat from run to run.
  std::mt19937_64 rng(2024);
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    // Coordinates on a 1/1024 m grid, so moving them to MGA is exact.
    auto q = [&](double lo, double hi) {
      return std::round(std::uniform_real_distribution<double>(lo, hi)(rng) * 1024) / 1024;
    };
    // Slopes within ±0.3 and offsets within 5 to 15 let the two planes cross inside the overlap,
    // so both cut and fill can be non-zero.
    const LinearZ f1{q(-0.3, 0.3), q(-0.3, 0.3), q(5, 15)}, f2{q(-0.3, 0.3), q(-0.3, 0.3), q(5, 15)};
    std::vector<SurfaceVertex> a, b;
    std::ostringstream in;
    in.precision(17);
    in << "P " << f1.a << ' ' << f1.b << ' ' << f1.c << ' ' << f2.a << ' ' << f2.b << ' ' << f2.c << '\n';
    // Hull A spans 0 to 100 on both axes and hull B spans 30 to 140 north and -20 to 80 east, so
    // they overlap only in part and each surface also has area outside the other.
    for (int i = 0; i < 40; ++i) {
      const double n = q(0, 100), e = q(0, 100);
      a.push_back({n, e, linearAt(f1, n, e)});
      in << "A " << n << ' ' << e << '\n';
    }
    for (int i = 0; i < 40; ++i) {
      const double n = q(30, 140), e = q(-20, 80);
      b.push_back({n, e, linearAt(f2, n, e)});
      in << "B " << n << ' ' << e << '\n';
    }
    // The reply must hold one row of three numbers: cut, fill and plan area of the overlap.
    const auto rows = testtool::numberRows(oracle("planar_overlay.py", in.str()));
    ASSERT_FALSE(rows.empty());
    ASSERT_EQ(rows[0].size(), 3u);
    // Triangulated once from the local coordinates; because shifting keeps the plan layout, the
    // same index triples serve both passes.
    const std::vector<Triangle> ta = triangulate(a), tb = triangulate(b);
    for (double off : {0.0, 1.0}) {
      SCOPED_TRACE(off ? "MGA" : "local");
      // At MGA the heights are those of the same planes at the moved positions.
      std::vector<SurfaceVertex> A = shifted(a, off * MGA_N, off * MGA_E), B = shifted(b, off * MGA_N, off * MGA_E);
      const VolumeResult r = surfaceToSurfaceVolume(A, ta, B, tb);
      expectRel(r.cut, rows[0][0], 1e-9, "cut");
      expectRel(r.fill, rows[0][1], 1e-9, "fill");
      expectRel(r.planArea, rows[0][2], 1e-9, "area");
    }
  }
}

// Curved 2,000-point surfaces: scipy's triangulations overlaid exactly in Python.
TEST(SurfaceVolumesOracle, CurvedSurfacesAgainstScipyAndShapely) {
  if (!testtool::havePythonModule("shapely") || !testtool::havePythonModule("scipy"))
    GTEST_SKIP() << "shapely or scipy is not installed";
  std::mt19937_64 rng(99);
  auto q = [&](double lo, double hi) {
    return std::round(std::uniform_real_distribution<double>(lo, hi)(rng) * 1024) / 1024;
  };
  std::vector<SurfaceVertex> a, b;
  std::ostringstream in;
  in.precision(17);
  for (int i = 0; i < 2000; ++i) {
    const double n = q(0, 200), e = q(0, 200);
    // Unlike the planar case, heights are sent to the oracle explicitly, so it integrates exactly
    // the values the C++ side uses.
    const double z = 20 + 3 * std::sin(n / 17) * std::cos(e / 23) + 0.01 * n;
    a.push_back({n, e, z});
    in << "A " << n << ' ' << e << ' ' << z << '\n';
  }
  for (int i = 0; i < 2000; ++i) {
    const double n = q(20, 230), e = q(-10, 180);
    const double z = 20 + 2 * std::cos(n / 29 + e / 31);
    b.push_back({n, e, z});
    in << "B " << n << ' ' << e << ' ' << z << '\n';
  }
  // An R line carries cut, fill and area. Any other tag is read as three vertex indices, TA going
  // to surface A and every other tag to B, so both sides use scipy's triangulations rather than
  // triangulate.
  std::istringstream out(oracle("curved_overlay.py", in.str()));
  std::vector<Triangle> ta, tb;
  // NaN start values make a reply without an R line detectable below.
  double cut = NAN, fill = NAN, area = NAN;
  for (std::string tag; out >> tag;) {
    if (tag == "R") {
      out >> cut >> fill >> area;
    } else {
      Triangle t;
      out >> t[0] >> t[1] >> t[2];
      (tag == "TA" ? ta : tb).push_back(t);
    }
  }
  ASSERT_FALSE(std::isnan(cut)) << "the oracle gave no answer";
  // A triangulation of 2000 scattered points has close to 4000 triangles, so fewer than 3000
  // points to a reply that was cut short.
  ASSERT_GT(ta.size(), 3000u);
  for (double off : {0.0, 1.0}) {
    SCOPED_TRACE(off ? "MGA" : "local");
    const VolumeResult r =
        surfaceToSurfaceVolume(shifted(a, off * MGA_N, off * MGA_E), ta, shifted(b, off * MGA_N, off * MGA_E), tb);
    expectRel(r.cut, cut, 1e-9, "cut");
    expectRel(r.fill, fill, 1e-9, "fill");
    expectRel(r.planArea, area, 1e-9, "area");
  }
}

TEST(OverlayOracle, ClipConvexAgainstShapely) {
  if (!testtool::havePythonModule("shapely")) GTEST_SKIP() << "shapely is not installed";
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(0, 10);
  std::ostringstream in;
  in.precision(17);
  const int cases = 40;
  for (int k = 0; k < cases; ++k) {
    const double dn = u(rng) - 5, de = u(rng) - 5;
    // Each case is seven A points in 0 to 10 and six B points shifted by up to ±5, so the pair may
    // overlap fully, partly or not at all; the "=" line ends the case.
    for (int i = 0; i < 7; ++i) in << "A " << u(rng) << ' ' << u(rng) << '\n';
    for (int i = 0; i < 6; ++i) in << "B " << u(rng) + dn << ' ' << u(rng) + de << '\n';
    in << "=\n";
  }
  std::istringstream lines(oracle("clip_convex.py", in.str()));
  std::string line;
  Polygon ha, hb;
  int seen = 0;
  auto parse = [](std::istringstream& w) {
    Polygon p;
    for (double n, e; w >> n >> e;) p.push_back({n, e});
    return p;
  };
  while (std::getline(lines, line)) {
    std::istringstream w(line);
    std::string tag;
    w >> tag;
    if (tag == "HA") ha = parse(w);
    if (tag == "HB") hb = parse(w);
    if (tag != "I") continue;
    double want = 0;
    w >> want;
    ++seen;
    for (double off : {0.0, 1.0}) {
      Polygon A = ha, B = hb;
      for (auto& p : A) p.n += off * MGA_N, p.e += off * MGA_E;
      for (auto& p : B) p.n += off * MGA_N, p.e += off * MGA_E;
      const Polygon got = clipConvex(A, B);
      // These points are not rounded to the 1/1024 grid, so moving them to MGA coordinates is
      // inexact and the tolerance widens from 1e-10 to 1e-6.
      EXPECT_NEAR(std::fabs(signedArea(got)), want, off ? 1e-6 : 1e-10) << "case " << seen;
      // The orientation check is skipped for near-empty results, whose signed area is zero either
      // way.
      if (want > 1e-9) EXPECT_GT(signedArea(got), 0) << "counter-clockwise";
    }
  }
  EXPECT_EQ(seen, cases);
}

// Station levels against scipy's LinearNDInterpolator, and a dense profile against elevationAt.
TEST(SectionsOracle, LevelsAgainstScipy) {
  if (!testtool::havePythonModule("scipy")) GTEST_SKIP() << "scipy is not installed";
  std::mt19937_64 rng(17);
  auto q = [&](double lo, double hi) {
    return std::round(std::uniform_real_distribution<double>(lo, hi)(rng) * 1024) / 1024;
  };
  std::vector<SurfaceVertex> v;
  std::ostringstream in;
  in.precision(17);
  for (int i = 0; i < 500; ++i) {
    const double n = q(0, 100), e = q(0, 100), z = 10 + std::sin(n / 9) + std::cos(e / 7);
    v.push_back({n, e, z});
    in << "P " << n << ' ' << e << ' ' << z << '\n';
  }
  const auto tris = triangulate(v);
  // The line starts and ends outside the 0 to 100 data square, so some stations fall off the
  // surface and must get no level.
  const std::vector<PlanXY> line = {{-10, 3}, {50, 60}, {95, 20}, {120, 110}};
  const auto local = profileAlong(v, tris, line, 0.7);
  for (const auto& s : local) in << "Q " << s.n << ' ' << s.e << '\n';
  // Expects one row per Q line, with NaN where scipy finds the point outside its triangulation.
  const auto rows = testtool::numberRows(testtool::runTool(std::string(testtool::SYSTEM_PYTHON) + " " +
                                                               VARNEL_SOURCE_DIR + "/tests/surface/oracles/linear_interp.py",
                                                           in.str())
                                             .value_or(""));
  ASSERT_EQ(rows.size(), local.size());
  // The same line at MGA gives the same stations.
  std::vector<SurfaceVertex> far = v;
  for (auto& p : far) p.n += MGA_N, p.e += MGA_E;
  std::vector<PlanXY> farLine = line;
  for (auto& p : farLine) p.n += MGA_N, p.e += MGA_E;
  const auto mga = profileAlong(far, tris, farLine, 0.7);
  ASSERT_EQ(mga.size(), local.size());
  std::size_t on = 0;
  for (std::size_t i = 0; i < local.size(); ++i) {
    const double want = rows[i][0];
    // A station has a level exactly when scipy returns a number for it.
    EXPECT_EQ(local[i].z.has_value(), !std::isnan(want)) << local[i].chainage;
    if (local[i].z && !std::isnan(want)) {
      ++on;
      EXPECT_NEAR(*local[i].z, want, 1e-8);
    }
    ASSERT_EQ(mga[i].z.has_value(), local[i].z.has_value());
    if (mga[i].z) EXPECT_NEAR(*mga[i].z, *local[i].z, 1e-8);
    // The level matches the plain triangle scan.
    auto scan = elevationAt(v, tris, local[i].n, local[i].e);
    ASSERT_EQ(scan.has_value(), local[i].z.has_value());
    if (scan) EXPECT_NEAR(*scan, *local[i].z, 1e-12);
  }
  // Requires more than half the stations to be on the surface, so the level comparisons are not
  // vacuous.
  EXPECT_GT(on, local.size() / 2);
}

}  // namespace
}  // namespace varnel::surface
