// A boundary drawn from bearing-and-distance calls ("metes and bounds") and its misclose.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geom/plane.h"

namespace varnel {

struct BoundaryCall {
  double bearingDeg = 0;
  double distance = 0;             // for a curve, the chord
  std::optional<double> radius;    // present for a curve; at least half the chord
  bool curveLeft = false;          // true: the arc bulges left of travel (counter-clockwise)
};

struct Misclose {
  double linear = 0;
  double bearingDeg = 0;  // from the last computed corner back to the start
  double dN = 0, dE = 0;
  double ratio = 0;       // perimeter / linear; infinite for a perfect close
};

// "90.3020 25.4" or "120.1000 35 R150": a packed DMS bearing, a positive distance, and for a curve
// L or R (either case) and its radius. Blanks and commas separate. Empty for anything else.
std::optional<BoundaryCall> parseBoundaryCall(std::string_view text);

// The start and the successive chord ends of the calls.
std::vector<PlanePoint> boundaryVertices(const PlanePoint& start, const std::vector<BoundaryCall>& calls);

struct BoundaryTraverse {
  std::string error;                // the refusal, empty on success
  std::vector<PlanePoint> vertices; // the start first
  std::vector<double> bulges;       // one per vertex: the segment from it to the next (0 straight)
  double perimeter = 0;             // with the closing leg when closed
  std::optional<Misclose> misclose; // when closed
  bool droppedDuplicate = false;    // the last corner duplicated the start and was dropped
};

// The whole computation behind drawing a boundary: validation with the user's messages, the
// corners and curve bulges, the perimeter and, when closed, the misclose.
BoundaryTraverse traverseBoundary(const PlanePoint& start, const std::vector<BoundaryCall>& calls, bool closed);

}  // namespace varnel
