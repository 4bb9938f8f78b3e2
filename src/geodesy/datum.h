// GDA94 <-> GDA2020 by the national 7-parameter conformal transformation.
//
// Method: geodetic -> ECEF (GRS80) -> Helmert transformation in the coordinate-frame rotation
// convention -> geodetic. Parameters are the published national ones (ICSM, GDA2020 Technical
// Manual; EPSG:8048). The inverse applies the negated parameters, which is exact to far below a
// micrometre at these magnitudes. Horizontal only in use: heights on AHD are never changed by the
// job operations (the ellipsoidal height passed through here changes by millimetres).
//
// Accuracy: agrees with PROJ (cs2cs EPSG:4283 EPSG:7844) to about 1e-9 arc-seconds. In Sydney the
// shift is about 1.41 m north and 0.50 m east.
#pragma once

#include "geodesy/geocentric.h"

namespace varnel {

struct SevenParam {
  double tx = 0, ty = 0, tz = 0;  // m
  double rx = 0, ry = 0, rz = 0;  // arc-seconds, coordinate-frame rotation
  double s = 0;                   // ppm
};

inline constexpr SevenParam GDA94_TO_GDA2020{0.06155, -0.01087, -0.04019, -0.0394924, -0.0327221, -0.0328979,
                                             -0.009994};

// x' = t + (1 + s)·R·x with R the small-angle coordinate-frame rotation; `inverse` negates every
// parameter.
Ecef transform7(const Ecef& p, const SevenParam& params = GDA94_TO_GDA2020, bool inverse = false);

Geodetic gda94ToGda2020(const Geodetic& g);
Geodetic gda2020ToGda94(const Geodetic& g);

}  // namespace varnel
