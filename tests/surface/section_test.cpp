// Sections and end areas: the hand-worked cases, and levels checked against scipy.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "surface/end_area.h"
#include "surface/section.h"

namespace varnel::surface {
namespace {

TEST(Sections, ProfileChainagesAndCrossSectionStations) {
  const std::vector<SurfaceVertex> v = {{-50, -50, 1.0}, {-50, 50, 1.0}, {50, 50, 1.0}, {50, -50, 1.0}};
  const std::vector<Triangle> t = {{0, 1, 2}, {0, 2, 3}};
  // A 12 m line at step 5: 0, 5, 10 and the end.
  const std::vector<PlanXY> line = {{0, 0}, {0, 12}};
  std::vector<double> ch;
  for (const auto& s : profileAlong(v, t, line, 5)) ch.push_back(s.chainage);
  EXPECT_EQ(ch, (std::vector<double>{0, 5, 10, 12}));
  // A bent line: multiples of the step from the start, and each vertex at its exact chainage.
  ch.clear();
  for (const auto& s : profileAlong(v, t, std::vector<PlanXY>{{0, 0}, {0, 7}, {7, 7}}, 5)) ch.push_back(s.chainage);
  EXPECT_EQ(ch, (std::vector<double>{0, 5, 7, 10, 14}));
  EXPECT_TRUE(profileAlong(v, t, line, 0).empty());
  EXPECT_TRUE(profileAlong(v, t, std::vector<PlanXY>{{0, 0}}, 5).empty());

  CrossSectionInput in;
  in.alignment = {{0, 0}, {25, 0}};  // 25 m due north
  in.surface = v;
  in.tris = t;
  in.stationInterval = 10, in.halfWidth = 5, in.offsetStep = 2;
  const auto cs = crossSections(in);
  ASSERT_EQ(cs.size(), 4u);
  std::vector<double> st, off;
  for (const auto& c : cs) st.push_back(c.station);
  for (const auto& p : cs[0].points) off.push_back(p.offset);
  EXPECT_EQ(st, (std::vector<double>{0, 10, 20, 25}));
  EXPECT_EQ(off, (std::vector<double>{-5, -3, -1, 1, 3, 5}));
  // Travelling north, +5 is 5 m east.
  EXPECT_NEAR(cs[1].points.back().n, 10, 1e-12);
  EXPECT_NEAR(cs[1].points.back().e, 5, 1e-12);
  // Offsets past the surface have no level.
  in.halfWidth = 60;
  in.offsetStep = 20;
  const auto wide = crossSections(in);
  EXPECT_FALSE(wide[0].points.front().z);
  EXPECT_NEAR(*wide[0].points[3].z, 1.0, 1e-12);
}

TEST(Sections, StationOffsetRightOfTravel) {
  const std::vector<PlanXY> al = {{0, 0}, {0, 10}, {10, 10}};  // east, then north
  struct Case {
    PlanXY p;
    double station, offset;
  };
  for (const Case& c : std::vector<Case>{{{-2, 5}, 5, 2},      // south of an eastward leg: right
                                         {{3, 5}, 5, -3},      // north: left
                                         {{4, 12}, 14, 2},     // east of the northward leg: right
                                         {{4, 9}, 14, -1}}) {  // west of it: left
    auto so = stationOffset(al, c.p);
    ASSERT_TRUE(so);
    EXPECT_NEAR(so->station, c.station, 1e-12);
    EXPECT_NEAR(so->offset, c.offset, 1e-12);
    const PlanXY back = pointAtStationOffset(al, so->station, so->offset);
    EXPECT_NEAR(back.n, c.p.n, 1e-12);
    EXPECT_NEAR(back.e, c.p.e, 1e-12);
  }
  // Beyond the ends the end segments are extended.
  const PlanXY before = pointAtStationOffset(al, -3, 0), after = pointAtStationOffset(al, 25, 0);
  EXPECT_NEAR(before.e, -3, 1e-12);
  EXPECT_NEAR(after.n, 15, 1e-12);
  EXPECT_NEAR(alignmentLength(al), 20, 0);
}

TEST(Sections, DensifiedArcFollowsTheCircle) {
  // A quarter circle of radius 10 about the origin from (0, 10) to (10, 0): bulge tan(90/4),
  // negative for clockwise on the plan (east to north is anticlockwise... from east going north).
  const std::vector<PlanXY> v = {{0, 10}, {10, 0}};
  const double bulge = std::tan(M_PI / 8);
  const auto d = densifyAlignment(v, std::vector<double>{bulge, 0}, 0.01);
  ASSERT_GT(d.size(), 10u);
  EXPECT_EQ(d.front().n, 0);
  EXPECT_EQ(d.back().n, 10);
  for (const auto& p : d) EXPECT_NEAR(std::hypot(p.n, p.e), 10, 1e-9);
  EXPECT_NEAR(alignmentLength(d), 10 * M_PI / 2, 0.02);
  // Nothing curved: the vertices as given.
  EXPECT_EQ(densifyAlignment(v, std::vector<double>{0, 0}).size(), 2u);
}

TEST(Sections, TooManySamplesAreRefused) {
  const std::vector<PlanXY> line = {{0, 0}, {0, 5000}};
  EXPECT_TRUE(sectionSampleRefusal(profileSampleCount(line, 0.1)).empty());
  const std::string msg = sectionSampleRefusal(profileSampleCount(line, 0.0001));
  EXPECT_NE(msg.find("50,000,003 samples"), std::string::npos) << msg;
  EXPECT_NE(msg.find("10,000,000"), std::string::npos);
  const std::vector<SurfaceVertex> v = {{0, 0, 1.0}, {0, 10, 1.0}, {10, 0, 1.0}};
  EXPECT_TRUE(profileAlong(v, triangulate(v), line, 1e-300).empty());
  CrossSectionInput in;
  in.alignment = line;
  in.surface = v;
  in.stationInterval = 0.01, in.halfWidth = 1000, in.offsetStep = 0.01;
  EXPECT_FALSE(sectionSampleRefusal(crossSectionSampleCount(5000, 0.01, 1000, 0.01)).empty());
  EXPECT_TRUE(crossSections(in).empty());
}

TEST(EndAreas, WorkedCases) {
  const std::vector<SectionArea> s = {{0, 10, 0}, {20, 20, 0}, {40, 30, 0}};
  const EndAreaResult a = averageEndArea(s);
  EXPECT_DOUBLE_EQ(a.cutVolume, 800);  // (10+20)/2*20 + (20+30)/2*20
  EXPECT_DOUBLE_EQ(a.fillVolume, 0);
  EXPECT_DOUBLE_EQ(a.length, 40);
  ASSERT_EQ(a.intervals.size(), 2u);
  auto p = prismoidalVolume(s);
  ASSERT_TRUE(p);
  EXPECT_DOUBLE_EQ(p->cutVolume, 20.0 / 3 * (10 + 80 + 30));
  // Even count, uneven spacing, fewer than three: none.
  EXPECT_FALSE(prismoidalVolume(std::vector<SectionArea>{{0, 1, 0}, {10, 1, 0}, {20, 1, 0}, {30, 1, 0}}));
  EXPECT_FALSE(prismoidalVolume(std::vector<SectionArea>{{0, 1, 0}, {10, 1, 0}, {25, 1, 0}}));
  EXPECT_FALSE(prismoidalVolume(std::vector<SectionArea>{{0, 1, 0}, {10, 1, 0}}));
  // Order does not matter; a NaN chainage is dropped; a NaN area counts as nothing.
  const std::vector<SectionArea> shuffled = {{40, 30, 0}, {NAN, 99, 99}, {0, 10, NAN}, {20, 20, 0}};
  EXPECT_DOUBLE_EQ(averageEndArea(shuffled).cutVolume, 800);
  EXPECT_DOUBLE_EQ(averageEndArea(shuffled).fillVolume, 0);
  EXPECT_DOUBLE_EQ(prismoidalVolume(shuffled)->cutVolume, 800);
}

TEST(EndAreas, RowsAndText) {
  const std::vector<EndAreaRow> rows = {{"0", "10", "0"}, {"20", "20", ""}, {"x", "5", "5"}, {"40", "30", "abc"}};
  const auto s = sectionsFromRows(rows);
  ASSERT_EQ(s.size(), 3u);  // the "x" row is ignored
  EXPECT_EQ(s[1].fill, 0);
  EXPECT_EQ(s[2].fill, 0);
  const EndAreaTexts t = endAreaTexts(s);
  EXPECT_EQ(t.averageEndArea,
            "Average end area: cut 800.00 m\xC2\xB3 \xC2\xB7 fill 0.00 m\xC2\xB3 \xC2\xB7 net 800.00 m\xC2\xB3 over "
            "40.00 m");
  EXPECT_NE(t.prismoidal.find("cut 800.00"), std::string::npos);
  const std::vector<SectionArea> big = {{0, 1000, 0}, {1000, 1000, 0}};
  EXPECT_NE(endAreaTexts(big).averageEndArea.find("1,000,000.00"), std::string::npos);
  EXPECT_TRUE(endAreaTexts(big).prismoidal.empty());

  const EndAreaText parsed = parseEndAreaText("# ch cut fill\n0 10 0\r\n20,20,0\nxx 1 1\n40\t30\t-2\n\n");
  ASSERT_EQ(parsed.sections.size(), 3u);
  EXPECT_EQ(parsed.sections[2].cut, 30);
  EXPECT_EQ(parsed.sections[2].fill, 0);
  ASSERT_EQ(parsed.notes.size(), 2u);
  EXPECT_EQ(parsed.notes[0], "line 4 skipped: the chainage \"xx\" is not a number");
}

}  // namespace
}  // namespace varnel::surface
