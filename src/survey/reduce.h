// Reduction of one total-station observation to a horizontal distance, a bearing, a target
// coordinate and (when the geometry allows) a target level.
//
// Method: plane trigonometry on the grid. A zenith angle Z (or 90 - vertical angle) and a slope
// distance SD give HD = SD sin Z and dH = SD cos Z + hi - ht. Heights are corrected for earth
// curvature and refraction by c = (1 - k) HD^2 / (2R), R = 6 371 000 m (the mean earth radius;
// curvature lifts the apparent target by HD^2/2R, refraction lowers it by k HD^2/2R). At 500 m the
// correction is 17 mm, at 50 m 0.17 mm; the spherical model is good to well under a millimetre
// inside the few kilometres a total station reaches.
#pragma once

#include <optional>
#include <string>

#include "model/num.h"

namespace varnel::survey {

inline constexpr double EARTH_RADIUS = 6371000.0;
inline constexpr double REFRACTION_K = 0.13;

struct Setup {
  double n = 0, e = 0;       // the station
  OptNum level;              // absent: no target level
  double instrumentHeight = 0;
  double orientation = 0;    // added to each circle reading to give the grid bearing
  bool curvatureRefraction = false;
  double refractionCoefficient = REFRACTION_K;
};

struct RawObservation {
  double horizontalDir = 0;
  OptNum slopeDist, horizontalDist, zenith, vertical;
  double targetHeight = 0;
};

struct ReducedShot {
  double n = 0, e = 0;
  OptNum level;
  double bearing = 0, horizontalDist = 0;
  OptNum heightDiff;
  double curvRefr = 0;  // metres added to the height difference (0 when not applied)
};

inline constexpr const char* REDUCE_NEEDS_DISTANCE =
    "Observation needs a horizontal distance, or a slope distance with a zenith/vertical angle.";

// (1 - k) d^2 / 2R in metres; 0 for a non-finite distance.
double curvatureRefractionCorrection(double horizontalDist, double k = REFRACTION_K);

// The reduced target, or the reason it cannot be reduced (REDUCE_NEEDS_DISTANCE).
struct ReduceOutcome {
  std::optional<ReducedShot> shot;
  std::string error;
};
ReduceOutcome reduceObservation(const Setup& setup, const RawObservation& obs);

}  // namespace varnel::survey
