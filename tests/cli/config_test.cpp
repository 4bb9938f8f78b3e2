/*
 * Tests the "config" command, which shows, exports and imports settings held in a file-based store
 * chosen with --store. The first test writes raw values straight into one store, then checks that
 * show reports them after its own corrections, exports one section to a bundle and imports it into
 * a second, empty store. The second test checks that each refusal exits with kFailed and a fixed
 * message, writes nothing, and that malformed commands exit with kUsage.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/cli.h"
#include "run_cli.h"
#include "model/fileio.h"
#include "store/kv_store.h"
#include "store/settings.h"

namespace varnel::cli {
namespace {

using test::CliRun;
using test::runCli;

class ConfigCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("varnel-config-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string path(const char* name) const { return (dir / name).string(); }
  std::filesystem::path dir;
};

TEST_F(ConfigCli, ShowExportImport) {
  const std::string a = path("a"), b = path("b");
  {
    // The braces end this store object's life before the tool opens the same path.
    FileSettingsStore s(a);
    // Both values are out of range: show reports them as 6 and 2.5 instead of passing them
    // through.
    s.set("varnel.settings", R"({"distanceDecimals":9,"textHeight":-1})");
    s.set("varnel.osnaps", R"({"end":true})");
    // The logo value here is not loaded as an image, so show counts zero logo bytes.
    s.set("varnel.profile", R"({"surveyorName":"Jo","logo":"http://x/y.png"})");
  }
  CliRun show = runCli({"config", "show", "--store", a});
  ASSERT_EQ(show.status, kOk) << show.err;
  EXPECT_NE(show.out.find("\"distanceDecimals\":6"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("\"textHeight\":2.5"), std::string::npos);
  EXPECT_NE(show.out.find("\"surveyorName\":\"Jo\""), std::string::npos);
  EXPECT_NE(show.out.find("\"logoBytes\":0"), std::string::npos);
  EXPECT_NE(show.out.find("\"profileSetupDone\":false"), std::string::npos);
  // The present list names exactly the settings and osnaps keys, in that order; the profile key is
  // not in it.
  EXPECT_NE(show.out.find("\"present\":[\"varnel.settings\",\"varnel.osnaps\"]"), std::string::npos);

  const std::string bundle = path("office.vnconfig");
  // --keys limits the bundle to the osnaps section, and --time fixes the "exported" stamp so it
  // can be matched.
  CliRun ex = runCli({"config", "export", bundle, "--keys", "varnel.osnaps", "--time", "2026-12-14T03:00:00Z", "--store", a});
  ASSERT_EQ(ex.status, kOk) << ex.err;
  EXPECT_EQ(ex.out, "{\"file\":\"" + bundle + "\",\"sections\":[\"varnel.osnaps\"]}\n");
  const std::string text = readWholeFile(bundle);
  EXPECT_NE(text.find("\"exported\": \"2026-12-14T03:00:00Z\""), std::string::npos);
  EXPECT_EQ(text.find("distanceDecimals"), std::string::npos);

  // Importing into a separate, empty store shows that the value read back can only have come from
  // the bundle.
  CliRun im = runCli({"config", "import", bundle, "--store", b});
  ASSERT_EQ(im.status, kOk) << im.err;
  EXPECT_EQ(im.out, "{\"written\":[\"varnel.osnaps\"],\"skipped\":[],\"refused\":[]}\n");
  FileSettingsStore sb(b);
  EXPECT_EQ(sb.get("varnel.osnaps").value_or(""), R"({"end":true})");
}

TEST_F(ConfigCli, RefusalsExitOneAndWriteNothing) {
  const std::string store = path("s"), out = path("none.vnconfig");
  // The store path was never written, so there is nothing to export.
  CliRun empty = runCli({"config", "export", out, "--store", store});
  EXPECT_EQ(empty.status, kFailed);
  EXPECT_EQ(empty.err, "varnel-cli: There are no settings to export yet.\n");
  EXPECT_FALSE(std::filesystem::exists(out));
  // Naming a key that has no stored value also fails.
  EXPECT_EQ(runCli({"config", "export", out, "--keys", "varnel.autosave", "--store", store}).status, kFailed);

  struct Case {
    const char* text;
    const char* err;
  } cases[] = {
      {"{oops", "varnel-cli: That isn't a valid settings file (couldn't read the JSON).\n"},
      {R"({"format":"other","settings":{}})", "varnel-cli: That isn't a Varnel settings file.\n"},
      {R"({"format":"varnel-settings","settings":{"varnel.autosave":{"job":1}}})",
       "varnel-cli: That settings file had nothing to import.\n"},
  };
  // The cases are unreadable JSON, a file of another format, and a valid file whose only section
  // is not imported; each must leave stdout empty.
  for (const auto& c : cases) {
    writeFileAtomic(path("in.vnconfig"), c.text);
    CliRun r = runCli({"config", "import", path("in.vnconfig"), "--store", store});
    EXPECT_EQ(r.status, kFailed) << c.text;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // The third case's autosave section must not have reached the store.
  EXPECT_FALSE(std::filesystem::exists(path("s/varnel.autosave.json")));
  EXPECT_EQ(runCli({"config"}).status, kUsage);
  // show takes no further argument, and an unknown subcommand is also wrong usage.
  EXPECT_EQ(runCli({"config", "show", "extra", "--store", store}).status, kUsage);
  EXPECT_EQ(runCli({"config", "frobnicate", "--store", store}).status, kUsage);
}

}  // namespace
}  // namespace varnel::cli
