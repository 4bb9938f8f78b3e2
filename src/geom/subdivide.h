// Subdivision of a parcel to a target area by a sliding (parallel) or swinging (hinged) cut line,
// and rows of equal lots. Parcels have straight sides here; a curved side is taken as its chord.
//
// All work is done on coordinates reduced to the parcel's first corner, so areas and cut
// positions keep their precision on MGA coordinates; results are returned in world coordinates.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "geom/plane.h"

namespace varnel {

struct SubdivisionResult {
  double offset = 0;      // the cut line's position along its normal (world frame)
  double cutBearing = 0;
  double keptArea = 0;
  double otherArea = 0;
  std::vector<PlanePoint> kept;   // left of the cut line facing along the cut bearing
  std::vector<PlanePoint> other;
  std::vector<PlanePoint> cut;    // the boundary crossings of the cut line, in edge order
};

struct HingeSubdivisionResult {
  double cutBearing = 0;  // [0, 360)
  double keptArea = 0;
  double otherArea = 0;
  std::vector<PlanePoint> kept;
  std::vector<PlanePoint> other;
  std::vector<PlanePoint> cut;  // hinge, far crossing
};

// Lots are cut off one by one; a tiny lot area must not run without end.
inline constexpr std::size_t MAX_LOTS = 500;

struct LotLayoutResult {
  std::vector<std::vector<PlanePoint>> lots;  // in order across the parcel
  std::vector<double> areas;
  double cutBearing = 0;
  // True when the lot limit was reached: the last lot is then the balance of the parcel still
  // uncut, kept so that no land vanishes.
  bool balance = false;
};

// Sutherland-Hodgman clip of `poly` to the half-plane e·nE + n·nN <= c.
std::vector<PlanePoint> clipHalfPlane(const std::vector<PlanePoint>& poly, double nE, double nN, double c);

// Cuts `targetArea` off the parcel with a line on `cutBearingDeg` slid across it (60 bisection steps);
// the kept part lies left of the line facing along the bearing. Empty for fewer than three
// corners or a target not strictly between 0 and the parcel's area.
std::optional<SubdivisionResult> subdivideParallel(const std::vector<PlanePoint>& poly, double cutBearingDeg,
                                                   double targetArea);
// Cuts `targetArea` off with a line swung about `hinge` (a coarse half-degree scan of the whole turn,
// then bisection); empty when no direction brackets the target.
std::optional<HingeSubdivisionResult> subdivideHinge(const std::vector<PlanePoint>& poly, const PlanePoint& hinge,
                                                     double targetArea);
// Lots of `lotArea` cut off one after another; the remainder is the last lot.
std::optional<LotLayoutResult> lotLayoutByArea(const std::vector<PlanePoint>& poly, double cutBearingDeg,
                                               double lotArea);
// `count` equal lots (a whole number from 1 to MAX_LOTS; a larger count is refused like the area
// layout's limit).
std::optional<LotLayoutResult> lotLayoutByCount(const std::vector<PlanePoint>& poly, double cutBearingDeg,
                                                double count);

}  // namespace varnel
