/*
 * Tests for the schema migration ladder and the project reader that runs it. Most tests give
 * deserializeProject a text at an old schemaVersion and check the project that comes out of the
 * ladder. They cover layers reassigned, circles given centres, hatch styles made into hatch
 * entities, traced hatches given rings, setup solutions reshaped and text coordinates read as
 * numbers. Others check the ladder's shape, run migrateProject on a small hand-made ladder to see
 * how a rung stamping the wrong version is reported, and check the messages ProjectFileError
 * carries for refused files.
 */
#include "model/migrations.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "model/project_file.h"

namespace varnel {
namespace {

std::vector<std::string> layerNames(const Project& p) {
  std::vector<std::string> v;
  for (const auto& l : p.layers) v.push_back(l.name.str());
  return v;
}
// A set, so order is ignored; used to see which points a migration removed.
std::set<std::string> pointIds(const Project& p) {
  std::set<std::string> v;
  for (const auto& q : p.points) v.insert(q.pt.str());
  return v;
}

// The i-th rung must go from i+1 to i+2. A file of any version from 1 to 58 thus climbs one rung
// per version to 59, with no gap or overlap.
TEST(Migrations, LadderIsContiguousFromOneToCurrent) {
  const auto& m = migrations();
  ASSERT_EQ(m.size(), 58u);
  for (std::size_t i = 0; i < m.size(); ++i) {
    EXPECT_EQ(m[i].fromVersion, static_cast<int>(i) + 1);
    EXPECT_EQ(m[i].toVersion, m[i].fromVersion + 1);
  }
}

// Version 1 runs all 58 rungs in ladder order and ends at 59. The empty layer list gains DEFAULT
// and the point goes onto it. Saved again, the file is stamped current, so reopening it applies no
// rung.
TEST(Migrations, VersionOneAppliesEveryRung) {
  auto o = deserializeProject(R"({"schemaVersion": 1, "name": "Old", "points": [{"pt": "1", "n": 5, "e": 6}],
                                  "strings": [], "layers": []})");
  ASSERT_EQ(o.applied.size(), 58u);
  EXPECT_EQ(o.applied.front(), migrations().front().label);
  EXPECT_EQ(o.applied.back(), migrations().back().label);
  EXPECT_EQ(o.project.schemaVersion, 59);
  EXPECT_EQ(layerNames(o.project), std::vector<std::string>{"DEFAULT"});
  EXPECT_EQ(o.project.points[0].layer, Str("DEFAULT"));
  EXPECT_TRUE(deserializeProject(serializeProject(o.project)).applied.empty());
}

TEST(Migrations, EveryEntityOnARealLayer) {
  // DETAIL becomes DEFAULT when there is no DEFAULT; unknown and absent layers go to DEFAULT.
  auto a = deserializeProject(R"({"schemaVersion": 12, "points": [
      {"pt": "1", "n": 0, "e": 0, "layer": "NOWHERE"}, {"pt": "2", "n": 0, "e": 0, "layer": "DETAIL"},
      {"pt": "3", "n": 0, "e": 0, "layer": "ROAD"}, {"pt": "4", "n": 0, "e": 0}],
      "strings": [{"id": "L", "pts": ["1", "2"], "closed": false, "layer": "GONE"}],
      "layers": [{"name": "DETAIL", "hex": "#111111", "visible": true}, {"name": "ROAD", "hex": "#222222", "visible": true}]})")
               .project;
  // DETAIL is renamed DEFAULT where it stands, so it stays first and keeps its own colour. Points
  // on NOWHERE, on DETAIL or on no layer, and the line on GONE, all land on DEFAULT, while ROAD is
  // kept.
  EXPECT_EQ(layerNames(a), (std::vector<std::string>{"DEFAULT", "ROAD"}));
  EXPECT_EQ(a.layers[0].hex, Str("#111111"));
  const char* expect[] = {"DEFAULT", "DEFAULT", "ROAD", "DEFAULT"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a.points[i].layer.str(), expect[i]) << i;
  EXPECT_EQ(a.strings[0].layer, Str("DEFAULT"));

  // With both DEFAULT and DETAIL nothing moves off DETAIL.
  auto b = deserializeProject(R"({"schemaVersion": 12, "points": [{"pt": "1", "n": 0, "e": 0, "layer": "DETAIL"}],
      "strings": [], "layers": [{"name": "DETAIL", "hex": "#111111", "visible": true},
                                {"name": "DEFAULT", "hex": "#222222", "visible": true}]})")
               .project;
  EXPECT_EQ(layerNames(b), (std::vector<std::string>{"DETAIL", "DEFAULT"}));
  EXPECT_EQ(b.points[0].layer, Str("DETAIL"));

  // No layers at all: DEFAULT is created first.
  auto c = deserializeProject(R"({"schemaVersion": 12, "points": [{"pt": "1", "n": 0, "e": 0, "layer": "X"}], "strings": []})")
               .project;
  EXPECT_EQ(layerNames(c), std::vector<std::string>{"DEFAULT"});
  // Without a layers member, DEFAULT is created with this colour.
  EXPECT_EQ(c.layers[0].hex, Str("#FF6B35"));
}

TEST(Migrations, CirclesCarryTheirCentre) {
  auto p = deserializeProject(R"({"schemaVersion": 19, "layers": [{"name": "DEFAULT", "hex": "#FF6B35", "visible": true}],
      "points": [{"pt": "C1", "n": 100, "e": 200}, {"pt": "C2", "n": 300, "e": 400}, {"pt": "V", "n": 1, "e": 1}],
      "strings": [
        {"id": "circ1", "pts": ["C1"], "closed": true, "circle": {"radius": 5}},
        {"id": "circ2", "pts": ["C2"], "closed": true, "circle": {"radius": 7}},
        {"id": "line", "pts": ["V", "C2"], "closed": false},
        {"id": "orphan", "pts": ["MISSING"], "closed": true, "circle": {"radius": 2}}]})")
               .project;
  // C1 was only circ1's centre, so it is removed, while C2 is also a vertex of "line" and stays.
  // Each circle's vertex list is emptied once its centre is copied in.
  EXPECT_EQ(pointIds(p), (std::set<std::string>{"C2", "V"}));  // C2 is still a vertex of "line"
  EXPECT_TRUE(p.strings[0].pts.empty());
  EXPECT_EQ(p.strings[0].circle->n.v, 100);
  EXPECT_EQ(p.strings[0].circle->e.v, 200);
  EXPECT_EQ(p.strings[0].circle->radius, 5);
  EXPECT_EQ(p.strings[1].circle->n.v, 300);
  // "orphan" names a point that does not exist, so it keeps its vertex and its circle gets no
  // centre.
  ASSERT_EQ(p.strings[3].pts.size(), 1u);  // a centre that does not exist leaves the line as it was
  EXPECT_FALSE(p.strings[3].circle->n.has());
}

TEST(Migrations, HatchStylesBecomeHatchEntities) {
  auto p = deserializeProject(R"({"schemaVersion": 24, "layers": [{"name": "DEFAULT", "hex": "#FF6B35", "visible": true}],
      "points": [], "strings": [
        {"id": 12, "pts": [], "closed": true, "hatch": {"pattern": "solid", "color": "#00ff00"}},
        {"id": "B", "pts": [], "closed": true},
        {"id": "C", "pts": [], "closed": true, "hatch": {"pattern": "ansi31", "angle": 45}}]})")
               .project;
  ASSERT_EQ(p.hatches.size(), 2u);
  // Hatch ids are numbered H1, H2 in the order of the hatched lines, and B, which has no hatch,
  // makes none. The numeric line id 12 becomes the boundary text "12".
  EXPECT_EQ(p.hatches[0].id, Str("H1"));
  EXPECT_EQ(p.hatches[0].boundary, Str("12"));
  EXPECT_EQ(p.hatches[0].pattern, Str("solid"));
  EXPECT_EQ(p.hatches[0].color, Str("#00ff00"));
  EXPECT_EQ(p.hatches[1].id, Str("H2"));
  EXPECT_EQ(p.hatches[1].angle.v, 45);
  // Once moved, the old per-line hatch member is no longer written.
  EXPECT_EQ(serializeProject(p).find("\"hatch\":"), std::string::npos);

  auto none = deserializeProject(R"({"schemaVersion": 24, "points": [], "strings": [], "layers": []})").project;
  // With nothing hatched, no hatches member is written at all.
  EXPECT_EQ(serializeProject(none).find("\"hatches\""), std::string::npos);
}

TEST(Migrations, TracedHatchesCarryTheirRing) {
  auto p = deserializeProject(R"({"schemaVersion": 32, "layers": [{"name": "DEFAULT", "hex": "#FF6B35", "visible": true}],
      "points": [{"pt": "X1", "n": 0, "e": 0}, {"pt": "X2", "n": "10", "e": 0}, {"pt": "X3", "n": 10, "e": 10},
                 {"pt": "X7", "n": 5, "e": 5}, {"pt": "X9", "n": 1, "e": 2}, {"pt": "P", "n": 3, "e": 3}],
      "strings": [{"id": "BND1", "pts": ["X1", "X2", "X3"], "closed": true},
                  {"id": "keep", "pts": ["X3", "P"], "closed": false},
                  {"id": "BND3", "pts": ["X9", "LOST", "P"], "closed": true}],
      "hatches": [{"id": "H1", "boundary": "BND1", "pattern": "solid"},
                  {"id": "H2", "boundary": "BND3", "pattern": "solid"}]})")
               .project;
  // BND1 is traced: its ring is kept, the line goes, and X1, X2 go; X3 stays (still used), X7 was never a vertex.
  EXPECT_EQ(p.hatches[0].boundary, Str(""));
  // BND1's vertices all exist, so the hatch takes its ring, the boundary is cleared and the line
  // is removed. X1 and X2 go with it, while X3 is still used by "keep".
  ASSERT_TRUE(p.hatches[0].ring.has_value());
  ASSERT_EQ(p.hatches[0].ring->size(), 3u);
  EXPECT_EQ((*p.hatches[0].ring)[1].n, 10);  // a text coordinate is read as its number
  // BND3 lost a vertex point: the hatch keeps its boundary and the line stays.
  EXPECT_EQ(p.hatches[1].boundary, Str("BND3"));
  // BND3 names LOST, so it is left untouched: no ring, and the line and its points X9 and P stay.
  EXPECT_FALSE(p.hatches[1].ring.has_value());
  std::vector<std::string> lines;
  for (const auto& s : p.strings) lines.push_back(s.id.str());
  EXPECT_EQ(lines, (std::vector<std::string>{"keep", "BND3"}));
  EXPECT_EQ(pointIds(p), (std::set<std::string>{"X3", "X7", "X9", "P"}));
}

TEST(Migrations, SetupSolutionIsGeneralised) {
  auto p = deserializeProject(R"({"schemaVersion": 46, "points": [], "strings": [], "layers": [],
      "rawFieldbook": {"setups": [{"id": "S1", "resection": {"sigma0": 1.2, "used": ["A", "B"]}},
                                  {"id": "S2", "resection": null}, {"id": "S3"}]}})")
               .project;
  const std::string fb(p.rawFieldbook.text.view());
  // Each setup's "resection" object becomes "setupSolution", with kind "resection" first and the
  // other members copied in order.
  EXPECT_NE(fb.find(R"("setupSolution":{"kind":"resection","sigma0":1.2,"used":["A","B"]})"), std::string::npos) << fb;
  EXPECT_EQ(fb.find("resection\":"), std::string::npos);
  // A null resection is removed and leaves no setupSolution; S3 had none and stays as it was.
  EXPECT_NE(fb.find(R"({"id":"S2"})"), std::string::npos) << fb;
}

// Older programs wrote some coordinates as texts. Every version the ladder accepts that may hold
// them opens with the numbers they stand for; a text that is no number is still refused.
TEST(Migrations, OldFilesWithTextCoordinatesOpen) {
  const std::string layers = R"("layers": [{"name": "DEFAULT", "hex": "#FF6B35", "visible": true}])";
  // Each version listed is opened with the same body. Texts are trimmed and read with their sign,
  // exponent or leading plus, and a blank or whitespace z means no height. Annotation coordinates
  // and heights are read the same way.
  for (int version : {1, 12, 18, 19, 24, 32, 33, 45, 58}) {
    const std::string text = "{\"schemaVersion\": " + std::to_string(version) + ", " + layers +
                             R"(, "strings": [], "points": [
        {"pt": "1", "n": "6250000.125", "e": " 334000.5 ", "z": "12.25"},
        {"pt": "2", "n": "-0.5e1", "e": "+7", "z": ""},
        {"pt": "3", "n": 1, "e": 2, "z": "  "}],
        "annotations": [{"id": "T1", "text": "a", "n": "10", "e": "20", "height": "2.5"}]})";
    OpenedProject o;
    ASSERT_NO_THROW(o = deserializeProject(text)) << version;
    ASSERT_EQ(o.project.points.size(), 3u) << version;
    EXPECT_EQ(o.project.points[0].n, 6250000.125) << version;
    EXPECT_EQ(o.project.points[0].e, 334000.5) << version;
    EXPECT_EQ(o.project.points[0].z.v, 12.25) << version;
    EXPECT_EQ(o.project.points[1].n, -5) << version;
    EXPECT_EQ(o.project.points[1].e, 7) << version;
    EXPECT_FALSE(o.project.points[1].z.has()) << version;  // a blank height is no height, never 0
    EXPECT_FALSE(o.project.points[2].z.has()) << version;
    ASSERT_EQ(o.project.annotations.size(), 1u);
    EXPECT_EQ(o.project.annotations[0].n, 10);
    EXPECT_EQ(o.project.annotations[0].height, 2.5);
  }
  struct Bad {
    const char* value;
  } bad[] = {{"\"abc\""}, {"\"12abc\""}, {"\"\""}, {"\"1e999\""}, {"\"nan\""}, {"\"0x10\""}};
  // Each text here is refused: letters, trailing letters, an empty n (which, unlike a blank z,
  // does not mean absent), a value that overflows, nan and hex. Each is reported with the path
  // points[0].n.
  for (const auto& b : bad) {
    const std::string text = std::string(R"({"schemaVersion": 20, "strings": [], "points": [{"pt": "1", "n": )") +
                             b.value + R"(, "e": 2}]})";
    try {
      deserializeProject(text);
      ADD_FAILURE() << b.value;
    } catch (const ProjectFileError& e) {
      EXPECT_EQ(std::string(e.what()), "Not a valid project file: points[0].n must be a number.") << b.value;
    }
  }
  // A current file was written by this program: its numbers are numbers.
  EXPECT_THROW(deserializeProject(R"({"schemaVersion": 59, "points": [{"pt": "1", "n": "5", "e": 2}]})"),
               ProjectFileError);
}

TEST(Migrations, CircleCentresGivenAsTextBecomeNumbers) {
  auto p = deserializeProject(R"({"schemaVersion": 19, "layers": [],
      "points": [{"pt": "C1", "n": "100.5", "e": "200"}],
      "strings": [{"id": "a", "pts": ["C1"], "closed": true, "circle": {"radius": 5}}]})")
               .project;
  ASSERT_TRUE(p.strings[0].circle);
  // The centre copied into the circle is the parsed number, not the stored text.
  EXPECT_EQ(p.strings[0].circle->n.v, 100.5);  // numbers, never the texts copied across
  EXPECT_EQ(p.strings[0].circle->e.v, 200);
  EXPECT_TRUE(p.strings[0].pts.empty());
  // A centre whose coordinates are no numbers is not turned into a circle without a centre: the
  // line stays as it was and the point is refused with its path.
  try {
    // The point's n is no number, so the whole file is refused with that point's path rather than
    // opened with a centre-less circle.
    deserializeProject(R"({"schemaVersion": 19, "layers": [], "points": [{"pt": "C2", "n": "x", "e": 1}],
        "strings": [{"id": "b", "pts": ["C2"], "closed": true, "circle": {"radius": 5}}]})");
    ADD_FAILURE();
  } catch (const ProjectFileError& e) {
    EXPECT_EQ(std::string(e.what()), "Not a valid project file: points[0].n must be a number.");
  }
}

TEST(Migrations, FaultyRungsAndVersionsAreReported) {
  namespace rj = rapidjson;
  // The member is removed before it is added because rapidjson's AddMember does not replace an
  // existing member of the same name.
  auto setVersion = [](rj::Value& p, JsonAllocator& a, int v) {
    p.RemoveMember("schemaVersion");
    p.AddMember("schemaVersion", v, a);
  };
  struct Case {
    const char* name;
    std::function<void(rj::Value&, JsonAllocator&)> second;  // the rung 2 -> 3
    std::string message;
    int fromVersion;
  } cases[] = {
      {"forgets the version", [](rj::Value&, JsonAllocator&) {},
       "Migration \"two\" produced schemaVersion=2 but declared toVersion=3", 2},
      {"skips a version", [&](rj::Value& p, JsonAllocator& a) { setVersion(p, a, 4); },
       "Migration \"two\" produced schemaVersion=4 but declared toVersion=3", 2},
      {"removes the version", [](rj::Value& p, JsonAllocator&) { p.RemoveMember("schemaVersion"); },
       "Migration \"two\" produced schemaVersion=undefined but declared toVersion=3", 2},
      {"well behaved", [&](rj::Value& p, JsonAllocator& a) { setVersion(p, a, 3); }, "", -1},
  };
  for (const auto& c : cases) {
    // A three-rung ladder from 1 to 4 whose middle rung comes from the case. migrateProject checks
    // after each rung that the schemaVersion it left equals toVersion. On a mismatch it names the
    // rung's label, what it produced (undefined when the member is gone) and the declared version,
    // and it records the rung's fromVersion, 2.
    std::vector<Migration> ladder = {
        {1, 2, "one", [&](rj::Value& p, JsonAllocator& a) { setVersion(p, a, 2); }},
        {2, 3, "two", c.second},
        {3, 4, "three", [&](rj::Value& p, JsonAllocator& a) { setVersion(p, a, 4); }},
    };
    rj::Document d;
    d.Parse(R"({"schemaVersion": 1})");
    const MigrationResult r = migrateProject(d, d.GetAllocator(), ladder, 4);
    if (c.message.empty()) {
      EXPECT_FALSE(r.error) << c.name;
      // A well-behaved ladder reports its labels in the order they ran, with no error.
      EXPECT_EQ(r.applied, (std::vector<std::string>{"one", "two", "three"}));
      continue;
    }
    ASSERT_TRUE(r.error) << c.name;
    EXPECT_EQ(r.error->message, c.message) << c.name;
    EXPECT_EQ(r.error->fromVersion, c.fromVersion) << c.name;
  }
  // The real ladder's rungs stamp their own versions.
  for (const Migration& m : migrations()) {
    // Each real rung runs alone on a minimal document stamped at its fromVersion, with empty
    // points, strings and layers, and must leave exactly its toVersion.
    rj::Document d;
    d.Parse(R"({"points": [], "strings": [], "layers": []})");
    d.AddMember("schemaVersion", m.fromVersion, d.GetAllocator());
    m.apply(d, d.GetAllocator());
    EXPECT_EQ(d["schemaVersion"].GetInt(), m.toVersion) << m.label;
  }
  // A newer file names its version, in the message and in the error.
  try {
    // 60 is newer than the current 59, so the file is refused and the error keeps 60 as
    // fromVersion.
    deserializeProject(R"({"schemaVersion": 60})");
    ADD_FAILURE();
  } catch (const ProjectFileError& e) {
    EXPECT_EQ(e.fromVersion(), 60);
  }
}

TEST(Migrations, APointWithoutCoordinatesIsRefusedWithItsPath) {
  struct Case {
    std::string text, message;
  } cases[] = {
      {R"({"schemaVersion": 59, "points": [{"pt": "1", "n": 1, "e": 2}, {"pt": "2", "e": 2}]})",
       "Not a valid project file: points[1] has no \"n\"."},
      {R"({"format": "varnel-project", "project": {"schemaVersion": 59, "points": [{"pt": "1", "n": 1}]}})",
       "Not a valid project file: points[0] has no \"e\"."},
      {R"({"schemaVersion": 5, "points": [{"pt": "1"}]})", "Not a valid project file: points[0] has no \"n\"."},
      {R"({"schemaVersion": 59, "hatches": [{"id": "H", "boundary": "", "pattern": "solid", "ring": [{"n": 1}]}]})",
       "Not a valid project file: hatches[0].ring[0] has no \"e\"."},
      {R"({"schemaVersion": 59, "annotations": [{"id": "T", "text": "x", "e": 1, "height": 1}]})",
       "Not a valid project file: annotations[0] has no \"n\"."},
  };
  // A point, hatch ring vertex or annotation missing n or e is refused with its path and the first
  // missing member. This holds in a current file, in one wrapped in a format/project envelope, and
  // in an old version 5 file.
  for (const auto& c : cases) {
    try {
      deserializeProject(c.text);
      ADD_FAILURE() << c.text;
    } catch (const ProjectFileError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.text;
    }
  }
}

}  // namespace
}  // namespace varnel
