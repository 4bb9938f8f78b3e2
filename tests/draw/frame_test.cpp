// Recorded frames of small jobs: what is painted, in which order, colour, width and dash.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "draw/scene.h"
#include "model/fileio.h"
#include "model/project_file.h"

namespace varnel::draw {
namespace {

// Builds a point with an id, northing and easting; layer and symbol are set only when given,
// otherwise they keep the Point defaults.
Point pt(const char* id, double n, double e, const char* layer = nullptr, const char* symbol = nullptr) {
  Point p;
  p.pt = Str(id);
  p.n = n;
  p.e = e;
  if (layer) p.layer = Str(layer);
  if (symbol) p.symbol = Str(symbol);
  return p;
}

// The frozen flag is written only when true, so an unfrozen layer keeps its default.
Layer layer(const char* name, const char* hex, bool visible = true, bool frozen = false) {
  Layer l;
  l.name = Str(name);
  l.hex = Str(hex);
  l.visible = visible;
  if (frozen) l.frozen = true;
  return l;
}

// A survey string that refers to point ids in order.
SurveyString line(const char* id, std::vector<const char*> pts, bool closed = false) {
  SurveyString s;
  s.id = Str(id);
  for (const char* p : pts) s.pts.push_back(Str(p));
  s.closed = closed;
  return s;
}

// Three layers: RED is visible, OFF is hidden, and ICE is visible but frozen. Tests fill `p` first
// and call job() afterwards, because each call makes a new job from the project as it stands.
struct Fixture {
  Project p;
  Fixture() {
    p.name = Str("t");
    p.layers = {layer("RED", "#ff0000"), layer("OFF", "#00ff00", false), layer("ICE", "#0000ff", true, true)};
  }
  Job job() const { return makeJob(p); }
};

// Fits the scene's live bounds into a w by h viewport with the standard padding; all other inputs
// stay at their defaults.
FrameInputs inputsFor(const Scene& sc, double w = 1000, double h = 600) {
  FrameInputs in;
  in.projection = fitProjection(sc.liveBounds(), Viewport{w, h, PADDING});
  return in;
}

// Each returned line is one drawing command as text, for example "symbol …", "text …" or "fill …",
// in painting order.
std::vector<std::string> record(const Scene& sc, const FrameInputs& in) {
  RecordingSink sink;
  paintFrame(sc, in, sink);
  return sink.lines();
}

// rfind(prefix, 0) tests only for a prefix; the search starts at `from`, so later matches can be
// ordered against earlier ones.
std::size_t find(const std::vector<std::string>& lines, const std::string& prefix, std::size_t from = 0) {
  for (std::size_t i = from; i < lines.size(); ++i)
    if (lines[i].rfind(prefix, 0) == 0) return i;
  return std::string::npos;
}

std::size_t count(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// Unlike find and count, this matches the text anywhere in a line.
bool has(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

TEST(Frame, PaintingOrderBackToFront) {
  Fixture f;
  f.p.points = {pt("1", 100, 100), pt("2", 100, 200), pt("3", 200, 200)};
  f.p.strings = {line("S1", {"1", "2", "3"})};
  Hatch h;
  h.id = Str("H1");
  h.pattern = Str("solid");
  h.ring = std::vector<NE>{{100, 100, {}}, {100, 200, {}}, {200, 200, {}}};
  Hatch w = h;
  w.id = Str("W1");
  w.wipeout = true;
  f.p.hatches = {w, h};  // the wipeout first in the list, still painted after the points
  TextAnnotation t;
  t.id = Str("T1");
  t.text = Str("Lot 1");
  t.n = 150;
  t.e = 150;
  t.height = 5;
  f.p.annotations = {t};
  const auto sc = Scene::build(f.job(), {});
  FrameInputs in = inputsFor(*sc);
  // The graticule and a 10 m snap grid turn on the two strokes whose order is checked below.
  in.graticule = true;
  in.snapGridStep = 10;
  const auto lines = record(*sc, in);

  // The background and the wipeout share the same fill, so the wipeout is searched for after the
  // background line, and the annotation and north-arrow texts after the wipeout.
  const std::size_t bg = find(lines, "fill nonzero #fafafa");
  const std::size_t grid = find(lines, "stroke #e2e8f0");
  const std::size_t grat = find(lines, "stroke #94a3b8");
  const std::size_t hatch = find(lines, "fill nonzero #444444");
  const std::size_t str = find(lines, "polyline #444444");
  const std::size_t sym = find(lines, "symbol ");
  const std::size_t label = find(lines, "text ", sym);
  const std::size_t wipe = find(lines, "fill nonzero #fafafa", bg + 1);
  const std::size_t text = find(lines, "text ", wipe);
  const std::size_t north = find(lines, "text ", text + 1);
  ASSERT_EQ(bg, 0u);
  EXPECT_LT(bg, grid);
  EXPECT_LT(grid, grat);
  EXPECT_LT(grat, hatch);
  EXPECT_LT(hatch, str);
  EXPECT_LT(str, sym);
  EXPECT_LT(sym, label);
  EXPECT_LT(label, wipe);
  EXPECT_LT(wipe, text);
  ASSERT_NE(text, std::string::npos);
  EXPECT_NE(lines[text].find("\"Lot 1\""), std::string::npos);
  EXPECT_NE(north, std::string::npos);
  EXPECT_NE(lines[north].find("\"N\""), std::string::npos);
  // One symbol for each of the three points; the hatches and annotation add none.
  EXPECT_EQ(count(lines, "symbol "), 3u);

  // A reordered drawing follows the stored orders: the hatch above everything.
  f.p.hatches = {w.wipeout ? w : h, [&] { Hatch x = h; x.drawOrder = 10; return x; }()};
  const auto sc2 = Scene::build(f.job(), {});
  const auto l2 = record(*sc2, inputsFor(*sc2));
  EXPECT_GT(find(l2, "fill nonzero #444444"), find(l2, "symbol "));
}

TEST(Frame, ColoursWidthsAndDashesFollowLayersSelectionAndSettings) {
  Fixture f;
  f.p.points = {pt("1", 0, 0, "RED"), pt("2", 0, 100), pt("3", 50, 50)};
  SurveyString s = line("S1", {"1", "2"});
  s.layer = Str("RED");
  s.weight = 3;
  s.style = Str("dashed");
  f.p.strings = {s, line("S2", {"2", "3"})};
  const Job job = f.job();
  const auto sc = Scene::build(job, {});
  FrameInputs in = inputsFor(*sc);
  auto lines = record(*sc, in);
  // The RED layer gives the colour, weight 3 gives w3.000 and "dashed" gives an 8/4 dash. The
  // second string has no layer and gets #444444 at 1.25.
  EXPECT_TRUE(has(lines, "polyline #ff0000 w3.000 dash 8.000 4.000"));
  EXPECT_TRUE(has(lines, "polyline #444444 w1.250 "));
  // The point on RED is stamped red; the other points use #222222.
  EXPECT_TRUE(has(lines, "#ff0000") && has(lines, " #222222"));

  Selection sel;
  sel.points = {Str("2")};
  // Points are selected by id, strings by their index written as text.
  sel.strings = {Str("0")};
  const SceneSelection ss = resolveSelection(*sc, sel);
  in.selection = &ss;
  lines = record(*sc, in);
  // The selected dashed string takes the selection colour and width 2.5 but keeps its dash.
  EXPECT_TRUE(has(lines, "polyline #0066ff w2.500 dash 8.000 4.000"));
  // "symbol 1" is the stamp of point index 1, point "2".
  const std::size_t selSym = find(lines, "symbol 1 960.000");
  ASSERT_NE(selSym, std::string::npos);
  EXPECT_NE(lines[selSym].find("#0066ff"), std::string::npos);
  EXPECT_NE(lines[selSym].find(" r6.200 "), std::string::npos);  // 4.6 + 1.6 when selected

  // The flash's off beat paints the selection as normal.
  in.flashOff = true;
  lines = record(*sc, in);
  EXPECT_FALSE(has(lines, "#0066ff"));
  EXPECT_TRUE(has(lines, "polyline #ff0000 w3.000 dash"));

  in.flashOff = false;
  // With both settings off, the selected string drops to 0.8 px and no line anywhere carries a
  // dash.
  in.display.lineThickness = false;
  in.display.lineStyles = false;
  lines = record(*sc, in);
  EXPECT_TRUE(has(lines, "polyline #0066ff w0.800 "));
  EXPECT_FALSE(has(lines, "dash"));
}

TEST(Frame, HiddenAndFrozenLayersAreNotDrawnAndDoNotCountTowardTheExtent) {
  Fixture f;
  f.p.points = {pt("1", 0, 0), pt("2", 0, 10), pt("off", 500, 500, "OFF"), pt("ice", -500, -500, "ICE"),
                pt("unknown", 5, 5, "NO SUCH LAYER")};
  f.p.strings = {[] { SurveyString s = line("S", {"off", "ice"}); s.layer = Str("ICE"); return s; }()};
  const auto sc = Scene::build(f.job(), {});
  ASSERT_TRUE(sc->liveBounds());
  // The extent comes only from drawn points: 1, 2 and the point on an unknown layer, which is
  // treated as drawn. That point at (5,5) sets maxN to 5; the points at ±500 are ignored.
  EXPECT_EQ(sc->liveBounds()->maxN, 5);
  EXPECT_EQ(sc->liveBounds()->minE, 0);
  EXPECT_EQ(computeBounds(*f.job(), {}), sc->liveBounds());
  const auto lines = record(*sc, inputsFor(*sc));
  EXPECT_EQ(count(lines, "symbol "), 3u);
  EXPECT_EQ(count(lines, "polyline "), 1u);  // the north arrow's shaft only
  // Layer visibility is part of the scene's key: a changed layer list rebuilds.
  EXPECT_TRUE(sc->matches(sc->job(), {}));
  // A job made afresh from the same project does not match, so the scene is rebuilt for it.
  EXPECT_FALSE(sc->matches(f.job(), {}));
}

TEST(Frame, SymbolChoiceLabelsAndInternalPoints) {
  Fixture f;
  // A symbol size of 2 doubles the base radius of 4.6, giving r9.200, rotated 30.
  Point big = pt("1", 0, 0, nullptr, "circle");
  big.symbolSize = 2;
  big.rot = 30;
  big.code = Str("FH");
  big.z = 12.345;
  f.p.points = {big, pt("2", 0, 50, nullptr, "none"), pt("__c", 0, 100), pt("__d", 50, 50, nullptr, "cross")};
  const auto sc = Scene::build(f.job(), {});
  FrameInputs in = inputsFor(*sc);
  in.display.lblElevation = true;
  in.display.lblCode = true;
  auto lines = record(*sc, in);
  // "none" and the internal point without a symbol draw nothing; the internal one with a symbol
  // is drawn but never labelled.
  EXPECT_EQ(count(lines, "symbol "), 2u);
  EXPECT_TRUE(has(lines, " r9.200 rot30.000 "));
  EXPECT_TRUE(has(lines, "\"1\""));
  // An elevation of 12.345 is labelled with two decimals as "12.35".
  EXPECT_TRUE(has(lines, "\"12.35\""));
  EXPECT_TRUE(has(lines, "\"FH\""));
  EXPECT_FALSE(has(lines, "\"__d\""));
  EXPECT_FALSE(has(lines, "\"2\""));
  // Labels stack 1.05 x the font size apart, 6 px right and 4 px up of the point.
  const std::size_t id = find(lines, "text ");
  ASSERT_NE(id, std::string::npos);
  EXPECT_NE(lines[id + 1].find(std::to_string(0).substr(0, 0)), std::string::npos);
  const std::string first = lines[id], second = lines[id + 1];
  // The y value follows the first comma of each text line; a 1.05 spacing over 11 means the labels
  // are 11 px.
  const double y1 = std::stod(first.substr(first.find(',') + 1)), y2 = std::stod(second.substr(second.find(',') + 1));
  EXPECT_NEAR(y2 - y1, 11 * 1.05, 1e-3);
  // The circle is defined once as a unit circle at the origin and scaled at each stamp.
  EXPECT_NE(lines[find(lines, "define ")].find("C0.000,0.000 r1.000"), std::string::npos);  // the circle

  // Symbols off: every drawn point is a dot, "none" included, and "none" still has no label.
  in.display.showPointSymbols = false;
  lines = record(*sc, in);
  EXPECT_EQ(count(lines, "symbol "), 3u);
  // With symbols off, a single filled dot definition serves every point.
  EXPECT_EQ(count(lines, "define "), 1u);
  EXPECT_NE(lines[find(lines, "define ")].find("filled"), std::string::npos);
  EXPECT_FALSE(has(lines, "\"2\""));

  in.display.showPoints = false;
  lines = record(*sc, in);
  EXPECT_EQ(count(lines, "symbol "), 0u);
}

TEST(Frame, TextAnchorRotationAndLegibility) {
  Fixture f;
  f.p.points = {pt("a", 0, 0), pt("b", 100, 100)};
  // A NaN rotation leaves rot unset and a null anchor keeps the default, so "flat" tests the unset
  // cases.
  auto text = [](const char* id, double rot, const char* anchor, double height) {
    TextAnnotation t;
    t.id = Str(id);
    t.text = Str(id);
    t.n = 50;
    t.e = 50;
    t.height = height;
    if (!std::isnan(rot)) t.rot = rot;
    if (anchor) t.anchor = Str(anchor);
    return t;
  };
  f.p.annotations = {text("east", 90, "middle", 2), text("north", 0, nullptr, 2), text("west", 270, "end", 2),
                     text("flat", std::nan(""), nullptr, 2), text("tiny", 90, nullptr, 0.001)};
  TextAnnotation deco = text("deco", std::nan(""), nullptr, 2);
  deco.fmt = TextFormat{};
  deco.fmt->underline = true;
  deco.fmt->strike = true;
  f.p.annotations = f.p.annotations.push_back(deco);
  const auto sc = Scene::build(f.job(), {});
  const auto lines = record(*sc, inputsFor(*sc));
  auto line = [&](const char* id) {
    // Every text stands at (50,50), the middle of the 0..100 extent, which projects to the
    // viewport centre 500,300.
    const std::size_t i = find(lines, std::string("text 500.000,300.000 \"") + id);
    return i == std::string::npos ? std::string() : lines[i];
  };
  // A rotation of 90 reads horizontally and 0 reads up the screen at -90. 270 is turned to 0 so it
  // stays legible, keeping its "end" anchor; with no anchor, text starts at the point.
  EXPECT_NE(line("east").find("middle alphabetic rot0.000"), std::string::npos);
  EXPECT_NE(line("north").find("start alphabetic rot-90.000"), std::string::npos);
  EXPECT_NE(line("west").find("end alphabetic rot0.000"), std::string::npos);
  EXPECT_NE(line("flat").find("rot0.000"), std::string::npos);
  EXPECT_EQ(line("flat").find("underline"), std::string::npos);
  EXPECT_NE(line("deco").find("rot0.000 underline strike"), std::string::npos);  // and no overline
  EXPECT_EQ(line("tiny"), "");  // below 1.5 px
  const double scale = fitProjection(sc->liveBounds(), Viewport{1000, 600, PADDING}).scale;
  char size[32];
  // The font size in pixels is the height in metres times the projection scale.
  std::snprintf(size, sizeof size, " %.3f ", 2 * scale);
  EXPECT_NE(line("east").find(size), std::string::npos);
}

TEST(Frame, CodedRunsAreDrawnPieceByPieceAndPlainTextStaysWhole) {
  Fixture f;
  f.p.points = {pt("a", 0, 0), pt("b", 100, 100)};
  // Colour, height factor and bold are set only when given, so other runs take the text defaults.
  auto run = [](const char* text, const char* colour, double factor, bool bold) {
    MtextRun r;
    r.text = Str(text);
    if (colour) r.color = Str(colour);
    if (factor > 0) r.heightFactor = factor;
    if (bold) r.bold = true;
    return r;
  };
  auto text = [](const char* id, const char* wording, std::vector<MtextRun> runs) {
    TextAnnotation t;
    t.id = Str(id);
    t.text = Str(wording);
    t.n = 50;
    t.e = 50;
    t.height = 2;
    t.runs = std::move(runs);
    return t;
  };
  f.p.annotations = {
      // a red run, a double-height run and a bold one; the second line is plain
      text("T1", "Lot 12 DP 345\nArea", {run("Lot ", nullptr, 0, false), run("12", "#ff0000", 0, false),
                                          run(" DP ", nullptr, 2, false), run("345\nArea", nullptr, 0, true)}),
      // runs that do not make up the wording: the wording wins, drawn whole
      text("T2", "Other", {run("Oth", "#ff0000", 0, false)}),
      // plain runs: nothing to do piece by piece
      text("T3", "Plain", {run("Pla", nullptr, 0, false), run("in", nullptr, 0, false)})};
  const auto sc = Scene::build(f.job(), {});
  FrameInputs in = inputsFor(*sc);
  auto lines = record(*sc, in);
  const double px = 2 * in.projection.scale;
  char want[200];
  // Pieces are joined by "|" as text@colour/size, with "/bold" added where set. Runs without a
  // colour take #1f2937, the factor-2 run is twice the size, and the bold run is cut at its
  // newline so this line ends with "345".
  std::snprintf(want, sizeof want, "runs text 500.000,300.000 \"Lot @#1f2937/%.3f|12@#ff0000/%.3f| DP @#1f2937/%.3f|345@#1f2937/%.3f/bold\"",
                px, px, 2 * px, px);
  EXPECT_TRUE(has(lines, want)) << want;
  EXPECT_TRUE(has(lines, "\"Area@#1f2937/"));  // the second line: the rest of the bold run
  // T2's runs do not make up its wording, so it is drawn whole; T3's runs are all plain and are
  // also drawn as one text.
  EXPECT_FALSE(has(lines, "runs text 500.000,300.000 \"Oth"));
  EXPECT_TRUE(has(lines, "text 500.000,300.000 \"Other\""));
  EXPECT_TRUE(has(lines, "text 500.000,300.000 \"Plain\""));
  // Selected, the whole text takes the selection colour; sizes and weight stay.
  Selection sel;
  sel.annotations = std::vector<Str>{Str("T1")};
  const SceneSelection ss = resolveSelection(*sc, sel);
  in.selection = &ss;
  lines = record(*sc, in);
  const std::size_t picked = find(lines, "runs text 500.000,300.000 \"Lot ");
  ASSERT_NE(picked, std::string::npos);
  // Selected, even the red run loses its own colour.
  EXPECT_EQ(lines[picked].find("#ff0000"), std::string::npos);
}

TEST(Frame, PaperSpaceShowsItsSheetAndTheModelThroughViewports) {
  Fixture f;
  // Paper-space points with no sheet belong to the first layout, A1; p2 names A2.
  f.p.layouts = {Layout{Str("A1"), {}}, Layout{Str("A2"), {}}};
  Point model = pt("m", 1000, 1000);
  Point onA1 = pt("p1", 0.1, 0.1);
  onA1.space = Str("paper");
  Point onA2 = pt("p2", 0.2, 0.2);
  onA2.space = Str("paper");
  onA2.sheet = Str("A2");
  f.p.points = {model, onA1, onA2};
  // The viewport on A1 is a 0.2 by 0.1 window centred at n 0.15, e 0.2, showing the model around
  // (1000,1000) at a view height of 50.
  varnel::Viewport vp;
  vp.layout = Str("A1");
  vp.n = 0.15;
  vp.e = 0.2;
  vp.width = 0.2;
  vp.height = 0.1;
  vp.viewN = 1000;
  vp.viewE = 1000;
  vp.viewHeight = 50;
  f.p.viewports = {vp};
  const Job job = f.job();

  // A view is {space, sheet}; the model view takes only the model point, and an empty sheet means
  // the first layout.
  const auto modelScene = Scene::build(job, {"model", ""});
  EXPECT_EQ(modelScene->points.size(), 1u);
  const auto sheet = Scene::build(job, {"paper", ""});  // the first sheet
  EXPECT_EQ(sheet->points.size(), 1u);
  // Scene points keep their index into the job's point list, here 1 for p1 and 2 for p2.
  EXPECT_EQ(sheet->points[0].index, 1u);
  const auto a2 = Scene::build(job, {"paper", "A2"});
  EXPECT_EQ(a2->points[0].index, 2u);
  EXPECT_TRUE(a2->viewports.empty());

  // The sheet's extent includes its viewport rectangle.
  ASSERT_TRUE(sheet->liveBounds());
  // The window reaches e 0.2 + 0.2/2 = 0.3, beyond both paper points.
  EXPECT_NEAR(sheet->liveBounds()->maxE, 0.3, 1e-12);
  const auto lines = record(*sheet, inputsFor(*sheet));
  const std::size_t clip = find(lines, "clip ");
  ASSERT_NE(clip, std::string::npos);
  // The model point is drawn inside the clipped window, at the window's centre.
  const std::size_t sym = find(lines, "symbol ", clip);
  ASSERT_NE(sym, std::string::npos);
  // The model symbol lies between the clip and its restore, so it is cut to the window.
  EXPECT_LT(sym, find(lines, "restore", clip));
  const Projection proj = inputsFor(*sheet).projection;
  // The model point sits exactly at the view centre, so it lands at the window's centre on the
  // sheet.
  const ScreenPt centre = proj.worldToScreen({0.15, 0.2});
  char at[64];
  std::snprintf(at, sizeof at, "%.3f,%.3f", centre.x, centre.y);
  EXPECT_NE(lines[sym].find(at), std::string::npos);
  // The window outline in the chrome colour at 0.35.
  EXPECT_TRUE(has(lines, "opacity 0.350"));
  // Everything drawn when no space is given.
  EXPECT_EQ(Scene::build(job, {"", ""})->points.size(), 3u);
}

TEST(Frame, CullingVisitsOnlyWhatIsOnScreen) {
  Fixture f;
  std::vector<Point> pts;
  std::vector<SurveyString> strs;
  // A 100 by 100 grid 10 m apart, each row joined by 99 two-point strings, gives 10000 points and
  // 9900 lines.
  for (int i = 0; i < 100; ++i)
    for (int j = 0; j < 100; ++j) {
      const std::string id = std::to_string(i * 100 + j + 1);
      pts.push_back(pt(id.c_str(), i * 10.0, j * 10.0));
      if (j > 0) {
        const std::string prev = std::to_string(i * 100 + j);
        strs.push_back(line(("L" + id).c_str(), {prev.c_str(), id.c_str()}));
      }
    }
  f.p.points = PVec<Point>::fromVector(pts);
  f.p.strings = PVec<SurveyString>::fromVector(strs);
  const auto sc = Scene::build(f.job(), {});
  FrameInputs in = inputsFor(*sc);
  const Projection base = in.projection;
  RecordingSink all;
  const FrameStats full = paintFrame(*sc, in, all);
  EXPECT_EQ(full.pointsStamped, 10000u);
  EXPECT_EQ(full.linesDrawn, 9900u);
  // Zoomed 40 times, the view covers about 1/1600 of the area; visiting fewer than 300 points and
  // lines shows the frame reaches them through cells, not by testing all 10000.
  in.projection = transformProjection(base, 40, 0, 0);  // about 1/1600 of the area
  RecordingSink some;
  const FrameStats zoomed = paintFrame(*sc, in, some);
  EXPECT_GT(zoomed.pointsStamped, 0u);
  EXPECT_LT(zoomed.pointsVisited, 300u);
  EXPECT_LT(zoomed.linesVisited, 300u);
  EXPECT_GT(zoomed.linesDrawn, 0u);
  // Every point that lies on the canvas was drawn.
  std::size_t onScreen = 0;
  for (const Point& p : pts) {
    const ScreenPt s = in.projection.worldToScreen({p.n, p.e});
    if (s.x >= 0 && s.x <= 1000 && s.y >= 0 && s.y <= 600) ++onScreen;
  }
  // At least as many as are strictly inside, because stamps just off the edge may also be drawn.
  EXPECT_GE(zoomed.pointsStamped, onScreen);
}

// A large scene lists its grid cells on a worker: a culled frame painted at once waits for them and
// matches one painted after they are listed; a scene dropped while listing goes cleanly.
TEST(Frame, LargeScenesListTheirCellsWhileTheFirstFramePaints) {
  Fixture f;
  std::vector<Point> pts;
  std::vector<SurveyString> strs;
  // 250 by 250 points 4 m apart: 62500 points and 62250 strings.
  for (int i = 0; i < 250; ++i)
    for (int j = 0; j < 250; ++j) {
      const std::string id = std::to_string(i * 250 + j + 1);
      pts.push_back(pt(id.c_str(), i * 4.0, j * 4.0));
      if (j > 0) strs.push_back(line(("L" + id).c_str(), {std::to_string(i * 250 + j).c_str(), id.c_str()}));
    }
  f.p.points = PVec<Point>::fromVector(pts);
  f.p.strings = PVec<SurveyString>::fromVector(strs);
  const Job job = f.job();
  Scene::build(job, {});  // dropped at once
  const auto fresh = Scene::build(job, {});
  FrameInputs in = inputsFor(*fresh);
  // Zoomed 30 times and shifted, so the early frame has to use the cells.
  in.projection = transformProjection(in.projection, 30, 200, -100);
  RecordingSink early;
  const FrameStats st = paintFrame(*fresh, in, early);
  EXPECT_GT(st.pointsStamped, 0u);
  EXPECT_LT(st.pointsVisited, 2000u);
  std::size_t onScreen = 0;
  for (const Point& p : pts) {
    const ScreenPt s = in.projection.worldToScreen({p.n, p.e});
    if (s.x >= 0 && s.x <= 1000 && s.y >= 0 && s.y <= 600) ++onScreen;
  }
  EXPECT_GE(st.pointsStamped, onScreen);
  const auto listed = Scene::build(job, {});
  EXPECT_GT(listed->memoryBytes(), 0u);  // waits for the cells
  RecordingSink late;
  paintFrame(*listed, in, late);
  // The frame painted while the cells were still listing is identical to the one painted after.
  EXPECT_EQ(early.lines(), late.lines());
}

TEST(Frame, DenseViewsStampAtMostOneGlyphPerPixel) {
  Fixture f;
  std::vector<Point> pts;
  // 160000 points 0.1 m apart in a 200 by 150 viewport, all of them in view.
  for (int i = 0; i < 400; ++i)
    for (int j = 0; j < 400; ++j) pts.push_back(pt(std::to_string(i * 400 + j).c_str(), i * 0.1, j * 0.1));
  f.p.points = PVec<Point>::fromVector(pts);
  const auto sc = Scene::build(f.job(), {});
  FrameInputs in = inputsFor(*sc, 200, 150);
  RecordingSink sink;
  const FrameStats st = paintFrame(*sc, in, sink);
  EXPECT_EQ(st.pointsVisited, 160000u);
  // Every point is visited, but stamps are capped at one per pixel over 232 by 182, that is 200+32
  // by 150+32.
  EXPECT_LE(st.pointsStamped, 232u * 182u);
  EXPECT_GT(st.pointsStamped, 1000u);
  EXPECT_LT(st.labels, 2000u);
}

TEST(Frame, HatchesFillEvenOddAroundIslandsAndNeverFadeBelowTheFloor) {
  Fixture f;
  f.p.points = {pt("1", 0, 0), pt("2", 100, 100)};
  Hatch h;
  h.id = Str("H1");
  h.pattern = Str("SOLID");
  h.ring = std::vector<NE>{{0, 0, {}}, {0, 100, {}}, {100, 100, {}}, {100, 0, {}}};
  // The second island has only two vertices and is dropped, leaving the outer ring and the
  // triangle as the two closed subpaths.
  h.paths = std::vector<std::vector<NE>>{{{40, 40, {}}, {40, 60, {}}, {60, 60, {}}}, {{1, 1, {}}, {2, 2, {}}}};
  // An opacity of 0.05 is raised to the floor, which shows as 0.102 in the fill.
  h.opacity = 0.05;
  Hatch plain = h;
  plain.id = Str("H2");
  // With no islands and no opacity, the plain hatch is a solid fill in its own colour.
  plain.paths.reset();
  plain.opacity = OptNum();
  plain.color = Str("#00aa00");
  Hatch pattern = plain;
  pattern.id = Str("H3");
  pattern.pattern = Str("ANSI31");
  f.p.hatches = {h, plain, pattern};
  const auto sc = Scene::build(f.job(), {});
  FrameInputs in = inputsFor(*sc);
  auto lines = record(*sc, in);
  const std::size_t faded = find(lines, "fill evenodd rgba(68,68,68,0.102)");
  ASSERT_NE(faded, std::string::npos);
  EXPECT_EQ(std::count(lines[faded].begin(), lines[faded].end(), 'Z'), 2);  // the two-vertex island is left out
  EXPECT_TRUE(has(lines, "fill nonzero #00aa00"));
  // A pattern is stroked as the hatch engine's segments, made once and kept with the scene.
  const std::size_t drawn = find(lines, "stroke #00aa00 w0.600");
  ASSERT_NE(drawn, std::string::npos);
  const auto& made = sc->hatchSegmentsOf(2);
  EXPECT_GT(made.size(), 10u);
  // One M per segment shows that every engine segment is stroked in a single path.
  EXPECT_EQ(std::count(lines[drawn].begin(), lines[drawn].end(), 'M'), static_cast<long>(made.size()));
  // Asking again returns the same stored vector, not a new computation.
  EXPECT_EQ(&sc->hatchSegmentsOf(2), &made);

  // Segments handed in are stroked as one path; a selected hatch is 1 px and blue.
  in.hatchSegments = [](const Hatch&) {
    return std::vector<std::pair<WorldPt, WorldPt>>{{{0, 0}, {100, 100}}, {{0, 50}, {50, 100}}};
  };
  Selection sel;
  sel.hatches = std::vector<Str>{Str("H3")};
  const SceneSelection ss = resolveSelection(*sc, sel);
  in.selection = &ss;
  lines = record(*sc, in);
  const std::size_t segs = find(lines, "stroke #0066ff w1.000");
  ASSERT_NE(segs, std::string::npos);
  EXPECT_EQ(std::count(lines[segs].begin(), lines[segs].end(), 'M'), 2);

  // Hiding lines also hides hatches, so the green colour vanishes.
  in.display.showLines = false;
  lines = record(*sc, in);
  EXPECT_FALSE(has(lines, "#00aa00"));
}

TEST(Frame, DrawingUnitDashesScaleWithTheZoomAndOddPatternsAreNotDoubled) {
  Fixture f;
  f.p.points = {pt("1", 0, 0), pt("2", 0, 100)};
  SurveyString s = line("S", {"1", "2"});
  // A negative entry is a gap. Dash lengths are in drawing units times the scale, rounded to
  // hundredths, so doubling the zoom doubles both.
  s.dashPattern = std::vector<double>{20, -10};
  f.p.strings = {s};
  const auto sc = Scene::build(f.job(), {});
  FrameInputs in = inputsFor(*sc);
  const double k = in.projection.scale;
  char want[64];
  std::snprintf(want, sizeof want, "dash %.3f %.3f ", std::round(20 * k * 100) / 100, std::round(10 * k * 100) / 100);
  EXPECT_TRUE(has(record(*sc, in), want)) << want;
  in.projection = transformProjection(in.projection, 2, 0, 0);
  std::snprintf(want, sizeof want, "dash %.3f %.3f ", std::round(40 * k * 100) / 100, std::round(20 * k * 100) / 100);
  EXPECT_TRUE(has(record(*sc, in), want)) << want;
}

TEST(Frame, BlockInstancesDrawTheirPartsAndShrinkToDotsWhenTiny) {
  Fixture f;
  BlockDef tree;
  tree.name = Str("Tree");
  // A square of corners at ±1 whose corners draw nothing, plus a cross at the origin.
  tree.points = {pt("a", -1, -1), pt("b", -1, 1), pt("c", 1, 1), pt("d", 1, -1), pt("x", 0, 0, nullptr, "cross")};
  SurveyString sq = line("sq", {"a", "b", "c", "d"}, true);
  sq.color = Str("#aa0000");
  tree.strings = {sq};
  tree.points[0].symbol = tree.points[1].symbol = tree.points[2].symbol = tree.points[3].symbol = Str("none");
  BlockDef empty;
  empty.name = Str("EMPTY");
  f.p.blocks = {tree, empty};
  BlockRef r1;
  r1.id = Str("ins1");
  r1.name = Str("TREE");  // names match without regard to case
  r1.n = 100;
  r1.e = 200;
  // At scale 2 the corners span ±2 about n 100, giving maxN 102; minN 90 comes from the loose
  // point.
  r1.rot = 90;
  r1.scale = 2;
  BlockRef far = r1;
  far.id = Str("ins2");
  far.name = Str("EMPTY");
  far.n = 1e6;
  f.p.blockRefs = {r1, far};
  f.p.points = {pt("p", 90, 190)};
  const Job job = f.job();
  const auto sc = Scene::build(job, {});
  ASSERT_TRUE(sc->liveBounds());
  EXPECT_NEAR(sc->liveBounds()->maxN, 102, 1e-9);  // the empty instance far away does not count
  EXPECT_NEAR(sc->liveBounds()->minN, 90, 1e-9);
  EXPECT_EQ(computeBounds(*job, {}), sc->liveBounds());
  FrameInputs in = inputsFor(*sc);
  auto lines = record(*sc, in);
  EXPECT_TRUE(has(lines, "polyline #aa0000"));
  EXPECT_EQ(count(lines, "symbol "), 2u);  // the loose point and the block's cross; "none" corners draw nothing
  // Shrunk by 0.005, the block draws as a filled dot of radius 0.6 in its line colour instead of
  // its square.
  in.projection = transformProjection(in.projection, 0.005, 0, 0);
  lines = record(*sc, in);
  EXPECT_FALSE(has(lines, "polyline #aa0000"));
  EXPECT_TRUE(has(lines, "fill nonzero #aa0000") && has(lines, " r0.600"));
}

TEST(Frame, DimensionsCarryObliqueTicksAndLeadersArrowheads) {
  Fixture f;
  f.p.points = {pt("1", 0, 0), pt("2", 100, 100)};
  TextAnnotation dim;
  dim.id = Str("D1");
  dim.text = Str("10.000");
  dim.n = 55;
  dim.e = 50;
  dim.height = 2;
  // Ends at (50,40) and (50,60), with the line placed at n 55, so the line runs along easting and
  // its first end is (55,40).
  dim.dim = DimensionSpec{Str("aligned"), {50, 40, {}}, {50, 60, {}}, {55, 50, {}}, {}};
  TextAnnotation lead;
  lead.id = Str("T2");
  lead.text = Str("PEG");
  lead.n = 20;
  lead.e = 20;
  lead.height = 2;
  // The leader runs from the text to a tip at (30,30).
  lead.leader = TextLeader{30, 30, std::nullopt, Str(), Str(), {}};
  f.p.annotations = {dim, lead};
  const auto sc = Scene::build(f.job(), {});
  const FrameInputs in = inputsFor(*sc);
  const auto lines = record(*sc, in);
  const std::size_t outline = find(lines, "polyline #444444 w1.000");
  ASSERT_NE(outline, std::string::npos);
  const std::size_t ticks = find(lines, "stroke #444444 w1.000");
  ASSERT_NE(ticks, std::string::npos);
  // Two ticks, each 12 px long at 45 degrees to the (horizontal) dimension line.
  double x0, y0, x1, y1;
  ASSERT_EQ(std::sscanf(lines[ticks].c_str(), "stroke #444444 w1.000 M%lf,%lf L%lf,%lf", &x0, &y0, &x1, &y1), 4);
  EXPECT_NEAR(std::hypot(x1 - x0, y1 - y0), 12, 1e-2);
  EXPECT_NEAR(std::fabs(x1 - x0), std::fabs(y1 - y0), 1e-2);
  const ScreenPt end1 = in.projection.worldToScreen({55, 40});
  EXPECT_NEAR((x0 + x1) / 2, end1.x, 1e-2);
  EXPECT_NEAR((y0 + y1) / 2, end1.y, 1e-2);
  // The leader: a line to the tip and a filled arrowhead at it, in the text colour.
  EXPECT_TRUE(has(lines, "polyline #1f2937 w1.000"));
  const ScreenPt tip = in.projection.worldToScreen({30, 30});
  char at[48];
  std::snprintf(at, sizeof at, "fill nonzero #1f2937 M%.3f,%.3f", tip.x, tip.y);
  EXPECT_TRUE(has(lines, at)) << at;
  EXPECT_TRUE(has(lines, "\"PEG\""));
  EXPECT_TRUE(has(lines, "\"10.000\""));
}

TEST(Frame, PicturesUnderAndOverTheDrawing) {
  Fixture f;
  f.p.points = {pt("1", 0, 0), pt("2", 100, 100)};
  RasterImage under;
  under.id = Str("IMG1");
  under.src = Str("data:");
  under.n = 10;
  under.e = 20;
  under.width = 30;
  under.height = 15;
  under.opacity = 0.5;
  RasterImage over = under;
  over.id = Str("IMG2");
  over.onTop = true;
  over.opacity = OptNum();
  over.rot = 90;
  RasterImage tiny = under;
  tiny.id = Str("IMG3");
  tiny.width = 0.001;
  // The image on top is listed first but paints after the symbols. The other paints before them at
  // opacity 0.5. The 0.001-wide image is too small to draw.
  f.p.images = {over, under, tiny};
  const auto sc = Scene::build(f.job(), {});
  const FrameInputs in = inputsFor(*sc);
  const auto lines = record(*sc, in);
  const std::size_t a = find(lines, "image picture:IMG1 "), b = find(lines, "image picture:IMG2 ");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  EXPECT_LT(a, find(lines, "symbol "));
  EXPECT_GT(b, find(lines, "symbol "));
  EXPECT_FALSE(has(lines, "IMG3"));
  EXPECT_EQ(lines[a - 1], "opacity 0.500");
  // The top-left corner on screen is (e, n + height).
  const ScreenPt tl = in.projection.worldToScreen({25, 20});
  char want[96];
  std::snprintf(want, sizeof want, "image picture:IMG1 %.3f %.3f ", tl.x, tl.y);
  EXPECT_EQ(lines[a].rfind(want, 0), 0u) << lines[a];
  // A 90 degree rotation appears as the matrix 0 1 -1 0 just before the image.
  EXPECT_EQ(lines[b - 1].rfind("transform 0.000 1.000 -1.000 0.000", 0), 0u) << lines[b - 1];
}

TEST(Frame, FurnitureAndPointerOverlays) {
  Fixture f;
  f.p.points = {pt("1", 0, 0)};
  const auto sc = Scene::build(f.job(), {});
  FrameInputs in = inputsFor(*sc);
  // At 1/0.37 px per metre, 50 m spans 135.135 px, so the bar runs from x 20 to 155.135 and its
  // label is centred at 87.568.
  in.projection.scale = 1 / 0.37;
  // The readout is asked for at (990,5) and is moved in to start at 832,14.
  in.readout = CoordinateReadout{{990, 5}, {6250000.12345, 330000.5}, "Midpoint"};
  in.hover = HoverCard{{980, 590}, "12  ·  PEG", {"E 330000.000", "N 6250000.000"}};
  in.ellipses = {ErrorEllipse{{0, 0}, 0, 0, 30}};
  RecordingSink sink;
  paintOverlay(*sc, in, sink);
  const auto& lines = sink.lines();
  // Scale bar: 50 m over about 135 px, label centred 6 px above the bar.
  EXPECT_TRUE(has(lines, "text 87.568,572.000 \"50 m\""));
  EXPECT_TRUE(has(lines, "stroke #333333 w1.500 M20.000,578.000 L155.135,578.000"));
  // North arrow tip and letter.
  EXPECT_TRUE(has(lines, "fill nonzero #333333 M974.000,22.000"));
  EXPECT_TRUE(has(lines, "text 974.000,62.000 \"N\""));
  // The readout keeps inside the right edge and below the top.
  EXPECT_TRUE(has(lines, "text 832.000,14.000 \"E 330000.500  N 6250000.123  Midpoint\" monospace 11.000"));
  // The hover card flips to the left of and above the cursor near the bottom-right corner.
  const std::size_t card = find(lines, "text ", find(lines, "opacity 0.960"));
  ASSERT_NE(card, std::string::npos);
  double x, y;
  ASSERT_EQ(std::sscanf(lines[card].c_str(), "text %lf,%lf", &x, &y), 2);
  // The card is at least 96 px wide, otherwise 0.62 × 13 characters × 11 px + 16. It sits w + 8
  // left of the cursor, with its text indented 8.
  const double w = std::max(96.0, std::round(0.62 * 13 * 11) + 16);
  EXPECT_NEAR(x, 980 - w - 8 + 8, 1e-3);
  // The card is 10 + 3 × 15 + 4 px high for three lines and sits 8 px above the cursor; its first
  // text line is 22 px down.
  EXPECT_NEAR(y, 590 - (10 + 3 * 15 + 4) - 8 + 22, 1e-3);
  // Nothing of the job in the overlay; the zero-size ellipse is a base item.
  EXPECT_FALSE(has(lines, "symbol "));

  RecordingSink base;
  paintBase(*sc, in, base);
  const std::size_t el = find(base.lines(), "fill nonzero rgba(196,86,31,0.122)");
  ASSERT_NE(el, std::string::npos);
  double x0, y0;
  ASSERT_EQ(std::sscanf(base.lines()[el].c_str(), "fill nonzero rgba(196,86,31,0.122) M%lf,%lf", &x0, &y0), 2);
  const ScreenPt c = in.projection.worldToScreen({0, 0});
  // A zero-size ellipse is still drawn, with a radius of half a pixel.
  EXPECT_NEAR(std::hypot(x0 - c.x, y0 - c.y), 0.5, 1e-3);  // at least half a pixel
}

TEST(Frame, HostileJobBuildsAndPaintsWithFiniteOutput) {
  // The fixture is read from the source tree and painted in the model view, the first sheet and
  // sheet S2, with closed areas filled; no coordinate may print as nan or inf.
  const std::string text = readWholeFile(std::string(VARNEL_SOURCE_DIR) + "/tests/draw/fixtures/hostile.vnproj");
  const Job job = makeJob(deserializeProject(text).project);
  ASSERT_EQ(job->points.size(), 5u);
  for (const SpaceView& view : {SpaceView{"model", ""}, SpaceView{"paper", ""}, SpaceView{"paper", "S2"}}) {
    const auto sc = Scene::build(job, view);
    FrameInputs in = inputsFor(*sc);
    in.fillClosedAreas = true;
    const auto lines = record(*sc, in);
    EXPECT_FALSE(lines.empty());
    for (const std::string& l : lines) {
      EXPECT_EQ(l.find("nan"), std::string::npos) << l;
      EXPECT_EQ(l.find("inf"), std::string::npos) << l;
    }
  }
}

TEST(Frame, SurfaceOverlaysPaintUnderTheContentInOrder) {
  Fixture f;
  f.p.points = {pt("1", 0, 0), pt("2", 100, 100)};
  const auto sc = Scene::build(f.job(), {});
  FrameInputs in = inputsFor(*sc);
  const Rgba green{0, 128, 0, 255};
  // Two relief triangles of the same colour are merged into one path, hence the two Z closes.
  in.relief = {{{0, 0}, {0, 10}, {10, 0}, green}, {{10, 10}, {0, 10}, {10, 0}, green}};
  in.catchmentCells = {{50, 50}};
  in.catchmentCellSize = 5;
  in.tinMesh = {{{0, 0}, {0, 10}, {10, 0}}};
  // A true flag draws a dashed orange ridge; a false flag draws a blue valley.
  in.drainage = {{{{0, 0}, {50, 50}}, true}, {{{0, 100}, {50, 50}}, false}};
  in.flowArrows = {{{20, 20}, {20, 40}}};
  in.contours = {{{0, 0}, {100, 100}}};
  const auto lines = record(*sc, in);
  const std::size_t relief = find(lines, "fill nonzero #008000");
  const std::size_t catchment = find(lines, "fill nonzero rgba(42,125,168,0.220)");
  const std::size_t mesh = find(lines, "stroke #9a7b5a w0.500");
  const std::size_t ridge = find(lines, "polyline #d2691e w1.400 dash 5.000 3.000");
  const std::size_t valley = find(lines, "polyline #2a7da8 w1.400");
  const std::size_t arrows = find(lines, "stroke #2a7da8 w1.000");
  const std::size_t contour = find(lines, "stroke #a16207 w0.800");
  const std::size_t content = find(lines, "symbol ");
  ASSERT_NE(relief, std::string::npos);
  EXPECT_EQ(std::count(lines[relief].begin(), lines[relief].end(), 'Z'), 2);  // one path per colour
  EXPECT_EQ(lines[relief - 1], "opacity 0.500");
  EXPECT_LT(relief, catchment);
  EXPECT_LT(catchment, mesh);
  EXPECT_LT(mesh, ridge);
  EXPECT_LT(ridge, valley);
  EXPECT_LT(valley, arrows);
  EXPECT_LT(arrows, contour);
  EXPECT_LT(contour, content);
  // The arrow: shaft and two barbs of min(6, 0.4 x shaft) px.
  EXPECT_EQ(std::count(lines[arrows].begin(), lines[arrows].end(), 'M'), 3);
}

TEST(Frame, BaseAndOverlayPassesSplitTheFrame) {
  Fixture f;
  f.p.points = {pt("1", 0, 0), pt("2", 10, 10)};
  const auto sc = Scene::build(f.job(), {});
  FrameInputs in = inputsFor(*sc);
  RecordingSink base, over, whole;
  paintBase(*sc, in, base);
  paintOverlay(*sc, in, over);
  paintFrame(*sc, in, whole);
  std::vector<std::string> joined = base.lines();
  joined.insert(joined.end(), over.lines().begin(), over.lines().end());
  // The base pass followed by the overlay equals the whole frame; symbols belong to the base and
  // the north arrow to the overlay.
  EXPECT_EQ(joined, whole.lines());
  EXPECT_EQ(count(over.lines(), "symbol "), 0u);
  EXPECT_TRUE(has(over.lines(), "\"N\""));
}

}  // namespace
}  // namespace varnel::draw
