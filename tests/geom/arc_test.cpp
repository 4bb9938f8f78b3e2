/*
 * Checks the arc helpers on hand-worked cases placed near one grid position, then checks
 * arcFromBulge against ezdxf's bulge_to_arc through a Python oracle. An Arc is built as centre,
 * radius, start bearing, end bearing and a ccw flag, with bearings in degrees clockwise from
 * north. The measures, end points, bulge, three-point and centre constructions all read or build
 * that one form. The oracle test writes random cases to the script's stdin and compares its rows
 * case by case, in order.
 */
#include "geom/arc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geom/angles.h"
#include "python_oracle.h"

namespace varnel {
namespace {

// Every point in these tests is an offset from this position, so each case runs at real grid
// magnitudes, where rounding on large coordinates shows.
constexpr PlanePoint MGA{6250948.345489, 334368.633647};  // a Sydney grid position

// Takes offsets north and east, so the expected values stay small and readable.
PlanePoint at(double dn, double de) { return {MGA.n + dn, MGA.e + de}; }

// Applies one absolute tolerance to both northing and easting.
void expectNear(const PlanePoint& a, const PlanePoint& b, double tol) {
  EXPECT_NEAR(a.n, b.n, tol);
  EXPECT_NEAR(a.e, b.e, tol);
}

// Equal start and end bearings count as a full turn of 360, not zero, so the length is 2π·10 ≈
// 62.83. The same two bearings give 90 clockwise and the other 270 counter-clockwise. The
// quarter's midpoint is at bearing 45, about 7.071 north and east. Its chord is 10√2 ≈ 14.142 and
// its sagitta is 10(1 − cos 45°) ≈ 2.929.
TEST(Arc, FullTurnAndMeasures) {
  const Arc full{MGA, 10, 37, 37, false};
  EXPECT_DOUBLE_EQ(includedAngle(full), 360);
  EXPECT_DOUBLE_EQ(arcLength(full), 2 * PI * 10);
  const Arc quarter{MGA, 10, 0, 90, false};  // clockwise from north to east
  EXPECT_DOUBLE_EQ(includedAngle(quarter), 90);
  EXPECT_DOUBLE_EQ(includedAngle(Arc{MGA, 10, 0, 90, true}), 270);
  expectNear(arcStart(quarter), at(10, 0), 1e-9);
  expectNear(arcEnd(quarter), at(0, 10), 1e-9);
  expectNear(arcMidpoint(quarter), at(10 / std::sqrt(2.0), 10 / std::sqrt(2.0)), 1e-9);
  EXPECT_NEAR(chordLength(quarter), 10 * std::sqrt(2.0), 1e-9);
  EXPECT_NEAR(sagitta(quarter), 10 * (1 - std::cos(PI / 4)), 1e-12);
}

// A bulge is tan(Δ/4). Bulge 1 on a 20 m chord gives Δ = 180 and radius 10, and bulge 2 gives
// 4·atan 2 ≈ 253.74°, a major arc.
TEST(Arc, BulgeForms) {
  const PlanePoint a = at(0, 0), b = at(0, 20);  // a chord due east, 20 m
  const auto half = arcFromBulge(a, b, 1);
  ASSERT_TRUE(half);
  EXPECT_NEAR(half->radius, 10, 1e-12);
  EXPECT_NEAR(includedAngle(*half), 180, 1e-9);
  EXPECT_TRUE(half->ccw);
  expectNear(arcMidpoint(*half), at(-10, 10), 1e-9);  // counter-clockwise eastward bulges south
  const auto other = arcFromBulge(a, b, -1);
  ASSERT_TRUE(other);
  expectNear(arcMidpoint(*other), at(10, 10), 1e-9);
  const auto major = arcFromBulge(a, b, 2);
  ASSERT_TRUE(major);
  EXPECT_NEAR(includedAngle(*major), 4 * std::atan(2.0) * R2D, 1e-9);
  EXPECT_NEAR(includedAngle(*major), 253.74, 0.01);

  // Round trips cover small, near-one, major and negative bulges. The tolerance grows with |x|
  // because large bulges lose relative precision.
  for (double x : {0.001, 0.3, -0.7, 0.999999, 1.000001, -1.5, 4.0, -25.0}) {
    const auto arc = arcFromBulge(at(12.5, -3.25), at(-40.125, 71.5), x);
    ASSERT_TRUE(arc) << x;
    EXPECT_NEAR(bulgeFromArc(*arc), x, 1e-9 * std::max(1.0, std::fabs(x))) << x;
    expectNear(arcStart(*arc), at(12.5, -3.25), 1e-8);
    expectNear(arcEnd(*arc), at(-40.125, 71.5), 1e-8);
  }
  // A zero, NaN or infinite bulge is refused, and so are coincident ends.
  for (double bad : {0.0, std::nan(""), HUGE_VAL}) EXPECT_FALSE(arcFromBulge(a, b, bad));
  EXPECT_FALSE(arcFromBulge(a, a, 0.5));
}

// A 20 m chord with radius 10 is a half circle. A radius 1e-10 short is taken as rounding, but one
// 1e-8 short is refused. At radius 15 the minor arc is 2·asin(10/15) ≈ 83.6°. The major arc on the
// same chord is ≈ 276.4°, so the two sum to 360.
TEST(Arc, ChordRadiusRaisesOnlyRoundingShortfalls) {
  const PlanePoint a = at(0, 0), b = at(0, 20);
  EXPECT_TRUE(arcFromChordRadius(a, b, 10 - 1e-10, true));
  EXPECT_FALSE(arcFromChordRadius(a, b, 10 - 1e-8, true));
  EXPECT_FALSE(arcFromChordRadius(a, a, 10, true));
  EXPECT_FALSE(arcFromChordRadius(a, b, 0, true));
  const auto minor = arcFromChordRadius(a, b, 15, false, false);
  const auto major = arcFromChordRadius(a, b, 15, false, true);
  ASSERT_TRUE(minor && major);
  EXPECT_LT(includedAngle(*minor), 180);
  EXPECT_GT(includedAngle(*major), 180);
  EXPECT_NEAR(includedAngle(*minor) + includedAngle(*major), 360, 1e-9);
}

TEST(Arc, ThreePointArcs) {
  // Collinear points define no arc, and their bulge is exactly zero.
  EXPECT_FALSE(arcFrom3Points(at(0, 0), at(5, 5), at(10, 10)));
  EXPECT_EQ(bulgeFrom3Points(at(0, 0), at(5, 5), at(10, 10)), 0);
  // East, north, west of a centre: counter-clockwise on the plan.
  const auto arc = arcFrom3Points(at(0, 10), at(10, 0), at(0, -10));
  ASSERT_TRUE(arc);
  // The sweep runs from bearing 90 down through 0 to 270, a counter-clockwise half circle, so the
  // bulge is 1.
  EXPECT_TRUE(arc->ccw);
  expectNear(arc->centre, MGA, 1e-9);
  EXPECT_NEAR(arc->radius, 10, 1e-9);
  EXPECT_NEAR(arc->startBearing, 90, 1e-9);
  EXPECT_NEAR(arc->endBearing, 270, 1e-9);
  EXPECT_NEAR(includedAngle(*arc), 180, 1e-9);
  EXPECT_NEAR(bulgeFrom3Points(at(0, 10), at(10, 0), at(0, -10)), 1, 1e-12);
}

TEST(Arc, ContainsAndPerpendicularFeet) {
  const Arc quarter{MGA, 10, 0, 90, false};
  // Bearings up to about 5e-10 beyond either end still count as inside. 360 − 5e-10 sits just
  // before the start at 0.
  EXPECT_TRUE(arcContainsBearing(quarter, 45));
  EXPECT_TRUE(arcContainsBearing(quarter, 90 + 5e-10));
  EXPECT_TRUE(arcContainsBearing(quarter, 360 - 5e-10));
  EXPECT_FALSE(arcContainsBearing(quarter, 180));
  EXPECT_FALSE(arcContainsBearing(quarter, std::nan("")));
  // From the centre every direction is perpendicular, so no foot is returned.
  EXPECT_TRUE(perpendicularFeetOnArc(quarter, MGA).empty());
  // From outside the quarter, to the north-east: only the near foot lies in the sweep.
  auto feet = perpendicularFeetOnArc(quarter, at(30, 30));
  ASSERT_EQ(feet.size(), 1u);
  expectNear(feet[0], at(10 / std::sqrt(2.0), 10 / std::sqrt(2.0)), 1e-9);
  // From the south-west only the far foot does.
  feet = perpendicularFeetOnArc(quarter, at(-30, -30));
  ASSERT_EQ(feet.size(), 1u);
  expectNear(feet[0], at(10 / std::sqrt(2.0), 10 / std::sqrt(2.0)), 1e-9);
  // A foot exactly at an end point is kept.
  feet = perpendicularFeetOnArc(quarter, at(0, 25));
  ASSERT_EQ(feet.size(), 1u);
  expectNear(feet[0], at(0, 10), 1e-9);
  // From due south, the near foot at 180 is outside, and the far foot at bearing 0 is the start
  // point.
  EXPECT_TRUE(perpendicularFeetOnArc(quarter, at(-20, 0)).size() == 1);  // far foot at the start
}

// The arc sweeps 70° counter-clockwise from bearing 10 to 300. Each chord's midpoint may lie at
// most tol inside the circle, which bounds the sagitta of every piece.
TEST(Arc, TessellationKeepsItsSagitta) {
  for (double tol : {ARC_SAGITTA_DEFAULT, ARC_SAGITTA_DRAW, ARC_SAGITTA_CENTRELINE}) {
    const Arc arc{MGA, 250, 10, 300, true};
    const auto pts = tessellateArc(arc, tol);
    ASSERT_GE(pts.size(), 2u);
    expectNear(pts.front(), arcStart(arc), 1e-9);
    expectNear(pts.back(), arcEnd(arc), 1e-9);
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
      const PlanePoint mid{(pts[i].n + pts[i + 1].n) / 2, (pts[i].e + pts[i + 1].e) / 2};
      EXPECT_LE(arc.radius - distance(arc.centre, mid), tol + 1e-9);
    }
  }
  // The whole arc's sagitta is 0.005(1 − cos 45°) ≈ 0.0015, under 0.01, so one chord is enough.
  EXPECT_EQ(tessellateArc(Arc{MGA, 0.005, 0, 90, false}, 0.01).size(), 2u);  // tiny arc: one piece
}

TEST(Arc, CentreAndDirectionConstructions) {
  const PlanePoint c = MGA, s = at(10, 0), e = at(0, 10);
  // The radius comes from start to centre. The end point only sets the end bearing, here 90, which
  // is why an end 55 m out still works.
  const auto sce = arcStartCentreEnd(s, c, at(0, 55), false);
  ASSERT_TRUE(sce);
  EXPECT_NEAR(sce->radius, 10, 1e-12);
  EXPECT_NEAR(sce->endBearing, 90, 1e-12);
  EXPECT_FALSE(arcStartCentreEnd(s, c, c));
  EXPECT_FALSE(arcStartCentreEnd(c, c, e));
  EXPECT_FALSE(arcSceCcw(s, c, e));  // the minor arc from north to east runs clockwise
  // The minor arc from north round to west runs counter-clockwise.
  EXPECT_TRUE(arcSceCcw(s, c, at(0, -10)));
  // A negative angle turns clockwise, from bearing 0 to 90. Angles of 0 and 360 are refused below.
  const auto ang = arcStartCentreAngle(s, c, -90);
  ASSERT_TRUE(ang);
  EXPECT_FALSE(ang->ccw);
  EXPECT_NEAR(ang->endBearing, 90, 1e-12);
  EXPECT_FALSE(arcStartCentreAngle(s, c, 0));
  EXPECT_FALSE(arcStartCentreAngle(s, c, 360));
  // A chord of 10√2 at radius 10 is a 90° arc. Counter-clockwise from bearing 0, it ends at 270.
  const auto chord = arcStartCentreChord(s, c, 10 * std::sqrt(2.0), true);
  ASSERT_TRUE(chord);
  EXPECT_NEAR(includedAngle(*chord), 90, 1e-9);
  EXPECT_NEAR(chord->endBearing, 270, 1e-9);
  // A chord of 20.1 is longer than the 20 m diameter.
  EXPECT_FALSE(arcStartCentreChord(s, c, 20.1, true));
  // Leaving north-west along east and landing on the south-east point: a clockwise quarter turn.
  const auto dir = arcStartEndDirection(at(10, 0), at(0, 10), 90);
  ASSERT_TRUE(dir);
  EXPECT_FALSE(dir->ccw);
  expectNear(dir->centre, MGA, 1e-9);
  EXPECT_NEAR(dir->radius, 10, 1e-9);
  // An end point on the tangent line, ahead or behind, admits no circle.
  EXPECT_FALSE(arcStartEndDirection(at(0, 0), at(0, 10), 90));   // straight on
  EXPECT_FALSE(arcStartEndDirection(at(0, 0), at(0, 10), 270));  // straight back
}

// ezdxf's bulge_to_arc (angles counter-clockwise from east, arcs always counter-clockwise, so
// a negative bulge swaps its ends) against arcFromBulge on random chords at grid magnitudes.
TEST(ArcOracle, BulgeToArcAgreesWithEzdxf) {
  // A fixed seed makes the 200 cases the same on every run.
  std::mt19937_64 rng(20261213);
  std::uniform_real_distribution<double> east(300000, 400000), north(6200000, 6300000), off(-500, 500),
      mag(0.01, 6), unit(0, 1);
  struct Case {
    PlanePoint a, b;
    double bulge;
  };
  std::vector<Case> cases;
  std::string input;
  for (int i = 0; i < 200; ++i) {
    Case c;
    c.a = {north(rng), east(rng)};
    // About 30% of chords shrink to offsets of at most 5 m.
    const double scale = unit(rng) < 0.3 ? 0.01 : 1.0;  // some chords of a few metres
    c.b = {c.a.n + off(rng) * scale, c.a.e + off(rng) * scale};
    // Bulge magnitudes run from 0.01 to 6, with a random sign.
    c.bulge = mag(rng) * (unit(rng) < 0.5 ? -1 : 1);
    cases.push_back(c);
    // Writes east before north to match ezdxf's x and y.
    oracle::put(input, {c.a.e, c.a.n, c.b.e, c.b.n, c.bulge});
    input += '\n';
  }
  const auto out = oracle::runPython(R"(
import sys
from ezdxf.math import bulge_to_arc
for line in sys.stdin:
    x1, y1, x2, y2, b = map(float, line.split())
    # Work about the first point, as a careful CAD program would, then move back.
    c, sa, ea, r = bulge_to_arc((0.0, 0.0), (x2 - x1, y2 - y1), b)
    print(repr(c.x + x1), repr(c.y + y1), repr(sa), repr(ea), repr(r))
)", input);
  // The test is skipped only when the run failed and ezdxf is missing. A failed run with ezdxf
  // present fails the assertion below instead.
  if (!out && (!oracle::havePythonModule("ezdxf"))) GTEST_SKIP() << "python3-ezdxf is not installed";
  ASSERT_TRUE(out);
  const auto rows = oracle::rows(*out);
  ASSERT_EQ(rows.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const auto& r = rows[i];
    const auto arc = arcFromBulge(c.a, c.b, c.bulge);
    ASSERT_TRUE(arc);
    EXPECT_NEAR(arc->centre.e, r[0], 1e-6) << i;
    EXPECT_NEAR(arc->centre.n, r[1], 1e-6) << i;
    EXPECT_NEAR(arc->radius, r[4], 1e-9 * r[4] + 1e-9) << i;
    // ezdxf's counter-clockwise sweep from its start angle to its end angle, as bearings.
    const double fromB = normaliseBearing(90 - r[2] * R2D), toB = normaliseBearing(90 - r[3] * R2D);
    // For a negative bulge, ezdxf's start and end are this arc's end and start.
    const double start = c.bulge > 0 ? fromB : toB, end = c.bulge > 0 ? toB : fromB;
    // Turns a 1e-6 m offset along the arc into degrees. The radius is floored at 1e-3 so tiny arcs
    // don't inflate the tolerance.
    const double tolDeg = 1e-6 / std::max(arc->radius, 1e-3) * R2D + 1e-9;
    // Wrapping the difference into ±180 lets 359.9999 and 0 compare as close.
    EXPECT_NEAR(normaliseAngle180(arc->startBearing - start), 0, tolDeg) << i;
    EXPECT_NEAR(normaliseAngle180(arc->endBearing - end), 0, tolDeg) << i;
    EXPECT_EQ(arc->ccw, c.bulge > 0);
  }
}

}  // namespace
}  // namespace varnel
