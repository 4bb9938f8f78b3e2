/*
 * Tests for reading and writing project files. deserializeProject must turn each malformed,
 * foreign, too-new or duplicate-keyed text into a ProjectFileError with a fixed message. Text from
 * serializeProject must read back to the same project, down to the bits of every double. Round
 * trips are checked through the wrapped form the writer emits and through a bare project object,
 * and unknown fields must survive after the known ones. Status text and file-name checks close the
 * file.
 */
#include "model/project_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "model/rules.h"

namespace varnel {
namespace {

// Returns the message of the ProjectFileError that deserializeProject throws, or "(opened)" when
// the text loads, so each refusal case compares as one string; any other exception type propagates
// and fails the test.
std::string refusal(std::string_view text) {
  try {
    deserializeProject(text);
  } catch (const ProjectFileError& e) {
    return e.what();
  }
  return "(opened)";
}

// Smallest project the tests save: a name, equal created and modified stamps, a CRS text and one
// default layer, with points and strings left empty.
Project minimalJob() {
  Project p;
  p.name = Str("Test");
  p.created = Str("2026-01-01T00:00:00.000Z");
  p.modified = p.created;
  p.crs = Str("EPSG:7856");
  p.layers = PVec<Layer>{defaultLayer()};
  return p;
}

// Copies the double's bytes into an integer so equality compares the exact bit pattern: 0.0 and
// -0.0 differ here though == calls them equal.
std::uint64_t bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

TEST(ProjectFile, RefusesBadInputWithAClearMessage) {
  const std::string parse = "Not a valid project file (could not parse JSON).";
  const std::string notOurs = "This JSON is not a Varnel project file.";
  // Each case pairs an input with its exact refusal text. The v0, v-3 and v12.5 cases show the
  // migration message prints the version read and that version plus one, so 12.5 gives v12.5 →
  // v13.5. The wrapped cases show the same checks apply to the object under "project".
  struct Case {
    std::string text, message;
  } cases[] = {
      {"", parse},
      {"   ", parse},
      {"{\"schemaVersion\": 59, \"name\": \"x\"", parse},  // truncated
      {"[1, 2, 3]", "Project must be a non-null object"},
      {"null", "Project must be a non-null object"},
      {"{\"schemaVersion\": NaN}", parse},
      {"{\"schemaVersion\": Infinity}", parse},
      {"{\"schemaVersion\": 59} trailing", parse},
      {"{\"format\": \"something-else\", \"project\": {}}", notOurs},
      {"{\"format\": 7}", notOurs},
      {"{\"schemaVersion\": 60}", "Project schema v60 is newer than this app supports (max v59). Upgrade the app to load this project."},
      {"{\"schemaVersion\": \"12\"}", "Project is missing a numeric schemaVersion field"},
      {"{\"name\": \"x\"}", "Project is missing a numeric schemaVersion field"},
      {"{\"schemaVersion\": 0}", "No migration registered for schema v0 → v1"},
      {"{\"schemaVersion\": -3}", "No migration registered for schema v-3 → v-2"},
      {"{\"schemaVersion\": 12.5}", "No migration registered for schema v12.5 → v13.5"},
      {"{\"schemaVersion\": 59, \"points\": [{\"pt\": \"1\", \"n\": \"abc\", \"e\": 2}]}",
       "Not a valid project file: points[0].n must be a number."},
      {"{\"schemaVersion\": 59, \"points\": {}}", "Not a valid project file: points must be a list."},
      {"{\"schemaVersion\": 59, \"name\": \"a\", \"name\": \"b\"}",
       "Not a valid project file: duplicate key \"name\" in the project."},
      {"{\"schemaVersion\": 59, \"points\": [{\"pt\": \"1\", \"n\": 1, \"e\": 2, \"x\": 1, \"x\": 2}]}",
       "Not a valid project file: duplicate key \"x\" in points[0]."},
      {"{\"schemaVersion\": 59, \"name\": \"\xff\xfe\"}", parse},  // invalid UTF-8
      // The same refusals inside our own wrapper.
      {"{\"format\": \"varnel-project\", \"project\": {\"schemaVersion\": 59, \"points\": [{\"pt\": \"1\", \"n\": 1, \"e\": 2},"
       " {\"pt\": \"2\", \"n\": 1, \"e\": [2]}]}}",
       "Not a valid project file: points[1].e must be a number."},
      {"{\"format\": \"varnel-project\", \"project\": {\"schemaVersion\": 59, \"layers\": [{\"name\": \"A\", \"hex\": \"#000000\", "
       "\"visible\": true, \"extra\": {\"k\": 1, \"k\": 2}}]}}",
       "Not a valid project file: duplicate key \"k\" in layers[0].extra."},
      {"{\"format\": \"varnel-project\", \"project\": {\"schemaVersion\": 59, \"format\": \"other\"}}", notOurs},
      {"{\"format\": \"varnel-project\", \"project\": {\"schemaVersion\": 61}}",
       "Project schema v61 is newer than this app supports (max v59). Upgrade the app to load this project."},
      {"{\"format\": \"varnel-project\", \"project\": [1]}", "Project must be a non-null object"},
  };
  // Streaming the input after a mismatch shows which case produced the wrong message.
  for (const auto& c : cases) EXPECT_EQ(refusal(c.text), c.message) << c.text;
}

// Nesting 100000 arrays deep, at top level or inside a field, and a number of 100 million digits
// must each end in the ordinary parse refusal rather than a crash; reaching the expectations means
// the call returned.
TEST(ProjectFile, RefusesHostileSizesWithoutCrashing) {
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  EXPECT_EQ(refusal(deep), "Not a valid project file (could not parse JSON).");
  std::string deepObj = "{\"schemaVersion\":59,\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_EQ(refusal(deepObj), "Not a valid project file (could not parse JSON).");
  // The digit string alone is about 100 MB, so this case dominates the test's memory use.
  std::string hugeNumber = "{\"schemaVersion\": 59, \"x\": " + std::string(100 * 1000 * 1000, '9') + "}";
  EXPECT_EQ(refusal(hugeNumber), "Not a valid project file (could not parse JSON).");
}

// Written text starts with the wrapper header, and a bare object at schema 59 also opens. Being
// current, the bare object needs no migrations, so applied stays empty.
TEST(ProjectFile, WrapperAndBareObjectBothOpen) {
  Project p = minimalJob();
  const std::string text = serializeProject(p, "2026-12-13T00:00:00.000Z");
  // rfind from position 0 can only match at the very start, so this checks the exact leading
  // bytes, two-space indentation included.
  EXPECT_EQ(text.rfind("{\n  \"format\": \"varnel-project\",\n  \"app\": \"Varnel\",\n  \"savedAt\": ", 0), 0u);
  EXPECT_EQ(deserializeProject(text).project.name, Str("Test"));
  auto bare = deserializeProject("{\"schemaVersion\": 59, \"name\": \"Bare\", \"points\": [], \"strings\": [], \"layers\": []}");
  EXPECT_EQ(bare.project.name, Str("Bare"));
  EXPECT_TRUE(bare.applied.empty());
}

TEST(ProjectFile, WritesTwoSpaceIndentAndOmitsAbsentFields) {
  Project p = minimalJob();
  Point pt;
  pt.pt = Str("1");
  pt.n = 6250000.5;
  pt.e = 334000.25;
  p.points = PVec<Point>{pt};
  // Points sit at four spaces because the project is nested inside the wrapper. The point's z is
  // unset, so no "z" key appears and nothing is written as null. strings is still written as an
  // empty list, while annotations, having nothing, is left out.
  const std::string text = serializeProject(p);
  EXPECT_NE(text.find("\n    \"points\": [\n      {\n        \"pt\": \"1\",\n        \"n\": 6250000.5,\n        \"e\": 334000.25\n      }\n    ],"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("null"), std::string::npos);
  EXPECT_EQ(text.find("\"z\""), std::string::npos);
  EXPECT_NE(text.find("\"strings\": []"), std::string::npos);  // required lists are written even when empty
  EXPECT_EQ(text.find("\"annotations\""), std::string::npos);
}

// Writing must give text that reads back to identical bits. The fixed list covers signed zero, the
// smallest subnormal, the largest finite value, integers near 2^53 and very large and small
// exponents. Then 2000 random bit patterns from a fixed seed follow, with NaN and infinity skipped
// because only finite values are pushed.
TEST(ProjectFile, RoundTripsEveryDoubleBitForBit) {
  std::mt19937_64 rng(42);
  std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.1, 1e-300, -1e-300, 4.9e-324, 1.7976931348623157e308,
                                6250948.345489123, 334368.63364712345, 123456789012345680000.0, 1e21, 1e-7,
                                9007199254740993.0, 0.30000000000000004};
  for (int i = 0; i < 2000; ++i) {
    std::uint64_t b = rng();
    double d;
    std::memcpy(&d, &b, sizeof d);
    if (std::isfinite(d)) values.push_back(d);
  }
  Project p = minimalJob();
  PVec<Point>::Builder pts;
  for (std::size_t i = 0; i < values.size(); ++i) {
    Point q;
    q.pt = Str(std::to_string(i + 1));
    q.n = values[i];
    q.e = -values[i];
    // z takes the list reversed and e the negation, so each point holds three different values and
    // a mix-up between fields would show.
    q.z = values[values.size() - 1 - i];
    pts.push_back(q);
  }
  p.points = pts.finish();
  const auto back = deserializeProject(serializeProject(p)).project;
  ASSERT_EQ(back.points.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(bits(back.points[i].n), bits(values[i])) << values[i];
    EXPECT_EQ(bits(back.points[i].e), bits(-values[i])) << values[i];
    // z is optional, so its number is compared through .v.
    EXPECT_EQ(bits(back.points[i].z.v), bits(values[values.size() - 1 - i]));
  }
}

// Numbers are read correctly rounded whatever their spelling; the packaged JSON library on its own
// reads a zero with a large exponent ("0e100") as 1.47e166.
TEST(ProjectFile, NumbersReadExactlyInEverySpelling) {
  // A NaN expected value marks numbers beyond the double range, which must be refused; underflow
  // such as 1e-400 instead reads as zero.
  struct Case {
    const char* text;
    double value;  // NaN: the file is refused
  } cases[] = {
      {"0e100", 0.0},       {"0.000e300", 0.0},   {"-0e100", -0.0},           {"0E-400", 0.0},
      {"1e-400", 0.0},      {"6250948.345489", 6250948.345489},                {"-12", -12.0},
      {"4294967296", 4294967296.0},                 {"-2147483649", -2147483649.0},
      {"18446744073709551617", 18446744073709551617.0}, {"1.7976931348623157e308", 1.7976931348623157e308},
      {"1e400", NAN},       {"-1e999", NAN},
  };
  Project job = minimalJob();
  Point pt;
  pt.pt = Str("1");
  pt.n = 5;
  pt.e = 12345.5;
  job.points = PVec<Point>{pt};
  const std::string saved = serializeProject(job, "2026-12-13T00:00:00.000Z");
  for (const auto& c : cases) {
    // The current schema takes the streaming reader, an old one the general path with migrations.
    for (const char* schema : {"59", "12"}) {
      SCOPED_TRACE(std::string(c.text) + " schema " + schema);
      std::string text = saved;
      // 7 is the length of "12345.5", the saved e value swapped for the spelling under test; 19 is
      // the length of the "schemaVersion": 59 text replaced next.
      text.replace(text.find("12345.5"), 7, c.text);
      text.replace(text.find("\"schemaVersion\": 59"), 19, std::string("\"schemaVersion\": ") + schema);
      if (std::isnan(c.value)) {
        EXPECT_THROW(deserializeProject(text), ProjectFileError);
        continue;
      }
      const Project p = deserializeProject(text).project;
      ASSERT_EQ(p.points.size(), 1u);
      EXPECT_EQ(p.points[0].e, c.value);
      // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign is checked on its own to catch -0e100
      // losing its minus.
      EXPECT_EQ(std::signbit(p.points[0].e), std::signbit(c.value));
    }
  }
}

// Unknown keys at every level, including inside records the model only partly knows, must be kept
// and written back.
TEST(ProjectFile, UnknownFieldsSurviveARoundTrip) {
  const std::string in = R"({"schemaVersion": 59, "name": "J", "created": "c", "modified": "m",
    "futureTopLevel": {"nested": [1, 2.5, -0.0, "x", null, true], "deep": {"a": {}}},
    "points": [{"pt": "P1", "n": 1, "e": 2, "futureFlag": true, "code": "TB"}],
    "strings": [{"id": 7, "pts": ["P1"], "closed": false, "arcs": [{"at": 0, "bulge": 0.5, "why": "k"}]}],
    "layers": [{"name": "DEFAULT", "hex": "#FF6B35", "visible": true, "plotOrder": 3}],
    "rawFieldbook": {"setups": [{"station": "A", "obs": [{"hz": 1.5}]}]},
    "planMeta": {"lga": "Sydney", "newField": [1]}})";
  const auto once = deserializeProject(in).project;
  EXPECT_EQ(once.strings[0].id, Str("7"));  // a numeric line id is read as its text
  EXPECT_EQ(once.points[0].code, Str("TB"));
  const std::string saved = serializeProject(once);
  for (const char* needle : {"\"futureTopLevel\"", "\"futureFlag\": true", "\"why\": \"k\"", "\"plotOrder\": 3",
                             "\"newField\"", "\"hz\": 1.5", "-0.0", "\"deep\""})
    EXPECT_NE(saved.find(needle), std::string::npos) << needle;
  // Known fields come first, in model order, then the unknown ones.
  EXPECT_LT(saved.find("\"code\": \"TB\""), saved.find("\"futureFlag\""));
  // Saving what was read back reproduces the saved text byte for byte, so kept unknown fields stay
  // stable over repeated saves.
  EXPECT_EQ(serializeProject(deserializeProject(saved).project), saved);
}

TEST(ProjectFile, StatusTextAndFileNames) {
  OpenedProject o;
  o.project = minimalJob();
  // The status reports point, string and layer counts, and adds the number of applied migrations
  // with "step" or "steps".
  EXPECT_EQ(openedProjectStatus("a.vnproj", o), "Opened project a.vnproj: 0 pt(s), 0 string(s), 1 layer(s).");
  o.applied = {"one"};
  EXPECT_EQ(openedProjectStatus("a.vnproj", o), "Opened project a.vnproj (migrated 1 step): 0 pt(s), 0 string(s), 1 layer(s).");
  o.applied = {"one", "two"};
  EXPECT_NE(openedProjectStatus("a", o).find("(migrated 2 steps)"), std::string::npos);
  // The extension matches in any case but only at the end of the name, and a bare "vnproj" with no
  // dot is refused.
  EXPECT_TRUE(isProjectFile("JOB.VNPROJ"));
  EXPECT_TRUE(isProjectFile("x.vnProj"));
  EXPECT_FALSE(isProjectFile("x.vnproj.bak"));
  EXPECT_FALSE(isProjectFile("vnproj"));
}

// Reads the shipped sample through stdio in 4 KB pieces. It must need no migrations and hold at
// least 24 points and two layers, and its saved text must be stable across a second save.
TEST(ProjectFile, SampleJobOpensAndRoundTrips) {
  const std::string path = std::string(VARNEL_SOURCE_DIR) + "/assets/sample.vnproj";
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  const auto opened = deserializeProject(text);
  EXPECT_TRUE(opened.applied.empty());
  EXPECT_GE(opened.project.points.size(), 24u);
  EXPECT_EQ(opened.project.layers.size(), 2u);
  const std::string again = serializeProject(opened.project);
  EXPECT_EQ(serializeProject(deserializeProject(again).project), again);

  // Our own wrapper is read on a streaming path and a bare object through the document path: both
  // must give the same job.
  const auto at = again.find("\"project\": ");
  ASSERT_NE(at, std::string::npos);
  // 11 is the length of "project": plus its trailing space, so the substring starts at the project
  // object. Cutting at the last brace drops the wrapper's closing brace and leaves the bare
  // object.
  std::string bare = again.substr(at + 11);
  bare = bare.substr(0, bare.rfind('}'));
  // The bare object read through the document path must save to the same text as the wrapped read,
  // so both readers build the same project.
  EXPECT_EQ(serializeProject(deserializeProject(bare).project), again);
}

}  // namespace
}  // namespace varnel
