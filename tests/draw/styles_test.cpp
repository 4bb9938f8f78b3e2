#include "draw/styles.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace varnel::draw {
namespace {

using V = std::vector<double>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(WorldDashArray, CadPatternsBecomePixelsAndNeverSwapDashesAndGaps) {
  struct Case {
    V pattern;
    double pxPerMetre;
    V want;
  };
  const Case cases[] = {
      {{1, -0.5}, 10, {10, 5}},
      {{20, -10}, 1, {20, 10}},                    // an even pattern stays as it is
      {{-1, 2}, 10, {0, 10, 20, 0}},               // opens on a gap: a zero dash first, a zero gap last
      {{0, -0.2}, 10, {1, 2}},                     // a dot is 0.1 ground units
      {{20, -10, 5}, 1, {20, 10, 5, 0}},           // ends on a dash: it runs on into the next 20
      {{1, 1, -1, -0.5}, 10, {20, 15}},            // same kinds merge
      {{0.5, -0.25, 0, -0.25}, 10, {5, 2.5, 1, 2.5}},
      {{-1}, 10, {0, 10}},
      {{1}, 10, {10, 0}},                          // all dash: solid
      {{1.0 / 3, -1.0 / 3}, 2, {0.67, 0.67}},      // hundredths of a pixel
      {{0.05, -0.04}, 10, {}},                     // the whole cycle under a pixel
      {{0.05, -0.04}, 100, {5, 4}},                // ... dashes again when zoomed in
      {{}, 10, {}},
      {{1, -1}, 0, {}},
      {{1, -1}, -5, {}},
      {{1, -1}, kNaN, {}},
      {{1, kNaN, -1}, 10, {10, 10}},               // a non-number element is skipped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.pattern) + " at " + std::to_string(c.pxPerMetre));
    const V got = worldDashArray(c.pattern, c.pxPerMetre);
    ASSERT_EQ(got.size(), c.want.size()) << ::testing::PrintToString(got);
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-12);
    EXPECT_EQ(got.size() % 2, 0u);
  }
}

TEST(WorldDashArray, ScalesWithTheZoom) {
  const V pattern = {2.5, -1, 0, -1};
  const V at4 = worldDashArray(pattern, 4), at40 = worldDashArray(pattern, 40);
  ASSERT_EQ(at4.size(), at40.size());
  for (std::size_t i = 0; i < at4.size(); ++i) EXPECT_NEAR(at40[i], at4[i] * 10, 1e-9);
}

TEST(DashArray, NamedStylesArePixelsAndUnknownIsSolid) {
  struct Case {
    const char* style;
    V want;
  };
  const Case cases[] = {
      {"continuous", {}},      {"dashed", {8, 4}},           {"dotted", {1, 3}},
      {"hidden", {6, 3}},      {"center", {12, 3, 2, 3}},    {"phantom", {16, 3, 2, 3, 2, 3}},
      {" Dashed ", {8, 4}},    {"zigzag", {}},               {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(dashArray(c.style), c.want) << c.style;
  EXPECT_TRUE(isLineStyle("PHANTOM"));
  EXPECT_FALSE(isLineStyle("zigzag"));
}

Layer layer(const char* name, const char* hex) {
  Layer l;
  l.name = Str(name);
  l.hex = Str(hex);
  return l;
}

TEST(ResolveLineStyle, WidthFromLineThenLayerThenDefault) {
  Layer heavy = layer("H", "#000000");
  heavy.defaultWeight = 2;
  SurveyString s;
  s.weight = 3;
  EXPECT_EQ(resolveLineStyle(s, &heavy, false, 10).width, 3);
  EXPECT_EQ(resolveLineStyle(s, &heavy, true, 10).width, 2.5);
  s.weight = OptNum();
  EXPECT_EQ(resolveLineStyle(s, &heavy, false, 10).width, 2);
  EXPECT_EQ(resolveLineStyle(s, nullptr, false, 10).width, 1.25);
  s.weight = -1;  // not a usable weight
  EXPECT_EQ(resolveLineStyle(s, nullptr, false, 10).width, 1.25);
}

TEST(ResolveLineStyle, OwnPatternBeatsNamedStyleAndSelectionKeepsTheDash) {
  Layer l = layer("L", "#000000");
  l.defaultStyle = Str("dotted");
  SurveyString s;
  EXPECT_EQ(resolveLineStyle(s, &l, false, 10).dash, (V{1, 3}));  // the layer's named style
  s.style = Str("dashed");
  EXPECT_EQ(resolveLineStyle(s, &l, false, 10).dash, (V{8, 4}));  // the line's own style
  EXPECT_EQ(resolveLineStyle(s, &l, true, 10).dash, (V{8, 4}));

  l.dashPattern = V{1, -1};
  EXPECT_EQ(resolveLineStyle(s, &l, false, 10).dash, (V{10, 10}));  // the layer's CAD pattern
  s.dashPattern = V{2, -1};
  const auto sel = resolveLineStyle(s, &l, true, 10);
  EXPECT_EQ(sel.dash, (V{20, 10}));
  EXPECT_EQ(sel.width, 2.5);

  // Zoomed out until the pattern is under a pixel: solid, not the named style.
  EXPECT_TRUE(resolveLineStyle(s, &l, false, 0.1).dash.empty());
  // Without a scale the drawing's pattern cannot be sized: the named style.
  EXPECT_EQ(resolveLineStyle(s, &l, false, kNaN).dash, (V{8, 4}));
  // An empty own pattern is no pattern.
  s.dashPattern = V{};
  l.dashPattern.reset();
  EXPECT_EQ(resolveLineStyle(s, &l, false, 10).dash, (V{8, 4}));
}

TEST(ResolveColour, OwnThenLayerThenDefaultAndSelectionFirst) {
  Project p;
  p.layers = PVec<Layer>({layer("RED", "#ff0000"), layer("NOHEX", "")});
  const LayerIndex idx(p.layers);

  Point pt;
  EXPECT_EQ(resolvePointColour(pt, idx, false), "#222");
  pt.layer = Str("RED");
  EXPECT_EQ(resolvePointColour(pt, idx, false), "#ff0000");
  pt.color = Str("#00ff00");
  EXPECT_EQ(resolvePointColour(pt, idx, false), "#00ff00");
  EXPECT_EQ(resolvePointColour(pt, idx, true), "#0066ff");
  pt.color = Str("");  // empty is by layer
  EXPECT_EQ(resolvePointColour(pt, idx, false), "#ff0000");
  pt.layer = Str("GHOST");  // an unknown layer contributes nothing
  EXPECT_EQ(resolvePointColour(pt, idx, false), "#222");
  pt.layer = Str("NOHEX");
  EXPECT_EQ(resolvePointColour(pt, idx, false), "#222");

  SurveyString s;
  EXPECT_EQ(resolveStringColour(s, idx, false), "#444");
  s.layer = Str("RED");
  EXPECT_EQ(resolveStringColour(s, idx, false), "#ff0000");
  EXPECT_EQ(resolveStringColour(s, idx, true), "#0066ff");

  TextAnnotation t;
  EXPECT_EQ(resolveAnnotationColour(t, idx, false), "#1f2937");
  EXPECT_EQ(resolveAnnotationColour(t, idx, false, true), "#444");
  t.layer = Str("RED");
  EXPECT_EQ(resolveAnnotationColour(t, idx, false, true), "#ff0000");
  EXPECT_EQ(resolveAnnotationColour(t, idx, true), "#0066ff");
}

TEST(ResolveColour, HatchTakesItsBoundaryColourBeforeAnyLayer) {
  Project p;
  p.layers = PVec<Layer>({layer("HATCH", "#111111"), layer("EDGE", "#222222")});
  const LayerIndex idx(p.layers);
  SurveyString boundary;
  boundary.layer = Str("EDGE");
  boundary.color = Str("#abcdef");
  Hatch h;
  h.layer = Str("HATCH");

  struct Step {
    const char* hatchColour;
    const char* boundaryColour;
    const char* hatchLayer;
    const char* want;
  };
  const Step steps[] = {
      {"#123456", "#abcdef", "HATCH", "#123456"},  // its own colour
      {"", "#abcdef", "HATCH", "#abcdef"},         // the boundary line's colour before any layer
      {"", "", "HATCH", "#111111"},                // its own layer
      {"", "", "", "#222222"},                     // the boundary's layer
      {"", "", "GHOST", "#222222"},                // an unknown layer contributes nothing
  };
  for (const auto& st : steps) {
    h.color = Str(st.hatchColour);
    boundary.color = Str(st.boundaryColour);
    h.layer = Str(st.hatchLayer);
    EXPECT_EQ(resolveHatchColour(h, &boundary, idx, false), st.want) << st.want;
  }
  EXPECT_EQ(resolveHatchColour(h, nullptr, idx, false), "#444");
  EXPECT_EQ(resolveHatchColour(h, &boundary, idx, true), "#0066ff");
}

TEST(WithOpacity, ShortAndLongHexBecomeRgba) {
  EXPECT_EQ(withOpacity("#abc", 0.18), "rgba(170,187,204,0.18)");
  EXPECT_EQ(withOpacity("#0066ff", 0.5), "rgba(0,102,255,0.5)");
  EXPECT_EQ(withOpacity("#0066ff", 7), "rgba(0,102,255,1)");
  EXPECT_EQ(withOpacity("red", 0.5), "red");
  EXPECT_EQ(withOpacity("#ggg", 0.5), "#ggg");
  EXPECT_EQ(withOpacity("rgba(1,2,3,0.4)", 0.5), "rgba(1,2,3,0.4)");
  Rgba c = colourOr("#abc", {});
  EXPECT_EQ(c, (Rgba{170, 187, 204, 255}));
  EXPECT_EQ(colourOr("nonsense", Rgba{1, 2, 3, 4}), (Rgba{1, 2, 3, 4}));
}

}  // namespace
}  // namespace varnel::draw
