// Traverse misclose and its distribution, the field traverse of turned angles, and the three-point
// resection.
//
// Method: latitudes and departures (dN = d cos b, dE = d sin b); the misclose is distributed by the
// compass (Bowditch) rule in proportion to leg length, by the transit rule in proportion to each
// leg's |dE| and |dN|, or by Crandall's rule, which holds every bearing and puts the misclose into
// the distances by least squares with weight 1/L (closed form in two Lagrange multipliers). Every
// rule closes exactly on the expected end. The resection is Tienstra's barycentric formula, with
// the subtended angles taken in the sense the known points run round their triangle so that a
// station outside the triangle (one angle above 180 degrees) is found as well as one inside.
// Sources: Ghilani and Wolf, Elementary Surveying, ch. 10; Tienstra (1931) as given by Ghilani,
// Adjustment Computations, ch. 15.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "geom/plane.h"
#include "model/num.h"
#include "model/rules.h"
#include "model/types.h"

namespace varnel::survey {

struct TraverseLeg {
  double bearing = 0, distance = 0;
};

struct MiscloseResult {
  double sumDN = 0, sumDE = 0;
  PlanePoint closingPoint;
  double miscloseDN = 0, miscloseDE = 0, miscloseMagnitude = 0, miscloseBearing = 0;
  double perimeter = 0, precisionRatio = 0;  // infinite when closed within 1e-9 m
};

enum class AdjustRule { compass, transit, crandall };
const char* ruleName(AdjustRule r);
std::optional<AdjustRule> ruleFromName(const std::string& name);

struct AdjustedLeg {
  double dE = 0, dN = 0, cE = 0, cN = 0, adjE = 0, adjN = 0;
};

struct TraverseMiscloseVec {
  double dN = 0, dE = 0, linear = 0;
};

struct TraverseAdjustment {
  std::vector<PlanePoint> stations;
  std::vector<AdjustedLeg> legs;
  TraverseMiscloseVec misclose;
  double perimeter = 0, precisionRatio = 0;
  AdjustRule rule = AdjustRule::compass;
};

MiscloseResult traverseMisclose(const PlanePoint& start, const std::vector<TraverseLeg>& legs,
                                std::optional<PlanePoint> end = std::nullopt);
// Throws OperationError "A traverse needs at least one leg." or "Traverse perimeter must be positive.".
TraverseAdjustment adjustTraverse(const PlanePoint& start, const std::vector<TraverseLeg>& legs,
                                  std::optional<PlanePoint> end = std::nullopt, AdjustRule rule = AdjustRule::compass);
std::string traverseSummary(const TraverseAdjustment& a);

// A field traverse of turned angles.
struct FieldLeg {
  OptNum angleRight, deflectionDeg;
  double distance = 0;
  OptNum zenith;
  std::string name;
};
struct TraverseStation {
  std::string name;
  double n = 0, e = 0;
};
struct ReducedLeg {
  std::string from, to;
  double bearing = 0, distance = 0;
};
struct FieldMisclose {
  double dN = 0, dE = 0, linear = 0, bearing = 0;
  OptNum ratio;
};
struct FieldTraverse {
  std::vector<TraverseStation> stations;
  std::vector<ReducedLeg> legs;
  double perimeter = 0;
  std::optional<FieldMisclose> misclose;
};
FieldTraverse computeTraverse(const PlanePoint& start, const std::string& startName, double initialBearing,
                              const std::vector<FieldLeg>& legs, std::optional<PlanePoint> closeTo = std::nullopt);

// Applying an adjustment to the job.
struct TraverseInput {
  PlanePoint start;
  std::string startPtId;
  std::vector<TraverseLeg> legs;
  AdjustRule rule = AdjustRule::compass;
  std::optional<PlanePoint> closeTo;
};
struct ApplyTraverseResult {
  Job job;
  TraverseAdjustment adjustment;
  std::vector<std::string> stationIds;
};
ApplyTraverseResult applyTraverseAdjustment(const Job& job, const TraverseInput& input, const Clock& clock);

// Appends a line through `pts` as the editing layer's add-string does (next line id, no layer: the
// commit puts it on the current layer). Kept here until the survey module can use the editing one.
Job appendSurveyString(const Job& job, const std::vector<Str>& pts, bool closed, const Clock& clock);

// Resection.
std::optional<PlanePoint> resectionTienstra(const PlanePoint c[3], const double phiDeg[3]);
std::optional<PlanePoint> resectFromDirections(const PlanePoint c[3], const double dirDeg[3]);
struct ApplyResectionResult {
  Job job;
  PlanePoint station;
  std::string id;
};
inline constexpr const char* RESECTION_INDETERMINATE =
    "Resection is indeterminate — check the points and directions (the station may lie on the danger circle through "
    "the three knowns).";
ApplyResectionResult applyResection(const Job& job, const PlanePoint c[3], const double dirDeg[3],
                                    const std::string& name = {});

}  // namespace varnel::survey
