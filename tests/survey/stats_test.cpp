/*
 * Checks the regularised lower incomplete gamma function and lnGamma against scipy when Python has
 * it. It also covers a large-parameter case, edge inputs, and the chi-square goodness-of-fit test
 * built on these functions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "../support/tool.h"
#include "survey/stats.h"

namespace varnel::survey {
namespace {

struct AX {
  double a, x;
};
// The pairs span a tiny shape, x far above and below a, and x at the peak for very large a.
const AX kCases[] = {{0.5, 0.1},  {0.5, 2},     {1, 1},       {2.5, 1.5},    {5, 5},         {5, 12},
                     {10, 3},     {18.5, 18.5}, {50, 40},     {50, 65},      {250, 240},     {1000, 1010},
                     {5000, 4900}, {22500, 22500}, {45000, 45000}, {45000, 44500}, {150000, 151000}, {3, 0.001}};

TEST(Stats, RegGammaAgainstScipy) {
  if (!testtool::havePythonModule("scipy")) GTEST_SKIP() << "no scipy";
  std::string input;
  for (const auto& c : kCases) input += std::to_string(c.a) + " " + std::to_string(c.x) + "\n";
  const std::string script =
      "import sys; from scipy.special import gammainc, gammaln\n"
      "for l in sys.stdin:\n"
      "  a,x=map(float,l.split()); print(repr(float(gammainc(a,x))), repr(float(gammaln(a))))\n";
  const auto out = testtool::runTool(std::string(testtool::SYSTEM_PYTHON) + " -c '" + script + "'", input);
  ASSERT_TRUE(out);
  std::istringstream in(*out);
  for (const auto& c : kCases) {
    double p = 0, lg = 0;
    ASSERT_TRUE(in >> p >> lg);
    // The values are re-parsed from the same to_string text sent to Python, so both sides evaluate
    // identical inputs, with 0.001 sent as "0.001000".
    const double a = std::stod(std::to_string(c.a)), x = std::stod(std::to_string(c.x));
    // The tolerance mixes an absolute 1e-12 with a relative 1e-9.
    EXPECT_NEAR(regGammaP(a, x), p, 1e-12 + 1e-9 * p) << a << " " << x;
    EXPECT_NEAR(lnGamma(a), lg, 1e-13 * std::max(1.0, std::fabs(lg))) << a;
  }
}

TEST(Stats, LargeRedundancyConvergesNearOneHalf) {
  // At the peak of a large-dof distribution the series needs thousands of terms.
  EXPECT_NEAR(regGammaP(45000, 45000), 0.5, 0.002);
  // A chi-square CDF on k degrees of freedom equals P(k/2, x/2), so this is the same point as the
  // line above.
  EXPECT_NEAR(chi2Cdf(90000, 90000), 0.5, 0.002);
}

TEST(Stats, EdgesAndChiSquare) {
  // A zero x or a non-positive shape gives 0, while NaN propagates.
  EXPECT_EQ(regGammaP(2, 0), 0);
  EXPECT_EQ(regGammaP(0, 2), 0);
  EXPECT_EQ(regGammaP(-1, 2), 0);
  EXPECT_TRUE(std::isnan(regGammaP(std::nan(""), 1)));
  EXPECT_NEAR(lnGamma(0.5), std::log(std::sqrt(3.14159265358979323846)), 1e-14);
  EXPECT_NEAR(lnGamma(0.25), std::lgamma(0.25), 1e-13);

  // Variance factor 1 on 10 dof gives a statistic of 1·10. The p-value is two-sided, 2·min(F,
  // 1−F), with F = P(5, 5).
  const auto t = chi2GoodnessOfFit(1, 10);
  ASSERT_TRUE(t);
  const double F = regGammaP(5, 5);
  EXPECT_DOUBLE_EQ(t->statistic, 10);
  EXPECT_DOUBLE_EQ(t->pValue, 2 * std::min(F, 1 - F));
  EXPECT_TRUE(t->pass);
  // Zero dof and a negative or NaN variance factor give no result.
  EXPECT_FALSE(chi2GoodnessOfFit(1, 0));
  EXPECT_FALSE(chi2GoodnessOfFit(-0.1, 5));
  EXPECT_FALSE(chi2GoodnessOfFit(std::nan(""), 5));
  EXPECT_FALSE(chi2GoodnessOfFit(9, 40)->pass);  // sigma0 = 3 on 40 dof fails
}

}  // namespace
}  // namespace varnel::survey
