/*
 * Tests the view maths in draw/view.h. fitProjection turns world bounds and a padded viewport into
 * a base Projection. transformProjection layers a zoom factor and a screen-space pan on top of
 * that base, and the tests keep those two values as separate live state. Further helpers work out
 * the pan for a wheel zoom or a drag, keep the view steady across a resize, choose which bounds to
 * fit, compose a twisted viewport window onto a sheet, and widen the visible world rectangle for
 * culling. Most checks map a world point to the screen and back.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "draw/view.h"

namespace varnel::draw {
namespace {

// Builds a viewport of the given pixel size with the shared PADDING. The expectations below depend
// on it leaving 80 px less on each axis: 520 of 600 and 920 of 1000.
Viewport vp(double w, double h) { return Viewport{w, h, PADDING}; }

// With nothing to fit, the view takes a 100 m square centred at (50, 50). The 600 px height
// limits, giving 520 / 100 = 5.2 px/m. A single point is widened to a 10 m span and lands at the
// viewport centre.
TEST(Fit, EmptyJobFitsTheHundredMetreSquareAndOnePointATenMetreSquare) {
  const Projection empty = fitProjection(std::nullopt, vp(1000, 600));
  EXPECT_DOUBLE_EQ(empty.centreN, 50);
  EXPECT_DOUBLE_EQ(empty.centreE, 50);
  EXPECT_DOUBLE_EQ(empty.scale, (600 - 80) / 100.0);

  const Projection one = fitProjection(WorldBounds{6250000, 6250000, 330000, 330000}, vp(1000, 600));
  EXPECT_DOUBLE_EQ(one.scale, 52);  // 520 px inner height over the 10 m collapsed span
  const ScreenPt c = one.worldToScreen({6250000, 330000});
  EXPECT_DOUBLE_EQ(c.x, 500);
  EXPECT_DOUBLE_EQ(c.y, 300);
}

TEST(Fit, WideAndTallBoundsTouchThePaddingOnTheLimitingAxis) {
  const WorldBounds b{100, 200, 1000, 1400};  // 100 m tall, 400 m wide
  const Projection p = fitProjection(b, vp(1000, 600));
  // Height would allow 520 / 100 = 5.2 px/m, but width allows only 920 / 400 = 2.3, so the smaller
  // wins. Easting 1000 then sits on the left padding at 40 and easting 1400 on the right at 960.
  EXPECT_DOUBLE_EQ(p.scale, 920.0 / 400);
  EXPECT_NEAR(p.worldToScreen({150, 1000}).x, 40, 1e-9);
  EXPECT_NEAR(p.worldToScreen({150, 1400}).x, 960, 1e-9);
  // North is up.
  EXPECT_LT(p.worldToScreen({200, 1200}).y, p.worldToScreen({100, 1200}).y);
}

TEST(Fit, NonFiniteBoundsFitLikeAnEmptyJob) {
  const double nan = std::nan("");
  // NaN northings must not poison the fit. The result is finite and positive, as for an empty job.
  const Projection p = fitProjection(WorldBounds{nan, nan, 0, 10}, vp(1000, 600));
  EXPECT_TRUE(std::isfinite(p.centreN));
  EXPECT_TRUE(std::isfinite(p.scale));
  EXPECT_GT(p.scale, 0);
}

TEST(Zoom, ZoomAboutTheCursorKeepsTheWorldPointUnderIt) {
  const Projection base = fitProjection(WorldBounds{6250000, 6250500, 330000, 330800}, vp(1000, 600));
  double zoom = 1;
  ScreenPt pan{0, 0};
  const ScreenPt cursor{713.25, 122.5};
  // This is the world point under the cursor before any zoom. It must still be under the cursor
  // after all five steps.
  const WorldPt under = transformProjection(base, zoom, pan.x, pan.y).screenToWorld(cursor);
  // Several wheel events within one frame compound from the live values.
  for (int i = 0; i < 5; ++i) {
    // Each step multiplies the current zoom rather than the zoom at the start of the frame, so
    // five steps give 1.2^5.
    const double next = zoom * WHEEL_STEP;
    // The cursor is passed relative to the viewport centre (500, 300), here (213.25, -177.5).
    pan = panForZoomAt({cursor.x - 500, cursor.y - 300}, pan, zoom, next);
    zoom = next;
  }
  const ScreenPt again = transformProjection(base, zoom, pan.x, pan.y).worldToScreen(under);
  EXPECT_NEAR(again.x, cursor.x, 1e-6);
  EXPECT_NEAR(again.y, cursor.y, 1e-6);
  EXPECT_NEAR(zoom, std::pow(1.2, 5), 1e-12);
}

TEST(Zoom, CeilingIsAnAbsoluteScaleAndBadInputLeavesThePan) {
  const Projection base = fitProjection(WorldBounds{0, 100, 0, 100}, vp(1000, 600));
  const Projection drawn = transformProjection(base, 3, 0, 0);
  // The ceiling is MAX_PX_PER_METRE over the base scale, whatever zoom is currently drawn. With a
  // zero base scale it falls back to MAX_ZOOM.
  EXPECT_DOUBLE_EQ(zoomCeiling(drawn, 3), MAX_PX_PER_METRE / base.scale);
  Projection broken = base;
  broken.scale = 0;
  EXPECT_DOUBLE_EQ(zoomCeiling(broken, 1), MAX_ZOOM);
  const ScreenPt pan{5, 6};
  // A zero, negative or NaN old zoom cannot give a ratio, so the pan comes back unchanged.
  for (double z : {0.0, -1.0, std::nan("")}) {
    const ScreenPt out = panForZoomAt({10, 10}, pan, z, 2);
    EXPECT_EQ(out.x, 5);
    EXPECT_EQ(out.y, 6);
  }
}

TEST(Pan, DragMovesByTheCursorDelta) {
  // The new pan is the old pan plus the cursor movement: (10 + 30, -4 - 10) = (40, -14).
  const ScreenPt p = panForDrag({10, -4}, {100, 100}, {130, 90});
  EXPECT_EQ(p.x, 40);
  EXPECT_EQ(p.y, -14);
}

TEST(Resize, UntouchedViewRefitsAndAZoomedViewKeepsScaleAndCentre) {
  const WorldBounds b{6250000, 6250400, 330000, 330600};
  const Projection before = fitProjection(b, vp(1000, 600));
  const Projection after = fitProjection(b, vp(1400, 900));
  // At zoom 1 with no pan the view counts as untouched. It keeps refitting to the new size, so
  // zoom and pan stay at their defaults.
  const ZoomPan fitted = preserveViewOnResize(before, after, {1, 0, 0});
  EXPECT_EQ(fitted.zoom, 1);
  EXPECT_EQ(fitted.panX, 0);

  const ZoomPan v{2.5, 37, -81};
  const Projection drawnBefore = transformProjection(before, v.zoom, v.panX, v.panY);
  // For a zoomed view, the returned zoom and pan are chosen so that the scale and centre drawn
  // after the resize match those drawn before it.
  const ZoomPan kept = preserveViewOnResize(before, after, v);
  const Projection drawnAfter = transformProjection(after, kept.zoom, kept.panX, kept.panY);
  EXPECT_NEAR(drawnAfter.scale, drawnBefore.scale, 1e-9);
  EXPECT_NEAR(drawnAfter.centreN, drawnBefore.centreN, 1e-6);
  EXPECT_NEAR(drawnAfter.centreE, drawnBefore.centreE, 1e-6);

  Projection degenerate = before;
  degenerate.scale = 0;
  // A zero scale before the resize gives no ratio to work with, so the zoom and pan pass through
  // unchanged.
  const ZoomPan same = preserveViewOnResize(degenerate, after, v);
  EXPECT_EQ(same.zoom, v.zoom);
  EXPECT_EQ(same.panX, v.panX);
}

TEST(FitBounds, ViewNeverMovesOnItsOwn) {
  const WorldBounds prev{0, 10, 0, 10}, live{0, 50, 0, 80}, restore{5, 6, 5, 6};
  EXPECT_EQ(nextFitBounds(prev, live, false), prev);           // edits leave it
  EXPECT_EQ(nextFitBounds(prev, live, true), live);            // zoom extents
  EXPECT_EQ(nextFitBounds(prev, std::nullopt, true), prev);    // nothing to fit
  EXPECT_EQ(nextFitBounds(std::nullopt, live, false), std::nullopt);  // first entity on a blank canvas
  // With these flags, a restore rectangle wins when one is given. Otherwise the live bounds are
  // used, and with no live bounds the previous ones are kept.
  EXPECT_EQ(resolveFitBounds(prev, live, false, true, restore), restore);
  EXPECT_EQ(resolveFitBounds(prev, live, false, true, std::nullopt), live);
  EXPECT_EQ(resolveFitBounds(prev, std::nullopt, false, true, std::nullopt), prev);
}

TEST(ViewportProjection, TwistedViewShowsItsCentreAndRoundTrips) {
  // The sheet is measured in metres and fitted to a 1000 × 700 canvas. Model views are placed on
  // it through windows.
  const Projection sheet = fitProjection(WorldBounds{0, 0.297, 0, 0.420}, vp(1000, 700));
  ViewportWindow w;
  w.n = 0.15;
  w.e = 0.2;
  w.width = 0.2;
  w.height = 0.1;
  w.twistDeg = 30;
  w.viewHeight = 50;  // 1:500
  // A model point, and the view centre in the turned system that puts it in the window's middle.
  const WorldPt target{6250123.4, 330456.7};
  // 30 degrees in radians; acos(-1) is π.
  const double t = 30 * std::acos(-1.0) / 180;
  // The target is turned by +30° so that the view centre lies in the same turned system the
  // viewport uses.
  w.viewE = target.e * std::cos(t) - target.n * std::sin(t);
  w.viewN = target.e * std::sin(t) + target.n * std::cos(t);
  const Projection p = viewportProjection(w, sheet);
  const ScreenPt s = p.worldToScreen(target);
  const ScreenPt mid = sheet.worldToScreen({w.n, w.e});
  EXPECT_NEAR(s.x, mid.x, 1e-6);
  EXPECT_NEAR(s.y, mid.y, 1e-6);
  // Scale is sheet pixels per sheet metre times window height over view height: 0.1 sheet metres
  // show 50 model metres, which is 1:500.
  EXPECT_NEAR(p.scale, sheet.scale * 0.1 / 50, 1e-12);
  // The composed view reports the view's own centre, not the sheet's.
  EXPECT_EQ(p.centreN, w.viewN);
  EXPECT_EQ(p.centreE, w.viewE);
  for (WorldPt q : {target, WorldPt{target.n + 12.5, target.e - 7.25}}) {
    const WorldPt back = p.screenToWorld(p.worldToScreen(q));
    EXPECT_NEAR(back.n, q.n, 1e-6);
    EXPECT_NEAR(back.e, q.e, 1e-6);
  }
  // The twist is counter-clockwise: grid north points 30 degrees anticlockwise of screen up.
  const ScreenPt north = p.worldToScreen({target.n + 10, target.e});
  // atan2(dx, -dy) measures the screen angle clockwise from up, so -30 means north leans 30°
  // anticlockwise.
  EXPECT_NEAR(std::atan2(north.x - s.x, s.y - north.y) * 180 / std::acos(-1.0), -30, 1e-6);
}

TEST(Cull, VisibleRectangleIsWidenedByTheMarginAndCoversATwist) {
  const Projection p = transformProjection(fitProjection(WorldBounds{0, 100, 0, 100}, vp(1000, 600)), 1, 0, 0);
  const WorldBounds w = viewWorld(p);
  // The margin is 50 px turned into metres, with a floor of 1 m. At the base scale of 5.2 px/m
  // this is about 9.6 m.
  const double m = std::max(1.0, 50 / p.scale);
  EXPECT_NEAR(w.minE, p.screenToWorld({0, 0}).e - m, 1e-9);
  EXPECT_NEAR(w.maxN, p.screenToWorld({0, 0}).n + m, 1e-9);
  EXPECT_NEAR(w.minN, p.screenToWorld({0, 600}).n - m, 1e-9);
  // Zoomed far in, the 1 m floor holds.
  const Projection close = transformProjection(p, 1000, 0, 0);
  const WorldBounds c = viewWorld(close);
  EXPECT_NEAR(c.maxE - close.screenToWorld({1000, 0}).e, 1.0, 1e-9);
  // Through a twisted viewport every canvas corner is inside the rectangle.
  ViewportWindow vw{50, 50, 40, 30, 10, 10, 30, 45};
  const Projection tw = viewportProjection(vw, p);
  const WorldBounds tb = viewWorld(tw);
  // A twisted view shows a rotated patch of world. The culling rectangle must hold every rotated
  // corner, not only the corners along the axes.
  for (ScreenPt s : {ScreenPt{0, 0}, ScreenPt{1000, 0}, ScreenPt{0, 600}, ScreenPt{1000, 600}}) {
    const WorldPt q = tw.screenToWorld(s);
    EXPECT_TRUE(q.n >= tb.minN && q.n <= tb.maxN && q.e >= tb.minE && q.e <= tb.maxE);
  }
}

}  // namespace
}  // namespace varnel::draw
