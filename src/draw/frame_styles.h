// The renderer's narrow view of the style rules (colours, line styles, glyphs, text placement and
// dimension geometry), so the scene and the frame depend on one small set of calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "draw/display_list.h"
#include "draw/view.h"
#include "model/rules.h"
#include "model/types.h"

namespace varnel::draw::detail {

Rgba pointColour(const Point& p, const LayerIndex& layers, bool selected);
Rgba lineColour(const SurveyString& s, const LayerIndex& layers, bool selected);
Rgba hatchColour(const Hatch& h, const SurveyString* boundary, const LayerIndex& layers, bool selected);
Rgba textColour(const TextAnnotation& t, const LayerIndex& layers, bool selected);
// Dimension linework: own colour, else the layer's, else the line stroke colour.
Rgba dimensionColour(const TextAnnotation& t, const LayerIndex& layers, bool selected);

struct LineDraw {
  double width = 1.25;
  std::vector<double> dash;  // empty = solid
};
LineDraw lineStyle(const Str& style, OptNum weight, const Layer* layer, bool selected,
                   const std::vector<double>* ownPattern, double pxPerMetre);

// The glyph of a symbol name in units of its radius, as one shape for the sink. `none` symbols
// are never asked for.
SymbolShape glyphShape(std::string_view symbol);

struct TextPlace {
  double x = 0, y = 0, fontPx = 0, rotateDeg = 0;
  TextAnchor anchor = TextAnchor::Start;
};
// Where an annotation is drawn on this projection (leaders applied).
TextPlace placeText(const TextAnnotation& t, const Projection& proj);
// The annotation as drawn: its placement moved by its leader, if any.
TextAnnotation drawnText(const TextAnnotation& t);

struct DimDraw {
  WorldPt outline[4];
  WorldPt end1, end2;
};
std::optional<DimDraw> dimensionOutline(const DimensionSpec& d);

// Normalised symbol name: trimmed and lower-cased; empty stays empty.
std::string symbolKey(std::string_view s);

}  // namespace varnel::draw::detail
