/*
 * Tests the storage layers against real folders under the system temp directory. FileSettingsStore
 * keeps each accepted key in its own JSON file, and SqliteStore keeps values in a database file
 * that outlives each store object. DiskFileLayer writes whole text files and routes Save As
 * through a chooser callback. userConfigFolder follows XDG_CONFIG_HOME. Each failure case is
 * checked to come back as false or an empty answer.
 */
#include "store/kv_store.h"
#include "store/services.h"
#include "model/fileio.h"

#include <gtest/gtest.h>

#include "fakes.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace varnel {
namespace {

using test::numbered;

namespace fs = std::filesystem;

// Gives each test its own empty folder, named from the process id and a counter, so parallel test
// processes and repeated uses within one process don't collide. The destructor removes the folder
// with everything written inside it.
class TempFolder {
 public:
  TempFolder() {
    // remove_all first clears a folder left over by an earlier run whose process had the same id.
    path = fs::temp_directory_path() / (numbered("varnel-store-", ::getpid()) + numbered("-", counter++));
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempFolder() { fs::remove_all(path); }
  fs::path path;
  static inline int counter = 0;
};

TEST(SettingsStore, OneFilePerKeyWrittenWhole) {
  TempFolder tmp;
  // The second argument caps value size. Here it is 100, so the 101-character value below is
  // refused.
  FileSettingsStore s((tmp.path / "config" / "varnel").string(), 100);
  EXPECT_FALSE(s.get("varnel.settings"));
  ASSERT_TRUE(s.set("varnel.settings", "{\"a\":1}"));
  EXPECT_EQ(s.get("varnel.settings"), "{\"a\":1}");
  ASSERT_TRUE(s.set("varnel.settings", "[]"));
  EXPECT_EQ(s.get("varnel.settings"), "[]");
  EXPECT_TRUE(fs::exists(tmp.path / "config" / "varnel" / "varnel.settings.json"));
  // Only the value files are there: no temporary left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path / "config" / "varnel"), fs::directory_iterator()), 1);
  // A refused value must leave nothing behind: the following get finds no value.
  EXPECT_FALSE(s.set("varnel.big", std::string(101, 'x')));
  EXPECT_FALSE(s.get("varnel.big"));
  s.remove("varnel.settings");
  EXPECT_FALSE(s.get("varnel.settings"));
  s.remove("varnel.settings");  // removing twice is harmless
}

TEST(SettingsStore, RefusesKeysThatAreNotItsOwn) {
  TempFolder tmp;
  FileSettingsStore s(tmp.path.string());
  // Each key either lacks the varnel. prefix, has nothing after it, or carries a slash, dot-dot,
  // backslash or space. The empty key is refused too.
  for (const char* key : {"other", "varnel.", "varnel./x", "varnel.a/../../b", "varnel.a\\b", "varnel.a b", ""}) {
    EXPECT_FALSE(isSettingsKey(key)) << key;
    EXPECT_FALSE(s.set(key, "1")) << key;
  }
  EXPECT_TRUE(isSettingsKey("varnel.keybindings.v1"));
  // No refused key may create anything, not even the store's own folder.
  EXPECT_TRUE(fs::is_empty(tmp.path));
}

TEST(SettingsStore, AnUnusableFolderFailsQuietly) {
  TempFolder tmp;
  // A plain file sits where a parent folder is needed, so the store's folder can never be created.
  std::ofstream(tmp.path / "file") << "x";
  FileSettingsStore s((tmp.path / "file" / "sub").string());
  EXPECT_FALSE(s.set("varnel.settings", "1"));
  EXPECT_FALSE(s.get("varnel.settings"));
  s.remove("varnel.settings");
  // An empty folder path must refuse writes as well.
  FileSettingsStore none("");
  EXPECT_FALSE(none.set("varnel.settings", "1"));
}

TEST(LargeStore, KeepsValuesAcrossOpenings) {
  TempFolder tmp;
  const std::string db = largeStorePath((tmp.path / "data").string());
  // A value of 3 × 2^20 bytes checks that large values make the round trip whole.
  const std::string big(3u << 20, 'z');
  {
    SqliteStore s(db);
    EXPECT_FALSE(s.get("varnel.autosave"));
    ASSERT_TRUE(s.set("varnel.autosave", big));
    // A key full of quotes and SQL text must be stored as plain data. It reads back verbatim, and
    // the table still answers the reads below.
    ASSERT_TRUE(s.set("k'); DROP TABLE kv; --", "it's \"quoted\""));
    // Setting an existing key replaces its value rather than adding a second one.
    ASSERT_TRUE(s.set("varnel.autosave", big + "!"));
  }
  // A new store on the same file sees what the first one wrote before it was destroyed.
  SqliteStore s(db);
  EXPECT_EQ(s.get("varnel.autosave"), big + "!");
  EXPECT_EQ(s.get("k'); DROP TABLE kv; --"), "it's \"quoted\"");
  s.remove("varnel.autosave");
  EXPECT_FALSE(s.get("varnel.autosave"));
}

TEST(LargeStore, AnUnavailableDatabaseAnswersNone) {
  TempFolder tmp;
  std::ofstream(tmp.path / "file") << "x";
  // The database path runs through a regular file, so the database cannot be opened and
  // available() reports false.
  SqliteStore blocked((tmp.path / "file" / "varnel.sqlite3").string());
  EXPECT_FALSE(blocked.available());
  EXPECT_FALSE(blocked.set("k", "v"));
  EXPECT_FALSE(blocked.get("k"));
  blocked.remove("k");
  // A file that is not a database.
  std::ofstream(tmp.path / "junk.sqlite3") << std::string(4096, 'j');
  // A file of filler bytes under the database name must not be taken as a store: set and get both
  // fail.
  SqliteStore junk((tmp.path / "junk.sqlite3").string());
  EXPECT_FALSE(junk.set("k", "v"));
  EXPECT_FALSE(junk.get("k"));
}

TEST(DiskFileLayer, WritesWholeFilesAndReportsWhatHappened) {
  TempFolder tmp;
  std::optional<std::string> chosen;
  std::string offered;
  // The chooser records the name it was offered and returns whatever chosen holds at call time. An
  // empty optional stands for the user cancelling.
  DiskFileLayer files([&](const std::string& name) {
    offered = name;
    return chosen;
  });
  const std::string target = (tmp.path / "job.vnproj").string();
  EXPECT_TRUE(files.writeTextToPath(target, "one"));
  EXPECT_EQ(readWholeFile(target), "one");
  // Writing into a folder that doesn't exist fails rather than creating the folder.
  EXPECT_FALSE(files.writeTextToPath((tmp.path / "missing" / "x.vnproj").string(), "two"));
  EXPECT_EQ(files.saveTextFileAs("survey.vnproj", "t").outcome, SaveAsOutcome::cancelled);
  EXPECT_EQ(offered, "survey.vnproj");
  chosen = target;
  SaveAsResult r = files.saveTextFileAs("survey.vnproj", "three");
  EXPECT_EQ(r.outcome, SaveAsOutcome::saved);
  // The result names the file by the chosen path's base name, not by the offered name.
  EXPECT_EQ(r.name, "job.vnproj");
  EXPECT_EQ(readWholeFile(target), "three");
  chosen = (tmp.path / "missing" / "y.vnproj").string();
  // A chosen path that can't be written gives failed, which is kept apart from cancelled.
  EXPECT_EQ(files.saveTextFileAs("survey.vnproj", "four").outcome, SaveAsOutcome::failed);
}

// A relative XDG_CONFIG_HOME is ignored in favour of HOME/.config. The old value is put back
// afterwards because the environment is shared by the whole test process. On Windows the test
// checks nothing.
TEST(UserFolders, FollowTheEnvironment) {
#ifndef _WIN32
  const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = oldConfig ? oldConfig : "";
  ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
  EXPECT_EQ(userConfigFolder(), "/tmp/cfg/varnel");
  ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  const char* home = std::getenv("HOME");
  if (home && *home) {
    EXPECT_EQ(userConfigFolder(), (fs::path(home) / ".config" / "varnel").string());
  }
  if (oldConfig) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
#endif
}

}  // namespace
}  // namespace varnel
