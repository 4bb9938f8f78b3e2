/*
 * Reduces one total-station observation from a setup to a horizontal distance, a height
 * difference, a grid bearing, target coordinates and, when possible, a target level, with the
 * optional curvature and refraction correction.
 */
#include "survey/reduce.h"

#include <cmath>

#include "geom/angles.h"

namespace varnel::survey {

double curvatureRefractionCorrection(double d, double k) {
  // A non-finite distance gives 0, so the correction never turns a height into NaN. At 1000 m with
  // k = 0.13 the correction is 0.87 × 1e6 / 12 742 000 ≈ 0.068 m.
  if (!std::isfinite(d)) return 0;
  return (1 - k) * d * d / (2 * EARTH_RADIUS);
}

ReduceOutcome reduceObservation(const Setup& s, const RawObservation& o) {
  ReduceOutcome out;
  OptNum z;
  // A finite zenith angle is preferred; otherwise a vertical angle V becomes Z = 90 − V, so V = 2°
  // gives Z = 88°.
  if (o.zenith.has() && std::isfinite(o.zenith.value())) z = o.zenith;
  else if (o.vertical.has() && std::isfinite(o.vertical.value())) z = 90 - o.vertical.value();
  const bool haveSlope = o.slopeDist.has() && std::isfinite(o.slopeDist.value());
  double hd = 0;
  OptNum dh;
  if (o.horizontalDist.has() && std::isfinite(o.horizontalDist.value())) {
    hd = o.horizontalDist.value();
    // A given horizontal distance is kept as is; the slope distance and zenith angle then only
    // supply the height difference.
    if (haveSlope && z.has()) dh = o.slopeDist.value() * std::cos(z.value() * D2R) + s.instrumentHeight - o.targetHeight;
  } else if (haveSlope && z.has()) {
    hd = o.slopeDist.value() * std::sin(z.value() * D2R);
    dh = o.slopeDist.value() * std::cos(z.value() * D2R) + s.instrumentHeight - o.targetHeight;
  } else {
    out.error = REDUCE_NEEDS_DISTANCE;
    return out;
  }
  ReducedShot r;
  r.horizontalDist = hd;
  if (s.curvatureRefraction && dh.has()) {
    r.curvRefr = curvatureRefractionCorrection(hd, s.refractionCoefficient);
    dh = dh.value() + r.curvRefr;
  }
  r.heightDiff = dh;
  r.bearing = normaliseBearing(s.orientation + o.horizontalDir);
  r.n = s.n + hd * std::cos(r.bearing * D2R);
  r.e = s.e + hd * std::sin(r.bearing * D2R);
  // A level needs both the station level and a height difference; otherwise only the plan position
  // is reduced.
  if (s.level.has() && dh.has()) r.level = s.level.value() + dh.value();
  out.shot = r;
  return out;
}

}  // namespace varnel::survey
