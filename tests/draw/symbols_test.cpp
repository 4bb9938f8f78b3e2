/*
 * Checks the built-in point symbol catalogue, how its glyphs are drawn, and custom image symbols
 * kept in a job. symbolGeometry turns a name and a radius into circles, lines, polygons, dots and
 * holed fills. paintSymbol sends that geometry to a RecordingSink, whose text lines are then
 * checked. The custom-symbol cases run a job through makeJob, mergeSymbolLists, symbolMap and
 * resolveSymbol, and through the embed, remove and apply edits. The two helpers below compare
 * geometry and measure the winding of each sub-path.
 */
#include "draw/symbols.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>

namespace varnel::draw {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Signed areas of a path's closed sub-paths (polygons only), for orientation checks.
std::vector<double> subpathAreas(const Path& p) {
  std::vector<double> areas;
  std::vector<Pt> cur;
  std::size_t k = 0;
  // Shoelace sum over the current sub-path, closed back to its first point; the sign of the result
  // gives its winding. It runs at each Move and once at the end, and an empty sub-path adds
  // nothing, so a leading Move adds no area.
  auto flush = [&] {
    double s = 0;
    for (std::size_t i = 0; i < cur.size(); ++i) {
      const Pt& a = cur[i];
      const Pt& b = cur[(i + 1) % cur.size()];
      s += a.x * b.y - b.x * a.y;
    }
    if (!cur.empty()) areas.push_back(s / 2);
    cur.clear();
  };
  // Points are read in step with the ops. Move and Line take one point each; Circle skips two and
  // adds no area, so circles never appear in the list.
  for (Path::Op op : p.ops()) {
    if (op == Path::Op::Move) {
      flush();
      cur.push_back(p.points()[k++]);
    } else if (op == Path::Op::Line) {
      cur.push_back(p.points()[k++]);
    } else if (op == Path::Op::Circle) {
      k += 2;
    }
  }
  flush();
  return areas;
}

// Polygons, fill polygons, circles and lines are compared exactly, but dots and holed fills only
// by count. Two geometries that differ only in those can still compare equal.
bool sameGeometry(const SymbolGeometry& a, const SymbolGeometry& b) {
  auto pts = [](const std::vector<std::vector<Pt>>& v) { return v; };
  if (a.fill != b.fill || a.circles.size() != b.circles.size() || a.lines.size() != b.lines.size() ||
      pts(a.polys) != pts(b.polys) || a.dots.size() != b.dots.size() ||
      pts(a.fillPolys) != pts(b.fillPolys) || a.holedFills.size() != b.holedFills.size())
    return false;
  for (std::size_t i = 0; i < a.circles.size(); ++i)
    if (!(a.circles[i].centre == b.circles[i].centre) || a.circles[i].radius != b.circles[i].radius)
      return false;
  for (std::size_t i = 0; i < a.lines.size(); ++i)
    if (!(a.lines[i].a == b.lines[i].a) || !(a.lines[i].b == b.lines[i].b)) return false;
  return true;
}

// Walks the whole library. Names must be unique and labels present. Each category must be found in
// SYMBOL_CATEGORIES at an index no lower than the entry before it, which keeps entries grouped in
// picker order.
TEST(SymbolCatalogue, EveryEntryDrawsAndSitsInItsCategoryInPickerOrder) {
  std::set<std::string_view> names;
  std::size_t lastCategory = 0;
  for (const SymbolDef& d : symbolLibrary()) {
    SCOPED_TRACE(std::string(d.name));
    EXPECT_TRUE(names.insert(d.name).second) << "duplicate name";
    EXPECT_FALSE(d.label.empty());
    const auto cat = std::find(std::begin(SYMBOL_CATEGORIES), std::end(SYMBOL_CATEGORIES), d.category);
    ASSERT_NE(cat, std::end(SYMBOL_CATEGORIES));
    const auto ci = static_cast<std::size_t>(cat - std::begin(SYMBOL_CATEGORIES));
    EXPECT_GE(ci, lastCategory) << "categories out of picker order";
    lastCategory = ci;
    EXPECT_TRUE(isKnownSymbol(d.name));

    const SymbolGeometry g = symbolGeometry(d.name, 10);
    EXPECT_FALSE(g.empty());
    // Everything lies within the glyph radius (plus rounding), so sprites can be sized by it.
    auto inside = [](Pt p) { return std::hypot(p.x, p.y) <= 10 * std::sqrt(2.0) + 1e-9; };
    // Circles must fit inside the radius itself. Line ends and polygon vertices may reach the
    // corner of the 20 by 20 square, 10√2 ≈ 14.14 from the centre.
    for (const auto& c : g.circles) EXPECT_LE(std::hypot(c.centre.x, c.centre.y) + c.radius, 10 + 1e-9);
    for (const auto& l : g.lines) EXPECT_TRUE(inside(l.a) && inside(l.b));
    for (const auto& v : g.polys)
      for (Pt p : v) EXPECT_TRUE(inside(p));

    const auto shapes = symbolShapes(d.name);
    ASSERT_FALSE(shapes.empty());
    for (const auto& s : shapes) {
      EXPECT_FALSE(s.outline.empty());
      // Each shape is exactly one of filled or stroked, never both and never neither.
      EXPECT_NE(s.filled, s.stroked);
    }
  }
  // The first library entry is the default. Neither none nor a custom reference counts as a
  // built-in name.
  EXPECT_EQ(symbolLibrary().front().name, DEFAULT_SYMBOL);
  EXPECT_FALSE(isKnownSymbol("none"));
  EXPECT_FALSE(isKnownSymbol("custom:abc"));
}

TEST(SymbolGeometry, NamesAreTrimmedAndUnknownOnesDrawADot) {
  const SymbolGeometry dot = symbolGeometry("dot", 5);
  ASSERT_TRUE(dot.fill);
  ASSERT_EQ(dot.circles.size(), 1u);
  EXPECT_DOUBLE_EQ(dot.circles[0].radius, 3);  // 0.6 r

  struct Case {
    std::string_view name, drawsAs;
  };
  // Names are trimmed and matched without regard to case. Unknown names, the empty name and any
  // custom reference, whether or not it resolves, all fall back to the dot.
  const Case cases[] = {
      {"  tree  ", "tree"}, {"SIGN", "sign"},       {"Dp-PM", "dp-pm"}, {"fence", "dot"},
      {"", "dot"},          {"custom:nowhere", "dot"}, {"custom:", "dot"},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(sameGeometry(symbolGeometry(c.name, 5), symbolGeometry(c.drawsAs, 5))) << c.name;
  // A default-constructed Str also draws as the dot, while none, in any case and padding, draws
  // nothing.
  EXPECT_TRUE(sameGeometry(symbolGeometry(Str().view(), 5), dot));
  EXPECT_TRUE(symbolGeometry(" None ", 5).empty());
  EXPECT_TRUE(isNoSymbol("NONE"));

  // Zero, negative, NaN and infinite radii all give FALLBACK_SYMBOL_RADIUS, not a degenerate or
  // unbounded glyph.
  for (double bad : {0.0, -2.0, kNaN, std::numeric_limits<double>::infinity()}) {
    const SymbolGeometry g = symbolGeometry("circle", bad);
    ASSERT_EQ(g.circles.size(), 1u);
    EXPECT_DOUBLE_EQ(g.circles[0].radius, FALLBACK_SYMBOL_RADIUS) << bad;
  }
}

TEST(SymbolGeometry, GlyphsFollowTheScreenConventions) {
  // Triangles point up on a y-down screen.
  const auto tri = symbolGeometry("triangle", 10);
  ASSERT_EQ(tri.polys.size(), 1u);
  EXPECT_NEAR(tri.polys[0][0].x, 0, 1e-12);
  EXPECT_NEAR(tri.polys[0][0].y, -10, 1e-12);
  // The second vertex lies 120° round from the top. At r 10 that is x = 10·√3/2 ≈ 8.66 and y = 5,
  // below the centre.
  EXPECT_NEAR(tri.polys[0][1].x, 10 * std::sqrt(3.0) / 2, 1e-12);
  EXPECT_NEAR(tri.polys[0][1].y, 5, 1e-12);

  const auto pm = symbolGeometry("pm", 10);
  ASSERT_EQ(pm.dots.size(), 1u);
  // At r 10 the pm dot sits 0.5 below the centre with radius 2.
  EXPECT_NEAR(pm.dots[0].centre.y, 0.5, 1e-12);
  EXPECT_NEAR(pm.dots[0].radius, 2, 1e-12);

  const auto star = symbolGeometry("star", 10);
  ASSERT_EQ(star.polys.size(), 1u);
  ASSERT_EQ(star.polys[0].size(), 10u);
  // The ten vertices include an inner ring. The second vertex is 4.2 from the centre at r 10.
  EXPECT_NEAR(std::hypot(star.polys[0][1].x, star.polys[0][1].y), 4.2, 1e-12);

  // The power pole's spokes are diagonal, the hydrant's square to the axes.
  const auto pole = symbolGeometry("pole", 10);
  ASSERT_EQ(pole.lines.size(), 4u);
  // The first pole spoke starts 5 out along the 45° diagonal, so x = y = 5/√2 ≈ 3.54.
  EXPECT_NEAR(pole.lines[0].a.x, 5 / std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(pole.lines[0].a.y, 5 / std::sqrt(2.0), 1e-12);
  const auto hydrant = symbolGeometry("hydrant", 10);
  // The hydrant's first line ends on the x axis at the full radius, 10.
  EXPECT_NEAR(hydrant.lines[0].b.x, 10, 1e-12);
  EXPECT_NEAR(hydrant.lines[0].b.y, 0, 1e-12);
}

TEST(SymbolGeometry, PermanentMarkIsASolidSquareWithAClearCircle) {
  // At r 10 the mark is a 20 by 20 square, side 2r, with a centred hole of radius r/2 = 5.
  const auto g = symbolGeometry("dp-pm", 10);
  ASSERT_EQ(g.holedFills.size(), 1u);
  const HoledFill& h = g.holedFills[0];
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (Pt p : h.polygon) {
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  }
  EXPECT_EQ(maxX - minX, 20);
  EXPECT_EQ(maxY - minY, 20);
  ASSERT_EQ(h.holes.size(), 1u);
  EXPECT_EQ(h.holes[0].radius, 5);
  EXPECT_EQ(h.holes[0].centre, (Pt{0, 0}));

  // The hole runs against the outline, so the fill is right under either fill rule.
  const auto areas = subpathAreas(holedFillPath(h));
  // There are two sub-paths: the square with area 400, and the hole, close to π·25 ≈ 78.5. A
  // negative product of the two areas means they wind in opposite directions.
  ASSERT_EQ(areas.size(), 2u);
  EXPECT_NEAR(std::abs(areas[0]), 400, 1e-9);
  EXPECT_NEAR(std::abs(areas[1]), M_PI * 25, 0.2);  // a fine polygon
  EXPECT_LT(areas[0] * areas[1], 0);
}

TEST(PaintSymbol, OneColourStrokesAtOneAndAHalfAndTurnsWithThePoint) {
  RecordingSink sink;
  // A 90° turn gives the matrix terms cos, sin, −sin, cos = 0, 1, −1, 0, with the point (100, 50)
  // as the translation. The holed fill is painted with the even-odd rule.
  paintSymbol(sink, symbolGeometry("dp-pm", 10), {100, 50}, 90, {255, 0, 0, 255});
  const std::string rec = sink.joined();
  EXPECT_NE(rec.find("transform 0.000 1.000 -1.000 0.000 100.000 50.000"), std::string::npos) << rec;
  EXPECT_NE(rec.find("fill evenodd #ff0000"), std::string::npos) << rec;

  sink.clear();
  paintSymbol(sink, symbolGeometry("benchmark", 10), {0, 0}, 0, {0, 0, 255, 255});
  const auto& lines = sink.lines();
  ASSERT_EQ(lines.size(), 5u);  // save, transform, fill, stroke, restore
  // A plain fill uses the nonzero rule, and the stroke in the same colour is 1.5 wide.
  EXPECT_EQ(lines[2].rfind("fill nonzero #0000ff", 0), 0u);
  EXPECT_EQ(lines[3].rfind("stroke #0000ff w1.500", 0), 0u);

  sink.clear();
  // Empty geometry records nothing, not even a save and restore pair.
  paintSymbol(sink, symbolGeometry("none", 10), {0, 0}, 0, {});
  EXPECT_TRUE(sink.lines().empty());
}

// Builds a custom symbol whose id and label are both id, with a placeholder PNG data URL. w and h
// are set only when positive, so passing 0 keeps the defaults.
CustomSymbol custom(const char* id, double w = 0, double h = 0) {
  CustomSymbol s;
  s.id = Str(id);
  s.label = Str(id);
  s.src = Str("data:image/png;base64,AAAA");
  if (w > 0) s.w = w;
  if (h > 0) s.h = h;
  return s;
}

TEST(CustomSymbols, ReferencesAndIds) {
  struct Case {
    std::string_view name;
    bool custom;
    std::optional<std::string> id;
  };
  // The custom: prefix is found after trimming and without regard to case. A bare prefix is still
  // a custom reference but has no id, while custom without the colon is not a custom reference at
  // all.
  const Case cases[] = {
      {"custom:cs_abc", true, "cs_abc"},
      {"  CUSTOM:cs_abc ", true, "cs_abc"},
      {"custom:", true, std::nullopt},
      {"custom", false, std::nullopt},
      {"tree", false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isCustomSymbol(c.name), c.custom) << c.name;
    EXPECT_EQ(customSymbolId(c.name), c.id) << c.name;
  }
  EXPECT_EQ(symbolRef(custom("cs_1")), "custom:cs_1");
}

TEST(CustomSymbols, JobArtworkWinsOverTheLibraryAndLookupTakesBothForms) {
  Project p;
  // Both the job and the library hold a symbol a; only the job's copy has the data:job source.
  p.customSymbols = {custom("a"), custom("b")};
  p.customSymbols[0].src = Str("data:job");
  const Job job = makeJob(p);
  std::vector<CustomSymbol> library = {custom("c"), custom("a")};

  // Job entries come first and win on a clash. Library entries follow only for ids not already
  // present, giving a, b, c.
  const auto merged = mergeSymbolLists(job, library);
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].id.view(), "a");
  EXPECT_EQ(merged[0].src.view(), "data:job");
  EXPECT_EQ(merged[2].id.view(), "c");

  // The map answers for a bare id or a custom: reference with the same entry.
  const SymbolMap map = symbolMap(merged);
  ASSERT_TRUE(map.find("a"));
  EXPECT_EQ(map.find("custom:a"), map.find("a"));
  EXPECT_EQ(map.find("custom:a")->src.view(), "data:job");
  EXPECT_FALSE(map.find("custom:zz"));

  const auto r = resolveSymbol("custom:c", map);
  EXPECT_EQ(r.kind, ResolvedSymbol::Kind::custom);
  EXPECT_EQ(r.custom->id.view(), "c");
  // A reference to a missing custom symbol falls back to the built-in dot, not to none.
  const auto lost = resolveSymbol("custom:gone", map);
  EXPECT_EQ(lost.kind, ResolvedSymbol::Kind::builtin);
  EXPECT_EQ(symbolLibrary()[lost.index].name, "dot");
  EXPECT_EQ(resolveSymbol("none", map).kind, ResolvedSymbol::Kind::none);
  EXPECT_EQ(symbolLibrary()[resolveSymbol(" Tree", map).index].name, "tree");
}

TEST(CustomSymbols, EmbedAndRemoveReturnTheSameJobWhenNothingChanges) {
  // An edit that changes nothing returns a job equal under == to the one passed in. A real change
  // returns a different job and leaves the input's symbol list as it was.
  const Job empty = makeJob(Project{});
  const Job one = embedSymbol(empty, custom("a"));
  ASSERT_NE(one, empty);
  EXPECT_TRUE(empty->customSymbols.empty());
  ASSERT_EQ(one->customSymbols.size(), 1u);
  EXPECT_EQ(embedSymbol(one, custom("a")), one);
  EXPECT_EQ(removeProjectSymbol(one, "b"), one);
  const Job none = removeProjectSymbol(one, "a");
  EXPECT_NE(none, one);
  EXPECT_TRUE(none->customSymbols.empty());
}

TEST(CustomSymbols, ApplyingEmbedsAndSetsThePointsInOneEdit) {
  Project p;
  for (const char* id : {"1", "2", "3"}) {
    Point pt;
    pt.pt = Str(id);
    p.points = p.points.push_back(pt);
  }
  const Job job = makeJob(p);
  // Ids 1 and 3 match points; 99 matches none and is skipped.
  const Str ids[] = {Str("1"), Str("3"), Str("99")};
  std::string message;
  const Job done = applyCustomSymbol(job, ids, custom("cs_pit"), 1.5, &message);
  EXPECT_EQ(message, "Set symbol on 3 point(s).");
  ASSERT_NE(done, job);
  EXPECT_EQ(done->points[0].symbol.view(), "custom:cs_pit");
  EXPECT_EQ(done->points[0].symbolSize, OptNum(1.5));
  // The middle point was not listed, so it keeps no symbol.
  EXPECT_FALSE(done->points[1].symbol.has());
  EXPECT_EQ(done->points[2].symbol.view(), "custom:cs_pit");
  // The symbol is embedded once, and only in the new job.
  ASSERT_EQ(done->customSymbols.size(), 1u);
  EXPECT_TRUE(job->customSymbols.empty());
  // Again: nothing changes. No matching points: nothing is embedded either.
  EXPECT_EQ(applyCustomSymbol(done, ids, custom("cs_pit"), 1.5), done);
  const Str none[] = {Str("42")};
  EXPECT_EQ(applyCustomSymbol(job, none, custom("cs_pit"), OptNum()), job);
}

TEST(CustomSymbols, ImageKeepsItsAspectInsideTheGlyphSquare) {
  struct Case {
    double w, h, rw, rh;
  };
  // Size 5 gives a 10-pixel square, and the image is scaled to fit it while keeping its aspect.
  // 200 by 100 becomes 10 by 5, 50 by 100 becomes 5 by 10, and unset sizes fill the whole square.
  const Case cases[] = {{200, 100, 10, 5}, {50, 100, 5, 10}, {64, 64, 10, 10}, {0, 0, 10, 10}};
  for (const auto& c : cases) {
    const RectPx r = customSymbolRect(custom("x", c.w, c.h), {100, 100}, 5);
    EXPECT_DOUBLE_EQ(r.w, c.rw);
    EXPECT_DOUBLE_EQ(r.h, c.rh);
    // In every case the rectangle is centred on the given point.
    EXPECT_DOUBLE_EQ(r.x + r.w / 2, 100);
    EXPECT_DOUBLE_EQ(r.y + r.h / 2, 100);
  }
}

}  // namespace
}  // namespace varnel::draw
