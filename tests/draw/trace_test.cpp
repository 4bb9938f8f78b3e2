/*
 * Checks turning world lines into screen points, and the scale bar, grid and clipping drawn with
 * them. traceStringPath projects vertices through a Projection and drops tiny steps.
 * tessellateLine expands bulged segments into arc points in world space. niceScaleBar, niceStep
 * and buildGraticule pick round lengths and grid lines, and clipPolyline and clipPolygon cut
 * screen geometry to a box.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "draw/trace.h"

namespace varnel::draw {
namespace {

// Projection centred on the world origin with a 1000 by 600 viewport, so the origin lands at
// screen (500, 300).
Projection unitProjection(double scale) {
  Projection p;
  p.centreN = 0;
  p.centreE = 0;
  p.scale = scale;
  p.viewport = {1000, 600, 40};
  return p;
}

TEST(Trace, DecimationSkipsSubPixelStepsButAlwaysEmitsTheLastVertex) {
  const Projection p = unitProjection(1);  // 1 px per metre
  const WorldPt v[] = {{0, 0}, {0, 0.5}, {0, 0.6}, {0, 3}, {0, 3.2}, {0, 3.4}};
  std::vector<Pt> out;
  // At 1 px per metre, eastings 0.5 and 0.6 are under 0.75 px from the emitted 500 and are
  // dropped. Easting 3 is kept at 503, 3.2 is dropped, and 3.4 is kept as the last vertex, giving
  // 3 points.
  EXPECT_EQ(traceStringPath({v, {}, false}, p, out), 3u);
  EXPECT_DOUBLE_EQ(out[0].x, 500);
  EXPECT_DOUBLE_EQ(out[1].x, 503);
  EXPECT_DOUBLE_EQ(out[2].x, 503.4);  // within 0.75 px of the last emitted, but the final vertex
  // A step large on one axis only is kept.
  const WorldPt w[] = {{0, 0}, {5, 0.1}, {5.1, 0.2}};
  out.clear();
  // The 5 px northing step alone keeps (5, 0.1), although its easting moves only 0.1 px.
  EXPECT_EQ(traceStringPath({w, {}, false}, p, out), 3u);
}

TEST(Trace, ShortLinesTraceNothingAndClosedLinesReturnToTheStart) {
  const Projection p = unitProjection(10);
  std::vector<Pt> out;
  const WorldPt one[] = {{1, 1}};
  // A single vertex makes no line. A closed square repeats its first point, so 4 + 1 = 5.
  EXPECT_EQ(traceStringPath({one, {}, true}, p, out), 0u);
  const WorldPt sq[] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
  EXPECT_EQ(traceStringPath({sq, {}, true}, p, out), 5u);
  EXPECT_EQ(out.front(), out.back());
}

TEST(Trace, ArcsAreTessellatedInWorldSpaceWithinTheSagitta) {
  // A half circle of radius 50 m from (0,0) to (0,100), counter-clockwise (bulge 1): it bows south.
  const WorldPt v[] = {{0, 0}, {0, 100}};
  const double bulges[] = {1, 0};
  std::vector<WorldPt> world;
  tessellateLine({v, bulges, false}, ARC_SAGITTA_M, world);
  ASSERT_GT(world.size(), 20u);
  EXPECT_EQ(world.front().e, 0);
  EXPECT_EQ(world.back().e, 100);  // the line's own vertex, exactly
  double maxSag = 0;
  for (std::size_t i = 0; i < world.size(); ++i) {
    // Every vertex lies on the circle of radius 50 about (0, 50), and on its south side.
    EXPECT_NEAR(std::hypot(world[i].n, world[i].e - 50), 50, 1e-6);
    EXPECT_LE(world[i].n, 1e-9);
    if (i > 0) {
      const double chord = std::hypot(world[i].n - world[i - 1].n, world[i].e - world[i - 1].e);
      // The sagitta of a chord c is 50 − √(50² − c²/4), and each one must stay within
      // ARC_SAGITTA_M.
      maxSag = std::max(maxSag, 50 - std::sqrt(50.0 * 50 - chord * chord / 4));
    }
  }
  EXPECT_LE(maxSag, ARC_SAGITTA_M + 1e-9);
  // A zero-length segment with a bulge is a straight (empty) segment, not a failure.
  const WorldPt same[] = {{5, 5}, {5, 5}, {6, 6}};
  const double b2[] = {0.5, 0, 0};
  world.clear();
  tessellateLine({same, b2, false}, ARC_SAGITTA_M, world);
  EXPECT_EQ(world.size(), 3u);
}

TEST(ScaleBar, RoundLengthsAndLabels) {
  struct Case {
    double mpp, maxPx;
    const char* label;
    double metres;
  };
  // 0.37 m/px over 180 px allows 66.6 m, which rounds down to 50 m, or 135.1 px. 14 m/px allows
  // 2520 m, giving 2.5 km. 0.003 m/px allows 0.54 m, shown as 500 mm.
  const Case cases[] = {
      {0.37, 180, "50 m", 50}, {14, 180, "2.5 km", 2500}, {0.003, 180, "500 mm", 0.5},
      {0.015, 180, "2.5 m", 2.5}, {1, 100, "100 m", 100}, {10, 180, "1 km", 1000},
  };
  for (const Case& c : cases) {
    const auto bar = niceScaleBar(c.mpp, c.maxPx);
    ASSERT_TRUE(bar) << c.label;
    EXPECT_EQ(bar->label, c.label);
    EXPECT_DOUBLE_EQ(bar->metres, c.metres);
    EXPECT_NEAR(bar->pixels, c.metres / c.mpp, 1e-9);
  }
  EXPECT_NEAR(niceScaleBar(0.37, 180)->pixels, 135.1, 0.05);
  // A zero or NaN scale, or a negative width, gives no bar.
  EXPECT_FALSE(niceScaleBar(0, 180));
  EXPECT_FALSE(niceScaleBar(std::nan(""), 180));
  EXPECT_FALSE(niceScaleBar(1, -5));
}

TEST(Graticule, NiceStepsLinesAndLabels) {
  // Steps round up to 1, 2 or 5 times a power of ten: 3 gives 5, 11 gives 20 and 0.0012 gives
  // 0.002. Zero gives NaN.
  EXPECT_DOUBLE_EQ(niceStep(3), 5);
  EXPECT_DOUBLE_EQ(niceStep(1), 1);
  EXPECT_DOUBLE_EQ(niceStep(0.7), 1);
  EXPECT_DOUBLE_EQ(niceStep(11), 20);
  EXPECT_DOUBLE_EQ(niceStep(0.0012), 0.002);
  EXPECT_TRUE(std::isnan(niceStep(0)));

  Projection p = unitProjection(2);  // 500 m x 300 m on screen
  p.centreN = 6250000;
  p.centreE = 330000;
  const auto g = buildGraticule(p, 1000, 600);
  ASSERT_TRUE(g);
  EXPECT_DOUBLE_EQ(g->step, 100);  // 500 / 8 = 62.5 -> 100
  int eastings = 0;
  for (const GraticuleLine& l : g->lines)
    if (l.easting) {
      ++eastings;
      EXPECT_EQ(std::fmod(l.value, 100), 0);
    }
  EXPECT_EQ(eastings, 5);  // 329800 .. 330200
  bool sawEast = false, sawNorth = false;
  for (const GraticuleLabel& l : g->labels) {
    // Labels sit 2 px off their line. Easting 330000 is the centre line, so its label is at x 500
    // + 2, y 11. Northing 6250100 is 100 m up at 2 px/m, so y is 300 − 200, lifted a further 2 px.
    if (l.text == "330000E") sawEast = (l.at.y == 11 && l.at.x == 502);
    if (l.text == "6250100N") sawNorth = (l.at.x == 2 && l.at.y == 300 - 200 - 2);
  }
  EXPECT_TRUE(sawEast);
  EXPECT_TRUE(sawNorth);

  // Decimals for sub-metre steps.
  Projection fine = unitProjection(4000);
  fine.centreN = 10;
  fine.centreE = 20;
  const auto gf = buildGraticule(fine, 1000, 600);
  ASSERT_TRUE(gf);
  // 4000 px/m across 1000 px covers 0.25 m; an eighth of that is 0.03125, which rounds up to 0.05.
  EXPECT_DOUBLE_EQ(gf->step, 0.05);
  // Two digits follow the decimal point, then one final character.
  EXPECT_EQ(gf->labels.front().text.find('.') + 3, gf->labels.front().text.size() - 1);

  Projection broken = p;
  broken.scale = 0;
  // A zero scale gives no graticule.
  EXPECT_FALSE(buildGraticule(broken, 1000, 600));
}

TEST(Clip, LongLinesAreCutToTheBoxKeepingDashPhaseAndBreakingAtGaps) {
  const RectPx box{-100, -100, 1200, 800};
  ClippedRuns runs;
  const Pt inside[] = {{0, 0}, {500, 300}, {900, 500}};
  // The box spans x −100 to 1100 and y −100 to 700, so a polyline wholly inside comes back as one
  // unchanged run.
  clipPolyline(inside, box, runs);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs.piece(0).size(), 3u);

  // In far left, out far right, back in from below, then a non-finite vertex breaks the line.
  const double nan = std::nan("");
  const Pt wild[] = {{-1e9, 300}, {1e9, 300}, {500, 1e9}, {500, 400}, {nan, 0}, {100, 100}, {200, 100}};
  // The first run is cut at both side edges of the box. The second enters across the bottom edge,
  // y 700, and runs to (500, 400). The NaN vertex ends it, so (100, 100) to (200, 100) forms a
  // third run.
  clipPolyline(wild, box, runs);
  ASSERT_EQ(runs.size(), 3u);
  const auto a = runs.piece(0);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_DOUBLE_EQ(a[0].x, -100);
  EXPECT_DOUBLE_EQ(a[1].x, 1100);
  EXPECT_DOUBLE_EQ(runs.offsets[0], 1e9 - 100);  // dashes continue in phase from the true start
  const auto b = runs.piece(1);
  EXPECT_DOUBLE_EQ(b[0].y, 700);
  EXPECT_DOUBLE_EQ(b.back().y, 400);
  EXPECT_EQ(runs.piece(2).size(), 2u);

  std::vector<Pt> poly;
  const Pt big[] = {{-1e12, -1e12}, {1e12, -1e12}, {0, 1e12}};
  clipPolygon(big, box, poly);
  // A triangle far larger than the box is cut to a polygon of at least four vertices, all on or
  // inside the box.
  ASSERT_GE(poly.size(), 4u);
  for (const Pt& p : poly) {
    EXPECT_GE(p.x, box.x - 1e-6);
    EXPECT_LE(p.x, box.x + box.w + 1e-6);
    EXPECT_GE(p.y, box.y - 1e-6);
    EXPECT_LE(p.y, box.y + box.h + 1e-6);
  }
}

}  // namespace
}  // namespace varnel::draw
