// Labels set along lines, and dimensions: the geometry every writer of plan text shares.
//
// Bearings are decimal degrees clockwise from grid north. A text reads along its bearing, so it is
// readable exactly when that direction has an eastward part; every operation that stores a bearing
// for a label (aligned labels, line dimensions, contour heights, dimensions) folds it with
// uprightTextRotation, and the DXF writer's angle (90 - bearing) then never lands mirrored.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "geom/plane.h"

namespace varnel {

// Directions this close to the north-south axis count as on it: a bearing computed from coordinates
// that should be due north or south must not flip its text on rounding noise (179.999999999999 and
// 180.000000000001 both fold to 0, and 359.9999999999 too).
inline constexpr double UPRIGHT_TOLERANCE_DEG = 1e-9;

// The bearing folded into [0, 180): taken modulo 360, then 180 is subtracted when it is 180 or more
// (within UPRIGHT_TOLERANCE_DEG of 0 or 180 gives exactly 0). 270 -> 90, 180 -> 0, -30 -> 150.
// A non-finite bearing is returned unchanged.
double uprightTextRotation(double bearingDeg);

enum class DimensionKind {
  linear,   // the easting or northing difference, chosen by where the dimension line is placed
  aligned,  // the straight distance
};

// "linear" or "aligned" (trimmed, any case); none otherwise.
std::optional<DimensionKind> dimensionKindFromText(std::string_view text);

// Below this a measure is zero: the points coincide for the dimension's purposes.
inline constexpr double DIMENSION_MIN_MEASURE = 1e-9;

struct DimGeometry {
  // First measured point, first dimension-line end, second dimension-line end, second measured point.
  std::array<PlanePoint, 4> outline;
  PlanePoint end1, end2;  // the dimension line
  PlanePoint textPos;     // the dimension line's midpoint
  double textRot = 0;     // upright bearing of the dimension line; 0 for a zero measure
  double measure = 0;     // metres
  std::string label;      // the measure with the requested decimals
};

// The lines and text of a dimension measuring a -> b whose dimension line passes through pos.
// None when any coordinate is not finite. `digits` is clamped to 0..12.
std::optional<DimGeometry> dimensionGeometry(DimensionKind kind, const PlanePoint& a,
                                             const PlanePoint& b, const PlanePoint& pos,
                                             int digits = 3);

// The same from a stored dimension record (anything with `kind` text and `a`, `b`, `pos` carrying
// `n` and `e`, such as the job's DimensionSpec); none when its kind is not one of the two.
template <class DimSpec>
std::optional<DimGeometry> dimensionGeometryOf(const DimSpec& dimSpec, int digits = 3) {
  const auto kind = dimensionKindFromText(dimSpec.kind.view());
  if (!kind) return std::nullopt;
  return dimensionGeometry(*kind, {dimSpec.a.n, dimSpec.a.e}, {dimSpec.b.n, dimSpec.b.e},
                           {dimSpec.pos.n, dimSpec.pos.e}, digits);
}

}  // namespace varnel
