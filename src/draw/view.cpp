/*
 * Maps grid metres to screen pixels and back, and holds the pure helpers that manage zoom, pan and
 * the frozen fit bounds. A plain projection is north-up, with one scale about a centre. A composed
 * projection, built by viewportProjection, turns the model by the twist, scales it onto the sheet
 * about the viewport centre, then applies the sheet's own projection. fitProjection makes the base
 * view, transformProjection applies zoom and pan on top of it, and viewWorld uses BoundsAcc to
 * find the visible world rectangle for culling.
 */
#include "draw/view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace varnel::draw {

// The twist turns model (e, n) counter-clockwise into the view system: with a 90° twist the point
// e=1, n=0 becomes ve=0, vn=1. That point is scaled by vpS about the view centre into sheet
// metres, then drawn with the sheet scale, with y negated.
ScreenPt Projection::composedToScreen(WorldPt p) const {
  const double ve = p.e * cosT - p.n * sinT;
  const double vn = p.e * sinT + p.n * cosT;
  const double se = vpE + (ve - viewE) * vpS;
  const double sn = vpN + (vn - viewN) * vpS;
  return {viewport.width / 2 + (se - sheetE) * sheetScale, viewport.height / 2 - (sn - sheetN) * sheetScale};
}

WorldPt Projection::screenToWorld(ScreenPt s) const {
  if (composed) {
    const double se = sheetE + (s.x - viewport.width / 2) / sheetScale;
    const double sn = sheetN - (s.y - viewport.height / 2) / sheetScale;
    // A zero model-to-sheet scale would divide by zero, so every screen point maps to the view
    // centre.
    if (vpS == 0) return {viewN, viewE};
    const double qe = viewE + (se - vpE) / vpS;
    const double qn = viewN + (sn - vpN) / vpS;
    // The inverse turn of composedToScreen, returned in (n, e) order.
    return {-qe * sinT + qn * cosT, qe * cosT + qn * sinT};
  }
  return {centreN - (s.y - viewport.height / 2) / scale,
          centreE + (s.x - viewport.width / 2) / scale};
}

// Example: bounds 0..100 on both axes and a 1000x600 canvas with 40 px padding give inner 920x520,
// scale min(9.2, 5.2) = 5.2 px/m and centre (50, 50).
Projection fitProjection(const std::optional<WorldBounds>& bounds, Viewport viewport) {
  WorldBounds b = bounds.value_or(WorldBounds{0, 100, 0, 100});
  // Bounds that cannot be drawn fit like an empty drawing rather than a NaN view.
  if (!std::isfinite(b.minN) || !std::isfinite(b.maxN) || !std::isfinite(b.minE) || !std::isfinite(b.maxE))
    b = WorldBounds{0, 100, 0, 100};
  const double pad = std::isfinite(viewport.padding) ? viewport.padding : PADDING;
  // The inner size is held at 1 px or more, so a canvas smaller than its padding still gets a
  // positive scale.
  const double innerW = std::max(1.0, viewport.width - 2 * pad);
  const double innerH = std::max(1.0, viewport.height - 2 * pad);
  double widthM = b.maxE - b.minE, heightM = b.maxN - b.minN;
  // A zero, negative or NaN span becomes COLLAPSED_SPAN, so a single point fits as a 10 m square
  // instead of dividing by zero.
  if (!(widthM > 0)) widthM = COLLAPSED_SPAN;
  if (!(heightM > 0)) heightM = COLLAPSED_SPAN;
  Projection p;
  p.viewport = viewport;
  p.scale = std::min(innerW / widthM, innerH / heightM);
  p.centreN = (b.minN + b.maxN) / 2;
  p.centreE = (b.minE + b.maxE) / 2;
  return p;
}

// Pan is in screen pixels at the new scale: panX 104 at 10.4 px/m moves the centre 10 m west, and
// positive panY (downward) moves it north.
Projection transformProjection(const Projection& base, double zoom, double panX, double panY) {
  Projection p = base;
  p.scale = base.scale * zoom;
  p.centreE = base.centreE - panX / p.scale;
  p.centreN = base.centreN + panY / p.scale;
  return p;
}

Projection viewportProjection(const ViewportWindow& vp, const Projection& sheet) {
  Projection p = sheet;
  // A zero or negative viewHeight falls back to a model-to-sheet scale of 1.
  const double s = vp.viewHeight > 0 ? vp.height / vp.viewHeight : 1;
  const double t = (std::isfinite(vp.twistDeg) ? vp.twistDeg : 0) * std::numbers::pi / 180;
  p.composed = true;
  p.sheetScale = sheet.scale;
  p.sheetN = sheet.centreN;
  p.sheetE = sheet.centreE;
  p.cosT = std::cos(t);
  p.sinT = std::sin(t);
  p.viewN = vp.viewN;
  p.viewE = vp.viewE;
  p.vpN = vp.n;
  p.vpE = vp.e;
  p.vpS = s;
  // What model space sees: pixels per model metre about the view's centre.
  p.scale = sheet.scale * s;
  p.centreN = vp.viewN;
  p.centreE = vp.viewE;
  return p;
}

double zoomCeiling(const Projection& drawn, double zoom) {
  const double baseScale = zoom != 0 ? drawn.scale / zoom : 0;
  // The ceiling keeps the base scale times zoom at or below MAX_PX_PER_METRE: a base of 5 px/m
  // gives 4000. A zero zoom or unusable scale falls back to MAX_ZOOM.
  if (baseScale > 0 && std::isfinite(baseScale)) return std::min(MAX_ZOOM, MAX_PX_PER_METRE / baseScale);
  return MAX_ZOOM;
}

ScreenPt panForZoomAt(ScreenPt offset, ScreenPt pan, double zoom, double newZoom) {
  if (!(zoom > 0) || !std::isfinite(zoom) || !std::isfinite(newZoom)) return pan;
  const double k = newZoom / zoom;
  // Pan scales about the cursor offset by newZoom/zoom: offset.x 100, pan 0, zoom 1 to 2 gives
  // pan.x -100.
  return {offset.x - (offset.x - pan.x) * k, offset.y - (offset.y - pan.y) * k};
}

ScreenPt panForDrag(ScreenPt startPan, ScreenPt start, ScreenPt cursor) {
  return {startPan.x + (cursor.x - start.x), startPan.y + (cursor.y - start.y)};
}

std::optional<WorldBounds> nextFitBounds(const std::optional<WorldBounds>& previous,
                                         const std::optional<WorldBounds>& live, bool refit) {
  // Without a refit request the frozen bounds stay put; a refit with no live bounds keeps the
  // previous ones too.
  if (refit) return live ? live : previous;
  return previous;
}

std::optional<WorldBounds> resolveFitBounds(const std::optional<WorldBounds>& previous,
                                            const std::optional<WorldBounds>& live, bool refit,
                                            bool restored,
                                            const std::optional<WorldBounds>& restoreBounds) {
  // A restored view prefers its saved bounds, then the live ones, then the previous.
  if (restored) {
    if (restoreBounds) return restoreBounds;
    if (live) return live;
    return previous;
  }
  return nextFitBounds(previous, live, refit);
}

ZoomPan preserveViewOnResize(const Projection& before, const Projection& after, ZoomPan v) {
  // The untouched view is returned as is, so the default view simply refits to the new canvas.
  if (v.zoom == 1 && v.panX == 0 && v.panY == 0) return v;
  if (!(before.scale > 0) || !(after.scale > 0) || !(v.zoom > 0)) return v;
  const double drawn = before.scale * v.zoom;
  const double cE = before.centreE - v.panX / drawn;
  const double cN = before.centreN + v.panY / drawn;
  // The drawn px/m and the world centre are kept: before.scale 5 at zoom 2 is 10 px/m, so with
  // after.scale 4 the zoom becomes 2.5.
  return {drawn / after.scale, (after.centreE - cE) * drawn, (cN - after.centreN) * drawn};
}

WorldBounds viewWorld(const Projection& p) {
  const double w = p.viewport.width, h = p.viewport.height;
  BoundsAcc acc;
  // Projecting all four corners covers a twisted composed view, whose visible area is not
  // axis-aligned in the model.
  for (ScreenPt s : {ScreenPt{0, 0}, ScreenPt{w, 0}, ScreenPt{0, h}, ScreenPt{w, h}}) {
    const WorldPt q = p.screenToWorld(s);
    acc.add(q.n, q.e);
  }
  WorldBounds b = acc.b;
  // The margin is 50 px in metres, but never less than 1 m.
  const double m = std::max(1.0, p.scale > 0 ? 50 / p.scale : 1.0);
  b.minN -= m;
  b.maxN += m;
  b.minE -= m;
  b.maxE += m;
  return b;
}

void BoundsAcc::add(double n, double e) {
  if (!std::isfinite(n) || !std::isfinite(e)) return;
  // The first finite point seeds all four edges, so zero-initialised bounds never leak into the
  // result.
  if (!any) {
    b = {n, n, e, e};
    any = true;
    return;
  }
  b.minN = std::min(b.minN, n);
  b.maxN = std::max(b.maxN, n);
  b.minE = std::min(b.minE, e);
  b.maxE = std::max(b.maxE, e);
}

}  // namespace varnel::draw
