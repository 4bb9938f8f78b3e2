// The point constructions of the COGO panel, as pure computations. The job operations that add
// the points check that the named points exist; everything that can go wrong with the geometry
// itself is refused here, with the message the user sees.
#pragma once

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "geom/plane.h"

namespace varnel {

struct CogoPoint {
  std::optional<PlanePoint> point;  // absent when refused
  double z = std::numeric_limits<double>::quiet_NaN();  // a height, when the construction gives one
  std::string error;
};

// A + (dist / L)·(B - A); a negative distance lies beyond A away from B.
CogoPoint pointAlongLine(const PlanePoint& a, const PlanePoint& b, double dist);
// The foot of the perpendicular from p on the nearest segment of the polyline, clamped to that
// segment; zero-length segments are skipped.
CogoPoint perpendicularFootOnPolyline(const PlanePoint& p, const std::vector<PlanePoint>& verts, bool closed);
// Polar from the occupied point on bearing(occupied, backsight) + angle right.
CogoPoint sideshotPoint(const PlanePoint& occupied, const PlanePoint& backsight, double angleRightDeg, double dist);
// The point `offset` into the angle between the legs P-A and P-B, on the bisector, at that
// perpendicular distance from both legs.
CogoPoint cornerOffsetPoint(const PlanePoint& corner, const PlanePoint& a, const PlanePoint& b, double offset);
// Where two grades meet, both measured along A to B (percent); may lie beyond the segment. The
// height of the meeting point comes back in z.
CogoPoint gradeIntersectionPoint(const PlanePoint& a, double zA, const PlanePoint& b, double zB, double gradeAPct,
                                 double gradeBPct);

}  // namespace varnel
