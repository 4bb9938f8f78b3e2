// Tangents from a point to a circle and common tangents of two circles.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "geom/plane.h"

namespace varnel {

struct TangentSegment {
  PlanePoint from;  // on the first circle
  PlanePoint to;    // on the second circle
};

// The two touching points of the tangents from p (bearing from the centre to p plus, then minus,
// the half angle); empty when p is on or inside the circle or the radius is not positive.
std::optional<std::pair<PlanePoint, PlanePoint>> tangentPointsFromExternal(const PlanePoint& p,
                                                                           const PlanePoint& centre, double r);

// The two common external tangents; empty when the centres coincide, a radius is not positive or
// one circle lies inside the other. The two coincide for internally touching circles.
std::vector<TangentSegment> externalTangents(const PlanePoint& c1, double r1, const PlanePoint& c2, double r2);

}  // namespace varnel
