// Hit tests, snaps and picks on small hand-worked plans. The view is north up at 1 px per metre
// centred on (0, 0) of a 1000 x 600 canvas, so world (n, e) sits at screen (500 + e, 300 - n) and
// every pixel distance below is a metre distance worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "draw/pick.h"
#include "draw/pick_scene.h"

namespace varnel::draw {
namespace {

Projection view(double scale = 1, double cn = 0, double ce = 0) {
  Projection p;
  p.centreN = cn;
  p.centreE = ce;
  p.scale = scale;
  p.viewport = {1000, 600, 0};
  return p;
}
ScreenPt at(double e, double n) { return {500 + e, 300 - n}; }

ResolvedString line(std::size_t index, std::vector<std::pair<double, double>> en, bool closed = false,
                    std::vector<double> bulges = {}) {
  ResolvedString r;
  r.index = index;
  for (auto [e, n] : en) r.vertices.push_back({n, e, {}});
  r.closed = closed;
  if (!bulges.empty()) r.bulges = bulges;
  return r;
}
ResolvedString circle(std::size_t index, double e, double n, double radius) {
  ResolvedString r;
  r.index = index;
  r.vertices.push_back({n, e, {}});
  r.radius = radius;
  r.closed = true;
  return r;
}

TEST(HitTest, OrderAndCycling) {
  // A peg 5 px east of the cursor on a fence through the cursor; a marker-less corner on the fence.
  const std::vector<PickPoint> pts = {{0, 5, 0, true}, {0, 0, 1, false}};
  const std::vector<ResolvedString> lines = {line(0, {{-50, 0}, {50, 0}})};
  const auto hits = hitTestAll(at(0, 0), pts, lines, view());
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0], (Hit{Hit::Point, 0, 5}));
  // The corner ties the fence at 0 px: the line wins the tie.
  EXPECT_EQ(hits[1], (Hit{Hit::String, 0, 0}));
  EXPECT_EQ(hits[2], (Hit{Hit::Point, 1, 0}));

  const auto first = pickCycle(hits, PickFilter::All, at(0, 0), {});
  ASSERT_TRUE(first.hit);
  EXPECT_EQ(first.hit->kind, Hit::Point);
  EXPECT_EQ(first.state.key, "p0,s0,p1");
  struct Case {
    double dx, dy;
    std::size_t idx;
  } cases[] = {{4, 4, 1}, {-4, 0, 1}, {4.5, 0, 0}, {0, -5, 0}};
  for (const Case& c : cases) {
    const auto again = pickCycle(hits, PickFilter::All, {at(0, 0).x + c.dx, at(0, 0).y + c.dy}, first.state);
    EXPECT_EQ(again.state.idx, c.idx) << c.dx << "," << c.dy;
  }
  const auto lines_only = pickCycle(hits, PickFilter::Strings, at(0, 0), {});
  EXPECT_EQ(lines_only.hit->kind, Hit::String);
  EXPECT_FALSE(pickCycle({}, PickFilter::All, at(0, 0), first.state).hit);
}

TEST(HitTest, Tolerances) {
  struct Case {
    double e, n;  // cursor
    std::size_t hits;
  } cases[] = {
      {8, 20, 1},    // the point at exactly 8 px
      {8.01, 20, 0}, // just outside
      {30, 6, 1},    // the line (n = 0) at exactly 6 px
      {30, 6.01, 0},
      {-60, 0, 0},   // beyond the line's end by 10 px
  };
  const std::vector<PickPoint> pts = {{20, 0, 0, true}};
  const std::vector<ResolvedString> lines = {line(0, {{-50, 0}, {50, 0}})};
  for (const Case& c : cases) EXPECT_EQ(hitTestAll(at(c.e, c.n), pts, lines, view()).size(), c.hits) << c.e << " " << c.n;
  // A closed triangle is hit on its closing side; an open one is not.
  const auto tri = line(0, {{0, 0}, {100, 0}, {0, 100}}, true);
  EXPECT_NEAR(*lineScreenDistance(at(0, 50), tri, view()), 0, 1e-9);
  const auto open = line(0, {{0, 0}, {100, 0}, {0, 100}}, false);
  EXPECT_NEAR(*lineScreenDistance(at(-10, 50), open, view()), 60 / std::sqrt(2.0), 1e-9);
  // A circle ring: |distance to centre - radius|.
  EXPECT_NEAR(*lineScreenDistance(at(0, 0), circle(0, 0, 0, 50), view()), 50, 1e-9);
  EXPECT_NEAR(*lineScreenDistance(at(53, 0), circle(0, 0, 0, 50), view()), 3, 1e-9);
  // A semicircle (bulge 1) from (-50, 0) to (50, 0) bows south when counter-clockwise: measured on the curve.
  const auto arc = line(0, {{-50, 0}, {50, 0}}, false, {1, 0});
  EXPECT_LT(*lineScreenDistance(at(0, -50), arc, view()), 0.05);
  EXPECT_NEAR(*lineScreenDistance(at(0, 0), arc, view()), 50, 0.05);
}

TEST(HitTest, Ambiguity) {
  const std::vector<PickPoint> two = {{0, 10, 0, true}, {0, -13, 1, true}, {0, 3, 2, false}};
  HitOptions wide;
  wide.pointPx = AMBIG_PX;
  auto hits = hitTestAll(at(0, 0), two, {}, view(), wide);
  EXPECT_EQ(ambiguousPoints(hits, two), (std::vector<std::size_t>{0, 1}));
  const std::vector<PickPoint> one = {{0, 10, 0, true}, {0, -15, 1, true}, {0, 3, 2, false}};
  hits = hitTestAll(at(0, 0), one, {}, view(), wide);
  EXPECT_TRUE(ambiguousPoints(hits, one).empty());
}

TEST(Snap, RankBeforeDistanceAndEnabledKinds) {
  const std::vector<SnapVertex> v = {{0, 10, Str("P1")}};
  const std::vector<SnapSegment> seg = {{{-2, -100}, {-2, 100}}};  // midpoint (-2, 0): 2 px south
  SnapQuery q;
  q.cursor = at(0, 0);
  auto r = nearestSnap(q, v, seg, {}, {}, {}, view());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, SnapKind::Vertex);
  EXPECT_EQ(r->pt.view(), "P1");
  q.enabled = ALL_OBJECT_SNAPS & ~snapBit(SnapKind::Vertex) & ~snapBit(SnapKind::Edge);
  r = nearestSnap(q, v, seg, {}, {}, {}, view());
  EXPECT_EQ(r->kind, SnapKind::Midpoint);
  q.enabled &= ~snapBit(SnapKind::Midpoint);
  EXPECT_FALSE(nearestSnap(q, v, seg, {}, {}, {}, view()));
  // The excluded point is not offered.
  q.enabled = ALL_OBJECT_SNAPS;
  q.excludedId = "P1";
  EXPECT_NE(nearestSnap(q, v, seg, {}, {}, {}, view())->kind, SnapKind::Vertex);
}

TEST(Snap, ExtensionOnlyNearAnEnd) {
  const std::vector<SnapSegment> seg = {{{0, 0}, {0, 100}}};  // east along n = 0 from e 0 to 100
  struct Case {
    double e;
    bool offered;
  } cases[] = {{-20, true}, {-35, true}, {-37, false}, {-500, false}, {135, true}, {137, false}};
  for (const Case& c : cases) {
    SnapQuery q;
    q.cursor = at(c.e, 1);
    q.enabled = snapBit(SnapKind::Extension);
    const auto r = nearestSnap(q, {}, seg, {}, {}, {}, view());
    EXPECT_EQ(r.has_value(), c.offered) << c.e;
    if (r) {
      EXPECT_DOUBLE_EQ(r->e, c.e);
      EXPECT_DOUBLE_EQ(r->n, 0);
    }
  }
}

TEST(Snap, PerpendicularAndArcs) {
  const std::vector<SnapSegment> seg = {{{0, -100}, {0, 100}}};
  SnapQuery q;
  q.cursor = at(30, 3);
  q.perpendicularFrom = WorldPt{50, 30};
  q.enabled = snapBit(SnapKind::Perpendicular);
  auto r = nearestSnap(q, {}, seg, {}, {}, {}, view());
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->e, 30);
  EXPECT_DOUBLE_EQ(r->n, 0);
  // A full circle of radius 20 about (0, 0): its midpoint is due south; edge is the radial foot.
  const std::vector<SnapArc> arcs = {{{0, 0}, 20, 0, 0, false}};
  q = {};
  q.cursor = at(0, -22);
  r = nearestSnap(q, {}, {}, {}, {}, arcs, view());
  EXPECT_EQ(r->kind, SnapKind::Midpoint);
  EXPECT_DOUBLE_EQ(r->n, -20);
  q.cursor = at(23, 0);
  r = nearestSnap(q, {}, {}, {}, {}, arcs, view());
  EXPECT_EQ(r->kind, SnapKind::Edge);
  EXPECT_NEAR(r->e, 20, 1e-9);
  EXPECT_NEAR(r->n, 0, 1e-9);
}

TEST(Snap, IntersectionLimit) {
  auto grid = [](int h, int v) {
    std::vector<SnapSegment> s;
    for (int i = 0; i < h; ++i) s.push_back({{double(i), -1}, {double(i), 1000}});
    for (int j = 0; j < v; ++j) s.push_back({{-1, double(j) + 0.5}, {1000, double(j) + 0.5}});
    return s;
  };
  EXPECT_EQ(snapIntersections(grid(60, 60)).size(), 3600u);
  EXPECT_TRUE(snapIntersections(grid(61, 60)).empty());
  // Shared ends and parallels give nothing.
  const std::vector<SnapSegment> touching = {{{0, 0}, {10, 10}}, {{10, 10}, {0, 20}}, {{0, 1}, {5, 6}}};
  EXPECT_TRUE(snapIntersections(touching).empty());
}

TEST(Snap, FreeCoordinates) {
  struct Case {
    double n, e, step, wn, we;
  } cases[] = {
      {10.00049, 20.0006, 0, 10.0, 20.001},
      {-0.0004, 330000.0006, 0, 0.0, 330000.001},
      {12.4, -7.6, 5, 10, -10},
      {12.4, -7.6, -1, 12.4, -7.6},
  };
  for (const Case& c : cases) {
    const WorldPt w = c.step == 0 ? snapToMm({c.n, c.e}) : snapToGrid({c.n, c.e}, c.step);
    EXPECT_DOUBLE_EQ(w.n, c.wn);
    EXPECT_DOUBLE_EQ(w.e, c.we);
    EXPECT_FALSE(std::signbit(w.n));
  }
}

TEST(Typed, Words) {
  struct Case {
    const char* word;
    std::optional<OsnapMode> mode;
  } cases[] = {{" INT ", OsnapMode::Int}, {"Centre", OsnapMode::Cen}, {"pt", OsnapMode::Nod},
               {"endpoint", OsnapMode::End}, {"nearest", OsnapMode::Nea}, {"midp", OsnapMode::Mid},
               {"", std::nullopt}, {"in", std::nullopt}, {"perp", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(matchOsnap(c.word), c.mode) << c.word;
}

TEST(Typed, Overrides) {
  // Two lines far apart whose infinite lines cross at (e 100, n 100).
  const std::vector<ResolvedString> lines = {line(0, {{0, 100}, {10, 100}}), line(1, {{100, 0}, {100, 10}})};
  auto r = resolveOsnap(OsnapMode::Int, {50, 50}, lines, {}, {});
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->e, 100);
  EXPECT_DOUBLE_EQ(r->n, 100);
  r = resolveOsnap(OsnapMode::End, {98, 9}, lines, {}, {});
  EXPECT_DOUBLE_EQ(r->e, 10);
  r = resolveOsnap(OsnapMode::Mid, {0, 5}, lines, {}, {});
  EXPECT_DOUBLE_EQ(r->e, 100);
  EXPECT_DOUBLE_EQ(r->n, 5);
  // On a semicircle from (e -50) to (e 50) bowing south, MID and NEA lie on the curve.
  const std::vector<ResolvedString> arc = {line(0, {{-50, 0}, {50, 0}}, false, {1, 0})};
  r = resolveOsnap(OsnapMode::Mid, {-10, -10}, arc, {}, {});
  EXPECT_NEAR(r->e, 0, 1e-9);
  EXPECT_NEAR(r->n, -50, 1e-9);
  r = resolveOsnap(OsnapMode::Nea, {-80, 30}, arc, {}, {});
  EXPECT_NEAR(std::hypot(r->e, r->n), 50, 1e-9);
  EXPECT_NEAR(r->e / r->n, 30.0 / -80.0, 1e-12);  // radial from the centre
  // CEN: a square's centre is the mean of its vertices; a circle's its centre.
  const std::vector<ResolvedString> closed = {line(0, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true), circle(1, 100, 100, 5)};
  r = resolveOsnap(OsnapMode::Cen, {90, 90}, closed, {}, {});
  EXPECT_DOUBLE_EQ(r->e, 100);
  r = resolveOsnap(OsnapMode::Cen, {4, 4}, closed, {}, {});
  EXPECT_DOUBLE_EQ(r->e, 5);
  EXPECT_FALSE(resolveOsnap(OsnapMode::End, {0, 0}, {}, {}, {}));
}

TEST(Band, Rules) {
  const ScreenRect r = normalisedRect(at(-10, 10), at(10, -10));
  // A large fill around the band: crossing takes it (the band's corner is inside), window does not.
  const std::vector<WorldPt> big = {{-1000, -1000}, {-1000, 1000}, {1000, 1000}, {1000, -1000}};
  EXPECT_TRUE(hatchInScreenRect(big, view(), r, MarqueeMode::Crossing));
  EXPECT_FALSE(hatchInScreenRect(big, view(), r, MarqueeMode::Window));
  // A circle enclosing the band is not crossed; one through it is; one inside it is windowed.
  EXPECT_FALSE(stringInScreenRect(circle(0, 0, 0, 100), view(), r, MarqueeMode::Crossing));
  EXPECT_TRUE(stringInScreenRect(circle(0, 0, 0, 12), view(), r, MarqueeMode::Crossing));
  EXPECT_TRUE(stringInScreenRect(circle(0, 0, 0, 5), view(), r, MarqueeMode::Window));
  // A line crossing the band without a vertex inside.
  const auto through = line(0, {{-50, 0}, {50, 0}});
  EXPECT_TRUE(stringInScreenRect(through, view(), r, MarqueeMode::Crossing));
  EXPECT_FALSE(stringInScreenRect(through, view(), r, MarqueeMode::Window));
  // A closed triangle whose closing side alone crosses the band.
  const auto tri = line(0, {{-50, 20}, {-50, -20}, {50, -20}}, true);
  EXPECT_TRUE(stringInScreenRect(tri, view(), r, MarqueeMode::Crossing));
  EXPECT_FALSE(stringInScreenRect(line(0, {{-50, 20}, {-50, -20}, {50, -20}}), view(), r, MarqueeMode::Crossing));
}

TEST(Fills, InnermostAndClosedLines) {
  std::vector<HatchBody> bodies = {{Str("outer"), {{-100, -100}, {-100, 100}, {100, 100}, {100, -100}}},
                                   {Str("inner"), {{-10, -10}, {-10, 10}, {10, 10}, {10, -10}}}};
  EXPECT_EQ(hatchAt(at(0, 0), bodies, view()), 1u);
  EXPECT_EQ(hatchAt(at(50, 0), bodies, view()), 0u);
  EXPECT_FALSE(hatchAt(at(500, 0), bodies, view()));
  const std::vector<ResolvedString> lines = {circle(4, 0, 0, 30), line(7, {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}}, true),
                                             line(9, {{-1, -1}, {1, -1}, {1, 1}}, false)};
  EXPECT_EQ(closedStringAt(at(0, 0), lines, view()), 7u);
  EXPECT_EQ(closedStringAt(at(20, 0), lines, view()), 4u);
  EXPECT_FALSE(closedStringAt(at(40, 0), lines, view()));
}

TEST(Labels, BoxAndPad) {
  TextAnnotation t;
  t.id = Str("T1");
  t.text = Str("ABCDE");  // 5 characters at 10 px: 31 px wide
  t.height = 10;
  t.n = 0;
  t.e = 0;
  struct Case {
    double x, y, pad;
    bool hit;
  } cases[] = {
      {15, -3, 0, true},    // inside the glyph box
      {30.9, 0, 0, true},   // near the right end
      {31.2, 0, 0, false},  // past it
      {15, -8.4, 0, true},  // above the baseline by 0.84 f
      {15, -8.6, 0, false},
      {15, 2.4, 0, true},   // below by 0.24 f
      {15, 2.6, 0, false},
      {40, 0, 12, true},    // the 12 px pad
      {-12.5, 0, 12, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(textBoxHit({500 + c.x, 300 + c.y}, t, view(), c.pad), c.hit) << c.x << "," << c.y;
  EXPECT_EQ(labelPickTolerance(true), 0);
  EXPECT_EQ(labelPickTolerance(false), SNAP_PX);
}

TEST(InsertAndTangent, Feet) {
  const std::vector<ResolvedString> lines = {line(3, {{0, 0}, {100, 0}, {100, 100}})};
  auto f = nearestSegment(at(40, 12), lines, view());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->line, 3u);
  EXPECT_EQ(f->segment, 0u);
  EXPECT_DOUBLE_EQ(f->e, 40);
  EXPECT_FALSE(nearestSegment(at(40, 12.5), lines, view()));
  auto t = nearestStringTangent(at(100 - 3, 50), lines, view());
  ASSERT_TRUE(t);
  EXPECT_DOUBLE_EQ(t->bearing, 0);  // running north
  t = nearestStringTangent(at(50, 2), lines, view());
  EXPECT_DOUBLE_EQ(t->bearing, 90);
}

TEST(Constraints, PolarAndParallel) {
  auto p = polarSnap({0, 0}, {100, 7}, 15);  // bearing 4.0 deg rounds to 0
  ASSERT_TRUE(p);
  EXPECT_NEAR(p->n, std::hypot(100, 7), 1e-9);
  EXPECT_NEAR(p->e, 0, 1e-9);
  EXPECT_FALSE(polarSnap({0, 0}, {0, 0}, 15));
  EXPECT_FALSE(polarSnap({0, 0}, {1, 1}, 0));
  const std::vector<SnapSegment> seg = {{{0, 0}, {0, 10}}};  // bearing 90 and 270
  auto q = parallelSnap({0, 0}, {-2, -100}, seg);  // bearing about 268.85: within 3 of 270
  ASSERT_TRUE(q);
  EXPECT_DOUBLE_EQ(q->bearing, 270);
  EXPECT_FALSE(parallelSnap({0, 0}, {-10, -100}, seg));  // about 5.7 off
}

TEST(Osnaps, StoredSettings) {
  const SnapKinds all = ALL_OBJECT_SNAPS, centre = snapBit(SnapKind::Centre);
  struct Case {
    const char* text;
    bool on;
    SnapKinds modes;
  } cases[] = {
      {"", true, all},
      {"not json", true, all},
      {"[1,2]", true, all},
      {R"({"on":false})", false, all},
      {R"({"on":0})", true, all},
      {R"({"modes":["vertex"]})", true, SnapKinds(snapBit(SnapKind::Vertex) | centre)},
      {R"({"modes":["vertex"],"addedModes":["centre"]})", true, snapBit(SnapKind::Vertex)},
      {R"({"modes":[],"addedModes":["centre"]})", true, 0},
      {R"({"modes":["grid","bogus",3],"addedModes":["centre"]})", true, 0},
      {R"({"modes":"vertex","addedModes":["centre"]})", true, all},
  };
  for (const Case& c : cases) {
    const OsnapSettings s = loadOsnaps(c.text);
    EXPECT_EQ(s.on, c.on) << c.text;
    EXPECT_EQ(s.modes, c.modes) << c.text;
    // What is written reads back the same.
    const OsnapSettings back = loadOsnaps(saveOsnaps(s));
    EXPECT_EQ(back.on, s.on);
    EXPECT_EQ(back.modes, s.modes);
  }
  EXPECT_EQ(osnapTooltip({false, snapBit(SnapKind::Vertex)}), "Object snap OFF \u2014 1/7 modes. Click for options.");
}

// ---- The pre-filtered scene answers as a scan of everything ----------------------------------

Point pt(const std::string& id, double n, double e, const char* layer = "", const char* symbol = "") {
  Point p;
  p.pt = Str(id);
  p.n = n;
  p.e = e;
  if (*layer) p.layer = Str(layer);
  if (*symbol) p.symbol = Str(symbol);
  return p;
}

std::shared_ptr<const PickScene> sceneOf(Project p) {
  Job job = std::make_shared<const Project>(std::move(p));
  return PickScene::build(Scene::build(job, SpaceView{}));
}

TEST(PickScene, HiddenAndLockedLayers) {
  Project p;
  Layer off, locked;
  off.name = Str("OFF");
  off.hex = Str("#000000");
  off.visible = false;
  locked.name = Str("LOCK");
  locked.hex = Str("#000000");
  locked.locked = true;
  p.layers = PVec<Layer>::fromVector({off, locked});
  p.points = PVec<Point>::fromVector({pt("A", 0, 0, "OFF"), pt("B", 100, 100, "LOCK")});
  const auto ps = sceneOf(p);
  const Projection v = view(1, 0, 0);
  EXPECT_TRUE(ps->hitTest(at(0, 0), v).empty());
  EXPECT_FALSE(ps->snap(at(0, 0), v, {}));
  const auto s = ps->snap(at(100, 100), v, {});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->pt.view(), "B");
}

TEST(PickScene, MatchesFullScanAtMgaMagnitudes) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> un(6250000, 6251000), ue(330000, 331000);
  Project p;
  std::vector<Point> pts;
  std::vector<SurveyString> strs;
  for (int i = 0; i < 3000; ++i)
    pts.push_back(pt(std::to_string(i + 1), un(rng), ue(rng), "", i % 3 == 0 ? "none" : ""));
  pts.push_back(pt("STRAY", 0, 0));
  for (int i = 0; i < 400; ++i) {
    SurveyString s;
    s.id = Str("L" + std::to_string(i));
    for (int k = 0; k < 4; ++k) s.pts.push_back(Str(std::to_string(1 + (i * 7 + k * 13) % 3000)));
    s.closed = i % 5 == 0;
    if (i % 7 == 0) s.arcs.push_back({1, 0.3, {}});
    strs.push_back(s);
  }
  p.points = PVec<Point>::fromVector(pts);
  p.strings = PVec<SurveyString>::fromVector(strs);
  const auto ps = sceneOf(p);
  std::uniform_real_distribution<double> scale(0.2, 20);
  for (int q = 0; q < 200; ++q) {
    const Projection v = view(scale(rng), un(rng), ue(rng));
    const ScreenPt c{500.0 + (q % 7) - 3, 300.0 + (q % 5) - 2};
    EXPECT_EQ(ps->hitTest(c, v), ps->hitTest(c, v, {}, true));
    EXPECT_EQ(ps->ambiguous(c, v), ps->ambiguous(c, v, true));
    SnapOptions o;
    if (q % 2) o.perpendicularFrom = WorldPt{un(rng), ue(rng)};
    const auto a = ps->snap(c, v, o), b = ps->snap(c, v, o, true);
    ASSERT_EQ(a.has_value(), b.has_value());
    if (a) {
      EXPECT_EQ(a->kind, b->kind);
      EXPECT_EQ(a->n, b->n);
      EXPECT_EQ(a->e, b->e);
    }
    const WorldPt w = v.screenToWorld(c);
    for (OsnapMode m : {OsnapMode::Nod, OsnapMode::End, OsnapMode::Mid, OsnapMode::Nea, OsnapMode::Int}) {
      const auto x = ps->typed(m, w), y = ps->typed(m, w, true);
      ASSERT_EQ(x.has_value(), y.has_value());
      if (x) {
        EXPECT_EQ(x->n, y->n) << osnapModeName(m);
        EXPECT_EQ(x->e, y->e) << osnapModeName(m);
        EXPECT_EQ(x->pt.view(), y->pt.view());
      }
    }
    const ScreenRect r = normalisedRect(c, {c.x + 200, c.y - 150});
    for (MarqueeMode m : {MarqueeMode::Window, MarqueeMode::Crossing}) {
      const BoxResult x = ps->box(r, m, v), y = ps->box(r, m, v, true);
      EXPECT_EQ(x.points, y.points);
      EXPECT_EQ(x.lines, y.lines);
    }
    EXPECT_EQ(ps->insertVertexAt(c, v).has_value(), ps->insertVertexAt(c, v, true).has_value());
    EXPECT_EQ(ps->closedStringAt(c, v), ps->closedStringAt(c, v, true));
  }
  // The stray point is found by a typed NOD near it, far from everything else.
  const auto stray = ps->typed(OsnapMode::Nod, {10, 10});
  ASSERT_TRUE(stray);
  EXPECT_EQ(stray->pt.view(), "STRAY");
}

TEST(SpatialIndex, Queries) {
  const std::vector<WorldPt> pts = {{0, 0}, {1, 1}, {2, 2}, {NAN, 0}, {6250000, 330000}};
  const SpatialIndex ix = SpatialIndex::buildPoints(pts);
  EXPECT_EQ(ix.size(), 4u);
  EXPECT_EQ(ix.within({0, 1, 0, 1}), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(ix.near({0, 0}, 1.5), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_TRUE(ix.near({0, 0}, -1).empty());
  EXPECT_TRUE(ix.near({0, 0}, NAN).empty());
  EXPECT_EQ(ix.nearest({2.2, 2.2}, 10), 2u);
  // A box far larger than the data visits the occupied cells, not the cells it covers.
  EXPECT_EQ(ix.within({-1e12, 1e12, -1e12, 1e12}).size(), 4u);
}

}  // namespace
}  // namespace varnel::draw
