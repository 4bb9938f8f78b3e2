// varnel-cli on the interchange formats: `formats`, `info` and `convert` through every reader and
// writer, and `merge` with its collision rule and the job's own grid.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/cli.h"
#include "geodesy/tm.h"
#include "model/fileio.h"
#include "model/project_file.h"
#include "model/rules.h"

namespace varnel::cli {
namespace {

// Exit status plus captured stdout and stderr of one run.
struct Run {
  int status;
  std::string out, err;
};

// Runs with empty stdin; these commands take their input from file paths.
Run runCli(std::vector<std::string> args) {
  std::istringstream in;
  std::ostringstream out, err;
  Streams io{in, out, err};
  int s = run(args, io);
  return {s, out.str(), err.str()};
}

// Each test gets its own directory named after the test, cleared before and after, so files left
// by an earlier run cannot satisfy an exists() check.
class InterchangeCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("varnel-ix-cli-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

// Two waypoints in latitude/longitude; only the first has a name, and the first's id "1" clashes
// with the merge test's job point.
const char* GPX = "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\"><wpt lat=\"-33.85\" lon=\"145.3\"><name>1</name>"
                  "</wpt><wpt lat=\"-33.86\" lon=\"145.31\"/></gpx>";

TEST_F(InterchangeCli, FormatsListsEveryRowWithItsAvailability) {
  const auto r = runCli({"formats"});
  ASSERT_EQ(r.status, 0) << r.err;
  // rfind with position 0 is a prefix test: the output must open with the vnproj row of the open
  // list.
  EXPECT_EQ(r.out.rfind("{\"open\":[{\"ext\":\"vnproj\",\"reader\":\"vnproj\"", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("{\"ext\":\"kml\",\"reader\":\"kml\",\"label\":\"KML\",\"replacesJob\":true,\"available\":true}"),
            std::string::npos);
  EXPECT_NE(r.out.find("{\"ext\":\"csv\",\"reader\":\"csv\",\"label\":\"CSV points\",\"replacesJob\":false"),
            std::string::npos);
  // A format with no reader is still listed, with available set to false.
  EXPECT_NE(r.out.find("{\"ext\":\"gsi\",\"label\":\"Leica GSI-16\",\"group\":\"Interchange\",\"binary\":false,"
                       "\"desktopOnly\":false,\"available\":false}"),
            std::string::npos);
  EXPECT_NE(r.out.find("{\"ext\":\"cr5\",\"guidance\":\"A TDS/Trimble .cr5 is a binary coordinate file."),
            std::string::npos);
  // An extra argument is a usage error.
  EXPECT_EQ(runCli({"formats", "x"}).status, 2);
}

TEST_F(InterchangeCli, InfoAndConvertThroughEveryWriter) {
  writeFileAtomic(path("a.gpx"), GPX);
  const auto i = runCli({"info", path("a.gpx")});
  ASSERT_EQ(i.status, 0) << i.err;
  EXPECT_NE(i.out.find("\"format\":\"gpx\""), std::string::npos) << i.out;
  // The import projects the waypoints into zone floor((145.3 + 180) / 6) + 1 = 55, reported as
  // EPSG:7855.
  EXPECT_NE(i.out.find("\"crs\":\"EPSG:7855\""), std::string::npos) << i.out;
  EXPECT_NE(i.out.find("\"status\":\"Imported GPX: 2 point(s), 0 string(s) from a.gpx \xC2\xB7 1 warning(s).\""),
            std::string::npos)
      << i.out;
  // The same source goes through every writer, vnproj included; each must succeed and leave a
  // file.
  for (const char* out : {"b.kml", "b.landxml", "b.12da", "b.gen", "b.gpx", "b.csv", "b.dxf", "b.vnproj"}) {
    SCOPED_TRACE(out);
    const auto c = runCli({"convert", path("a.gpx"), path(out)});
    ASSERT_EQ(c.status, 0) << c.err;
    ASSERT_TRUE(std::filesystem::exists(path(out)));
  }
  // Each written file reads back with its two points.
  for (const char* back : {"b.kml", "b.landxml", "b.12da", "b.gen", "b.gpx"}) {
    SCOPED_TRACE(back);
    const auto r = runCli({"info", path(back)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"points\":2,"), std::string::npos) << r.out;
  }
  // A LandXML written from plain points reports zero for every other collection.
  const auto lx = runCli({"info", path("b.landxml")});
  EXPECT_NE(lx.out.find("\"alignments\":0,\"parcels\":0,\"planFeatures\":0,\"setups\":0,\"observations\":0,"
                        "\"qualityPoints\":0"),
            std::string::npos)
      << lx.out;
  // A writer still to come fails and writes nothing.
  const auto g = runCli({"convert", path("a.gpx"), path("b.gsi")});
  EXPECT_EQ(g.status, 1);
  EXPECT_NE(g.err.find("varnel-cli: Leica GSI-16 export is not available yet.\n"), std::string::npos) << g.err;
  EXPECT_FALSE(std::filesystem::exists(path("b.gsi")));
  // Unreadable binaries say what to do instead.
  writeFileAtomic(path("x.t01"), "bin");
  const auto t = runCli({"info", path("x.t01")});
  EXPECT_EQ(t.status, 1);
  EXPECT_NE(t.err.find("raw GNSS receiver data"), std::string::npos);
  // Malformed XML.
  writeFileAtomic(path("bad.xml"), "<LandXML><CgPoints>");
  // The error names the file by its base name, not by its full temp path.
  EXPECT_EQ(runCli({"info", path("bad.xml")}).err, "varnel-cli: Could not read bad.xml: Malformed XML\n");
}

TEST_F(InterchangeCli, MergeAsksForAModeOnClashesAndUsesTheJobsGrid) {
  writeFileAtomic(path("a.gpx"), GPX);
  Project job;
  job.name = Str("J");
  job.crs = Str("EPSG:7856");
  Point p;
  p.pt = Str("1");
  p.n = 6250000;
  p.e = 330000;
  job.points = PVec<Point>{p};
  job.layers = PVec<Layer>{defaultLayer()};
  writeProjectFile(path("j.vnproj"), job);

  // Job point "1" clashes with the first waypoint, so without --collisions the merge stops with
  // status 1 and writes no output.
  const auto refused = runCli({"merge", path("j.vnproj"), path("a.gpx"), path("out.vnproj")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("--collisions"), std::string::npos) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(path("out.vnproj")));
  // An unknown collision mode is a usage error.
  EXPECT_EQ(runCli({"merge", path("j.vnproj"), path("a.gpx"), path("out.vnproj"), "--collisions", "sideways"}).status, 2);

  const auto ok = runCli({"merge", path("j.vnproj"), path("a.gpx"), path("out.vnproj"), "--collisions", "continue"});
  ASSERT_EQ(ok.status, 0) << ok.err;
  // With continue, the job's one point plus two new ones gives 3 points; the clashing waypoint is
  // renumbered rather than dropped.
  EXPECT_EQ(ok.out, "{\"status\":\"Merged GPX a.gpx: 2 new, 1 renumbered \xC2\xB7 1 warning(s).\",\"points\":3,"
                    "\"lines\":0,\"layers\":1}\n");
  const Project merged = deserializeProject(readWholeFile(path("out.vnproj"))).project;
  ASSERT_EQ(merged.points.size(), 3u);
  // The job's CRS puts the merged points in zone 56, not the zone 55 their longitude would give on
  // import alone.
  const UtmCoord z56 = mgaForward(-33.86, 145.31, 56);
  bool found = false;
  for (const Point& q : merged.points) found = found || (std::abs(q.e - z56.e) < 1e-6 && std::abs(q.n - z56.n) < 1e-6);
  EXPECT_TRUE(found);
  // Merging a job into itself with no collision mode fails with status 1.
  EXPECT_EQ(runCli({"merge", path("j.vnproj"), path("j.vnproj"), path("o2.vnproj")}).status, 1);
}

}  // namespace
}  // namespace varnel::cli
