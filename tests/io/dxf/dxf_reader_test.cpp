// Geometry of every entity kind, tables, blocks, warnings and the limits on what a file may ask for.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "io/dxf/import.h"
#include "io/dxf/reader.h"
#include "dxf_test_util.h"

using namespace varnel::dxf;
using namespace varnel::dxf::test;

namespace {
constexpr double kPi = std::numbers::pi;

// Returns the first string on the layer, or nullptr. Each layer checked this way holds one string;
// EDGES is counted by its own loop instead.
const DxfString* onLayer(const ParsedDXF& d, const std::string& layer) {
  for (const auto& s : d.strings)
    if (s.layer == layer) return &s;
  return nullptr;
}
// Matches a substring, so a test can check the stable start of a longer warning.
bool hasWarning(const ParsedDXF& d, const std::string& part) {
  for (const auto& w : d.warnings)
    if (w.find(part) != std::string::npos) return true;
  return false;
}
}  // namespace

TEST(DxfReader, PolylineHeightsAndBulges) {
  const ParsedDXF d = parseDXF(entities({
      {0, "LWPOLYLINE"}, {8, "ELEV"}, {38, "12.5"}, {70, "1"}, {10, "0"}, {20, "0"}, {42, "0.5"}, {10, "10"}, {20, "0"},
      {10, "10"}, {20, "10"},
      {0, "LWPOLYLINE"}, {8, "FLAT"}, {10, "0"}, {20, "0"}, {10, "5"}, {20, "5"},
      {0, "LWPOLYLINE"}, {8, "ZEROELEV"}, {38, "0"}, {10, "0"}, {20, "0"}, {10, "5"}, {20, "5"},
      // R12 lot boundary: a 2D POLYLINE whose vertices carry bulges.
      {0, "POLYLINE"}, {8, "LOT"}, {66, "1"}, {10, "0"}, {20, "0"}, {30, "0"}, {70, "0"},
      {0, "VERTEX"}, {8, "LOT"}, {10, "0"}, {20, "0"}, {30, "0"}, {42, "-0.25"},
      {0, "VERTEX"}, {8, "LOT"}, {10, "20"}, {20, "0"}, {30, "0"},
      {0, "VERTEX"}, {8, "LOT"}, {10, "20"}, {20, "20"}, {30, "0"},
      {0, "SEQEND"},
      {0, "POLYLINE"}, {8, "CONTOUR"}, {66, "1"}, {10, "0"}, {20, "0"}, {30, "45.5"}, {70, "0"},
      {0, "VERTEX"}, {10, "1"}, {20, "1"}, {30, "0"}, {0, "VERTEX"}, {10, "2"}, {20, "2"}, {30, "0"}, {0, "SEQEND"},
      {0, "POLYLINE"}, {8, "3D"}, {66, "1"}, {70, "8"},
      {0, "VERTEX"}, {10, "1"}, {20, "2"}, {30, "3"}, {70, "32"}, {0, "VERTEX"}, {10, "4"}, {20, "5"}, {30, "6.5"},
      {70, "32"}, {0, "SEQEND"},
  }));
  const DxfString* elev = onLayer(d, "ELEV");
  ASSERT_NE(elev, nullptr);
  EXPECT_TRUE(elev->closed);
  // The polyline elevation code 38 of 12.5 becomes every vertex's z.
  ASSERT_EQ(elev->verts.size(), 3u);
  for (const auto& v : elev->verts) EXPECT_EQ(v.z, 12.5);
  // There is one bulge per vertex, zero-filled where none is given; the 0.5 belongs to the first
  // segment.
  EXPECT_EQ(elev->bulges, (std::vector<double>{0.5, 0, 0}));
  // A missing code 38 and an explicit 0 both read as no height (NaN), even though this drawing
  // holds real heights elsewhere. With no bulge given, the list stays empty rather than
  // zero-filled.
  for (const char* flat : {"FLAT", "ZEROELEV"}) {
    const DxfString* s = onLayer(d, flat);
    ASSERT_NE(s, nullptr);
    for (const auto& v : s->verts) EXPECT_TRUE(std::isnan(v.z)) << flat;
    EXPECT_TRUE(s->bulges.empty());
  }
  const DxfString* lot = onLayer(d, "LOT");
  ASSERT_NE(lot, nullptr);
  // The R12 vertices' bulges are gathered the same way, and the LOT header height of 0 leaves z as
  // NaN.
  EXPECT_EQ(lot->bulges, (std::vector<double>{-0.25, 0, 0}));
  EXPECT_TRUE(std::isnan(lot->verts[0].z));
  const DxfString* contour = onLayer(d, "CONTOUR");
  ASSERT_NE(contour, nullptr);
  // The CONTOUR vertices say 0 but take the header's 45.5, so a 2D POLYLINE's height comes from
  // the POLYLINE, not its VERTEXes.
  EXPECT_EQ(contour->verts[0].z, 45.5);
  EXPECT_EQ(contour->verts[1].z, 45.5);
  const DxfString* p3 = onLayer(d, "3D");
  ASSERT_NE(p3, nullptr);
  // Flag 8 marks a 3D polyline, whose vertices keep their own z. x goes to e and y to n, so (1, 2)
  // gives e 1, n 2.
  EXPECT_EQ(p3->verts[0].n, 2);
  EXPECT_EQ(p3->verts[0].e, 1);
  EXPECT_EQ(p3->verts[0].z, 3);
  EXPECT_EQ(p3->verts[1].z, 6.5);
}

TEST(DxfReader, ArcsCirclesEllipsesLines) {
  const ParsedDXF d = parseDXF(entities({
      {0, "ARC"}, {8, "ARC"}, {10, "100"}, {20, "200"}, {40, "5"}, {50, "350"}, {51, "10"},
      {0, "CIRCLE"}, {8, "CIRCLE"}, {10, "1"}, {20, "2"}, {40, "3"},
      {0, "ELLIPSE"}, {8, "ELL"}, {10, "0"}, {20, "0"}, {11, "4"}, {21, "0"}, {40, "0.5"}, {41, "5.5"}, {42, "0.5"},
      {0, "ELLIPSE"}, {8, "FULL"}, {10, "0"}, {20, "0"}, {11, "0"}, {21, "2"}, {40, "0.5"},
      {0, "ELLIPSE"}, {8, "HUGE"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "0"}, {40, "1"}, {41, "0"}, {42, "1e300"},
      {0, "LINE"}, {8, "LINE"}, {10, "0"}, {20, "0"}, {30, "10"}, {11, "5"}, {21, "0"}, {31, "12"},
      {0, "LINE"}, {8, "BROKEN"}, {10, "0"}, {20, "0"},
  }));
  const DxfString* arc = onLayer(d, "ARC");
  ASSERT_NE(arc, nullptr);
  // The arc from 350 to 10 degrees wraps through 0 and becomes one segment: a start and an end
  // vertex, with bulge tan(sweep/4) = tan(20/4 degrees) on the first.
  ASSERT_EQ(arc->bulges.size(), 2u);
  EXPECT_NEAR(arc->bulges[0], std::tan(5 * kPi / 180), 1e-15);
  // The start vertex is the centre plus radius 5 at 350 degrees, with x to e and y to n.
  EXPECT_NEAR(arc->verts[0].e, 100 + 5 * std::cos(350 * kPi / 180), 1e-12);
  EXPECT_NEAR(arc->verts[0].n, 200 + 5 * std::sin(350 * kPi / 180), 1e-12);
  EXPECT_NEAR(arc->verts[1].n, 200 + 5 * std::sin(10 * kPi / 180), 1e-12);
  EXPECT_FALSE(arc->closed);

  const DxfString* c = onLayer(d, "CIRCLE");
  ASSERT_NE(c, nullptr);
  // A circle stays one centre vertex with its radius in circle, not a ring of segments.
  EXPECT_EQ(c->verts.size(), 1u);
  EXPECT_EQ(c->circle, 3);
  EXPECT_TRUE(c->closed);

  const DxfString* e = onLayer(d, "ELL");
  ASSERT_NE(e, nullptr);
  // A start of 5.5 past an end of 0.5 wraps, so sweep = 2π − 5 ≈ 1.283 rad. At 64 segments per
  // full turn that is lround(13.07) = 13 segments, 14 vertices.
  const double sweep = 2 * kPi - 5;
  const int segs = static_cast<int>(std::lround(sweep / (2 * kPi) * 64));
  ASSERT_EQ(e->verts.size(), static_cast<std::size_t>(segs) + 1);
  // The minor radius is ratio 0.5 times the major axis length 4, so points lie at (4 cos t, 2 sin
  // t) from parameter 5.5 to 0.5.
  EXPECT_NEAR(e->verts.front().e, 4 * std::cos(5.5), 1e-12);
  EXPECT_NEAR(e->verts.front().n, 2 * std::sin(5.5), 1e-12);
  EXPECT_NEAR(e->verts.back().e, 4 * std::cos(0.5), 1e-12);
  EXPECT_NEAR(e->verts.back().n, 2 * std::sin(0.5), 1e-12);
  // It passes through parameter 0, the end of the major axis.
  bool throughZero = false;
  for (const auto& v : e->verts) throughZero = throughZero || (std::fabs(v.e - 4) < 0.01 && std::fabs(v.n) < 0.1);
  EXPECT_TRUE(throughZero);
  // With no parameters given, the ellipse is full: 64 vertices, closed, with the closing vertex
  // not repeated.
  const DxfString* full = onLayer(d, "FULL");
  ASSERT_NE(full, nullptr);
  EXPECT_TRUE(full->closed);
  EXPECT_EQ(full->verts.size(), 64u);
  const DxfString* huge = onLayer(d, "HUGE");  // a file cannot ask for endless segments
  ASSERT_NE(huge, nullptr);
  EXPECT_LE(huge->verts.size(), 64u);

  const DxfString* line = onLayer(d, "LINE");
  ASSERT_NE(line, nullptr);
  // A LINE takes its end heights from codes 30 and 31.
  EXPECT_EQ(line->verts[0].z, 10);
  EXPECT_EQ(line->verts[1].z, 12);
  // A LINE with no end point gives no string.
  EXPECT_EQ(onLayer(d, "BROKEN"), nullptr);
}

TEST(DxfReader, SolidsFacesAndLeaders) {
  const ParsedDXF d = parseDXF(
      "0\nSECTION\n2\nHEADER\n9\n$DIMSCALE\n40\n2\n0\nENDSEC\n"
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nDIMSTYLE\n0\nDIMSTYLE\n2\nSURVEY\n41\n0.5\n0\nENDTAB\n0\nENDSEC\n" +
      entities({
          {0, "SOLID"}, {8, "S"}, {62, "5"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "0"}, {12, "0"}, {22, "1"}, {13, "1"}, {23, "1"},
          {0, "3DFACE"}, {8, "F"}, {10, "0"}, {20, "0"}, {30, "1"}, {11, "4"}, {21, "0"}, {31, "2"}, {12, "4"}, {22, "3"},
          {32, "3"}, {13, "4"}, {23, "3"}, {33, "3"},
          {0, "3DFACE"}, {8, "EDGES"}, {70, "5"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "0"}, {12, "1"}, {22, "1"}, {13, "0"}, {23, "1"},
          {0, "LEADER"}, {8, "LDR"}, {3, "survey"}, {10, "0"}, {20, "0"}, {10, "3"}, {20, "4"},
          {0, "LEADER"}, {8, "LDR2"}, {71, "0"}, {10, "0"}, {20, "0"}, {10, "3"}, {20, "4"},
      }));
  ASSERT_EQ(d.hatches.size(), 2u);  // the solid and one arrowhead
  const DxfHatch& s = d.hatches[0];
  EXPECT_EQ(s.layer, "S");
  EXPECT_TRUE(s.solid && s.opaque);
  EXPECT_EQ(s.color, "#0000ff");
  // The SOLID lists its corners as (0,0), (1,0), (0,1), (1,1); the ring swaps the last two so it
  // runs round the square.
  ASSERT_EQ(s.ring.size(), 4u);
  const double want[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};  // (n, e): (0,0), (1,0), (1,1), (0,1) in x, y
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(s.ring[static_cast<std::size_t>(k)].n, want[k][0]);
    EXPECT_EQ(s.ring[static_cast<std::size_t>(k)].e, want[k][1]);
  }
  const DxfString* f = onLayer(d, "F");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->closed && f->noMarks);
  // The fourth corner repeats the third, so the face keeps three vertices.
  ASSERT_EQ(f->verts.size(), 3u);
  EXPECT_EQ(f->verts[2].z, 3);
  // Flag 70 = 5 is bits 1 and 4, which hide the first and third edges. Each visible edge becomes
  // its own string, so two remain.
  int edges = 0;
  for (const auto& str : d.strings) edges += str.layer == "EDGES";
  EXPECT_EQ(edges, 2);  // edges 1 and 3 hidden

  // The leader names style survey in lower case yet gets the SURVEY arrow size. LDR2 sets 71 = 0,
  // has no arrowhead and adds no hatch.
  const DxfHatch& arrow = d.hatches[1];
  EXPECT_EQ(arrow.layer, "LDR");
  ASSERT_EQ(arrow.ring.size(), 3u);
  // Size 0.5 from the style times DIMSCALE 2: base centre 1 m from the tip towards (3, 4).
  EXPECT_EQ(arrow.ring[0].e, 0);
  // The tip is at the origin and the unit direction to (3, 4) is (0.6, 0.8), so the base centre 1
  // m out is at e 0.6, n 0.8.
  EXPECT_NEAR((arrow.ring[1].e + arrow.ring[2].e) / 2, 0.6, 1e-12);
  EXPECT_NEAR((arrow.ring[1].n + arrow.ring[2].n) / 2, 0.8, 1e-12);
  // The base is 2/6 wide, 1/6 either side of the centre line.
  EXPECT_NEAR(std::hypot(arrow.ring[1].e - arrow.ring[2].e, arrow.ring[1].n - arrow.ring[2].n), 2.0 / 6, 1e-12);
  EXPECT_TRUE(onLayer(d, "LDR")->noMarks);
}

TEST(DxfReader, HatchRingsPatternsAndCurvedEdges) {
  // H has two polyline paths. Flag 2 holds the inner square, and flag 3 (external plus polyline)
  // holds the outer square, whose first vertex is repeated at its end.
  const ParsedDXF d = parseDXF(entities({
      {0, "HATCH"}, {8, "H"}, {2, "ANSI31"}, {70, "0"}, {91, "2"},
      {92, "2"}, {72, "0"}, {73, "1"}, {93, "4"}, {10, "2"}, {20, "2"}, {10, "4"}, {20, "2"}, {10, "4"}, {20, "4"}, {10, "2"}, {20, "4"}, {97, "0"},
      {92, "3"}, {72, "0"}, {73, "1"}, {93, "5"}, {10, "0"}, {20, "0"}, {10, "10"}, {20, "0"}, {10, "10"}, {20, "10"},
      {10, "0"}, {20, "10"}, {10, "0"}, {20, "0"}, {97, "0"},
      {75, "0"}, {76, "1"}, {52, "45"}, {41, "8"}, {77, "0"}, {78, "1"}, {53, "45"}, {43, "0"}, {44, "0"}, {45, "-0.09"},
      {46, "0.09"}, {79, "0"}, {98, "1"}, {10, "5"}, {20, "5"},
      // A lot with a curved frontage: arc edge, and a polyline path with a bulge.
      {0, "HATCH"}, {8, "ARC"}, {2, "SOLID"}, {70, "1"}, {91, "1"}, {92, "1"}, {93, "2"},
      {72, "1"}, {10, "-5"}, {20, "0"}, {11, "5"}, {21, "0"},
      {72, "2"}, {10, "0"}, {20, "0"}, {40, "5"}, {50, "0"}, {51, "180"}, {73, "1"}, {97, "0"}, {98, "0"},
      {0, "HATCH"}, {8, "BULGE"}, {2, "SOLID"}, {70, "1"}, {91, "1"}, {92, "2"}, {72, "1"}, {73, "1"}, {93, "2"},
      {10, "-5"}, {20, "0"}, {42, "-1"}, {10, "5"}, {20, "0"}, {42, "0"}, {97, "0"}, {98, "0"},
      {0, "HATCH"}, {8, "EMPTY"}, {2, "SOLID"}, {91, "0"}, {98, "0"},
  }));
  // EMPTY has no boundary paths and yields no hatch, so three remain.
  ASSERT_EQ(d.hatches.size(), 3u);
  const DxfHatch& h = d.hatches[0];
  EXPECT_EQ(h.ring.size(), 4u);  // the repeated closing vertex dropped
  // The ring is the external path, the outer square, whose second vertex is at x 10.
  EXPECT_EQ(h.ring[1].e, 10);
  // The other path, the inner square, goes to paths.
  ASSERT_EQ(h.paths.size(), 1u);
  EXPECT_EQ(h.paths[0][0].e, 2);
  EXPECT_EQ(h.spacing, 1);
  EXPECT_EQ(h.angle, 45);
  EXPECT_FALSE(h.solid);
  ASSERT_EQ(h.patternDef.size(), 1u);
  // Pattern code 46 lands in delta.n unchanged.
  EXPECT_EQ(h.patternDef[0].delta.n, 0.09);
  EXPECT_EQ(h.pattern, "ANSI31");

  // ARC builds its outline from edges: a line from (−5, 0) to (5, 0) and a 0 to 180 degree arc of
  // radius 5. BULGE gives the same outline as a polyline path with bulge −1, a clockwise half
  // circle from west to east that also passes north.
  for (const DxfHatch* c : {&d.hatches[1], &d.hatches[2]}) {
    SCOPED_TRACE(c->layer);
    EXPECT_TRUE(c->solid && c->opaque);
    // Every point of the arc lies on the circle of radius 5 on the north side.
    double maxN = 0;
    for (const auto& q : c->ring) {
      maxN = std::max(maxN, q.n);
      if (q.n > 1e-9) { EXPECT_NEAR(std::hypot(q.n, q.e), 5, 1e-9); }
    }
    EXPECT_NEAR(maxN, 5, 1e-9);
    // More than 20 ring points show the arc is sampled, not kept as two end points.
    EXPECT_GT(c->ring.size(), 20u);
  }
}

TEST(DxfReader, TablesHeaderAndWarnings) {
  // The header sets $INSUNITS 2, $LTSCALE 2, $PDMODE 34 and $PDSIZE 0.3.
  const std::string text =
      "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n2\n9\n$LTSCALE\n40\n2\n9\n$PDMODE\n70\n34\n9\n$PDSIZE\n40\n0.3\n0\nENDSEC\n"
      "0\nSECTION\n2\nTABLES\n"
      "0\nTABLE\n2\nLTYPE\n0\nLTYPE\n2\nFenceLine\n73\n2\n49\n1.0\n49\n-0.5\n0\nENDTAB\n"
      "0\nTABLE\n2\nLAYER\n"
      "0\nLAYER\n2\nBOUNDARY\n70\n5\n62\n-140\n6\nFENCELINE\n370\n35\n"
      "0\nLAYER\n2\nDefpoints\n62\n7\n6\nCONTINUOUS\n"
      "0\nLAYER\n2\nNOPLOT\n62\n1\n420\n255\n290\n0\n"
      "0\nLAYER\n62\n3\n"
      "0\nENDTAB\n0\nENDSEC\n" +
      entities({{0, "POINT"}, {8, "M"}, {10, "1"}, {20, "2"}, {30, "0"},
                {0, "LINE"}, {8, "L"}, {6, "fenceline"}, {48, "0.5"}, {370, "50"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "0"},
                {0, "3DSOLID"}, {0, "3DSOLID"}, {0, "ACME_WIDGET"}, {0, "XLINE"}, {0, "XLINE"}, {0, "XLINE"},
                {0, "ATTDEF"}, {0, "LINE"}, {8, "P"}, {67, "1"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "0"}});
  const ParsedDXF d = parseDXF(text);
  // The fourth LAYER record has no name (code 2) and is not kept, leaving three.
  ASSERT_EQ(d.layerDefs.size(), 3u);
  const DxfLayer& b = d.layerDefs[0];
  EXPECT_EQ(b.name, "BOUNDARY");
  // Colour −140: the negative sign hides the layer, and the index 140 gives the colour.
  EXPECT_EQ(b.hex, "#00bfff");
  EXPECT_FALSE(b.visible);
  // Flags 5 = 1 + 4 set frozen and locked.
  EXPECT_TRUE(b.frozen && b.locked);
  // The layer's FENCELINE finds the FenceLine linetype though the case differs.
  EXPECT_EQ(b.style, DxfLineStyle::Dashed);
  EXPECT_EQ(b.dashPattern, (std::vector<double>{2, -1}));  // the linetype times $LTSCALE
  // Lineweight codes are hundredths of a millimetre and weight is that over 20: 35 gives 1.75, and
  // the entity's 50 gives 2.5.
  EXPECT_EQ(b.weight, 1.75);
  EXPECT_FALSE(d.layerDefs[1].plots);  // DEFPOINTS never plots
  EXPECT_EQ(d.layerDefs[1].hex, "#808080");
  // CONTINUOUS gives no style and no dashes.
  EXPECT_FALSE(d.layerDefs[1].style.has_value());
  EXPECT_TRUE(d.layerDefs[1].dashPattern.empty());
  // Code 290 = 0 turns plotting off.
  EXPECT_FALSE(d.layerDefs[2].plots);
  // Code 420 = 255 is the RGB value 0x0000ff, which overrides index 1.
  EXPECT_EQ(d.layerDefs[2].hex, "#0000ff");  // the true colour wins

  const DxfString* l = onLayer(d, "L");
  ASSERT_NE(l, nullptr);
  // The entity's own scale 48 = 0.5 multiplies with $LTSCALE 2: 1 × 2 × 0.5 = 1 and −0.5 × 2 × 0.5
  // = −0.5.
  EXPECT_EQ(l->dashPattern, (std::vector<double>{1, -0.5}));
  EXPECT_EQ(l->style, DxfLineStyle::Dashed);
  EXPECT_EQ(l->weight, 2.5);
  // With no code 62 on the entity, it has no colour of its own.
  EXPECT_TRUE(l->color.empty());

  ASSERT_EQ(d.points.size(), 1u);
  EXPECT_EQ(d.points[0].symbol, "found");  // $PDMODE 34: a cross in a circle
  // $PDSIZE 0.3 becomes the mark size.
  EXPECT_EQ(d.points[0].symbolSize, 0.3);
  EXPECT_TRUE(std::isnan(d.points[0].z));  // nothing in the drawing has a height

  // Only the LINE on P sets 67 = 1.
  EXPECT_TRUE(hasWarning(d, "1 entities are PAPER-space"));
  // Unsupported kinds are tallied and listed by count, highest first: XLINE's 3 comes before
  // 3DSOLID's 2, though 3DSOLID comes first in the file. ATTDEF is not listed.
  EXPECT_TRUE(hasWarning(
      d, "Not drawn — this drawing uses entities Varnel cannot render: 3× XLINE (an infinite construction line), 2× "
         "3DSOLID (a 3D solid, stored in a format only a 3D modeller can read), 1× ACME_WIDGET."));
  // $INSUNITS 2 is feet, and nothing is rescaled.
  EXPECT_TRUE(hasWarning(d, "This drawing declares its units as feet ($INSUNITS), not metres. NOTHING has been "
                            "rescaled — the coordinates are imported exactly as the file states them. If the drawing "
                            "really is in feet, one unit is 0.3048 m and the survey needs scaling by that before use."));
  // layers lists the layers entities use, in order of first use, not the table's layer names;
  // entities with no code 8 add nothing.
  EXPECT_EQ(d.layers, (std::vector<std::string>{"M", "L", "P"}));
}

// A drawing whose heights are all zero reads them as no height.
TEST(DxfReader, ZeroHeightsOfAFlatDrawingAreNoHeights) {
  const auto flat = parseDXF(entities({{0, "POINT"}, {10, "1"}, {20, "2"}, {30, "0"},
                                       {0, "LINE"}, {10, "0"}, {20, "0"}, {30, "0"}, {11, "1"}, {21, "0"}, {31, "0"}}));
  ASSERT_EQ(flat.points.size(), 1u);
  EXPECT_TRUE(std::isnan(flat.points[0].z));
  EXPECT_TRUE(std::isnan(flat.strings[0].verts[0].z));
  // With one real height in the drawing, a zero is believed: a level of 0.000 can be real.
  const auto levelled = parseDXF(entities({{0, "POINT"}, {10, "1"}, {20, "2"}, {30, "0"},
                                           {0, "POINT"}, {10, "9"}, {20, "9"}, {30, "3.2"},
                                           {0, "LINE"}, {10, "0"}, {20, "0"}, {30, "0"}, {11, "1"}, {21, "0"}, {31, "0"}}));
  ASSERT_EQ(levelled.points.size(), 2u);
  EXPECT_EQ(levelled.points[0].z, 0);
  EXPECT_EQ(levelled.strings[0].verts[0].z, 0);
}

TEST(DxfReader, NoEntitiesSection) {
  const auto d = parseDXF("0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\nA\n62\n1\n0\nENDTAB\n0\nENDSEC\n0\nEOF\n");
  EXPECT_EQ(d.warnings, (std::vector<std::string>{"No ENTITIES section found"}));
  // Tables ahead of the missing section are still read.
  ASSERT_EQ(d.layerDefs.size(), 1u);
  EXPECT_TRUE(d.strings.empty());
}

namespace {
// Puts a BLOCKS section holding the given definitions ahead of the entities text built from ents.
std::string blocksAnd(const std::string& blocks, const std::vector<P>& ents) {
  return "0\nSECTION\n2\nBLOCKS\n" + blocks + "0\nENDSEC\n" + entities(ents);
}
// A block with an arc (bulged polyline) and a text, base point (1, 1).
const std::string kTree =
    "0\nBLOCK\n2\nTREE\n10\n1\n20\n1\n"
    "0\nLWPOLYLINE\n8\n0\n10\n1\n20\n1\n42\n0.5\n10\n2\n20\n1\n"
    "0\nTEXT\n8\n0\n10\n1\n20\n2\n1\nT\n"
    "0\nENDBLK\n";
}  // namespace

TEST(DxfReader, BlocksKeptOrExploded) {
  const auto d = parseDXF(blocksAnd(kTree, {
      {0, "INSERT"}, {8, "TREES"}, {2, "TREE"}, {10, "100"}, {20, "200"}, {41, "2"}, {42, "2"}, {50, "30"},
      {0, "INSERT"}, {8, "TREES"}, {2, "TREE"}, {10, "100"}, {20, "300"}, {50, "30"},
      {0, "INSERT"}, {8, "MIRROR"}, {2, "TREE"}, {10, "50"}, {20, "60"}, {41, "-1"}, {42, "1"},
      {0, "INSERT"}, {8, "SYM"}, {2, "SYM_Peg"}, {10, "5"}, {20, "6"}, {50, "30"}, {41, "0.5"},
      {0, "INSERT"}, {8, "LOST"}, {2, "NOSUCH"}, {10, "7"}, {20, "8"},
  }));
  // Of the five INSERTs, the two uniform placements of TREE are kept as references and the
  // mirrored one is exploded. The other two become marks.
  ASSERT_EQ(d.blocks.size(), 1u);
  EXPECT_EQ(d.blocks[0].name, "TREE");
  ASSERT_EQ(d.blocks[0].strings.size(), 1u);
  EXPECT_EQ(d.blocks[0].strings[0].verts[0].e, 0);  // base point at the origin
  EXPECT_EQ(d.blocks[0].strings[0].layer, "");      // everything on layer 0: the reference's layer rules
  ASSERT_EQ(d.blockRefs.size(), 2u);
  // Scales 41 = 42 = 2 are uniform, so the placement stays a reference.
  EXPECT_EQ(d.blockRefs[0].scale, 2);
  // A DXF rotation of 30 is kept as 330 (360 − 30).
  EXPECT_EQ(d.blockRefs[0].rot, 330);
  EXPECT_EQ(d.blockRefs[0].n, 200);
  EXPECT_EQ(d.blockRefs[0].layer, "TREES");

  const DxfString* m = onLayer(d, "MIRROR");
  ASSERT_NE(m, nullptr);
  // An x scale of −1 mirrors the block: the arc turns the other way, so 0.5 becomes −0.5. The
  // vertex 1 east of the base lands 1 west of the insert, at e 49.
  EXPECT_EQ(m->bulges, (std::vector<double>{-0.5, -0}));
  EXPECT_EQ(m->verts[0].e, 50);
  EXPECT_EQ(m->verts[1].e, 49);
  EXPECT_TRUE(hasWarning(d, "Kept 2 block reference(s) as 1 block(s)"));
  EXPECT_TRUE(hasWarning(d, "Exploded 1 block reference(s) that a block instance can't represent"));

  // The symbol block is a mark; the unknown block leaves a bare mark where it was placed.
  ASSERT_EQ(d.points.size(), 2u);
  // SYM_Peg is never defined but still gives a mark with symbol peg. Its rotation of 30 becomes 60
  // (90 − 30), and its x scale of 0.5 becomes the symbol size.
  EXPECT_EQ(d.points[0].symbol, "peg");
  EXPECT_EQ(d.points[0].rot, 60);
  EXPECT_EQ(d.points[0].symbolSize, 0.5);
  // NOSUCH has no definition and leaves a bare mark at the insert point, on the INSERT's layer.
  EXPECT_EQ(d.points[1].layer, "LOST");
  EXPECT_EQ(d.points[1].e, 7);
}

TEST(DxfReader, BlockNamesMatchWithoutRegardToCase) {
  // Tree and tree both resolve to the block defined as TREE.
  const auto d = parseDXF(blocksAnd(kTree, {
      {0, "INSERT"}, {8, "TREES"}, {2, "Tree"}, {10, "100"}, {20, "200"},
      {0, "INSERT"}, {8, "TREES"}, {2, "tree"}, {10, "100"}, {20, "300"},
  }));
  ASSERT_EQ(d.blocks.size(), 1u);
  ASSERT_EQ(d.blockRefs.size(), 2u);
  EXPECT_TRUE(d.points.empty());  // neither placement fell back to a bare mark
  // Both references name the block as it defines itself, so the job finds it by exact name.
  EXPECT_EQ(d.blocks[0].name, "TREE");
  for (const auto& r : d.blockRefs) EXPECT_EQ(r.name, "TREE");
  // The conversion works on a copy, so d stays as parsed.
  ParsedDXF copy = d;
  const varnel::Project job = dxfToProject(copy);
  ASSERT_EQ(job.blocks.size(), 1u);
  ASSERT_EQ(job.blockRefs.size(), 2u);
  // Every reference in the job names the block by its defined spelling.
  for (const auto& r : job.blockRefs) EXPECT_EQ(r.name, job.blocks[0].name);
}

TEST(DxfReader, DimensionInPaperSpace) {
  const std::string dimBlock =
      "0\nBLOCK\n2\n*D1\n10\n0\n20\n0\n"
      "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n10\n21\n0\n"
      "0\nPOINT\n8\nDEFPOINTS\n10\n0\n20\n0\n"
      "0\nMTEXT\n8\n0\n10\n5\n20\n0.2\n40\n0.25\n1\n10.00\n"
      "0\nENDBLK\n";
  // The anonymous *D1 block holds the dimension's drawing. Placed in paper space (67 = 1), its
  // line and text get the paper flag and the DIMENSION's layer.
  const auto d = parseDXF(blocksAnd(dimBlock, {{0, "DIMENSION"}, {8, "DIMS"}, {67, "1"}, {2, "*D1"}, {10, "0"}, {20, "0"}}));
  ASSERT_EQ(d.strings.size(), 1u);
  EXPECT_TRUE(d.strings[0].noMarks);
  EXPECT_TRUE(d.strings[0].paper);
  EXPECT_EQ(d.strings[0].layer, "DIMS");
  EXPECT_TRUE(d.points.empty());  // definition points are not survey marks
  ASSERT_EQ(d.annotations.size(), 1u);
  EXPECT_EQ(d.annotations[0].text, "10.00");
  EXPECT_TRUE(d.annotations[0].paper);
  // The dimension's block is drawn out, not kept as a reference.
  EXPECT_TRUE(d.blockRefs.empty());
}

TEST(DxfReader, HostileBlocksAreBounded) {
  // A block placing itself, and a ten-level tree where each level places the next ten times.
  std::string blocks = "0\nBLOCK\n2\nSELF\n0\nLINE\n10\n0\n20\n0\n11\n1\n21\n1\n0\nINSERT\n2\nSELF\n10\n1\n20\n0\n41\n-1\n0\nENDBLK\n";
  // Each of B0 to B8 holds a line and ten placements of the next level, while B9 holds only a
  // line. Drawn in full, that is 1 + 10 + ... + 10^9 = 1,111,111,111 lines.
  for (int level = 0; level < 10; ++level) {
    blocks += "0\nBLOCK\n2\nB" + std::to_string(level) + "\n0\nLINE\n10\n0\n20\n0\n11\n1\n21\n1\n";
    for (int k = 0; k < 10 && level < 9; ++k)
      blocks += "0\nINSERT\n2\nB" + std::to_string(level + 1) + "\n10\n" + std::to_string(k) + "\n20\n0\n";
    blocks += "0\nENDBLK\n";
  }
  DxfReadOptions opt;
  opt.explodeBudget = 20000;
  // Both top placements are mirrored too, so they are exploded rather than kept.
  const auto d = parseDXF(blocksAnd(blocks, {{0, "INSERT"}, {2, "SELF"}, {10, "0"}, {20, "0"}, {41, "-1"},
                                             {0, "INSERT"}, {2, "B0"}, {10, "0"}, {20, "0"}, {41, "-1"}}),
                          opt);
  EXPECT_LE(d.strings.size(), 20000u);
  EXPECT_GE(d.strings.size(), 9u);  // the self-reference stops after 8 levels
  EXPECT_TRUE(hasWarning(d, "Stopped drawing block contents after 20000 items"));
}

TEST(DxfReader, SplinesViewportsImagesWipeoutsLayouts) {
  std::vector<P> spline = {{0, "SPLINE"}, {8, "SPL"}, {71, "3"}};
  // Degree 3 with knots 0,0,0,0,1,2,2,2,2 gives a clamped curve over five control points at x 0,
  // 5, 10, 15, 20, with y alternating between 0 and 10.
  for (double k : {0, 0, 0, 0, 1, 2, 2, 2, 2}) spline.push_back({40, std::to_string(k)});
  for (int i = 0; i < 5; ++i) {
    spline.push_back({10, std::to_string(i * 5)});
    spline.push_back({20, std::to_string(i % 2 ? 10 : 0)});
  }
  // Degree 40 with only fit points (codes 11/21) gives a string through those two points.
  std::vector<P> tooHigh = {{0, "SPLINE"}, {8, "FIT"}, {71, "40"}, {11, "0"}, {21, "0"}, {11, "3"}, {21, "4"}};
  // The first VIEWPORT (id 2) looks at view centre 300000, 6250000 with twist 15. The second has
  // id 69 = 1, the paper-space view itself, and is not listed.
  std::vector<P> rest = {
      {0, "VIEWPORT"}, {8, "VP"}, {67, "1"}, {10, "100"}, {20, "80"}, {40, "150"}, {41, "100"}, {69, "2"}, {12, "300000"},
      {22, "6250000"}, {45, "500"}, {51, "15"},
      {0, "VIEWPORT"}, {67, "1"}, {10, "100"}, {20, "80"}, {40, "150"}, {41, "100"}, {69, "1"}, {45, "500"},
      {0, "IMAGE"}, {8, "IMG"}, {10, "10"}, {20, "20"}, {11, "0.01"}, {21, "0"}, {12, "0"}, {22, "0.01"}, {13, "640"}, {23, "480"},
      {0, "WIPEOUT"}, {8, "WO"}, {10, "0"}, {20, "0"}, {11, "2"}, {21, "0"}, {12, "0"}, {22, "1"}, {13, "1"}, {23, "1"},
      {14, "-0.5"}, {24, "0.5"}, {14, "0.5"}, {24, "0.5"}, {14, "0.5"}, {24, "-0.5"},
  };
  std::vector<P> all = spline;
  all.insert(all.end(), tooHigh.begin(), tooHigh.end());
  all.insert(all.end(), rest.begin(), rest.end());
  const std::string objects =
      "0\nSECTION\n2\nOBJECTS\n0\nIMAGEDEF\n1\nC:\\photos\\aerial.jpg\n"
      "0\nLAYOUT\n1\nsetup\n100\nAcDbLayout\n1\nSheet B\n71\n2\n"
      "0\nLAYOUT\n100\nAcDbLayout\n1\nModel\n71\n0\n"
      "0\nLAYOUT\n100\nAcDbLayout\n1\nSheet A\n71\n1\n0\nENDSEC\n";
  std::string text = entities(all);
  // The OBJECTS section goes just before the final EOF that entities() ends with.
  text.insert(text.size() - std::string("0\nEOF\n").size(), objects);
  const auto d = parseDXF(text);
  const DxfString* s = onLayer(d, "SPL");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->verts.size(), 41u);
  // The clamped knots make the curve start at the first control point (x 0) and end at the last (x
  // 20).
  EXPECT_EQ(s->verts.front().e, 0);
  EXPECT_EQ(s->verts.back().e, 20);
  const DxfString* fit = onLayer(d, "FIT");
  ASSERT_NE(fit, nullptr);
  EXPECT_EQ(fit->verts.size(), 2u);

  ASSERT_EQ(d.viewports.size(), 1u);
  // The view centre's y (code 22) becomes viewN.
  EXPECT_EQ(d.viewports[0].viewN, 6250000);
  EXPECT_EQ(d.viewports[0].twist, 15);
  const DxfString* img = onLayer(d, "IMG");
  ASSERT_NE(img, nullptr);
  EXPECT_TRUE(img->closed && img->noMarks);
  // The opposite corner is the insertion (10, 20) plus 640 × 0.01 east and 480 × 0.01 north, which
  // gives (16.4, 24.8).
  EXPECT_NEAR(img->verts[2].e, 16.4, 1e-12);
  EXPECT_NEAR(img->verts[2].n, 24.8, 1e-12);
  EXPECT_TRUE(hasWarning(d, "1 raster image(s) are placed on this drawing, but a DXF only names the picture files: "
                            "C:\\photos\\aerial.jpg. Their outlines"));
  ASSERT_EQ(d.hatches.size(), 1u);
  EXPECT_TRUE(d.hatches[0].wipeout && d.hatches[0].opaque);
  // Clip points are in image units about the centre, with y flipped. (−0.5, 0.5) maps to (0, 0),
  // (0.5, 0.5) maps to e 2 through the u vector (2, 0), and (0.5, −0.5) maps to n 1.
  EXPECT_EQ(d.hatches[0].ring[0].e, 0);
  EXPECT_EQ(d.hatches[0].ring[1].e, 2);
  EXPECT_EQ(d.hatches[0].ring[2].n, 1);
  // Model (tab 71 = 0) is left out and the sheets are ordered by tab number. Names are read after
  // the AcDbLayout marker, so the earlier code 1 "setup" is not taken.
  EXPECT_EQ(d.layouts, (std::vector<std::string>{"Sheet A", "Sheet B"}));
}

TEST(DxfReader, ArrayPlacementsPlaceEveryCopy) {
  // The array has three columns (70) 10 apart (44) and two rows (71) 5 apart (45), turned 90
  // degrees.
  const auto d = parseDXF(blocksAnd(kTree, {{0, "INSERT"}, {8, "GRID"}, {2, "TREE"}, {10, "100"}, {20, "200"}, {50, "90"},
                                            {70, "3"}, {71, "2"}, {44, "10"}, {45, "5"}}));
  ASSERT_EQ(d.blockRefs.size(), 6u);
  // Columns run along the placement's x axis, turned 90 degrees: northwards.
  EXPECT_NEAR(d.blockRefs[1].n, 210, 1e-9);
  EXPECT_NEAR(d.blockRefs[1].e, 100, 1e-9);
  EXPECT_NEAR(d.blockRefs[3].n, 200, 1e-9);
  EXPECT_NEAR(d.blockRefs[3].e, 95, 1e-9);
  // 32767 × 32767 copies are requested, but only the first 100000 are placed.
  const auto huge = parseDXF(blocksAnd(kTree, {{0, "INSERT"}, {2, "TREE"}, {10, "0"}, {20, "0"}, {70, "32767"},
                                               {71, "32767"}, {44, "1"}, {45, "1"}}));
  EXPECT_EQ(huge.blockRefs.size(), 100000u);
  EXPECT_TRUE(hasWarning(huge, "Placed only the first 100000 copies"));
}
