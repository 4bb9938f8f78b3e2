// Least-squares adjustment of survey networks: levelling, horizontal and full 3D, held to control
// or free (inner constraints), with residuals, redundancy numbers, Baarda's data snooping, station
// standard deviations and error ellipses, the chi-square test of the reference variance, and an
// optional Huber re-weighting of outliers.
//
// Method: Gauss-Newton on the observation equations l = observed - computed, normal equations
// (A'WA) dx = A'Wl assembled sparse and factored once a solve by a simplicial LDL' with an
// approximate-minimum-degree ordering (Eigen). The statistics need only the cofactors of unknowns
// that share an observation (and each station's own block); those lie inside the factor's filled
// pattern, where the sparse-inverse recurrences of Takahashi, Fagan and Chin (1973) give them
// exactly without forming the inverse. A free network is solved on a minimal datum (as many
// unknowns held as the datum defect, chosen where the defect's directions are best determined) and
// carried to the inner-constraint solution and its cofactors by the S-transformation
// S = I - G (G'G)^-1 G' (Baarda 1973; Koch, Parameter Estimation, 3.4), G being the translations,
// the rotation and the scale the observations leave free. Zenith angles are compared with the
// apparent height difference, corrected for curvature and refraction as c = (1-k) d^2 / 2R.
// Accuracy: coordinates to the solver's rounding (about 1e-9 m at MGA magnitudes); cofactors to
// the same relative precision.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/num.h"
#include "survey/reduce.h"
#include "survey/stats.h"

namespace varnel::survey {

struct NetPoint3 {
  double n = 0, e = 0;
  OptNum h;
};

struct NetStation {
  std::string id;
  NetPoint3 p;
};

enum class ObsKind { distance, slope, bearing, direction, angle, zenith, height, vector };
const char* obsKindName(ObsKind k);
std::optional<ObsKind> obsKindFromName(const std::string& name);
bool isAngular(ObsKind k);

struct Net3Obs {
  ObsKind kind = ObsKind::distance;
  std::string from, to, at;  // `at` for an angle only
  double value = 0;          // metres or degrees
  double dn = 0, de = 0, du = 0;  // a GNSS vector, metres
  OptNum sd;                 // metres, or arc-seconds for angular kinds
};

struct Net3Residual {
  std::string kind, from, to;
  double v = 0, std = 0, redundancyNumber = 0, baarda = 0;
  bool blunder = false;
  double weightFactor = 1;
};

struct ErrorEllipse {
  double a = 0, b = 0, bearing = 0;
};

template <class T>
struct Keyed {
  std::string id;
  T value;
};

struct Network3DAdjustment {
  std::vector<Keyed<NetPoint3>> coords;
  std::vector<Keyed<double>> orientations;
  std::vector<Net3Residual> residuals;
  std::vector<Keyed<double>> sigmaHz, sigmaH;
  std::vector<Keyed<ErrorEllipse>> ellipses;
  std::optional<Chi2Test> chiSquare;
  std::vector<std::string> freeStations;
  std::string mode = "constrained";
  int constraints = 0;
  int blunders = 0;
  bool robust = false;
  int downweighted = 0;
  int redundancy = 0;
  double referenceVariance = 0;
  int iterations = 0;
  OptNum refractionK;   // present when zenith sights were corrected
  bool converged = true;  // false when the iteration limit ended the run above the tolerance
  int observations = 0;   // records
};

struct NetOptions {
  int maxIter = 25;
  double tol = 1e-6;
  bool robust = false;
  double robustK = 1.5;
  bool curvatureRefraction = true;
  double refractionCoefficient = REFRACTION_K;
};

inline constexpr double BAARDA_CRITICAL = 3.29;
inline constexpr double MIN_REDUNDANCY_FLAG = 0.1;

// Why an adjustment gave none, for messages; empty on success.
struct NetFailure {
  std::string reason;
};

// The adjustment, or none (with `why` filled when given) when there are no observations, an
// observation names a station neither held nor approximated, two stations of an observation are
// the same or coincide, a value is not finite, or the system is singular. No held station selects
// the free adjustment. A held station without a height is held in plan only: its height is solved
// when a vertical observation reaches it.
std::optional<Network3DAdjustment> adjustNetwork3D(const std::vector<NetStation>& fixed,
                                                   const std::vector<NetStation>& approx,
                                                   const std::vector<Net3Obs>& obs, const NetOptions& options = {},
                                                   NetFailure* why = nullptr);

// The status text of an adjustment, with the ids whose stated level was written.
std::string networkSummary(const Network3DAdjustment& a, const std::vector<std::string>& datumSet = {});

}  // namespace varnel::survey
