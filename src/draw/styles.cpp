/*
 * Resolves how plan entities are stroked and coloured: widths, dash patterns and colour text. Each
 * value is picked by a fixed precedence of selection, then the entity's own value, then its layer,
 * then a built-in constant. Named styles map to fixed screen-pixel dash lists. A drawing's own
 * ground-unit pattern is converted by worldDashArray at the current pixels-per-metre scale, and
 * resolveLineStyle tries that pattern before the named one. The colour resolvers return views into
 * the entity, its layer or a constant without copying, and withOpacity and colourOr turn such text
 * into an rgba string or an Rgba value.
 */
#include "draw/styles.h"
#include "model/text_util.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "geom/fixed.h"

namespace varnel::draw {
namespace {

// True only for a present, finite, strictly positive number; zero, negative, NaN and infinite
// weights all count as unset, so the next source in the precedence is tried.
bool positive(OptNum v) { return v.has() && std::isfinite(v.v) && v.v > 0; }

// Rounds to two decimals, e.g. 3.14159 becomes 314.159, then 314, then 3.14.
double hundredths(double v) { return std::round(v * 100) / 100; }

// The colour a layer gives its entities, when the layer exists and names one.
std::string_view layerColour(std::string_view layerName, const LayerIndex& layers) {
  // An empty layer name returns an empty view without a lookup; callers treat empty as no colour
  // and move to their next fallback.
  if (layerName.empty()) return {};
  const Layer* l = layers.find(layerName);
  if (!l) return {};
  return l->hex.view();
}

// The value of one hex digit in either case, or -1 for any other character, which withOpacity uses
// to reject malformed text.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool isLineStyle(std::string_view style) {
  style = trimSpace(style);
  return std::any_of(std::begin(LINE_STYLES), std::end(LINE_STYLES),
                     [&](std::string_view s) { return equalsNoCase(style, s); });
}

std::vector<double> dashArray(std::string_view style) {
  style = trimSpace(style);
  // Each branch compares the trimmed text case-insensitively, so " Dashed " matches; anything
  // unmatched, "continuous" included, falls through to the empty solid pattern.
  if (equalsNoCase(style, "dashed")) return {8, 4};
  if (equalsNoCase(style, "dotted")) return {1, 3};
  if (equalsNoCase(style, "hidden")) return {6, 3};
  if (equalsNoCase(style, "center")) return {12, 3, 2, 3};
  if (equalsNoCase(style, "phantom")) return {16, 3, 2, 3, 2, 3};
  return {};
}

std::vector<double> worldDashArray(std::span<const double> pattern, double pxPerMetre) {
  // A non-finite or non-positive scale gives solid before the pattern is read.
  if (pattern.empty() || !std::isfinite(pxPerMetre) || pxPerMetre <= 0) return {};
  // Runs alternate dash, gap, dash, ...: index parity says which kind a run is.
  std::vector<double> runs;
  // The sum of all pixel lengths, used below to drop cycles shorter than one pixel.
  double total = 0;
  for (double v : pattern) {
    // Non-finite elements are dropped outright, so they neither start a run nor split one.
    if (!std::isfinite(v)) continue;
    const bool dash = v >= 0;
    // A zero is a dot of WORLD_DOT_LENGTH ground units and counts as a dash; e.g. at 10 px per
    // metre, {2, -1, 0, -1} gives runs 20, 10, 1, 10.
    const double len = (v == 0 ? WORLD_DOT_LENGTH : std::abs(v)) * pxPerMetre;
    if (runs.empty() && !dash) runs.push_back(0);  // open on a gap: a zero dash before it
    // Runs always start with a dash, so an odd size means the last run is a dash; an element of
    // the same kind extends it, e.g. {2, 3} at 10 px per metre becomes one run of 50.
    const bool lastIsDash = runs.size() % 2 == 1;
    if (!runs.empty() && lastIsDash == dash) runs.back() += len;
    else runs.push_back(len);
    total += len;
  }
  // A whole cycle under one pixel, e.g. {0.01, -0.01} at 10 px per metre totalling 0.2, is
  // returned as solid.
  if (runs.empty() || !(total >= 1)) return {};
  // A pattern ending on a dash runs on into the first dash of the next repeat, as CAD draws it.
  // Repeating the list instead (as a painter does with an odd dash array) would swap dashes and
  // gaps on every other repeat.
  if (runs.size() % 2 == 1) runs.push_back(0);
  // Rounding comes after merging and the one-pixel test, so those use the unrounded lengths.
  for (double& r : runs) r = hundredths(r);
  return runs;
}

ResolvedLineStyle resolveLineStyle(std::string_view style, OptNum weight, const Layer* layer,
                                   bool selected, const std::vector<double>* ownPattern,
                                   double pxPerMetre) {
  ResolvedLineStyle out;
  // A selected line is always SELECTED_LINE_WIDTH wide, whatever its own or its layer's weight.
  if (selected) out.width = SELECTED_LINE_WIDTH;
  else if (positive(weight)) out.width = weight.v;
  else if (layer && positive(layer->defaultWeight)) out.width = layer->defaultWeight.v;
  else out.width = DEFAULT_LINE_WIDTH;

  // The layer's pattern is used only when no own pattern pointer is passed.
  const std::vector<double>* own = ownPattern;
  if (!own && layer && layer->dashPattern) own = &*layer->dashPattern;
  // Without a usable scale the pattern is ignored and the named style decides below.
  if (own && std::isfinite(pxPerMetre) && pxPerMetre > 0) {
    out.dash = worldDashArray(*own, pxPerMetre);
    // A pattern shrunk under a pixel draws solid, as CAD shows it.
    if (!out.dash.empty() || !own->empty()) return out;
  }
  // Reached with no pattern, no usable scale, or an empty pattern; an empty own pattern thus falls
  // through to the named style.
  std::string_view named = trimSpace(style);
  if (named.empty() && layer) named = trimSpace(layer->defaultStyle.view());
  out.dash = dashArray(named);
  return out;
}

ResolvedLineStyle resolveLineStyle(const SurveyString& line, const Layer* layer, bool selected,
                                   double pxPerMetre) {
  return resolveLineStyle(line.style.view(), line.weight, layer, selected,
                          line.dashPattern ? &*line.dashPattern : nullptr, pxPerMetre);
}

// Each resolver returns the first non-empty candidate in turn: the selection colour, the entity's
// own colour, its layer's hex, then the constant fallback.
std::string_view resolvePointColour(const Point& p, const LayerIndex& layers, bool selected) {
  if (selected) return POINT_SELECTED;
  if (!p.color.view().empty()) return p.color.view();
  if (auto c = layerColour(p.layer.view(), layers); !c.empty()) return c;
  return POINT_FILL;
}

std::string_view resolveStringColour(const SurveyString& s, const LayerIndex& layers,
                                     bool selected) {
  if (selected) return STRING_SELECTED;
  if (!s.color.view().empty()) return s.color.view();
  if (auto c = layerColour(s.layer.view(), layers); !c.empty()) return c;
  return STRING_STROKE;
}

// A null boundary skips both boundary steps.
std::string_view resolveHatchColour(const Hatch& h, const SurveyString* boundary,
                                    const LayerIndex& layers, bool selected) {
  if (selected) return STRING_SELECTED;
  if (!h.color.view().empty()) return h.color.view();
  if (boundary && !boundary->color.view().empty()) return boundary->color.view();
  if (auto c = layerColour(h.layer.view(), layers); !c.empty()) return c;
  if (boundary)
    if (auto c = layerColour(boundary->layer.view(), layers); !c.empty()) return c;
  return STRING_STROKE;
}

std::string_view resolveAnnotationColour(const TextAnnotation& t, const LayerIndex& layers,
                                         bool selected, bool dimensionLinework) {
  if (selected) return POINT_SELECTED;
  if (!t.color.view().empty()) return t.color.view();
  if (auto c = layerColour(t.layer.view(), layers); !c.empty()) return c;
  return dimensionLinework ? STRING_STROKE : ANNOTATION_INK;
}

std::string withOpacity(std::string_view colour, double alpha) {
  const std::string_view s = trimSpace(colour);
  // Only four or seven characters after trimming can be "#rgb" or "#rrggbb"; anything else is
  // returned as given, surrounding spaces included.
  if (s.size() != 4 && s.size() != 7) return std::string(colour);
  if (s.front() != '#') return std::string(colour);
  int ch[3];
  for (int i = 0; i < 3; ++i) {
    if (s.size() == 4) {
      const int d = hexDigit(s[1 + i]);
      if (d < 0) return std::string(colour);
      // A shorthand digit doubles up, d*17 being d*16+d, so "#abc" gives 170, 187, 204.
      ch[i] = d * 17;
    } else {
      const int hi = hexDigit(s[1 + 2 * i]), lo = hexDigit(s[2 + 2 * i]);
      if (hi < 0 || lo < 0) return std::string(colour);
      // E.g. "#0066ff" gives 0, 102, 255.
      ch[i] = hi * 16 + lo;
    }
  }
  // A NaN or infinite alpha becomes fully opaque.
  const double a = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0;
  return "rgba(" + std::to_string(ch[0]) + "," + std::to_string(ch[1]) + "," +
         std::to_string(ch[2]) + "," + formatShortest(a) + ")";
}

// The fallback is returned whenever parseColour reports failure; c is used only on success.
Rgba colourOr(std::string_view colour, Rgba fallback) {
  Rgba c;
  return parseColour(colour, c) ? c : fallback;
}

}  // namespace varnel::draw
