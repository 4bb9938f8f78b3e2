#include "geodesy/geocentric.h"

#include <cmath>

#include "geodesy/tm.h"
#include "geom/angles.h"

namespace varnel {

Ecef geodeticToEcef(const Geodetic& g, const Ellipsoid& ell) {
  const double e2 = ell.e2();
  const double phi = g.lat * D2R, lam = g.lon * D2R;
  const double sphi = std::sin(phi), cphi = std::cos(phi);
  const double nu = ell.a / std::sqrt(1 - e2 * sphi * sphi);
  return {(nu + g.h) * cphi * std::cos(lam), (nu + g.h) * cphi * std::sin(lam), (nu * (1 - e2) + g.h) * sphi};
}

Geodetic ecefToGeodetic(const Ecef& q, const Ellipsoid& ell) {
  const double a = ell.a, b = ell.b(), e2 = ell.e2();
  const double ep2 = (a * a - b * b) / (b * b);
  const double p = std::hypot(q.x, q.y);
  if (p < 1e-9) {
    Geodetic g;
    g.lat = q.z < 0 ? -90.0 : 90.0;
    g.lon = 0;
    g.h = std::fabs(q.z) - b;
    return g;
  }
  const double lam = std::atan2(q.y, q.x);
  // Bowring's closed form gives the latitude to about 1e-10 rad near the surface; one more step of
  // the same formula from that latitude's reduced latitude brings it to the limit of doubles.
  double theta = std::atan2(q.z * a, p * b);
  double phi = 0;
  for (int step = 0; step < 2; ++step) {
    const double st = std::sin(theta), ct = std::cos(theta);
    phi = std::atan2(q.z + ep2 * b * st * st * st, p - e2 * a * ct * ct * ct);
    theta = std::atan2((1 - ell.f) * std::sin(phi), std::cos(phi));  // reduced latitude of phi
  }
  const double sphi = std::sin(phi), cphi = std::cos(phi);
  const double nu = a / std::sqrt(1 - e2 * sphi * sphi);
  // Height from whichever of p and z is better conditioned at this latitude.
  const double h = std::fabs(cphi) > 0.7 ? p / cphi - nu : q.z / sphi - nu * (1 - e2);
  return {phi * R2D, lam * R2D, h};
}

Enu ecefVectorToEnu(const Ecef& v, double baseLat, double baseLon) {
  const double sp = std::sin(baseLat * D2R), cp = std::cos(baseLat * D2R);
  const double sl = std::sin(baseLon * D2R), cl = std::cos(baseLon * D2R);
  return {-sl * v.x + cl * v.y, -sp * cl * v.x - sp * sl * v.y + cp * v.z, cp * cl * v.x + cp * sl * v.y + sp * v.z};
}

Ecef enuVectorToEcef(const Enu& v, double baseLat, double baseLon) {
  const double sp = std::sin(baseLat * D2R), cp = std::cos(baseLat * D2R);
  const double sl = std::sin(baseLon * D2R), cl = std::cos(baseLon * D2R);
  return {-sl * v.e - sp * cl * v.n + cp * cl * v.u, cl * v.e - sp * sl * v.n + cp * sl * v.u, cp * v.n + sp * v.u};
}

ReducedBaseline reduceGnssBaseline(double baseN, double baseE, int zone, const Ecef& baseline) {
  const GeoCoord g = mgaInverse(baseE, baseN, zone, true);
  const Enu enu = ecefVectorToEnu(baseline, g.lat, g.lon);
  return {enu.n, enu.e, enu.u};
}

}  // namespace varnel
