// varnel-cli volume, section, endarea and surface --report.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/cli.h"
#include "model/fileio.h"
#include "model/project_file.h"

namespace varnel::cli {
namespace {

namespace fs = std::filesystem;

struct CliRun {
  int status;
  std::string out, err;
};

// `input` becomes standard input, which is how the endarea cases feed their section list.
CliRun runCli(std::vector<std::string> args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  Streams io{in, out, err};
  int s = run(args, io);
  return {s, out.str(), err.str()};
}

// Builds a point on the named layer with a height.
Point pt(std::string id, double n, double e, double z, const char* layer) {
  Point q;
  q.pt = Str(id);
  q.n = n, q.e = e, q.z = z;
  q.layer = Str(layer);
  return q;
}

// Writes two projects to a per-process temporary directory. job_ holds all nine points on three
// layers. square_ keeps the same layers and string but only the four EXIST points.
class CliVolume : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("varnel-vol-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    Project p;
    p.name = Str("t");
    p.created = p.modified = Str("2026-01-01T00:00:00.000Z");
    for (const char* n : {"EXIST", "DESIGN", "EMPTY"}) {
      Layer l;
      l.name = Str(n), l.hex = Str("#000000");
      // The design is kept off the job's own surface.
      if (std::string(n) == "DESIGN") l.contourable = false;
      p.layers = p.layers.push_back(l);
    }
    // Existing ground: a 10 m square at 10 m, at MGA.
    const double N = 6250000, E = 334000;
    std::vector<Point> pts = {pt("1", N, E, 10, "EXIST"), pt("2", N, E + 10, 10, "EXIST"),
                              pt("3", N + 10, E + 10, 10, "EXIST"), pt("4", N + 10, E, 10, "EXIST"),
                              // the design covers the western half, 1 m lower
                              pt("5", N, E, 9, "DESIGN"), pt("6", N, E + 5, 9, "DESIGN"),
                              pt("7", N + 10, E + 5, 9, "DESIGN"), pt("8", N + 10, E, 9, "DESIGN"),
                              // one point with a height on EMPTY: no surface there
                              pt("9", N + 3, E + 3, 4, "EMPTY")};
    p.points = PVec<Point>::fromVector(pts);
    SurveyString s;
    s.id = Str("CL");
    // Alignment CL runs diagonally from corner 1 to corner 3, about 14.14 m long; the section
    // cases use it as a line.
    s.pts = {Str("1"), Str("3")};
    s.layer = Str("EXIST");
    p.strings = {s};
    job_ = (dir_ / "job.vnproj").string();
    writeFileAtomic(job_, serializeProject(p));
    // EMPTY's lone point would shape the job's surface: keep it off for the "surface" cases.
    p.points = PVec<Point>::fromVector(std::vector<Point>(pts.begin(), pts.begin() + 4));
    square_ = (dir_ / "square.vnproj").string();
    writeFileAtomic(square_, serializeProject(p));
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  std::string job_, square_;
};

TEST_F(CliVolume, AgainstALevelAPlaneAndAFile) {
  // Flat ground at 10 over 100 m² against a level of 9 is 1 m of cut everywhere: cut 100, fill 0.
  CliRun r = runCli({"volume", square_, "--design", "level:9"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"base\":{\"points\":4,\"triangles\":2,\"area\":100},\"design\":{\"kind\":\"level\",\"points\":null,"
            "\"triangles\":null,\"area\":null,\"a\":0,\"b\":0,\"c\":9},\"cut\":100,\"fill\":0,\"net\":100,"
            "\"planArea\":100,\"datum\":9,\"coverageShortfall\":null,\"warning\":null,\"display\":{\"cut\":\"100.0 "
            "m\xC2\xB3\",\"fill\":\"0.0 m\xC2\xB3\",\"net\":\"100.0 m\xC2\xB3\",\"planArea\":\"100.0 m\xC2\xB2\"}}\n");
  // (10 - 10.25) × 100 m² = -25 m³, so the net turns negative.
  r = runCli({"volume", square_, "--design", "level:10.25"});
  EXPECT_NE(r.out.find("\"net\":\"-25.00 m\xC2\xB3\""), std::string::npos) << r.out;
  // Level 10 at the centroid rising 10 % eastward: 12.5 m3 each way.
  r = runCli({"volume", square_, "--design", "plane:10,10,90"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The design passes 0.5 m above and below the ground at the square's edges. Each 5 m half holds
  // a wedge of mean depth 0.25 m: 0.25 × 5 × 10 = 12.5.
  EXPECT_NE(r.out.find("\"display\":{\"cut\":\"12.50 m\xC2\xB3\",\"fill\":\"12.50 m\xC2\xB3\""), std::string::npos)
      << r.out;
  // A surface against itself gives zero quantities, full coverage (shortfall 0) and no datum.
  r = runCli({"volume", square_, "--design", "file:" + square_});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"cut\":0,\"fill\":0,\"net\":0,\"planArea\":100,\"datum\":null,\"coverageShortfall\":0,"
                       "\"warning\":null"),
            std::string::npos)
      << r.out;
}

TEST_F(CliVolume, BetweenLayers) {
  CliRun r = runCli({"volume", job_, "--base", "layer:EXIST", "--design", "layer:DESIGN"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The design spans only the western 5 m (50 m²) at 1 m below the ground, so cut is 50 × 1. Half
  // the existing area is left uncovered, and that is reported as shortfall and warning text.
  EXPECT_NE(r.out.find("\"cut\":50,\"fill\":0,\"net\":50,\"planArea\":50,\"datum\":null,\"coverageShortfall\":50,"
                       "\"warning\":\"Only 50% of the existing surface overlaps the design, so 50% of the site is NOT"),
            std::string::npos)
      << r.out;
  // A layer that forms no surface is a message, not zero quantities.
  r = runCli({"volume", job_, "--base", "layer:EMPTY", "--design", "layer:DESIGN"});
  // Nothing goes to standard output when the volume cannot be formed.
  EXPECT_EQ(r.status, kFailed);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Layer \"EMPTY\" forms no surface"), std::string::npos) << r.err;
  r = runCli({"volume", job_, "--base", "layer:NOPE", "--design", "level:1"});
  EXPECT_EQ(r.status, kFailed);
  EXPECT_NE(r.err.find("no layer \"NOPE\""), std::string::npos);
}

TEST_F(CliVolume, BadDesignsAndUsage) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // Bad values inside a well-formed design (NaN, too few plane terms, an empty or overflowing
  // level) are failures. A missing --design, an unknown kind and a base without a kind are usage
  // errors.
  for (const Case& c : std::vector<Case>{{{"volume", square_, "--design", "plane:10,nan,90"}, kFailed},
                                         {{"volume", square_, "--design", "plane:10,1"}, kFailed},
                                         {{"volume", square_, "--design", "level:"}, kFailed},
                                         {{"volume", square_, "--design", "level:1e999"}, kFailed},
                                         {{"volume", square_}, kUsage},
                                         {{"volume", square_, "--design", "bogus"}, kUsage},
                                         {{"volume", square_, "--base", "x", "--design", "level:1"}, kUsage}}) {
    CliRun r = runCli(c.args);
    // The last argument is printed to tell the failing case apart.
    EXPECT_EQ(r.status, c.status) << c.args.back() << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(CliVolume, Sections) {
  // The 14 m path runs east along the square's middle from 2 m west of it to 2 m east of it.
  // Stations fall every 5 m plus one at the end (0, 5, 10, 14), and the two ends lie outside the
  // surface, so their z is null.
  CliRun r = runCli({"section", square_, "--path", "6250005,333998;6250005,334012", "--step", "5"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"length\":14,\"stations\":[{\"chainage\":0,\"n\":6250005,\"e\":333998,\"z\":null},"
            "{\"chainage\":5,\"n\":6250005,\"e\":334003,\"z\":10},{\"chainage\":10,\"n\":6250005,\"e\":334008,\"z\":10},"
            "{\"chainage\":14,\"n\":6250005,\"e\":334012,\"z\":null}]}\n");
  const std::string report = (dir_ / "x.html").string();
  // Cross-sections along CL are reported in the JSON and also written to an HTML report.
  r = runCli({"section", square_, "--line", "CL", "--cross", "10,5,5", "--report", report});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"sections\":[{\"station\":0,\"points\":[{\"offset\":-5,"), std::string::npos) << r.out;
  EXPECT_NE(readWholeFile(report).find("Cross-sections \xE2\x80\x94 alignment CL"), std::string::npos);
  // Too many samples: refused, and no report written.
  const std::string none = (dir_ / "none.html").string();
  // A step of 1e-9 m along the roughly 14 m alignment would be over ten billion samples, beyond
  // the 10,000,000 limit.
  r = runCli({"section", square_, "--line", "CL", "--step", "0.000000001", "--report", none});
  EXPECT_EQ(r.status, kFailed);
  EXPECT_NE(r.err.find("the most is 10,000,000"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(none));
  EXPECT_EQ(runCli({"section", square_, "--line", "NOPE"}).status, kFailed);
  EXPECT_EQ(runCli({"section", square_, "--path", "1,2"}).status, kFailed);
  // Neither --path nor --line is a usage error, and so is giving both.
  EXPECT_EQ(runCli({"section", square_}).status, kUsage);
  EXPECT_EQ(runCli({"section", square_, "--line", "CL", "--path", "1,2;3,4"}).status, kUsage);
}

TEST_F(CliVolume, EndAreaAndSurfaceReport) {
  // The expected totals match each line as chainage, cut area and fill area. Between stations 0
  // and 20: (10 + 20) / 2 × 20 = 300. Between 20 and 40: (20 + 30) / 2 × 20 = 500. That makes 800,
  // and the prismoidal total matches.
  CliRun r = runCli({"endarea"}, "0 10 0\n20 20 0\n40 30 0\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"cut\":800,\"fill\":0,\"net\":800,\"length\":40,\"intervals\":[{\"from\":0,\"to\":20,\"length\":20,"
            "\"cut\":300,\"fill\":0},{\"from\":20,\"to\":40,\"length\":20,\"cut\":500,\"fill\":0}],\"prismoidal\":"
            "{\"cut\":800,\"fill\":0,\"net\":800}}\n");
  // An unreadable line is named in the message and the run fails.
  r = runCli({"endarea"}, "0 10 0\nbad 1 1\n");
  EXPECT_EQ(r.status, kFailed);
  EXPECT_NE(r.err.find("line 2 skipped"), std::string::npos);
  const std::string out = (dir_ / "s.html").string();
  r = runCli({"surface", square_, "--report", out, "--datum", "9.5"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = readWholeFile(out);
  // Ground at 10 over 100 m² above a datum of 9.5 is 0.5 × 100 = 50 m³ of cut.
  EXPECT_NE(html.find("Cut \xE2\x80\x94 ground above datum 9.500</td><td class=\"num\">50.0 m\xC2\xB3"),
            std::string::npos);
  // A datum without --report is a usage error.
  EXPECT_EQ(runCli({"surface", square_, "--datum", "9"}).status, kUsage);
}

}  // namespace
}  // namespace varnel::cli
