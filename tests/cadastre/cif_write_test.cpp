// The plan writer: its texts, schema validity (xmllint with the published LandXML 1.2 schema), an
// independent reading with python3-lxml, and round trips of generated plans.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <unistd.h>

#include "../support/tool.h"
#include "cadastre/cif_landxml.h"
#include "geom/angles.h"

using namespace varnel;
using namespace varnel::cadastre;
using namespace varnel::testtool;

namespace {

// The shared samples beside the source tree, or where VARNEL_SAMPLES_DIR points (a worktree elsewhere).
std::string samplesDir() {
  // A non-empty environment value overrides the build-time path, and an empty one falls through to
  // it.
  const char* env = std::getenv("VARNEL_SAMPLES_DIR");
  return env && *env ? env : VARNEL_SAMPLES_DIR;
}

constexpr std::int64_t NOW = 1'767'323'045'000;  // 2026-01-02T03:04:05Z

// The process id and tag in the name keep parallel runs and different tests from sharing a file.
std::string tempFile(const std::string& text, const std::string& tag) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("varnel_cif_" + tag + "_" + std::to_string(::getpid()) + ".xml");
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

// A plan with every kind of record, arcs among the boundaries and values at whole seconds and
// millimetres, from a seeded generator.
CifPlan generatedPlan(unsigned seed, int lots) {
  // A fixed seed gives the same plan each time, so a failure can be repeated.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  CifPlan p = emptyCifPlan();
  p.planNumber = "DP" + std::to_string(1000000 + seed);
  p.datum = Datum{"MGA2020_Zone56", "MGA2020_Zone56", 56};
  p.header = SurveyHeader{std::vector<std::string>{"Conveyancing Act 1919"},
                          std::vector<std::string>{"Subdivision", "Easement"},
                          "Jane Citizen",
                          "surveyed",
                          "Torrens",
                          "2026-01-01",
                          "2026-01-02",
                          "REF-" + std::to_string(seed),
                          "1234"};
  p.adminArea = AdminArea{"Sydney", "Ultimo", "Petersham", "Cumberland"};
  const char* roles[] = {"boundary", "reference", "traverse", "sideshot", "control", "natural boundary",
                         "administrative", "occupation", "building return"};
  // The origin is floored to whole metres and offsets are rounded to millimetres, so coordinates
  // survive the writer's three decimals.
  const double n0 = 6250000 + std::floor(u(rng) * 1000), e0 = 330000 + std::floor(u(rng) * 1000);
  // A row of lots sharing their side boundaries: points 2k (front) and 2k+1 (back).
  for (int k = 0; k <= lots; ++k)
    for (int side = 0; side < 2; ++side) {
      CadastralPoint c;
      c.name = std::to_string(2 * k + side + 1);
      c.n = n0 + side * 40.0 + std::round(u(rng) * 1000) / 1000;
      c.e = e0 + k * 20.0 + std::round(u(rng) * 1000) / 1000;
      // About half get a height and nine in ten get a role, cycling through the nine roles.
      if (u(rng) < 0.5) c.z = std::round(u(rng) * 100000) / 1000;
      if (u(rng) < 0.9) c.pntSurv = roles[(k + side) % 9];
      p.points.push_back(c);
    }
  // Lot k runs 2k+1, 2k+3, 2k+4, 2k+2, so lot 0 is 1-3-4-2. Every fifth lot is a road, areas have
  // three decimals and every third lot has a title reference.
  for (int k = 0; k < lots; ++k) {
    Parcel q;
    q.name = std::to_string(k + 1);
    q.klass = k % 5 == 4 ? "Road" : "Lot";
    q.state = "created";
    q.area = std::round(u(rng) * 1e6) / 1000;
    q.titleRef = k % 3 == 0 ? std::optional<std::string>(std::to_string(k + 1) + "/DP1") : std::nullopt;
    ParcelGeometry g;
    g.closed = true;
    g.pointRefs = {std::to_string(2 * k + 1), std::to_string(2 * k + 3), std::to_string(2 * k + 4),
                   std::to_string(2 * k + 2)};
    // Even lots get a bulge between 0.1 and 0.3 on the closing side, from the last point back to
    // the first.
    g.bulges = std::vector<double>{0, 0, 0, k % 2 ? 0.0 : 0.1 + 0.2 * u(rng)};
    q.geometry = g;
    // Lot 2 lists two parts, but only 2p1 is added below as a part parcel.
    if (k == 1) q.parts = std::vector<std::string>{"2p1", "2p2"}, q.format = "Multipart";
    p.parcels.push_back(q);
  }
  Parcel part;
  part.name = "2p1";
  part.klass = "Lot";
  part.isPart = true;
  p.parcels.push_back(part);
  // Each observation runs along the front, from 2k+1 to 2k+3. The azimuth is in whole seconds and
  // absent when k%7 is 3, and the distance is in millimetres and absent when k%7 is 5. Only k%6 ==
  // 2 carries an id.
  for (int k = 0; k < lots; ++k) {
    Observation o;
    o.from = std::to_string(2 * k + 1);
    o.to = std::to_string(2 * k + 3);
    o.purpose = k % 4 == 0 ? "boundary" : k % 4 == 1 ? "buildingReturn" : k % 4 == 2 ? "traverse" : "sideshot";
    if (k % 7 != 3) o.azimuth = std::floor(u(rng) * 360 * 3600) / 3600;
    if (k % 7 != 5) o.distance = std::round(u(rng) * 100000) / 1000;
    if (k % 6 == 2) o.id = "X" + std::to_string(k);
    p.observations.push_back(o);
  }
  Observation arc;
  arc.from = "2";
  arc.to = "4";
  arc.purpose = "boundary";
  arc.isArc = true;
  arc.azimuth = 90.5;
  arc.radius = 35.5;
  arc.arcLength = 20.125;
  arc.rot = "ccw";
  p.observations.push_back(arc);
  // The plan's own setups. The writer must keep them first and mint any others after them.
  p.instrumentSetups = std::vector<InstrumentSetup>{{"IS-1", "3"}, {"STN", "1"}};
  p.monuments.push_back({std::string("M1"), "1", std::string("Peg"), std::string("Placed"), std::string("Good"), true});
  p.monuments.push_back({std::string("M2"), "5", std::string("Drill hole"), std::nullopt, std::nullopt, std::nullopt});
  // The annotation text holds characters the writer has to escape.
  p.annotations.push_back({"Note", std::vector<std::string>{"1", "2"}, std::string("Fences <approx> & \"old\""), std::nullopt});
  return p;
}

// What a round trip is allowed to change: coordinates at 3 decimals, bulges through 4-decimal
// centres, minted ids.
void expectSamePlan(const CifPlan& a, const CifPlan& b) {
  EXPECT_EQ(a.planNumber, b.planNumber);
  EXPECT_EQ(a.header, b.header);
  EXPECT_EQ(a.datum, b.datum);
  EXPECT_EQ(a.adminArea, b.adminArea);
  ASSERT_EQ(a.points.size(), b.points.size());
  for (std::size_t i = 0; i < a.points.size(); ++i) {
    EXPECT_EQ(a.points[i].name, b.points[i].name);
    EXPECT_NEAR(a.points[i].n, b.points[i].n, 0.0005);
    EXPECT_NEAR(a.points[i].e, b.points[i].e, 0.0005);
    EXPECT_EQ(a.points[i].z.has_value(), b.points[i].z.has_value());
    EXPECT_EQ(a.points[i].pntSurv, b.points[i].pntSurv);
  }
  EXPECT_EQ(a.monuments, b.monuments);
  ASSERT_EQ(a.parcels.size(), b.parcels.size());
  for (std::size_t i = 0; i < a.parcels.size(); ++i) {
    Parcel x = a.parcels[i], y = b.parcels[i];
    ASSERT_EQ(x.geometry.has_value(), y.geometry.has_value()) << x.name;
    if (x.geometry) {
      // A parcel without a bulge list counts as all zeros, matching one written back with explicit
      // zeros.
      const auto bx = x.geometry->bulges.value_or(std::vector<double>(x.geometry->pointRefs.size(), 0.0));
      const auto by = y.geometry->bulges.value_or(std::vector<double>(y.geometry->pointRefs.size(), 0.0));
      ASSERT_EQ(bx.size(), by.size());
      for (std::size_t k = 0; k < bx.size(); ++k) EXPECT_NEAR(bx[k], by[k], 1e-5) << x.name;
      x.geometry->bulges.reset();
      y.geometry->bulges.reset();
    }
    EXPECT_EQ(x, y);
  }
  ASSERT_EQ(a.observations.size(), b.observations.size());
  for (std::size_t i = 0; i < a.observations.size(); ++i) {
    Observation x = a.observations[i], y = b.observations[i];
    // An observation without an id is given the writer's minted form, OBS- followed by its 1-based
    // position.
    if (!x.id) x.id = "OBS-" + std::to_string(i + 1);
    ASSERT_EQ(x.azimuth.has_value(), y.azimuth.has_value()) << i;
    if (x.azimuth) {
      EXPECT_NEAR(*x.azimuth, *y.azimuth, 1e-9) << i;
    }
    // The azimuth is copied over after the near-check, so the exact comparison covers only the
    // other fields.
    x.azimuth = y.azimuth;
    EXPECT_EQ(x, y) << i;
  }
  EXPECT_EQ(a.annotations, b.annotations);
}

}  // namespace

// 59.99995" rounds up to a whole 360° and wraps to 0. -90 normalises to 270. 0.4999" rounds down,
// and 59.5" rounds up to a whole minute, giving 5.0100. 359.5° is 359°30', giving 359.3000. NaN
// gives empty text.
TEST(CifWrite, AzimuthTexts) {
  struct Case {
    double deg;
    const char* text;
  } cases[] = {{123.0 + 45.0 / 60 + 30.0 / 3600, "123.4530"},
               {359.0 + 59.0 / 60 + 59.99995 / 3600, "0.0000"},
               {0, "0.0000"},
               {-90, "270.0000"},
               {5.0 + 0.4999 / 3600, "5.0000"},
               {5.0 + 59.5 / 3600, "5.0100"},
               {359.5, "359.3000"}};
  for (const auto& c : cases) EXPECT_EQ(packedAzimuthText(c.deg), c.text) << c.deg;
  EXPECT_EQ(packedAzimuthText(NAN), "");
}

// A non-blank plan number wins, else the job name, else "plan". Path and reserved characters are
// removed, "../x." gives "..x", and a name of control characters only falls back to "plan".
TEST(CifWrite, FileNames) {
  struct Case {
    const char* plan;
    const char* job;
    const char* file;
  } cases[] = {{"DP123", "Job", "DP123.xml"}, {"", "My job", "My job.xml"}, {"  ", "", "plan.xml"},
               {"DP1/2\\3:4*5?\"<>|", "", "DP12345.xml"}, {"", "../x.", "..x.xml"}, {"", "\x01\x02", "plan.xml"}};
  for (const auto& c : cases) EXPECT_EQ(cifFileName(c.plan, c.job), c.file) << c.plan << "|" << c.job;
}

// With no header, observations or setups there is no Survey element. The document still takes its
// timestamp from NOW and writes coordinates to three decimals.
TEST(CifWrite, NoSurveyWithoutHeaderObservationsOrSetups) {
  CifPlan p = emptyCifPlan();
  p.points.push_back({"1", 1, 2, std::nullopt, std::nullopt});
  const std::string x = buildCifLandXML(p, NOW);
  EXPECT_EQ(x.find("<Survey"), std::string::npos);
  EXPECT_NE(x.find("date=\"2026-01-02\" time=\"03:04:05\""), std::string::npos);
  EXPECT_NE(x.find("<CgPoint name=\"1\">1.000 2.000</CgPoint>"), std::string::npos);
}

// A sits at (0,0), B at n=10 and C at e=10. o1 runs B to A, so B is minted IS-2 and A IS-3 in
// order of first use. o2 from A to C reuses IS-3 and the plan's IS-1.
TEST(CifWrite, SyntheticSetupsInFirstUseOrderAndStatedValuesOnly) {
  CifPlan p = emptyCifPlan();
  for (const char* n : {"A", "B", "C"}) p.points.push_back({n, 0, 0, std::nullopt, std::nullopt});
  p.points[1].n = 10;
  p.points[2].e = 10;
  p.instrumentSetups = std::vector<InstrumentSetup>{{"IS-1", "C"}};
  Observation o1;
  o1.from = "B";
  o1.to = "A";
  o1.distance = 10;  // no azimuth stated: none is written, although the coordinates give one
  Observation o2;
  o2.from = "A";
  o2.to = "C";
  o2.azimuth = 90;
  p.observations = {o1, o2};
  const std::string x = buildCifLandXML(p, NOW);
  // The plan's own setup keeps its id; B then A are minted past it.
  EXPECT_NE(x.find("<InstrumentSetup id=\"IS-1\" stationName=\"C\""), std::string::npos);
  EXPECT_LT(x.find("id=\"IS-2\" stationName=\"B\""), x.find("id=\"IS-3\" stationName=\"A\""));
  EXPECT_NE(x.find("name=\"OBS-1\" purpose=\"normal\" setupID=\"IS-2\" targetSetupID=\"IS-3\" horizDistance=\"10.000\"/>"),
            std::string::npos);
  EXPECT_NE(x.find("setupID=\"IS-3\" targetSetupID=\"IS-1\" azimuth=\"90.0000\"/>"), std::string::npos);
  // Read back, o1 still has no azimuth and o2 no distance, so the writer stated only what the plan
  // stated.
  const auto back = landxmlToCifPlan(x);
  EXPECT_FALSE(back.plan.observations[0].azimuth);
  EXPECT_FALSE(back.plan.observations[1].distance);
}

// Characters XML cannot hold are dropped from the name. Tab, newline, ampersand and angle brackets
// survive through escaping.
TEST(CifWrite, CharactersXmlForbidsAreDropped) {
  CifPlan p = emptyCifPlan();
  // Control characters, U+FFFE, a lead byte without its continuation and an encoded surrogate.
  p.points.push_back({"P" "\x01" "\x1F" "\xEF\xBF\xBE" "\xC3" "\xED\xA0\x80" "2", 1, 2, std::nullopt, std::nullopt});
  p.annotations.push_back({"Note\tTab", std::nullopt, std::string("line1\nline2 & <x>"), std::nullopt});
  const std::string x = buildCifLandXML(p, NOW);
  const auto back = landxmlToCifPlan(x);
  ASSERT_TRUE(back.errors.empty());
  ASSERT_EQ(back.plan.points.size(), 1u);
  EXPECT_EQ(back.plan.points[0].name, "P2");
  EXPECT_EQ(back.plan.annotations[0].type, "Note\tTab");
  EXPECT_EQ(back.plan.annotations[0].description, "line1\nline2 & <x>");
}

// Four seeds, twelve lots each. There must be no errors or warnings, and the result must match
// within the allowed rounding.
TEST(CifWrite, RoundTripOfGeneratedPlans) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    const CifPlan p = generatedPlan(seed, 12);
    const auto back = landxmlToCifPlan(buildCifLandXML(p, NOW));
    ASSERT_TRUE(back.errors.empty());
    EXPECT_TRUE(back.warnings.empty());
    CifPlan expected = p;
    // Setups come back as the writer lists them: the plan's own first, then the minted ones.
    expectSamePlan(expected, back.plan);
    ASSERT_TRUE(back.plan.instrumentSetups);
    EXPECT_EQ((*back.plan.instrumentSetups)[0], (InstrumentSetup{"IS-1", "3"}));
    EXPECT_EQ((*back.plan.instrumentSetups)[1], (InstrumentSetup{"STN", "1"}));
    // A second trip changes nothing at all.
    const auto again = landxmlToCifPlan(buildCifLandXML(back.plan, NOW));
    EXPECT_EQ(again.plan, back.plan);
  }
}

// Addresses, plans used, the line schedule and annotation placement are not written. A bearing
// datum different from horizontal reads back as the horizontal name.
TEST(CifWrite, WhatACifCannotHoldIsLeftOut) {
  CifPlan p = generatedPlan(9, 3);
  p.addresses = std::vector<AddressEntry>{{"1", std::string("12"), std::string("Main"), std::string("St"), std::nullopt}};
  p.plansUsed = std::vector<std::string>{"DP1"};
  p.lineSchedule = std::vector<ScheduleRow>{{1, std::string("90°"), std::string("10.00"), std::nullopt, std::nullopt, false, true}};
  p.annotations[0].placement = AnnotationPlacement{"x", 1, 2, 3, std::nullopt, std::nullopt};
  p.datum->bearing = "Other";
  const auto back = landxmlToCifPlan(buildCifLandXML(p, NOW)).plan;
  EXPECT_FALSE(back.addresses);
  EXPECT_FALSE(back.plansUsed);
  EXPECT_FALSE(back.lineSchedule);
  EXPECT_FALSE(back.annotations[0].placement);
  EXPECT_EQ(back.datum->bearing, "MGA2020_Zone56");
}

// Each file must first be well-formed, then validate against the schema. Only complaints about the
// three named header attributes are tolerated, and a plan without a header must draw none.
TEST(CifWrite, WrittenFilesValidate) {
  if (!haveTool("xmllint")) GTEST_SKIP() << "xmllint missing";
  const std::string xsd = samplesDir() + "/landxml/LandXML-1.2.xsd";
  if (!std::filesystem::exists(xsd)) GTEST_SKIP() << "schema missing";
  CifPlan empty = emptyCifPlan();
  for (const CifPlan& p : {generatedPlan(5, 8), generatedPlan(6, 30), empty}) {
    const std::string path = tempFile(buildCifLandXML(p, NOW), "valid");
    // Paths are quoted for the shell, and exit status 0 means well-formed.
    EXPECT_EQ(std::system(("xmllint --noout '" + path + "' 2>/dev/null").c_str()), 0);
    const std::string out = runCapture("xmllint --noout --schema '" + xsd + "' '" + path + "' 2>&1");
    std::istringstream lines(out);
    std::string line;
    int complaints = 0;
    while (std::getline(lines, line)) {
      // Any line containing "error" counts as a complaint.
      if (line.find("validity error") == std::string::npos && line.find("error") == std::string::npos) continue;
      ++complaints;
      const bool allowed = line.find("attribute 'surveyDate'") != std::string::npos ||
                           line.find("attribute 'certificateDate'") != std::string::npos ||
                           line.find("attribute 'titleType'") != std::string::npos;
      EXPECT_TRUE(allowed) << line;
    }
    if (!p.header) {
      EXPECT_EQ(complaints, 0) << out;
    }
    std::filesystem::remove(path);
  }
}

TEST(CifWrite, IndependentReaderCountsAndResolvesEverything) {
  if (!havePythonModule("lxml")) GTEST_SKIP() << "python3-lxml missing";
  const CifPlan p = generatedPlan(7, 20);
  const std::string path = tempFile(buildCifLandXML(p, NOW), "lxml");
  const std::string out =
      runCapture(std::string(SYSTEM_PYTHON) + " '" VARNEL_SOURCE_DIR "/tests/cadastre/cif_lxml_check.py' '" + path + "'");
  // The file is removed before the checks, so a failing expectation leaves nothing behind.
  std::filesystem::remove(path);
  // distinctPoints equal to points means no two points share a name. An empty unresolved list
  // means every reference resolved.
  const std::string expect = "{\"points\": " + std::to_string(p.points.size()) +
                             ", \"distinctPoints\": " + std::to_string(p.points.size()) +
                             ", \"parcels\": " + std::to_string(p.parcels.size()) +
                             ", \"observations\": " + std::to_string(p.observations.size());
  EXPECT_EQ(out.substr(0, expect.size()), expect) << out;
  EXPECT_NE(out.find("\"unresolved\": []"), std::string::npos) << out;
}
