// OptNum: an optional number in 8 bytes. Absent is NaN, which no JSON file can hold, so every
// number read from a file is present and every NaN a computation leaves is treated as absent.
#pragma once

#include <cmath>
#include <limits>

namespace varnel {

struct OptNum {
  double v = std::numeric_limits<double>::quiet_NaN();
  OptNum() = default;
  OptNum(double x) : v(x) {}  // NOLINT: implicit by design, like std::optional
  bool has() const { return !std::isnan(v); }
  explicit operator bool() const { return has(); }
  double value() const { return v; }
  double valueOr(double d) const { return has() ? v : d; }
  void reset() { v = std::numeric_limits<double>::quiet_NaN(); }
  friend bool operator==(const OptNum& a, const OptNum& b) {
    return a.has() == b.has() && (!a.has() || a.v == b.v);
  }
};

}  // namespace varnel
