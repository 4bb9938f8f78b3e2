// The built-in hatch pattern catalogue: CAD-style line families in pattern units, shared by the
// plan and sheet drawing code and by the DXF writer so that a fill looks the same everywhere.
//
// Pattern units: one unit of 0.125 is one `spacing` of the hatch (scale factor 8), so a family
// whose across-gap is 0.125 draws lines exactly `spacing` metres apart.
#pragma once

#include <span>
#include <string_view>

namespace varnel {

inline constexpr double HATCH_PATTERN_SCALE = 8;  // pattern units to hatch spacings

struct HatchFamily {
  double angle = 0;          // line direction, degrees counter-clockwise from east
  double origin[2] = {0, 0};  // base point of the first line: x = easting, y = northing
  double delta[2] = {0, 0};   // along (dash phase shift per line), across (gap between lines)
  std::span<const double> dash;  // pen-down > 0, gap < 0, dot 0; empty: continuous
};

struct HatchPattern {
  std::string_view id, label, group;  // group: "Basic", "ANSI", "Architectural", "Decorative"
  std::span<const HatchFamily> families;  // empty: a solid flood fill
};

// The catalogue in display order.
std::span<const HatchPattern> builtinHatchPatterns();
// The built-in pattern of this id (exact, lower-case), or null.
const HatchPattern* builtinHatchPattern(std::string_view id);

}  // namespace varnel
