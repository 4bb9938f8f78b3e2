// The plan reader on small hand-made files, the element forms of a conforming file, hostile input
// and the shared LandXML samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cadastre/cif_landxml.h"
#include "geom/angles.h"
#include "geom/arc.h"

using namespace varnel;
using namespace varnel::cadastre;

namespace {

// The shared samples beside the source tree, or where VARNEL_SAMPLES_DIR points (a worktree elsewhere).
std::string samplesDir() {
  // A non-empty environment value overrides the build-time path, and an empty one falls through to
  // it.
  const char* env = std::getenv("VARNEL_SAMPLES_DIR");
  return env && *env ? env : VARNEL_SAMPLES_DIR;
}

// Binary mode passes the file's bytes through unchanged, so the reader sees exactly what is on
// disk.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Wraps a fragment in a LandXML 1.2 root with an XML declaration, so each test writes only the
// elements it cares about.
std::string wrap(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<LandXML xmlns=\"http://www.landxml.org/schema/LandXML-1.2\" version=\"1.2\">" +
         body + "</LandXML>";
}

// The four corners of a 20 by 20 square, plus C at its centre, given as coordinate pairs.
const std::string SQUARE_POINTS =
    "<CgPoints><CgPoint name=\"1\">100 200</CgPoint><CgPoint name=\"2\">100 220</CgPoint>"
    "<CgPoint name=\"3\">80 220</CgPoint><CgPoint name=\"4\">80 200</CgPoint>"
    "<CgPoint name=\"C\">90 210</CgPoint></CgPoints>";

// A straight segment given only by point references.
std::string line(const char* a, const char* b) {
  return std::string("<Line><Start pntRef=\"") + a + "\"/><End pntRef=\"" + b + "\"/></Line>";
}

}  // namespace

// Setup a names its point through an InstrumentPoint child, and b through its own pntRef.
TEST(CifRead, PackedAzimuthReadsAsDegreesMinutesSeconds) {
  const auto r = landxmlToCifPlan(wrap(
      "<Survey><SurveyHeader name=\"x\"/><InstrumentSetup id=\"a\"><InstrumentPoint pntRef=\"1\"/></InstrumentSetup>"
      "<InstrumentSetup id=\"b\" pntRef=\"2\"/><ObservationGroup id=\"g\">"
      "<ReducedObservation name=\"o\" setupID=\"a\" targetSetupID=\"b\" azimuth=\"123.4530\" horizDistance=\"12.5\"/>"
      "</ObservationGroup></Survey>"));
  ASSERT_EQ(r.plan.observations.size(), 1u);
  const Observation& o = r.plan.observations[0];
  // "123.4530" is read as 123°45'30", or 123.758333… decimal degrees. packedAzimuthText turns it
  // back into the same text.
  EXPECT_NEAR(*o.azimuth, 123.0 + 45.0 / 60 + 30.0 / 3600, 1e-12);
  EXPECT_EQ(*o.distance, 12.5);
  EXPECT_EQ(o.from, "1");
  EXPECT_EQ(o.to, "2");  // the setup's own pntRef when it has no InstrumentPoint
  EXPECT_EQ(*o.id, "o");
  EXPECT_EQ(packedAzimuthText(*o.azimuth), "123.4530");
}

// A purpose attribute beats desc. Otherwise desc maps as the table shows, and an unknown or absent
// desc gives "normal".
TEST(CifRead, PurposeFromPurposeElseDescription) {
  struct Case {
    const char* attrs;
    const char* purpose;
  } cases[] = {{"purpose=\"traverse\" desc=\"boundary\"", "traverse"},
               {"desc=\"Reference Mark\"", "sideshot"},
               {"desc=\"PSM\"", "traverse"},
               {"desc=\"building\"", "buildingBoundary"},
               {"desc=\"buildingReturn\"", "buildingReturn"},
               {"desc=\"something else\"", "normal"},
               {"", "normal"}};
  for (const auto& c : cases) {
    const auto r = landxmlToCifPlan(wrap(std::string("<InstrumentSetup id=\"a\" pntRef=\"1\"/><InstrumentSetup id=\"b\" "
                                                     "pntRef=\"2\"/><ReducedObservation setupID=\"a\" targetSetupID=\"b\" ") +
                                         c.attrs + "/>"));
    ASSERT_EQ(r.plan.observations.size(), 1u) << c.attrs;
    EXPECT_EQ(r.plan.observations[0].purpose, c.purpose) << c.attrs;
  }
}

TEST(CifRead, UnresolvedTargetSetupIsSkippedWithItsName) {
  const auto r = landxmlToCifPlan(wrap(
      "<InstrumentSetup id=\"a\" pntRef=\"1\"/>"
      "<ReducedObservation name=\"OBS9\" setupID=\"a\" targetSetupID=\"missing\" azimuth=\"1\"/>"));
  // The observation is dropped rather than kept half-resolved, and the warning carries its name.
  EXPECT_TRUE(r.plan.observations.empty());
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0], "Observation OBS9: unresolved setup reference");
}

// Four lines returning to point 1 make a closed ring of four references with four bulges. Three
// lines make an open chain that still lists all four points, with zero bulges. An absent class
// reads as an empty string.
TEST(CifRead, ParcelRingsAndChains) {
  const auto r = landxmlToCifPlan(wrap(
      SQUARE_POINTS + "<Parcels><Parcel name=\"closed\" class=\"Lot\"><CoordGeom>" + line("1", "2") + line("2", "3") +
      line("3", "4") + line("4", "1") + "</CoordGeom></Parcel>" + "<Parcel name=\"open\"><CoordGeom>" + line("1", "2") +
      line("2", "3") + line("3", "4") + "</CoordGeom></Parcel></Parcels>"));
  ASSERT_EQ(r.plan.parcels.size(), 2u);
  const ParcelGeometry& c = *r.plan.parcels[0].geometry;
  EXPECT_TRUE(c.closed);
  EXPECT_EQ(c.pointRefs, (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(c.bulges->size(), 4u);
  const ParcelGeometry& o = *r.plan.parcels[1].geometry;
  EXPECT_FALSE(o.closed);
  EXPECT_EQ(o.pointRefs, (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(*o.bulges, (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ(r.plan.parcels[1].klass, "");
}

TEST(CifRead, CurveCentreInlineOrByReferenceGivesTheSameBulge) {
  // A half circle from 3 to 4 about C (radius 10, clockwise on the plan seen from 3 at (80,220)).
  auto plan = [&](const std::string& centre) {
    return landxmlToCifPlan(wrap(SQUARE_POINTS + "<Parcels><Parcel name=\"p\"><CoordGeom>" +
                                 "<Curve rot=\"cw\"><Start pntRef=\"3\"/>" + centre + "<End pntRef=\"4\"/></Curve>" +
                                 "</CoordGeom></Parcel></Parcels>"));
  };
  const auto byRef = plan("<Center pntRef=\"C\"/>");
  const auto inline_ = plan("<Center>90 210</Center>");
  const double b1 = (*byRef.plan.parcels[0].geometry->bulges)[0];
  const double b2 = (*inline_.plan.parcels[0].geometry->bulges)[0];
  // Both forms resolve to the same coordinates, so the bulges are compared exactly rather than
  // within a tolerance.
  EXPECT_EQ(b1, b2);
  // Start (80,220) and end (80,200) about (90,210): a quarter turn, clockwise: bulge -tan(22.5°).
  EXPECT_NEAR(b1, -std::tan(22.5 * PI / 180), 1e-12);
}

// The line's Start holds coordinates instead of a reference, and the curve has no End. Each draws
// a warning in document order, and the parcel stays with no geometry.
TEST(CifRead, SegmentWithoutReferencesIsWarnedAndSkipped) {
  const auto r = landxmlToCifPlan(wrap(SQUARE_POINTS +
                                       "<Parcels><Parcel name=\"p\"><CoordGeom><Line><Start>1 2</Start><End "
                                       "pntRef=\"2\"/></Line><Curve rot=\"ccw\"><Start pntRef=\"1\"/></Curve>"
                                       "</CoordGeom></Parcel></Parcels>"));
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"Parcel line: missing pntRef Start/End",
                                                  "Parcel curve: missing pntRef Start/End"}));
  ASSERT_EQ(r.plan.parcels.size(), 1u);
  EXPECT_FALSE(r.plan.parcels[0].geometry);
}

TEST(CifRead, ConformingElementFormsAreRead) {
  const auto r = landxmlToCifPlan(readFile(VARNEL_SOURCE_DIR "/tests/cadastre/seeds/small_plan.xml"));
  ASSERT_TRUE(r.errors.empty());
  const CifPlan& p = r.plan;
  EXPECT_EQ(p.planNumber, "DP1234567");
  ASSERT_TRUE(p.header);
  EXPECT_EQ(p.header->headOfPower, (std::vector<std::string>{"Conveyancing Act 1919"}));
  EXPECT_EQ(p.header->purposeOfSurvey, (std::vector<std::string>{"Subdivision"}));
  EXPECT_EQ(p.header->surveyType, "surveyed");
  ASSERT_TRUE(p.adminArea);
  EXPECT_EQ(p.adminArea->lga, "Sydney");
  // The seed file's richer forms are checked field by field.
  ASSERT_EQ(p.parcels.size(), 1u);  // the nested part reference is not a parcel of its own
  EXPECT_EQ(p.parcels[0].parts, (std::vector<std::string>{"1p1"}));
  EXPECT_EQ(p.parcels[0].titleRef, "1/DP1");
  ASSERT_EQ(p.monuments.size(), 1u);
  EXPECT_EQ(p.monuments[0].hasReducedPosition, true);
  EXPECT_EQ(p.monuments[0].type, "Peg");
  EXPECT_EQ(p.points[3].pntSurv, "occupation");  // a role the schema lacks, read from desc
  EXPECT_EQ(p.observations[0].purpose, "boundary");
  ASSERT_EQ(p.observations.size(), 2u);
  EXPECT_EQ(p.observations[1].isArc, true);
  EXPECT_EQ(p.observations[1].azimuth, 270.0);  // the chord azimuth
  EXPECT_EQ(p.observations[1].radius, 15.0);
  EXPECT_EQ(p.observations[1].arcLength, 21.0);
  EXPECT_EQ(p.observations[1].rot, "cw");
  ASSERT_TRUE(p.datum);
  EXPECT_EQ(p.datum->zone, 56);
  // The file must escape the ampersand, and the reader returns it unescaped. pclRef lists the
  // parcels the note refers to.
  EXPECT_EQ(p.annotations[0].description, "a & b");
  EXPECT_EQ(p.annotations[0].pclRef, (std::vector<std::string>{"1", "2"}));
}

// surveyorFirm wins over surveyor, and the type is lowercased. endTime becomes surveyDate and
// dateSigned becomes certificateDate. purposeOfSurvey splits at ";" and "|", then picks up the
// annotation's value. Head-of-power annotations are recognised in several spellings.
TEST(CifRead, HeaderAttributesAndAnnotationsFeedTheLists) {
  const auto r = landxmlToCifPlan(
      wrap("<SurveyHeader name=\"dp 12\" surveyorFirm=\"Firm\" surveyor=\"Person\" type=\"Surveyed\" "
           "endTime=\"2026-02-03\" dateSigned=\"2026-02-04\" purposeOfSurvey=\"Subdivision; Easement|Road\" "
           "headOfPower=\"Conveyancing Act 1919\"/>"
           "<Annotation type=\"Head Of Power\" desc=\"Local Government Act 1993\"/>"
           "<Annotation type=\"Head-of-Power\" desc=\"Conveyancing Act 1919\"/>"
           "<Annotation type=\"Purpose of survey\" desc=\"Redefinition\"/>"));
  const SurveyHeader& h = *r.plan.header;
  EXPECT_EQ(h.surveyor, "Firm");
  EXPECT_EQ(h.surveyType, "surveyed");
  EXPECT_EQ(h.surveyDate, "2026-02-03");
  EXPECT_EQ(h.certificateDate, "2026-02-04");
  EXPECT_EQ(*h.purposeOfSurvey, (std::vector<std::string>{"Subdivision", "Easement", "Road", "Redefinition"}));
  // Named once even when both the attribute and an annotation state it.
  EXPECT_EQ(*h.headOfPower, (std::vector<std::string>{"Conveyancing Act 1919", "Local Government Act 1993"}));
  EXPECT_FALSE(r.plan.planNumber);  // "dp 12" has a blank before the digit
  // The header annotations also stay in the annotation list.
  EXPECT_EQ(r.plan.annotations.size(), 3u);
}

// A CgPoint's zoneNumber beats the zone in the system name. Zone names match case-insensitively
// with extra blanks. horizontal comes from horizontalDatum, else datum, else name, and bearing
// always mirrors horizontal.
TEST(CifRead, ZoneFromPointsElseTheSystemName) {
  struct Case {
    std::string body;
    std::optional<int> zone;
    std::optional<std::string> horizontal;
  } cases[] = {
      {"<CoordinateSystem horizontalDatum=\"MGA2020_Zone55\"/>", 55, "MGA2020_Zone55"},
      {"<CoordinateSystem name=\"GDA94 / MGA zone 54\"/>", 54, "GDA94 / MGA zone 54"},
      {"<CoordinateSystem datum=\"GDA2020\" name=\"MGA ZONE  56\"/>", 56, "GDA2020"},
      {"<CoordinateSystem horizontalDatum=\"MGA2020_Zone55\"/><CgPoints><CgPoint name=\"a\" zoneNumber=\"56\">1 "
       "2</CgPoint></CgPoints>",
       56, "MGA2020_Zone55"},
      {"<CgPoints><CgPoint name=\"a\" zoneNumber=\"54\">1 2</CgPoint></CgPoints>", 54, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = landxmlToCifPlan(wrap(c.body));
    ASSERT_TRUE(r.plan.datum) << c.body;
    EXPECT_EQ(r.plan.datum->zone, c.zone) << c.body;
    EXPECT_EQ(r.plan.datum->horizontal, c.horizontal) << c.body;
    EXPECT_EQ(r.plan.datum->bearing, c.horizontal) << c.body;
  }
}

// Each case fixes whether an error must be reported and how many points still come out. Deep
// nesting that closes parses and keeps its one point, but an unclosed nest, random bytes or a
// truncated file fail. Of the six malformed CgPoints only one yields a point.
TEST(CifRead, HostileInputGivesClearOutcomes) {
  std::string deep;
  for (int i = 0; i < 1'000'000; ++i) deep += "<a>";
  std::string deepClosed = "<LandXML>";
  for (int i = 0; i < 1'000'000; ++i) deepClosed += "<a>";
  deepClosed += "<CgPoint name=\"d\">1 2</CgPoint>";
  for (int i = 0; i < 1'000'000; ++i) deepClosed += "</a>";
  deepClosed += "</LandXML>";
  std::string random;
  std::uint32_t x = 12345;
  // A fixed linear recurrence, taking the top byte of each state, gives the same bytes on every
  // run.
  for (int i = 0; i < 4096; ++i) random += static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
  const std::string good = readFile(VARNEL_SOURCE_DIR "/tests/cadastre/seeds/small_plan.xml");
  struct Case {
    std::string name, text;
    bool error;
    std::size_t points;
  } cases[] = {
      {"empty", "", true, 0},
      {"random bytes", random, true, 0},
      {"truncated", good.substr(0, good.size() / 2), true, 0},
      {"million deep, never closed", deep, true, 0},
      {"million deep, closed", deepClosed, false, 1},
      {"browser parser error", "<html><parsererror>bad</parsererror><CgPoint name=\"a\">1 2</CgPoint></html>", true, 0},
      {"overflowing and non-numbers",
       wrap("<CgPoint name=\"a\">1e999 2</CgPoint><CgPoint name=\"b\">nan 2</CgPoint><CgPoint name=\"c\">1 "
            "inf</CgPoint><CgPoint name=\"d\">1</CgPoint><CgPoint>1 2</CgPoint><CgPoint name=\"e\">1 2 3</CgPoint>"),
       false, 1},
  };
  for (const auto& c : cases) {
    const auto r = landxmlToCifPlan(c.text);
    EXPECT_EQ(!r.errors.empty(), c.error) << c.name;
    EXPECT_EQ(r.plan.points.size(), c.points) << c.name;
  }
  // The two errors differ: text that will not parse, and a document carrying a parsererror
  // element.
  EXPECT_EQ(landxmlToCifPlan("<a").errors, (std::vector<std::string>{"Could not parse XML"}));
  EXPECT_EQ(landxmlToCifPlan("<p><parsererror/></p>").errors, (std::vector<std::string>{"Malformed XML"}));
}

// The i % 99999 makes p0 appear twice among 100000 references, so once-each gives 99999, with
// p99998 last in first-seen order. 50000 HeadOfPower entries cycling three names must collapse to
// three.
TEST(CifRead, ManyPartsAndHeadsOfPowerAreReadOnceEach) {
  std::string body = "<Parcels><Parcel name=\"P\" class=\"Lot\"><Parcels>";
  for (int i = 0; i < 100000; ++i) body += "<Parcel pclRef=\"p" + std::to_string(i % 99999) + "\"/>";
  body += "</Parcels></Parcel></Parcels><SurveyHeader name=\"s\">";
  for (int i = 0; i < 50000; ++i) body += "<HeadOfPower name=\"Act " + std::to_string(i % 3) + "\"/>";
  body += "</SurveyHeader>";
  const auto r = landxmlToCifPlan(wrap(body));
  ASSERT_EQ(r.plan.parcels.size(), 1u);
  ASSERT_EQ(r.plan.parcels[0].parts->size(), 99999u);
  EXPECT_EQ(r.plan.parcels[0].parts->back(), "p99998");
  EXPECT_EQ(r.plan.header->headOfPower, (std::vector<std::string>{"Act 0", "Act 1", "Act 2"}));
}

TEST(CifRead, EntitiesAreNeverExpandedNorFetched) {
  const auto bomb = landxmlToCifPlan(readFile(VARNEL_SOURCE_DIR "/tests/cadastre/seeds/entity_bomb.xml"));
  ASSERT_EQ(bomb.plan.points.size(), 1u);
  // A short name shows the entity references were left unexpanded.
  EXPECT_LT(bomb.plan.points[0].name.size(), 16u);
  const auto ext = landxmlToCifPlan(readFile(VARNEL_SOURCE_DIR "/tests/cadastre/seeds/external_entity.xml"));
  ASSERT_EQ(ext.plan.points.size(), 1u);
  // The external entity's target contents must not appear in the point name.
  EXPECT_EQ(ext.plan.points[0].name.find("root:"), std::string::npos);
}

TEST(CifRead, SharedSamplesReadWithoutCrashing) {
  const std::string dir = samplesDir() + "/landxml";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no samples";
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() != ".xml") continue;
    const auto r = landxmlToCifPlan(readFile(e.path().string()));
    EXPECT_TRUE(r.errors.empty()) << e.path();
  }
  // This sample's segments carry coordinates rather than references, so its 83 parcels read but
  // warnings are expected.
  const auto sub = landxmlToCifPlan(readFile(dir + "/subdivision.xml"));
  EXPECT_EQ(sub.plan.parcels.size(), 83u);
  ASSERT_FALSE(sub.warnings.empty());  // its segments carry coordinates, not point references
  // rfind from position 0 tests for a prefix.
  EXPECT_EQ(sub.warnings[0].rfind("Parcel line: missing pntRef Start/End", 0), 0u);
}
