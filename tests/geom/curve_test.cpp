/*
 * Checks solveCurve, which derives every circular-curve element from two given ones, one of which
 * must be the radius or deflection. It also checks solveCurveEntry's display rows and messages,
 * and the spiral helpers spiralParams and spiralPoints. The spiral helpers are then compared with
 * ezdxf's EulerSpiral through a Python oracle.
 */
#include "geom/curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geom/angles.h"
#include "python_oracle.h"

namespace varnel {
namespace {

TEST(SolveCurve, EveryPairWithRadiusOrDelta) {
  // R 100, delta 60: the reference curve every pair must give back.
  const double R = 100, d = 60 * D2R;
  // With R 100 and Δ 60: L ≈ 104.72, C = 100, T ≈ 57.74, M ≈ 13.40 and E ≈ 15.47.
  const CurveElements ref{R, 60, R * d, 2 * R * std::sin(d / 2), R * std::tan(d / 2), R * (1 - std::cos(d / 2)),
                          R * (1 / std::cos(d / 2) - 1)};
  // Each of the eleven pairs holds R or Δ, and the last row gives every field inconsistently.
  const CurveGiven pairs[] = {
      {R, 60.0, {}, {}, {}, {}, {}},      {R, {}, ref.L, {}, {}, {}, {}},     {R, {}, {}, ref.C, {}, {}, {}},
      {R, {}, {}, {}, ref.T, {}, {}},     {R, {}, {}, {}, {}, ref.M, {}},     {R, {}, {}, {}, {}, {}, ref.E},
      {{}, 60.0, ref.L, {}, {}, {}, {}},  {{}, 60.0, {}, ref.C, {}, {}, {}},  {{}, 60.0, {}, {}, ref.T, {}, {}},
      {{}, 60.0, {}, {}, {}, ref.M, {}},  {{}, 60.0, {}, {}, {}, {}, ref.E},
      {R, 60.0, 1.0, 2.0, 3.0, 4.0, 5.0},  // radius and delta win over everything else
  };
  for (const auto& g : pairs) {
    const auto c = solveCurve(g);
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->R, ref.R, 1e-9);
    EXPECT_NEAR(c->deltaDeg, ref.deltaDeg, 1e-9);
    EXPECT_NEAR(c->L, ref.L, 1e-9);
    EXPECT_NEAR(c->C, ref.C, 1e-9);
    EXPECT_NEAR(c->T, ref.T, 1e-9);
    EXPECT_NEAR(c->M, ref.M, 1e-9);
    EXPECT_NEAR(c->E, ref.E, 1e-9);
  }
}

TEST(SolveCurve, RefusesContradictionsAndHandlesTheHalfCircle) {
  // A chord of 500 exceeds the 200 m diameter and is refused, not clamped to it.
  EXPECT_FALSE(solveCurve({100.0, {}, {}, 500.0, {}, {}, {}}));  // chord beyond the diameter: not clamped
  // A chord equal to the diameter means Δ = 180, where tan(Δ/2) makes T and E infinite.
  const auto half = solveCurve({100.0, {}, {}, 200.0, {}, {}, {}});
  ASSERT_TRUE(half);
  EXPECT_NEAR(half->deltaDeg, 180, 1e-9);
  EXPECT_TRUE(std::isinf(half->T));
  EXPECT_TRUE(std::isinf(half->E));
  EXPECT_TRUE(solveCurve({100.0, {}, {}, 200.0 + 1e-8, {}, {}, {}}));  // a rounding overshoot
  EXPECT_FALSE(solveCurve({{}, 180.0, {}, {}, 50.0, {}, {}}));         // tangents never meet
  EXPECT_FALSE(solveCurve({{}, {}, 50.0, 40.0, {}, {}, {}}));          // two derived elements
  EXPECT_FALSE(solveCurve({100.0, {}, {}, {}, {}, 250.0, {}}));        // mid-ordinate beyond the diameter
  // A deflection of 360 and a negative radius are both refused.
  EXPECT_FALSE(solveCurve({{}, 360.0, 10.0, {}, {}, {}, {}}));
  EXPECT_FALSE(solveCurve({-5.0, 30.0, {}, {}, {}, {}, {}}));
}

TEST(SolveCurve, WindowTextsAndMessages) {
  // Returns seven display rows; an infinite value is shown as the infinity sign.
  auto v = solveCurveEntry({100.0, {}, {}, 200.0, {}, {}});
  EXPECT_EQ(v.error, "");
  ASSERT_EQ(v.rows.size(), 7u);
  EXPECT_EQ(v.rows[0].second, "100.000 m");
  EXPECT_EQ(v.rows[1].second, "180.0000\xC2\xB0");
  EXPECT_EQ(v.rows[4].second, "\xE2\x88\x9E");
  EXPECT_EQ(v.note, "A half circle: the tangents are parallel, so T and E are infinite.");
  EXPECT_EQ(solveCurveEntry({100.0, {}, {}, {}, {}, {}}).error,
            "Enter exactly two values (one must be radius or deflection).");
  EXPECT_EQ(solveCurveEntry({100.0, 10.0, 5.0, {}, {}, {}}).error,
            "Enter exactly two values (one must be radius or deflection).");
  EXPECT_EQ(solveCurveEntry({100.0, {}, {}, 500.0, {}, {}}).error,
            "Those values don't describe a real curve \xE2\x80\x94 check them (a chord or mid-ordinate can't "
            "exceed the diameter).");
  EXPECT_EQ(solveCurveEntry({{}, {}, 50.0, 40.0, {}, {}}).error,
            "That pair can't be solved \xE2\x80\x94 one of the two must be radius or deflection.");
  // A deflection of 90 with the fifth value 100 gives radius 100, and no half-circle note.
  v = solveCurveEntry({{}, 90.0, {}, {}, 100.0, {}});
  EXPECT_EQ(v.rows[0].second, "100.000 m");
  EXPECT_EQ(v.note, "");
}

// θ = Ls/(2Rc) = 60/600 = 0.1 rad ≈ 5.7296°, and A = √(60·300) ≈ 134.16. The long tangent is X −
// Y/tan θ and the short one is Y/sin θ.
TEST(Spiral, ParamsOfTheWorkedExample) {
  EXPECT_FALSE(spiralParams(0, 300));
  EXPECT_FALSE(spiralParams(60, 0));
  const auto p = spiralParams(60, 300);
  ASSERT_TRUE(p);
  EXPECT_NEAR(p->thetaDeg * D2R, 0.1, 1e-15);
  EXPECT_NEAR(p->thetaDeg, 5.7296, 5e-5);
  EXPECT_NEAR(p->A, std::sqrt(18000.0), 1e-12);
  EXPECT_NEAR(p->longTangent, p->totalX - p->totalY / std::tan(0.1), 1e-12);
  EXPECT_NEAR(p->shortTangent, p->totalY / std::sin(0.1), 1e-12);
  EXPECT_TRUE(spiralPoints({0, 0}, 0, 0, 300, Turn::left).empty());
  // Zero segments give no points, as does zero length.
  EXPECT_TRUE(spiralPoints({0, 0}, 0, 60, 300, Turn::left, 0).empty());
  // Northward: a right turn swings east, a left one west.
  const auto r = spiralPoints({0, 0}, 0, 60, 300, Turn::right, 24);
  const auto l = spiralPoints({0, 0}, 0, 60, 300, Turn::left, 24);
  // 24 segments give 25 points, and heading north the end lies totalX north and totalY east.
  ASSERT_EQ(r.size(), 25u);
  EXPECT_NEAR(r.back().n, p->totalX, 1e-12);
  EXPECT_NEAR(r.back().e, p->totalY, 1e-12);
  EXPECT_NEAR(l.back().e, -p->totalY, 1e-12);
}

// ezdxf's EulerSpiral (a longer series; local x along the tangent, y to the left) placed at random
// grid positions and bearings, against spiralPoints and spiralParams.
TEST(SpiralOracle, AgreesWithEzdxf) {
  // A fixed seed keeps the 60 cases the same on every run.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> east(300000, 400000), north(6200000, 6300000), brg(0, 360),
      len(5, 200), ratio(0.02, 1.0), unit(0, 1);
  struct Case {
    PlanePoint start;
    double bearing, Ls, Rc;
    Turn turn;
  };
  std::vector<Case> cases;
  std::string input;
  // 8 segments per spiral give 9 points to compare.
  const int n = 8;
  for (int i = 0; i < 60; ++i) {
    Case c{{north(rng), east(rng)}, brg(rng), len(rng), 0, unit(rng) < 0.5 ? Turn::left : Turn::right};
    // The ratio lies between 0.02 and 1, so Rc runs from Ls to 50·Ls.
    c.Rc = c.Ls / ratio(rng);  // spiral angle up to half a radian
    cases.push_back(c);
    // The last value is +1 for a left turn and −1 for a right one.
    oracle::put(input, {c.start.e, c.start.n, c.bearing, c.Ls, c.Rc, c.turn == Turn::left ? 1.0 : -1.0});
    input += '\n';
  }
  const auto out = oracle::runPython(R"(
import sys, math
from ezdxf.math import EulerSpiral
N = 8
for line in sys.stdin:
    x0, y0, brg, ls, rc, side = map(float, line.split())
    sp = EulerSpiral(curvature=math.sqrt(rc * ls))
    a = math.radians(90.0 - brg)          # bearing to a counter-clockwise angle from east
    ca, sa = math.cos(a), math.sin(a)
    row = []
    for i in range(N + 1):
        p = sp.point(ls * i / N)
        lx, ly = p.x, p.y * side            # a right turn mirrors the left-handed clothoid
        row += [x0 + lx * ca - ly * sa, y0 + lx * sa + ly * ca]
    end = sp.point(ls)
    cc = sp.circle_center(ls)
    row += [end.x, end.y, cc.y - rc]      # X, Y and the shift p
    print(' '.join(repr(v) for v in row))
)", input);
  // The test is skipped only when the run failed and ezdxf is missing.
  if (!out && (!oracle::havePythonModule("ezdxf"))) GTEST_SKIP() << "python3-ezdxf is not installed";
  ASSERT_TRUE(out);
  const auto rows = oracle::rows(*out);
  ASSERT_EQ(rows.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const auto pts = spiralPoints(c.start, c.bearing, c.Ls, c.Rc, c.turn, n);
    ASSERT_EQ(pts.size(), static_cast<std::size_t>(n + 1));
    // Our series stops a term earlier than ezdxf's; the first omitted term of x is at most
    // 1.5e-6·s·theta^8, which is all the two may differ by (plus rounding at grid magnitudes).
    const double theta = c.Ls / (2 * c.Rc);
    // The fixed 2e-8 covers rounding when the tolerance's series term is near zero.
    const double tol = 1.5e-6 * c.Ls * std::pow(theta, 8) + 2e-8;
    for (int k = 0; k <= n; ++k) {
      // Each row holds east then north for every point, followed by X, Y and the shift.
      EXPECT_NEAR(pts[k].e, rows[i][2 * k], tol + 1e-8) << i << " " << k;
      EXPECT_NEAR(pts[k].n, rows[i][2 * k + 1], tol + 1e-8) << i << " " << k;
    }
    const auto p = spiralParams(c.Ls, c.Rc);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->totalX, rows[i][2 * n + 2], tol) << i;
    EXPECT_NEAR(p->totalY, rows[i][2 * n + 3], tol) << i;
    EXPECT_NEAR(p->shift, rows[i][2 * n + 4], tol) << i;
  }
}

}  // namespace
}  // namespace varnel
