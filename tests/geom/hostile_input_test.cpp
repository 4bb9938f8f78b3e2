// Every pure geometry function meets NaN, infinities, huge values and degenerate shapes with an
// empty answer (or NaN), never a crash, a hang or an exception.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "geom/alignment.h"
#include "geom/arc.h"
#include "geom/area.h"
#include "geom/boundary.h"
#include "geom/cogo.h"
#include "geom/curve.h"
#include "geom/fit.h"
#include "geom/intersect.h"
#include "geom/offset.h"
#include "geom/subdivide.h"
#include "geom/tangent.h"

namespace varnel {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

TEST(HostileInput, NothingCrashesOrHangs) {
  // The values include NaN, both infinities, both signed zeros, the largest doubles, the smallest
  // normal and subnormal doubles, and 1.0 as an ordinary control.
  const double values[] = {NaN, Inf, -Inf, 0.0, -0.0, 1e308, -1e308, 1e-308, 5e-324, 1.0};
  // A finite anchor at grid magnitude, so that each call mixes good coordinates with the hostile
  // value.
  const PlanePoint good{6250000, 334000};
  for (double v : values) {
    // p is bad in both coordinates. q keeps a good northing with a bad easting, so half-bad points
    // are exercised too.
    const PlanePoint p{v, v}, q{good.n + 1, v};
    // A four-vertex ring in which two vertices carry the hostile value.
    const std::vector<PlanePoint> ring{good, p, q, {good.n, good.e + 1}};
    const Arc arc{good, v, v, 90, true};
    // The results are discarded. The checks are only that no call throws, that the loop ends, and
    // that arc tessellation never returns more than 1000001 points.
    EXPECT_NO_THROW({
      (void)includedAngle(arc);
      (void)pointOnArc(arc, v);
      (void)arcContainsBearing(arc, v);
      (void)perpendicularFeetOnArc(arc, p);
      EXPECT_LE(tessellateArc(arc, v).size(), 1000001u);
      (void)tessellateArc(Arc{good, 1e6, 0, 359.999, false}, 1e-300);
      (void)arcFrom3Points(good, p, q);
      (void)arcFromChordRadius(good, p, v, true, true);
      (void)arcFromBulge(good, q, v);
      (void)bulgeFrom3Points(p, good, q);
      (void)arcStartCentreAngle(good, p, v);
      (void)arcStartCentreChord(good, q, v);
      (void)arcStartEndDirection(good, q, v);
      (void)fitLine({good, p, q});
      (void)fitCircle({good, p, q});
      (void)fitArcThroughPoints({good, p, q, p});
      (void)tangentPointsFromExternal(p, good, v);
      (void)externalTangents(good, v, q, 1);
      (void)solveCurve({v, {}, v, {}, {}, {}, {}});
      (void)solveCurve({{}, v, {}, {}, v, {}, {}});
      (void)spiralParams(v, v);
      (void)spiralPoints(good, v, 10, v, Turn::left);
      (void)buildHAlignment({good, p, q}, AlignmentRadii{{}, v});
      (void)intersectBB(good, v, q, 10);
      (void)intersectBD(good, 10, q, v);
      (void)intersectDD(good, v, q, v);
      (void)lineCircleIntersection(good, q, p, v);
      (void)circleCircleIntersection(good, v, q, 1);
      (void)segmentIntersectionPoint(good, p, q, good);
      (void)infiniteLineSegmentIntersection(good, p, q, good);
      (void)pointInPolygon(p, ring);
      (void)parcelArea(ring, {v, v, v, v});
      (void)multiParcelArea({{ring, {v}}, {ring, {}}});
      (void)ringInteriorPoint(ring);
      (void)subdivideParallel(ring, v, v);
      (void)subdivideHinge(ring, p, v);
      (void)lotLayoutByArea(ring, v, v);
      (void)lotLayoutByCount(ring, 0, v);
      (void)offsetPolyline(ring, true, v);
      (void)sideOfPolyline(ring, false, p);
      (void)traverseBoundary(good, {BoundaryCall{v, v, v, true}}, true);
      (void)cornerOffsetPoint(good, p, q, v);
      (void)gradeIntersectionPoint(good, v, q, v, v, 1);
    });
  }
  // A count of 0 with a huge second argument on a small triangle must give no layout rather than
  // loop or allocate without bound.
  EXPECT_FALSE(lotLayoutByCount({good, {good.n, good.e + 1}, {good.n + 1, good.e}}, 0, 1e9));
  // Empty text, NaN and infinity tokens, a radius token "Rnan" and a 100000-comma string must all
  // be refused.
  EXPECT_FALSE(parseBoundaryCall(""));
  EXPECT_FALSE(parseBoundaryCall("nan 5"));
  EXPECT_FALSE(parseBoundaryCall("45 inf"));
  EXPECT_FALSE(parseBoundaryCall("45 5 Rnan"));
  EXPECT_FALSE(parseBoundaryCall(std::string(100000, ',')));
}

}  // namespace
}  // namespace varnel
