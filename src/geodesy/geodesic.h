// Geodesics on GRS80 by Vincenty's formulae.
//
// Method: T. Vincenty, "Direct and inverse solutions of geodesics on the ellipsoid with
// application of nested equations", Survey Review 23 (1975) 88-93. Iterated to 1e-12 rad (at most
// 1000 steps); good to a fraction of a millimetre for any pair of points that are not nearly
// antipodal. Near-antipodal pairs, where the inverse iteration does not converge, give no answer
// rather than a wrong one.
//
// Azimuths are degrees clockwise from true north in [0, 360); latitudes and longitudes degrees.
#pragma once

#include <optional>

#include "geodesy/ellipsoid.h"

namespace varnel {

struct GeodeticInverse {
  double distance = 0;        // m
  double initialBearing = 0;  // forward azimuth at point 1
  double finalBearing = 0;    // forward azimuth at point 2
};
struct GeodeticDirect {
  double lat = 0, lon = 0;
  double finalBearing = 0;
};

// Empty for non-finite input, a latitude beyond ±90°, or a near-antipodal pair on which the
// iteration does not converge. Coincident points give distance 0 and NaN azimuths.
std::optional<GeodeticInverse> vincentyInverse(double lat1, double lon1, double lat2, double lon2,
                                               const Ellipsoid& ell = GRS80);
// The point `distance` metres from (lat1, lon1) along `azimuth`; longitude in [−180, 180). Empty
// for non-finite input or a latitude beyond ±90°.
std::optional<GeodeticDirect> vincentyDirect(double lat1, double lon1, double azimuth, double distance,
                                             const Ellipsoid& ell = GRS80);

}  // namespace varnel
