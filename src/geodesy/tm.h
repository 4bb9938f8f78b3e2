// Transverse Mercator: UTM on WGS84 and the Map Grid of Australia (MGA) on GRS80.
//
// Method: Krüger's series in the third flattening n, to sixth order, in the form published by
// Karney, "Transverse Mercator with an accuracy of a few nanometers", J. Geodesy 85 (2011)
// 475-485 (doi:10.1007/s00190-011-0445-3). Forward: geodetic latitude to conformal latitude in
// closed form, then the Gauss-Schreiber projection and the series α1..α6 in the complex variable
// ξ + iη, summed by Clenshaw's method. Inverse: the series β1..β6, then conformal latitude back to
// geodetic latitude by the closed trigonometric series in n to sixth order (no iteration).
//
// Accuracy: within 3.5° of the central meridian (and far beyond, to about 3900 km) the grid
// coordinates agree with the exact Transverse Mercator (GeographicLib's TransverseMercatorExact)
// to a few nanometres, and forward followed by inverse returns the position to about 1e-15°.
// Checked in tests against GeographicLib's TransverseMercatorProj and PROJ's cs2cs.
//
// Grid constants are those of UTM and MGA: k0 = 0.9996, false easting 500 000 m, false northing
// 10 000 000 m in the southern hemisphere. On a zone's central meridian the easting is exactly
// 500 000 m; at the equator the northing is exactly 0 (latitude 0 counts as northern).
//
// All angles are decimal degrees, latitude positive north, longitude positive east. Non-finite
// input, a latitude beyond ±90°, or a zone outside 1..60, gives NaN coordinates (never an
// exception).
#pragma once

#include "geodesy/ellipsoid.h"

namespace varnel {

inline constexpr double UTM_K0 = 0.9996;
inline constexpr double UTM_FALSE_EASTING = 500000.0;
inline constexpr double UTM_FALSE_NORTHING_SOUTH = 10000000.0;

struct UtmCoord {
  double e = 0;
  double n = 0;
  int zone = 0;  // 1 to 60
  bool southern = false;
};

struct GeoCoord {
  double lat = 0;
  double lon = 0;
};

// The series constants of an ellipsoid, for verification: the third flattening n, the forward
// coefficients α1..α6 (alpha[0] is α1), the inverse coefficients β1..β6 and the rectifying radius.
// α1 for WGS84 is 8.377318206e-4.
struct TmCoefficients {
  double n = 0;
  double alpha[6] = {};
  double beta[6] = {};
  double rectifyingRadius = 0;
};
TmCoefficients tmCoefficients(const Ellipsoid& ellipsoid);

// A Transverse Mercator projection of one ellipsoid with scale k0 on the central meridian, without
// false origin. Construct once and reuse; the projection functions below hold one for each of
// WGS84 and GRS80.
class TransverseMercatorSeries {
 public:
  explicit TransverseMercatorSeries(const Ellipsoid& ellipsoid, double k0 = UTM_K0);

  // Grid x (east) and y (north) in metres of (lat, lon) about central meridian lon0, before false
  // origin. λ = lon − lon0 is reduced into [−180°, 180°].
  void forward(double lat, double lon, double lon0, double& x, double& y) const;
  // The inverse of forward.
  void inverse(double x, double y, double lon0, double& lat, double& lon) const;
  // forward, with the meridian convergence `gamma` (degrees; the angle from true north clockwise
  // to grid north, GeographicLib's sign) and the point scale `k`, both analytic: the Gauss-Schreiber
  // values corrected by the derivative of the series (Karney 2011, eqs. 25-28).
  void forward(double lat, double lon, double lon0, double& x, double& y, double& gamma, double& k) const;

  const Ellipsoid& ellipsoid() const { return ell_; }
  double k0() const { return k0_; }

 private:
  Ellipsoid ell_;
  double k0_;
  double e_;        // first eccentricity
  double kA_;       // k0 times the rectifying radius
  double alp_[7];   // 1-based
  double bet_[7];
  double del_[7];   // conformal to geodetic latitude
};

// (zone − 1)·6 − 180 + 3 degrees.
double utmCentralMeridian(int zone);
// The zone of a longitude: lon brought into [−180, 180) by whole turns, then floor((lon+180)/6)+1.
// A zone boundary belongs to the zone to its east (150° is zone 56); 180° and −180° are zone 1.
// 0 for a non-finite longitude.
int utmZoneFromLon(double lon);

// Grid coordinates in the given zone (which need not be the zone that holds the longitude).
// `southern` is lat < 0. utm* use WGS84, mga* GRS80.
UtmCoord utmForward(double lat, double lon, int zone);
UtmCoord mgaForward(double lat, double lon, int zone);
// Geodetic position of grid coordinates. The MGA inverse assumes the southern hemisphere unless
// told otherwise; the UTM inverse the northern.
GeoCoord utmInverse(double e, double n, int zone, bool southern = false);
GeoCoord mgaInverse(double e, double n, int zone, bool southern = true);

// The projections themselves, for callers that need many points or other constants.
const TransverseMercatorSeries& utmSeries();
const TransverseMercatorSeries& mgaSeries();

}  // namespace varnel
