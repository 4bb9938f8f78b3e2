#include "geom/fixed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

namespace varnel {
namespace {

struct FixedCase {
  double x;
  int decimals;
  const char* text;
};

TEST(FormatFixed, RoundsTheExactBinaryValueTiesAwayFromZero) {
  const FixedCase cases[] = {
      {2.5, 0, "3"},          // exact tie: away from zero (printf gives "2")
      {-2.5, 0, "-3"},
      {3.5, 0, "4"},
      {0.5, 0, "1"},
      {0.125, 2, "0.13"},     // exactly representable tie
      {-0.125, 2, "-0.13"},
      {0.375, 2, "0.38"},
      {1.005, 2, "1.00"},     // the double is 1.00499999999999989...
      {2.675, 2, "2.67"},     // 2.67499999999999982...
      {1.0000000000000002, 15, "1.000000000000000"},
      {0.1, 20, "0.10000000000000000555"},
      {9.9995, 3, "9.999"},   // 9.99949999999999938...
      {9.9996, 3, "10.000"},  // the carry runs through the point
      {999999.9999996, 6, "1000000.000000"},
      {999999.9999995, 6, "999999.999999"},  // 999999.99999949999...
      {12345.678, 0, "12346"},
      {0, 3, "0.000"},
      {-0.0, 2, "0.00"},
      {-0.0004, 3, "0.000"},  // a readout never shows negative zero
      {-0.0005, 3, "-0.001"}, // 0.0005 is 0.000500000000000000010...: above the tie
      {1e21, 2, "1000000000000000000000.00"},
      {5e-324, 3, "0.000"},
      {6250948.345488558, 3, "6250948.345"},
      {7.0, -2, "7"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatFixed(c.x, c.decimals), c.text) << c.x << " at " << c.decimals;
}

TEST(FormatFixed, NonFiniteIsADash) {
  EXPECT_EQ(formatFixed(std::numeric_limits<double>::quiet_NaN(), 3), "\xE2\x80\x94");
  EXPECT_EQ(formatFixed(std::numeric_limits<double>::infinity(), 0), "\xE2\x80\x94");
}

// Off the ties, the exact value's nearest text is what glibc printf prints: compare on random
// values of every magnitude a survey sees.
TEST(FormatFixed, AgreesWithPrintfAwayFromTies) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> mant(-1, 1);
  std::uniform_int_distribution<int> expo(-8, 9), dec(0, 8);
  for (int i = 0; i < 20000; ++i) {
    const double x = mant(rng) * std::pow(10.0, expo(rng));
    const int d = dec(rng);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", d, x);
    std::string expected = buf;
    if (expected.find_first_not_of("-0.") == std::string::npos && expected[0] == '-') expected.erase(0, 1);
    ASSERT_EQ(formatFixed(x, d), expected) << x << " at " << d;
  }
}

TEST(FormatFixed, GroupsThousands) {
  EXPECT_EQ(formatFixedGrouped(1234567.8916, 3), "1,234,567.892");
  EXPECT_EQ(formatFixedGrouped(-334368.6336, 3), "-334,368.634");
  EXPECT_EQ(formatFixedGrouped(999.9996, 3), "1,000.000");
  EXPECT_EQ(formatFixedGrouped(12, 0), "12");
}

TEST(FormatShortest, ReadsBackToTheSameDouble) {
  EXPECT_EQ(formatShortest(334368.633647252), "334368.633647252");
  EXPECT_EQ(formatShortest(0.1), "0.1");
  EXPECT_EQ(formatShortest(500000.0), "500000");
  EXPECT_EQ(formatShortest(-0.0), "-0");
  EXPECT_EQ(formatShortest(1e-7), "1e-07");
  EXPECT_EQ(formatShortest(1e300), "1e+300");
}

}  // namespace
}  // namespace varnel
