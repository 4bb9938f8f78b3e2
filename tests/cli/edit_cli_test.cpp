// varnel-cli edit: the report on stdout, OUT written only when the whole run succeeds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "cli/cli.h"
#include "run_cli.h"

namespace varnel::cli {
namespace {

namespace fs = std::filesystem;

using test::CliRun;
using test::runCli;

// Runs three edit cases against one sample job in a temp directory named by process id, so
// concurrent test processes don't share out.vnproj; each failing case checks that OUT is still
// absent before the next case runs.
TEST(EditCommand, WritesOutOnlyOnSuccess) {
  const fs::path dir = fs::temp_directory_path() / ("varnel_edit_cli_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string job = VARNEL_SOURCE_DIR "/assets/sample.vnproj";
  auto write = [&](const char* name, const std::string& text) {
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  };
  const std::string good = write("good.json", R"({"ops": [{"op": "addPoint", "n": 1, "e": 2, "id": "CLI1"},
                                                         {"op": "addString", "ids": ["CLI1"]}]})");
  const std::string bad = write("bad.json", R"({"ops": [{"op": "addPoint", "n": 1, "e": 2}, {"op": "nope"}]})");
  const std::string out = (dir / "out.vnproj").string();

  // The bad script's op 0 is valid, but op 1 has an unknown name; the error names it by zero-based
  // index and op name, and nothing is written even though op 0 alone would apply.
  CliRun r = runCli({"edit", job, bad, out});
  EXPECT_EQ(r.status, kFailed);
  EXPECT_EQ(r.err, "varnel-cli: op 1 (nope): unknown operation\n");
  EXPECT_FALSE(fs::exists(out));

  r = runCli({"edit", "--strict", job, good, out});
  EXPECT_EQ(r.status, kFailed);  // the refused addString stops a strict run
  EXPECT_FALSE(fs::exists(out));

  // Without --strict the refused addString is only reported (refused count 1 plus its message) and
  // the run still succeeds and writes OUT.
  r = runCli({"edit", job, good, out});
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_TRUE(fs::exists(out));
  EXPECT_NE(r.out.find("\"refused\":1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("A line needs at least two existing points."), std::string::npos);

  // Leaving out OUT gives the usage status.
  EXPECT_EQ(runCli({"edit", job, good}).status, kUsage);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace varnel::cli
