/*
 * Checks the point CSV writer, buildCsvPoints, three ways: the exact text of the default layout,
 * each column format with its delimiter, header switch and decimal places, and a round trip
 * through the direct reader, parseCsvPoints. A local helper builds each Point from an id,
 * northing, easting and an optional height and code. Every test fills a PVec with such points and
 * then either compares the written text or reads it back and compares the fields field by field.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "io/csv/csv_points.h"

namespace varnel {
namespace {

// The code is set only when the pointer is non-null, and z defaults to an empty OptNum, so leaving
// out the last two arguments gives a point with no height and no code.
Point pt(const char* id, double n, double e, OptNum z = {}, const char* code = nullptr) {
  Point p;
  p.pt = Str(id);
  p.n = n;
  p.e = e;
  p.z = z;
  if (code) p.code = Str(code);
  return p;
}

TEST(CsvWriter, DefaultOutputByteForByte) {
  Point off = pt("4", 6250003.0, 334003.0, 9.0, "HOFF");
  // Point 4 keeps its height of 9.0 but has the flag switched off, and its expected row below has
  // an empty elevation field while its code is still written.
  off.heightOff = true;
  PVec<Point> points{pt("1", 6250000.0, 334000.0, 12.5, "PEG"),
                     pt("2", 6250001.0625, 334001.0625, {}, nullptr),  // exact ties round away from zero
                     pt("STN 3", 6250002.1234, -0.0004, -1.25, "say \"hi\""),
                     off,
                     pt("5", NAN, 334005.0, 1.0, "LOST"),  // no position: left out
                     pt("6", 6250006.0, 334006.0, 2.0, "a,b")};
  // The expected text shows several rules. Easting comes before northing. A field holding a space
  // or a quote is quoted, with inner quotes doubled. A field holding the comma delimiter is
  // quoted. An easting of -0.0004 is written as 0.000 with no minus sign. The last row has no
  // trailing newline. Point 5, with a NaN northing, yields no row at all.
  EXPECT_EQ(buildCsvPoints(points),
            "Point,Easting,Northing,Elevation,Description\n"
            "1,334000.000,6250000.000,12.500,PEG\n"
            "2,334001.063,6250001.063,,\n"
            "\"STN 3\",0.000,6250002.123,-1.250,\"say \"\"hi\"\"\"\n"
            "4,334003.000,6250003.000,,HOFF\n"
            "6,334006.000,6250006.000,2.000,\"a,b\"");
}

TEST(CsvWriter, FormatsDelimitersAndPrecision) {
  PVec<Point> points{pt("P1", 6250000.125, 334000.5, 3.14159, "K 1"), pt("P2", 1, 2)};
  // The braced initialisers fill the options in order: format, delimiter, header row on or off,
  // decimals for northing and easting, and decimals for height. In the first case P1's height of
  // 3.14159 gives 3.1 while its coordinates take two places. "K 1" is quoted there for its space
  // even though the delimiter is ';'.
  struct Case {
    CsvWriteOptions o;
    const char* text;
  } cases[] = {
      {{CsvFormat::PNEZD, ';', true, 2, 1},
       "Point;Northing;Easting;Elevation;Description\nP1;6250000.13;334000.50;3.1;\"K 1\"\nP2;1.00;2.00;;"},
      {{CsvFormat::NEZ, ',', false, 3, 3}, "6250000.125,334000.500,3.142\n1.000,2.000,"},
      {{CsvFormat::ENZ, '\t', true, 0, 0}, "Easting\tNorthing\tElevation\n334001\t6250000\t3\n2\t1\t"},
      {{CsvFormat::PNE, ' ', true, 1, 1}, "Point Northing Easting\nP1 6250000.1 334000.5\nP2 1.0 2.0"},
      {{CsvFormat::PEN, ',', false, 3, 3}, "P1,334000.500,6250000.125\nP2,2.000,1.000"},
  };
  // Streaming csvFormatName after each check makes any failure name the format it came from.
  for (const auto& c : cases) EXPECT_EQ(buildCsvPoints(points, c.o), c.text) << csvFormatName(c.o.format);
  // With no points, the default options still write the header alone, with no newline; with the
  // header off, the same empty input gives the empty string.
  EXPECT_EQ(buildCsvPoints(PVec<Point>{}), "Point,Easting,Northing,Elevation,Description");
  EXPECT_EQ(buildCsvPoints(PVec<Point>{}, {CsvFormat::PENZD, ',', false, 3, 3}), "");
}

TEST(CsvWriter, DirectReaderReadsTheOutputBack) {
  PVec<Point>::Builder b;
  for (int i = 0; i < 500; ++i) {
    // The coordinates carry more decimals than the writer's default three, so the read-back below
    // is checked within 0.0005, half of the last written decimal, rather than exactly.
    const double e = 300000.0 + i * 12.3456789, n = 6200000.0 + i * 7.654321;
    // When i is a multiple of 3 (0, 3, 6…) the point has no height, and when i is a multiple of 4
    // it has no code. Each code present, such as "C3 X", holds a space, which matters for the
    // space and tab delimiters.
    b.push_back(pt(("ID" + std::to_string(i)).c_str(), n, e, i % 3 ? OptNum(i * 0.001) : OptNum(),
                   i % 4 ? ("C" + std::to_string(i % 7) + " X").c_str() : nullptr));
  }
  const PVec<Point> points = b.finish();
  for (CsvFormat f : {CsvFormat::PENZD, CsvFormat::PNEZD, CsvFormat::NEZ, CsvFormat::ENZ, CsvFormat::PNE, CsvFormat::PEN})
    for (char d : {',', ';', '\t', ' '}) {
      // Codes hold a space; and a run of tabs is one delimiter, so an empty height between two tabs
      // would pull the code into the height column (a limit of tab-separated point files).
      if ((d == ' ' || d == '\t') && (f == CsvFormat::PENZD || f == CsvFormat::PNEZD)) continue;
      // Only the format and delimiter are set here; header and decimals keep their defaults, the
      // same as in the byte-for-byte test.
      CsvWriteOptions o;
      o.format = f;
      o.delimiter = d;
      const std::string text = buildCsvPoints(points, o);
      // The reader gets only the text, yet formatUsed must equal the format written, so the layout
      // has to be recognised from the text itself.
      auto r = parseCsvPoints(text);
      // This is an ASSERT rather than an EXPECT so the index loop below can never run past the end
      // of r.points.
      ASSERT_EQ(r.points.size(), points.size()) << csvFormatName(f) << " '" << d << "'";
      EXPECT_EQ(r.formatUsed, f);
      // Which fields each layout carries, following the letters in its name; fields a layout does
      // not write are not compared.
      const bool hasId = f == CsvFormat::PENZD || f == CsvFormat::PNEZD || f == CsvFormat::PNE || f == CsvFormat::PEN;
      const bool hasZ = f == CsvFormat::PENZD || f == CsvFormat::PNEZD || f == CsvFormat::NEZ || f == CsvFormat::ENZ;
      const bool hasCode = f == CsvFormat::PENZD || f == CsvFormat::PNEZD;
      for (std::size_t i = 0; i < points.size(); ++i) {
        const Point &a = points[i], &c = r.points[i];
        if (hasId) { EXPECT_EQ(c.pt, a.pt); }
        EXPECT_NEAR(c.n, a.n, 0.0005);
        EXPECT_NEAR(c.e, a.e, 0.0005);
        if (hasZ) {
          // Presence must match as well as value, so an empty height field has to read back as no
          // height rather than as zero.
          ASSERT_EQ(c.z.has(), a.z.has());
          if (a.z.has()) { EXPECT_NEAR(c.z.value(), a.z.value(), 0.0005); }
        }
        if (hasCode) { EXPECT_EQ(c.code, a.code); }
      }
    }
}

}  // namespace
}  // namespace varnel
