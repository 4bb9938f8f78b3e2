/*
 * Checks the stated-bearing, distance and segment-label parsers against tables of accepted and
 * rejected texts. Each parsed bearing is compared to decimal degrees built from its degree, minute
 * and second parts, and each rejected text must yield no value.
 */
#include "geom/stated.h"

#include <gtest/gtest.h>

namespace varnel {
namespace {

TEST(StatedBearing, ReadsThePlanForms) {
  struct Case {
    const char* text;
    std::optional<double> deg;
  };
  // 123 degrees 45 minutes 07 seconds is 123 + 0.75 + 0.0019444… ≈ 123.7519444 decimal degrees.
  const double b = 123.0 + 45.0 / 60 + 7.0 / 3600;
  // Rows with a value must parse to it and rows with nullopt must be refused: minutes or seconds
  // of 60 or more, bearings past 360, four-digit degrees, bare numbers and trailing text. A
  // negative bearing wraps, so -90 reads as 270, and exactly 360 reads as 0.
  const Case cases[] = {
      {"123\xC2\xB0" "45\xE2\x80\xB2" "07\xE2\x80\xB3", b},  // primes
      {"123\xC2\xB0" "45'07\"", b},
      {" 123 \xC2\xB0 45 ' 07 \" ", b},                          // blanks between the pieces
      {"123\xC2\xB0" "45\xCA\xB9" "07\xCA\xBA", b},              // modifier primes
      {"123\xC2\xB0" "45'07", b},                                // second mark optional
      {"5\xC2\xB0" "3'7.25\"", 5.0 + 3.0 / 60 + 7.25 / 3600},
      {"-90\xC2\xB0" "00'00\"", 270.0},
      {"\xE2\x88\x92" "90\xC2\xB0", 270.0},
      {"360\xC2\xB0" "00'00\"", 0.0},
      {"123.5\xC2\xB0", 123.5},
      {"45\xC2\xB0" "77'00\"", std::nullopt},  // 77 minutes
      {"45\xC2\xB0" "10'60\"", std::nullopt},
      {"370\xC2\xB0", std::nullopt},
      {"360\xC2\xB0" "00'01\"", std::nullopt},
      {"1234\xC2\xB0", std::nullopt},
      {"123\xC2\xB0" "45'", std::nullopt},
      {"123 45 07", std::nullopt},
      {"N45E", std::nullopt},
      {"", std::nullopt},
      {"123\xC2\xB0" "45'07\" x", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto v = parseStatedBearing(c.text);
    // ASSERT stops at the first row whose acceptance differs, so the NEAR check below never
    // dereferences an empty value.
    ASSERT_EQ(v.has_value(), c.deg.has_value()) << c.text;
    if (v) {
      EXPECT_NEAR(*v, *c.deg, 1e-12) << c.text;
    }
  }
}

TEST(StatedBearing, DistancesAndSegmentLabels) {
  // Surrounding blanks and a metre suffix in either case are accepted; zero, negatives, other
  // units and a suffix without a number are refused.
  EXPECT_EQ(parseStatedDistance(" 10.50 m "), 10.5);
  EXPECT_EQ(parseStatedDistance("10.5M"), 10.5);
  EXPECT_EQ(parseStatedDistance(".5"), 0.5);
  EXPECT_FALSE(parseStatedDistance("0"));
  EXPECT_FALSE(parseStatedDistance("-3"));
  EXPECT_FALSE(parseStatedDistance("10.5 km"));
  EXPECT_FALSE(parseStatedDistance("m"));

  const double b = 123.0 + 45.0 / 60 + 7.0 / 3600;
  for (const char* label : {"123\xC2\xB0" "45'07\" 10.50", "123\xC2\xB0" "45\xE2\x80\xB2" "07\xE2\x80\xB3  10.50m"}) {
    const auto l = parseSegmentDimLabel(label);
    ASSERT_TRUE(l) << label;
    EXPECT_NEAR(l->bearing, b, 1e-12);
    EXPECT_EQ(l->distance, 10.5);
  }
  const auto whole = parseSegmentDimLabel("90\xC2\xB0 25.000");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->bearing, 90);
  // A segment label needs bearing and distance on one line separated by blanks; a line break
  // between them, no blank, or a non-numeric distance rejects it.
  EXPECT_FALSE(parseSegmentDimLabel("123\xC2\xB0" "45'07\"\n10.50"));  // stacked: a curve label
  EXPECT_FALSE(parseSegmentDimLabel("123\xC2\xB0" "45'07\"10.50"));    // no blank between
  EXPECT_FALSE(parseSegmentDimLabel("10.50"));
  EXPECT_FALSE(parseSegmentDimLabel("123\xC2\xB0" "45'07\" abc"));
}

}  // namespace
}  // namespace varnel
