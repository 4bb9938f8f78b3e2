// Plane coordinates and bearings.
//
// A plane coordinate is (n, e): northing then easting, metres, in that order in every routine.
// Bearings are decimal degrees clockwise from grid north in [0, 360); turning angles are in
// (-180, +180], positive clockwise (a right turn).
#pragma once

namespace varnel {

struct PlanePoint {
  double n = 0;
  double e = 0;
  friend bool operator==(const PlanePoint&, const PlanePoint&) = default;
};

// Bearing from a to b in [0, 360); NaN when the points coincide exactly. A due-west leg gives
// exactly 270.
double bearing(const PlanePoint& a, const PlanePoint& b);

// Euclidean distance (the hypotenuse of the northing and easting differences, without overflow).
double distance(const PlanePoint& a, const PlanePoint& b);

// The point `dist` metres from `from` along `bearingDeg`; a negative distance runs back along it.
PlanePoint polar(const PlanePoint& from, double bearingDeg, double dist);

// The turning angle at b in the chain a, b, c: the angle right at a traverse setup expressed as a
// deflection, in (-180, +180], positive clockwise; NaN when either leg has zero length.
double deflection(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c);

}  // namespace varnel
