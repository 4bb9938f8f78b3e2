// The renderer's calls into the symbol, line-style, colour and text rules.
#include "draw/frame_styles.h"

#include <cctype>
#include <cmath>

#include "draw/display.h"
#include "draw/styles.h"
#include "draw/symbols.h"
#include "draw/text.h"
#include "geom/labels.h"

namespace varnel::draw::detail {

// Trims leading and trailing whitespace by narrowing the view before copying, then lower-cases
// each byte; the unsigned char casts keep isspace and tolower defined for bytes above 127. For
// example, "  Tree " becomes "tree", and all-whitespace input becomes empty.
std::string symbolKey(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

Rgba pointColour(const Point& p, const LayerIndex& layers, bool selected) {
  // Each colour wrapper hands colourOr the resolved colour together with a STYLE default; here the
  // default is the point fill.
  return colourOr(resolvePointColour(p, layers, selected), rgba(STYLE.pointFill));
}

Rgba lineColour(const SurveyString& s, const LayerIndex& layers, bool selected) {
  return colourOr(resolveStringColour(s, layers, selected), rgba(STYLE.stringStroke));
}

Rgba hatchColour(const Hatch& h, const SurveyString* boundary, const LayerIndex& layers, bool selected) {
  return colourOr(resolveHatchColour(h, boundary, layers, selected), rgba(STYLE.stringStroke));
}

Rgba textColour(const TextAnnotation& t, const LayerIndex& layers, bool selected) {
  return colourOr(resolveAnnotationColour(t, layers, selected, false), rgba(STYLE.annotation));
}

Rgba dimensionColour(const TextAnnotation& t, const LayerIndex& layers, bool selected) {
  // Passing true marks dimension linework, whose default is the line stroke colour rather than the
  // annotation colour.
  return colourOr(resolveAnnotationColour(t, layers, selected, true), rgba(STYLE.stringStroke));
}

LineDraw lineStyle(const Str& style, OptNum weight, const Layer* layer, bool selected,
                   const std::vector<double>* ownPattern, double pxPerMetre) {
  ResolvedLineStyle r = resolveLineStyle(style.view(), weight, layer, selected, ownPattern, pxPerMetre);
  // A pattern scaled past what numbers hold draws solid rather than handing infinities on.
  for (double d : r.dash)
    if (!std::isfinite(d) || d < 0) {
      r.dash.clear();
      break;
    }
  return LineDraw{r.width, std::move(r.dash)};
}

SymbolShape glyphShape(std::string_view symbol) {
  std::vector<SymbolShape> parts = symbolShapes(symbol);
  // An unknown symbol yields a default shape with stroking turned off.
  if (parts.empty()) {
    SymbolShape none;
    none.stroked = false;
    return none;
  }
  // The first part becomes the base shape. Each later part is appended to its `more` list, keeping
  // its outline, fill, stroke, fill rule and stroke width.
  SymbolShape s = std::move(parts.front());
  for (std::size_t i = 1; i < parts.size(); ++i)
    s.more.push_back({std::move(parts[i].outline), parts[i].filled, parts[i].stroked, parts[i].fillRule,
                      parts[i].strokeWidth});
  return s;
}

TextAnnotation drawnText(const TextAnnotation& t) { return drawnAnnotation(t); }

TextPlace placeText(const TextAnnotation& t, const Projection& proj) {
  const TextPlacement pl = textPlacement(t, proj);
  return TextPlace{pl.x, pl.y, pl.fontPx, pl.rotateDeg, pl.textAnchor};
}

std::optional<DimDraw> dimensionOutline(const DimensionSpec& d) {
  const auto g = dimensionGeometryOf(d);
  // An unresolvable dimension yields no outline.
  if (!g) return std::nullopt;
  DimDraw out;
  // The four corners and both ends are copied as (n, e) pairs, in that order.
  for (int k = 0; k < 4; ++k) out.outline[k] = {g->outline[k].n, g->outline[k].e};
  out.end1 = {g->end1.n, g->end1.e};
  out.end2 = {g->end2.n, g->end2.e};
  return out;
}

}  // namespace varnel::draw::detail
