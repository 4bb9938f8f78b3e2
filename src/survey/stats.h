// The chi-square test of a least-squares adjustment's reference variance and the special functions
// behind it.
//
// Method: P(a, x), the regularised lower incomplete gamma function, by its power series for
// x < a + 1 and by the continued fraction for Q = 1 - P (modified Lentz) otherwise (Numerical
// Recipes, 3rd ed., 6.2). Both run until the next term no longer changes the sum in the 15th digit,
// with a bound that grows with sqrt(a): near x = a the series needs about sqrt(2 a ln 1e16) terms,
// some two thousand at a = 45 000, so a fixed count of a few hundred would stop early and report
// P(45000, 45000) as 0.33 instead of 0.50. ln Gamma is Lanczos' approximation (g = 7, nine
// coefficients, about 15 significant digits) with the reflection formula below 0.5.
#pragma once

#include <optional>

namespace varnel::survey {

double lnGamma(double z);
// P(a, x); 0 for x <= 0 or a <= 0; NaN for NaN input.
double regGammaP(double a, double x);
// The chi-square distribution function with k degrees of freedom: P(k/2, x/2).
double chi2Cdf(double x, double k);

struct Chi2Test {
  double statistic = 0;  // dof * sigma0^2
  int dof = 0;
  double pValue = 0;     // two-sided
  bool pass = false;     // p > alpha
  double alpha = 0.05;
};
// None when dof <= 0 or the variance is negative or not finite.
std::optional<Chi2Test> chi2GoodnessOfFit(double referenceVariance, int dof, double alpha = 0.05);

}  // namespace varnel::survey
