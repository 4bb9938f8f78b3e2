// The LandXML reader, import and writer: hand-made documents for each rule, the public samples
// against a short ElementTree reading, written files against the published LandXML 1.2 schema
// (xmllint), and round trips.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "io/landxml/landxml.h"
#include "model/fileio.h"
#include "support/tool.h"

namespace varnel {
namespace {

// Wraps a body in a LandXML 1.2 root with a Units block; the default declares metres, and a caller
// passes other Units content to test conversion.
std::string doc(const std::string& body, const std::string& units = "<Metric linearUnit=\"meter\"/>") {
  return "<?xml version=\"1.0\"?>\n<LandXML xmlns=\"http://www.landxml.org/schema/LandXML-1.2\"><Units>" + units +
         "</Units>" + body + "</LandXML>";
}

// Linear search by point id that returns the first match, or null when no point has that id;
// callers that dereference the result rely on the id being present.
const Point* findPoint(const Project& p, std::string_view id) {
  for (const Point& x : p.points)
    if (x.pt.view() == id) return &x;
  return nullptr;
}

// A clock whose time never moves, so the date and time attributes the writer stamps are the same
// on every run and can be matched as text.
struct FixedClock : Clock {
  std::int64_t nowMs() const override { return 1765670400000; }  // 2025-12-14T00:00:00Z
};

TEST(LandXmlReader, UnitsLayersCodesAndPositions) {
  // Each case feeds one document holding a single CgPoint and states the expected north, east,
  // optional height, layer and code.
  struct Case {
    const char* name;
    std::string text;
    double n, e;
    double z;  // NaN: none
    const char* layer;
    const char* code;
  };
  // The US survey foot is exactly 1200/3937 m, so 1000 US feet become about 304.8006 m.
  const double ft = 1200.0 / 3937.0;
  // The first case takes its layer from the CgPoints group name and its code from the code
  // attribute; the second takes its code from desc and, lacking a group name, has an empty layer;
  // the third has two ordinates and so no height.
  const Case cases[] = {
      {"metres, layer from the group, code attribute",
       doc("<CgPoints name=\"BDY\"><CgPoint name=\"1\" code=\"PEG\">6250000.5 330000.25 12.5</CgPoint></CgPoints>"),
       6250000.5, 330000.25, 12.5, "BDY", "PEG"},
      {"US survey feet converted",
       doc("<CgPoints><CgPoint name=\"1\" desc=\"TREE\">1000 2000 30</CgPoint></CgPoints>",
           "<Imperial linearUnit=\"USSurveyFoot\"/>"),
       1000 * ft, 2000 * ft, 30 * ft, "", "TREE"},
      {"two ordinates: no height",
       doc("<CgPoints><CgPoint name=\"1\">10 20</CgPoint></CgPoints>"), 10, 20, NAN, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedLandXML p = parseLandXML(c.text);
    ASSERT_EQ(p.points.size(), 1u);
    EXPECT_DOUBLE_EQ(p.points[0].n, c.n);
    EXPECT_DOUBLE_EQ(p.points[0].e, c.e);
    // A NaN expectation means the point must carry no height at all, not a zero height.
    if (std::isnan(c.z)) EXPECT_FALSE(p.points[0].z.has());
    else EXPECT_DOUBLE_EQ(p.points[0].z.value(), c.z);
    EXPECT_EQ(p.points[0].layer.view(), c.layer);
    EXPECT_EQ(p.points[0].code.view(), c.code);
  }
  // The feet document is parsed again to check that the conversion is announced, as the last
  // warning.
  const ParsedLandXML feet = parseLandXML(cases[1].text);
  ASSERT_FALSE(feet.warnings.empty());
  EXPECT_EQ(feet.warnings.back(), "LandXML declares US survey feet \xE2\x80\x94 all lengths converted to metres.");
}

TEST(LandXmlReader, RefusesMalformedAndNeverExpandsEntities) {
  // An unclosed root gives exactly one error, Malformed XML.
  EXPECT_EQ(parseLandXML("<LandXML><CgPoints><CgPoint name=\"1\">1 2</CgPoint>").errors,
            std::vector<std::string>{"Malformed XML"});
  // A billion-laughs document: the DOCTYPE is skipped, the reference stays text, nothing grows.
  std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
  // Each level names the entity one level below it three times.
  for (int i = 1; i < 10; ++i)
    bomb += "<!ENTITY lol" + std::to_string(i) + " \"&lol" + std::to_string(i - 1) + ";&lol" + std::to_string(i - 1) +
            ";&lol" + std::to_string(i - 1) + ";\">";
  bomb += "]><LandXML><CgPoints><CgPoint name=\"&lol9;\">1 2</CgPoint></CgPoints></LandXML>";
  const ParsedLandXML b = parseLandXML(bomb);
  ASSERT_EQ(b.points.size(), 1u);
  // Fewer than 16 bytes means the name holds at most the unexpanded reference text, not any
  // expansion of it.
  EXPECT_LT(b.points[0].pt.view().size(), 16u);
  // An external entity naming a local file is never read.
  const std::string ext =
      "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]>"
      "<LandXML><CgPoints><CgPoint name=\"&xxe;\">1 2</CgPoint></CgPoints></LandXML>";
  const ParsedLandXML x = parseLandXML(ext);
  ASSERT_EQ(x.points.size(), 1u);
  // The check looks for text that would only appear if the named file's contents had been put into
  // the name.
  EXPECT_EQ(x.points[0].pt.view().find("root"), std::string_view::npos);
}

TEST(LandXmlReader, DeepNestingIsReadWithoutRecursion) {
  // One million nested unknown elements; a reader that recursed once per level would risk
  // exhausting the stack here.
  const int depth = 1000000;
  std::string s;
  // Each level adds "<a>" and "</a>", seven bytes, so 1,000,000 levels take 7,000,000 bytes; the
  // extra 100 covers the root and the point.
  s.reserve(depth * 7 + 100);
  s += "<LandXML>";
  for (int i = 0; i < depth; ++i) s += "<a>";
  s += "<CgPoint name=\"deep\">5 6</CgPoint>";
  for (int i = 0; i < depth; ++i) s += "</a>";
  s += "</LandXML>";
  const ParsedLandXML p = parseLandXML(s);
  ASSERT_EQ(p.points.size(), 1u);
  // The point is found inside a million unknown elements, so a CgPoint is recognised at any depth.
  EXPECT_EQ(p.points[0].pt.view(), "deep");
  // Cut short, the same text is refused, not half read.
  EXPECT_EQ(parseLandXML(std::string_view(s).substr(0, s.size() / 2)).errors.size(), 1u);
}

TEST(LandXmlReader, PlanFeaturesLayersAppearanceAndArcs) {
  // Three groups: an unnamed PlanFeatures with an arc string, a FENCE group with a straight line,
  // and an Extra element restating GUT_001 with only colour and style.
  const std::string text = doc(
      "<CgPoints><CgPoint name=\"1\">100 100</CgPoint><CgPoint name=\"2\">100 120</CgPoint></CgPoints>"
      "<PlanFeatures><PlanFeature name=\"GUT_001\" desc=\"User Entered Code\"><CoordGeom>"
      "<Curve rot=\"ccw\"><Start pntRef=\"1\">0 0</Start><Center>100 110</Center><End pntRef=\"2\">0 0</End></Curve>"
      "</CoordGeom></PlanFeature></PlanFeatures>"
      "<PlanFeatures name=\"FENCE\"><PlanFeature name=\"F1\" lineColor=\"0x00000080\"><CoordGeom>"
      "<Line><Start>0 0</Start><End>0 10</End></Line></CoordGeom></PlanFeature></PlanFeatures>"
      "<Extra><PlanFeature name=\"GUT_001\" lineColor=\"0xff0000\" lineStyle=\"Dash\"/></Extra>");
  const ParsedLandXML p = parseLandXML(text);
  ASSERT_EQ(p.strings.size(), 2u);
  const ParsedLandXMLString& gut = p.strings[0];
  // With no group name, the layer GUT is taken from the feature name GUT_001.
  EXPECT_EQ(gut.layer, "GUT");
  // The desc User Entered Code is not kept as the string's description.
  EXPECT_EQ(gut.desc, "");
  // Colour and style come from the later Extra element of the same name: 0xff0000 becomes #ff0000
  // and Dash becomes dashed.
  EXPECT_EQ(gut.color, "#ff0000");
  EXPECT_EQ(gut.style, "dashed");
  ASSERT_EQ(gut.verts.size(), 2u);
  // A half circle counter-clockwise from 1 to 2 about their midpoint: bulge +1.
  EXPECT_NEAR(gut.bulges[0], 1.0, 1e-12);
  EXPECT_EQ(p.strings[1].layer, "FENCE");
  EXPECT_EQ(p.strings[1].color, "");  // black with alpha is no colour

  const Project job = landxmlToProject(p, "t");
  ASSERT_EQ(job.strings.size(), 2u);
  // The arc's vertices keep the referenced CgPoint ids rather than getting new vertex points.
  EXPECT_EQ(job.strings[0].pts, (std::vector<Str>{Str("1"), Str("2")}));
  EXPECT_EQ(job.strings[0].color.view(), "#ff0000");
  ASSERT_EQ(job.strings[0].arcs.size(), 1u);
  // The fence's ends are new vertex points on the fence's layer.
  EXPECT_EQ(job.points.size(), 4u);
  // Four points: the two CgPoints plus the fence's two ends, which had no pntRef; one of these
  // ends is named V1.
  EXPECT_EQ(findPoint(job, "V1")->layer.view(), "FENCE");
}

TEST(LandXmlReader, RepeatedNamesAndCoincidentPointsAreAllKept) {
  // Four CgPoints: 1 and 2 at 10 10, a second 1 at 10 10, and a third 1 at 50 50.
  const std::string text = doc(
      "<CgPoints><CgPoint name=\"1\">10 10</CgPoint><CgPoint name=\"2\">10 10</CgPoint>"
      "<CgPoint name=\"1\">10 10</CgPoint><CgPoint name=\"1\">50 50</CgPoint></CgPoints>");
  const ParsedLandXML p = parseLandXML(text);
  const Project job = landxmlToProject(p, "t");
  // 1 and 2 share a position and both stay; the repeat of 1 at the same place is the same mark;
  // the repeat elsewhere is kept under its own id.
  ASSERT_EQ(job.points.size(), 3u);
  EXPECT_TRUE(findPoint(job, "1") && findPoint(job, "2") && findPoint(job, "1-2"));
  // The suffixed id belongs to the copy at 50 50, the repeat that differs in position.
  EXPECT_DOUBLE_EQ(findPoint(job, "1-2")->n, 50);
}

TEST(LandXmlWriter, RoundTripKeepsNamesCodesHeightsLayersClosureArcsAndAppearance) {
  Project job;
  // An ampersand and double quotes in the job name check that the writer escapes text and the
  // reader then accepts it without error.
  job.name = Str("Lot & \"Co\"");
  // Builds a point; an empty code or layer argument leaves that field unset rather than set to an
  // empty string.
  auto pt = [](const char* id, double n, double e, OptNum z, const char* code, const char* layer) {
    Point p;
    p.pt = Str(id);
    p.n = n;
    p.e = e;
    p.z = z;
    if (*code) p.code = Str(code);
    if (*layer) p.layer = Str(layer);
    return p;
  };
  // Point 2 has neither height nor code; C has neither layer nor code and is used only by the
  // circle string.
  job.points = PVec<Point>{pt("1", 6250000.123, 330000.456, 12.3, "PEG", "BDY"),
                           pt("2", 6250010, 330000, {}, "", "BDY"),
                           pt("3", 6250010, 330010, 1.5, "K<B>", "KERB"),
                           pt("4", 6250000, 330010, 1.25, "", "KERB"),
                           pt("C", 6250100, 330100, {}, "", "")};
  SurveyString closed;
  closed.id = Str("LOT1");
  closed.pts = {Str("1"), Str("2"), Str("3"), Str("4")};
  closed.closed = true;
  closed.layer = Str("BDY");
  closed.code = Str("BDY");
  closed.color = Str("#00ff00");
  closed.arcs = {ArcSegment{1, 0.25, {}}};
  SurveyString donut;  // two arcs about one centre: a closed line of two vertices
  donut.id = Str("TREE1");
  donut.pts = {Str("1"), Str("3")};
  donut.closed = true;
  donut.layer = Str("VEG");
  donut.code = Str("TR");
  donut.style = Str("dashed");
  donut.weight = 0.35;
  // Two bulges of 1 are two half circles, so going from 1 to 3 and back closes a full circle whose
  // diameter is the chord between them.
  donut.arcs = {ArcSegment{0, 1, {}}, ArcSegment{1, 1, {}}};
  SurveyString open;
  open.id = Str("KERB");
  open.pts = {Str("3"), Str("4")};
  open.layer = Str("KERB");
  open.color = Str("#0000ff");
  SurveyString circle;
  circle.id = Str("CIR");
  circle.pts = {Str("C")};
  // A circle string holds a radius and a centre instead of a vertex chain; the writer leaves it
  // out and counts it in circlesLeftOut.
  circle.circle = CircleSpec{5, 6250100, 330100, {}};
  job.strings = PVec<SurveyString>{closed, donut, open, circle};
  job.layers = PVec<Layer>{};

  FixedClock clock;
  const LandXmlExport x = projectToLandXML(job, clock);
  EXPECT_EQ(x.circlesLeftOut, 1u);
  EXPECT_NE(x.text.find("date=\"2025-12-14\" time=\"00:00:00\""), std::string::npos);
  // A point without a height is written with only its north and east.
  EXPECT_NE(x.text.find("<CgPoint name=\"2\">6250010 330000</CgPoint>"), std::string::npos);  // two ordinates

  const ParsedLandXML back = parseLandXML(x.text);
  EXPECT_TRUE(back.errors.empty());
  const Project r = landxmlToProject(back, "back");
  ASSERT_EQ(r.points.size(), 5u);
  for (const Point& p : job.points) {
    const Point* q = findPoint(r, p.pt.view());
    ASSERT_TRUE(q) << p.pt.view();
    // Exact equality: the written digits must parse back to the very same doubles, for example
    // 6250000.123 and 330000.456.
    EXPECT_EQ(q->n, p.n);
    EXPECT_EQ(q->e, p.e);
    // Comparing the optional height also checks that points 2 and C come back with no height
    // rather than zero.
    EXPECT_EQ(q->z, p.z);
    EXPECT_EQ(q->code.view(), p.code.view());
    EXPECT_EQ(q->layer.view(), p.layer.view());
  }
  // Three, not four: the circle string is not written, as circlesLeftOut showed.
  ASSERT_EQ(r.strings.size(), 3u);
  std::map<std::string, SurveyString> byId;
  // Strings are matched by id, so the check does not depend on the order in which they are read
  // back.
  for (const SurveyString& s : r.strings) byId[s.id.str()] = s;
  for (const SurveyString& s : {closed, donut, open}) {
    SCOPED_TRACE(s.id.str());
    ASSERT_TRUE(byId.count(s.id.str()));
    const SurveyString& b = byId[s.id.str()];
    EXPECT_EQ(b.pts, s.pts);
    EXPECT_EQ(b.closed, s.closed);
    EXPECT_EQ(b.layer.view(), s.layer.view());
    EXPECT_EQ(b.code.view(), s.code.view());
    EXPECT_EQ(b.color.view(), s.color.view());
    EXPECT_EQ(b.style.view(), s.style.view());
    EXPECT_EQ(b.weight, s.weight);
    ASSERT_EQ(b.arcs.size(), s.arcs.size());
    for (std::size_t i = 0; i < s.arcs.size(); ++i) {
      EXPECT_EQ(b.arcs[i].at, s.arcs[i].at);
      // Bulges need only agree within 1e-9, while ids, flags and appearance must match exactly.
      EXPECT_NEAR(b.arcs[i].bulge, s.arcs[i].bulge, 1e-9);
    }
  }
}

// The published schema accepts what we write, but for the appearance attributes of the lines (the
// schema has none on PlanFeature or Parcel; exporters write them and readers that know them keep
// them) and the code a parcel carries.
TEST(LandXmlWriter, ValidAgainstTheLandXml12Schema) {
  // Skips rather than fails where xmllint or the schema file is absent, so the test runs only
  // where both exist.
  if (!testtool::haveTool("xmllint")) GTEST_SKIP() << "xmllint not installed";
  const std::string xsd = std::string(VARNEL_SAMPLES_DIR) + "/landxml/LandXML-1.2.xsd";
  if (!std::filesystem::exists(xsd)) GTEST_SKIP() << "schema not present";
  std::vector<Point> pts(2);
  pts[0].pt = Str("1");
  pts[0].n = 100;
  pts[0].e = 200;
  pts[0].z = 3;
  pts[0].code = Str("PEG");
  pts[1].pt = Str("2");
  pts[1].n = 110;
  pts[1].e = 200;
  ParsedLandXMLString open;
  open.name = "F";
  open.desc = "FENCE";
  open.color = "#ff0000";
  open.style = "dashed";
  open.weight = 0.5;
  // Three vertices, the first with a height; the 0.3 bulge makes the first segment an arc and
  // leaves the other two straight.
  open.verts = {{100, 200, 3}, {110, 200, {}}, {110, 210, {}}};
  open.bulges = {0.3, 0, 0};
  // The same vertices as a closed string, so the output holds one open and one closed line.
  ParsedLandXMLString lot = open;
  lot.name = "LOT";
  lot.closed = true;
  const std::string text = buildLandXML(pts, {open, lot}, "Job", "Varnel");
  // The process id in the file name keeps concurrent runs from writing the same file.
  const auto file = std::filesystem::temp_directory_path() / ("varnel_landxml_" + std::to_string(::getpid()) + ".xml");
  writeFileAtomic(file.string(), text);
  // xmllint reports to standard error, so 2>&1 puts its findings into the captured text.
  const std::string out = testtool::runCapture("xmllint --noout --schema '" + xsd + "' '" + file.string() + "' 2>&1");
  std::filesystem::remove(file);
  std::istringstream lines(out);
  std::string line;
  int complaints = 0;
  while (std::getline(lines, line)) {
    // The summary line, whether it says validates or fails to validate, is not counted as a
    // complaint.
    if (line.find("validates") != std::string::npos || line.find("fails to validate") != std::string::npos) continue;
    ++complaints;
    // Every other line must name one of the appearance attributes or desc, which the schema lacks
    // on these elements.
    const bool appearance = line.find("lineColor") != std::string::npos || line.find("lineStyle") != std::string::npos ||
                            line.find("lineWidth") != std::string::npos || line.find("desc") != std::string::npos;
    EXPECT_TRUE(appearance) << line;
  }
  // At least one complaint is required, since colour, style and width are written and the schema
  // refuses them.
  EXPECT_GT(complaints, 0);  // the appearance attributes, and nothing else
}

// The public samples, point by point, against Python's ElementTree (feet and grads included).
TEST(LandXmlReader, SamplesAgreeWithElementTree) {
  // Skips without the interpreter, as the reference reading comes from its ElementTree.
  if (!std::filesystem::exists(testtool::SYSTEM_PYTHON)) GTEST_SKIP() << "no python3";
  // The reference takes the first linearUnit in the first Units element as its scale, skips
  // CgPoints with fewer than two numbers or unparsable ones, names unnamed ones IMP plus their
  // position among all CgPoints, and prints repr values at full precision.
  const char* script = R"PY(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
def local(t): return t.split('}')[-1]
scale = 1.0
for u in root.iter():
    if local(u.tag) == 'Units':
        for c in u:
            lu = c.get('linearUnit')
            if lu is not None:
                scale = {'meter':1.0,'foot':0.3048,'USSurveyFoot':1200/3937,'footUS':1200/3937}.get(lu, 1.0)
                break
        break
i = 0
for e in root.iter():
    if local(e.tag) != 'CgPoint': continue
    i += 1
    t = (e.text or '').split()
    if len(t) < 2: continue
    try: n = float(t[0]) * scale; en = float(t[1]) * scale
    except ValueError: continue
    print(e.get('name') or ('IMP%d' % i), repr(n), repr(en))
)PY";
  // Each sample is checked only if its file is present; a missing one is passed over without
  // failing.
  for (const char* name : {"Partridge_Survey.xml", "subdivision.xml", "tops_landxml.xml"}) {
    const std::string path = std::string(VARNEL_SAMPLES_DIR) + "/landxml/" + name;
    if (!std::filesystem::exists(path)) continue;
    SCOPED_TRACE(name);
    // The script goes to a temporary file named with the process id and is removed as soon as it
    // has run.
    const std::string py = std::filesystem::temp_directory_path() / ("varnel_et_" + std::to_string(::getpid()) + ".py");
    { std::ofstream(py) << script; }
    const std::string out = testtool::runCapture(std::string(testtool::SYSTEM_PYTHON) + " '" + py + "' '" + path + "'");
    std::filesystem::remove(py);
    const ParsedLandXML p = parseLandXML(readWholeFile(path));
    ASSERT_TRUE(p.errors.empty());
    std::istringstream in(out);
    std::string id;
    double n = 0, e = 0;
    // i counts every line of the reference output, firsts only the first line for each name.
    std::size_t i = 0, firsts = 0;
    std::map<std::string, std::pair<double, double>> ours;
    // emplace keeps the first point under each id, matching the reference's first use of that
    // name.
    for (const Point& q : p.points) ours.emplace(q.pt.str(), std::make_pair(q.n, q.e));
    std::map<std::string, int> seen;
    while (in >> id >> n >> e) {
      ++i;
      if (seen[id]++) continue;  // a repeated name: ours keeps the first under the name
      ++firsts;
      ASSERT_TRUE(ours.count(id)) << id;
      // The tolerance scales with magnitude: for a northing of 6,250,000 it is 0.00625, and it
      // never drops below 1e-9.
      EXPECT_NEAR(ours[id].first, n, 1e-9 * std::max(1.0, std::abs(n)));
      EXPECT_NEAR(ours[id].second, e, 1e-9 * std::max(1.0, std::abs(e)));
    }
    // An empty reference output would leave the loop checking nothing, so at least one line is
    // required.
    EXPECT_GT(i, 0u);
    // Only at least as many points as distinct names, since repeated names stay as further points.
    EXPECT_GE(p.points.size(), firsts);
  }
}

TEST(LandXmlReader, AlignmentIsReportedNotImported) {
  // One alignment with a line, an arc and a Chain element, plus a profile of two PVIs, followed by
  // an empty alignment B.
  const std::string text = doc(
      "<Alignments><Alignment name=\"MC01\" length=\"150.5\"><CoordGeom>"
      "<Line><Start>0 0</Start><End>0 100</End></Line>"
      "<Curve radius=\"50\" rot=\"cw\"><Start>0 100</Start><Center>-50 100</Center><End>-50 150</End></Curve>"
      "<Chain/></CoordGeom><Profile><ProfAlign><PVI>0 10</PVI><PVI>100 12</PVI></ProfAlign></Profile>"
      "</Alignment><Alignment name=\"B\"/></Alignments>");
  const ParsedLandXML p = parseLandXML(text);
  const std::vector<std::string> d = discardedByImport(p);
  ASSERT_EQ(d.size(), 2u);
  // The counts trace back: 2 elements are the Line and the Curve, with Chain not counted; 1
  // circular curve; the length attribute 150.5 printed to three decimals; and B as the one further
  // alignment.
  EXPECT_EQ(d[0],
            "Horizontal alignment \xE2\x80\x9CMC01\xE2\x80\x9D was READ BUT NOT IMPORTED: 2 element(s), 1 circular "
            "curve(s), length 150.500 m (and 1 further alignment(s) in the file). Varnel has no alignment entity yet, "
            "so the centreline is not in this job \xE2\x80\x94 the points and linework around it are. Keep the "
            "source file.");
  // The two PVI elements give the 2 vertices of intersection.
  EXPECT_EQ(d[1], "The alignment's vertical profile was READ BUT NOT IMPORTED: 2 vertex/vertices of intersection. "
                  "Design levels along the centreline are not in this job.");
  // Chain is the only warning; the discarded alignment and profile are reported through
  // discardedByImport, not as warnings.
  EXPECT_EQ(p.warnings, std::vector<std::string>{"Unsupported alignment element <Chain> \xE2\x80\x94 skipped"});
}

}  // namespace
}  // namespace varnel
