// MGA point scale factor, grid convergence, height factor and the combined scale factor.
//
// Method: point scale k and convergence γ are analytic, from the Krüger series of tm.h and its
// derivative (Karney 2011), not from finite differences, so they are good to about 1e-15. The
// height (sea-level) factor uses a mean earth radius of 6 371 000 m.
//
// Sign of the convergence: γ is the grid bearing of true north, 0 on the central meridian and
// negative when true north lies west of grid north (west of the central meridian in the southern
// hemisphere). GeographicLib's TransverseMercatorProj reports the opposite sign.
//
// A ground distance times the combined factor is the grid distance; a grid distance divided by it
// is the ground distance.
#pragma once

namespace varnel {

inline constexpr double MEAN_EARTH_RADIUS = 6371000.0;

struct GridFactors {
  double scaleFactor = 0;  // point scale factor k
  double convergence = 0;  // degrees
  double combined = 0;     // k × height factor
};

double zoneCentralMeridian(int zone);
// MGA (GRS80) in the given zone; NaN for non-finite input or a zone outside 1..60.
double pointScaleFactor(double lat, double lon, int zone);
double gridConvergence(double lat, double lon, int zone);
// R / (R + h); NaN for non-finite h or h <= −R.
double heightFactor(double h);
double combinedScaleFactor(double lat, double lon, int zone, double h);
// The factors at MGA grid coordinates (southern hemisphere) in `zone`, with height h.
GridFactors mgaGridFactors(double n, double e, int zone, double h = 0);

}  // namespace varnel
