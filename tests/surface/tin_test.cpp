/*
 * These tests check how a project's points, layers and strings feed the surface TIN. A point's own
 * flags decide whether it joins the surface before its layer's flags, and breaklines are taken
 * either from a string's own flag or from its layer's. Triangle edits are stored on the job as
 * sorted text keys and replayed by surfaceTin, skipping any key whose ids are unknown. Elevation
 * lookups through TinLocator are checked against a plain scan, and interpolateRl fills in missing
 * heights from the surface.
 */
#include <gtest/gtest.h>

#include <random>

#include "mesh_checks.h"
#include "model/rules.h"
#include "surface/tin.h"

namespace varnel::surface {
namespace {

// With no z given, the point has no height, and it lands on layer L.
Point pt(const char* id, double n, double e, OptNum z = OptNum(), const char* layer = "L") {
  Point p;
  p.pt = Str(id);
  p.n = n, p.e = e, p.z = z;
  p.layer = Str(layer);
  return p;
}

Layer layer(const char* name) {
  Layer l;
  l.name = Str(name);
  l.hex = Str("#000000");
  return l;
}

// Builds a string through the given point ids in order. breakline and closed are left at their
// defaults for each test to set.
SurveyString line(const char* id, std::vector<const char*> ids, const char* lay = "L") {
  SurveyString s;
  s.id = Str(id);
  for (auto i : ids) s.pts.push_back(Str(i));
  s.layer = Str(lay);
  return s;
}

// A 10 m square (1, 2, 3, 4 anticlockwise from the south-west) with heights 10..13.
Project square() {
  Project p;
  p.name = Str("t");
  // Points 3 and 4 are nudged off a true square so the Delaunay diagonal is unique: it joins
  // points 1 and 3 (indices 0 and 2).
  p.points = {pt("1", 0, 0, 10.0), pt("2", 0, 10, 11.0), pt("3", 10.5, 10, 12.0), pt("4", 10, -0.5, 13.0)};
  p.layers = {layer("L")};
  return p;
}

// Returns the ids in TIN vertex order, so index i of a triangle is the i-th id here.
std::vector<std::string> surfIds(const SurfaceTin& t) {
  std::vector<std::string> s;
  for (const auto& i : t.ids) s.push_back(i.str());
  return s;
}

TEST(SurfaceFeed, FlagTable) {
  Project p = square();
  Layer noContour = layer("NC");
  noContour.contourable = false;
  Layer yesContour = layer("YC");
  yesContour.contourable = true;
  Layer offHeight = layer("OFF");
  offHeight.heightOff = true;
  p.layers = {layer("L"), noContour, yesContour, offHeight};
  Point own = pt("own-false", 5, 5, 1.0, "YC");
  own.contourable = false;
  Point ownTrue = pt("own-true", 5, 6, 1.0, "NC");
  ownTrue.contourable = true;
  Point paper = pt("paper", 5, 7, 1.0);
  paper.space = Str("paper");
  Point hOff = pt("hoff", 5, 8, 1.0);
  hOff.heightOff = true;
  auto pts = p.points.toVector();
  // A point's own contourable wins over its layer's, so own-true on NC joins and own-false on YC
  // does not. Paper-space points, points with height switched off by either flag, and points
  // without a height all stay out.
  for (const Point& q : {own, ownTrue, pt("layer-false", 5, 4, 1.0, "NC"), paper, hOff, pt("layer-hoff", 5, 3, 1.0, "OFF"),
                         pt("noz", 5, 2), pt("noz-nc", 5, 1, OptNum(), "NC")})
    pts.push_back(q);
  p.points = PVec<Point>::fromVector(pts);
  SurfaceTin tin = surfaceTin(p);
  EXPECT_EQ(surfIds(tin), (std::vector<std::string>{"1", "2", "3", "4", "own-true"}));
  std::vector<std::string> missing;
  // noz-nc is not reported because NC is not contourable. hoff is not reported because it has a
  // height.
  for (auto i : contourableMissingHeight(p.points, p.layers)) missing.push_back(p.points[i].pt.str());
  // A switched-off height is not a missing one; paper-space points are not surface points at all.
  EXPECT_EQ(missing, (std::vector<std::string>{"noz"}));
}

TEST(SurfaceFeed, BreaklinesFromTheirOwnFlagOrTheirLayer) {
  Project p = square();
  Layer bl = layer("BL");
  bl.breakline = true;
  p.layers = {layer("L"), bl};
  SurfaceTin plain = surfaceTin(p);
  ASSERT_TRUE(test::hasEdge(plain.tris, 0, 2));
  // The string has no breakline flag of its own, so layer BL's flag makes 2 to 4 a constraint.
  // That forces the diagonal 1 to 3 (indices 1 and 3).
  p.strings = {line("s", {"2", "4"}, "BL")};
  SurfaceTin tin = surfaceTin(p);
  EXPECT_TRUE(test::hasEdge(tin.tris, 1, 3));
  EXPECT_EQ(tin.breaklineSegments, 1u);
  SurveyString off = line("s", {"2", "4"}, "BL");
  // The string's own false overrides the layer's true, bringing the Delaunay diagonal back.
  off.breakline = false;
  p.strings = {off};
  EXPECT_TRUE(test::hasEdge(surfaceTin(p).tris, 0, 2));
  // Segments off the surface, repeated, or from a point to itself are not constraints.
  SurveyString s = line("s", {"2", "4", "4", "2", "zz", "1"});
  s.breakline = true;
  EXPECT_EQ(surfaceBreaklineEdges(tin.ids, PVec<SurveyString>{s}, p.layers), (std::vector<Edge>{{1, 3}}));
  // Closing adds the segment from the last id 1 back to the first id 2, which is indices 0 and 1.
  s.closed = true;  // the closing segment 1-2 counts too
  EXPECT_EQ(surfaceBreaklineEdges(tin.ids, PVec<SurveyString>{s}, p.layers), (std::vector<Edge>{{1, 3}, {0, 1}}));
}

TEST(SurfaceFeed, MissingHeightMessageWording) {
  EXPECT_EQ(missingHeightMessage({Str("7")}),
            "1 contourable point has no height, so it was left out of the surface / DTM:\n\n7\n\n"
            "Give it an RL \xE2\x80\x94 or turn off Contour for that point (Properties \xE2\x96\xB8 Contour) "
            "\xE2\x80\x94 to include it.");
  std::vector<Str> many;
  // Fifty-two ids exceed the list's limit: only ids 1 to 50 are named, followed by a count of the
  // two left over, and the wording turns plural.
  for (int i = 1; i <= 52; ++i) many.push_back(Str(std::to_string(i)));
  const std::string m = missingHeightMessage(many);
  EXPECT_EQ(m.rfind("52 contourable points have no height, so they were left out", 0), 0u);
  EXPECT_NE(m.find("49, 50, \xE2\x80\xA6 (+2 more)\n\nGive them an RL"), std::string::npos);
  EXPECT_EQ(missingHeightMessage({}), "");
}

TEST(TinEdits, AddAndRemoveCancelEachOther) {
  Job j = makeJob(square());
  // Each edit returns the same job when it would change nothing, as here, where one id is not a
  // point of the job.
  Job added = addTriangle(j, Str("1"), Str("2"), Str("9"));
  EXPECT_EQ(added, j);  // 9 is not a point of the job
  EXPECT_EQ(addTriangle(j, Str("1"), Str("1"), Str("2")), j);
  added = addTriangle(j, Str("3"), Str("1"), Str("2"));
  ASSERT_TRUE(hasTinEdits(*added));
  EXPECT_EQ(addTriangle(added, Str("2"), Str("3"), Str("1")), added);  // same triangle, other order
  // Removing a triangle that was only added drops the addition rather than recording a removal.
  Job back = removeTriangle(added, Str("1"), Str("2"), Str("3"));
  EXPECT_FALSE(hasTinEdits(*back));  // the removal cancelled the addition, `removed` untouched
  Job removed = removeTriangle(j, Str("1"), Str("2"), Str("4"));
  // Removals are kept as sorted keys, so 4, 2, 1 names the same triangle and changes nothing.
  EXPECT_EQ(removed->tinEdits->removed, (std::vector<Str>{Str("1|2|4")}));
  EXPECT_EQ(removeTriangle(removed, Str("4"), Str("2"), Str("1")), removed);
  Job restored = addTriangle(removed, Str("4"), Str("1"), Str("2"));
  EXPECT_FALSE(hasTinEdits(*restored));
  // With no edits the job comes back unchanged. With edits the whole tinEdits value is dropped,
  // not just emptied.
  EXPECT_EQ(clearTinEdits(j), j);
  EXPECT_FALSE(clearTinEdits(removed)->tinEdits.has_value());
}

TEST(TinEdits, KeysSortAsTextAndReplaySkipsUnknownIds) {
  // Ids sort as text, so "10" comes before "2".
  EXPECT_EQ(triKey("9", "10", "2"), "10|2|9");
  Project p = square();
  TinEdits e;
  // The two removals take out both default triangles, and "gone|x|y" is ignored. Of the additions,
  // only 1, 2, 4 survives: the ghost id is unknown, the repeated id is degenerate, and 2, 4, 1 is
  // the same triangle again.
  e.removed = {Str("1|2|3"), Str("1|3|4"), Str("gone|x|y")};
  e.added = {{Str("1"), Str("2"), Str("4")}, {Str("1"), Str("2"), Str("ghost")}, {Str("1"), Str("1"), Str("2")},
             {Str("2"), Str("4"), Str("1")}};
  p.tinEdits = e;
  SurfaceTin tin = surfaceTin(p);
  EXPECT_EQ(test::canonical(tin.tris), (std::set<std::array<int, 3>>{{0, 1, 3}}));
}

TEST(TinEdits, SwapEdgeSwapsTheSharedDiagonal) {
  Job j = makeJob(square());
  SurfaceTin tin = surfaceTin(*j);
  ASSERT_TRUE(test::hasEdge(tin.tris, 0, 2));
  // The four ids name the two triangles sharing the diagonal. The TIN passed in is the one the
  // swap is worked out against.
  Job s = swapEdge(j, {Str("1"), Str("2"), Str("3"), Str("4")}, tin);
  ASSERT_NE(s, j);
  SurfaceTin after = surfaceTin(*s);
  EXPECT_TRUE(test::hasEdge(after.tris, 1, 3));
  EXPECT_FALSE(test::hasEdge(after.tris, 0, 2));
  EXPECT_EQ(after.tris.size(), 2u);
  EXPECT_EQ(swapEdge(j, {Str("1"), Str("2"), Str("3"), Str("3")}, tin), j);
}

TEST(Elevation, OwnHeightExactlyAndNoneOutside) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(0, 100);
  std::vector<SurfaceVertex> v;
  // These are 400 points in a 100 m patch at seven-figure northings, with heights between 20 and
  // about 34.
  for (int i = 0; i < 400; ++i) v.push_back({6250000 + u(rng), 334000 + u(rng), OptNum(20 + u(rng) / 7)});
  auto tris = triangulate(v);
  TinLocator loc(v, tris);
  for (const auto& p : v) {
    // At a vertex the answer must equal the stored height exactly, not a value interpolated to
    // nearly it.
    auto z = loc.elevationAt(p.n, p.e);
    ASSERT_TRUE(z);
    EXPECT_EQ(*z, p.z.v);
  }
  EXPECT_FALSE(loc.elevationAt(6249990, 334050));
  EXPECT_FALSE(elevationAt(v, tris, 6249990, 334050));
  // The index answers exactly what a scan of every triangle answers.
  for (int i = 0; i < 2000; ++i) {
    // Queries cover 6249995 to 6250105 in n, a little beyond the patch, so some fall outside, and
    // the index and the scan must agree on those too.
    double n = 6249995 + u(rng) * 1.1, e = 333995 + u(rng) * 1.1;
    auto a = loc.elevationAt(n, e), b = elevationAt(v, tris, n, e);
    ASSERT_EQ(a.has_value(), b.has_value());
    if (a) {
      EXPECT_EQ(*a, *b);
    }
  }
  // A vertex without a height makes its triangles answer none.
  v[tris[0][0]].z = OptNum();
  auto c = tris[0];
  double n = (v[c[0]].n + v[c[1]].n + v[c[2]].n) / 3, e = (v[c[0]].e + v[c[1]].e + v[c[2]].e) / 3;
  EXPECT_FALSE(elevationAt(v, tris, n, e));
}

TEST(InterpolateRl, LevelsOnlyPointsWithoutAHeight) {
  Project p = square();
  Layer nc = layer("NC");
  nc.contourable = false;
  p.layers = {layer("L"), nc};
  auto pts = p.points.toVector();
  // Point 4 has a height and is never touched. The point "design" on NC gets one even though NC is
  // not contourable. "far" lies off the surface and is the one missed, and "mid" is levelled. That
  // makes count 2.
  pts.push_back(pt("tree", 5, 5, 30.0, "NC"));  // measured, not ground: never overwritten
  pts.push_back(pt("design", 5, 4, OptNum(), "NC"));
  pts.push_back(pt("far", 50, 50));
  pts.push_back(pt("mid", 2, 2));
  p.points = PVec<Point>::fromVector(pts);
  Job j = makeJob(p);
  InterpolateResult r = interpolateRl(j, {});
  EXPECT_EQ(r.count, 2u);
  EXPECT_EQ(r.missed, 1u);
  EXPECT_EQ(r.keptMeasured, 5u);  // the four surface points and the tree
  EXPECT_EQ(r.job->points[4].z.v, 30.0);
  EXPECT_TRUE(r.job->points[5].z.has());
  EXPECT_FALSE(r.job->points[6].z.has());
  EXPECT_TRUE(r.job->points[7].z.has());
  EXPECT_TRUE(r.job->points[0].pt == j->points[0].pt);
  // Restricted to "far", nothing can be levelled, so the same job comes back with one miss.
  InterpolateResult only = interpolateRl(j, {Str("far")});
  EXPECT_EQ(only.job, j);
  EXPECT_EQ(only.missed, 1u);
}

}  // namespace
}  // namespace varnel::surface
