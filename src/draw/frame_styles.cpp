// Minimal style rules used until the full symbol, line-style and text modules are wired in.
#include "draw/frame_styles.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

#include "draw/display.h"

namespace varnel::draw::detail {
namespace {

Rgba layerOr(const Str& own, const Str& layerName, const LayerIndex& layers, std::string_view fallback) {
  Rgba c;
  if (own.has() && parseColour(own.view(), c)) return c;
  if (const Layer* l = layers.find(layerName.view()); l && parseColour(l->hex.view(), c)) return c;
  return rgba(fallback);
}

}  // namespace

std::string symbolKey(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

Rgba pointColour(const Point& p, const LayerIndex& layers, bool selected) {
  if (selected) return rgba(STYLE.pointSelected);
  return layerOr(p.color, p.layer, layers, STYLE.pointFill);
}

Rgba lineColour(const SurveyString& s, const LayerIndex& layers, bool selected) {
  if (selected) return rgba(STYLE.stringSelected);
  return layerOr(s.color, s.layer, layers, STYLE.stringStroke);
}

Rgba hatchColour(const Hatch& h, const SurveyString* boundary, const LayerIndex& layers, bool selected) {
  if (selected) return rgba(STYLE.stringSelected);
  Rgba c;
  if (h.color.has() && parseColour(h.color.view(), c)) return c;
  if (boundary && boundary->color.has() && parseColour(boundary->color.view(), c)) return c;
  const Str& layer = h.layer.has() ? h.layer : boundary ? boundary->layer : h.layer;
  return layerOr(Str(), layer, layers, STYLE.stringStroke);
}

Rgba textColour(const TextAnnotation& t, const LayerIndex& layers, bool selected) {
  if (selected) return rgba(STYLE.pointSelected);
  return layerOr(t.color, t.layer, layers, STYLE.annotation);
}

Rgba dimensionColour(const TextAnnotation& t, const LayerIndex& layers, bool selected) {
  if (selected) return rgba(STYLE.pointSelected);
  return layerOr(t.color, t.layer, layers, STYLE.stringStroke);
}

LineDraw lineStyle(const Str& style, OptNum weight, const Layer* layer, bool selected,
                   const std::vector<double>* ownPattern, double pxPerMetre) {
  LineDraw d;
  if (selected) d.width = 2.5;
  else if (weight.has() && weight.value() > 0) d.width = weight.value();
  else if (layer && layer->defaultWeight.has() && layer->defaultWeight.value() > 0) d.width = layer->defaultWeight.value();
  if (ownPattern && pxPerMetre > 0) {
    for (double v : *ownPattern) d.dash.push_back(std::max(0.0, std::fabs(v) * pxPerMetre));
    double total = 0;
    for (double v : d.dash) total += v;
    if (total < 1) d.dash.clear();
    return d;
  }
  const std::string name = symbolKey(style.has() ? style.view() : layer ? layer->defaultStyle.view() : "");
  if (name == "dashed") d.dash = {8, 4};
  else if (name == "dotted") d.dash = {1, 3};
  else if (name == "hidden") d.dash = {6, 3};
  else if (name == "center") d.dash = {12, 3, 2, 3};
  else if (name == "phantom") d.dash = {16, 3, 2, 3, 2, 3};
  return d;
}

SymbolShape glyphShape(std::string_view symbol) {
  SymbolShape s;
  const std::string k = symbolKey(symbol);
  if (k == "circle") {
    s.outline.circle({0, 0}, 1);
    s.strokeWidth = 1.5;
  } else if (k == "cross") {
    s.outline.moveTo({-1, -1});
    s.outline.lineTo({1, 1});
    s.outline.moveTo({-1, 1});
    s.outline.lineTo({1, -1});
    s.strokeWidth = 1.5;
  } else {
    s.outline.circle({0, 0}, 0.6);
    s.filled = true;
    s.stroked = false;
  }
  return s;
}

TextAnnotation drawnText(const TextAnnotation& t) { return t; }

TextPlace placeText(const TextAnnotation& t, const Projection& proj) {
  TextPlace p;
  const ScreenPt o = proj.worldToScreen({t.n, t.e});
  const ScreenPt nStep = proj.worldToScreen({t.n + 1, t.e});
  const ScreenPt eStep = proj.worldToScreen({t.n, t.e + 1});
  const double nx = nStep.x - o.x, ny = nStep.y - o.y, ex = eStep.x - o.x, ey = eStep.y - o.y;
  double pxm = std::hypot(nx, ny);
  if (pxm == 0) pxm = std::hypot(ex, ey);
  p.x = o.x;
  p.y = o.y;
  p.fontPx = t.height * pxm;
  if (t.rot.has() && std::isfinite(t.rot.value())) {
    const double r = t.rot.value() * std::numbers::pi / 180;
    const double dx = std::cos(r) * nx + std::sin(r) * ex, dy = std::cos(r) * ny + std::sin(r) * ey;
    double a = std::atan2(dy, dx) * 180 / std::numbers::pi;
    // Folded to read upright; straight up or down the page reads bottom to top, whatever the
    // rounding of the projection says about which side of vertical it is.
    constexpr double eps = 1e-9;
    while (a >= 90 - eps) a -= 180;
    while (a < -90 - eps) a += 180;
    if (std::fabs(a + 90) <= eps) a = -90;
    p.rotateDeg = a == 0 ? 0 : a;
  }
  const std::string_view an = t.anchor.view();
  p.anchor = an == "middle" ? TextAnchor::Middle : an == "end" ? TextAnchor::End : TextAnchor::Start;
  return p;
}

std::optional<DimDraw> dimensionOutline(const DimensionSpec& d) {
  DimDraw g;
  const WorldPt a{d.a.n, d.a.e}, b{d.b.n, d.b.e}, pos{d.pos.n, d.pos.e};
  if (d.kind == "linear") {
    const WorldPt m{(a.n + b.n) / 2, (a.e + b.e) / 2};
    if (std::fabs(pos.n - m.n) >= std::fabs(pos.e - m.e)) {
      g.end1 = {pos.n, a.e};
      g.end2 = {pos.n, b.e};
    } else {
      g.end1 = {a.n, pos.e};
      g.end2 = {b.n, pos.e};
    }
  } else {
    const double L = std::hypot(b.n - a.n, b.e - a.e);
    if (L < 1e-9) {
      g.end1 = g.end2 = a;
    } else {
      const double un = (b.n - a.n) / L, ue = (b.e - a.e) / L;
      const double pn = -ue, pe = un;
      const double off = (pos.n - a.n) * pn + (pos.e - a.e) * pe;
      g.end1 = {a.n + pn * off, a.e + pe * off};
      g.end2 = {b.n + pn * off, b.e + pe * off};
    }
  }
  g.outline[0] = a;
  g.outline[1] = g.end1;
  g.outline[2] = g.end2;
  g.outline[3] = b;
  return g;
}

}  // namespace varnel::draw::detail
