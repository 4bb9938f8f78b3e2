// The job-level coordinate geometry: arcs and best fits through picked points, spirals and road
// alignments, the classical intersections, subdivision and rows of lots, offsets, the COGO
// panel's point constructions and boundaries from bearing-and-distance calls.
//
// The geometry itself is geom's (arc.h, fit.h, curve.h, alignment.h, intersect.h, subdivide.h,
// offset.h, cogo.h, boundary.h); these operations look the named points up, refuse with the
// user's messages (OperationError, job unchanged) and add the results to the job with fresh ids.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edit/common.h"
#include "geom/alignment.h"
#include "geom/boundary.h"
#include "geom/curve.h"
#include "geom/fit.h"
#include "geom/subdivide.h"

namespace varnel::edit {

struct LineResult {
  Job job;
  std::string lineId;
};
LineResult arcThrough3(const Job& job, std::string_view startId, std::string_view midId, std::string_view endId);

struct ArcFitResult {
  Job job;
  std::string lineId;
  double radius = 0, rms = 0, maxResidual = 0, sweep = 0;
  std::vector<std::string> order;  // the ids in arc order
};
ArcFitResult arcThroughPoints(const Job& job, const std::vector<Str>& ids);

struct FitResult {
  Job job;
  std::string status;
  std::vector<std::string> points;  // the new points
  std::string lineId;
};
FitResult createFitLine(const Job& job, const std::vector<Str>& ids, const Clock& clock = systemClock());
FitResult createFitCircle(const Job& job, const std::vector<Str>& ids, const Clock& clock = systemClock());

struct SpiralResult {
  Job job;
  std::string lineId;
  SpiralParams params;
};
// The start is a position, or an existing point when `startId` is given.
SpiralResult drawSpiral(const Job& job, PlanePoint start, std::optional<std::string> startId, double entryBearingDeg,
                        double length, double endRadius, Turn turn, int segments = 24);

struct AlignmentResult {
  Job job;
  std::string lineId;
  HAlignment alignment;
};
AlignmentResult drawAlignment(const Job& job, const std::vector<PlanePoint>& pis, const AlignmentRadii& radius);

struct NewPoint {
  Job job;
  std::string id;
};
NewPoint intersectBearings(const Job& job, std::string_view a, double bearingA, std::string_view b, double bearingB,
                           std::string_view label = {});
NewPoint intersectBearingDistance(const Job& job, std::string_view a, double bearingA, std::string_view b, double dist,
                                  bool far = false, std::string_view label = {});
NewPoint intersectDistances(const Job& job, std::string_view a, double distA, std::string_view b, double distB,
                            bool right = false, std::string_view label = {});

// The same job when the cut cannot be made (the callers report why).
Job subdivideStringByArea(const Job& job, std::size_t index, double cutBearingDeg, double targetArea);
Job subdivideStringByHinge(const Job& job, std::size_t index, std::string_view hingeId, double targetArea);
// The commands with their status lines.
ActionResult subdivideByAreaCommand(const Job& job, std::size_t index, double cutBearingDeg, double targetArea);
ActionResult subdivideByHingeCommand(const Job& job, std::size_t index, std::string_view hingeId, double targetArea);

enum class LotMode { area, count };
struct LotLayoutInput {
  std::size_t stringIndex = 0;
  double cutBearing = 0;
  LotMode mode = LotMode::area;
  double value = 600;
};
// The preview: empty when the parent is not a closed parcel of three or more resolved corners.
std::optional<LotLayoutResult> planLotLayout(const Project& job, const LotLayoutInput& in);
struct LotApplyResult {
  Job job;
  std::size_t lots = 0;
  std::vector<double> areas;
  std::string status;
};
// Replaces the parent by its lots (a balance left at the lot limit is kept as the last lot); lots
// 0 and the same job when fewer than two lots result.
LotApplyResult applyLotLayout(const Job& job, const LotLayoutInput& in);
// The side-boundary direction the panel offers: the bearing of the parcel's longest edge + 90.
std::optional<double> suggestedCutBearing(const Project& job, std::size_t index);

Job offsetString(const Job& job, std::size_t index, double distance);

NewPoint midpoint(const Job& job, std::string_view a, std::string_view b);
NewPoint pointAlong(const Job& job, std::string_view a, std::string_view b, double dist);
NewPoint perpFootPoint(const Job& job, std::string_view p, std::size_t lineIndex);
NewPoint sideshot(const Job& job, std::string_view occupied, std::string_view backsight, double angleRight, double dist);
NewPoint cornerOffset(const Job& job, std::string_view corner, std::string_view legA, std::string_view legB,
                      double offset);
NewPoint intersectGrades(const Job& job, std::string_view a, std::string_view b, double gradeA, double gradeB);
NewPoint centrePoint(const Job& job, const std::vector<Str>& ids);

struct BoundaryResult {
  Job job;
  std::string lineId;
  BoundaryTraverse traverse;
};
BoundaryResult drawBoundary(const Job& job, PlanePoint start, std::optional<std::string> startId,
                            const std::vector<BoundaryCall>& calls, bool closed);

}  // namespace varnel::edit
