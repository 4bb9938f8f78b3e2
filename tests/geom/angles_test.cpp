/*
 * Tests angle helpers: packed ddd.mmss values in both directions, splitting and formatting
 * degrees-minutes-seconds with rounding carries, normalising bearings to [0, 360) and turning
 * angles to (−180, 180], and plane bearing, distance, polar point and deflection on (northing,
 * easting) points.
 */
#include "geom/angles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geom/plane.h"

namespace varnel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PackedDms, ConvertsBothWays) {
  struct Case {
    double deg, packed;
  };
  // Packed values put minutes in the first two decimals and seconds after them. So 45.30005 is
  // 45°30'00.5", and 90.000001 is 90°00'00.01".
  const Case cases[] = {
      {45.5, 45.3},
      {45.0 + 30.0 / 60 + 0.5 / 3600, 45.30005},
      {359.0 + 59.0 / 60 + 59.0 / 3600, 359.5959},
      {123.75, 123.45},
      {90.0 + 0.01 / 3600, 90.000001},
      {-45.5, -45.3},
      {-(12.0 + 3.0 / 60 + 4.5 / 3600), -12.03045},
      {0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(degToDms(c.deg), c.packed) << c.deg;  // built from text: exact
    EXPECT_NEAR(dmsToDeg(c.packed), c.deg, 1e-9) << c.packed;
  }
}

TEST(PackedDms, CarriesMinutesAndSecondsOfSixtyOrMore) {
  // Overflowing fields still carry: 45.7 reads as 45° 70', which is 46°10'.
  EXPECT_NEAR(dmsToDeg(45.7), 46.0 + 10.0 / 60, 1e-9);      // 70 minutes
  EXPECT_NEAR(dmsToDeg(10.0075), 10.0 + 75.0 / 3600, 1e-9); // 75 seconds
  // 12.2959999999 reads as 12°29'59.99999", within 1e-6 of 12.5°.
  EXPECT_NEAR(dmsToDeg(12.2959999999), 12.0 + 30.0 / 60, 1e-6);
}

TEST(PackedDms, NonFiniteGivesNaN) {
  EXPECT_TRUE(std::isnan(degToDms(kNaN)));
  EXPECT_TRUE(std::isnan(degToDms(kInf)));
  EXPECT_TRUE(std::isnan(dmsToDeg(-kInf)));
}

TEST(DmsParts, CarriesOnceInIntegers) {
  // 231.3400 typed is 231.5666...°, whose minutes are 33.99999999999977 in binary.
  const double typed = dmsToDeg(231.34);
  // Rounding the seconds to one decimal turns 59.99999…" into 60.0. That carries once into the
  // minutes, giving 34 and 0.0 rather than 33 and 60.0.
  auto p = dmsParts(typed, 1);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->deg, 231);
  EXPECT_EQ(p->min, 34);
  EXPECT_EQ(p->sec, 0.0);
  EXPECT_EQ(fmtDms(typed, 1), "231\xC2\xB0" "34'00.0\"");

  // 59.99995" rounds up through seconds, minutes and degrees at every precision short of 5 places.
  const double almost = 10.0 + 59.0 / 60 + 59.99995 / 3600;
  EXPECT_EQ(fmtDms(almost, 0), "11\xC2\xB0" "00'00\"");
  EXPECT_EQ(fmtDms(almost, 1), "11\xC2\xB0" "00'00.0\"");
  EXPECT_EQ(fmtDms(almost, 4), "11\xC2\xB0" "00'00.0000\"");
  EXPECT_EQ(fmtDms(almost, 5), "10\xC2\xB0" "59'59.99995\"");
  EXPECT_EQ(fmtDms(5.0 + 2.0 / 60 + 59.6 / 3600, 0), "5\xC2\xB0" "03'00\"");  // 59.6" carries
  EXPECT_EQ(fmtDms(5.0 + 3.0 / 60 + 7.0 / 3600, 1), "5\xC2\xB0" "03'07.0\"");
  EXPECT_EQ(fmtDms(0, 0), "0\xC2\xB0" "00'00\"");
  EXPECT_EQ(fmtDms(-(12.0 + 3.0 / 60 + 4.25 / 3600), 2), "-12\xC2\xB0" "03'04.25\"");
  // A value that rounds to zero loses its sign.
  EXPECT_EQ(fmtDms(-1e-9, 0), "0\xC2\xB0" "00'00\"");  // no "-0°"
  EXPECT_EQ(fmtDms(kNaN, 1), "\xE2\x80\x94");
  EXPECT_FALSE(dmsParts(kInf));

  // For negative input the degree and minute fields hold magnitudes: 33.85° splits into
  // 33°51'00.000".
  auto q = dmsParts(-33.85, 3);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->deg, 33);
  EXPECT_EQ(q->min, 51);
  EXPECT_EQ(dmsSecondsText(*q), "0.000");
}

TEST(Normalise, BearingsAndTurningAngles) {
  struct Case {
    double in, bearing, turn;
  };
  // Both ±180 give a turn of +180, and 181 gives −179. A −1e-20 bearing becomes 0, while the turn
  // keeps −1e-20.
  const Case cases[] = {
      {-360, 0, 0}, {725, 5, 5}, {360, 0, 0}, {180, 180, 180}, {-180, 180, 180},
      {181, 181, -179}, {-90, 270, -90}, {-1e-20, 0, -1e-20}, {-0.0, 0, 0}, {719.5, 359.5, -0.5},
  };
  for (const auto& c : cases) {
    const double b = normaliseBearing(c.in), t = normaliseAngle180(c.in);
    EXPECT_EQ(b, c.bearing) << c.in;
    // No bearing may come out as −0.
    EXPECT_FALSE(std::signbit(b)) << c.in;
    EXPECT_EQ(t, c.turn) << c.in;
    EXPECT_GE(b, 0);
    EXPECT_LT(b, 360);
  }
  EXPECT_FALSE(std::signbit(normaliseAngle180(-0.0)));
  EXPECT_TRUE(std::isnan(normaliseBearing(kInf)));
  EXPECT_TRUE(std::isnan(normaliseAngle180(kNaN)));
  // The minutes add to the signed degrees: −10 + 30/60 = −9.5, which normalises to 350.5.
  EXPECT_NEAR(bearingFromFields(-10, 30, 0), 350.5, 1e-12);
}

TEST(PlaneBearing, BearingDistancePolarDeflection) {
  const PlanePoint o{1000, 2000};
  // Coincident points have no bearing, so the result is NaN.
  EXPECT_TRUE(std::isnan(bearing(o, o)));
  EXPECT_EQ(bearing(o, {1000, 1990}), 270.0);  // due west, exactly
  EXPECT_EQ(bearing(o, {1010, 2000}), 0.0);
  EXPECT_EQ(bearing(o, {990, 2000}), 180.0);
  EXPECT_NEAR(bearing(o, {1010, 2010}), 45.0, 1e-12);
  EXPECT_NEAR(bearing(o, {1010, 1990}), 315.0, 1e-12);
  EXPECT_EQ(distance(o, {1003, 2004}), 5.0);

  const PlanePoint p = polar(o, 90, 10);
  EXPECT_EQ(p.n, 1000.0);  // due east keeps its northing exactly
  EXPECT_EQ(p.e, 2010.0);
  // A bearing of 30° run backwards 10 m gives easting 2000 − 10·sin 30° = 1995.
  const PlanePoint q = polar(o, 30, -10);  // negative distance runs back
  EXPECT_NEAR(q.n, 1000 - 10 * std::cos(30 * D2R), 1e-12);
  EXPECT_NEAR(q.e, 2000 - 5, 1e-12);

  // Straight on is 0; a right turn positive, a left turn negative; a full reversal is +180.
  EXPECT_NEAR(deflection({0, 0}, {10, 0}, {20, 0}), 0, 1e-12);
  EXPECT_NEAR(deflection({0, 0}, {10, 0}, {10, 10}), 90, 1e-12);
  EXPECT_NEAR(deflection({0, 0}, {10, 0}, {10, -10}), -90, 1e-12);
  EXPECT_NEAR(deflection({0, 0}, {10, 0}, {0, 0.0}), 180, 1e-12);
  EXPECT_NEAR(deflection({0, 0}, {10, 0}, {20, -0.001}), -std::atan2(0.001, 10) * R2D, 1e-12);  // small left
  // A zero-length first leg gives NaN.
  EXPECT_TRUE(std::isnan(deflection({0, 0}, {0, 0}, {1, 1})));
}

}  // namespace
}  // namespace varnel
