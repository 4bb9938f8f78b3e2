/*
 * Solves the inverse and direct geodesic problems on an ellipsoid by Vincenty's iterations on the
 * auxiliary sphere, refining one angle until it changes by at most 1e-12 rad. Latitudes and
 * longitudes are in degrees, and bearings pass through normaliseBearing. Invalid input gives an
 * empty result.
 */
#include "geodesy/geodesic.h"

#include <cmath>
#include <limits>

#include "geom/angles.h"

namespace varnel {

namespace {
bool badLatLon(double lat, double lon) { return !std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > 90; }
}  // namespace

std::optional<GeodeticInverse> vincentyInverse(double lat1, double lon1, double lat2, double lon2,
                                               const Ellipsoid& ell) {
  if (badLatLon(lat1, lon1) || badLatLon(lat2, lon2)) return std::nullopt;
  const double a = ell.a, f = ell.f, b = ell.b();
  const double U1 = std::atan((1 - f) * std::tan(lat1 * D2R));
  const double U2 = std::atan((1 - f) * std::tan(lat2 * D2R));
  const double sU1 = std::sin(U1), cU1 = std::cos(U1), sU2 = std::sin(U2), cU2 = std::cos(U2);
  // The longitude difference is wrapped by remainder, so lon1 = 179 and lon2 = −179 give L = 2°
  // rather than −358°.
  const double L = std::remainder(lon2 - lon1, 360.0) * D2R;
  double lam = L;
  double sSig = 0, cSig = 0, sig = 0, cos2a = 0, c2sm = 0, sLam = 0, cLam = 0;
  bool converged = false;
  for (int it = 0; it < 1000; ++it) {
    sLam = std::sin(lam);
    cLam = std::cos(lam);
    sSig = std::hypot(cU2 * sLam, cU1 * sU2 - sU1 * cU2 * cLam);
    // A zero angular distance means the points coincide, so the distance is 0 and both bearings
    // are NaN.
    if (sSig == 0) {
      const double nan = std::numeric_limits<double>::quiet_NaN();
      return GeodeticInverse{0, nan, nan};
    }
    cSig = sU1 * sU2 + cU1 * cU2 * cLam;
    sig = std::atan2(sSig, cSig);
    const double sAlpha = cU1 * cU2 * sLam / sSig;
    cos2a = 1 - sAlpha * sAlpha;
    // cos²α is 0 only for a geodesic along the equator, where this term would divide by zero, so
    // it is taken as 0.
    c2sm = cos2a != 0 ? cSig - 2 * sU1 * sU2 / cos2a : 0;
    const double C = f / 16 * cos2a * (4 + f * (4 - 3 * cos2a));
    const double prev = lam;
    lam = L + (1 - C) * f * sAlpha * (sig + C * sSig * (c2sm + C * cSig * (-1 + 2 * c2sm * c2sm)));
    if (std::fabs(lam) > PI) break;  // the iteration has left the valid range: near-antipodal
    if (std::fabs(lam - prev) <= 1e-12) {
      converged = true;
      break;
    }
  }
  // A run that leaves the range or uses up 1000 steps returns empty, so callers must allow for no
  // answer between nearly antipodal points.
  if (!converged) return std::nullopt;
  // Sine and cosine are taken again from the final λ, since the loop's values belong to the step
  // before it.
  sLam = std::sin(lam);
  cLam = std::cos(lam);
  const double u2 = cos2a * (a * a - b * b) / (b * b);
  const double A = 1 + u2 / 16384 * (4096 + u2 * (-768 + u2 * (320 - 175 * u2)));
  const double B = u2 / 1024 * (256 + u2 * (-128 + u2 * (74 - 47 * u2)));
  const double dSig = B * sSig * (c2sm + B / 4 * (cSig * (-1 + 2 * c2sm * c2sm) -
                                                  B / 6 * c2sm * (-3 + 4 * sSig * sSig) * (-3 + 4 * c2sm * c2sm)));
  GeodeticInverse r;
  // A and B are series in u² (the second eccentricity squared, scaled by cos²α). They turn the
  // spherical arc σ, less its correction dSig, into the ellipsoidal length.
  r.distance = b * A * (sig - dSig);
  r.initialBearing = normaliseBearing(std::atan2(cU2 * sLam, cU1 * sU2 - sU1 * cU2 * cLam) * R2D);
  r.finalBearing = normaliseBearing(std::atan2(cU1 * sLam, -sU1 * cU2 + cU1 * sU2 * cLam) * R2D);
  return r;
}

std::optional<GeodeticDirect> vincentyDirect(double lat1, double lon1, double azimuth, double distance,
                                             const Ellipsoid& ell) {
  if (badLatLon(lat1, lon1) || !std::isfinite(azimuth) || !std::isfinite(distance)) return std::nullopt;
  const double a = ell.a, f = ell.f, b = ell.b();
  const double a1 = azimuth * D2R;
  const double sA1 = std::sin(a1), cA1 = std::cos(a1);
  const double tU1 = (1 - f) * std::tan(lat1 * D2R);
  const double cU1 = 1 / std::sqrt(1 + tU1 * tU1), sU1 = tU1 * cU1;
  // sig1 is the arc on the auxiliary sphere from the equator to the start point along the
  // geodesic. sAlpha is the sine of the geodesic's azimuth where it crosses the equator.
  const double sig1 = std::atan2(tU1, cA1);
  const double sAlpha = cU1 * sA1;
  const double cos2a = 1 - sAlpha * sAlpha;
  const double u2 = cos2a * (a * a - b * b) / (b * b);
  const double A = 1 + u2 / 16384 * (4096 + u2 * (-768 + u2 * (320 - 175 * u2)));
  const double B = u2 / 1024 * (256 + u2 * (-128 + u2 * (74 - 47 * u2)));
  // The first guess treats the arc as spherical, and the loop then adds the correction dSig. If
  // 1000 steps pass without settling, the last value is used as it stands.
  double sig = distance / (b * A);
  double sSig = 0, cSig = 0, c2sm = 0;
  for (int it = 0; it < 1000; ++it) {
    c2sm = std::cos(2 * sig1 + sig);
    sSig = std::sin(sig);
    cSig = std::cos(sig);
    const double dSig = B * sSig * (c2sm + B / 4 * (cSig * (-1 + 2 * c2sm * c2sm) -
                                                    B / 6 * c2sm * (-3 + 4 * sSig * sSig) * (-3 + 4 * c2sm * c2sm)));
    const double prev = sig;
    sig = distance / (b * A) + dSig;
    if (std::fabs(sig - prev) <= 1e-12) break;
  }
  c2sm = std::cos(2 * sig1 + sig);
  sSig = std::sin(sig);
  cSig = std::cos(sig);
  const double t = sU1 * sSig - cU1 * cSig * cA1;
  const double phi2 = std::atan2(sU1 * cSig + cU1 * sSig * cA1, (1 - f) * std::hypot(sAlpha, t));
  const double lam = std::atan2(sSig * sA1, cU1 * cSig - sU1 * sSig * cA1);
  const double C = f / 16 * cos2a * (4 + f * (4 - 3 * cos2a));
  const double L = lam - (1 - C) * f * sAlpha * (sig + C * sSig * (c2sm + C * cSig * (-1 + 2 * c2sm * c2sm)));
  double lon2 = std::remainder(lon1 + L * R2D, 360.0);
  // remainder leaves results in [−180, 180]. A result of exactly 180 (say lon1 = 170 plus 10°)
  // becomes −180, so the range is [−180, 180).
  if (lon2 >= 180) lon2 -= 360;
  GeodeticDirect r;
  r.lat = phi2 * R2D;
  r.lon = lon2;
  r.finalBearing = normaliseBearing(std::atan2(sAlpha, -t) * R2D);
  return r;
}

}  // namespace varnel
