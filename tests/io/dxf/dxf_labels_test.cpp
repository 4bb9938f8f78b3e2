// Text entities, and which text labels which mark.
#include <gtest/gtest.h>

#include <cmath>

#include "io/dxf/reader.h"
#include "dxf_test_util.h"

using namespace varnel::dxf;
using namespace varnel::dxf::test;

namespace {
std::vector<P> point(double e, double n, double z = NAN, const std::string& layer = "PTS") {
  std::vector<P> p = {{0, "POINT"}, {8, layer}, {10, std::to_string(e)}, {20, std::to_string(n)}};
  if (!std::isnan(z)) p.push_back({30, std::to_string(z)});
  return p;
}
std::vector<P> text(double e, double n, const std::string& wording, const std::string& layer = "0") {
  return {{0, "TEXT"}, {8, layer}, {10, std::to_string(e)}, {20, std::to_string(n)}, {40, "0.2"}, {1, wording}};
}
ParsedDXF read(const std::vector<std::vector<P>>& parts) {
  std::vector<P> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return parseDXF(entities(all));
}
std::vector<std::string> notes(const ParsedDXF& d) {
  std::vector<std::string> out;
  for (const auto& a : d.annotations) out.push_back(a.text);
  return out;
}
}  // namespace

TEST(DxfLabels, OwnLabelsBesideEveryMark) {
  const auto d = read({point(100, 200), text(100.15, 200.15, "17", "PT-TEXT"), text(100.15, 199.85, "FENCE", "PT-CODE"),
                       text(500.15, 500.15, "18", "PT-TEXT")});  // its mark is missing: nothing
  ASSERT_EQ(d.points.size(), 1u);
  EXPECT_EQ(d.points[0].pt, "17");
  EXPECT_EQ(d.points[0].code, "FENCE");
  EXPECT_EQ(d.points[0].e, 100);
  EXPECT_TRUE(d.annotations.empty());
}

TEST(DxfLabels, ConstantOffsetBeatsNearness) {
  // Labels at +0.2 N / +0.05 E of their marks; A's label is nearer to B than to A.
  const auto d = read({point(0, 0), point(0, 0.3), point(50, 50), text(0.05, 0.2, "1", "IDS"), text(0.05, 0.5, "2", "IDS"),
                       text(50.05, 50.2, "3", "IDS")});
  ASSERT_EQ(d.points.size(), 3u);
  EXPECT_EQ(d.points[0].pt, "1");
  EXPECT_EQ(d.points[1].pt, "2");
  EXPECT_EQ(d.points[2].pt, "3");
}

TEST(DxfLabels, RolesFromLayerTagAndWording) {
  const auto d = read({point(0, 0), text(0.1, 0.1, "TS0010", "Point_ID"), point(10, 0), text(10.1, 0.1, "TS0010", "0"),
                       point(20, 0), text(20.1, 0.1, "NAIL IN FOOTPATH"), text(20.05, 0.05, "BENCHMARK")});
  ASSERT_EQ(d.points.size(), 3u);
  EXPECT_EQ(d.points[0].pt, "TS0010");
  EXPECT_EQ(d.points[0].code, "");
  EXPECT_EQ(d.points[1].code, "TS0010");
  EXPECT_EQ(d.points[2].code, "BENCHMARK");  // the nearer; the other is a note, never joined
  EXPECT_EQ(notes(d), (std::vector<std::string>{"NAIL IN FOOTPATH"}));
}

TEST(DxfLabels, PrintedHeightNeverOverwritesTheMark) {
  const auto d = read({point(0, 0, 47.53), text(0.1, -0.1, "47.50"), point(10, 0, 12.25), text(10.1, -0.1, "12.250")});
  ASSERT_EQ(d.points.size(), 2u);
  EXPECT_EQ(d.points[0].z, 47.53);
  EXPECT_EQ(notes(d), (std::vector<std::string>{"47.50", "12.250"}));
  ASSERT_FALSE(d.warnings.empty());
  EXPECT_EQ(d.warnings.back(),
            "1 mark(s) sit at an elevation that differs from the height printed beside them (a mark at 47.53 with "
            "\"47.5\" printed beside it). BOTH are kept exactly as the drawing has them — nothing has been changed. "
            "The drawing disagrees with itself here, so check these before relying on the heights.");
}

TEST(DxfLabels, TextWithoutMarks) {
  const auto d = read({text(1000, 1000, "SINGLE STOREY RESIDENCE"),
                       text(0, 0, "101"), text(0.5, 0, "KERB"), text(0.5, -0.5, "45.20"), text(0.2, 0.3, "EXTRA", "CODES"),
                       text(300, 300, "LOT 12"), text(300.4, 300, "DP 1234"),
                       text(600, 600, "5", "PT-TEXT")});
  ASSERT_EQ(d.points.size(), 1u);
  EXPECT_EQ(d.points[0].pt, "101");
  EXPECT_EQ(d.points[0].code, "KERB");
  EXPECT_EQ(d.points[0].z, 45.2);
  EXPECT_EQ(d.points[0].e, 0);
  EXPECT_EQ(notes(d), (std::vector<std::string>{"SINGLE STOREY RESIDENCE", "EXTRA", "LOT 12", "DP 1234"}));
}

TEST(DxfLabels, InvisibleAndPaperAttributesAreNotLabels) {
  const std::vector<P> attribs = {
      {0, "ATTRIB"}, {8, "0"}, {10, "0.1"}, {20, "0.1"}, {1, "99"}, {2, "PT_NO"}, {70, "1"},
      {0, "ATTRIB"}, {8, "0"}, {10, "0.1"}, {20, "0.1"}, {1, "98"}, {2, "PT_NO"}, {67, "1"},
      {0, "ATTRIB"}, {8, "0"}, {10, "0.1"}, {20, "-0.1"}, {1, "PEG"}, {2, "DESC"}, {70, "0"},
  };
  const auto d = read({point(0, 0), attribs});
  ASSERT_EQ(d.points.size(), 1u);
  EXPECT_EQ(d.points[0].pt, "");
  EXPECT_EQ(d.points[0].code, "PEG");
}

TEST(DxfLabels, TextPlacementStyleAndWording) {
  const std::string tables =
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nSTYLE\n0\nSTYLE\n2\nNarrow\n3\narialn.ttf\n41\n0.8\n50\n15\n0\nENDTAB\n0\nENDSEC\n";
  const std::vector<P> ents = {
      {0, "TEXT"}, {8, "NOTES"}, {7, "narrow"}, {10, "1"}, {20, "2"}, {11, "5"}, {21, "6"}, {72, "1"}, {73, "2"},
      {40, "0.35"}, {50, "30"}, {62, "1"}, {1, " 176%%d59'40\" "},
      {0, "TEXT"}, {8, "NOTES"}, {7, "NARROW"}, {10, "100"}, {20, "2"}, {41, "1"}, {1, "PLAIN FACE"},
      {0, "MTEXT"}, {8, "NOTES"}, {10, "200"}, {20, "2"}, {40, "0.5"}, {11, "0"}, {21, "1"}, {3, "LOT 1\\P"}, {1, "DP 1234"},
      {0, "MTEXT"}, {8, "PT-TEXT"}, {10, "300"}, {20, "2"}, {1, "7"},
  };
  const auto d = parseDXF(tables + entities(ents));
  ASSERT_EQ(d.annotations.size(), 3u);
  const DxfText& t = d.annotations[0];
  EXPECT_EQ(t.text, "176\xC2\xB0" "59'40\"");
  EXPECT_EQ(t.e, 5);
  EXPECT_EQ(t.n, 6);
  EXPECT_EQ(t.anchor, "middle");
  EXPECT_EQ(t.vAlign, "middle");
  EXPECT_EQ(t.height, 0.35);
  EXPECT_EQ(t.rot, 60);
  EXPECT_EQ(t.color, "#ff0000");
  EXPECT_EQ(t.font, "technic");
  EXPECT_EQ(t.widthFactor, 0.8);
  EXPECT_EQ(t.oblique, 15);
  EXPECT_TRUE(std::isnan(d.annotations[1].widthFactor));  // its own 41 of 1 is the plain face
  EXPECT_TRUE(std::isnan(d.annotations[1].rot));           // horizontal
  const DxfText& m = d.annotations[2];
  EXPECT_EQ(m.text, "LOT 1\nDP 1234");
  EXPECT_EQ(m.rot, 0);  // direction vector due north
  EXPECT_EQ(m.height, 0.5);
}
