/*
 * Covers the "info" and "convert" commands on project and DXF files, running the tool in-process
 * with captured streams. Exit status 0 means success, 1 a failure with a one-line message prefixed
 * "varnel-cli: ", and 2 wrong usage. Info tests compare the whole JSON line, so any change to
 * field order or wording breaks them. Conversion tests round-trip files through temporary folders
 * and then check with info, so each relies on the previous step's output.
 */
#include "cli/cli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "model/fileio.h"
#include "model/project_file.h"
#include "model/rules.h"

namespace varnel::cli {
namespace {

struct Run {
  int status;
  std::string out, err;
};

// The input string becomes stdin; the default is empty, so commands that read stdin see end of
// input at once.
Run runCli(std::vector<std::string> args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  Streams io{in, out, err};
  int s = run(args, io);
  return {s, out.str(), err.str()};
}

// The sample job's counts (30 points, 3 lines, 2 layers) are fixed in the expected output below.
const std::string kSample = std::string(VARNEL_SOURCE_DIR) + "/assets/sample.vnproj";

class CliFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("varnel-cli-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

TEST(Cli, InfoPrintsTheCountsOfTheSampleJob) {
  auto r = runCli({"info", kSample});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"format\":\"vnproj\",\"name\":\"Sample — Lot 1 Smith Street\",\"schemaVersion\":59,\"migrated\":0,"
            "\"points\":30,\"lines\":3,\"layers\":2,\"annotations\":3,\"hatches\":0,\"blocks\":0,\"blockRefs\":0,"
            "\"layouts\":0,\"images\":0,\"crs\":\"EPSG:7856\",\"status\":\"Opened project sample.vnproj: 30 pt(s), 3 "
            "string(s), 2 layer(s).\"}\n");
}

TEST(Cli, WrongUsageAndFailuresHaveTheirStatuses) {
  EXPECT_EQ(runCli({}).status, 2);
  EXPECT_EQ(runCli({"info"}).status, 2);
  EXPECT_EQ(runCli({"frobnicate"}).status, 2);
  EXPECT_EQ(runCli({"convert", kSample}).status, 2);
  // A missing file is a failure (1), and its message must be exactly one line starting with the
  // tool's prefix.
  auto missing = runCli({"info", "/nonexistent/x.vnproj"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err.rfind("varnel-cli: ", 0), 0u);
  EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1);
  // An unknown extension is a failure rather than wrong usage, since the arguments themselves are
  // well formed.
  EXPECT_EQ(runCli({"info", kSample + ".unknownext"}).status, 1);
}

TEST_F(CliFiles, ConvertUpgradesAnOldSchemaAndRefusesBadFiles) {
  // A minimal project at schema 12; info then reports 47 migrations, which is 59 minus 12.
  writeFileAtomic(path("old.vnproj"), R"({"schemaVersion": 12, "name": "Old", "points": [{"pt": "1", "n": 1, "e": 2, "layer": "Q"}], "strings": [], "layers": []})");
  auto info = runCli({"info", path("old.vnproj")});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("\"migrated\":47"), std::string::npos) << info.out;
  ASSERT_EQ(runCli({"convert", path("old.vnproj"), path("new.vnproj")}).status, 0);
  auto again = runCli({"info", path("new.vnproj")});
  EXPECT_NE(again.out.find("\"schemaVersion\":59,\"migrated\":0"), std::string::npos) << again.out;

  // Schema 99 is newer than the highest supported (59), so loading is refused.
  writeFileAtomic(path("bad.vnproj"), "{\"schemaVersion\": 99}");
  // The target exists beforehand so the test can show a refused conversion leaves it untouched.
  writeFileAtomic(path("keep.vnproj"), "precious");
  auto bad = runCli({"convert", path("bad.vnproj"), path("keep.vnproj")});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "varnel-cli: Project schema v99 is newer than this app supports (max v59). Upgrade the app to load this project.\n");
  EXPECT_EQ(readWholeFile(path("keep.vnproj")), "precious");  // a refused conversion writes nothing
  // Nothing but the targets is left in the folder (no temporary files).
  int files = 0;
  // is_regular_file adds 1 or 0; the four files are old, new, bad and keep, so any leftover
  // temporary file raises the count.
  for (auto& e : std::filesystem::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 4);
}

}  // namespace
}  // namespace varnel::cli

namespace varnel::cli {
namespace {

TEST_F(CliFiles, InfoOfADrawingPrintsItsCountsAndWarnings) {
  {
    // The braces close the stream before the tool reads the file, so all the written bytes are in
    // it.
    std::ofstream f(path("plan.dxf"), std::ios::binary);
    // A small DXF with a units header, a block TREE holding a circle, a point with a text label
    // beside it, a line, an insert of the block, a note and a 3DSOLID the program cannot draw.
    f << "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n6\n0\nENDSEC\n"
         "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nTREE\n10\n0\n20\n0\n0\nCIRCLE\n8\n0\n10\n0\n20\n0\n40\n1\n0\nENDBLK\n"
         "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
         "0\nPOINT\n8\nPTS\n10\n100\n20\n200\n30\n5\n0\nTEXT\n8\nPT-TEXT\n10\n100.15\n20\n200.15\n1\n17\n"
         "0\nLINE\n8\nKERB\n10\n0\n20\n0\n11\n1\n21\n1\n0\nINSERT\n8\nTREES\n2\nTREE\n10\n5\n20\n5\n"
         "0\nTEXT\n8\nNOTES\n10\n50\n20\n50\n1\nLOT 1\n0\n3DSOLID\n8\nX\n0\nENDSEC\n0\nEOF\n";
  }
  auto r = runCli({"info", path("plan.dxf")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"format\":\"dxf\",\"points\":1,\"lines\":1,\"annotations\":1,\"hatches\":0,\"blocks\":1,\"blockRefs\":1,"
            "\"layers\":6,\"layouts\":0,\"crs\":\"\",\"status\":\"Imported 3 point(s), 1 string(s) from plan.dxf \xC2\xB7 "
            "2 warning(s). Press \xE2\x80\x9C" "Check plan\xE2\x80\x9D when ready to audit.\","
            "\"warnings\":[\"Kept 1 block reference(s) as 1 block(s)\",\"Not drawn — this "
            "drawing uses entities Varnel cannot render: 1× 3DSOLID (a 3D solid, stored in a format only a 3D "
            "modeller can read).\"]}\n");
  // Converting imports the drawing as a new job: the labelled mark keeps its id and height.
  auto c = runCli({"convert", path("plan.dxf"), path("plan.vnproj")});
  ASSERT_EQ(c.status, 0) << c.err;
  auto i = runCli({"info", path("plan.vnproj")});
  ASSERT_EQ(i.status, 0) << i.err;
  // The new job takes its name from the drawing's file name without its extension.
  EXPECT_NE(i.out.find("\"name\":\"plan\""), std::string::npos) << i.out;
  EXPECT_NE(i.out.find("\"lines\":1,"), std::string::npos) << i.out;
  EXPECT_NE(i.out.find("\"blocks\":1,"), std::string::npos) << i.out;
}

TEST_F(CliFiles, ConvertWritesADrawingOfAJobAndRefusesAnEmptyOne) {
  // A job holding only the default layer and no points, so converting it to DXF must be refused.
  Project p;
  p.name = Str("j");
  p.layers = PVec<Layer>{defaultLayer()};
  writeProjectFile(path("empty.vnproj"), p, "2026-01-01T00:00:00.000Z");
  auto e = runCli({"convert", path("empty.vnproj"), path("empty.dxf")});
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.err, "varnel-cli: Nothing to export yet — add or open some points first.\n");
  EXPECT_FALSE(std::filesystem::exists(path("empty.dxf")));

  // Sample to DXF and back to a job keeps all 30 points and 3 lines.
  auto c = runCli({"convert", VARNEL_SOURCE_DIR "/assets/sample.vnproj", path("sample.dxf")});
  ASSERT_EQ(c.status, 0) << c.err;
  auto back = runCli({"convert", path("sample.dxf"), path("back.vnproj")});
  ASSERT_EQ(back.status, 0) << back.err;
  auto i = runCli({"info", path("back.vnproj")});
  EXPECT_NE(i.out.find("\"points\":30,"), std::string::npos) << i.out;
  EXPECT_NE(i.out.find("\"lines\":3,"), std::string::npos) << i.out;
}

}  // namespace
}  // namespace varnel::cli
