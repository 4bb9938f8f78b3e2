/*
 * Tests the distance, bearing, angle and area formatters against the shared display preferences
 * that setDisplayFormat sets. The fixture puts those preferences back to 3 distance decimals,
 * automatic area unit and DMS angles with whole seconds, both before and after each test. Each
 * test then changes the preferences mid-way to check that later calls follow them.
 */
#include "geom/display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace varnel {
namespace {

class Display : public ::testing::Test {
 protected:
  // The fourth argument is the number of decimal places on seconds: with 1, 07" becomes 07.0". The
  // calls that leave it out get its default.
  void SetUp() override { setDisplayFormat(3, AreaUnit::autoUnit, AngleFormat::dms, 0); }
  // The preferences are global state, so resetting them after each test keeps a changed preference
  // from leaking into any later test.
  void TearDown() override { SetUp(); }
};

TEST_F(Display, DistancesFollowThePreference) {
  EXPECT_EQ(fmtDist(12.3456), "12.346");
  // The double 0.0005 lies just above the tie, so it rounds up to 0.001 rather than down to zero.
  EXPECT_EQ(fmtDist(0.0005), "0.001");
  // An explicit decimal count overrides the preference. 2.5 is an exact tie and rounds away from
  // zero.
  EXPECT_EQ(fmtDist(2.5, 0), "3");
  EXPECT_EQ(fmtDist(std::numeric_limits<double>::quiet_NaN()), "\xE2\x80\x94");
  setDisplayFormat(9, AreaUnit::autoUnit, AngleFormat::dms);  // clamped to 6
  EXPECT_EQ(distanceDecimals(), 6);
  EXPECT_EQ(fmtDist(1.0 / 3), "0.333333");
}

TEST_F(Display, BearingsWrapAFullTurnToNorthButAnglesDoNot) {
  // At whole seconds, 359.99999 rounds up to 360°00'00". A bearing wraps that to 0, while fmtAng
  // on the next line keeps 360.
  EXPECT_EQ(fmtBrg(359.99999), "0\xC2\xB0" "00'00\"");
  EXPECT_EQ(fmtAng(360), "360\xC2\xB0" "00'00\"");
  EXPECT_EQ(fmtBrg(123.0 + 45.0 / 60 + 7.0 / 3600), "123\xC2\xB0" "45'07\"");
  // Negative bearings are brought into the full turn: -90 becomes 270.
  EXPECT_EQ(fmtBrg(-90), "270\xC2\xB0" "00'00\"");
  setDisplayFormat(3, AreaUnit::autoUnit, AngleFormat::dms, 1);
  EXPECT_EQ(fmtBrg(123.0 + 45.0 / 60 + 7.0 / 3600), "123\xC2\xB0" "45'07.0\"");
  EXPECT_EQ(fmtAng(-1.5), "-1\xC2\xB0" "30'00.0\"");
  setDisplayFormat(3, AreaUnit::autoUnit, AngleFormat::decimal);
  // In decimal format bearings take 4 places, so 359.99999 rounds to 360.0000 and wraps to 0.
  EXPECT_EQ(fmtBrg(359.99999), "0.0000\xC2\xB0");
  EXPECT_EQ(fmtBrg(123.75825), "123.7583\xC2\xB0");
  EXPECT_EQ(fmtAng(90.5, 0), "90\xC2\xB0" "30'00\"");  // angles stay DMS in the decimal format
  EXPECT_EQ(fmtBrg(std::numeric_limits<double>::infinity()), "\xE2\x80\x94");
  // fmtAngPlan uses other minute and second marks than fmtAng, with the same DMS split.
  EXPECT_EQ(fmtAngPlan(123.0 + 45.0 / 60 + 7.0 / 3600, 0), "123\xC2\xB0" "45\xE2\x80\xB2" "07\xE2\x80\xB3");
}

TEST_F(Display, Areas) {
  struct Case {
    double m2;
    AreaUnit unit;
    const char* text;
  };
  // With the automatic unit, fewer decimals are shown as the area grows, and the count is chosen
  // from the unrounded value. So 999.95 keeps one place and prints 1000.0. The hectare figure is
  // added for 12345.6 but not for 9999.4.
  const Case cases[] = {
      {9.87654, AreaUnit::autoUnit, "9.877 m\xC2\xB2"},
      {999.95, AreaUnit::autoUnit, "1000.0 m\xC2\xB2"},  // 999.950000000000045...: 1 place below 1000
      {12345.6, AreaUnit::autoUnit, "12346 m\xC2\xB2 (1.2346 ha)"},
      {9999.4, AreaUnit::autoUnit, "9999 m\xC2\xB2"},
      {4046.8564224, AreaUnit::acre, "1.0000 ac"},
      {12345.6, AreaUnit::ha, "1.2346 ha"},
      {12345.6, AreaUnit::sqm, "12346 m\xC2\xB2"},
      {0.125, AreaUnit::sqm, "0.125 m\xC2\xB2"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatArea(c.m2, c.unit), c.text) << c.m2;
  setDisplayFormat(3, AreaUnit::ha, AngleFormat::dms);
  // Without a unit argument, formatArea uses the area unit from the preferences.
  EXPECT_EQ(formatArea(5000), "0.5000 ha");
  EXPECT_EQ(formatArea(std::numeric_limits<double>::quiet_NaN()), "\xE2\x80\x94");
}

}  // namespace
}  // namespace varnel
