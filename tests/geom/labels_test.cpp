#include "geom/labels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/types.h"

namespace varnel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(UprightTextRotation, FoldsIntoTheEastwardHalf) {
  struct Case {
    double in, out;
  };
  const Case cases[] = {
      {270, 90}, {180, 0},  {90, 90},   {-30, 150}, {0, 0},      {45, 45},     {225, 45},
      {359, 179}, {360, 0}, {720 + 10, 10}, {-180, 0}, {-90, 90}, {179.5, 179.5}, {-1e-300, 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(uprightTextRotation(c.in), c.out) << c.in;
}

TEST(UprightTextRotation, RoundingNoiseAtTheVerticalNeverFlipsTheText) {
  // Directions computed from coordinates that are meant to be due north or south.
  const double near[] = {180 - 1e-12, 180 + 1e-12, 359.9999999999, 1e-12, -1e-12, 540 - 1e-11};
  for (double b : near) EXPECT_EQ(uprightTextRotation(b), 0.0) << b;
  // A real, if small, slope is kept.
  EXPECT_NEAR(uprightTextRotation(180 - 1e-6), 180 - 1e-6, 1e-12);
  EXPECT_NEAR(uprightTextRotation(1e-6), 1e-6, 1e-18);
  // Results always lie in [0, 180).
  for (double b = -1000; b < 1000; b += 0.37) {
    const double r = uprightTextRotation(b);
    EXPECT_GE(r, 0.0) << b;
    EXPECT_LT(r, 180.0) << b;
  }
}

TEST(UprightTextRotation, NonFiniteIsReturnedUnchanged) {
  EXPECT_TRUE(std::isnan(uprightTextRotation(kNaN)));
  EXPECT_EQ(uprightTextRotation(kInf), kInf);
  EXPECT_EQ(uprightTextRotation(-kInf), -kInf);
}

TEST(DimensionGeometry, LinearFollowsWhereTheDimensionLineIsPlaced) {
  struct Case {
    PlanePoint pos;
    double measure;
    PlanePoint end1, end2;
    double textRot;
  };
  const PlanePoint a{0, 0}, b{10, 5};
  const Case cases[] = {
      {{20, 5}, 5, {20, 0}, {20, 5}, 90},       // above: horizontal, the easting difference
      {{2.5, 30}, 10, {0, 30}, {10, 30}, 0},    // beside: vertical, the northing difference
      {{-7, 2.5}, 5, {-7, 0}, {-7, 5}, 90},     // below
      {{5, 2.5}, 5, {5, 0}, {5, 5}, 90},        // at the midpoint: a tie counts as horizontal
  };
  for (const auto& c : cases) {
    const auto g = dimensionGeometry(DimensionKind::linear, a, b, c.pos);
    ASSERT_TRUE(g);
    EXPECT_DOUBLE_EQ(g->measure, c.measure);
    EXPECT_EQ(g->end1, c.end1);
    EXPECT_EQ(g->end2, c.end2);
    EXPECT_EQ(g->textRot, c.textRot);
    EXPECT_EQ(g->textPos, (PlanePoint{(c.end1.n + c.end2.n) / 2, (c.end1.e + c.end2.e) / 2}));
    EXPECT_EQ(g->outline[0], a);
    EXPECT_EQ(g->outline[3], b);
  }
  // Measured right to left, the text still reads upright.
  const auto back = dimensionGeometry(DimensionKind::linear, b, a, {20, 5});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->textRot, 90);
  const auto down = dimensionGeometry(DimensionKind::linear, b, a, {2.5, 30});
  EXPECT_EQ(down->textRot, 0);
}

TEST(DimensionGeometry, AlignedOffsetsTheDimensionLineThroughPos) {
  const PlanePoint a{0, 0}, b{3, 4};
  // pos on the measured line: the dimension line is the line itself.
  auto on = dimensionGeometry(DimensionKind::aligned, a, b, {6, 8});
  ASSERT_TRUE(on);
  EXPECT_DOUBLE_EQ(on->measure, 5);
  EXPECT_NEAR(on->end1.n, 0, 1e-15);
  EXPECT_NEAR(on->end1.e, 0, 1e-15);
  EXPECT_NEAR(on->end2.n, 3, 1e-15);
  EXPECT_NEAR(on->end2.e, 4, 1e-15);
  EXPECT_EQ(on->label, "5.000");
  EXPECT_NEAR(on->textRot, std::atan2(4, 3) * 180 / M_PI, 1e-12);

  // Two metres to the north-west side (the perpendicular (-0.8, 0.6) is (n, e) = (-uE, uN)).
  auto off = dimensionGeometry(DimensionKind::aligned, a, b, {1.5 - 1.6, 2 + 1.2}, 2);
  ASSERT_TRUE(off);
  EXPECT_NEAR(off->end1.n, -1.6, 1e-12);
  EXPECT_NEAR(off->end1.e, 1.2, 1e-12);
  EXPECT_NEAR(off->end2.n, 3 - 1.6, 1e-12);
  EXPECT_NEAR(off->end2.e, 4 + 1.2, 1e-12);
  EXPECT_NEAR(off->textPos.n, 1.5 - 1.6, 1e-12);
  EXPECT_NEAR(off->textPos.e, 2 + 1.2, 1e-12);
  EXPECT_EQ(off->label, "5.00");
}

TEST(DimensionGeometry, DegenerateAndBadInput) {
  const auto same = dimensionGeometry(DimensionKind::aligned, {1, 1}, {1, 1}, {5, 5});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->measure, 0);
  EXPECT_EQ(same->end1, (PlanePoint{1, 1}));
  EXPECT_EQ(same->end2, (PlanePoint{1, 1}));
  EXPECT_EQ(same->textRot, 0);
  EXPECT_EQ(same->label, "0.000");

  // Large MGA coordinates due north of each other: no flip on the noise of the subtraction.
  const auto north = dimensionGeometry(DimensionKind::aligned, {6250000.123, 334000.1},
                                       {6250010.123, 334000.1}, {6250005, 334001});
  ASSERT_TRUE(north);
  EXPECT_EQ(north->textRot, 0);

  EXPECT_FALSE(dimensionGeometry(DimensionKind::linear, {kNaN, 0}, {1, 1}, {0, 0}));
  EXPECT_FALSE(dimensionGeometry(DimensionKind::aligned, {0, 0}, {1, 1}, {kInf, 0}));
}

TEST(DimensionGeometry, FromTheStoredRecord) {
  DimensionSpec dimSpec;
  dimSpec.kind = Str(" Linear ");
  dimSpec.a = {0, 0, {}};
  dimSpec.b = {10, 5, {}};
  dimSpec.pos = {20, 5, {}};
  const auto g = dimensionGeometryOf(dimSpec, 1);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->label, "5.0");
  dimSpec.kind = Str("angular");
  EXPECT_FALSE(dimensionGeometryOf(dimSpec));
  dimSpec.kind = Str();
  EXPECT_FALSE(dimensionGeometryOf(dimSpec));
}

}  // namespace
}  // namespace varnel
