// Intersections of bearing lines, distance circles and segments, and convex-polygon tests.
//
// Every formula works on coordinate differences, never on raw grid values, so the results keep
// their precision at MGA magnitudes. Nothing here throws: impossible input gives an empty result.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "geom/plane.h"

namespace varnel {

// The crossing of the line through a on bearing ba with the line through b on bearing bb; the
// crossing may lie behind either point. Empty when the lines are parallel.
std::optional<PlanePoint> intersectBB(const PlanePoint& a, double ba, const PlanePoint& b, double bb);

// The two points on the line through a on bearing ba at distance d from b, the one nearer a first
// (they coincide when the line touches the circle); points behind a are included.
std::optional<std::pair<PlanePoint, PlanePoint>> intersectBD(const PlanePoint& a, double ba, const PlanePoint& b,
                                                             double d);

struct LeftRight {
  PlanePoint left;   // left of the direction a to b
  PlanePoint right;
};
// The points at d1 from a and d2 from b. Empty when the circles do not meet.
std::optional<LeftRight> intersectDD(const PlanePoint& a, double d1, const PlanePoint& b, double d2);

// Crossings of the infinite line p1-p2 with a circle, ordered along p1 to p2 (one when tangent).
std::vector<PlanePoint> lineCircleIntersection(const PlanePoint& p1, const PlanePoint& p2, const PlanePoint& centre,
                                               double radius);
// Crossings of two circles: left then right of c1 to c2 (one when they touch).
std::vector<PlanePoint> circleCircleIntersection(const PlanePoint& c1, double r1, const PlanePoint& c2, double r2);

// The interior crossing of segments p1-p2 and p3-p4; shared ends and collinear overlaps give none.
std::optional<PlanePoint> segmentIntersectionPoint(const PlanePoint& p1, const PlanePoint& p2, const PlanePoint& p3,
                                                   const PlanePoint& p4);

struct LineHit {
  PlanePoint point;
  double t = 0;  // along the direction from p: ahead > 0, behind < 0
};
// The crossing of the infinite line through p along `dir` (an (n, e) vector) with segment a-b.
std::optional<LineHit> infiniteLineSegmentIntersection(const PlanePoint& p, const PlanePoint& dir,
                                                       const PlanePoint& a, const PlanePoint& b);
// The same with a-b extended both ways.
std::optional<LineHit> infiniteLineLineIntersection(const PlanePoint& p, const PlanePoint& dir, const PlanePoint& a,
                                                    const PlanePoint& b);

// True only for a proper crossing: touching at an end is not one.
bool segmentsIntersect(const PlanePoint& p1, const PlanePoint& p2, const PlanePoint& p3, const PlanePoint& p4);
// True inside or on the boundary of a convex polygon of either orientation.
bool pointInConvexPolygon(const PlanePoint& p, const std::vector<PlanePoint>& poly);
// True when an end lies inside the convex polygon or the segment crosses one of its edges.
bool segmentIntersectsConvexPolygon(const PlanePoint& p1, const PlanePoint& p2, const std::vector<PlanePoint>& poly);

}  // namespace varnel
