/*
 * Tests the unit tables: names of linear and angular units as they appear in file declarations,
 * exact conversion factors and labels, and the typed distance parser with the metre text it echoes
 * back. Each distance entry records both its value in metres and the unit family it was read in.
 */
#include "geom/units.h"

#include <gtest/gtest.h>

#include <cmath>

namespace varnel {
namespace {

TEST(Units, NamesOfFileDeclarations) {
  struct Case {
    const char* name;
    std::optional<LinearUnit> unit;
  };
  // Matching ignores case and surrounding blanks and accepts separators and longer names beginning
  // with a known one, while the dotted form and empty or blank names are refused.
  const Case linear[] = {
      {"US Survey Foot", LinearUnit::usFoot}, {"us_survey_feet", LinearUnit::usFoot}, {"usft", LinearUnit::usFoot},
      {"U.S. survey foot", std::nullopt},     {"USSurveyFootish", LinearUnit::usFoot}, {"FEET", LinearUnit::foot},
      {"International-Foot", LinearUnit::foot}, {"imperial", LinearUnit::foot},      {" Meters ", LinearUnit::metre},
      {"m", LinearUnit::metre},               {"LK", LinearUnit::link},               {"furlong", std::nullopt},
      {"", std::nullopt},                     {"  ", std::nullopt},
  };
  for (const auto& c : linear) EXPECT_EQ(linearUnitFromName(c.name), c.unit) << c.name;

  struct ACase {
    const char* name;
    std::optional<AngleUnit> unit;
  };
  const ACase angular[] = {
      {"decimal dd.mm.ss", AngleUnit::dms}, {"Gons", AngleUnit::gon},       {"grad", AngleUnit::gon},
      {"mils", AngleUnit::mil},             {"radians", AngleUnit::radian}, {"DMS", AngleUnit::dms},
      {"decimal degrees", AngleUnit::degree}, {"dd", AngleUnit::degree},    {"minutes", std::nullopt},
  };
  for (const auto& c : angular) EXPECT_EQ(angleUnitFromName(c.name), c.unit) << c.name;
}

TEST(Units, ExactFactors) {
  // EXPECT_EQ must hold exactly: 3937 US survey feet are 1200 m by definition, and 100 links are
  // 20.1168 m.
  EXPECT_EQ(toMetres(1, LinearUnit::foot), 0.3048);
  EXPECT_EQ(toMetres(3937, LinearUnit::usFoot), 1200.0);
  EXPECT_EQ(toMetres(100, LinearUnit::link), 20.1168);
  EXPECT_NE(linearToMetres(LinearUnit::foot), linearToMetres(LinearUnit::usFoot));
  // 100 gon and 1600 mil are each a right angle, 90 degrees.
  EXPECT_EQ(toDegrees(100, AngleUnit::gon), 90.0);
  EXPECT_EQ(toDegrees(1600, AngleUnit::mil), 90.0);
  // dms values pack degrees.MMSSss, so 289.564883 is 289 degrees, 56 minutes and 48.83 seconds.
  EXPECT_NEAR(toDegrees(289.564883, AngleUnit::dms), 289.0 + 56.0 / 60 + 48.83 / 3600, 1e-9);
  EXPECT_NEAR(toDegrees(3.14159265358979323846, AngleUnit::radian), 180.0, 1e-12);
  EXPECT_FALSE(isNonMetric(LinearUnit::metre));
  EXPECT_TRUE(isNonMetric(LinearUnit::usFoot));
  EXPECT_STREQ(linearUnitLabel(LinearUnit::usFoot), "US survey feet");
  EXPECT_STREQ(linearUnitLabel(LinearUnit::metre), "metres");
}

TEST(DistanceEntry, ReadsTheTypedForms) {
  struct Case {
    const char* text;
    double metres;
    DistanceEntryUnit unit;
  };
  // Links convert at 0.201168 m each (12 links = 2.414016 m); imperial forms put feet before the
  // apostrophe and inches before the double quote, allow a dash between them, and accept
  // fractional inches, so 6 1/2 inches = 0.1651 m.
  const Case good[] = {
      {"12.5", 12.5, DistanceEntryUnit::metre},     {"12.5 m", 12.5, DistanceEntryUnit::metre},
      {" .5M ", 0.5, DistanceEntryUnit::metre},      {"-3 metres", -3, DistanceEntryUnit::metre},
      {"12L", 2.414016, DistanceEntryUnit::link},    {"12 links", 2.414016, DistanceEntryUnit::link},
      {"12lk", 2.414016, DistanceEntryUnit::link},   {"6'", 1.8288, DistanceEntryUnit::imperial},
      {"6\"", 0.1524, DistanceEntryUnit::imperial},  {"1'6\"", 0.4572, DistanceEntryUnit::imperial},
      {"1'-6\"", 0.4572, DistanceEntryUnit::imperial}, {"1' - 6\"", 0.4572, DistanceEntryUnit::imperial},
      {"1'1/2\"", 0.3175, DistanceEntryUnit::imperial}, {"6 1/2\"", 0.1651, DistanceEntryUnit::imperial},
      {"-1'6\"", -0.4572, DistanceEntryUnit::imperial}, {"+ 2'", 0.6096, DistanceEntryUnit::imperial},
  };
  for (const auto& c : good) {
    auto e = parseDistanceEntry(c.text);
    ASSERT_TRUE(e) << c.text;
    EXPECT_NEAR(e->metres, c.metres, 1e-12) << c.text;
    EXPECT_EQ(e->unit, c.unit) << c.text;
  }
  // Refused: blanks and bare signs, a zero denominator, inches after a missing foot figure,
  // trailing words, spelled numbers, unknown units, exponents, a fraction or foot figure without a
  // closing mark, and doubled dots.
  for (const char* bad : {"", "  ", "-", "1'1/0\"", "'6\"", "1'6\" extra", "twelve", "12 ft", "1e3", "12.5 km", "6 1/2",
                          "1'6", "..5"})
    EXPECT_FALSE(parseDistanceEntry(bad)) << bad;
}

TEST(DistanceEntry, EchoesHowItWasRead) {
  // A metre entry echoes as typed, while a converted entry shows its metres to four decimals.
  EXPECT_EQ(describeDistanceEntry(*parseDistanceEntry("12.5")), "12.5 m");
  EXPECT_EQ(describeDistanceEntry(*parseDistanceEntry("12L")), "2.4140 m");
  EXPECT_EQ(describeDistanceEntry(*parseDistanceEntry("1'6\"")), "0.4572 m");
}

}  // namespace
}  // namespace varnel
