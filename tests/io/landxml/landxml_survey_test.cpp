// The instrument's raw fieldbook read from LandXML: units, setups, backsights, the setup's own
// check, purposes; the shared samples reduced against the coordinates their field programs wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <array>
#include <map>

#include "io/landxml/landxml.h"
#include "model/fileio.h"
#include "survey/fieldbook.h"

namespace varnel {
namespace {

std::string doc(const std::string& body, const std::string& units) {
  return "<?xml version=\"1.0\"?>\n<LandXML xmlns=\"http://www.landxml.org/schema/LandXML-1.2\"><Units>" + units +
         "</Units>" + body + "</LandXML>";
}

// A resection in feet and packed DMS, written the way instrument exports write it: a standard
// setup, a vendor block with the solution, the observations once with their setup and once again
// without (the repeat must not be placed twice).
const char* RESECTION_BODY = R"(
<CgPoints><CgPoint name="B" code="CM">1000 2000 10</CgPoint><CgPoint name="D" code="PEG">900 2100</CgPoint></CgPoints>
<Survey>
 <InstrumentDetails manufacturer="Acme" model="TS16" serialNumber="12345"/>
 <InstrumentSetup id="s1" stationName="A" instrumentHeight="5"><InstrumentPoint pntRef="A"/></InstrumentSetup>
 <SetupBlock uniqueID="s1" tpsSetupMethod="Resection">
  <ResectionResults resectionType="Helmert">
   <BacksightResults id="B" useKind="3d" deltaHz="0.000430" deltaHzDist="0.01" deltaHgt="-0.02" deltaSlopeDist="0.03"/>
   <BacksightResults id="D" useKind="hz" deltaHz="-0.000215"/>
   <OrientationResults stdDevHzOrientation="0.0002" orientationCorrection="0.0130"/>
   <StationResults stdDevNorth="0.01" stdDevEast="0.02" stdDevHgt="0.03"/>
  </ResectionResults>
 </SetupBlock>
 <ObservationGroup id="g1">
  <Backsight setupID="s1" azimuth="90.3000" circle="0.0000"><BacksightPoint pntRef="B"/></Backsight>
  <Backsight setupID="s1" circle="10.0000"><BacksightPoint name="D"/></Backsight>
  <RawObservation setupID="s1" horizAngle="0.0000" slopeDistance="100" zenithAngle="90.0000" targetHeight="5">
   <TargetPoint pntRef="B"/></RawObservation>
  <RawObservation setupID="s1" horizAngle="-0.0030" horizDistance="50"><TargetPoint pntRef="D@2"/></RawObservation>
  <RawObservation setupID="s1" horizAngle="45.3000" slopeDistance="10" zenithAngle="89.3000" purpose="SideShot">
   <TargetPoint pntRef="D"/></RawObservation>
  <RawObservation setupID="s1" horizAngle="200.0000" slopeDistance="10" purpose="Backsight"><TargetPoint name="X"/></RawObservation>
 </ObservationGroup>
 <ObservationGroup id="repeat">
  <RawObservation horizAngle="0.0000" slopeDistance="100"><TargetPoint pntRef="B"/></RawObservation>
 </ObservationGroup>
</Survey>)";

TEST(LandXmlSurvey, ResectionInFeetAndPackedDms) {
  const LandXmlSurvey s = parseLandXmlSurvey(doc(RESECTION_BODY,
      R"(<Imperial linearUnit="foot" angularUnit="decimal dd.mm.ss" directionUnit="decimal dd.mm.ss"/>)"));
  ASSERT_EQ(s.fieldbook.setups.size(), 1u);
  EXPECT_EQ(s.setups, 1u);
  EXPECT_EQ(s.observations, 4u);
  EXPECT_EQ(s.instrument, "Acme TS16 s/n 12345");
  EXPECT_TRUE(s.warnings.empty());
  const survey::RawSetup& st = s.fieldbook.setups[0];
  EXPECT_EQ(st.station, "A");
  EXPECT_NEAR(st.hi.value(), 1.524, 1e-12);  // 5 ft
  EXPECT_EQ(st.method, "Resection");
  EXPECT_EQ(st.controlPoints, (std::vector<std::string>{"B", "D"}));
  // Azimuth 90°30'00" less circle 0: the instrument was oriented in the field; no backsight to redo.
  EXPECT_NEAR(st.orientation.value(), 90.5, 1e-12);
  EXPECT_TRUE(st.backsight.empty());
  EXPECT_FALSE(st.source);

  ASSERT_TRUE(st.setupSolution);
  const survey::SetupSolution& sol = *st.setupSolution;
  EXPECT_EQ(sol.kind, "resection");
  EXPECT_EQ(sol.type, "Helmert");
  ASSERT_EQ(sol.residuals.size(), 2u);
  EXPECT_EQ(sol.residuals[0].point, "B");
  EXPECT_EQ(sol.residuals[0].useKind, "3d");
  EXPECT_NEAR(sol.residuals[0].deltaHz.value() * 3600, 4.30, 1e-9);  // 0.000430 is 4.30 seconds
  EXPECT_NEAR(sol.residuals[0].deltaHzDist.value(), 0.003048, 1e-15);
  EXPECT_NEAR(sol.residuals[0].deltaHgt.value(), -0.006096, 1e-15);
  EXPECT_NEAR(sol.residuals[0].deltaSlopeDist.value(), 0.009144, 1e-15);
  EXPECT_NEAR(sol.residuals[1].deltaHz.value() * 3600, -2.15, 1e-9);
  EXPECT_FALSE(sol.residuals[1].deltaHzDist.has());
  EXPECT_NEAR(sol.stdDevOrientation.value() * 3600, 2.0, 1e-9);
  EXPECT_NEAR(sol.orientationCorrection.value() * 3600, 90.0, 1e-9);
  EXPECT_NEAR(sol.stdDevNorth.value(), 0.003048, 1e-15);
  EXPECT_NEAR(sol.stdDevEast.value(), 0.006096, 1e-15);
  EXPECT_NEAR(sol.stdDevHeight.value(), 0.009144, 1e-15);

  ASSERT_EQ(st.shots.size(), 4u);
  struct Want {
    const char* target;
    const char* code;
    double hdir;
    const char* purpose;
  };
  const Want want[] = {
      {"B", "CM", 0.0, "orientation"},                 // aims at a control mark
      {"D@2", "", 359.0 + 59.5 / 60, "orientation"},   // a second sight of a mark; -0°00'30" is 359°59'30"
      {"D", "PEG", 45.5, "detail"},                    // its own word wins over the control marks
      {"X", "", 200.0, "orientation"},                 // its own word again
  };
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(want[i].target);
    const survey::RawShot& sh = st.shots[i];
    EXPECT_EQ(sh.target, want[i].target);
    EXPECT_EQ(sh.code, want[i].code);
    EXPECT_NEAR(sh.hdir.value(), want[i].hdir, 1e-9);
    EXPECT_EQ(sh.purpose, want[i].purpose);
  }
  EXPECT_NEAR(st.shots[0].slope.value(), 30.48, 1e-12);
  EXPECT_NEAR(st.shots[0].targetHeight.value(), 1.524, 1e-12);
  EXPECT_NEAR(st.shots[0].zenith.value(), 90.0, 1e-12);
  EXPECT_NEAR(st.shots[1].horiz.value(), 15.24, 1e-12);
  EXPECT_NEAR(st.shots[2].zenith.value(), 89.5, 1e-12);

  // Kept with the job, each setup naming the file it came from.
  const Project job = landxmlToProject(parseLandXML(doc(RESECTION_BODY, R"(<Imperial linearUnit="foot"/>)")), "Field", {}, &s);
  const survey::RawFieldbook kept = survey::readFieldbook(job.rawFieldbook);
  ASSERT_EQ(kept.setups.size(), 1u);
  EXPECT_EQ(kept.setups[0].source.value_or(""), "Field");
  EXPECT_EQ(kept.setups[0].shots.size(), 4u);
  ASSERT_TRUE(kept.setups[0].setupSolution);
  EXPECT_EQ(kept.setups[0].setupSolution->residuals.size(), 2u);
}

TEST(LandXmlSurvey, KnownBacksightOrientationAndRefusals) {
  struct Case {
    const char* name;
    std::string body;
    std::size_t setups;
    std::string warning;
  };
  const std::string knownBs = R"(<Survey>
 <InstrumentSetup id="k" stationName="S" instrumentHeight="1.5" orientationAzimuth="12"/>
 <Vendor uniqueID="k" setupMethod="KnownBacksight"><KnownBacksightResults><Delta deltaHzDist="0.004" deltaHgt="-0.002"/></KnownBacksightResults></Vendor>
 <Backsight setupID="k" circle="370"><BacksightPoint pntRef="BM"/></Backsight>
 <RawObservation setupID="k" horizAngle="10" slopeDistance="20" zenithAngle="90"><TargetPoint pntRef="BM"/></RawObservation>
</Survey>)";
  const Case cases[] = {
      {"known backsight", knownBs, 1, ""},
      {"no station",
       R"(<Survey><InstrumentSetup id="q"/><RawObservation setupID="q" horizAngle="1"><TargetPoint pntRef="T"/></RawObservation>
          <RawObservation setupID="q" horizAngle="2"><TargetPoint pntRef="U"/></RawObservation></Survey>)",
       0, "Instrument setup q names no station \xE2\x80\x94 its 2 observation(s) were not imported."},
      {"orphans",
       R"(<Survey><RawObservation horizAngle="1"><TargetPoint pntRef="T"/></RawObservation>
          <RawObservation setupID="nowhere" horizAngle="2"><TargetPoint pntRef="U"/></RawObservation></Survey>)",
       0, "2 observation(s) name no instrument setup and could not be placed in a fieldbook."},
      {"setup without shots", R"(<Survey><InstrumentSetup id="e" stationName="E"/></Survey>)", 0, ""},
      {"truncated", R"(<Survey><InstrumentSetup id="e" stationName="E"><RawObs)", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LandXmlSurvey s = parseLandXmlSurvey(doc(c.body, R"(<Metric linearUnit="meter" angularUnit="decimal degrees"/>)"));
    EXPECT_EQ(s.fieldbook.setups.size(), c.setups);
    if (c.warning.empty()) EXPECT_TRUE(s.warnings.empty());
    else EXPECT_EQ(s.warnings, std::vector<std::string>{c.warning});
  }
  const survey::RawSetup st = parseLandXmlSurvey(doc(knownBs, "<Metric linearUnit=\"meter\"/>")).fieldbook.setups.at(0);
  // No azimuth: the setup orients on the mark when reduced (circle brought into [0, 360)).
  EXPECT_EQ(st.backsight, "BM");
  EXPECT_NEAR(st.backsightCircle.value(), 10.0, 1e-12);
  EXPECT_FALSE(st.orientation.has());
  EXPECT_EQ(st.method, "KnownBacksight");
  ASSERT_TRUE(st.setupSolution);
  EXPECT_EQ(st.setupSolution->kind, "knownBacksight");
  ASSERT_EQ(st.setupSolution->residuals.size(), 1u);
  EXPECT_EQ(st.setupSolution->residuals[0].point, "BM");
  EXPECT_FALSE(st.setupSolution->residuals[0].deltaHz.has());
  EXPECT_NEAR(st.setupSolution->residuals[0].deltaHzDist.value(), 0.004, 1e-15);
  EXPECT_EQ(st.shots.at(0).purpose, "orientation");
}

std::string sample(const char* name) {
  const std::string path = std::string(VARNEL_SAMPLES_DIR) + "/landxml/" + name;
  if (!std::filesystem::exists(path)) return {};
  return readWholeFile(path);
}

// TotalOpen Station wrote the points it reduced from its own observations (easting first, in
// grads): our reading of the first setup's shot must land on its point. The second setup's points
// in the file disagree with their own observations by a centimetre, so its shot to 901 is checked
// against a hand reduction (hz 283.4593 gon, SD 9.573, zenith 114.1871 gon, hi 1.33, ht 1.30).
TEST(LandXmlSurvey, GradsSampleReducesOntoTheFieldProgramsPoints) {
  const std::string text = sample("tops_landxml.xml");
  if (text.empty()) GTEST_SKIP() << "sample not present";
  const LandXmlSurvey s = parseLandXmlSurvey(text);
  ASSERT_EQ(s.fieldbook.setups.size(), 2u);
  EXPECT_EQ(s.observations, 3u);
  survey::KnownMap known;
  known["STAZLIB3"] = {465.244, 519.659, -0.588};
  known["STAZLIB4"] = {445.069, 524.441, 0.388};
  const survey::FieldbookResult r = survey::reduceFieldbook(known, s.fieldbook);
  EXPECT_TRUE(r.errors.empty());
  const std::map<std::string, std::array<double, 3>> want = {{"850", {444.915, 449.72, 1.932}},
                                                             {"901", {442.6704, 515.4181, -1.6977}}};
  ASSERT_EQ(r.rows.size(), 3u);
  for (const survey::ReducedRow& row : r.rows) {
    const auto it = want.find(row.target);
    if (it == want.end()) continue;
    SCOPED_TRACE(row.target);
    EXPECT_NEAR(row.n, it->second[0], 0.002);
    EXPECT_NEAR(row.e, it->second[1], 0.002);
    EXPECT_NEAR(row.z.value(), it->second[2], 0.002);
  }
}

// The Partridge export is in feet: its control marks, converted like the coordinates, must be
// met again by the shots that sight them. Lengths left in feet put each one hundreds of metres off.
TEST(LandXmlSurvey, FeetSampleSightsItsOwnMarks) {
  const std::string text = sample("Partridge_Survey.xml");
  if (text.empty()) GTEST_SKIP() << "sample not present";
  const LandXmlSurvey s = parseLandXmlSurvey(text);
  ASSERT_EQ(s.fieldbook.setups.size(), 14u);
  EXPECT_EQ(s.fieldbook.setups[0].station, "100");
  EXPECT_NEAR(s.fieldbook.setups[0].hi.value(), 5.767716535433 * 0.3048, 1e-12);
  EXPECT_EQ(s.fieldbook.setups[0].backsight, "1");
  const Project job = landxmlToProject(parseLandXML(text), "Partridge", {}, &s);
  const survey::KnownMap known = survey::knownFromJob(job);
  const survey::FieldbookResult r = survey::reduceFieldbook(known, survey::readFieldbook(job.rawFieldbook));
  std::size_t checked = 0, close = 0;
  for (const survey::ReducedRow& row : r.rows) {
    const auto k = known.find(row.target);
    if (k == known.end() || row.target == row.station) continue;
    ++checked;
    if (std::hypot(row.n - k->second.n, row.e - k->second.e) < 0.05) ++close;
  }
  ASSERT_GT(checked, 20u);
  EXPECT_GT(close * 10, checked * 9) << close << " of " << checked;
}

}  // namespace
}  // namespace varnel
