/*
 * Checks how text annotations are placed on screen and measured. textPlacement turns a world
 * bearing, anchor and height into a screen rotation, anchor and pixel size through a Projection.
 * leaderTextPlacement and drawnAnnotation replace the stored position, bearing and anchor when an
 * annotation carries a usable leader. textLines and runLines split wording and styled runs into
 * lines. textShapeTransform, labelBox and boxesOverlap handle width, slant and clash tests, and
 * the font functions map keys to family lists.
 */
#include "draw/text.h"

// GCC 12 reports a false -Wrestrict inside std::string's operator+ (GCC bug 105329).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace varnel::draw {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Projection with no twist, centred on the given north and east, with scale in pixels per metre.
// Other fields keep their defaults, which put the screen centre at (500, 300).
Projection northUp(double centreN, double centreE, double scale) {
  Projection p;
  p.centreN = centreN;
  p.centreE = centreE;
  p.scale = scale;
  return p;
}

// Annotation LOT 12 of height 2 at (n, e), with an optional bearing. The anchor stays unset unless
// one is given.
TextAnnotation note(double n, double e, OptNum rot, const char* anchor = nullptr) {
  TextAnnotation t;
  t.id = Str("T1");
  t.text = Str("LOT 12");
  t.n = n;
  t.e = e;
  t.height = 2;
  t.rot = rot;
  if (anchor) t.anchor = Str(anchor);
  return t;
}

TEST(TextPlacement, BearingsTurnOnScreenAndNeverReadUpsideDown) {
  struct Case {
    OptNum rot;
    double want;
  };
  // The screen angle is the bearing less 90°, folded by 180° into [−90°, 90°). So 135 gives 45,
  // 315 gives 225 − 180 = 45, and −30 gives −120 + 180 = 60. A missing or NaN bearing reads
  // horizontally.
  const Case cases[] = {
      {OptNum(), 0},   // no bearing: horizontal
      {kNaN, 0},
      {90, 0},         // due east: ordinary text
      {270, 0},
      {0, -90},        // up the page, reading from bottom to top
      {180, -90},
      {45, -45},       // rising to the right
      {135, 45},       // falling to the right
      {315, 45},
      {225, -45},
      {-30, 60},
  };
  const Projection proj = northUp(100, 200, 10);
  for (const auto& c : cases) {
    const TextPlacement tp = textPlacement(note(100, 200, c.rot), proj);
    EXPECT_NEAR(tp.rotateDeg, c.want, 1e-9) << c.rot.v;
    // Height 2 at 10 pixels per metre gives 20-pixel text.
    EXPECT_DOUBLE_EQ(tp.fontPx, 20);
  }
}

TEST(TextPlacement, NorthSouthTextStaysUpThePageThroughRoundingNoise) {
  // At MGA coordinates and odd scales the screen steps carry rounding noise; bearings computed
  // from coordinates carry their own. None of it may turn the text over.
  const double rots[] = {0, 180, 1e-12, 180 - 1e-12, 180 + 1e-12, 359.9999999999, -1e-12};
  const double scales[] = {0.37, 3.3, 1234.5678};
  for (double scale : scales) {
    const Projection proj = northUp(6250123.456, 334567.891, scale);
    for (double rot : rots) {
      const TextPlacement tp = textPlacement(note(6250133.1, 334560.7, rot), proj);
      // The result must be exactly −90, never +90. Noise on either side of north or south has to
      // fold to the same side.
      EXPECT_EQ(tp.rotateDeg, -90) << rot << " at " << scale;
    }
  }
}

TEST(TextPlacement, TwistedViewportKeepsTextUprightAndScaled) {
  ViewportWindow vp;
  vp.n = 0.1;
  vp.e = 0.2;
  vp.width = 0.2;
  vp.height = 0.1;
  vp.viewN = 6250000;
  vp.viewE = 334000;
  vp.viewHeight = 50;
  vp.twistDeg = 30;
  const Projection sheet = northUp(0.15, 0.2, 4000);
  const Projection proj = viewportProjection(vp, sheet);
  for (double rot = 0; rot < 360; rot += 7.5) {
    const TextPlacement tp = textPlacement(note(6250000, 334000, rot), proj);
    // Every bearing, turned with the view, still folds into [−90°, 90°).
    EXPECT_GE(tp.rotateDeg, -90) << rot;
    EXPECT_LT(tp.rotateDeg, 90) << rot;
    // Font size is height × sheet scale × window height / view height = 2 × 4000 × 0.1 / 50 = 16
    // pixels.
    EXPECT_NEAR(tp.fontPx, 2 * 4000 * 0.1 / 50, 1e-6);
  }
  // Due east turned 30 degrees anticlockwise with the view.
  EXPECT_NEAR(textPlacement(note(6250000, 334000, 90), proj).rotateDeg, -30, 1e-6);
}

TEST(TextPlacement, AnchorAndPositionComeFromTheAnnotation) {
  const Projection proj = northUp(0, 0, 2);
  const TextPlacement tp = textPlacement(note(10, 20, 90, " Middle"), proj);
  EXPECT_EQ(tp.textAnchor, TextAnchor::Middle);
  // At scale 2 about the origin, east 20 moves 40 right of the screen centre x 500, and north 10
  // moves 20 up from y 300.
  EXPECT_DOUBLE_EQ(tp.x, 500 + 40);
  EXPECT_DOUBLE_EQ(tp.y, 300 - 20);
  // Anchor names are trimmed and matched without regard to case. A missing or unknown name gives
  // Start.
  EXPECT_EQ(textPlacement(note(0, 0, 90), proj).textAnchor, TextAnchor::Start);
  EXPECT_EQ(textPlacement(note(0, 0, 90, "end"), proj).textAnchor, TextAnchor::End);
  EXPECT_EQ(textPlacement(note(0, 0, 90, "bogus"), proj).textAnchor, TextAnchor::Start);
}

TextAnnotation withLeader(double tipN, double tipE, const char* align = nullptr,
                          const char* side = nullptr, double height = 2) {
  // Starts from a bearing of 33 and a middle anchor, so each case shows the leader replacing both.
  TextAnnotation t = note(0, 0, 33, "middle");
  t.height = height;
  TextLeader l;
  l.n = tipN;
  l.e = tipE;
  if (align) l.align = Str(align);
  if (side) l.side = Str(side);
  t.leader = l;
  return t;
}

TEST(LeaderTextPlacement, TextRunsAwayFromTheArrowAndReadsUpright) {
  struct Case {
    double tipN, tipE;
    const char* align;
    const char* side;
    double n, e, rot;
    std::string_view anchor;
  };
  // The leader tail is the annotation's point (0, 0), and the tip is at tipN, tipE. By default the
  // text sits at the tail, on the leader's bearing folded to read upright, and is anchored so it
  // runs away from the tip. Middle puts it halfway along the leader, and right puts it at the tip.
  const Case cases[] = {
      {0, -10, nullptr, nullptr, 0, 0, 90, "start"},     // west: flipped, text runs east of the tail
      {0, 10, nullptr, nullptr, 0, 0, 90, "end"},        // east: the end of the text at the tail
      {0, 10, "left", nullptr, 0, 0, 90, "end"},
      {0, -10, "middle", nullptr, 0, -5, 90, "middle"},
      {0, -10, "right", nullptr, 0, -10, 90, "end"},     // at the tip, running back along the leader
      {0, 10, "RIGHT", nullptr, 0, 10, 90, "start"},     // running on past the tip
      {10, 10, nullptr, nullptr, 0, 0, 45, "end"},
      {-10, -10, nullptr, nullptr, 0, 0, 45, "start"},
      {-10, 0, nullptr, nullptr, 0, 0, 0, "start"},      // due south: flipped to read north
      {10, 0, nullptr, nullptr, 0, 0, 0, "end"},
      // Sides: "above" is the side to the north, 0.75 heights off the leader.
      {0, -10, nullptr, "above", 1.5, 0, 90, "start"},
      {0, 10, nullptr, "below", -1.5, 0, 90, "end"},
      {10, 0, nullptr, "above", 0, 1.5, 0, "end"},       // due north: the east side
      {10, 1e-15, nullptr, "above", 0, 1.5, 0, "end"},   // ... even with noise in the direction
      {-10, 0, nullptr, "below", 0, -1.5, 0, "start"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.tipN) + "," + std::to_string(c.tipE) + " " +
                 (c.align ? c.align : "-") + " " + (c.side ? c.side : "-"));
    const auto lp = leaderTextPlacement(withLeader(c.tipN, c.tipE, c.align, c.side));
    ASSERT_TRUE(lp);
    EXPECT_NEAR(lp->n, c.n, 1e-12);
    EXPECT_NEAR(lp->e, c.e, 1e-12);
    EXPECT_NEAR(lp->rot, c.rot, 1e-12);
    EXPECT_EQ(lp->anchor, c.anchor);
  }
  // No offset without a positive height.
  const auto flat = leaderTextPlacement(withLeader(0, -10, nullptr, "above", 0));
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->n, 0);
}

TEST(LeaderTextPlacement, ZeroLengthOrNoLeaderKeepsTheStoredPlacement) {
  // No leader, a zero-length leader or a NaN tip gives no placement. drawnAnnotation then keeps
  // the stored position, bearing and anchor.
  EXPECT_FALSE(leaderTextPlacement(note(5, 5, 33)));
  TextAnnotation t = withLeader(0, 0);
  EXPECT_FALSE(leaderTextPlacement(t));
  const TextAnnotation d = drawnAnnotation(t);
  EXPECT_EQ(d.n, t.n);
  EXPECT_EQ(d.rot, t.rot);
  EXPECT_EQ(d.anchor.view(), "middle");
  t.leader->n = kNaN;
  EXPECT_FALSE(leaderTextPlacement(t));

  // With a usable leader, drawnAnnotation takes the leader's bearing and anchor, and textPlacement
  // uses them too: bearing 90 reads at 0° on screen.
  const TextAnnotation west = drawnAnnotation(withLeader(0, -10));
  EXPECT_EQ(west.rot, OptNum(90));
  EXPECT_EQ(west.anchor.view(), "start");
  const TextPlacement tp = textPlacement(withLeader(0, -10), northUp(0, 0, 1));
  EXPECT_NEAR(tp.rotateDeg, 0, 1e-12);
  EXPECT_EQ(tp.textAnchor, TextAnchor::Start);
}

// Prints each line as [..] holding one (text colour b) group per run. Colour and b appear only
// when set, so each expected result fits on one line.
std::string show(const std::vector<std::vector<TextRun>>& lines) {
  std::string s;
  for (const auto& l : lines) {
    s += "[";
    for (const auto& r : l) {
      s += "(" + r.text;
      if (!r.color.view().empty()) s += " " + std::string(r.color.view());
      if (r.bold) s += " b";
      s += ")";
    }
    s += "]";
  }
  return s;
}

// Builds a run; colour and bold are set only when given, so otherwise the defaults stay.
MtextRun run(const char* text, const char* colour = nullptr, bool bold = false) {
  MtextRun r;
  r.text = Str(text);
  if (colour) r.color = Str(colour);
  if (bold) r.bold = true;
  return r;
}

TEST(TextLines, SplitAtEveryKindOfLineBreak) {
  // \n, \r\n and \r each end a line. A trailing break leaves an empty last line, and the empty
  // string gives one empty line.
  EXPECT_EQ(textLines(""), (std::vector<std::string>{""}));
  EXPECT_EQ(textLines("a\nb\r\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(textLines("a\n\nb\n"), (std::vector<std::string>{"a", "", "b", ""}));
}

TEST(RunLines, RunsAreCutAtLineBreaksAndDisagreeingRunsAreIgnored) {
  struct Case {
    const char* text;
    std::vector<MtextRun> runs;
    const char* want;
  };
  // Runs must join to the text exactly; if they do not, they are ignored and the text is drawn
  // plain. A run that crosses a break is cut, and each piece keeps the run's style.
  const Case cases[] = {
      {"LOT 1\nDP 123", {}, "[(LOT 1)][(DP 123)]"},
      {"LOT 1\nDP 123", {run("LOT "), run("1\nDP", "#f00"), run(" 123", nullptr, true)},
       "[(LOT )(1 #f00)][(DP #f00)( 123 b)]"},
      // The wording wins over runs that do not spell it.
      {"LOT 1", {run("LOT "), run("2", "#f00")}, "[(LOT 1)]"},
      {"LOT 1", {run("LOT 1 and more")}, "[(LOT 1)]"},
      // A break split across two runs is still one break; empty pieces are dropped.
      {"A\r\nB", {run("A\r", "#f00"), run("\nB")}, "[(A #f00)][(B)]"},
      {"A\n\nB", {run("A\n"), run(""), run("\nB", "#0f0")}, "[(A)][][(B #0f0)]"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(runLines(c.text, &c.runs)), c.want) << c.text;
  // Without runs, each line is one plain run.
  EXPECT_EQ(show(runLines("x\ny", nullptr)), "[(x)][(y)]");

  MtextRun plain = run("a");
  EXPECT_TRUE(runIsPlain(plain));
  // A height factor of exactly 1 still counts as plain. Any other factor, a colour or bold does
  // not.
  plain.heightFactor = 1;
  EXPECT_TRUE(runIsPlain(plain));
  plain.heightFactor = 1.5;
  EXPECT_FALSE(runIsPlain(plain));
  EXPECT_FALSE(runIsPlain(run("a", "#123456")));
  EXPECT_FALSE(runIsPlain(run("a", nullptr, true)));
}

TEST(TextShapeTransform, WidthAndSlantAboutTheAnchor) {
  // There is no transform when nothing would change or the values are unusable: width 1 with no
  // slant, NaN values, or a width factor that is not positive.
  EXPECT_FALSE(textShapeTransform(5, 5, 1, 0));
  EXPECT_FALSE(textShapeTransform(5, 5, kNaN, kNaN));
  EXPECT_FALSE(textShapeTransform(5, 5, -2, 0));

  // Applies the affine as x' = m11·x + m21·y + dx and y' = m12·x + m22·y + dy.
  auto apply = [](const Affine& m, double x, double y) {
    return Pt{m.m11 * x + m.m21 * y + m.dx, m.m12 * x + m.m22 * y + m.dy};
  };
  const auto wide = textShapeTransform(10, 20, 2, 0);
  ASSERT_TRUE(wide);
  EXPECT_EQ(apply(*wide, 10, 20), (Pt{10, 20}));  // the anchor stays
  // Width 2 about anchor x 10 moves x 13, which is 3 to the right, to 10 + 2·3 = 16.
  EXPECT_EQ(apply(*wide, 13, 20), (Pt{16, 20}));

  // Positive slant leans the tops right; screen y grows downward.
  const auto lean = textShapeTransform(10, 20, 1, 45);
  ASSERT_TRUE(lean);
  // A point 10 above the anchor shifts right by 10·tan 45° = 10, to x 20.
  const Pt top = apply(*lean, 10, 10);
  EXPECT_NEAR(top.x, 20, 1e-12);
  EXPECT_NEAR(top.y, 10, 1e-12);
  // The slant stays the oblique angle whatever the width factor.
  const auto both = textShapeTransform(0, 0, 3, 30);
  const Pt t2 = apply(*both, 0, -1);
  EXPECT_NEAR(t2.x, std::tan(30 * M_PI / 180), 1e-12);
}

TEST(LabelBox, FootprintOfTheText) {
  // Each character is 0.62 heights wide, so 10 characters at height 1 give 6.2. Two lines at
  // height 1 give a height of 2.4.
  const LabelBox two = labelBox("0123456789\nshort", 1, OptNum());
  EXPECT_NEAR(two.w, 6.2, 1e-12);
  EXPECT_NEAR(two.h, 2.4, 1e-12);
  EXPECT_NEAR(two.angle, M_PI / 2, 1e-15);  // no bearing: horizontal

  const LabelBox one = labelBox("45°30′", 2, 30, 100, 200);
  EXPECT_NEAR(one.w, 0.62 * 2 * 6, 1e-12);  // characters, not bytes
  EXPECT_EQ(one.h, 2);
  // The angle is the bearing in radians, so 30° gives π/6, and no bearing counts as 90°.
  EXPECT_NEAR(one.angle, M_PI / 6, 1e-15);
  EXPECT_EQ(one.n, 100);
  EXPECT_EQ(one.e, 200);
  // An empty string is still one character wide.
  EXPECT_NEAR(labelBox("", 1, OptNum()).w, 0.62, 1e-12);
  // A height of zero, below zero or NaN gives a zero box that overlaps nothing.
  for (double bad : {0.0, -1.0, kNaN}) {
    const LabelBox none = labelBox("TEXT", bad, OptNum(), 0, 0);
    EXPECT_EQ(none.w, 0) << bad;
    EXPECT_EQ(none.h, 0) << bad;
    EXPECT_FALSE(boxesOverlap(none, {0, 0, 10, 10, 0})) << bad;  // even inside another box
  }
}

TEST(BoxesOverlap, TheTurnedRectanglesNotTheirBounds) {
  const double h = M_PI / 2;  // horizontal
  struct Case {
    LabelBox a, b;
    bool overlap;
  };
  // The fields are n, e, w, h and angle. Horizontal boxes 4 wide at e 0 and e 3 overlap because
  // their half widths, 2 + 2, exceed 3; at e 4 they only touch. Boxes 1.9 apart in north overlap
  // because the half heights add to 2; at 2 apart they touch.
  const Case cases[] = {
      {{0, 0, 4, 2, h}, {0, 3, 4, 2, h}, true},
      {{0, 0, 4, 2, h}, {0, 4, 4, 2, h}, false},    // touching counts as apart
      {{0, 0, 4, 2, h}, {0, 4.001, 4, 2, h}, false},
      {{0, 0, 4, 2, h}, {1.9, 0, 4, 2, h}, true},
      {{0, 0, 4, 2, h}, {2, 0, 4, 2, h}, false},
      // Two thin diagonal labels side by side: their bounding boxes overlap, they do not.
      {{0, 0, 10, 0.5, M_PI / 4}, {-1, 1, 10, 0.5, M_PI / 4}, false},
      {{0, 0, 10, 0.5, M_PI / 4}, {-0.2, 0.2, 10, 0.5, M_PI / 4}, true},
      // Crossing at right angles.
      {{0, 0, 10, 0.5, 0}, {0, 0, 10, 0.5, h}, true},
      {{kNaN, 0, 1, 1, 0}, {0, 0, 1, 1, 0}, false},
  };
  // Each pair is checked both ways round, so the answer must not depend on argument order.
  for (const auto& c : cases) {
    EXPECT_EQ(boxesOverlap(c.a, c.b), c.overlap) << c.b.n << "," << c.b.e;
    EXPECT_EQ(boxesOverlap(c.b, c.a), c.overlap) << c.b.n << "," << c.b.e;
  }
}

TEST(Fonts, KeysResolveToStacksWithTheIsoFaceAsFallback) {
  // Empty and ISO, in any case and padding, resolve to DEFAULT_FONT_STACK. custom:id puts
  // vnfont-id in front of that stack. An empty id or an unknown key still gets the default stack,
  // but isKnownFont is false for it.
  const std::string iso(DEFAULT_FONT_STACK);
  struct Case {
    const char* key;
    std::string stack;
    bool known;
  };
  const Case cases[] = {
      {"", iso, true},
      {"ISO", iso, true},
      {" iso ", iso, true},
      {"custom:", iso, false},
      {"custom:  ", iso, false},
      {"custom:cf_abc", "vnfont-cf_abc, " + iso, true},
      {" Custom:cf_abc ", "vnfont-cf_abc, " + iso, true},
      {"Times", "Times New Roman, Times, Georgia, serif", true},
      {"courier", "Courier New, Liberation Mono, ui-monospace, monospace", true},
      {"comic", iso, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fontStack(c.key), c.stack) << c.key;
    EXPECT_EQ(isKnownFont(c.key), c.known) << c.key;
  }
  EXPECT_EQ(fontFamilies("arial"),
            (std::vector<std::string>{"Arial", "Helvetica", "Liberation Sans", "sans-serif"}));
  EXPECT_EQ(fontFamilies("").front(), "osifont");

  const CustomFont mine{"cf_x1", "Surveyor Hand", "data:font/ttf;base64,AAAA"};
  const auto options = fontOptions(std::span<const CustomFont>(&mine, 1));
  // Options list every library font with the ISO default first, then each imported font as
  // custom:id, labelled with its name and (imported).
  ASSERT_EQ(options.size(), fontLibrary().size() + 1);
  EXPECT_EQ(options.front().label, "ISO 3098 (default)");
  EXPECT_EQ(options.back().key, "custom:cf_x1");
  EXPECT_EQ(options.back().label, "Surveyor Hand (imported)");
  for (const auto& f : fontLibrary()) EXPECT_TRUE(isKnownFont(f.key)) << f.key;
}

}  // namespace
}  // namespace varnel::draw
