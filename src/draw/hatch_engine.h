// The hatch engine: the stroke segments that draw a patterned fill, in world metres.
//
// A fill is its outer ring with island rings left unfilled (the even-odd rule). Each pattern line is
// a scanline across the outer ring's extent; its crossings with every ring's edges are pooled and
// sorted, and consecutive pairs bound the inside spans. Edges are taken half-open along the
// scanline's normal, so a vertex lying on a scanline is crossed once, and a scanline along the ring's
// very edge is never placed. Dashed families cut their spans into the pattern's dashes, gaps and
// dots. Work is bounded: at most HATCH_MAX_SEGMENTS segments a fill, a family needing more than
// HATCH_MAX_LINES lines is left out, and a line takes at most HATCH_MAX_DASH_STEPS dash steps.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "draw/view.h"
#include "model/types.h"

namespace varnel::draw {

inline constexpr std::size_t HATCH_MAX_SEGMENTS = 40000;
inline constexpr long long HATCH_MAX_LINES = 100000;
inline constexpr long long HATCH_MAX_DASH_STEPS = 200000;
inline constexpr int HATCH_CIRCLE_SEGMENTS = 96;

using HatchSegment = std::pair<WorldPt, WorldPt>;

// The segments of `hatch` over `outline` with `islands` (each of at least 3 vertices to count) left
// unfilled. "solid", or an outline of fewer than 3 vertices, gives none. The drawing's own
// definition (`patternDef`) is drawn as it stands; "lines" is one direction at `angle` (default 45),
// "cross" adds the direction at right angles; a catalogue pattern is drawn at 8 × spacing, turned
// by `angle` (default 0); any other id falls back to "lines".
std::vector<HatchSegment> hatchLines(std::span<const WorldPt> outline, std::span<const std::span<const WorldPt>> islands,
                                     const Hatch& hatch);

// The automatic spacing of a fill: the diagonal of the outline's bounding box over 24 (1 when that
// is 0).
double autoSpacing(std::span<const WorldPt> outline);

// A circle as a polygon of max(8, segments) vertices at n = centre n + r sin a, e = centre e + r cos a.
std::vector<WorldPt> circlePolygon(double n, double e, double radius, int segments = HATCH_CIRCLE_SEGMENTS);

}  // namespace varnel::draw
