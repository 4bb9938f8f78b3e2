/*
 * Supplies the chi-square test of a reference variance. lnGamma feeds regGammaP, chi2Cdf calls
 * regGammaP with both arguments halved, and chi2GoodnessOfFit turns that distribution value into a
 * two-sided p-value.
 */
#include "survey/stats.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnel::survey {

double lnGamma(double z) {
  static const double c[9] = {0.99999999999980993,     676.5203681218851,     -1259.1392167224028,
                              771.32342877765313,      -176.61502916214059,   12.507343278686905,
                              -0.13857109526572012,    9.9843695780195716e-6, 1.5056327351493116e-7};
  constexpr double pi = 3.14159265358979323846;
  if (std::isnan(z)) return z;
  // Uses the reflection Γ(z)Γ(1−z) = π / sin(πz). The fabs makes the result ln|Γ| for negative
  // non-integer z.
  if (z < 0.5) return std::log(pi / std::fabs(std::sin(pi * z))) - lnGamma(1 - z);
  z -= 1;
  double x = c[0];
  for (int i = 1; i < 9; ++i) x += c[i] / (z + i);
  const double t = z + 7.5;
  return 0.5 * std::log(2 * pi) + (z + 0.5) * std::log(t) - t + std::log(x);
}

namespace {
// Enough terms for the series and the fraction to converge anywhere near the peak of the
// distribution, with room to spare; a bound, not a stopping rule.
long termLimit(double a) { return 1000 + static_cast<long>(50 * std::sqrt(std::min(a, 1e12))); }
}  // namespace

double regGammaP(double a, double x) {
  if (std::isnan(a) || std::isnan(x)) return std::numeric_limits<double>::quiet_NaN();
  if (x <= 0 || a <= 0) return 0;
  if (std::isinf(x)) return 1;
  const long limit = termLimit(a);
  // This is ln(x^a e^−x / Γ(a)), kept in logarithms so that a large a, such as 45 000, cannot
  // overflow before the final exp.
  const double lead = -x + a * std::log(x) - lnGamma(a);
  if (x < a + 1) {
    double ap = a, del = 1 / a, sum = del;
    for (long n = 0; n < limit; ++n) {
      ap += 1;
      del *= x / ap;
      sum += del;
      if (std::fabs(del) < std::fabs(sum) * 1e-15) break;
    }
    // The result is clamped to 1 so that rounding in the sum cannot push a probability above one.
    return std::min(1.0, sum * std::exp(lead));
  }
  const double tiny = 1e-300;
  // Modified Lentz: tiny stands in for a zero denominator, so the recurrence never divides by
  // zero.
  double b = x + 1 - a, c = 1 / tiny, d = 1 / b, h = d;
  for (long i = 1; i <= limit; ++i) {
    const double an = -i * (i - a);
    b += 2;
    d = an * d + b;
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1 / d;
    const double del = d * c;
    h *= del;
    if (std::fabs(del - 1) < 1e-15) break;
  }
  return std::max(0.0, 1 - std::exp(lead) * h);
}

double chi2Cdf(double x, double k) { return regGammaP(k / 2, x / 2); }

std::optional<Chi2Test> chi2GoodnessOfFit(double variance, int dof, double alpha) {
  if (dof <= 0 || !std::isfinite(variance) || variance < 0) return std::nullopt;
  Chi2Test t;
  t.dof = dof;
  t.alpha = alpha;
  // For example, dof 10 and variance 1.2 give a statistic of 12.
  t.statistic = dof * variance;
  const double F = chi2Cdf(t.statistic, dof);
  // The p-value is twice the smaller tail; for example, F = 0.98 gives p = 0.04, which fails at α
  // = 0.05.
  t.pValue = 2 * std::min(F, 1 - F);
  t.pass = t.pValue > alpha;
  return t;
}

}  // namespace varnel::survey
