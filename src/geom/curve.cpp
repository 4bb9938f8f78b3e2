/*
 * Solves a circular curve from two of its elements and generates clothoid transition geometry.
 * solveCurve first finds the central angle in radians, either as given or from the radius and one
 * other element, then derives the radius from that angle when absent, and computes all seven
 * elements. solveCurveEntry counts the window's entries, calls solveCurve and turns the outcome
 * into rows, a note or one of the header's messages. spiralParams and spiralPoints both evaluate
 * clothoidLocal with A = sqrt(radius·length); nothing is shared between calls.
 */
#include "geom/curve.h"

#include <cmath>
#include <limits>

#include "geom/angles.h"
#include "geom/fixed.h"

namespace varnel {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// asin/acos arguments may overshoot [-1, 1] by rounding alone (a chord of exactly the diameter);
// anything further is a contradiction and is refused, not clamped.
std::optional<double> unitArg(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  // Within 1e-9 of the limit, rounding is assumed and the value is snapped to 1. Beyond that, the
  // result is empty.
  if (x > 1) return x - 1 <= 1e-9 ? std::optional<double>(1.0) : std::nullopt;
  if (x < -1) return -1 - x <= 1e-9 ? std::optional<double>(-1.0) : std::nullopt;
  return x;
}

// A NaN or infinite entry counts as not given.
std::optional<double> present(const std::optional<double>& v) {
  if (v && std::isfinite(*v)) return v;
  return std::nullopt;
}

}  // namespace

std::optional<CurveElements> solveCurve(const CurveGiven& g) {
  auto R = present(g.R);
  std::optional<double> delta;  // radians
  // A given delta takes precedence. With radius and delta both given, the other elements are never
  // read.
  if (present(g.deltaDeg)) delta = *g.deltaDeg * D2R;
  if (!delta && R && *R > 0) {
    const double r = *R;
    if (present(g.L)) {
      delta = *g.L / r;
    } else if (present(g.C)) {
      // Example: R 100 and C 100 give a = 0.5 and delta = 2·asin(0.5) = 60°.
      const auto a = unitArg(*g.C / (2 * r));
      if (!a) return std::nullopt;
      delta = 2 * std::asin(*a);
    } else if (present(g.T)) {
      delta = 2 * std::atan(*g.T / r);
    } else if (present(g.M)) {
      // From M = R·(1 − cos(delta/2)).
      const auto a = unitArg(1 - *g.M / r);
      if (!a) return std::nullopt;
      delta = 2 * std::acos(*a);
    } else if (present(g.E)) {
      // From E = R·(sec(delta/2) − 1), so cos(delta/2) = 1 / (1 + E/R).
      const auto a = unitArg(1 / (1 + *g.E / r));
      if (!a) return std::nullopt;
      delta = 2 * std::acos(*a);
    }
  }
  // Delta is still empty when neither a positive radius nor a delta was given, or when radius came
  // with no other usable element.
  if (!delta || !std::isfinite(*delta) || !(*delta > 0) || !(*delta < 2 * PI)) return std::nullopt;
  const double d = *delta;
  const double half = d / 2;
  // False only near delta = 180°, where tan and sec of the half angle blow up.
  const bool meet = std::fabs(std::cos(half)) > HALF_TURN_EPS;
  if (!R) {
    if (present(g.L)) R = *g.L / d;
    else if (present(g.C)) R = *g.C / (2 * std::sin(half));
    else if (present(g.T)) {
      // A half circle's tangent or external length is infinite and cannot fix the radius.
      if (!meet) return std::nullopt;
      R = *g.T / std::tan(half);
    } else if (present(g.M)) R = *g.M / (1 - std::cos(half));
    else if (present(g.E)) {
      if (!meet) return std::nullopt;
      R = *g.E / (1 / std::cos(half) - 1);
    }
  }
  if (!R || !std::isfinite(*R) || !(*R > 0)) return std::nullopt;
  const double r = *R;
  CurveElements c;
  c.R = r;
  c.deltaDeg = d * R2D;
  c.L = r * d;
  c.C = 2 * r * std::sin(half);
  c.T = meet ? r * std::tan(half) : INF;
  c.M = r * (1 - std::cos(half));
  c.E = meet ? r * (1 / std::cos(half) - 1) : INF;
  return c;
}

CurveSolverView solveCurveEntry(const CurveSolverEntry& e) {
  CurveSolverView view;
  int count = 0;
  for (const auto* v : {&e.radius, &e.deflectionDeg, &e.arcLength, &e.chord, &e.tangent, &e.midOrdinate})
    if (v->has_value()) ++count;
  // Exactly two filled entries are required. Whether one of them is radius or deflection is left
  // to solveCurve, which has no delta otherwise.
  if (count != 2) {
    view.error = CURVE_MSG_TWO_VALUES;
    return view;
  }
  CurveGiven g;
  g.R = e.radius, g.deltaDeg = e.deflectionDeg, g.L = e.arcLength, g.C = e.chord, g.T = e.tangent,
  g.M = e.midOrdinate;
  const auto c = solveCurve(g);
  if (!c) {
    // If radius or deflection was among the pair, the failure means the values contradict each
    // other; otherwise the pair lacked both.
    view.error = (e.radius || e.deflectionDeg) ? CURVE_MSG_NOT_REAL : CURVE_MSG_PAIR;
    return view;
  }
  auto len = [](double v) { return std::isfinite(v) ? formatFixed(v, 3) + " m" : std::string("\xE2\x88\x9E"); };
  view.rows = {{"Radius (R)", len(c->R)},
               {"Deflection (\xCE\x94)", formatFixed(c->deltaDeg, 4) + "\xC2\xB0"},
               {"Arc length (L)", len(c->L)},
               {"Chord (C)", len(c->C)},
               {"Tangent (T)", len(c->T)},
               {"Mid-ordinate (M)", len(c->M)},
               {"External (E)", len(c->E)}};
  // T is infinite only when meet was false, that is, for a half circle.
  if (!std::isfinite(c->T)) view.note = CURVE_NOTE_HALF_CIRCLE;
  return view;
}

void clothoidLocal(double s, double A, double& x, double& y) {
  // t = s²/(2A²) is the tangent angle in radians at s; x and y are its power series.
  const double t = s * s / (2 * A * A);
  const double t2 = t * t, t3 = t2 * t, t4 = t2 * t2, t5 = t4 * t, t6 = t3 * t3, t7 = t6 * t;
  x = s * (1 - t2 / 10 + t4 / 216 - t6 / 9360);
  y = s * (t / 3 - t3 / 42 + t5 / 1320 - t7 / 75600);
}

std::optional<SpiralParams> spiralParams(double length, double endRadius) {
  if (!(length > 0) || !(endRadius > 0) || !std::isfinite(length) || !std::isfinite(endRadius)) return std::nullopt;
  SpiralParams p;
  p.A = std::sqrt(endRadius * length);
  // Spiral angle at the end, in radians. Example: length 60 and radius 300 give A = √18000 ≈
  // 134.16 and theta = 0.1 rad ≈ 5.7296°.
  const double theta = length / (2 * endRadius);
  clothoidLocal(length, p.A, p.totalX, p.totalY);
  p.thetaDeg = theta * R2D;
  p.shift = p.totalY - endRadius * (1 - std::cos(theta));
  p.longTangent = p.totalX - p.totalY / std::tan(theta);
  p.shortTangent = p.totalY / std::sin(theta);
  return p;
}

std::vector<PlanePoint> spiralPoints(const PlanePoint& start, double entryBearingDeg, double length,
                                     double endRadius, Turn turn, int n) {
  std::vector<PlanePoint> pts;
  if (!(length > 0) || !(endRadius > 0) || n < 1 || !std::isfinite(length) || !std::isfinite(endRadius) ||
      !std::isfinite(entryBearingDeg) || !std::isfinite(start.n) || !std::isfinite(start.e))
    return pts;
  const double A = std::sqrt(endRadius * length);
  const double b = entryBearingDeg * D2R;
  const double fN = std::cos(b), fE = std::sin(b);
  // (sN, sE) is the unit vector square to travel toward the turn. For a right turn it is bearing +
  // 90°, that is (−sin b, cos b).
  const double sN = turn == Turn::right ? -fE : fE;
  const double sE = turn == Turn::right ? fN : -fN;
  pts.reserve(n + 1);
  for (int i = 0; i <= n; ++i) {
    // Evenly spaced arc lengths; i = n gives the full length, so the last point is the
    // spiral-to-curve point.
    const double s = length * i / n;
    double x, y;
    clothoidLocal(s, A, x, y);
    pts.push_back({start.n + x * fN + y * sN, start.e + x * fE + y * sE});
  }
  return pts;
}

}  // namespace varnel
