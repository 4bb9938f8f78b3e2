/*
 * Tests the recent-files list. addRecent puts a file at the front, drops an earlier entry for the
 * same path, and keeps pinned entries in their own block ahead of the ordinary ones. setPinned and
 * togglePinned move entries between the two blocks. parseRecent, saveRecent and loadRecent carry
 * the list as JSON text, and loadRecent and saveRecent go through a settings store. Each call
 * returns the resulting list, which the tests assign back or compare.
 */
#include "store/recent.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace varnel {
namespace {

using test::numbered;

// Builds an entry named after the path's base name, unpinned unless asked.
RecentFile file(const std::string& path, bool pinned = false) { return {path, baseName(path), pinned}; }

// Flattens a list to its paths with "*" after pinned ones, so order and pin state compare in one
// vector.
std::vector<std::string> paths(const std::vector<RecentFile>& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r.path + (r.pinned ? "*" : ""));
  return out;
}

// Ten adds keep the eight newest. Adding /f5 again moves it to the front without growing the list,
// and an empty path leaves the list unchanged.
TEST(RecentFiles, NewestFirstWithoutRepeatsAndAtMostEight) {
  std::vector<RecentFile> list;
  for (int i = 1; i <= 10; ++i) list = addRecent(list, file(numbered("/f", i)));
  EXPECT_EQ(paths(list), (std::vector<std::string>{"/f10", "/f9", "/f8", "/f7", "/f6", "/f5", "/f4", "/f3"}));
  list = addRecent(list, file("/f5"));
  EXPECT_EQ(paths(list), (std::vector<std::string>{"/f5", "/f10", "/f9", "/f8", "/f7", "/f6", "/f4", "/f3"}));
  EXPECT_EQ(addRecent(list, file("")), list);
}

TEST(RecentFiles, APinnedFileSurvivesEightLaterOpens) {
  std::vector<RecentFile> list = addRecent({}, file("/keep.vnproj"));
  list = setPinned(list, "/keep.vnproj", true);
  for (int i = 0; i < 8; ++i) list = addRecent(list, file(numbered("/other", i)));
  // Eight ordinary entries plus the pinned one make nine, so the cap of eight applies to unpinned
  // entries only.
  EXPECT_TRUE(isPinned(list, "/keep.vnproj"));
  EXPECT_EQ(list.front().path, "/keep.vnproj");
  EXPECT_EQ(unpinnedFiles(list).size(), 8u);
  // Opening a pinned file again keeps its place and takes the new name.
  list = addRecent(list, {"/keep.vnproj", "renamed", false});
  EXPECT_EQ(list.front().name, "renamed");
  EXPECT_TRUE(list.front().pinned);
  EXPECT_EQ(pinnedFiles(list).size(), 1u);
}

TEST(RecentFiles, PinningMovesEntriesBetweenTheBlocks) {
  std::vector<RecentFile> list;
  for (const char* p : {"/a", "/b", "/c", "/d"}) list = addRecent(list, file(p));  // d c b a
  list = setPinned(list, "/b", true);
  list = setPinned(list, "/d", true);
  // Pinning appends to the end of the pinned block, so pinning /b then /d gives b, d. Unpinning
  // puts the entry first among the ordinary ones. Pinning a pinned or unknown path changes
  // nothing.
  EXPECT_EQ(paths(list), (std::vector<std::string>{"/b*", "/d*", "/c", "/a"}));
  list = setPinned(list, "/b", false);  // to the front of the ordinary entries
  EXPECT_EQ(paths(list), (std::vector<std::string>{"/d*", "/b", "/c", "/a"}));
  EXPECT_EQ(setPinned(list, "/d", true), list);
  EXPECT_EQ(setPinned(list, "/nope", true), list);
  list = togglePinned(list, "/a");
  EXPECT_EQ(paths(list), (std::vector<std::string>{"/d*", "/a*", "/b", "/c"}));
}

TEST(RecentFiles, PinningBeyondTheLimitIsRefusedRatherThanLosingTheEntry) {
  std::vector<RecentFile> list;
  for (int i = 0; i < 20; ++i) {
    list = addRecent(list, file(numbered("/p", i)));
    list = setPinned(list, numbered("/p", i), true);
  }
  list = addRecent(list, file("/extra"));
  // With 20 entries already pinned, pinning one more returns the list unchanged, and the entry
  // stays as an ordinary one.
  EXPECT_EQ(setPinned(list, "/extra", true), list);
  EXPECT_EQ(pinnedFiles(list).size(), 20u);
}

TEST(RecentFiles, ParseAcceptsOnlyWellFormedEntries) {
  struct Case {
    const char* text;
    std::vector<std::string> want;
  } cases[] = {
      {"", {}},
      {"{\"path\":\"/a\",\"name\":\"a\"}", {}},
      {"not json", {}},
      {"[1, null, {\"path\":\"/a\"}, {\"path\":3,\"name\":\"x\"}, {\"path\":\"/b\",\"name\":\"b\"}]", {"/b"}},
      {"[{\"path\":\"/a\",\"name\":\"a\",\"pinned\":\"true\"},{\"path\":\"/b\",\"name\":\"b\",\"pinned\":true}]",
       {"/b*", "/a"}},
      {"[{\"path\":\"/a\",\"name\":\"a\",\"pinned\":1}]", {"/a"}},
  };
  // Only a top-level array is read, and each element needs string path and name fields. Only the
  // JSON value true pins an entry, and pinned entries come first after parsing.
  for (const auto& c : cases) EXPECT_EQ(paths(parseRecent(c.text)), c.want) << c.text;

  std::string many = "[";
  for (int i = 0; i < 30; ++i) {
    if (i) many += ",";
    many += "{\"path\":\"";
    many += test::numbered("/", i);
    many += "\",\"name\":\"n\"}";
  }
  many += "]";
  // Thirty well-formed entries are cut down to RECENT_MAX.
  EXPECT_EQ(parseRecent(many).size(), RECENT_MAX);
}

TEST(RecentFiles, RoundTripThroughTheSettingsStore) {
  std::vector<RecentFile> list = {{"C:\\jobs\\a \"q\".vnproj", "a \"q\".vnproj", true}, {"/\u00e9/b", "b", false}};
  MemoryStore store;
  saveRecent(store, list);
  // Quotes, backslashes and non-ASCII text in paths and names survive a save and load.
  EXPECT_EQ(loadRecent(store), list);
  EXPECT_EQ(baseName("C:\\jobs\\x.vnproj"), "x.vnproj");
  EXPECT_EQ(baseName("plain"), "plain");
}

}  // namespace
}  // namespace varnel
