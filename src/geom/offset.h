// Parallel offsets of polylines and the side of a point relative to one.
#pragma once

#include <optional>
#include <vector>

#include "geom/plane.h"

namespace varnel {

// How far a mitred corner may reach from its original vertex, in multiples of the offset
// distance. Beyond it the corner is bevelled (the two shifted segment ends are both kept): at a
// near-reversing corner the mitre point runs off towards infinity (a 179.9° turn would put it
// over a kilometre away for a 1 m offset). Ten allows every corner sharper than about 11.5°.
inline constexpr double OFFSET_MITRE_LIMIT = 10.0;

// The polyline shifted by d along each segment's left normal (positive d offsets to the left of
// travel, negative to the right), corners mitred up to OFFSET_MITRE_LIMIT. Non-finite vertices are
// dropped; a closed ring whose last vertex repeats the first is read without the repeat. Empty when
// d is 0 or not finite, fewer than two vertices remain, or a segment is shorter than 1e-12 m.
std::optional<std::vector<PlanePoint>> offsetPolyline(const std::vector<PlanePoint>& verts, bool closed, double d);

// +1 when p lies left of the nearest segment, -1 right, 0 on it or undetermined. The live offset
// preview and the offset itself use this one definition, so they always agree.
int sideOfPolyline(const std::vector<PlanePoint>& verts, bool closed, const PlanePoint& p);

}  // namespace varnel
