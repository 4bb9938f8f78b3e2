/*
 * Remembers column mappings by table width: a CsvMemory maps a column count to a CsvMappingEntry
 * of roles, a header flag and a delimiter. csvMemoryToJson and csvMemoryFromJson store it as a
 * "shapes" object keyed by width, and loading drops each entry that fails a check.
 * csvMemoryWithEntry merges one entry into stored text, entryFor finds a usable entry for a width,
 * and pickForFile settles a file's delimiter and entry together. saveCsvMemory and loadCsvMemory
 * go through caller-supplied settings callbacks, and exceptions from those callbacks do not
 * escape.
 */
#include "io/csv/csv_memory.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

namespace varnel {
namespace {

using R = CsvRole;

// Builds an entry from roles, a header flag and a delimiter, in the aggregate's field order.
CsvMappingEntry entry(std::vector<CsvRole> roles, bool header, CsvDelimiter d) { return {std::move(roles), header, d}; }

TEST(CsvMemory, StoredFormRoundTrips) {
  CsvMemory m;
  m[3] = entry({R::pt, R::n, R::e}, true, CsvDelimiter::semicolon);
  m[6] = entry({R::pt, R::e, R::n, R::z, R::skip, R::code}, false, CsvDelimiter::tab);
  // The output is compact JSON with widths in ascending order. Roles are written by csvRoleName,
  // so skip appears as "_skip", and delimiters by name. Reading the text back must give an equal
  // map.
  const std::string json = csvMemoryToJson(m);
  EXPECT_EQ(json,
            "{\"shapes\":{\"3\":{\"roles\":[\"pt\",\"n\",\"e\"],\"hasHeader\":true,\"delim\":\"semicolon\"},"
            "\"6\":{\"roles\":[\"pt\",\"e\",\"n\",\"z\",\"_skip\",\"code\"],\"hasHeader\":false,\"delim\":\"tab\"}}}");
  EXPECT_EQ(csvMemoryFromJson(json), m);
}

TEST(CsvMemory, LoadKeepsOnlyValidEntries) {
  struct Case {
    const char* json;
    std::vector<std::size_t> keys;
  } cases[] = {
      {"", {}},
      {"not json", {}},
      {"[1,2]", {}},
      {"{\"shapes\":[]}", {}},
      // The older single-entry form is filed under its own width.
      {"{\"roles\":[\"pt\",\"e\",\"n\",\"z\"],\"hasHeader\":false}", {4}},
      {"{\"roles\":[\"pt\",\"bogus\"],\"hasHeader\":false}", {}},
      {"{\"shapes\":{\"2\":{\"roles\":[\"e\",\"n\"],\"hasHeader\":true},"
       "\"3\":{\"roles\":[\"e\",\"n\"],\"hasHeader\":true},"          // key not equal to the width
       "\"x\":{\"roles\":[\"e\"],\"hasHeader\":true},"                // key not a number
       "\"1\":{\"roles\":[\"e\"],\"hasHeader\":\"yes\"},"             // hasHeader not a boolean
       "\"4\":{\"roles\":[\"e\",\"n\",\"z\",\"nope\"],\"hasHeader\":true},"  // unknown role
       "\"02\":{\"roles\":[\"e\",\"n\"],\"hasHeader\":false},"        // "02" reads as 2: the later one wins
       "\"65\":{\"roles\":[],\"hasHeader\":true}}}",
       {2}},
  };
  for (const auto& c : cases) {
    // Keys are collected in map order, so each expected list is ascending. In the large case only
    // key 2 survives, because the later "02" entry replaces the first one.
    const CsvMemory m = csvMemoryFromJson(c.json);
    std::vector<std::size_t> keys;
    for (const auto& [k, v] : m) keys.push_back(k);
    EXPECT_EQ(keys, c.keys) << c.json;
  }
  // An unknown or missing delimiter becomes comma.
  auto m = csvMemoryFromJson("{\"shapes\":{\"2\":{\"roles\":[\"e\",\"n\"],\"hasHeader\":true,\"delim\":\"pipe\"}}}");
  // An unknown delimiter name only falls back to comma; the entry itself is kept.
  EXPECT_EQ(m.at(2).delim, CsvDelimiter::comma);
  // 64 columns are accepted, 65 are not.
  std::string wide = "{\"roles\":[";
  for (int i = 0; i < 65; ++i) wide += i ? ",\"_skip\"" : "\"_skip\"";
  // The older form with 65 roles is filed under width 65, which passes the 64-column limit, so
  // nothing loads.
  EXPECT_TRUE(csvMemoryFromJson(wide + "],\"hasHeader\":true}").empty());
}

TEST(CsvMemory, SavingReplacesOneWidthAndRefusesBadEntries) {
  const std::string old = "{\"shapes\":{\"2\":{\"roles\":[\"e\",\"n\"],\"hasHeader\":true,\"delim\":\"comma\"}}}";
  // Adding a width that already exists replaces that entry, and the whole text is written out
  // again.
  auto text = csvMemoryWithEntry(old, entry({R::n, R::e}, false, CsvDelimiter::tab));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "{\"shapes\":{\"2\":{\"roles\":[\"n\",\"e\"],\"hasHeader\":false,\"delim\":\"tab\"}}}");
  auto more = csvMemoryWithEntry(*text, entry({R::pt, R::e, R::n}, true, CsvDelimiter::comma));
  EXPECT_EQ(csvMemoryFromJson(*more).size(), 2u);
  // An entry with no roles, or with 65 of them, is refused, and no text comes back.
  EXPECT_FALSE(csvMemoryWithEntry(old, entry({}, false, CsvDelimiter::comma)));
  EXPECT_FALSE(csvMemoryWithEntry(old, entry(std::vector<CsvRole>(65, R::skip), false, CsvDelimiter::comma)));
}

TEST(CsvMemory, EntryForNeedsTheWidthAndAPosition) {
  CsvMemory m;
  m[3] = entry({R::pt, R::e, R::n}, true, CsvDelimiter::comma);
  m[2] = entry({R::pt, R::z}, true, CsvDelimiter::comma);
  m[4] = entry({R::lat, R::lon, R::skip, R::skip}, true, CsvDelimiter::comma);
  EXPECT_TRUE(entryFor(m, 3));
  // entryFor needs both an exact width match and a position pair: easting with northing, or
  // latitude with longitude.
  EXPECT_FALSE(entryFor(m, 2));  // maps no position
  EXPECT_TRUE(entryFor(m, 4));
  EXPECT_FALSE(entryFor(m, 5));
}

TEST(CsvMemory, ARememberedTabMappingIsNotAppliedToACommaFile) {
  CsvMemory m;
  m[6] = entry({R::pt, R::n, R::e, R::z, R::code, R::desc}, true, CsvDelimiter::tab);
  const std::string commaFile = "P,N,E,Z,C,D\n1,2,3,4,5,6\n";
  // Counted with the remembered tab delimiter, the comma file has 1 column, not 6, so the entry
  // does not fit and the detected comma stays.
  auto pick = pickForFile(m, detectDelimiter(commaFile),
                          [&](CsvDelimiter d) { return csvColumnCount(commaFile, d); });
  EXPECT_EQ(pick.delimiter, CsvDelimiter::comma);
  EXPECT_FALSE(pick.entry);
  const std::string tabFile = "P\tN\tE\tZ\tC\tD\n1\t2\t3\t4\t5\t6\n";
  auto tab = pickForFile(m, detectDelimiter(tabFile), [&](CsvDelimiter d) { return csvColumnCount(tabFile, d); });
  EXPECT_EQ(tab.delimiter, CsvDelimiter::tab);
  ASSERT_TRUE(tab.entry);
  EXPECT_EQ(tab.entry->roles[1], R::n);
}

TEST(CsvMemory, ARememberedDelimiterWinsWhenItReproducesItsWidth) {
  // A semicolon file whose header happens to hold a comma: detected as comma, but the remembered
  // semicolon mapping of 3 columns fits it.
  CsvMemory m;
  m[3] = entry({R::pt, R::n, R::e}, true, CsvDelimiter::semicolon);
  const std::string text = "Pt;North, m;East\n1;2;3\n";
  // Comma splits the header into 2 columns and no entry exists for 2. Semicolon gives 3, which
  // matches the remembered width, so semicolon and its entry are chosen over the detected comma.
  auto pick = pickForFile(m, detectDelimiter(text), [&](CsvDelimiter d) { return csvColumnCount(text, d); });
  EXPECT_EQ(pick.delimiter, CsvDelimiter::semicolon);
  EXPECT_TRUE(pick.entry);
}

TEST(CsvMemory, StoreFailuresAreIgnored) {
  // std::less<> lets find take the string_view key without building a string.
  std::map<std::string, std::string, std::less<>> store;
  SettingsRead read = [&](std::string_view k) -> std::optional<std::string> {
    auto it = store.find(k);
    return it == store.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  SettingsWrite write = [&](std::string_view k, const std::string& v) { store[std::string(k)] = v; };
  saveCsvMemory(entry({R::e, R::n}, false, CsvDelimiter::comma), read, write);
  saveCsvMemory(entry({R::pt, R::e, R::n}, true, CsvDelimiter::comma), read, write);
  // Each save reads the store and merges into it, so two different widths give two entries.
  EXPECT_EQ(loadCsvMemory(read).size(), 2u);

  SettingsRead broken = [](std::string_view) -> std::optional<std::string> { throw std::runtime_error("disk"); };
  SettingsWrite refuse = [](std::string_view, const std::string&) { throw std::runtime_error("full"); };
  // A read that throws loads as empty memory, and a write that throws is swallowed by the save.
  EXPECT_TRUE(loadCsvMemory(broken).empty());
  EXPECT_NO_THROW(saveCsvMemory(entry({R::e, R::n}, false, CsvDelimiter::comma), read, refuse));
  // An unreadable store is not overwritten with a single entry.
  bool wrote = false;
  saveCsvMemory(entry({R::e, R::n}, false, CsvDelimiter::comma), broken,
                [&](std::string_view, const std::string&) { wrote = true; });
  EXPECT_FALSE(wrote);
}

}  // namespace
}  // namespace varnel
