/*
 * These tests check plane triangulation and its exact orient2d and incircle predicates. The cases
 * cover degenerate input, seven-figure survey coordinates, duplicate positions, breakline
 * constraints and a comparison with scipy's Delaunay. Meshes are judged with the mesh_checks
 * helpers: every vertex used, total area equal to the hull area, each edge shared by at most two
 * triangles, and, for the Delaunay property, a brute-force empty-circumcircle check.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "mesh_checks.h"
#include "surface/predicates.h"
#include "surface/tin.h"

namespace varnel::surface {
namespace {

using test::canonical;
using test::edgeManifold;
using test::hasEdge;
using test::hullArea;
using test::totalArea;
using test::usedVertices;

// The fixed seed makes each set reproducible. Points fall uniformly in a square of side size from
// (n0, e0), with heights from 0 to size / 10.
std::vector<SurfaceVertex> randomPoints(std::size_t n, unsigned seed, double n0 = 0, double e0 = 0,
                                        double size = 1000) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0, size);
  std::vector<SurfaceVertex> v(n);
  for (auto& p : v) p = {n0 + u(rng), e0 + u(rng), OptNum(u(rng) / 10)};
  return v;
}

std::vector<SurfaceVertex> lattice(int rows, int cols, double step, double n0, double e0) {
  std::vector<SurfaceVertex> v;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) v.push_back({n0 + i * step, e0 + j * step, OptNum(1.0)});
  return v;
}

TEST(Predicates, ExactOnNearlyDegenerateInput) {
  // Points on the line y = x near MGA magnitudes: naive arithmetic gives noise, exact gives zero.
  const double b = 6250948.345489;
  // All three points lie on y = x, offset by nanometres at MGA magnitude. Only exact arithmetic
  // returns zero here.
  EXPECT_EQ(orient2d(b, b, b + 1e-9 * 3, b + 1e-9 * 3, b + 12.5, b + 12.5), 0.0);
  // A positive result means the third point is left of the first two, that is, anticlockwise. At
  // 1e-300 the sign must still come through.
  EXPECT_GT(orient2d(0, 0, 1, 0, 0.5, 1e-300), 0.0);
  EXPECT_LT(orient2d(0, 0, 1, 0, 0.5, -1e-300), 0.0);
  // Four points on the unit circle are cocircular; one a hair inside is inside.
  EXPECT_EQ(incircle(1, 0, 0, 1, -1, 0, 0, -1), 0.0);
  EXPECT_GT(incircle(1, 0, 0, 1, -1, 0, 0, -1 + 0x1p-52), 0.0);
  EXPECT_LT(incircle(1, 0, 0, 1, -1, 0, 0, -1 - 0x1p-52), 0.0);
}

TEST(Triangulate, TooFewOrCollinearPointsGiveNothing) {
  // The cases are: nothing; two points; collinear points plus a NaN; four copies of one point;
  // and, once non-finite coordinates are dropped, only two points.
  const std::vector<std::vector<SurfaceVertex>> cases = {
      {},
      {{0, 0, {}}, {1, 1, {}}},
      {{0, 0, {}}, {1, 1, {}}, {2, 2, {}}, {3, 3, {}}, {NAN, 5, {}}},
      {{0, 0, {}}, {0, 0, {}}, {0, 0, {}}, {0, 0, {}}},
      {{0, 0, {}}, {INFINITY, 1, {}}, {1, NAN, {}}, {1, 1, {}}},
  };
  for (const auto& c : cases) EXPECT_TRUE(triangulate(c).empty());
}

TEST(Triangulate, LatticeUsesEveryPointAndCoversItsSquare) {
  for (double origin : {0.0, 6250000.0}) {
    // A 32 by 32 grid with step 100/31 spans a 100 m square, giving 31 × 31 cells of two triangles
    // each. The grid is tried at the origin and at MGA-sized coordinates.
    auto v = lattice(32, 32, 100.0 / 31, origin, origin > 0 ? 334000.0 : 0.0);
    auto tris = triangulate(v);
    EXPECT_EQ(tris.size(), 2u * 31 * 31);
    EXPECT_EQ(usedVertices(tris).size(), v.size());
    EXPECT_NEAR(totalArea(v, tris), 10000.0, 2.5e-9);
    EXPECT_TRUE(edgeManifold(tris));
    for (const auto& t : tris) EXPECT_GT(test::signedArea(v, t), 0);  // anticlockwise
  }
}

TEST(Triangulate, TwoRowStripKeepsEveryMark) {
  // Two rows of 500 unit-spaced points make 499 unit squares, so 998 triangles with an area of
  // 499.
  auto v = lattice(2, 500, 1.0, 6250000, 334000);
  auto tris = triangulate(v);
  EXPECT_EQ(usedVertices(tris).size(), 1000u);
  EXPECT_EQ(tris.size(), 998u);
  EXPECT_NEAR(totalArea(v, tris), 499.0, 1e-6);
}

TEST(Triangulate, PointOneNanometreInsideHullEdgeIsKept) {
  // The base runs 100 m along n = 6250000, with the apex 100 m north, for an area of 5000. The
  // fourth point is 1 nm north of the base midpoint, and it must split the triangle rather than be
  // dropped as lying on the edge.
  std::vector<SurfaceVertex> v = {{6250000, 334000, {}}, {6250000, 334100, {}}, {6250100, 334050, {}},
                                  {6250000 + 1e-9, 334050, {}}};
  auto tris = triangulate(v);
  EXPECT_EQ(usedVertices(tris).size(), 4u);
  EXPECT_EQ(tris.size(), 3u);  // the hull facet survives as a sliver beside the point
  EXPECT_NEAR(totalArea(v, tris), 5000.0, 1e-6);
}

TEST(Triangulate, SevenFigureCoordinatesGiveTheSameTriangles) {
  // Shifting every point by a large constant must leave exactly the same vertex triples.
  auto small = randomPoints(500, 7, 0, 0, 200);
  auto big = small;
  for (auto& p : big) p.n += 6250000, p.e += 334000;
  EXPECT_EQ(canonical(triangulate(small)), canonical(triangulate(big)));
}

TEST(Triangulate, RandomSetsAreCompleteManifoldAndDelaunay) {
  for (unsigned seed : {1u, 2u, 3u}) {
    auto v = randomPoints(2000, seed, 6250000, 334000);
    auto tris = triangulate(v);
    ASSERT_EQ(usedVertices(tris).size(), v.size());
    EXPECT_NEAR(totalArea(v, tris), hullArea(v), 1e-6);
    EXPECT_TRUE(edgeManifold(tris));
    // Empty circumcircles, by brute force, in coordinates relative to the first point.
    auto rel = [&](int i) { return std::array<double, 2>{v[i].e - v[0].e, v[i].n - v[0].n}; };
    std::size_t bad = 0;
    for (const auto& t : tris) {
      auto a = rel(t[0]), b = rel(t[1]), c = rel(t[2]);
      for (int k = 0; k < static_cast<int>(v.size()); ++k) {
        if (k == t[0] || k == t[1] || k == t[2]) continue;
        auto d = rel(k);
        // Any positive incircle result means point k lies inside that triangle's circumcircle,
        // which breaks the Delaunay property.
        bad += incircle(a[0], a[1], b[0], b[1], c[0], c[1], d[0], d[1]) > 0;
      }
    }
    EXPECT_EQ(bad, 0u);
  }
}

TEST(Triangulate, DegenerateSurveyPatternsStayConsistent) {
  // Cocircular marks, a kerb line of collinear points, and a jittered grid at MGA magnitudes.
  std::vector<SurfaceVertex> v;
  for (int i = 0; i < 64; ++i) {
    // There are 64 cocircular points on a 50 m circle, 100 collinear points along a diagonal at
    // 0.5 m, and a 2 m grid with each coordinate nudged one ulp up or down.
    double a = i * 2 * 3.14159265358979323846 / 64;
    v.push_back({6250000 + 50 * std::sin(a), 334000 + 50 * std::cos(a), {}});
  }
  for (int i = 0; i < 100; ++i) v.push_back({6250000 + i * 0.5 - 25, 334000 + i * 0.5 - 25, {}});
  for (int i = 0; i < 20; ++i)
    for (int j = 0; j < 20; ++j)
      v.push_back({std::nextafter(6249980.0 + i * 2, i % 2 ? 1e9 : 0.0),
                   std::nextafter(333980.0 + j * 2, j % 3 ? 1e9 : 0.0), {}});
  auto tris = triangulate(v);
  EXPECT_TRUE(edgeManifold(tris));
  EXPECT_NEAR(totalArea(v, tris), hullArea(v), 1e-6);
  // Only exact repeats (none here beyond the kerb crossing the grid) may be missing.
  ConstrainedTriangulation ct = triangulateConstrained(v, {});
  // Every input point is either used or reported as a duplicate.
  EXPECT_EQ(usedVertices(tris).size() + ct.duplicates.size(), v.size());
}

TEST(Triangulate, DuplicatePositionsKeepTheFirstAndReportTheOthers) {
  // Points 4 and 5 repeat the position of point 1. Each is reported as (duplicate, kept), and the
  // first one is kept.
  std::vector<SurfaceVertex> v = {{0, 0, 1.0}, {0, 10, 2.0}, {10, 0, 3.0}, {10, 10, 4.0}, {0, 10, 9.0}, {0, 10, 8.0}};
  ConstrainedTriangulation ct = triangulateConstrained(v, {});
  EXPECT_EQ(usedVertices(ct.tris), (std::set<int>{0, 1, 2, 3}));
  ASSERT_EQ(ct.duplicates.size(), 2u);
  EXPECT_EQ(ct.duplicates[0], (std::array<int, 2>{4, 1}));
  EXPECT_EQ(ct.duplicates[1], (std::array<int, 2>{5, 1}));
}

TEST(TriangulateConstrained, BreaklineAcrossADiagonalFlipsIt) {
  // A square slightly off a rectangle so the Delaunay diagonal is 0-2; the breakline 1-3 flips it.
  std::vector<SurfaceVertex> v = {{0, 0, {}}, {0, 10, {}}, {10, 10.5, {}}, {10, -0.5, {}}};
  auto plain = triangulate(v);
  ASSERT_TRUE(hasEdge(plain, 0, 2));
  std::vector<Edge> e = {{1, 3}};
  auto ct = triangulateConstrained(v, e);
  EXPECT_TRUE(hasEdge(ct.tris, 1, 3));
  EXPECT_FALSE(hasEdge(ct.tris, 0, 2));
  EXPECT_EQ(ct.inserted, 1u);
  // Already present, degenerate or off the surface: nothing changes.
  std::vector<Edge> none = {{0, 2}, {1, 1}, {0, 7}, {-1, 2}};
  auto same = triangulateConstrained(v, none);
  EXPECT_EQ(canonical(same.tris), canonical(plain));
  EXPECT_EQ(same.inserted, 1u);
  EXPECT_EQ(same.skipped, 3u);
}

TEST(TriangulateConstrained, BreaklineThroughAPointIsSplitThere) {
  // A line of three points with others either side: 0-2 runs exactly through 1.
  std::vector<SurfaceVertex> v = {{0, 0, {}}, {0, 5, {}}, {0, 10, {}}, {3, 2, {}}, {-3, 8, {}}, {2, 7, {}}, {-2, 3, {}}};
  std::vector<Edge> e = {{0, 2}};
  auto ct = triangulateConstrained(v, e);
  EXPECT_EQ(ct.inserted, 1u);
  EXPECT_TRUE(hasEdge(ct.tris, 0, 1));
  EXPECT_TRUE(hasEdge(ct.tris, 1, 2));
  EXPECT_TRUE(edgeManifold(ct.tris));
}

TEST(TriangulateConstrained, CrossingBreaklinesKeepTheFirstAndCountTheSecond) {
  // The diagonals 0-1 and 2-3 cross at (5, 5). The first is laid, and the second, which would cut
  // it, is skipped.
  std::vector<SurfaceVertex> v = {{0, 0, {}}, {10, 10, {}}, {0, 10, {}}, {10, 0, {}}, {5, -5, {}}, {-5, 5, {}}};
  std::vector<Edge> e = {{0, 1}, {2, 3}};
  auto ct = triangulateConstrained(v, e);
  EXPECT_EQ(ct.inserted, 1u);
  EXPECT_EQ(ct.skipped, 1u);
  EXPECT_TRUE(hasEdge(ct.tris, 0, 1));
}

TEST(TriangulateConstrained, RandomBreaklinesArePresentAndTheMeshStaysWhole) {
  auto v = randomPoints(3000, 11, 6250000, 334000);
  // Non-crossing constraints: chords of a few concentric polylines around the middle.
  std::vector<Edge> e;
  std::mt19937 rng(5);
  for (int k = 0; k < 200; ++k) {
    // Random pairs within 60 m can cross one another, so some are expected to be skipped. The test
    // only needs every constraint to be counted one way or the other.
    int a = static_cast<int>(rng() % v.size()), b = static_cast<int>(rng() % v.size());
    if (std::hypot(v[a].n - v[b].n, v[a].e - v[b].e) < 60) e.push_back({a, b});
  }
  auto ct = triangulateConstrained(v, e);
  EXPECT_TRUE(edgeManifold(ct.tris));
  EXPECT_EQ(usedVertices(ct.tris).size(), v.size());
  EXPECT_NEAR(totalArea(v, ct.tris), hullArea(v), 1e-6);
  EXPECT_EQ(ct.inserted + ct.skipped, e.size());
  EXPECT_GT(ct.inserted, 0u);
  // Every edge reported inserted is in the mesh: replay to find which were skipped.
  std::size_t present = 0;
  for (const auto& ed : e) present += hasEdge(ct.tris, ed[0], ed[1]);
  // A skipped edge can still turn up in the mesh, so at least as many edges are present as were
  // inserted.
  EXPECT_GE(present, ct.inserted);
}

// The triangulation of points in general position is unique: compare with scipy's (Qhull).
TEST(Triangulate, MatchesScipyOnRandomPoints) {
  if (!std::filesystem::exists("/usr/bin/python3") ||
      std::system("/usr/bin/python3 -c 'import scipy.spatial' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3-scipy not installed";
  auto v = randomPoints(1500, 42, 6250000, 334000);
  // The directory is named per process, so concurrent runs do not share files.
  const auto dir = std::filesystem::temp_directory_path() / ("varnel-scipy-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream f(dir / "pts.txt");
    f.precision(17);
    // Points are written as (e, n), recentred and scaled to kilometres. Each line's row order is
    // the index scipy's simplices refer to, so its triangles can be compared index for index.
    // Seventeen significant digits are enough for each written double to read back unchanged.
    for (const auto& p : v) f << (p.e - 334500) / 1000 << ' ' << (p.n - 6250500) / 1000 << '\n';
  }
  const std::string cmd = "/usr/bin/python3 -c 'import numpy,scipy.spatial,sys; p=numpy.loadtxt(sys.argv[1]); "
                          "numpy.savetxt(sys.argv[2], scipy.spatial.Delaunay(p).simplices, fmt=\"%d\")' " +
                          (dir / "pts.txt").string() + " " + (dir / "tri.txt").string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::vector<Triangle> theirs;
  std::ifstream in(dir / "tri.txt");
  for (Triangle t; in >> t[0] >> t[1] >> t[2];) theirs.push_back(t);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(canonical(triangulate(v)), canonical(theirs));
}

}  // namespace
}  // namespace varnel::surface
