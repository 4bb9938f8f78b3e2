/*
 * Tests the mapped CSV path. detectDelimiter picks a delimiter from the first data line, and
 * splitCsvTable turns the text into rows of trimmed cells, each with its source line number,
 * counting the rows it cuts. guessCsvMapping gives each column one CsvRole, from a header row or
 * from position defaults. parseCsvMapped then reads points and warnings from that table and
 * mapping. Latitude/longitude columns are projected to MGA grid coordinates, in the file's zone or
 * in a zone given through CsvMappedOptions, while uniqueRoles, fillDefaultRoles and the role name
 * and label functions are checked on their own.
 */
#include "io/csv/csv_mapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "geodesy/tm.h"

namespace varnel {
namespace {

using R = CsvRole;

// Turns a brace list into a role vector, so the case tables can write expected mappings inline and
// compare them with EXPECT_EQ.
std::vector<CsvRole> roles(std::initializer_list<CsvRole> r) { return r; }

TEST(CsvTable, DelimiterOfTheFirstDataLine) {
  // Lines starting with # or ! are passed over before the delimiter is chosen. The second text's
  // data line holds both a tab and a comma, and comma is the one picked. Empty input falls back to
  // comma.
  EXPECT_EQ(detectDelimiter("# a, comment\n1;2;3\n"), CsvDelimiter::semicolon);
  EXPECT_EQ(detectDelimiter("\n! x,y\n1\t2,3\n"), CsvDelimiter::comma);
  EXPECT_EQ(detectDelimiter("1\t2\t3"), CsvDelimiter::tab);
  EXPECT_EQ(detectDelimiter("1 2 3"), CsvDelimiter::whitespace);
  EXPECT_EQ(detectDelimiter(""), CsvDelimiter::comma);
  // ";" is not a comment for the table splitter.
  EXPECT_EQ(detectDelimiter("; 1 2\n"), CsvDelimiter::semicolon);
}

TEST(CsvTable, SplittingRules) {
  // Cells are trimmed (" b " gives "b"), and two adjacent commas give an empty cell. Comment and
  // blank lines leave no row, so the second row keeps its 1-based source line, 4.
  auto t = splitCsvTable("a, b ,,c\n# skipped\n\nx,y\n");
  ASSERT_EQ(t.rowCount(), 2u);
  EXPECT_EQ(t.row(0).size(), 4u);
  EXPECT_EQ(t.row(0)[1], "b");
  EXPECT_EQ(t.row(0)[2], "");
  EXPECT_EQ(t.lineNumber[1], 4u);
  // Tab runs are one delimiter; a comma file keeps its empty cells.
  auto tab = splitCsvTable("1\t\t2\t\t\t3\n");
  EXPECT_EQ(tab.row(0).size(), 3u);
  auto ws = splitCsvTable("  1   2 \t 3  \n", CsvDelimiter::whitespace);
  EXPECT_EQ(ws.row(0).size(), 3u);
  // Quotes do not protect a delimiter.
  auto q = splitCsvTable("1,\"a,b\",2\n");
  // The double quotes stay in the cells, giving the four cells 1, "a, b" and 2, and the table's
  // width here is 4.
  EXPECT_EQ(q.row(0).size(), 4u);
  EXPECT_EQ(q.width(), 4u);
}

TEST(CsvTable, RowsPastTheColumnLimitAreCutAndCounted) {
  // Each row has 3 + 10000 = 10003 columns. The table keeps only MAX_TABLE_COLUMNS cells per row
  // and counts both rows in cutRows, while csvColumnCount still counts the raw text in full. The
  // cut rows are still read as points, and the warning text shows the limit is 1024.
  std::string row = "1,2,3";
  for (int i = 0; i < 10000; ++i) row += ",9";
  const std::string text = row + "\n" + row + "\n";
  auto t = splitCsvTable(text);
  EXPECT_EQ(t.row(0).size(), MAX_TABLE_COLUMNS);
  EXPECT_EQ(t.cutRows, 2u);
  EXPECT_EQ(csvColumnCount(row, CsvDelimiter::comma), 10003u);
  auto r = parseCsvMapped(t, guessCsvMapping(t));
  EXPECT_EQ(r.points.size(), 2u);
  EXPECT_NE(std::find(r.warnings.begin(), r.warnings.end(),
                      "2 rows have more than 1024 columns; columns past 1024 were not read."),
            r.warnings.end());
}

TEST(HeaderRole, Table) {
  struct Case {
    const char* token;
    CsvRole role;
  } cases[] = {
      {"Point", R::pt},       {"PtNo", R::pt},      {"ID", R::pt},         {"No.", R::pt},      {"name", R::pt},
      {"Northing", R::n},     {"N", R::n},          {" y ", R::n},         {"EASTING", R::e},   {"x", R::e},
      {"Elevation", R::z},    {"RL", R::z},         {"Height", R::z},      {"HT", R::z},        {"z", R::z},
      {"Latitude", R::lat},   {"Longitude", R::lon}, {"lng", R::lon},      {"Layer", R::layer}, {"Notes", R::notes},
      {"String", R::string},  {"str", R::string},   {"Code", R::code},     {"Description", R::code},
      {"Comment", R::code},   {"Remarks", R::code}, {"feature", R::code},  {"temp", R::skip},   {"", R::skip},
      {"number", R::skip},
  };
  // headerRole ignores case and surrounding spaces (" y ", "EASTING"). It maps y to northing and x
  // to easting, and at this level Description, Comment, Remarks and feature all give code. Unknown
  // words, the empty string and "number" give skip.
  for (const auto& c : cases) EXPECT_EQ(headerRole(c.token), c.role) << c.token;
}

TEST(GuessMapping, WorkedCases) {
  struct Case {
    const char* text;
    bool header;
    std::vector<CsvRole> roles;
  } cases[] = {
      // Headerless: the default roles, easting before northing.
      {"1,334000.000,6250000.000,12.5,PEG", false, roles({R::pt, R::e, R::n, R::z, R::code})},
      {"1,2,3,4,5,6,7,8,9", false, roles({R::pt, R::e, R::n, R::z, R::code, R::skip, R::skip, R::desc, R::skip})},
      // A row with numbers is data even when some cells look like headers.
      {"1,x,y,12\n2,3,4,5", false, roles({R::pt, R::e, R::n, R::z})},
      // The header's own order wins.
      {"Point,Northing,Easting,Height,Code\n1,2,3,4,A", true, roles({R::pt, R::n, R::e, R::z, R::code})},
      // Code and Description: Code keeps code, Description becomes desc.
      {"Point,Easting,Northing,Description,Code\n1,2,3,A,B", true, roles({R::pt, R::e, R::n, R::desc, R::code})},
      // Code and Remarks: Remarks become notes.
      {"Code,Point,Easting,Northing,Remarks\nA,1,2,3,r", true, roles({R::code, R::pt, R::e, R::n, R::notes})},
      // A lone Description is the code.
      {"Point,Easting,Northing,Elev,Description\n1,2,3,4,A", true, roles({R::pt, R::e, R::n, R::z, R::code})},
      // Two descriptions and no "code": the leftmost keeps code.
      {"Desc,Comment,Point,E,N\nA,B,1,2,3", true, roles({R::code, R::notes, R::pt, R::e, R::n})},
      // Duplicate roles become skip; unnamed columns take free default roles.
      // (a second Easting loses its role and the free default of its position, northing, fills it)
      {"Point,Easting,Easting,Foo,Bar\n1,2,3,4,5", true, roles({R::pt, R::e, R::n, R::z, R::code})},
      {"Point,Easting,Northing,Easting,Foo\n1,2,3,4,5", true, roles({R::pt, R::e, R::n, R::z, R::code})},
      {"Lat,Lon,Name\n-33,151,A", true, roles({R::lat, R::lon, R::pt})},
      // A word-like row without a known header cell is data.
      {"alpha,beta\n1,2", false, roles({R::pt, R::e})},
  };
  // From these cases, a first row counts as a header only when it holds a known header cell and no
  // numbers. Otherwise the defaults by position apply: pt, e, n, z, code, skip, skip, desc, skip.
  for (const auto& c : cases) {
    auto m = guessCsvMapping(splitCsvTable(c.text));
    EXPECT_EQ(m.hasHeader, c.header) << c.text;
    EXPECT_EQ(m.roles, c.roles) << c.text;
  }
  // Empty text has no rows, so the mapping gets no roles at all, not a default list.
  EXPECT_TRUE(guessCsvMapping(splitCsvTable("")).roles.empty());
}

TEST(GuessMapping, UniqueAndFillDefaults) {
  // The first holder of a role keeps it and later repeats become skip. Skip itself may repeat
  // freely.
  EXPECT_EQ(uniqueRoles(roles({R::n, R::skip, R::n, R::skip, R::e, R::e})),
            roles({R::n, R::skip, R::skip, R::skip, R::e, R::skip}));
  // Each skip at position i takes that position's default role, unless another column already
  // holds that role.
  EXPECT_EQ(fillDefaultRoles(roles({R::skip, R::skip, R::skip})), roles({R::pt, R::e, R::n}));
  // A role already held elsewhere is not given again.
  EXPECT_EQ(fillDefaultRoles(roles({R::skip, R::skip, R::e, R::skip})), roles({R::pt, R::skip, R::e, R::z}));
  // Positions 0 and 1 are already n and e, so pt is never placed. Position 2's default, n, is
  // taken, so it stays skip, and only z, code and desc (positions 3, 4 and 7) are filled.
  EXPECT_EQ(fillDefaultRoles(roles({R::n, R::e, R::skip, R::skip, R::skip, R::skip, R::skip, R::skip, R::skip})),
            roles({R::n, R::e, R::skip, R::z, R::code, R::skip, R::skip, R::desc, R::skip}));
}

TEST(MappedReader, ReadsEveryRoleIntoItsField) {
  // The code and desc cells are wrapped in double and single quotes, and the mapped reader strips
  // both. The second row has an empty id and cells, and the third has "bad" as its northing.
  const std::string text =
      "Point,Easting,Northing,RL,Code,Description,Notes,String,Layer\n"
      "A1,334000.5,6250000.25,12.5,\"PEG\",'found in road',note 1,S1,BOUNDARY\n"
      ",334001,6250001,,,,,,\n"
      "A3,334002,bad,1,X,,,,\n";
  auto t = splitCsvTable(text);
  auto m = guessCsvMapping(t);
  EXPECT_EQ(m.roles, roles({R::pt, R::e, R::n, R::z, R::code, R::desc, R::notes, R::string, R::layer}));
  auto r = parseCsvMapped(t, m);
  // A mapped read always reports auto_ as its format, whatever the columns are.
  EXPECT_EQ(r.formatUsed, CsvFormat::auto_);
  ASSERT_EQ(r.points.size(), 2u);
  const Point& a = r.points[0];
  EXPECT_EQ(a.pt, "A1");
  EXPECT_EQ(a.e, 334000.5);
  EXPECT_EQ(a.n, 6250000.25);
  EXPECT_EQ(a.z.value(), 12.5);
  EXPECT_EQ(a.code, "PEG");
  EXPECT_EQ(a.desc, "found in road");
  EXPECT_EQ(a.note, "note 1");
  EXPECT_EQ(a.stringName, "S1");
  EXPECT_EQ(a.layer, "BOUNDARY");
  const Point& b = r.points[1];
  // The empty id gets the automatic id "1". Its empty cells leave the optional fields unset rather
  // than empty.
  EXPECT_EQ(b.pt, "1");
  EXPECT_FALSE(b.z.has());
  EXPECT_FALSE(b.code.has());
  EXPECT_FALSE(b.layer.has());
  ASSERT_EQ(r.warnings.size(), 1u);
  // The row with northing "bad" is dropped and named by its source line, 4.
  EXPECT_EQ(r.warnings[0], "Skipped 1 row without a readable northing and easting: line 4.");
}

TEST(MappedReader, PositionRules) {
  auto t = splitCsvTable("Id,E,N,Lat,Lon\nP,334000,6250000,-33.8688,151.2093\n");
  auto r = parseCsvMapped(t, guessCsvMapping(t));
  // Grid wins when both are mapped.
  ASSERT_EQ(r.points.size(), 1u);
  EXPECT_EQ(r.points[0].e, 334000.0);
  EXPECT_TRUE(r.warnings.empty());

  // A mapping with neither position pair gives no points and only this one warning.
  auto none = parseCsvMapped(t, CsvMapping{true, roles({R::pt, R::z})});
  EXPECT_TRUE(none.points.empty());
  EXPECT_EQ(none.warnings, std::vector<std::string>{"Assign an Easting + Northing column, or a Latitude + Longitude column."});

  // Easting and northing are mapped, but the only data row holds letters, so nothing parses and
  // this warning comes first.
  auto nothing = parseCsvMapped(splitCsvTable("A,B\nx,y\n"), CsvMapping{true, roles({R::e, R::n})});
  EXPECT_EQ(nothing.warnings.front(), "No rows parsed with this mapping \xE2\x80\x94 check the columns + delimiter.");

  // Latitude reads, but no row has a readable longitude, so the whole projection is refused with
  // one warning and no skip warning.
  auto nolon = parseCsvMapped(splitCsvTable("Lat,Lon\n-33,x\n"), CsvMapping{true, roles({R::lat, R::lon})});
  EXPECT_EQ(nolon.warnings, std::vector<std::string>{"No readable Longitude value \xE2\x80\x94 nothing to project."});
}

TEST(MappedReader, LatitudeLongitudeAreProjectedIntoOneZone) {
  // The Sydney point of the design notes, then a point west of 150°E (zone 55) in the same file.
  auto t = splitCsvTable("Name,Lat,Lon\nSYD,-33.8688,151.2093\nW,-33.0,149.5\nbad,-33,\n");
  // The zone comes from the first point: longitude 151.2093 lies in zone 56, giving e ≈ 334368.634
  // and n ≈ 6250948.345. W at 149.5 belongs to zone 55 but is still projected into 56, exactly as
  // mgaForward with zone 56 gives it.
  auto r = parseCsvMapped(t, guessCsvMapping(t));
  ASSERT_EQ(r.points.size(), 2u);
  EXPECT_NEAR(r.points[0].e, 334368.633647, 1e-6);
  EXPECT_NEAR(r.points[0].n, 6250948.345489, 1e-6);
  const UtmCoord w = mgaForward(-33.0, 149.5, 56);
  EXPECT_EQ(r.points[1].e, w.e);
  EXPECT_EQ(r.points[1].n, w.n);
  ASSERT_EQ(r.warnings.size(), 3u);
  EXPECT_EQ(r.warnings[0],
            "Latitude/Longitude projected to MGA zone 56 (GDA2020). The file's own lat/lon are not stored.");
  EXPECT_EQ(r.warnings[1], "1 point lies outside MGA zone 56 and was projected into it all the same.");
  EXPECT_EQ(r.warnings[2], "Skipped 1 row without a readable latitude and longitude: line 4.");

  // Merged into an open job the job's own zone is used, wherever the file starts.
  auto intoJob = parseCsvMapped(t, guessCsvMapping(t), CsvMappedOptions{55});
  const UtmCoord s55 = mgaForward(-33.8688, 151.2093, 55);
  EXPECT_EQ(intoJob.points[0].e, s55.e);
  EXPECT_EQ(intoJob.points[0].n, s55.n);
  EXPECT_EQ(intoJob.warnings[0].find("Latitude/Longitude projected to MGA zone 55"), 0u);
}

TEST(MappedReader, ALatitudeBeyondThePoleIsSkipped) {
  // A latitude of -95 lies past the pole, so its row is dropped while the -33 row is kept.
  auto t = splitCsvTable("Lat,Lon\n-95,151\n-33,151\n");
  auto r = parseCsvMapped(t, guessCsvMapping(t));
  EXPECT_EQ(r.points.size(), 1u);
}

TEST(MappedReader, NamesAndLabels) {
  // Every role survives a name round trip. Skip is stored as "_skip", so the plain word "skip" is
  // not a role name.
  for (CsvRole r : CSV_ROLES) EXPECT_EQ(csvRoleFromName(csvRoleName(r)), r);
  EXPECT_STREQ(csvRoleLabel(R::z), "Elevation (RL)");
  EXPECT_STREQ(csvRoleLabel(R::skip), "(skip)");
  EXPECT_STREQ(csvRoleName(R::skip), "_skip");
  EXPECT_STREQ(csvDelimiterLabel(CsvDelimiter::whitespace), "Space / whitespace");
  EXPECT_FALSE(csvRoleFromName("skip"));
}

}  // namespace
}  // namespace varnel
