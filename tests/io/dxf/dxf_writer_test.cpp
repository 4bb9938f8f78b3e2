// The DXF writer: its number, name, colour and text rules, the layout of the file, and the round
// trip through our own reader and through ezdxf.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <unistd.h>

#include "geom/hatch_patterns.h"
#include "io/dxf/export.h"
#include "io/dxf/reader.h"
#include "io/dxf/writer.h"
#include "model/fileio.h"
#include "model/project_file.h"

#include "../../support/tool.h"

using namespace varnel;
using namespace varnel::dxf;
namespace fs = std::filesystem;

namespace {

using Pair = std::pair<int, std::string>;
using Item = std::vector<Pair>;  // one item: its 0 pair and everything up to the next 0

// Splits on '\n', reads the lines as code/value pairs, and starts a new item at each 0 code.
// std::stoi throws on a code line that is not a number.
std::vector<Item> itemsOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Running i up to text.size() takes a final line with no newline; a text ending in '\n' would
  // add an empty last line and make the count odd.
  for (std::size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  EXPECT_EQ(lines.size() % 2, 0u) << "odd number of lines";
  std::vector<Item> items;
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    const int code = std::stoi(lines[i]);
    // Pairs before any 0 still get an item, so items.back() is always valid.
    if (code == 0 || items.empty()) items.emplace_back();
    items.back().emplace_back(code, lines[i + 1]);
  }
  return items;
}

// Pointers into the item's own strings: they stay valid only while the item and its vector are
// unchanged.
std::vector<const std::string*> all(const Item& it, int code) {
  std::vector<const std::string*> v;
  for (const auto& [c, s] : it)
    if (c == code) v.push_back(&s);
  return v;
}
const std::string* first(const Item& it, int code) {
  for (const auto& [c, s] : it)
    if (c == code) return &s;
  return nullptr;
}
// An item's front pair is its 0 pair, so its value is the entity or table name.
std::vector<const Item*> ofType(const std::vector<Item>& items, const std::string& type) {
  std::vector<const Item*> v;
  for (const auto& it : items)
    if (it.front().second == type) v.push_back(&it);
  return v;
}
// Returns the first item of that type whose first group 8 equals the layer, or nullptr.
const Item* onLayer(const std::vector<Item>& items, const std::string& type, const std::string& layer) {
  for (const auto& it : items)
    if (it.front().second == type && first(it, 8) && *first(it, 8) == layer) return &it;
  return nullptr;
}

const char* kPython = varnel::testtool::SYSTEM_PYTHON;
using varnel::testtool::runCapture;

// The static caches the module probe, so the Python check runs once per test process.
bool haveEzdxf() {
  static const bool ok = varnel::testtool::havePythonModule("ezdxf");
  return ok;
}
// The process id in the name keeps test processes running at once from sharing a file.
fs::path tempFile(const std::string& name) {
  return fs::temp_directory_path() / ("varnel_dxfw_" + std::to_string(::getpid()) + "_" + name);
}

// A NaN height leaves z unset, and an empty code leaves code unset, so the writer sees them as
// absent rather than as 0 or "".
Point pt(const char* id, double n, double e, double z = NAN, const char* layer = "DETAIL", const char* code = "") {
  Point p;
  p.pt = Str(id);
  p.n = n;
  p.e = e;
  if (!std::isnan(z)) p.z = z;
  p.layer = Str(layer);
  if (*code) p.code = Str(code);
  return p;
}
SurveyString line(const char* id, std::vector<const char*> ids, const char* layer = "DETAIL") {
  SurveyString s;
  s.id = Str(id);
  for (auto* v : ids) s.pts.push_back(Str(v));
  s.layer = Str(layer);
  return s;
}
Layer layer(const char* name, const char* hex, bool visible = true) {
  Layer l;
  l.name = Str(name);
  l.hex = Str(hex);
  l.visible = visible;
  return l;
}

// A job holding every kind of thing the writer states.
Project richJob() {
  // The two "__v" points with symbol "none" only carry L5's vertices and are expected not to come
  // out as POINTs. P1 lies in paper space.
  Project p;
  p.name = Str("rich");
  std::vector<Point> pts = {
      pt("1", 6250000, 334000),                         // no height
      pt("2", 6250010.1, 334010.2, 10.0, "DETAIL", "PEG"),
      pt("3", 6250020, 334020, 10.0),
      pt("4", 6250030, 334030, 10.0),
      pt("5", 6250000, 334040, 10.0),
      pt("6", 6250010, 334050, 10.001),
      pt("7", 6250000, 334060, 10.0),
      pt("8", 6250100, 334100, 0.1 + 0.2, "BOUNDARY", "KB"),
      pt("9", 6250110, 334110, 5.5, "BOUNDARY"),
      pt("10", 6250120, 334100, 6.5, "BOUNDARY"),
  };
  Point carrier = pt("__v1", 6250200, 334200);
  carrier.symbol = Str("none");
  pts.push_back(carrier);
  pts.push_back(pt("__v2", 6250210, 334210));
  pts.back().symbol = Str("none");
  Point paperPoint = pt("P1", 100, 200);
  paperPoint.space = Str("paper");
  pts.push_back(paperPoint);
  p.points = PVec<Point>::fromVector(pts);

  std::vector<SurveyString> strs;
  strs.push_back(line("L1", {"2", "3", "4"}));               // equal heights: LWPOLYLINE, 38 = 10
  strs.push_back(line("L2", {"5", "6", "7"}, "B3D"));         // 10, 10.001, 10: 3D POLYLINE
  strs.push_back(line("L3", {"1", "2"}, "NOZ"));              // one vertex without height
  SurveyString curved = line("L4", {"8", "9", "10"}, "CURVE");  // curved with heights
  // Gives the first segment a bulge of 0.25, which the writer states as a single group 42.
  curved.arcs.push_back({0, 0.25, {}});
  strs.push_back(curved);
  SurveyString circle = line("C1", {}, "CIRC");
  // Radius 2.5 about N 6250300, E 334300; the colour #123456 goes out as index 7 plus true colour
  // 0x123456.
  circle.circle = CircleSpec{2.5, 6250300.0, 334300.0, {}};
  circle.color = Str("#123456");
  strs.push_back(circle);
  SurveyString dashed = line("L5", {"__v1", "__v2"}, "DASH");
  // 1.5 drawn, 0.5 gap: the linetype name carries each length × 10000 (VN_LT_15000_-5000), and
  // weight 1 maps to lineweight 20.
  dashed.dashPattern = std::vector<double>{1.5, -0.5};
  dashed.weight = 1.0;
  strs.push_back(dashed);
  p.strings = PVec<SurveyString>::fromVector(strs);

  std::vector<TextAnnotation> texts;
  TextAnnotation t;
  t.id = Str("T1");
  t.text = Str("224°20'30\"");
  t.n = 6250050;
  t.e = 334050;
  t.height = 2;
  t.rot = 30.0;
  t.layer = Str("BRG");
  texts.push_back(t);
  TextAnnotation m = t;
  m.id = Str("T2");
  // The CRLF pair must become a single \P, Ω a \U+03A9 escape, and the braces and backslash
  // escaped MTEXT codes.
  m.text = Str("LOT 1\r\nΩ {area} \\ 814.6 m²");
  m.rot = 90.0;
  m.fontFamily = Str("times");
  m.layer = Str("MTXT");
  texts.push_back(m);
  p.annotations = PVec<TextAnnotation>::fromVector(texts);

  BlockDef b;
  // The slash in the name must come out as TREE_1; the string bl names b2 before b2 is pushed.
  b.name = Str("TREE/1");
  b.points.push_back(pt("b1", 0, 0, NAN, ""));
  b.strings.push_back(line("bl", {"b1", "b2"}, ""));
  b.points.push_back(pt("b2", 1, 1, NAN, ""));
  p.blocks.push_back(b);
  BlockRef r;
  r.id = Str("ins1");
  r.name = Str("TREE/1");
  r.n = 6250060;
  r.e = 334060;
  r.rot = 30.0;
  r.layer = Str("TREES");
  BlockRef title = r;
  title.id = Str("ins2");
  title.space = Str("paper");
  // The paper copy has no rotation and lies in paper space, so its INSERT carries group 67 1.
  title.rot = OptNum();
  p.blockRefs = PVec<BlockRef>{r, title};

  Hatch solid;
  solid.id = Str("H1");
  solid.boundary = Str("");
  // A 10 by 10 square given as (N, E) corners; solid and opaque gives a SOLID, and the cross copy
  // gives a HATCH.
  solid.ring = std::vector<NE>{{0, 0, {}}, {0, 10, {}}, {10, 10, {}}, {10, 0, {}}};
  solid.pattern = Str("solid");
  solid.opaque = true;
  solid.layer = Str("FILL");
  Hatch lines = solid;
  lines.id = Str("H2");
  lines.opaque = false;
  lines.pattern = Str("cross");
  lines.spacing = 0.5;
  lines.layer = Str("FILL2");
  p.hatches = PVec<Hatch>{solid, lines};

  // BOUNDARY is hidden, so its colour index goes out negated; "A/B" must be renamed A_B.
  p.layers = PVec<Layer>{layer("DETAIL", "#FF6B35"), layer("BOUNDARY", "#FF0000", false), layer("NORTH POINT", "#00FF00"),
                         layer("A/B", "#abcdef")};
  return p;
}

}  // namespace

// numText writes the fewest digits that read back to the same double, without an exponent;
// non-finite values become "0", and so does 1e-13.
TEST(DxfWriterRules, NumbersReadBackExactlyWithoutExponents) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0.1 + 0.2, "0.30000000000000004"}, {1e-7, "0.0000001"},   {334000, "334000"},
      {6250000.123, "6250000.123"},       {-2.5, "-2.5"},         {1e21, "1000000000000000000000"},
      {NAN, "0"},                         {INFINITY, "0"},        {1e-13, "0"}};
  for (const auto& [v, text] : cases) EXPECT_EQ(numText(v), text) << v;
}

TEST(DxfWriterRules, NamesColoursWeightsAndLinetypes) {
  EXPECT_EQ(sanitizeDxfName("NORTH POINT"), "NORTH POINT");
  EXPECT_EQ(sanitizeDxfName("A/B"), "A_B");
  EXPECT_EQ(sanitizeDxfName("  a<b>:c;d?e*f|g,h=i`j\"k\\l & m\t "), "a_b__c_d_e_f_g_h_i_j_k_l & m_");
  EXPECT_EQ(dxfColorIndex("#ff0000"), 1);
  EXPECT_EQ(dxfColorIndex(" FF6B35 "), 30);
  EXPECT_EQ(dxfColorIndex("#123456"), 7);
  // The true colour is 0xRRGGBB as an integer, e.g. 0xFF0000 = 16711680; a non-hex or short value
  // gives -1.
  EXPECT_EQ(dxfTrueColor("#FF0000"), 16711680);
  EXPECT_EQ(dxfTrueColor("red"), -1);
  EXPECT_EQ(dxfTrueColor("#FF00"), -1);
  // The weight times 20 gives hundredths of a millimetre, snapped to a standard value: 1 → 20, and
  // 50 → 1000, held to 211.
  EXPECT_EQ(dxfLineweight(1), 20);
  EXPECT_EQ(dxfLineweight(1.1), 20);    // 22: 20 and 25 are not equally near
  EXPECT_EQ(dxfLineweight(1.125), 20);  // 22.5: a tie takes the smaller
  EXPECT_EQ(dxfLineweight(50), 211);
  EXPECT_EQ(dxfLineweight(0), -1);
  EXPECT_EQ(dxfLineweight(NAN), -1);
  // Each length × 10000, rounded: 1.5 → 15000, −0.5 → −5000, 0 → 0.
  EXPECT_EQ(ownLinetypeName({1.5, -0.5, 0}), "VN_LT_15000_-5000_0");
  EXPECT_EQ(ownLinetypeName({0.00005}), "VN_LT_1");  // halves round upward
}

TEST(DxfWriterRules, TextGoesOutInWindows1252WithEscapes) {
  // Characters outside the code page go out as \U+ escapes, a character beyond U+FFFF as its two
  // UTF-16 halves, CR and LF as spaces, and a bad UTF-8 byte as \U+FFFD.
  EXPECT_EQ(encodeDxfText("224°20'30\""), "224\xB0" "20'30\"");
  EXPECT_EQ(encodeDxfText("€ é"), "\x80 \xE9");
  EXPECT_EQ(encodeDxfText("Ω"), "\\U+03A9");
  EXPECT_EQ(encodeDxfText("😀"), "\\U+D83D\\U+DE00");
  EXPECT_EQ(encodeDxfText("a\nb\rc"), "a b c");
  EXPECT_EQ(encodeDxfText("bad\xFF"), "bad\\U+FFFD");
}

TEST(DxfWriter, WorkedCases) {
  const std::string text = buildDXF(toDXFInput(richJob()));
  ASSERT_FALSE(text.empty());
  // No trailing newline: itemsOf would otherwise see an empty last line and an odd line count.
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(text.substr(text.size() - 5), "0\nEOF");
  const auto items = itemsOf(text);

  // Point with no height: no group 30 (a round trip must not invent a level of 0).
  const auto points = ofType(items, "POINT");
  ASSERT_EQ(points.size(), 13u);  // 11 at top level (the two vertex carriers stay out) and 2 in the block
  const Item& p1 = *points[2];  // the block's two come first
  // Group 10 holds the easting and 20 the northing.
  EXPECT_EQ(*first(p1, 10), "334000");
  EXPECT_EQ(*first(p1, 20), "6250000");
  EXPECT_EQ(first(p1, 30), nullptr);
  // points[9] is point 8 (two block points, then top-level 1 to 8), whose height 0.1 + 0.2 needs
  // all 17 digits.
  EXPECT_EQ(*first(*points[9], 30), "0.30000000000000004");

  // L1's heights are all 10, so it stays flat with elevation 38 = 10.
  const Item* l1 = onLayer(items, "LWPOLYLINE", "DETAIL");
  ASSERT_NE(l1, nullptr);
  EXPECT_EQ(*first(*l1, 38), "10");
  EXPECT_NE(onLayer(items, "POLYLINE", "B3D"), nullptr);
  // Only L2 becomes a 3D POLYLINE, so its three points are the only VERTEX items.
  EXPECT_EQ(ofType(items, "VERTEX").size(), 3u);
  const Item* noz = onLayer(items, "LWPOLYLINE", "NOZ");
  ASSERT_NE(noz, nullptr);
  EXPECT_EQ(first(*noz, 38), nullptr);
  // The curved string stays an LWPOLYLINE with no elevation although its heights differ; only its
  // one bulged segment gets a 42.
  const Item* curve = onLayer(items, "LWPOLYLINE", "CURVE");
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(all(*curve, 42).size(), 1u);
  EXPECT_EQ(*first(*curve, 42), "0.25");
  EXPECT_EQ(first(*curve, 38), nullptr);
  const Item* circ = onLayer(items, "CIRCLE", "CIRC");
  ASSERT_NE(circ, nullptr);
  EXPECT_EQ(*first(*circ, 40), "2.5");
  EXPECT_EQ(*first(*circ, 420), std::to_string(0x123456));
  EXPECT_EQ(*first(*circ, 62), "7");
  const Item* dash = onLayer(items, "LWPOLYLINE", "DASH");
  ASSERT_NE(dash, nullptr);
  EXPECT_EQ(*first(*dash, 6), "VN_LT_15000_-5000");
  EXPECT_EQ(*first(*dash, 370), "20");

  // Layers: spaces kept, slashes replaced, a layer switched off has a negative colour.
  std::map<std::string, const Item*> layers;
  // Indexes the LAYER table records by their group 2 name.
  for (const Item* l : ofType(items, "LAYER")) layers[*first(*l, 2)] = l;
  ASSERT_TRUE(layers.count("NORTH POINT"));
  ASSERT_TRUE(layers.count("A_B"));
  // The hidden layer states colour index −1 but keeps its true colour 0xFF0000.
  EXPECT_EQ(*first(*layers["BOUNDARY"], 62), "-1");
  EXPECT_EQ(*first(*layers["BOUNDARY"], 420), "16711680");
  EXPECT_EQ(*first(*layers["DETAIL"], 62), "30");
  // Layers only used by entities, such as the label layers, layer 0 and the annotation layers,
  // still get table records.
  for (const char* name : {"PT-TEXT", "PT-CODE", "0", "BRG", "MTXT", "TREES", "FILL"}) EXPECT_TRUE(layers.count(name)) << name;
  EXPECT_EQ(first(*layers["BRG"], 420), nullptr);  // not a job layer: no colour metadata

  // Directions: a text along bearing 30 has 50 = 60; a block turned 30 clockwise has 50 = 330.
  const Item* brg = onLayer(items, "TEXT", "BRG");
  ASSERT_NE(brg, nullptr);
  EXPECT_EQ(*first(*brg, 50), "60");
  EXPECT_EQ(*first(*brg, 1), "224\xB0" "20'30\"");
  const Item* ins = onLayer(items, "INSERT", "TREES");
  ASSERT_NE(ins, nullptr);
  EXPECT_EQ(*first(*ins, 50), "330");
  EXPECT_EQ(*first(*ins, 2), "TREE_1");

  // The MTEXT's style is VN_TIMES, taken from fontFamily "times".
  const Item* mt = onLayer(items, "MTEXT", "MTXT");
  ASSERT_NE(mt, nullptr);
  EXPECT_EQ(*first(*mt, 1), "LOT 1\\P\\U+03A9 \\{area\\} \\\\ 814.6 m\xB2");
  EXPECT_EQ(*first(*mt, 7), "VN_TIMES");
  EXPECT_EQ(first(*mt, 50), nullptr);  // bearing 90 runs along +X

  // An opaque four-corner fill is a SOLID with its corners written A, B, D, C.
  const auto solids = ofType(items, "SOLID");
  ASSERT_EQ(solids.size(), 1u);
  EXPECT_EQ(*first(*solids[0], 12), "0");   // D: N 10, E 0
  EXPECT_EQ(*first(*solids[0], 22), "10");
  EXPECT_EQ(*first(*solids[0], 13), "10");  // C: N 10, E 10
  // The cross fill is a HATCH with two families (78 = 2) and scale 41 = 8 × spacing 0.5 = 4.
  const auto hatches = ofType(items, "HATCH");
  ASSERT_EQ(hatches.size(), 1u);
  EXPECT_EQ(*first(*hatches[0], 2), "CROSS");
  EXPECT_EQ(*first(*hatches[0], 78), "2");
  EXPECT_EQ(*first(*hatches[0], 41), "4");

  // No sheets: one paper space. The paper-space INSERT carries 67 1 and belongs to it.
  std::map<std::string, std::string> records;
  // Maps block record names to their handles (group 5).
  for (const Item* r : ofType(items, "BLOCK_RECORD")) records[*first(*r, 2)] = *first(*r, 5);
  // Three records: model space, the one paper space and the TREE_1 block.
  EXPECT_EQ(records.size(), 3u);
  ASSERT_TRUE(records.count("*Paper_Space"));
  EXPECT_EQ(records["*Model_Space"], "200");
  const Item* paperIns = nullptr;
  // The paper-space INSERT is found by its group 67; its owner (330) must be the paper-space
  // record.
  for (const Item* i : ofType(items, "INSERT"))
    if (first(*i, 67)) paperIns = i;
  ASSERT_NE(paperIns, nullptr);
  EXPECT_EQ(*first(*paperIns, 330), records["*Paper_Space"]);
  EXPECT_EQ(*first(*ins, 330), records["*Model_Space"]);

  // One counter: every handle is unique, and the seed lies beyond all of them.
  std::set<long> handles;
  long seed = 0;
  // The header is the SECTION item that holds group 9 variables; the $HANDSEED value is the group
  // 5 pair right after its name.
  for (const auto& it : items) {
    if (it.front().second == "SECTION" && first(it, 9)) {
      bool next = false;
      for (const auto& [c, v] : it) {
        if (next && c == 5) seed = std::stol(v, nullptr, 16);
        // next stays true only for the pair after "$HANDSEED", then resets at the next group 9.
        next = c == 9 ? v == "$HANDSEED" : next;
      }
      continue;
    }
    // Handles sit in group 5 or 105, in hexadecimal; a repeat fails the insert.
    for (int code : {5, 105})
      if (const std::string* h = first(it, code)) {
        EXPECT_TRUE(handles.insert(std::stol(*h, nullptr, 16)).second) << *h;
      }
  }
  ASSERT_FALSE(handles.empty());
  // A seed above every handle lets a program that adds objects take new handles without clashing.
  EXPECT_GT(seed, *handles.rbegin());
}

// A library pattern goes out as its families: scaled by 8 × spacing, turned as a whole by the
// hatch's angle (base point turned, offsets not), families without an across-gap left out.
TEST(DxfWriter, LibraryPatternsBecomeScaledFamilies) {
  struct Family {
    double angle, bx, by, ox, oy;
    std::vector<double> dash;
  };
  struct Case {
    const char* pattern;
    double angle, spacing;
    std::vector<Family> want;
  };
  // A HATCH states a line's offset in drawing axes: the pattern's (along, across) turned with the line.
  const auto deg = [](double d) { return d * M_PI / 180; };
  // The ansi33 case turns its second family's base point by 30°.
  const double c30 = std::cos(deg(30)), s30 = std::sin(deg(30)), r2 = std::sqrt(2.0);
  // ansi33 at 30°: both families run at 75° with unit offsets across. The second's base point is
  // 0.176776695 × 4 along X, turned by 30°, and its dash is 0.5, −0.25. "BRICK" shows pattern
  // names match in any case. With no angle, plain lines run at 45°. An unknown name gives plain
  // lines at the spacing across.
  const std::vector<Case> cases = {
      {"ansi33", 30, 0.5,
       {{75, 0, 0, -std::sin(deg(75)), std::cos(deg(75)), {}},
        {75, 4 * 0.176776695 * c30, 4 * 0.176776695 * s30, -std::sin(deg(75)), std::cos(deg(75)), {0.5, -0.25}}}},
      {"BRICK", NAN, 1, {{0, 0, 0, 0, 2, {}}, {90, 0, 0, -2, 2, {2, -2}}}},
      {"lines", NAN, 2, {{45, 0, 0, -r2, r2, {}}}},
      {"cross", 0, 2, {{0, 0, 0, 0, 2, {}}, {90, 0, 0, -2, 0, {}}}},
      {"custom:missing", 10, 2, {{10, 0, 0, -2 * std::sin(deg(10)), 2 * std::cos(deg(10)), {}}}},  // unknown: plain lines
      {"custom:missing", NAN, 2, {{45, 0, 0, -r2, r2, {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + std::to_string(c.angle));
    BuildDXFInput in;
    DXFHatchInput h;
    h.ring = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    h.pattern = c.pattern;
    h.angle = c.angle;
    h.spacing = c.spacing;
    in.hatches.push_back(h);
    const auto items = itemsOf(buildDXF(in));
    const auto hatches = ofType(items, "HATCH");
    ASSERT_EQ(hatches.size(), 1u);
    const Item& it = *hatches[0];
    // Group 78 counts the families.
    ASSERT_EQ(std::stoul(*first(it, 78)), c.want.size());
    const auto num = [](const std::string* s) { return std::stod(*s); };
    // Each group is gathered over the whole item in order, so the k-th of each belongs to family
    // k; the dash lengths (49) are taken in order through d, by the counts in 79.
    const auto a = all(it, 53), bx = all(it, 43), by = all(it, 44), ox = all(it, 45), oy = all(it, 46), dn = all(it, 79);
    const auto dashes = all(it, 49);
    std::size_t d = 0;
    for (std::size_t k = 0; k < c.want.size(); ++k) {
      const Family& f = c.want[k];
      EXPECT_NEAR(num(a[k]), f.angle, 1e-12);
      EXPECT_NEAR(num(bx[k]), f.bx, 1e-9);
      EXPECT_NEAR(num(by[k]), f.by, 1e-9);
      EXPECT_NEAR(num(ox[k]), f.ox, 1e-12);
      EXPECT_NEAR(num(oy[k]), f.oy, 1e-12);
      ASSERT_EQ(std::stoul(*dn[k]), f.dash.size());
      for (double want : f.dash) EXPECT_NEAR(num(dashes[d++]), want, 1e-12);
    }
  }
}

// ezdxf draws our patterns from the definition lines we state, at the spacing the hatch asks for.
TEST(DxfWriter, EzdxfDrawsPatternsAtTheirSpacing) {
  if (!haveEzdxf()) GTEST_SKIP() << "python3-ezdxf is not installed";
  struct Case {
    const char* pattern;
    double angle;
    int low, high;  // segments expected over a 10 m square at 1 m spacing
  };
  // 45° lines 1 m apart cross the square's 14.1 m diagonal 14 or 15 times; the grids draw 9 to 11
  // lines each way; bricks are 2 m courses with a joint every 2 m along each.
  const std::vector<Case> cases = {
      {"lines", 45, 13, 16}, {"cross", 45, 26, 32}, {"net", NAN, 18, 22}, {"vertical", NAN, 9, 11},
      {"brick", NAN, 20, 40},  {"net3", 30, 35, 50},
  };
  // All six hatches go in one file, so one script run returns the counts in case order.
  BuildDXFInput in;
  for (const auto& c : cases) {
    DXFHatchInput h;
    h.ring = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    h.pattern = c.pattern;
    h.angle = c.angle;
    h.spacing = 1;
    in.hatches.push_back(h);
  }
  const fs::path file = tempFile("patterns.dxf");
  writeFileAtomic(file.string(), buildDXF(in));
  const std::string json =
      runCapture(std::string(kPython) + " " VARNEL_SOURCE_DIR "/tests/io/dxf/ezdxf_hatch_lines.py " + file.string());
  // The file is removed before any assertion, since a failed ASSERT returns at once.
  fs::remove(file);
  rapidjson::Document d;
  d.Parse(json.c_str());
  ASSERT_TRUE(!d.HasParseError() && d.IsArray() && d.Size() == cases.size()) << json;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const int n = d[static_cast<rapidjson::SizeType>(i)].GetInt();
    EXPECT_GE(n, cases[i].low) << cases[i].pattern;
    EXPECT_LE(n, cases[i].high) << cases[i].pattern;
  }
}

// A dimension gives its outline and a 45° tick of ± one text height through each end, as open
// lines on its layer; its measurement is an ordinary text.
TEST(DxfWriter, DimensionsGiveOutlineAndTicks) {
  Project job;
  TextAnnotation a;
  a.id = Str("A1");
  a.text = Str("10.000");
  a.n = 5, a.e = 5, a.height = 2;
  a.layer = Str("DIMS");
  // Measures from N 0 E 0 to N 0 E 10, with the dimension line placed through N 5.
  a.dim = DimensionSpec{Str("aligned"), {0, 0, {}}, {0, 10, {}}, {5, 5, {}}, {}};
  TextAnnotation flat = a;  // both points the same: nothing to draw but the text
  flat.id = Str("A2");
  // The zero-length copy adds no linework, only its text.
  flat.dim = DimensionSpec{Str("aligned"), {3, 3, {}}, {3, 3, {}}, {3, 3, {}}, {}};
  job.annotations = PVec<TextAnnotation>{a, flat};
  const BuildDXFInput in = toDXFInput(job);
  // The outline plus two ticks, all from A1.
  ASSERT_EQ(in.strings.size(), 3u);
  // The outline goes from the first point out to N 5, along to E 10, and back to the second point,
  // with no height.
  const std::vector<std::pair<double, double>> outline = {{0, 0}, {5, 0}, {5, 10}, {0, 10}};
  ASSERT_EQ(in.strings[0].verts.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(in.strings[0].verts[k].n, outline[k].first);
    EXPECT_EQ(in.strings[0].verts[k].e, outline[k].second);
    EXPECT_TRUE(std::isnan(in.strings[0].verts[k].z));
  }
  // The line runs east: t = (-1, 1) / sqrt 2 as (n, e), times the height 2.
  const double r = std::sqrt(2.0);
  // Each tick is end ± (−√2, √2): at (5, 0) it runs from (5 + √2, −√2) to (5 − √2, √2).
  const std::vector<std::array<double, 4>> ticks = {{5 + r, 0 - r, 5 - r, 0 + r}, {5 + r, 10 - r, 5 - r, 10 + r}};
  for (std::size_t k = 0; k < 2; ++k) {
    const auto& t = in.strings[k + 1];
    EXPECT_FALSE(t.closed);
    EXPECT_EQ(t.layer, "DIMS");
    ASSERT_EQ(t.verts.size(), 2u);
    EXPECT_NEAR(t.verts[0].n, ticks[k][0], 1e-12);
    EXPECT_NEAR(t.verts[0].e, ticks[k][1], 1e-12);
    EXPECT_NEAR(t.verts[1].n, ticks[k][2], 1e-12);
    EXPECT_NEAR(t.verts[1].e, ticks[k][3], 1e-12);
  }
  EXPECT_EQ(in.texts.size(), 2u);
  const auto items = itemsOf(buildDXF(in));
  EXPECT_EQ(ofType(items, "LWPOLYLINE").size(), 3u);
  EXPECT_EQ(ofType(items, "TEXT").size(), 2u);
}

TEST(DxfWriter, SheetsGiveLayoutsAndPaperSpaces) {
  Project p = richJob();
  p.layouts = {Layout{Str("Sheet A"), {}}, Layout{Str("Sheet B"), {}}};
  Viewport v;
  v.n = 100, v.e = 150, v.width = 200, v.height = 120, v.viewN = 6250050, v.viewE = 334050, v.viewHeight = 80;
  p.viewports.push_back(v);
  const auto items = itemsOf(buildDXF(toDXFInput(p)));
  std::set<std::string> records, layouts;
  for (const Item* r : ofType(items, "BLOCK_RECORD")) records.insert(*first(*r, 2));
  // The test reads each LAYOUT's name from its last group 1.
  for (const Item* l : ofType(items, "LAYOUT")) layouts.insert(*all(*l, 1).back());
  // Two sheets give two paper-space records, *Paper_Space and *Paper_Space0.
  EXPECT_TRUE(records.count("*Paper_Space") && records.count("*Paper_Space0"));
  EXPECT_EQ(layouts, (std::set<std::string>{"Model", "Sheet A", "Sheet B"}));
  const auto vps = ofType(items, "VIEWPORT");
  ASSERT_EQ(vps.size(), 1u);
  // Group 69 of the one VIEWPORT is 2, and its group 45 carries viewHeight 80.
  EXPECT_EQ(*first(*vps[0], 69), "2");
  EXPECT_EQ(*first(*vps[0], 45), "80");
}

TEST(DxfWriter, RoundTripThroughOurReader) {
  const Project job = richJob();
  const ParsedDXF back = readDxfBytes(buildDXF(toDXFInput(job)));
  // Points come back by their labels, coordinates bit for bit, and without an invented height.
  std::map<std::string, const DxfPoint*> byId;
  for (const auto& p : back.points) byId[p.pt.str()] = &p;
  job.points.forEach([&](const Point& p) {
    // Vertex carriers and paper-space points are left out, since they are not expected back as
    // model points.
    if (p.symbol == std::string_view("none") || p.space == std::string_view("paper")) return;
    ASSERT_TRUE(byId.count(p.pt.str())) << p.pt.view();
    const DxfPoint& q = *byId[p.pt.str()];
    // Exact equality: coordinates must come back bit for bit, not just close.
    EXPECT_EQ(q.n, p.n);
    EXPECT_EQ(q.e, p.e);
    if (p.z.has()) EXPECT_EQ(q.z, p.z.v) << p.pt.view();
    else EXPECT_TRUE(std::isnan(q.z)) << p.pt.view() << " gained a height";
    EXPECT_EQ(q.code, p.code.str());
  });
  bool sawBearing = false, sawMtext = false;
  for (const auto& t : back.annotations) {
    sawBearing = sawBearing || t.text == "224°20'30\"";
    // The CRLF in T2 comes back as a single newline, and the escapes are undone.
    sawMtext = sawMtext || t.text == "LOT 1\nΩ {area} \\ 814.6 m²";
  }
  EXPECT_TRUE(sawBearing);
  EXPECT_TRUE(sawMtext);
  std::map<std::string, std::string> hex;
  for (const auto& l : back.layerDefs) hex[l.name] = l.hex;
  // The layer's true colour gives back the exact hex, though its colour index alone could not.
  EXPECT_EQ(hex["A_B"], "#abcdef");
  const DxfString* curve = nullptr;
  for (const auto& s : back.strings)
    if (s.layer == "CURVE") curve = &s;
  ASSERT_NE(curve, nullptr);
  // One bulge for each of the three vertices; the first is 0.25.
  ASSERT_EQ(curve->bulges.size(), 3u);
  EXPECT_EQ(curve->bulges[0], 0.25);
}

TEST(DxfWriter, RandomJobsKeepEveryCoordinateAndHeight) {
  // A fixed seed keeps the 6000 points the same on every run.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> n(6.2e6, 6.3e6), e(3e5, 4e5), z(-50, 900);
  for (int round = 0; round < 3; ++round) {
    Project p;
    std::vector<Point> pts;
    for (int i = 0; i < 2000; ++i) {
      // Every third point has no height, and the layers alternate between A and B.
      Point q = pt("", n(rng), e(rng), (i % 3 == 0) ? NAN : z(rng), i % 2 ? "A" : "B");
      q.pt = Str(std::to_string(i + 1));
      pts.push_back(q);
    }
    p.points = PVec<Point>::fromVector(pts);
    p.layers = PVec<Layer>{layer("A", "#FF0000"), layer("B", "#00FF00")};
    const ParsedDXF back = readDxfBytes(buildDXF(toDXFInput(p)));
    // Equal sizes show no point was dropped or added.
    ASSERT_EQ(back.points.size(), pts.size());
    std::map<std::string, const DxfPoint*> byId;
    for (const auto& q : back.points) byId[q.pt.str()] = &q;
    for (const Point& q : pts) {
      const DxfPoint* r = byId[q.pt.str()];
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->n, q.n);
      EXPECT_EQ(r->e, q.e);
      EXPECT_EQ(std::isnan(r->z), !q.z.has());
      if (q.z.has()) {
        EXPECT_EQ(r->z, q.z.v);
      }
    }
  }
}

// The sample job with a dimension and two fills: something of every kind other readers draw.
Project readersJob() {
  // Loads the sample project and adds an aligned dimension and two 10 m fills, brick at E 334340
  // and solid at E 334320.
  const FileBytes bytes(VARNEL_SOURCE_DIR "/assets/sample.vnproj");
  Project p = deserializeProject(bytes.view()).project;
  TextAnnotation dim;
  dim.id = Str("D1");
  dim.text = Str("30.250");
  dim.n = 6250899, dim.e = 334377.6, dim.height = 1;
  dim.layer = Str("DIMS");
  dim.dim = DimensionSpec{Str("aligned"), {6250895, 334362.5, {}}, {6250895, 334392.75, {}}, {6250899, 334377, {}}, {}};
  // push_back returns the extended vector, which is assigned back.
  p.annotations = p.annotations.push_back(dim);
  std::vector<Hatch> fills;
  for (const char* pattern : {"brick", "solid"}) {
    Hatch h;
    h.id = Str(std::string("H") + pattern);
    h.boundary = Str("");
    const double e0 = fills.empty() ? 334340 : 334320;
    h.ring = std::vector<NE>{{6250880, e0, {}}, {6250880, e0 + 10, {}}, {6250890, e0 + 10, {}}, {6250890, e0, {}}};
    h.pattern = Str(pattern);
    h.spacing = 0.5;
    fills.push_back(h);
  }
  p.hatches = PVec<Hatch>::fromVector(std::move(fills));
  return p;
}

// GDAL reads one feature per entity we write at the top level.
TEST(DxfWriter, OgrinfoCountsOurEntities) {
  if (!varnel::testtool::haveTool("ogrinfo")) GTEST_SKIP() << "gdal-bin (ogrinfo) is not installed";
  const std::string text = buildDXF(toDXFInput(readersJob()));
  std::size_t entities = 0;
  bool inEntities = false;
  for (const Item& it : itemsOf(text)) {
    const std::string& kind = it.front().second;
    // Counts only items in the ENTITIES section, so block contents are left out; VERTEX and SEQEND
    // belong to their POLYLINE and are not counted.
    if (kind == "SECTION") inEntities = first(it, 2) && *first(it, 2) == "ENTITIES";
    else if (kind == "ENDSEC") inEntities = false;
    else if (inEntities && kind != "VERTEX" && kind != "SEQEND") ++entities;
  }
  ASSERT_GT(entities, 90u);
  const fs::path file = tempFile("ogr.dxf");
  writeFileAtomic(file.string(), text);
  // -so prints a summary with "Feature Count: N".
  const std::string out = runCapture("ogrinfo -ro -al -so '" + file.string() + "' 2>&1");
  fs::remove(file);
  const auto at = out.find("Feature Count: ");
  ASSERT_NE(at, std::string::npos) << out;
  // 15 is the length of "Feature Count: ", so the number follows it.
  EXPECT_EQ(std::stoul(out.substr(at + 15)), entities) << out;
}

// LibreCAD opens and prints what we write (the picture was looked at once by hand).
TEST(DxfWriter, LibrecadPrintsOurFile) {
  if (!varnel::testtool::haveTool("librecad")) GTEST_SKIP() << "librecad is not installed";
  const fs::path file = tempFile("lc.dxf"), pdf = tempFile("lc.pdf");
  writeFileAtomic(file.string(), buildDXF(toDXFInput(readersJob())));
  // An offscreen platform keeps LibreCAD headless, and timeout stops it after 60 seconds.
  runCapture("QT_QPA_PLATFORM=offscreen timeout 60 librecad dxf2pdf -a -o '" + pdf.string() + "' '" + file.string() +
             "' 2>&1");
  std::error_code ec;
  // The error_code form does not throw if no PDF was made; the files are removed before asserting.
  const auto size = fs::file_size(pdf, ec);
  std::string head;
  if (!ec) head = runCapture("head -c 5 '" + pdf.string() + "'");
  fs::remove(file);
  fs::remove(pdf);
  ASSERT_FALSE(ec) << "no PDF written";
  EXPECT_EQ(head, "%PDF-");
  EXPECT_GT(size, 10000u);  // the drawing, not an empty page
}

TEST(DxfWriter, EzdxfReadsAndAuditsCleanly) {
  if (!haveEzdxf()) GTEST_SKIP() << "python3-ezdxf is not installed";
  struct Case {
    std::string name;
    Project job;
  };
  std::vector<Case> cases;
  cases.push_back({"rich", richJob()});
  Project sheets = richJob();
  sheets.layouts = {Layout{Str("Sheet A"), {}}, Layout{Str("Sheet B"), {}}};
  Viewport v;
  v.n = 100, v.e = 150, v.width = 200, v.height = 120, v.viewN = 6250050, v.viewE = 334050, v.viewHeight = 80;
  sheets.viewports.push_back(v);
  cases.push_back({"sheets", sheets});
  {
    const FileBytes bytes(VARNEL_SOURCE_DIR "/assets/sample.vnproj");
    cases.push_back({"sample", deserializeProject(bytes.view()).project});
  }
  {
    // Every library pattern, turned, so the reader sees each family layout we can write.
    Project fills = richJob();
    std::vector<Hatch> hs;
    for (const auto& pat : builtinHatchPatterns()) {
      Hatch h;
      h.id = Str("H" + std::to_string(hs.size() + 1));
      h.boundary = Str("");
      // Squares sit 20 m apart along E, so the 10 m fills never overlap.
      const double x = 20.0 * static_cast<double>(hs.size());
      h.ring = std::vector<NE>{{0, x, {}}, {0, x + 10, {}}, {10, x + 10, {}}, {10, x, {}}};
      h.pattern = Str(std::string(pat.id));
      // 15° turns every family, so offsets and base points are tested off the axes.
      h.angle = 15.0;
      hs.push_back(h);
    }
    fills.hatches = PVec<Hatch>::fromVector(std::move(hs));
    cases.push_back({"patterns", fills});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = tempFile(c.name + ".dxf");
    const std::string text = buildDXF(toDXFInput(c.job));
    writeFileAtomic(file.string(), text);
    const std::string json =
        runCapture(std::string(kPython) + " " VARNEL_SOURCE_DIR "/tests/io/dxf/ezdxf_audit.py " + file.string() + " 2>&1");
    fs::remove(file);
    rapidjson::Document d;
    d.Parse(json.c_str());
    ASSERT_FALSE(d.HasParseError()) << json;
    // ezdxf must report DXF version AC1015 and code page ANSI_1252.
    EXPECT_STREQ(d["version"].GetString(), "AC1015");
    EXPECT_STREQ(d["codepage"].GetString(), "ANSI_1252");
    EXPECT_EQ(d["errors"].Size(), 0u) << json;
    // Our count of entities against ezdxf's.
    std::size_t ours = 0, theirs = 0;
    // Sums ezdxf's counts of these types over model and paper space.
    for (const char* type : {"POINT", "TEXT", "MTEXT", "LWPOLYLINE", "POLYLINE", "CIRCLE", "INSERT", "SOLID", "HATCH"}) {
      if (d["model"].HasMember(type)) theirs += d["model"][type].GetUint();
      if (d["paper"].HasMember(type)) theirs += d["paper"][type].GetUint();
    }
    const ParsedDXF back = readDxfBytes(text);
    // Our reader's point count is the lower bound.
    ours = back.points.size();
    if (c.name == "rich") {
      bool bearing = false;
      for (const auto& t : d["texts"].GetArray()) bearing = bearing || std::string(t.GetString()) == "224°20'30\"";
      EXPECT_TRUE(bearing) << json;
    }
    // Each point also brings labels, and the linework adds more, so ezdxf must see more entities
    // than our points.
    EXPECT_GT(theirs, ours);  // every point plus its labels and the linework
  }
}
