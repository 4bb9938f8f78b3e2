/*
 * Holds the built-in hatch catalogue as fixed tables: dash runs are referenced by line families,
 * and families by patterns. Both lookups hand out spans or pointers into these namespace-scope
 * arrays, which live for the whole run and are never changed. A family row reads angle, origin,
 * along and across deltas, then dash run. An empty dash span draws continuous lines, and an empty
 * family list marks a solid fill. One family array may serve several patterns.
 */
#include "geom/hatch_patterns.h"

namespace varnel {

namespace {

// One hatch spacing in pattern units: an across-gap of u draws lines exactly one spacing apart
// once scaled by HATCH_PATTERN_SCALE.
constexpr double u = 0.125;

// Dash runs.
constexpr double dA33[] = {0.125, -0.0625};
// The zero between the two gaps is a dot, so each repeat is dash, gap, dot, gap.
constexpr double dA35[] = {0.3125, -0.0625, 0, -0.0625};
constexpr double dA38[] = {0.25, -0.0625};
constexpr double dQuarter[] = {0.25, -0.25};
constexpr double dEarth[] = {0.5, -0.25};
// A dot followed by a gap, so with fSand's across-gap each line is a row of dots rather than
// strokes.
constexpr double dSand[] = {0, -0.0625};
constexpr double dGrass[] = {0.1875, -1.226462594};
constexpr double dConcreteDot[] = {0, -0.6};
constexpr double dConcrete[] = {0.0938, -0.0938};
constexpr double dSwamp1[] = {0.125, -0.875};
constexpr double dSwamp2[] = {0.05, -0.95};
constexpr double dEighth[] = {0.125, -0.125};
constexpr double dDots[] = {0, -0.125};
constexpr double dTriang[] = {0.1875, -0.1875};
constexpr double dHoney[] = {0.1875, -0.375};
constexpr double dCrosses[] = {0.0625, -0.4375};
constexpr double dAngle[] = {0.2, -0.075};

// kS2 and kS3 are twice and three times kS; as easting offsets of extra 45-degree families they
// give evenly stepped parallel lines within each repeat.
constexpr double kS = 0.176776695, kS2 = 0.353553391, kS3 = 0.530330086;

const HatchFamily fLines[] = {{45, {0, 0}, {0, u}, {}}};
const HatchFamily fCross[] = {{45, {0, 0}, {0, u}, {}}, {135, {0, 0}, {0, u}, {}}};
const HatchFamily fHorizontal[] = {{0, {0, 0}, {0, u}, {}}};
const HatchFamily fVertical[] = {{90, {0, 0}, {0, u}, {}}};
const HatchFamily fNet[] = {{0, {0, 0}, {0, u}, {}}, {90, {0, 0}, {0, u}, {}}};
const HatchFamily fNet3[] = {{0, {0, 0}, {0, u}, {}}, {60, {0, 0}, {0, u}, {}}, {120, {0, 0}, {0, u}, {}}};
// Two 45-degree families share an across-gap but have origins kS apart, so lines come in pairs
// repeated every 0.375.
const HatchFamily fAnsi32[] = {{45, {0, 0}, {0, 0.375}, {}}, {45, {kS, 0}, {0, 0.375}, {}}};
const HatchFamily fAnsi33[] = {{45, {0, 0}, {0, 0.25}, {}}, {45, {kS, 0}, {0, 0.25}, dA33}};
const HatchFamily fAnsi34[] = {{45, {0, 0}, {0, 0.75}, {}},
                               {45, {kS, 0}, {0, 0.75}, {}},
                               {45, {kS2, 0}, {0, 0.75}, {}},
                               {45, {kS3, 0}, {0, 0.75}, {}}};
const HatchFamily fAnsi35[] = {{45, {0, 0}, {0, 0.25}, {}}, {45, {kS, 0}, {0, 0.25}, dA35}};
// A nonzero along delta shifts the dash phase from one line to the next, so dashes on neighbouring
// lines are staggered rather than aligned.
const HatchFamily fAnsi36[] = {{45, {0, 0}, {0.21875, 0.125}, dA35}};
const HatchFamily fAnsi38[] = {{45, {0, 0}, {0, u}, {}}, {135, {0, 0}, {0, u}, dA38}};
const HatchFamily fBrick[] = {{0, {0, 0}, {0, 0.25}, {}}, {90, {0, 0}, {0.25, 0.25}, dQuarter}};
const HatchFamily fDolmit[] = {{0, {0, 0}, {0, 0.25}, {}}, {45, {0, 0}, {0.25, 0.25}, dQuarter}};
const HatchFamily fEarth[] = {{0, {0, 0}, {0.25, 0.25}, dEarth},
                              {0, {0, 0.09375}, {0.25, 0.25}, dEarth},
                              {90, {0, 0}, {0.25, 0.25}, dEarth},
                              {90, {0.09375, 0}, {0.25, 0.25}, dEarth}};
const HatchFamily fSand[] = {{0, {0, 0}, {0.03125, 0.0625}, dSand}};
const HatchFamily fGrass[] = {{90, {0, 0}, {0.707106781, 0.707106781}, dGrass},
                              {45, {0, 0}, {0.707106781, 0.707106781}, dGrass},
                              {135, {0, 0}, {0.707106781, 0.707106781}, dGrass}};
// Angles are plain degrees and need not be multiples of 45; 355 runs five degrees clockwise of
// east.
const HatchFamily fConcrete[] = {{50, {0, 0}, {0.6, 1.0}, dConcreteDot},
                                 {355, {0, 0}, {0.6, 1.0}, dConcreteDot},
                                 {45, {0, 0}, {0, 1.5}, dConcrete}};
const HatchFamily fSwamp[] = {{0, {0, 0}, {0.5, 0.866025403}, dSwamp1},
                              {90, {0.0625, 0}, {0.866025403, 0.5}, dSwamp1},
                              {90, {0.078125, 0}, {0.866025403, 0.5}, dSwamp2}};
const HatchFamily fDash[] = {{0, {0, 0}, {0.125, 0.125}, dEighth}};
const HatchFamily fDots[] = {{0, {0, 0}, {0.0625, 0.125}, dDots}};
const HatchFamily fSquare[] = {{0, {0, 0}, {0, 0.125}, dEighth}, {90, {0, 0}, {0, 0.125}, dEighth}};
const HatchFamily fTriang[] = {{60, {0, 0}, {0.1875, 0.324759526}, dTriang},
                               {120, {0, 0}, {0.1875, 0.324759526}, dTriang},
                               {0, {-0.09375, 0.162379763}, {0.1875, 0.324759526}, dTriang}};
const HatchFamily fHoney[] = {{0, {0, 0}, {0.1875, 0.108253175}, dHoney},
                              {120, {0, 0}, {0.1875, 0.108253175}, dHoney},
                              {60, {0.09375, 0.054126588}, {0.1875, 0.108253175}, dHoney}};
const HatchFamily fCrosses[] = {{0, {0, 0}, {0.25, 0.25}, dCrosses}, {90, {0.03125, -0.03125}, {0.25, 0.25}, dCrosses}};
const HatchFamily fAngle[] = {{0, {0, 0}, {0, 0.275}, dAngle}, {90, {0, 0}, {0, 0.275}, dAngle}};
const HatchFamily fZigzag[] = {{0, {0, 0}, {0.125, 0.125}, dEighth}, {90, {0.125, 0}, {0.125, 0.125}, dEighth}};

// Rows are in display order, and the ids are distinct, so a lookup finds at most one row. ansi31
// and ansi37 reuse fLines and fCross unchanged, and solid passes an empty family span.
const HatchPattern kPatterns[] = {
    {"solid", "Solid fill", "Basic", {}},
    {"lines", "Lines (single)", "Basic", fLines},
    {"cross", "Cross-hatch", "Basic", fCross},
    {"horizontal", "Horizontal", "Basic", fHorizontal},
    {"vertical", "Vertical", "Basic", fVertical},
    {"net", "Net (grid)", "Basic", fNet},
    {"net3", "Net (triple)", "Basic", fNet3},
    {"ansi31", "ANSI31 \u2014 iron / masonry", "ANSI", fLines},
    {"ansi32", "ANSI32 \u2014 steel", "ANSI", fAnsi32},
    {"ansi33", "ANSI33 \u2014 bronze / brass", "ANSI", fAnsi33},
    {"ansi34", "ANSI34 \u2014 plastic / rubber", "ANSI", fAnsi34},
    {"ansi35", "ANSI35 \u2014 fire brick", "ANSI", fAnsi35},
    {"ansi36", "ANSI36 \u2014 marble / glass", "ANSI", fAnsi36},
    {"ansi37", "ANSI37 \u2014 lead / zinc / insulation", "ANSI", fCross},
    {"ansi38", "ANSI38 \u2014 aluminium", "ANSI", fAnsi38},
    {"brick", "Brick", "Architectural", fBrick},
    {"dolmit", "Stone (dolomite)", "Architectural", fDolmit},
    {"earth", "Earth / fill", "Architectural", fEarth},
    {"sand", "Sand / dots", "Architectural", fSand},
    {"grass", "Grass", "Architectural", fGrass},
    {"concrete", "Concrete", "Architectural", fConcrete},
    {"swamp", "Swamp / wetland", "Architectural", fSwamp},
    {"dash", "Dashed", "Decorative", fDash},
    {"dots", "Dots", "Decorative", fDots},
    {"square", "Squares", "Decorative", fSquare},
    {"triang", "Triangles", "Decorative", fTriang},
    {"honey", "Honeycomb", "Decorative", fHoney},
    {"crosses", "Crosses", "Decorative", fCrosses},
    {"angle", "Angle steel", "Decorative", fAngle},
    {"zigzag", "Zig-zag", "Decorative", fZigzag},
};

}  // namespace

// The array converts to a span over static storage, so callers may keep it.
std::span<const HatchPattern> builtinHatchPatterns() { return kPatterns; }

// A linear scan with exact, case-sensitive comparison, so "Lines" or " lines" gives null.
const HatchPattern* builtinHatchPattern(std::string_view id) {
  for (const auto& p : kPatterns)
    if (p.id == id) return &p;
  return nullptr;
}

}  // namespace varnel
