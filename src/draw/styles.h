// Line styles, widths and colours of the plan's entities.
//
// Every entity is drawn in a colour resolved from its own override, its layer and a default, and
// every line with a width and a dash pattern resolved the same way. The canvas, block instances,
// the symbol picker and the printed sheet all call these, so a line looks alike everywhere.
// Colours are returned as the colour text ("#rrggbb"; the defaults use "#rgb" shorthand); the
// returned view points into the entity, the layer or a constant, so keep them alive while using it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "draw/display_list.h"
#include "model/rules.h"
#include "model/types.h"

namespace varnel::draw {

// Fallback and selection colours of the entity passes.
inline constexpr std::string_view POINT_FILL = "#222";
inline constexpr std::string_view STRING_STROKE = "#444";
inline constexpr std::string_view POINT_SELECTED = "#0066ff";
inline constexpr std::string_view STRING_SELECTED = "#0066ff";
inline constexpr std::string_view ANNOTATION_INK = "#1f2937";

// Widths in logical pixels.
inline constexpr double DEFAULT_LINE_WIDTH = 1.25;
inline constexpr double SELECTED_LINE_WIDTH = 2.5;
inline constexpr double THIN_LINE_WIDTH = 0.8;  // every line when line weights are not honoured

// A dot in a drawing's own pattern (a zero-length element) is drawn this long, in ground units.
inline constexpr double WORLD_DOT_LENGTH = 0.1;

// The named line styles in their order; the persisted words.
inline constexpr std::string_view LINE_STYLES[] = {"continuous", "dashed", "dotted",
                                                   "hidden",     "center", "phantom"};
inline constexpr std::string_view DEFAULT_LINE_STYLE = "continuous";

bool isLineStyle(std::string_view style);  // trimmed, any case

// The screen-pixel pattern of a named style (on/off alternating; these do not scale with zoom).
// Empty for "continuous", an absent or an unknown style: solid.
std::vector<double> dashArray(std::string_view style);

// A drawing's own pattern in ground units (positive a dash, negative a gap, zero a dot) as pixel
// on/off lengths at `pxPerMetre`; empty (solid) for no pattern, a scale that is not a finite
// positive number, or a whole cycle under 1 px. Lengths are rounded to hundredths of a pixel.
// The result always has an even length starting with a dash, so on/off never swap over repeats:
// an opening gap gets a zero dash before it, and a pattern that ends on a dash gets a zero gap after
// it, so that dash runs on into the first dash of the next repeat as in CAD.
std::vector<double> worldDashArray(std::span<const double> pattern, double pxPerMetre);

struct ResolvedLineStyle {
  std::vector<double> dash;  // empty = solid
  double width = DEFAULT_LINE_WIDTH;
};

// Width: SELECTED_LINE_WIDTH when selected; else the line's weight, else the layer's default
// weight (each used when a finite positive number), else DEFAULT_LINE_WIDTH.
// Dash: the line's own pattern, else the layer's; with a pattern and a finite positive
// `pxPerMetre`, its pixel form, or solid when it shrinks under a pixel. Otherwise the named style:
// the line's style, else the layer's default style. Selection keeps the dash.
ResolvedLineStyle resolveLineStyle(const SurveyString& line, const Layer* layer, bool selected,
                                   double pxPerMetre);
// The same from the parts, for callers without a SurveyString.
ResolvedLineStyle resolveLineStyle(std::string_view style, OptNum weight, const Layer* layer,
                                   bool selected, const std::vector<double>* ownPattern,
                                   double pxPerMetre);

// Colours. An entity's colour absent (or empty) means "by layer"; an unknown or absent layer gives
// none; a layer's colour is its `hex` (empty: none).
std::string_view resolvePointColour(const Point& p, const LayerIndex& layers, bool selected);
std::string_view resolveStringColour(const SurveyString& s, const LayerIndex& layers, bool selected);
// The hatch's own colour, else its boundary line's colour, else its layer's (else the boundary's
// layer's), else STRING_STROKE; STRING_SELECTED when the hatch itself is selected.
std::string_view resolveHatchColour(const Hatch& h, const SurveyString* boundary,
                                    const LayerIndex& layers, bool selected);
// Text and dimensions: POINT_SELECTED when selected; else own, else layer, else ANNOTATION_INK
// (for a dimension's linework, else STRING_STROKE).
std::string_view resolveAnnotationColour(const TextAnnotation& t, const LayerIndex& layers,
                                         bool selected, bool dimensionLinework = false);

// The colour at `alpha` (0..1): "#rgb" and "#rrggbb" become "rgba(r,g,b,alpha)"; any other text is
// returned unchanged (opaque).
std::string withOpacity(std::string_view colour, double alpha);

// The colour text as RGBA; `fallback` when it cannot be read.
Rgba colourOr(std::string_view colour, Rgba fallback);

}  // namespace varnel::draw
