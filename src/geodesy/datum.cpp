/*
 * Shifts geodetic coordinates between GDA94 and GDA2020. It goes to GRS80 geocentric coordinates,
 * applies the Helmert step of transform7 and returns to geodetic.
 */
#include "geodesy/datum.h"

#include "geom/angles.h"

namespace varnel {

Ecef transform7(const Ecef& p, const SevenParam& q, bool inverse) {
  const double sg = inverse ? -1.0 : 1.0;
  // Rotations arrive in arc-seconds and scale in ppm, so both become radians and a plain ratio.
  // The sign sg flips every parameter for the inverse.
  const double as = D2R / 3600.0;
  const double tx = sg * q.tx, ty = sg * q.ty, tz = sg * q.tz;
  const double rx = sg * q.rx * as, ry = sg * q.ry * as, rz = sg * q.rz * as;
  const double k = 1 + sg * q.s * 1e-6;
  return {tx + k * (p.x + rz * p.y - ry * p.z), ty + k * (-rz * p.x + p.y + rx * p.z),
          tz + k * (ry * p.x - rx * p.y + p.z)};
}

Geodetic gda94ToGda2020(const Geodetic& g) { return ecefToGeodetic(transform7(geodeticToEcef(g))); }

Geodetic gda2020ToGda94(const Geodetic& g) {
  return ecefToGeodetic(transform7(geodeticToEcef(g), GDA94_TO_GDA2020, true));
}

}  // namespace varnel
