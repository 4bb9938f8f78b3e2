// Circular arcs: the one arc representation every part of the program computes with, its bulge
// form, its queries and the everyday constructions.
//
// An Arc is a centre, a radius and the bearings (clockwise from north, degrees) of the directions
// from the centre to its two ends. `ccw` true means the arc sweeps counter-clockwise on the plan
// (north up, east right), so the bearing decreases from start to end. Equal start and end bearings
// are a full turn, never an empty arc.
//
// The bulge is the compact per-segment form strings and DXF store: tan(delta/4) of the included
// angle delta, positive counter-clockwise, 0 straight; magnitude above 1 is a major arc.
//
// Every construction returns an empty optional for impossible input and never throws. Differences
// of coordinates are formed before anything is squared, so arcs on MGA coordinates (six-figure
// eastings, seven-figure northings) keep their full precision.
#pragma once

#include <optional>
#include <vector>

#include "geom/plane.h"

namespace varnel {

struct Arc {
  PlanePoint centre;
  double radius = 0;
  double startBearing = 0;
  double endBearing = 0;
  bool ccw = false;
};

PlanePoint arcStart(const Arc& a);
PlanePoint arcEnd(const Arc& a);
// The swept angle in (0, 360] degrees.
double includedAngle(const Arc& a);
double arcLength(const Arc& a);
double chordLength(const Arc& a);
double sagitta(const Arc& a);
// The point at fraction f of the sweep (0 start, 0.5 middle, 1 end).
PlanePoint pointOnArc(const Arc& a, double f);
PlanePoint arcMidpoint(const Arc& a);
// Whether the direction `bearingDeg` from the centre lies within the sweep; the ends count as
// inside (with 1e-9 degrees of slack so a foot computed at an end point is not lost to rounding).
bool arcContainsBearing(const Arc& a, double bearingDeg);
// Feet of the perpendicular from p onto the arc: the near foot first, then the far one, each only
// when it lies within the sweep. Nothing from the centre itself.
std::vector<PlanePoint> perpendicularFeetOnArc(const Arc& a, const PlanePoint& p);

// Sagitta tolerances of the callers: drawing, hit-testing and tangent snaps must agree.
inline constexpr double ARC_SAGITTA_DEFAULT = 0.01;
inline constexpr double ARC_SAGITTA_DRAW = 0.02;
inline constexpr double ARC_SAGITTA_CENTRELINE = 0.05;

// A polyline along the arc, both end points included, no piece deviating more than maxSagitta.
std::vector<PlanePoint> tessellateArc(const Arc& a, double maxSagitta = ARC_SAGITTA_DEFAULT);

std::optional<Arc> arcFrom3Points(const PlanePoint& p1, const PlanePoint& mid, const PlanePoint& p3);
std::optional<Arc> arcFromChordRadius(const PlanePoint& p1, const PlanePoint& p2, double radius, bool ccw,
                                      bool major = false);
std::optional<Arc> arcFromBulge(const PlanePoint& p1, const PlanePoint& p2, double bulge);
double bulgeFromArc(const Arc& a);
// 0 when the points are collinear (a straight segment).
double bulgeFrom3Points(const PlanePoint& p1, const PlanePoint& mid, const PlanePoint& p3);
// The form of a LandXML curve: radius from the centre to the start; the end is taken to lie on the
// circle and only fixes the closing radial direction.
std::optional<Arc> arcFromCentreStartEnd(const PlanePoint& centre, const PlanePoint& start,
                                         const PlanePoint& end, bool ccw);
std::optional<Arc> arcStartCentreEnd(const PlanePoint& start, const PlanePoint& centre, const PlanePoint& end,
                                     bool ccw = true);
// The sense giving the minor arc on the side of `end` (the cursor), for interactive drawing.
bool arcSceCcw(const PlanePoint& start, const PlanePoint& centre, const PlanePoint& end);
// Signed included angle: + counter-clockwise, - clockwise; magnitude in (0, 360).
std::optional<Arc> arcStartCentreAngle(const PlanePoint& start, const PlanePoint& centre, double angleDeg);
std::optional<Arc> arcStartCentreChord(const PlanePoint& start, const PlanePoint& centre, double chord,
                                       bool ccw = true);
// The arc leaving `start` along the tangent bearing and landing on `end`.
std::optional<Arc> arcStartEndDirection(const PlanePoint& start, const PlanePoint& end, double tangentBearingDeg);

}  // namespace varnel
