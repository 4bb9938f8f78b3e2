/*
 * Tests the contour pipeline of the surface code. It covers how levels are chosen, the segments
 * cut from each triangle, chaining segments into open or closed polylines, Chaikin smoothing,
 * level text, baked labels, points placed along a string at height intervals and heights taken
 * from numeric labels. The last test sums segment lengths per level and compares them with
 * matplotlib's tricontour on the same vertices and triangles. It is skipped when the system Python
 * lacks matplotlib.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "surface/contours.h"

namespace varnel::surface {
namespace {

// Returns an n × n grid over size × size: a base of 100 m, an 8 m Gaussian bump centred at
// (size/2, size/3), a slight tilt and a ripple. The positions are jittered by up to about 0.13 m
// so the grid is not exactly regular.
std::vector<SurfaceVertex> hill(int n, double size, double n0, double e0) {
  std::vector<SurfaceVertex> v;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double x = i * size / (n - 1), y = j * size / (n - 1);
      double z = 100 + 8 * std::exp(-((x - size / 2) * (x - size / 2) + (y - size / 3) * (y - size / 3)) / 900.0) +
                 0.01 * x + 0.3 * std::sin(y / 7);
      v.push_back({n0 + x + 0.13 * std::sin(j * 1.7), e0 + y + 0.11 * std::cos(i * 2.3), OptNum(z)});
    }
  return v;
}

TEST(Contours, LevelsAreInteriorMultiplesOfTheInterval) {
  std::vector<SurfaceVertex> flat = {{0, 0, 5.0}, {0, 1, 5.0}, {1, 0, 5.0}};
  // A surface with no height range has no levels.
  EXPECT_TRUE(contourLevels(flat, 1).empty());
  std::vector<SurfaceVertex> v = {{0, 0, 10.0}, {0, 1, 12.0}, {1, 0, 11.5}};
  // Heights 10 to 12 at interval 1 give only 11: multiples equal to the lowest or highest height
  // are left out.
  EXPECT_EQ(contourLevels(v, 1), (std::vector<double>{11.0}));
  EXPECT_TRUE(contourLevels(v, 0).empty());
  EXPECT_TRUE(contourLevels(v, -1).empty());
  std::vector<SurfaceVertex> tall = {{0, 0, 0.0}, {0, 1, 200.0}, {1, 0, 100.0}};
  // 0 to 200 at 0.001 would be 200 000 levels, over the cap, so the result is empty rather than
  // huge.
  EXPECT_TRUE(contourLevels(tall, 0.001).empty());  // more than 100 000 levels
  // Levels come from their own multiple: 0.1 stepped a hundred times would miss 10 exactly.
  std::vector<SurfaceVertex> w = {{0, 0, 0.05}, {0, 1, 10.33}, {1, 0, 5.0}};
  auto levels = contourLevels(w, 0.1);
  // From 0.05 to 10.33 the multiples of 0.1 are 0.1 to 10.3, which is 103 levels. The 100th is
  // 10.0 exactly because it is formed as 100 × 0.1, not by repeated addition.
  ASSERT_EQ(levels.size(), 103u);
  EXPECT_EQ(levels[99], 10.0);
  EXPECT_EQ(formatLevel(levels[99]), "10");
}

TEST(Contours, VertexOnTheLevelCountsAsAbove) {
  std::vector<SurfaceVertex> v = {{0, 0, 11.0}, {0, 10, 10.0}, {10, 0, 12.0}};
  std::vector<Triangle> t = {{0, 1, 2}};
  // Vertex 0 lies on level 11 and counts as above it. The single segment runs from that vertex to
  // the point halfway between the z 10 and z 12 vertices, at (5, 5).
  auto segs = contourSegments(v, t, 11.0);
  ASSERT_EQ(segs.size(), 1u);
  EXPECT_EQ(segs[0].a.n, 0.0);
  EXPECT_EQ(segs[0].a.e, 0.0);
  EXPECT_NEAR(segs[0].b.n, 5.0, 1e-12);
  EXPECT_NEAR(segs[0].b.e, 5.0, 1e-12);
}

TEST(Contours, ChainingOpenAndClosed) {
  std::vector<ContourSegment> open = {{{0, 0}, {1, 1}, 5}, {{1, 1}, {2, 0}, 5}};
  auto pl = chainContours(open);
  ASSERT_EQ(pl.size(), 1u);
  EXPECT_EQ(pl[0].pts.size(), 3u);
  EXPECT_FALSE(pl[0].closed);
  std::vector<ContourSegment> loop = {
      {{1, 0}, {0, 1}, 7}, {{-1, 0}, {0, -1}, 7}, {{0, 1}, {-1, 0}, 7}, {{0, -1}, {1, 0.00001}, 7}};
  pl = chainContours(loop);
  ASSERT_EQ(pl.size(), 1u);
  EXPECT_TRUE(pl[0].closed);
  EXPECT_EQ(pl[0].pts.size(), 4u);
  // Two levels never join, and a segment collapsing to one node is dropped.
  std::vector<ContourSegment> two = {{{0, 0}, {1, 1}, 5}, {{1, 1}, {2, 0}, 6}, {{3, 3}, {3, 3.00001}, 6}};
  // The two level-6 segments form no polyline, since the one at a different level never joins and
  // the one whose ends lie 1e-5 apart collapses. The level-5 segment alone remains, giving 2.
  EXPECT_EQ(chainContours(two).size(), 2u);
}

TEST(Contours, ChaikinCutsCornersAndKeepsOpenEnds) {
  std::vector<PlanXY> p = {{0, 0}, {4, 0}, {4, 4}};
  // One open pass over three points keeps both ends and replaces the corner with two cuts, giving
  // 6 points. s[1] lies a quarter of the way along the first 4 m edge, at n = 1.
  auto s = chaikin(p, false, 1);
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(s.front().n, 0);
  EXPECT_EQ(s.back().e, 4);
  EXPECT_EQ(s[1].n, 1);
  EXPECT_EQ(chaikin(p, true, 1).size(), 6u);
  // A two-point polyline has no corner to cut, however many passes are made.
  EXPECT_EQ(chaikin({{0, 0}, {1, 1}}, false, 3).size(), 2u);
}

TEST(Contours, SmoothedContoursOfAHillChainLikeTheRaw) {
  auto v = hill(40, 200, 6250000, 334000);
  auto tris = triangulate(v);
  auto segs = contourSet(v, tris, 1.0);
  auto raw = chainContours(segs);
  auto smooth = chainContours(smoothContours(segs));
  // Smoothing must not merge, split or open any chain: the count and closure flags match the raw
  // chains one for one.
  EXPECT_EQ(raw.size(), smooth.size());
  for (std::size_t i = 0; i < raw.size(); ++i) EXPECT_EQ(raw[i].closed, smooth[i].closed);
}

TEST(Contours, LevelText) {
  const std::vector<std::pair<double, std::string>> cases = {
      {10, "10"}, {10.25, "10.25"}, {10.5, "10.50"}, {-3, "-3"}, {10.125, "10.13"}, {-10.125, "-10.13"},
      {0.1 + 0.2, "0.30"}, {99.999, "100.00"}, {-0.001, "0.00"}};
  for (const auto& [v, s] : cases) EXPECT_EQ(formatLevel(v), s) << v;
}

TEST(Contours, LabelsAreUprightAndSpaced) {
  Project p;
  p.name = Str("t");
  Job j = makeJob(p);
  std::vector<ContourSegment> west = {{{0, 10}, {0, 0}, 10}, {{5, 5}, {5, 4}, 10.5}};
  // The first segment runs 10 m along e at n = 0, so its label sits at the midpoint e = 5.
  JobCount r = bakeContourLabels(j, west);
  ASSERT_EQ(r.count, 2u);
  const TextAnnotation& a = r.job->annotations[0];
  EXPECT_EQ(a.text, "10");
  EXPECT_EQ(a.rot.v, 90.0);
  EXPECT_EQ(a.anchor, "middle");
  EXPECT_EQ(a.n, 0);
  EXPECT_EQ(a.e, 5);
  EXPECT_EQ(a.id, "T1");
  EXPECT_EQ(r.job->annotations[1].text, "10.50");
  // Spaced along a 100 m contour every 30 m: at 15, 45 and 75 m.
  std::vector<ContourSegment> longOne = {{{0, 0}, {0, 60}, 3}, {{0, 60}, {0, 100}, 3}};
  // Labels every 30 m along a 100 m chain start half a spacing in, at 15, 45 and 75 m, on the
  // given layer.
  r = bakeContourLabels(j, longOne, 1.5, Str("LBL"), 30);
  ASSERT_EQ(r.count, 3u);
  EXPECT_NEAR(r.job->annotations[2].e, 75, 1e-9);
  EXPECT_EQ(r.job->annotations[2].layer, "LBL");
  // With no segments the same job comes back unchanged.
  EXPECT_EQ(bakeContourLabels(j, {}).job, j);
}

TEST(Contours, PointsOnElevationInterval) {
  Project p;
  p.name = Str("t");
  Point a, b;
  a.pt = Str("1"), a.n = 0, a.e = 0, a.z = 10.0;
  b.pt = Str("3"), b.n = 0, b.e = 20, b.z = 12.0;
  p.points = {a, b};
  SurveyString s;
  s.id = Str("s");
  s.pts = {Str("1"), Str("3")};
  s.layer = Str("EDGE");
  p.strings = {s};
  Job j = makeJob(p);
  // The string climbs 2 m over 20 m, so each 0.5 m step is 5 m along e, giving heights 10.5, 11
  // and 11.5 at e = 5, 10 and 15. The new ids pass over the existing "3", so they become 2, 4 and
  // 5.
  JobCount r = pointsOnElevationInterval(j, 0, 0.5);
  ASSERT_EQ(r.count, 3u);
  std::vector<std::string> ids;
  std::vector<double> z, e;
  for (std::size_t i = 2; i < r.job->points.size(); ++i) {
    ids.push_back(r.job->points[i].pt.str());
    z.push_back(r.job->points[i].z.v);
    e.push_back(r.job->points[i].e);
    EXPECT_EQ(r.job->points[i].code, "CONT");
    EXPECT_EQ(r.job->points[i].layer, "EDGE");
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"2", "4", "5"}));
  EXPECT_EQ(z, (std::vector<double>{10.5, 11.0, 11.5}));
  EXPECT_EQ(e, (std::vector<double>{5, 10, 15}));
  // A zero interval, or 3 in place of 0, leaves the job untouched.
  EXPECT_EQ(pointsOnElevationInterval(j, 0, 0).job, j);
  EXPECT_EQ(pointsOnElevationInterval(j, 3, 1).job, j);
}

TEST(Contours, ElevateFromNearestNumericLabel) {
  Project p;
  p.name = Str("t");
  Point a, b;
  a.pt = Str("A"), a.n = 0, a.e = 0, a.z = 3.0;
  b.pt = Str("B"), b.n = 100, b.e = 0;
  p.points = {a, b};
  auto text = [](const char* id, const char* t, double n) {
    TextAnnotation x;
    x.id = Str(id), x.text = Str(t), x.n = n, x.e = 1;
    return x;
  };
  // Only " 12.5 " (trimmed) and "-7" count as numeric labels. "RL 40" and "1e3" are not, so T4 is
  // ignored even though it lies nearest A. A takes 12.5 from T1, and B at n = 100 takes -7 from T3
  // at n = 90.
  p.annotations = {text("T1", " 12.5 ", 1), text("T2", "RL 40", 2), text("T3", "-7", 90), text("T4", "1e3", 0)};
  Job j = makeJob(p);
  ElevateResult r = elevateFromContourLabels(j, {Str("A"), Str("B")});
  EXPECT_EQ(r.labels, 2u);
  EXPECT_EQ(r.changed, 2u);
  EXPECT_EQ(r.job->points[0].z.v, 12.5);
  EXPECT_EQ(r.job->points[1].z.v, -7);
  // When no height changes, the very same job is returned.
  EXPECT_EQ(elevateFromContourLabels(r.job, {Str("A")}).job, r.job);  // already matching
}

// Contour lengths against matplotlib's tricontour on the very same triangles.
TEST(Contours, LengthsMatchMatplotlib) {
  if (std::system("/usr/bin/python3 -c 'import matplotlib' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3-matplotlib not installed";
  auto v = hill(30, 150, 0, 0);
  auto tris = triangulate(v);
  const auto dir = std::filesystem::temp_directory_path() / ("varnel-mpl-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream f(dir / "v.txt"), g(dir / "t.txt");
    f.precision(17);
    // Vertices are written as e, n, z, so matplotlib's x is east and its y is north.
    for (const auto& p : v) f << p.e << ' ' << p.n << ' ' << p.z.v << '\n';
    for (const auto& t : tris) g << t[0] << ' ' << t[1] << ' ' << t[2] << '\n';
  }
  const std::string script =
      "import sys, numpy as np, matplotlib\nmatplotlib.use('Agg')\nimport matplotlib.pyplot as plt\n"
      "import matplotlib.tri as mtri\nd=sys.argv[1]\nv=np.loadtxt(d+'/v.txt'); t=np.loadtxt(d+'/t.txt',dtype=int)\n"
      "tr=mtri.Triangulation(v[:,0],v[:,1],t)\nlv=[float(x) for x in sys.argv[2:]]\n"
      "cs=plt.tricontour(tr,v[:,2],levels=lv)\nout=open(d+'/len.txt','w')\n"
      "for i,segs in enumerate(cs.allsegs):\n  L=sum(np.hypot(np.diff(s[:,0]),np.diff(s[:,1])).sum() for s in segs)\n"
      "  out.write('%r\\n'%L)\n";
  {
    std::ofstream f(dir / "c.py");
    f << script;
  }
  auto levels = contourLevels(v, 1.0);
  std::string cmd = "/usr/bin/python3 " + (dir / "c.py").string() + " " + dir.string();
  // Levels are whole metres here, so to_string's six decimals pass them exactly.
  for (double l : levels) cmd += " " + std::to_string(l);
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(dir / "len.txt");
  auto segs = contourSet(v, tris, 1.0);
  for (double l : levels) {
    double theirs = 0, ours = 0;
    ASSERT_TRUE(in >> theirs);
    for (const auto& s : segs)
      if (s.level == l) ours += std::hypot(s.b.n - s.a.n, s.b.e - s.a.e);
    // The tolerance is relative, 1e-6 of the length plus a small absolute part.
    EXPECT_NEAR(ours, theirs, 1e-6 * (1 + theirs)) << "level " << l;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace varnel::surface
