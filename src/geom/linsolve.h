// The small dense linear solver the fits share.
#pragma once

#include <optional>
#include <vector>

namespace varnel {

// Solves the square system a·x = b (a in row-major order, n×n with n = b.size()) by Gaussian
// elimination with partial pivoting. Empty when the sizes disagree, an entry is not finite or the
// system is singular (a pivot's magnitude below 1e-12).
std::optional<std::vector<double>> solveLinear(std::vector<double> a, std::vector<double> b);

}  // namespace varnel
