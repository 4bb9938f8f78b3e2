// 12d ASCII and GENIO: the readers' worked cases, hostile nesting, and the writers' exact text.
#include <gtest/gtest.h>

#include "io/ascii12d/ascii12d.h"
#include "io/genio/genio.h"

namespace varnel {
namespace {

TEST(Ascii12d, VertexCountsDecideDimension) {
  // Each case gives the numbers inside one string's data block, the expected point count, whether
  // the points have heights, and the warnings.
  struct Case {
    const char* numbers;
    std::size_t points;
    bool heights;
    std::vector<std::string> warnings;
  };
  // Six numbers give two points with heights even though six also divides by two; four divide only
  // by two, giving two points without heights; five fit neither and the string is skipped, as is
  // an empty block with count 0.
  const Case cases[] = {
      {"1 2 3 4 5 6", 2, true, {}},
      {"1 2 3 4", 2, false, {}},
      {"1 2 3 4 5", 0, false, {"super_string \"A\": vertex count 5 not groupable into 2D/3D \xE2\x80\x94 skipped"}},
      {"", 0, false, {"super_string \"A\": vertex count 0 not groupable into 2D/3D \xE2\x80\x94 skipped"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.numbers);
    const ParsedStrings p = parse12da(std::string("super_string { name \"A\" colour 5 data { ") + c.numbers + " } }");
    EXPECT_EQ(p.points.size(), c.points);
    if (!p.points.empty()) EXPECT_EQ(p.points[0].z.has(), c.heights);
    EXPECT_EQ(p.warnings, c.warnings);
  }
}

TEST(Ascii12d, WorkedEdgeBlock) {
  // An EDGE super_string of three 3D vertices, a one-vertex 3d_string with an unquoted name, and a
  // super_string with no data block at all.
  const ParsedStrings p = parse12da(
      "super_string {\n  name \"EDGE\"\n  closed 1\n  data {\n 0 0 0 10 0 0 10 10 0\n  }\n}\n"
      "3d_string { name LONE data { 5 6 7 } }\nsuper_string { name \"empty\" }");
  ASSERT_EQ(p.points.size(), 4u);
  // Points are named by a running count across the file, so the third vertex is 3 and LONE's
  // vertex is the fourth point.
  EXPECT_EQ(p.points[2].pt.view(), "3");
  EXPECT_EQ(p.points[2].e, 10);
  EXPECT_EQ(p.points[2].n, 10);
  EXPECT_EQ(p.points[0].layer.view(), "EDGE");
  ASSERT_EQ(p.lines.size(), 1u);
  // Only EDGE becomes a line, with the id s1; the string's name goes to each of its points as the
  // layer.
  EXPECT_EQ(p.lines[0].id.view(), "s1");
  EXPECT_TRUE(p.lines[0].closed);
  EXPECT_EQ(p.lines[0].pts, (std::vector<Str>{Str("1"), Str("2"), Str("3")}));
  EXPECT_EQ(p.points[3].layer.view(), "LONE");  // a one-point string stays a loose point
}

TEST(Ascii12d, MillionOpeningBracesAreNotAStackOverflow) {
  // After four numbers, a million opening braces are never closed; the reader must not spend one
  // stack frame per brace.
  std::string s = "super_string { name X data { 1 2 3 4 ";
  s += std::string(1000000, '{');
  s += " 5 6 ";
  const ParsedStrings p = parse12da(s);
  EXPECT_EQ(p.points.size(), 2u);  // six numbers inside the data block's nested blocks
  // A million unmatched closing braces give exactly one warning, not one per brace.
  EXPECT_TRUE(parse12da(std::string(1000000, '}')).warnings.size() == 1);
}

TEST(Genio, RecordsStringsAndWarnings) {
  // 080 starts a string with or without a space before its name, 081 holds a point, a comma may
  // separate X and Y, NULL makes a record unusable, and 999 ends a section after which reading
  // goes on.
  const ParsedStrings p = parseGenio(
      "001 TITLE\r\n080FENCE\r\n0811.0 2.0 3.0\r\n081 4,5\r\n081 NULL 2.0 3.0\r\n999\r\n"
      "080 TREE\r\n081 1.0 2.0 3.0 4.0\r\n081 7 8 9 label\r\n");
  // Four points: five 081 records, less the NULL one.
  ASSERT_EQ(p.points.size(), 4u);
  EXPECT_EQ(p.points[0].e, 1.0);
  EXPECT_EQ(p.points[0].n, 2.0);
  // The name from the 080 record becomes each point's code.
  EXPECT_EQ(p.points[0].code.view(), "FENCE");
  EXPECT_FALSE(p.points[1].z.has());
  ASSERT_EQ(p.lines.size(), 2u);
  EXPECT_EQ(p.lines[0].id.view(), "FENCE-1");
  // Line ids are the string name plus a running string number.
  EXPECT_EQ(p.lines[1].id.view(), "TREE-2");
  ASSERT_EQ(p.warnings.size(), 2u);
  EXPECT_EQ(p.warnings[0], "Skipped a 081 record without a usable X/Y: \"NULL 2.0 3.0\"");
  // Only the first 53 bytes of the message are compared.
  EXPECT_EQ(p.warnings[1].substr(0, 53), "1 point record(s) carry more than X/Y/Z \xE2\x80\x94 this file");
  EXPECT_EQ(parseGenio("hello").warnings, std::vector<std::string>{"No GENIO 081 point records found."});
}

Project sample() {
  Project p;
  // The CR LF in the name becomes a single space in the GENIO title.
  p.name = Str("Job\r\nTwo");
  Point a;
  a.pt = Str("1");
  a.n = 6250000;
  a.e = 330000;
  // Heights are written to three decimals, so 1.2346 becomes 1.235.
  a.z = 1.2346;
  Point b = a;
  b.pt = Str("2");
  b.n += 10;
  b.z = {};
  Point c = a;
  c.pt = Str("9");
  c.code = Str("TR\"EE");
  c.z = {};
  Point d = a;
  d.pt = Str("C");
  // Point 9 belongs to no string, and C only to the circle string.
  p.points = PVec<Point>{a, b, c, d};
  SurveyString s;
  s.id = Str("K");
  s.pts = {Str("1"), Str("2")};
  SurveyString circle;
  circle.id = Str("CIR");
  circle.pts = {Str("C")};
  circle.circle = CircleSpec{3, 6250000, 330000, {}};
  p.strings = PVec<SurveyString>{s, circle};
  return p;
}

TEST(StringWriters, ExactText) {
  // Point 9, outside any string, is written as a one-vertex super_string named by its id and code,
  // with its double quote changed to a single quote; the circle and point C are not written, and a
  // missing height is written as 0.000.
  EXPECT_EQ(projectTo12da(sample()),
            "super_string {\n  name \"K\"\n  closed 0\n  data {\n      330000.000 6250000.000 1.235\n"
            "      330000.000 6250010.000 0.000\n  }\n}\n"
            "super_string {\n  name \"9 TR'EE\"\n  closed 0\n  data {\n      330000.000 6250000.000 0.000\n  }\n}\n");
  // GENIO keeps the double quote in the 080 name, ends with 999 and uses CR LF on every line.
  EXPECT_EQ(projectToGenio(sample()),
            "001 Job Two\r\n080 K\r\n081 330000.000 6250000.000 1.235\r\n081 330000.000 6250010.000 0.000\r\n"
            "080 9 TR\"EE\r\n081 330000.000 6250000.000 0.000\r\n999\r\n");
  // Read back: the same vertices.
  const ParsedStrings back = parse12da(projectTo12da(sample()));
  // Three points: K's two vertices and point 9.
  ASSERT_EQ(back.points.size(), 3u);
  EXPECT_EQ(back.points[0].z.value(), 1.235);
}

}  // namespace
}  // namespace varnel
