/*
 * Tests the direct point reader. parseCsvPoints reads text in a fixed or detected CsvFormat into
 * points and warnings. readLeadingNumber, hasLeadingNumber and unquoteCsv are checked along with
 * it, and summarizeCsvPoints must match what a full read gives. In auto mode a first data line
 * with no numbers is read as a header that sets the column order; otherwise the text is headerless
 * PENZD with a warning. Rows without a readable easting and northing are skipped and named by
 * line, while mirrored columns and repeated ids are warned about but kept as read.
 */
#include "io/csv/csv_points.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>

#include "io/csv/csv_text.h"

namespace varnel {
namespace {

// The expected warning when every point's easting reads 5,000,000 or more and its northing does
// not.
const char* kMirror =
    "Every coordinate looks the wrong way round for PENZD: the column read as EASTING holds values of 5,000,000+ "
    "(which is a northing) and the one read as NORTHING does not. Nothing has been changed \xE2\x80\x94 check the "
    "column order before using these coordinates.";

TEST(LeadingNumber, ReadsTheLongestDecimalPrefix) {
  struct Case {
    const char* cell;
    std::optional<double> value;
  } cases[] = {
      {"12.5", 12.5},     {"  12.5m", 12.5},  {"-3", -3.0},       {"+4.25", 4.25},   {".5", 0.5},
      {"-.5e1", -5.0},    {"7.", 7.0},        {"1e3x", 1000.0},   {"1e", 1.0},       {"2e+", 2.0},
      {"1,5", 1.0},       {"334000.000", 334000.0},               {"6.25e6", 6250000.0},
      {"1e-400", 0.0},    {"", std::nullopt}, {"  ", std::nullopt}, {"-", std::nullopt}, {".", std::nullopt},
      {"x12", std::nullopt}, {"1e999", std::nullopt}, {"-1e999", std::nullopt}, {"nan", std::nullopt},
      {"inf", std::nullopt}, {"Infinity", std::nullopt}, {"+-1", std::nullopt},
      {"1.e999", std::nullopt}, {"0.e5", 0.0},
  };
  // After leading spaces, the longest decimal prefix is read and trailing text is ignored ("12.5m"
  // is 12.5, "1,5" is 1). An exponent with no digits is dropped ("1e" is 1), and underflow gives
  // 0. Overflow, nan, inf, and bare signs or dots give nothing. hasLeadingNumber must agree with
  // every case.
  for (const auto& c : cases) {
    auto v = readLeadingNumber(c.cell);
    ASSERT_EQ(v.has_value(), c.value.has_value()) << c.cell;
    EXPECT_EQ(hasLeadingNumber(c.cell), c.value.has_value()) << c.cell;
    if (v) { EXPECT_EQ(*v, *c.value) << c.cell; }
  }
  // The quick test agrees where only the length decides: 308 integer digits are finite, 309 nines
  // are not, and leading zeros do not count.
  EXPECT_TRUE(hasLeadingNumber(std::string(308, '9')));
  // The largest double is about 1.8e308, so 308 nines (about 1e308) are finite, while 309 nines
  // (about 1e309) overflow.
  EXPECT_FALSE(hasLeadingNumber(std::string(309, '9')));
  EXPECT_TRUE(hasLeadingNumber(std::string(400, '0') + "12"));
  EXPECT_TRUE(hasLeadingNumber("-0"));
  // Every digit counts: the nearest double, as from_chars gives it.
  EXPECT_EQ(*readLeadingNumber("6250948.345489"), 6250948.345489);
}

TEST(LeadingNumber, UnquoteStripsOneQuoteEachEnd) {
  // The cell is trimmed, then one quote character of either kind is taken off each end. The two
  // ends need not match, and only the outer pair goes, so ""X"" keeps its inner quotes.
  EXPECT_EQ(unquoteCsv("\"PEG\""), "PEG");
  EXPECT_EQ(unquoteCsv(" 'TREE 1' "), "TREE 1");
  EXPECT_EQ(unquoteCsv("\"\"X\"\""), "\"X\"");
  EXPECT_EQ(unquoteCsv("'mixed\""), "mixed");
  EXPECT_EQ(unquoteCsv("\""), "");
}

TEST(DirectReader, HeadlessPenzdUnderAutoWarnsAndReadsEastingFirst) {
  // With no header the first value after the id is read as easting (PENZD), and
  // CSV_NO_HEADER_WARNING is the only warning.
  auto r = parseCsvPoints("1,334000.000,6250000.000,12.5,PEG");
  ASSERT_EQ(r.points.size(), 1u);
  EXPECT_EQ(r.points[0].pt, "1");
  EXPECT_EQ(r.points[0].e, 334000.0);
  EXPECT_EQ(r.points[0].n, 6250000.0);
  EXPECT_EQ(r.points[0].z.value(), 12.5);
  EXPECT_EQ(r.points[0].code, "PEG");
  EXPECT_EQ(r.formatUsed, CsvFormat::PENZD);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0], CSV_NO_HEADER_WARNING);
}

TEST(DirectReader, HeaderGivesTheColumnOrder) {
  struct Case {
    const char* text;
    CsvFormat format;
    double n, e;
    const char* id;
  } cases[] = {
      {"Point,Northing,Easting,Height,Code\nA1,6250000,334000,10,PEG", CsvFormat::PNEZD, 6250000, 334000, "A1"},
      {"Point,Easting,Northing,Elevation,Code\nA1,334000,6250000,10,PEG", CsvFormat::PENZD, 6250000, 334000, "A1"},
      {"pt id;east;north;rl\n7;334000;6250000;3", CsvFormat::PENZD, 6250000, 334000, "7"},
      {"N E Z\n6250000 334000 3", CsvFormat::NEZ, 6250000, 334000, "1"},
      {"Easting\tNorthing\tElev\n334000\t6250000\t3", CsvFormat::ENZ, 6250000, 334000, "1"},
      {"PT,N,E\nP9,6250000,334000", CsvFormat::PNE, 6250000, 334000, "P9"},
      {"id,e,n\nP9,334000,6250000", CsvFormat::PEN, 6250000, 334000, "P9"},
      // An order no format names is read by its header and reported as auto.
      {"Code,Easting,Point,Northing\nPEG,334000,Q1,6250000", CsvFormat::auto_, 6250000, 334000, "Q1"},
  };
  // Header words are matched case-insensitively with semicolon, space and tab as delimiters.
  // Formats without a P column give the automatic id "1".
  for (const auto& c : cases) {
    auto r = parseCsvPoints(c.text);
    EXPECT_EQ(r.formatUsed, c.format) << c.text;
    ASSERT_EQ(r.points.size(), 1u) << c.text;
    EXPECT_EQ(r.points[0].n, c.n) << c.text;
    EXPECT_EQ(r.points[0].e, c.e) << c.text;
    EXPECT_EQ(r.points[0].pt, c.id) << c.text;
    // gtest evaluates the streamed message only on failure, and a failure here means warnings is
    // not empty, so indexing [0] is reached only then.
    EXPECT_TRUE(r.warnings.empty()) << c.text << ": " << r.warnings[0];
  }
}

TEST(DirectReader, ExplicitFormatsReadTheirOrder) {
  const char* line = "11,22,33,44,CODE";
  struct Case {
    CsvFormat f;
    const char* id;
    double n, e, z;  // z NaN: none
    const char* code;
  } cases[] = {
      {CsvFormat::PENZD, "11", 33, 22, 44, "CODE"}, {CsvFormat::PNEZD, "11", 22, 33, 44, "CODE"},
      {CsvFormat::NEZ, "1", 11, 22, 33, nullptr},   {CsvFormat::ENZ, "1", 22, 11, 33, nullptr},
      {CsvFormat::PNE, "11", 22, 33, NAN, nullptr}, {CsvFormat::PEN, "11", 33, 22, NAN, nullptr},
  };
  // The same line is read under each format. A NaN z in the table means no height is expected, and
  // formats without P give the automatic id "1".
  for (const auto& c : cases) {
    auto r = parseCsvPoints(line, c.f);
    ASSERT_EQ(r.points.size(), 1u);
    const Point& p = r.points[0];
    EXPECT_EQ(r.formatUsed, c.f);
    EXPECT_EQ(p.pt, c.id) << csvFormatName(c.f);
    EXPECT_EQ(p.n, c.n) << csvFormatName(c.f);
    EXPECT_EQ(p.e, c.e) << csvFormatName(c.f);
    EXPECT_EQ(p.z.has(), !std::isnan(c.z)) << csvFormatName(c.f);
    if (p.z.has()) { EXPECT_EQ(p.z.value(), c.z); }
    EXPECT_EQ(p.code.has(), c.code != nullptr);
    EXPECT_TRUE(r.warnings.empty());
  }
}

TEST(DirectReader, MirroredFileIsWarnedAboutButNeverSwapped) {
  // Both rows have an easting above 5,000,000 and a northing below it, and the values stay as
  // read. The mirror warning comes second, after the no-header warning.
  auto r = parseCsvPoints("1,6250000.5,334000.25,1,A\n2,6250100,334100,2,B\n");
  ASSERT_EQ(r.points.size(), 2u);
  EXPECT_EQ(r.points[0].e, 6250000.5);
  EXPECT_EQ(r.points[0].n, 334000.25);
  ASSERT_EQ(r.warnings.size(), 2u);
  EXPECT_EQ(r.warnings[1], kMirror);
  // One point the right way round clears it.
  auto ok = parseCsvPoints("1,6250000.5,334000.25\n2,334100,6250100\n");
  EXPECT_EQ(ok.warnings.size(), 1u);
}

TEST(DirectReader, LinesCommentsAndDelimiters) {
  const std::string text =
      "\xEF\xBB\xBF# exported by the instrument\r\n"
      "! another comment\n"
      "; and another\n"
      "\n"
      "1,100,200,1.5,A\r\n"
      "2;101;201;;B\n"
      "3\t102\t\t202\t2.5\tC\n"       // runs of tabs are one delimiter
      "   4   103   203   3.5   D  \r\n"
      "5,104,204,,\n";                 // comma keeps its empty fields
  // The BOM, CRLF endings and lines starting with #, ! or ; are passed over, and unlike the table
  // splitter, ";" here starts a comment. The delimiter is found for each line, so one file can mix
  // comma, semicolon, tab and spaces.
  auto r = parseCsvPoints(text);
  ASSERT_EQ(r.points.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(r.points[i].pt, std::to_string(i + 1));
    EXPECT_EQ(r.points[i].e, 100.0 + i);
    EXPECT_EQ(r.points[i].n, 200.0 + i);
  }
  EXPECT_FALSE(r.points[1].z.has());
  EXPECT_EQ(r.points[1].code, "B");
  EXPECT_EQ(r.points[2].z.value(), 2.5);
  EXPECT_EQ(r.points[3].code, "D");
  EXPECT_FALSE(r.points[4].code.has());
}

TEST(DirectReader, ByteOrderMarkDoesNotHideTheHeader) {
  // The BOM is removed before the first line is checked for a header, so PNEZD is still found.
  auto r = parseCsvPoints("\xEF\xBB\xBFPoint,Northing,Easting,Height,Code\n1,6250000,334000,1,A\n");
  EXPECT_EQ(r.formatUsed, CsvFormat::PNEZD);
  ASSERT_EQ(r.points.size(), 1u);
  EXPECT_EQ(r.points[0].n, 6250000.0);
}

TEST(DirectReader, AFirstDataRowWithAHeaderLikeCodeIsStillData) {
  // "N" (a nail), "PT" and "RL" are everyday codes; a row holding numbers is never a header.
  for (const char* code : {"N", "PT", "RL", "EAST BDY", "DESC"}) {
    // Each code sits in a first row that also holds numbers, so that row is read as data rather
    // than as a header.
    auto r = parseCsvPoints(std::string("1,334000,6250000,12.5,") + code + "\n2,334001,6250001,12,X\n");
    ASSERT_EQ(r.points.size(), 2u) << code;
    EXPECT_EQ(r.points[0].code, code);
    EXPECT_EQ(r.formatUsed, CsvFormat::PENZD);
  }
}

TEST(DirectReader, AutomaticIdsCountOnlyTheRowsThatNeedOne) {
  // Only rows with an empty id take an automatic id, so the second and fourth rows get "1" and
  // "2".
  auto r = parseCsvPoints("A,1,2\n,3,4\nB,5,6\n,7,8\n", CsvFormat::PEN);
  ASSERT_EQ(r.points.size(), 4u);
  EXPECT_EQ(r.points[0].pt, "A");
  EXPECT_EQ(r.points[1].pt, "1");
  EXPECT_EQ(r.points[2].pt, "B");
  EXPECT_EQ(r.points[3].pt, "2");
  // Ids are kept as written: trimmed, never unquoted or read as numbers.
  auto q = parseCsvPoints(" 007 ,1,2\n'X',3,4\n", CsvFormat::PEN);
  EXPECT_EQ(q.points[0].pt, "007");
  EXPECT_EQ(q.points[1].pt, "'X'");
}

TEST(DirectReader, BadRowsAreSkippedAndCountedGoodRowsKept) {
  const std::string text =
      "1,334000,6250000,1,A\n"
      "2,1e999,6250000,1,B\n"   // infinite easting
      "3,nan,6250000,1,C\n"
      "lonely\n"                 // one field
      "4,334004\n"               // ragged: no northing
      "5,334005,6250005,1e999,E\n"  // infinite height: the point stays, without a height
      "6,12.5m,6250006,,F\n";   // leading number rule
  // Rows 2 to 5 are dropped and named by line. Row 6 keeps its point but loses its infinite
  // height, and row 7's "12.5m" easting reads as 12.5.
  auto r = parseCsvPoints(text, CsvFormat::PENZD);
  ASSERT_EQ(r.points.size(), 3u);
  EXPECT_EQ(r.points[1].pt, "5");
  EXPECT_FALSE(r.points[1].z.has());
  EXPECT_EQ(r.points[2].e, 12.5);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0], "Skipped 4 rows without a readable northing and easting: lines 2, 3, 4 and 5.");
  // The warning names at most five lines, then adds "and N more" (7 − 5 = 2).
  auto many = parseCsvPoints("a\nb\nc\nd\ne\nf\ng\n1,2,3\n", CsvFormat::PENZD);
  EXPECT_EQ(many.warnings[0], "Skipped 7 rows without a readable northing and easting: lines 1, 2, 3, 4, 5 and 2 more.");
}

TEST(DirectReader, EmptyAndBinaryInputGiveTheNoPointsWarning) {
  // The third text is four raw bytes, including NUL, and must still end with the no-points warning
  // among its warnings.
  for (std::string text : {std::string(), std::string("# only a comment\n"), std::string("\0\x01\xff\xfe", 4)}) {
    auto r = parseCsvPoints(text);
    EXPECT_TRUE(r.points.empty());
    ASSERT_FALSE(r.warnings.empty());
    EXPECT_NE(std::find(r.warnings.begin(), r.warnings.end(), CSV_NO_POINTS_WARNING), r.warnings.end());
  }
}

TEST(DirectReader, HugeLinesAndWideRowsAreReadWithoutBlowingUp) {
  // The row is 10005 fields wide. Fields past the format's five are ignored, so the code is still
  // "A".
  std::string wide = "1,334000,6250000,1,A";
  for (int i = 0; i < 10000; ++i) wide += ",x";
  auto r = parseCsvPoints(wide + "\n");
  ASSERT_EQ(r.points.size(), 1u);
  EXPECT_EQ(r.points[0].code, "A");
  // A single line of tens of megabytes: read once, no per-field storage.
  std::string big(30u << 20, ',');
  auto b = parseCsvPoints(big);
  EXPECT_TRUE(b.points.empty());
}

TEST(DirectReader, RepeatedIdsAreNamedInOneWarning) {
  auto r = parseCsvPoints("1,1,1\n2,2,2\n1,3,3\n2,4,4\n2,5,5\n", CsvFormat::PEN);
  // All five rows stay in the points list, while the warning counts the distinct repeated ids,
  // here 1 and 2.
  EXPECT_EQ(r.points.size(), 5u);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0], "2 point IDs appear more than once (1, 2); the later row replaces the earlier one.");
}

// The summary of `info` must say what reading the file would give, whether it reads the text in
// one pass or in two pieces at once.
TEST(DirectReader, SummaryAgreesWithTheFullRead) {
  // Generates lines numbered from..to with fixed coordinates. The optional tail, such as "\r", is
  // added before each newline.
  auto rows = [](int from, int to, const char* tail = "") {
    std::string s;
    for (int i = from; i <= to; ++i) s += std::to_string(i) + ",320000.5,6250000.25" + tail + "\n";
    return s;
  };
  struct Case {
    std::string text;
    CsvFormat format;
  } cases[] = {
      {rows(1, 40), CsvFormat::auto_},                                     // ordered, no repeats
      {"Point,Easting,Northing\n" + rows(1, 20) + rows(5, 25), CsvFormat::auto_},  // repeats across the cut
      {rows(30, 40) + rows(1, 31), CsvFormat::PEN},                        // order breaks in the second piece
      {rows(1, 10) + "A7,1,2\nA7,3,4\n" + rows(11, 12) + "A7,5,6\n" + rows(3, 4), CsvFormat::PENZD},
      {"# head\n" + rows(1, 5) + "bad\n,1\n7,x,2\n" + rows(6, 9) + "9,,\n" + rows(10, 14) + "8,nan,1\nz\n",
       CsvFormat::auto_},                                                // skipped rows on both sides
      {",1,2\n,3,4\n" + rows(1, 3) + ",5,6\n,7,8\n2,9,9\n,1,1\n", CsvFormat::PENZD},  // automatic ids
      {"1,1,1\n2,2,2\n3,3,3\n4,4,4\n5,5,5\n6,6,6\n", CsvFormat::NEZ},  // every id automatic
      {"1,6250000,320000\n2,6250001,320001\n3,6250002,320002\n4,6250003,320003\n", CsvFormat::auto_},  // mirrored
      {"1,6250000,320000\n2,6250001,320001\n3,6250002,320002\n4,1,1\n", CsvFormat::auto_},  // not quite
      {"\xEF\xBB\xBF" + rows(1, 6, "\r"), CsvFormat::auto_},                  // BOM and CRLF
      {"1;2;3\n2\t3\t4\n3 4 5\n" + rows(4, 6) + "007,1,1\n7,1,1\n7,2,2\n", CsvFormat::PNE},
      {"", CsvFormat::auto_},
  };
  for (const auto& c : cases) {
    const ParsedCsv full = parseCsvPoints(c.text, c.format);
    std::set<std::string> distinct;
    full.points.forEach([&](const Point& p) { distinct.insert(std::string(p.pt.view())); });
    // For both splitFrom values, 0 and SIZE_MAX, the summary's point count must equal the number
    // of distinct ids in the full read, and its warnings and format must match exactly.
    for (std::size_t splitFrom : {std::size_t(0), SIZE_MAX}) {
      const CsvPointSummary sum = summarizeCsvPoints(c.text, c.format, splitFrom);
      EXPECT_EQ(sum.points, distinct.size()) << c.text;
      EXPECT_EQ(sum.warnings, full.warnings) << c.text;
      EXPECT_EQ(sum.formatUsed, full.formatUsed) << c.text;
    }
  }
}

TEST(DirectReader, FormatNames) {
  for (CsvFormat f : {CsvFormat::PENZD, CsvFormat::PNEZD, CsvFormat::NEZ, CsvFormat::ENZ, CsvFormat::PNE,
                      CsvFormat::PEN, CsvFormat::auto_})
    EXPECT_EQ(csvFormatFromName(csvFormatName(f)), f);
  // Name lookup ignores case, and a name that no format has, such as "PNEZ", gives nothing.
  EXPECT_EQ(csvFormatFromName("pnezd"), CsvFormat::PNEZD);
  EXPECT_FALSE(csvFormatFromName("PNEZ"));
}

}  // namespace
}  // namespace varnel
