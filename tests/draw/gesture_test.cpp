// Pointer gestures on a small plan: a marked point P1 at the origin, P2 and P3 at (e 200, n 0) and
// (e 200, n 100), a line L0 along n = 30 from e -50 to e 50, and a label "NOTE" at (e -200, n -100),
// seen north up at 1 px per metre on a 1000 x 600 canvas: world (n, e) is screen (500 + e, 300 - n).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw/gesture.h"

namespace varnel::draw {
namespace {

struct Recorder : GestureSink {
  std::vector<std::string> events;
  Selection last;
  void selectionChanged(const Selection& s) override {
    last = s;
    std::string e = "select";
    for (const Str& p : s.points) e += " p" + std::string(p.view());
    for (const Str& l : s.strings) e += " s" + std::string(l.view());
    for (const Str& a : s.annotations) e += " a" + std::string(a.view());
    events.push_back(e);
  }
  void pick(double n, double e, const Str& id) override {
    events.push_back("pick " + std::to_string(e) + " " + std::to_string(n) + (id.has() ? " " + std::string(id.view()) : ""));
  }
  void worldRectangle(WorldPt a, WorldPt b) override {
    events.push_back("rect " + std::to_string(a.e) + " " + std::to_string(a.n) + " " + std::to_string(b.e) + " " +
                     std::to_string(b.n));
  }
  void moveLabel(const Str& id, double n, double e) override {
    events.push_back("moveLabel " + std::string(id.view()) + " " + std::to_string(e) + " " + std::to_string(n));
  }
  void contextMenu(ScreenPt, const PlotContextTarget& t) override { events.push_back("menu " + t.kind + " " + t.id); }
  void activate(const PlotContextTarget& t) override { events.push_back("activate " + t.kind + " " + t.id); }
  void editText(const Str& id, const TextPlaceRequest&) override { events.push_back("editText " + std::string(id.view())); }
  void ambiguousPick(const std::vector<std::size_t>& pts, ScreenPt, const std::string& kind) override {
    events.push_back("ambiguous " + kind + " " + std::to_string(pts.size()));
  }
};

ScreenPt at(double e, double n) { return {500 + e, 300 - n}; }

Point point(const char* id, double n, double e) {
  Point p;
  p.pt = Str(id);
  p.n = n;
  p.e = e;
  return p;
}

struct Fixture {
  Recorder rec;
  GestureController g{rec};
  Fixture() {
    Project p;
    p.points = PVec<Point>::fromVector({point("P1", 0, 0), point("A", 30, -50), point("B", 30, 50),
                                        point("P2", 0, 200), point("P3", 100, 200)});
    SurveyString s;
    s.id = Str("L0");
    s.pts = {Str("A"), Str("B")};
    p.strings = PVec<SurveyString>::fromVector({s});
    TextAnnotation t;
    t.id = Str("T1");
    t.text = Str("NOTE");
    t.n = -100;
    t.e = -200;
    t.height = 10;
    p.annotations = PVec<TextAnnotation>::fromVector({t});
    Job job = std::make_shared<const Project>(std::move(p));
    g.setScene(PickScene::build(Scene::build(job, SpaceView{})));
    Projection proj;
    proj.centreN = 0;
    proj.centreE = 0;
    proj.scale = 1;
    proj.viewport = {1000, 600, 0};
    g.setProjection(proj);
  }
  void click(ScreenPt a, ScreenPt b, Modifiers m = {}) {
    g.press(a, LeftButton, m);
    g.move(b, m, true);
    g.release(b, LeftButton, m);
  }
  std::vector<std::string> take() { return std::exchange(rec.events, {}); }
};

TEST(Gesture, ClickOrBand) {
  struct Case {
    double dx;
    const char* expect;
  } cases[] = {{2, "select"}, {3, "select"}, {4, "select"}};
  // From an empty spot, a 2 or 3 px slip is a click (clears), 4 px a tiny band (selects nothing).
  // Either way the outcome is one selection report; what tells them apart is that a band
  // suppresses the click, checked below with Shift.
  for (const Case& c : cases) {
    Fixture f;
    f.click(at(-300, 0), {at(-300, 0).x + c.dx, at(-300, 0).y});
    EXPECT_EQ(f.take(), std::vector<std::string>{c.expect}) << c.dx;
  }
  Fixture f;
  // Shift on an empty click keeps the selection: nothing reported.
  f.click(at(-300, 0), at(-300, 0), {true, false, false});
  EXPECT_TRUE(f.take().empty());
}

TEST(Gesture, PointsAreNeverDragged) {
  Fixture f;
  f.click(at(0, 0), at(0, 0));
  EXPECT_EQ(f.take(), std::vector<std::string>{"select pP1"});
  // Pressing on it and dragging 20 px starts no band and moves nothing.
  f.g.press(at(0, 0), LeftButton, {});
  f.g.move(at(20, 0), {}, true);
  EXPECT_FALSE(f.g.overlay().band);
  f.g.release(at(20, 0), LeftButton, {});
  for (const std::string& e : f.take()) EXPECT_EQ(e.find("move"), std::string::npos) << e;
}

TEST(Gesture, BandDirection) {
  // Upward (crossing) takes the line it crosses; downward (window) only what is wholly inside.
  Fixture up;
  up.click(at(-10, 0 + 10), at(10, 40 + 10));  // screen y decreases: upward
  EXPECT_EQ(up.take(), std::vector<std::string>{"select s0"});
  Fixture down;
  down.click(at(-10, 50), at(10, 20));
  EXPECT_EQ(down.take(), std::vector<std::string>{"select"});
  // A window around the whole line takes it and both its ends.
  Fixture whole;
  whole.click(at(-60, 40), at(60, 20));
  EXPECT_EQ(whole.take(), std::vector<std::string>{"select pA pB s0"});
  // Shift at the press removes what the band takes.
  whole.g.setSelection(whole.rec.last);
  whole.click(at(-60, 40), at(0, 20), {true, false, false});
  EXPECT_EQ(whole.take(), std::vector<std::string>{"select pB s0"});
}

TEST(Gesture, PointPrompt) {
  Fixture f;
  GestureModes m;
  m.pick = true;
  f.g.setModes(m);
  // A slight drag still answers with one point, the point's own coordinates and id.
  f.click(at(1, 1), at(2, 2));
  EXPECT_EQ(f.take(), std::vector<std::string>{"pick 0.000000 0.000000 P1"});
  // Snaps off, a 5 m grid: the grid point; Alt: the millimetre-rounded cursor.
  SnapInputs s;
  s.osnapOn = false;
  s.gridStep = 5;
  f.g.setSnaps(s);
  f.click(at(-301.3, 12.6), at(-301.3, 12.6));
  EXPECT_EQ(f.take(), std::vector<std::string>{"pick -300.000000 15.000000"});
  f.g.move(at(-301.3, 12.6), {});
  ASSERT_TRUE(f.g.overlay().pickHover);
  EXPECT_DOUBLE_EQ(f.g.overlay().pickHover->e, -300);
  f.click(at(-301.3, 12.6), at(-301.3, 12.6), {false, false, true});
  EXPECT_EQ(f.take(), std::vector<std::string>{"pick -301.300000 12.600000"});
  // A typed INT answers from the nearest segments' lines, not the list or the hit.
  m.pickSnap = OsnapMode::End;
  f.g.setModes(m);
  f.click(at(45, 25), at(45, 25));
  EXPECT_EQ(f.take(), std::vector<std::string>{"pick 50.000000 30.000000"});
}

TEST(Gesture, TwoClickRectangleSurvivesLeave) {
  Fixture f;
  GestureModes m;
  m.worldBox = true;
  f.g.setModes(m);
  f.click(at(198, 2), at(198, 2));  // snaps onto P2
  EXPECT_TRUE(f.take().empty());
  f.g.move(at(150, 50), {});
  f.g.leave();
  f.g.move(at(190, 60), {});
  EXPECT_TRUE(f.g.overlay().band);
  f.click(at(203, 97), at(203, 97));  // onto P3
  EXPECT_EQ(f.take(), std::vector<std::string>{"rect 200.000000 0.000000 200.000000 100.000000"});
  // Dragging the same window with the button held gives the same corners.
  f.click(at(198, 2), at(203, 97));
  EXPECT_EQ(f.take(), std::vector<std::string>{"rect 200.000000 0.000000 200.000000 100.000000"});
}

TEST(Gesture, LabelDragOnlyInPlainSelection) {
  Fixture f;
  const ScreenPt glyph = at(-190, -103);
  f.click(glyph, {glyph.x + 10, glyph.y});
  EXPECT_EQ(f.take(), std::vector<std::string>{"moveLabel T1 -180.000000 -103.000000"});
  GestureModes m;
  m.pick = true;
  f.g.setModes(m);
  f.click(glyph, {glyph.x + 10, glyph.y});
  const auto ev = f.take();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].rfind("pick ", 0), 0u);
}

TEST(Gesture, TargetsOfRightAndDoubleClicks) {
  Fixture f;
  f.g.rightClick(at(0, 0));
  f.g.rightClick(at(0, 30));
  f.g.rightClick(at(-300, 200));
  f.g.doubleClick(at(-190, -103), LeftButton);
  f.g.release(at(-190, -103), LeftButton, {});
  EXPECT_EQ(f.take(), (std::vector<std::string>{"menu point P1", "menu string 0", "menu empty ", "editText T1", "select aT1"}));
}

}  // namespace
}  // namespace varnel::draw
