// Areas read off plan labels.
#include <gtest/gtest.h>

#include "cadastre/text.h"

using namespace varnel::cadastre;

// Each case pairs a label with the square metres parseAreaText must return, or nullopt where the
// text must not be read as an area. Hectare rows expect a factor of 10 000, so 12.34 ha gives
// 123400 and 2 hectares gives 20000. A bare number, trailing letters, a sign or a second decimal
// point all give nullopt.
TEST(AreaText, LabelsAndNonLabels) {
  struct Case {
    const char* text;
    std::optional<double> m2;
  } cases[] = {
      {"612.3 m\xC2\xB2", 612.3},
      {"1,234.5 m2", 1234.5},
      {"12.34 ha", 123400},
      {"612.3", std::nullopt},
      {"  1 234 sq m ", 1234},
      {"2 hectares", 20000},
      {"2 Hectare.", 20000},
      {"5ha)", 50000},
      {"612.3\xC2\xA0m\xC2\xB2", 612.3},
      {"0.5 Square Metres", 0.5},
      {"7 square meter", 7},
      {"12 sq.m.", 12},
      {"12 SQM", 12},
      {"3 m^2 (approx)", 3},
      {"45 sq metres", 45},
      {"5 har", std::nullopt},
      {"5 m2x", std::nullopt},
      {"-5 m2", std::nullopt},
      {"m2", std::nullopt},
      {"LOT 5", std::nullopt},
      {"", std::nullopt},
      {"1.2.3 m2", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto v = parseAreaText(c.text);
    ASSERT_EQ(v.has_value(), c.m2.has_value()) << c.text;
    if (v) {
      // The tolerance scales with the expected value at 1e-9. For 123400 that allows about 0.0001,
      // and for 0.5 it allows 5e-10.
      EXPECT_NEAR(*v, *c.m2, 1e-9 * *c.m2) << c.text;
    }
  }
}

TEST(AreaText, WholeNumbers) {
  struct Case {
    const char* text;
    std::optional<double> v;
  } cases[] = {{"12.5", 12.5}, {" -3 ", -3}, {"1e3", 1000}, {"1e999", std::nullopt}, {"nan", std::nullopt},
               {"inf", std::nullopt}, {"12abc", std::nullopt}, {"", std::nullopt}, {"0x10", std::nullopt}};
  // A sign, blanks and an exponent are accepted. Overflow, nan, inf, trailing text and hex give
  // nullopt.
  for (const auto& c : cases) EXPECT_EQ(wholeNumber(c.text), c.v) << c.text;
}
