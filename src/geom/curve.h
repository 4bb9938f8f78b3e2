// The circular-curve solver and the clothoid transition spiral.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "geom/plane.h"

namespace varnel {

// Below this |cos(delta/2)| a curve is a half turn: its tangents are parallel and never meet, so
// T and E are infinite. Every caller that derives T or E decides it with this one constant.
inline constexpr double HALF_TURN_EPS = 1e-12;

// A circular curve by its classic elements (lengths in metres, delta in degrees).
struct CurveElements {
  double R = 0;         // radius
  double deltaDeg = 0;  // central (deflection) angle
  double L = 0;         // arc length R·delta
  double C = 0;         // long chord 2R·sin(delta/2)
  double T = 0;         // tangent length R·tan(delta/2); infinite for a half circle
  double M = 0;         // mid-ordinate R·(1 - cos(delta/2))
  double E = 0;         // external distance R·(sec(delta/2) - 1); infinite for a half circle
};

// The elements a user gave; absent ones are to be derived.
struct CurveGiven {
  std::optional<double> R, deltaDeg, L, C, T, M, E;
};

// All seven elements from radius or delta plus one more element (radius and delta together win
// over anything else). Empty when the pair is contradictory (a chord longer than the diameter is
// refused, never clamped), delta is outside (0, 360), or neither radius nor delta was given.
std::optional<CurveElements> solveCurve(const CurveGiven& given);

// What the curve-solver window shows for a set of entries: either an error message, or one row
// per element (label and text: lengths to 3 places with " m", delta to 4 places with "°", "∞" for
// an infinite value) and, for a half circle, a note.
struct CurveSolverView {
  std::string error;
  std::vector<std::pair<std::string, std::string>> rows;
  std::string note;
};
// The window's entries: radius, deflection (degrees), arc length, chord, tangent, mid-ordinate.
struct CurveSolverEntry {
  std::optional<double> radius, deflectionDeg, arcLength, chord, tangent, midOrdinate;
};
CurveSolverView solveCurveEntry(const CurveSolverEntry& entry);

inline constexpr const char* CURVE_MSG_TWO_VALUES = "Enter exactly two values (one must be radius or deflection).";
inline constexpr const char* CURVE_MSG_NOT_REAL =
    "Those values don't describe a real curve \xE2\x80\x94 check them (a chord or mid-ordinate can't exceed the "
    "diameter).";
inline constexpr const char* CURVE_MSG_PAIR =
    "That pair can't be solved \xE2\x80\x94 one of the two must be radius or deflection.";
inline constexpr const char* CURVE_NOTE_HALF_CIRCLE =
    "A half circle: the tangents are parallel, so T and E are infinite.";

// A clothoid from a straight into a circular curve of radius Rc over length Ls.
struct SpiralParams {
  double A = 0;             // sqrt(Rc·Ls), metres
  double thetaDeg = 0;      // spiral angle at the spiral-to-curve point
  double shift = 0;         // p: the throw of the circular curve, metres
  double totalX = 0;        // local coordinates of the spiral-to-curve point
  double totalY = 0;
  double longTangent = 0;   // X - Y / tan(theta)
  double shortTangent = 0;  // Y / sin(theta)
};

enum class Turn { left, right };

// Local clothoid coordinates at arc length s (x along the entry tangent, y toward the turn), by the
// series cut after its fourth term.
void clothoidLocal(double s, double A, double& x, double& y);

std::optional<SpiralParams> spiralParams(double length, double endRadius);
// n + 1 points from the tangent-to-spiral point (the start) to the spiral-to-curve point; empty for a
// non-positive length or radius or n < 1.
std::vector<PlanePoint> spiralPoints(const PlanePoint& start, double entryBearingDeg, double length,
                                     double endRadius, Turn turn, int n = 24);

}  // namespace varnel
