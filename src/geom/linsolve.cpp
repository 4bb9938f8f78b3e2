/*
 * Solves the n-by-n system a·x = b, with a in row-major order, by Gaussian elimination with
 * partial pivoting on the by-value copies, then back substitution. Mismatched sizes, any
 * non-finite entry, or a pivot under 1e-12 in magnitude give none.
 */
#include "geom/linsolve.h"

#include <cmath>
#include <utility>

namespace varnel {

std::optional<std::vector<double>> solveLinear(std::vector<double> a, std::vector<double> b) {
  const std::size_t n = b.size();
  if (n == 0 || a.size() != n * n) return std::nullopt;
  for (double v : a)
    if (!std::isfinite(v)) return std::nullopt;
  for (double v : b)
    if (!std::isfinite(v)) return std::nullopt;
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t piv = col;
    // Taking the largest-magnitude pivot in the column limits the growth of rounding error.
    for (std::size_t r = col + 1; r < n; ++r)
      if (std::fabs(a[r * n + col]) > std::fabs(a[piv * n + col])) piv = r;
    if (std::fabs(a[piv * n + col]) < 1e-12) return std::nullopt;
    if (piv != col) {
      for (std::size_t c = 0; c < n; ++c) std::swap(a[piv * n + c], a[col * n + c]);
      std::swap(b[piv], b[col]);
    }
    for (std::size_t r = col + 1; r < n; ++r) {
      const double f = a[r * n + col] / a[col * n + col];
      if (f == 0) continue;
      for (std::size_t c = col; c < n; ++c) a[r * n + c] -= f * a[col * n + c];
      b[r] -= f * b[col];
    }
  }
  std::vector<double> x(n);
  // i-- > 0 counts an unsigned index down through 0 without wrapping into the loop.
  for (std::size_t i = n; i-- > 0;) {
    double s = b[i];
    for (std::size_t c = i + 1; c < n; ++c) s -= a[i * n + c] * x[c];
    x[i] = s / a[i * n + i];
  }
  return x;
}

}  // namespace varnel
