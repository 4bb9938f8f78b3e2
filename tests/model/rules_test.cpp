/*
 * Tests for the model rules. They cover how height, contour, breakline and label flags resolve
 * between an entity and its layer, and how layers are normalised. They also check how lines
 * resolve to vertices and arcs against the point list, and how new ids, timestamps, layer colours
 * and sheets are chosen. Small builders make points, layers and lines from literals, and
 * FixedClock pins the time that nextLineId reads. Several checks confirm that calls changing
 * nothing hand back the same instance.
 */
#include "model/rules.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace varnel {
namespace {

// z defaults to absent, and the layer is only set when a name is given.
Point pt(const char* id, double n, double e, OptNum z = {}, const char* layer = nullptr) {
  Point p;
  p.pt = Str(id);
  p.n = n;
  p.e = e;
  p.z = z;
  if (layer) p.layer = Str(layer);
  return p;
}

Layer layer(const char* name) {
  Layer l;
  l.name = Str(name);
  l.hex = Str("#000000");
  return l;
}

// Builds a line through the given point ids in order, with arcs and layer left unset.
SurveyString line(const char* id, std::vector<const char*> ids, bool closed = false) {
  SurveyString s;
  s.id = Str(id);
  for (auto* x : ids) s.pts.emplace_back(x);
  s.closed = closed;
  return s;
}

// Returns the millisecond count it was built with on every call, so ids made from the clock repeat
// exactly.
class FixedClock : public Clock {
 public:
  explicit FixedClock(std::int64_t ms) : ms_(ms) {}
  std::int64_t nowMs() const override { return ms_; }
 private:
  std::int64_t ms_;
};

// A point's own heightOff wins: with it set, the stored z stays but pointHasZ and pointZ report
// none. A point without its own value takes its layer's setting.
TEST(Rules, HeightsFollowPointThenLayer) {
  Point p = pt("1", 0, 0, 12.5);
  p.heightOff = true;
  EXPECT_FALSE(pointHasZ(p));
  EXPECT_FALSE(pointZ(p).has());
  EXPECT_EQ(storedZ(p).v, 12.5);

  Layer off = layer("OFF");
  off.heightOff = true;
  PVec<Layer> layers{layer("ON"), off};
  LayerIndex idx(layers);
  Point own = pt("2", 0, 0, 3, "OFF");
  own.heightOff = false;
  Point bare = pt("3", 0, 0, 4, "OFF");
  Point elsewhere = pt("4", 0, 0, 5, "ON");
  EXPECT_FALSE(isHeightOff(own, idx));
  EXPECT_TRUE(isHeightOff(bare, idx));
  // resolveHeights writes the effective flag onto points on a height-off layer. The explicit false
  // stays false, the unset one becomes true, and the point on the ON layer keeps no value.
  auto resolved = resolveHeights(PVec<Point>{own, bare, elsewhere}, layers);
  EXPECT_EQ(resolved[0].heightOff, false);
  EXPECT_EQ(resolved[1].heightOff, true);
  EXPECT_FALSE(resolved[2].heightOff.has_value());

  auto unaffected = PVec<Point>{elsewhere};
  // When no point needs a change, the same vector comes back, whether or not any layer is
  // height-off.
  EXPECT_TRUE(resolveHeights(unaffected, PVec<Layer>{layer("ON")}).same(unaffected));
  EXPECT_TRUE(resolveHeights(unaffected, layers).same(unaffected));
}

// Contourable and breakline come from the layer unless the point or line sets its own; a plain
// layer is contourable but not a breakline.
TEST(Rules, FlagsDeferToTheLayer) {
  PVec<Layer> plain{layer("A")};
  Layer noC = layer("B");
  noC.contourable = false;
  noC.breakline = true;
  PVec<Layer> flagged{noC};
  LayerIndex a(plain), b(flagged);
  EXPECT_TRUE(isContourable(pt("1", 0, 0, {}, "A"), a));
  EXPECT_FALSE(isContourable(pt("1", 0, 0, {}, "B"), b));
  Point own = pt("1", 0, 0, {}, "B");
  own.contourable = true;
  EXPECT_TRUE(isContourable(own, b));
  SurveyString s = line("L", {"1", "2"});
  s.layer = Str("A");
  EXPECT_FALSE(isBreakline(s, a));
  s.layer = Str("B");
  EXPECT_TRUE(isBreakline(s, b));
  s.breakline = false;
  EXPECT_FALSE(isBreakline(s, b));

  // A symbol of "none" hides the label, and so does an id like "__rule"; an ordinary id such as
  // STN1 is labelled.
  Point none = pt("7", 0, 0);
  none.symbol = Str("none");
  EXPECT_FALSE(pointLabelled(none));
  EXPECT_FALSE(pointLabelled(pt("__rule", 0, 0)));
  EXPECT_TRUE(pointLabelled(pt("STN1", 0, 0)));
}

TEST(Rules, NormalizeLayersCreatesDefaultAndKeepsIdentity) {
  Project p;
  p.points = PVec<Point>{pt("1", 0, 0, {}, "X")};
  Job j = makeJob(p);
  // With no layers, normalising creates DEFAULT and moves the point off its unknown layer X onto
  // it. A second call with DEFAULT finds nothing to change and returns the same job.
  Job n = normalizeEntityLayers(j, "");
  ASSERT_EQ(n->layers.size(), 1u);
  EXPECT_EQ(n->layers[0].name, Str("DEFAULT"));
  EXPECT_EQ(n->points[0].layer, Str("DEFAULT"));
  EXPECT_EQ(normalizeEntityLayers(n, "DEFAULT"), n);  // nothing to change: the same job

  Project q;
  q.layers = PVec<Layer>{layer("A"), layer("B")};
  q.points = PVec<Point>{pt("1", 0, 0, {}, "A"), pt("2", 0, 0)};
  q.strings = PVec<SurveyString>{line("L", {"1", "2"})};
  // Entities without a layer get the named default B, and a point already on A keeps it. When the
  // default named is not in the list, the unlayered point lands on A here instead.
  Job k = normalizeEntityLayers(makeJob(q), "B");
  EXPECT_EQ(k->points[0].layer, Str("A"));
  EXPECT_EQ(k->points[1].layer, Str("B"));
  EXPECT_EQ(k->strings[0].layer, Str("B"));
  EXPECT_EQ(normalizeEntityLayers(makeJob(q), "missing")->points[1].layer, Str("A"));
}

TEST(Rules, ResolveStrings) {
  PVec<Point> pts{pt("1", 0, 0, 1.5), pt("2", 10, 0), pt("3", 10, 10)};
  SurveyString tri = line("T", {"1", "2", "3"}, true);
  // On the closed triangle, the arc at 2 curves the closing segment, while the arc at 9 lies past
  // every segment and does not appear.
  tri.arcs = {{2, 0.25, {}}, {9, 1.0, {}}};
  SurveyString gap = line("G", {"1", "NOPE", "3"});
  gap.arcs = {{0, 0.5, {}}};
  SurveyString circle;
  circle.id = Str("C");
  circle.closed = true;
  circle.circle = CircleSpec{4, 5.0, 6.0, {}};
  SurveyString lone = line("S", {"1"});
  // Three results come from four lines. The single-point line is dropped, the unknown id NOPE is
  // skipped to leave two vertices, and the circle yields one vertex with radius 4.
  auto r = resolveStrings(pts, PVec<SurveyString>{tri, gap, circle, lone});
  ASSERT_EQ(r.size(), 3u);
  ASSERT_TRUE(r[0].bulges.has_value());
  EXPECT_EQ(*r[0].bulges, (std::vector<double>{0, 0, 0.25}));  // the closing segment curves
  EXPECT_EQ(r[0].vertices[0].z.v, 1.5);
  EXPECT_FALSE(r[0].vertices[1].z.has());
  EXPECT_EQ(r[1].vertices.size(), 2u);
  EXPECT_FALSE(r[1].bulges.has_value());  // a dropped vertex makes the line straight
  EXPECT_EQ(r[2].vertices.size(), 1u);
  EXPECT_EQ(*r[2].radius, 4);
  // Passing false keeps the single-point line, and index gives each result's position in the input
  // list.
  EXPECT_EQ(resolveStrings(pts, PVec<SurveyString>{tri, lone}, false).size(), 2u);
  EXPECT_EQ(resolveStrings(pts, PVec<SurveyString>{tri, lone}, false)[1].index, 1u);

  // Only nonzero, non-NaN bulges become arcs, each at its position: 0.5 at 1 and -1 at 4.
  auto arcs = arcsFromBulges({0, 0.5, 0, std::nan(""), -1});
  ASSERT_EQ(arcs.size(), 2u);
  EXPECT_EQ(arcs[0].at, 1);
  EXPECT_EQ(arcs[1].at, 4);
}

// Lines resolved through the id index agree with a plain first-wins lookup, whether the ids ascend
// through the list (short and long ids, lines along it, across it and at random, enough misses to
// bring in the table) or not (repeated ids, out of order).
TEST(Rules, ResolveStringsMatchesFirstWinsLookup) {
  struct Case {
    const char* name;
    std::vector<std::string> ids;
  };
  std::vector<std::string> ascending, longIds, repeated, shuffled;
  for (int i = 1; i <= 3000; ++i) ascending.push_back(std::to_string(i));
  for (int i = 1; i <= 3000; ++i) longIds.push_back("STATION-" + std::to_string(100000 + i));  // stored apart
  // i % 1000 + 1 repeats ids 1 to 1000 three times, so the later copies must never be chosen.
  for (int i = 1; i <= 3000; ++i) repeated.push_back(std::to_string(i % 1000 + 1));
  // 3001 is prime, so i * 7919 % 3001 visits each of 1 to 3000 once, in scrambled order.
  for (int i = 1; i <= 3000; ++i) shuffled.push_back(std::to_string(i * 7919 % 3001));
  std::vector<std::string> mixed = {"", "9", "A", "a", "10", "zz", "100", "1000000", "1000000X", "1000000Y"};
  const std::vector<Case> cases = {{"ascending", ascending}, {"long ids", longIds}, {"repeated", repeated},
                                   {"shuffled", shuffled},   {"mixed lengths", mixed}, {"descending", {"3", "2", "1"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PVec<Point>::Builder pb;
    for (std::size_t i = 0; i < c.ids.size(); ++i) pb.push_back(pt(c.ids[i].c_str(), double(i), -double(i)));
    const PVec<Point> pts = pb.finish();
    std::unordered_map<std::string, std::size_t> firstOf;
    // emplace ignores later duplicates, so each id keeps its first index, which is the expected
    // answer.
    for (std::size_t i = 0; i < c.ids.size(); ++i) firstOf.emplace(c.ids[i], i);
    // Lines along the list, then backwards, then jumping (a fixed pseudo-random walk), with
    // unknown ids among them.
    std::vector<SurveyString> lines;
    const std::size_t n = c.ids.size();
    // Forward lines take four ids, starting every third point, so neighbouring lines overlap by
    // one id.
    for (std::size_t k = 0; k + 1 < n; k += 3) {
      SurveyString s;
      s.id = Str("A" + std::to_string(k));
      for (std::size_t j = k; j < std::min(n, k + 4); ++j) s.pts.emplace_back(c.ids[j]);
      lines.push_back(s);
    }
    // Backward lines pair each id with the one before it and add an unknown id that must be
    // dropped.
    for (std::size_t k = n; k-- > 1;) {
      SurveyString s;
      s.id = Str("B" + std::to_string(k));
      s.pts = {Str(c.ids[k]), Str(c.ids[k - 1]), Str("no such point")};
      lines.push_back(s);
    }
    std::uint32_t seed = 7;
    for (std::size_t k = 0; k < 2 * n; ++k) {
      SurveyString s;
      s.id = Str("C" + std::to_string(k));
      for (int j = 0; j < 3; ++j) {
        // A fixed linear congruential step gives the same jumps every run, and the upper bits
        // choose the index.
        seed = seed * 1664525u + 1013904223u;
        s.pts.emplace_back(c.ids[(seed >> 8) % n]);
      }
      lines.push_back(s);
    }
    // With false no line is dropped, so result k lines up with input line k.
    const auto got = resolveStrings(pts, PVec<SurveyString>::fromVector(lines), false);
    ASSERT_EQ(got.size(), lines.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
      std::vector<double> want;
      for (const Str& id : lines[k].pts)
        if (auto it = firstOf.find(id.str()); it != firstOf.end()) want.push_back(double(it->second));
      std::vector<double> have;
      // Each point's n was set to its list index, so the vertex northings show which point was
      // picked.
      for (const ResolvedVertex& v : got[k].vertices) have.push_back(v.n);
      ASSERT_EQ(have, want) << "line " << k;
    }
  }
}

TEST(Rules, IdsAndSheets) {
  // The answer 2 fills the gap after 1 even though "02" is present, so that text is not taken as
  // 2, and STN1 does not count. An empty list starts at 1.
  EXPECT_EQ(nextPointId(PVec<Point>{pt("1", 0, 0), pt("STN1", 0, 0), pt("3", 0, 0), pt("02", 0, 0)}), "2");
  EXPECT_EQ(nextPointId(PVec<Point>{}), "1");
  PVec<Hatch> h;
  Hatch a;
  a.id = Str("H7");
  Hatch b;
  b.id = Str("Hx");
  h = h.push_back(a).push_back(b);
  // H7 gives H8, while Hx, having no number, does not count.
  EXPECT_EQ(nextHatchId(h), "H8");
  PVec<TextAnnotation> t;
  TextAnnotation x;
  x.id = Str("T1");
  EXPECT_EQ(nextAnnotationId(t.push_back(x)), "T2");
  // The line id depends only on the clock reading and the counter, so the fixed clock makes it
  // exact.
  EXPECT_EQ(nextLineId(FixedClock(1700000000000), 4), "Sloyw3v28-4");
  EXPECT_EQ(isoTimestamp(1700000000123), "2023-11-14T22:13:20.123Z");
  EXPECT_EQ(nextLayerHex(0), "#2563eb");
  EXPECT_EQ(nextLayerHex(9), "#e11d48");

  std::vector<Layout> layouts{{Str("Sheet A"), {}}, {Str("Sheet B"), {}}};
  Point p = pt("1", 0, 0);
  // A point without its own sheet falls on the first layout, and an explicit sheet is kept.
  EXPECT_EQ(sheetOf(p, layouts), Str("Sheet A"));
  p.sheet = Str("Sheet B");
  EXPECT_EQ(sheetOf(p, layouts), Str("Sheet B"));
  // An absent first sheet defers to the second, and both absent counts as on the sheet. A set
  // first sheet that differs is off the sheet even when the second matches.
  EXPECT_TRUE(onSheet(Str(), Str(), Str("Sheet A")));
  EXPECT_TRUE(onSheet(Str(), Str("Sheet A"), Str("Sheet A")));
  EXPECT_FALSE(onSheet(Str("Sheet B"), Str("Sheet A"), Str("Sheet A")));
}

}  // namespace
}  // namespace varnel
