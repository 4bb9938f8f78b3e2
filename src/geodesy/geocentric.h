// Geocentric (ECEF) and local east/north/up coordinates, and the reduction of a GNSS baseline to
// local ground components.
//
// Method: geodetic to ECEF in closed form; ECEF to geodetic by Bowring's formula (B. R. Bowring,
// "Transformation from spatial to geographical coordinates", Survey Review 23 (1976) 323-327) with
// one refinement step, good to about 1e-15 rad in latitude and 1 nm in height for any point within
// a few thousand kilometres of the ellipsoid. ENU is the usual rotation at a base latitude and
// longitude (its inverse is the transpose).
#pragma once

#include "geodesy/ellipsoid.h"

namespace varnel {

struct Geodetic {
  double lat = 0;  // degrees
  double lon = 0;  // degrees, east positive
  double h = 0;    // ellipsoidal height, m
};
struct Ecef {
  double x = 0, y = 0, z = 0;
};
struct Enu {
  double e = 0, n = 0, u = 0;
};
struct ReducedBaseline {
  double dn = 0, de = 0, du = 0;
};

Ecef geodeticToEcef(const Geodetic& g, const Ellipsoid& ell = GRS80);
// On the polar axis (within 1e-9 m of it) the latitude is ±90 (+ for z = 0), the longitude 0.
Geodetic ecefToGeodetic(const Ecef& p, const Ellipsoid& ell = GRS80);

// A geocentric vector rotated into east/north/up at (baseLat, baseLon), and back.
Enu ecefVectorToEnu(const Ecef& v, double baseLat, double baseLon);
Ecef enuVectorToEcef(const Enu& v, double baseLat, double baseLon);

// A GNSS baseline (ECEF vector) as local ΔN, ΔE, ΔUp at a base given by MGA grid coordinates
// (southern hemisphere) in `zone`. North is geodetic north: grid convergence and point scale are
// not applied (a few millimetres per kilometre at most over the short baselines of a network).
ReducedBaseline reduceGnssBaseline(double baseN, double baseE, int zone, const Ecef& baseline);

}  // namespace varnel
