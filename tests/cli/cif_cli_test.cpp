/*
 * Runs the command-line tool's "cif" subcommands in-process through the shared runCli helper and
 * checks exit statuses, exact JSON output and the files left behind. Each test gets its own empty
 * temporary folder, named after the test and removed afterwards. The first test chains dump,
 * export, import and a dump of the imported job, so each step reads the file the previous one
 * wrote. The second checks that failures exit 1 without creating their target and that wrong usage
 * exits 2.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/cli.h"
#include "run_cli.h"
#include "model/fileio.h"

namespace varnel::cli {
namespace {

using test::CliRun;
using test::runCli;

class CifCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder carries the test's name so tests never share paths, and remove_all clears
    // anything left by an earlier run that stopped before TearDown.
    dir_ = std::filesystem::temp_directory_path() /
           ("varnel-cif-cli-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

// The counts expected below (5 points, 1 parcel, 2 observations, plan DP1234567) all come from
// this seed file.
const std::string SEED = VARNEL_SOURCE_DIR "/tests/cadastre/seeds/small_plan.xml";

TEST_F(CifCli, DumpExportImportAndBack) {
  const CliRun d = runCli({"cif", "dump", SEED});
  ASSERT_EQ(d.status, 0) << d.err;
  // rfind with position 0 can only match at the start, so comparing its result with 0 is a prefix
  // test.
  EXPECT_EQ(d.out.rfind("{\"source\":\"cif\",\"plan\":{\"planNumber\":\"DP1234567\",\"header\":{", 0), 0u) << d.out;
  EXPECT_NE(d.out.find("{\"id\":\"O1\",\"purpose\":\"boundary\",\"from\":\"1\",\"to\":\"2\",\"azimuth\":90,\"distance\":20}"),
            std::string::npos)
      << d.out;
  EXPECT_NE(d.out.find("\"warnings\":[],\"errors\":[]}\n"), std::string::npos);

  // --now pins the export time so the file's date and time attributes can be matched exactly
  // afterwards.
  const CliRun x = runCli({"cif", "export", SEED, path("out.xml"), "--now", "2026-01-02T03:04:05Z"});
  ASSERT_EQ(x.status, 0) << x.err;
  EXPECT_EQ(x.out, "{\"file\":\"" + path("out.xml") +
                       "\",\"points\":5,\"parcels\":1,\"observations\":2,\"status\":\"Exported CIF (5 pts, 1 "
                       "parcel(s)).\"}\n");
  EXPECT_NE(readWholeFile(path("out.xml")).find("date=\"2026-01-02\" time=\"03:04:05\""), std::string::npos);

  // This imports the file export just wrote, so a broken export also shows up here.
  const CliRun i = runCli({"cif", "import", path("out.xml"), path("job.vnproj")});
  ASSERT_EQ(i.status, 0) << i.err;
  EXPECT_EQ(i.out, "{\"file\":\"" + path("job.vnproj") +
                       "\",\"points\":5,\"strings\":1,\"layers\":2,\"warnings\":[],\"status\":\"Read out.xml: 5 pt(s), 1 "
                       "line(s), 2 layer(s). Press \xE2\x80\x9C" "Check plan\xE2\x80\x9D when ready to audit.\"}\n");

  // The job's drawing states its own plan: the parcel comes back from the closed line.
  const CliRun j = runCli({"cif", "dump", path("job.vnproj")});
  ASSERT_EQ(j.status, 0) << j.err;
  // Dumping a job rather than a CIF file reports its source as "drawing", and the parcel is
  // rebuilt from the job's closed line.
  EXPECT_EQ(j.out.rfind("{\"source\":\"drawing\",", 0), 0u);
  EXPECT_NE(j.out.find("\"parcels\":[{\"name\":\"1\",\"class\":\"Lot\""), std::string::npos) << j.out;
}

TEST_F(CifCli, FailuresWriteNothing) {
  // The XML is cut off before its elements close, so every command reading it must fail.
  writeFileAtomic(path("bad.xml"), "<LandXML><CgPoints>");
  const CliRun a = runCli({"cif", "import", path("bad.xml"), path("job.vnproj")});
  EXPECT_EQ(a.status, 1);
  EXPECT_EQ(a.err, "varnel-cli: Could not read CIF bad.xml: Could not parse XML\n");
  EXPECT_FALSE(std::filesystem::exists(path("job.vnproj")));
  const CliRun b = runCli({"cif", "export", path("bad.xml"), path("o.xml")});
  EXPECT_EQ(b.status, 1);
  EXPECT_FALSE(std::filesystem::exists(path("o.xml")));
  // Well-formed but empty: it parses, yet export has nothing to write and refuses with its own
  // message.
  writeFileAtomic(path("empty.xml"), "<LandXML/>");
  const CliRun c = runCli({"cif", "export", path("empty.xml"), path("o.xml")});
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.err, "varnel-cli: Nothing to export \xE2\x80\x94 open or draw something first.\n");
  EXPECT_FALSE(std::filesystem::exists(path("o.xml")));
  EXPECT_EQ(runCli({"cif", "dump", path("missing.xml")}).status, 1);
  // An unreadable --now value counts as a failure (1), not as wrong usage (2), and still writes no
  // file.
  EXPECT_EQ(runCli({"cif", "export", SEED, path("o.xml"), "--now", "yesterday"}).status, 1);
  EXPECT_FALSE(std::filesystem::exists(path("o.xml")));
  // Each of these is wrong usage: no subcommand, an unknown one, a missing file, a missing output
  // path, or an unknown flag.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"cif"}, {"cif", "frob"}, {"cif", "dump"}, {"cif", "export", SEED}, {"cif", "export", SEED, "o", "--x"}})
    EXPECT_EQ(runCli(args).status, 2);
}

}  // namespace
}  // namespace varnel::cli
