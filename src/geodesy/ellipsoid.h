// Reference ellipsoids.
//
// GRS80 defines MGA on both GDA94 and GDA2020; WGS84 is used only for generic UTM. The two differ
// only in flattening (grid coordinates move well under a millimetre in Australia).
#pragma once

#include <cmath>

namespace varnel {

struct Ellipsoid {
  double a = 6378137.0;  // semi-major axis, m
  double f = 0;          // flattening
  constexpr double b() const { return a * (1 - f); }
  constexpr double e2() const { return f * (2 - f); }  // first eccentricity squared
  constexpr double n() const { return f / (2 - f); }   // third flattening
};

inline constexpr Ellipsoid WGS84{6378137.0, 1.0 / 298.257223563};
inline constexpr Ellipsoid GRS80{6378137.0, 1.0 / 298.257222101};

}  // namespace varnel
