/*
 * Implements the arc queries and constructions on the centre, radius and end-bearings form.
 * includedAngle turns the two bearings and the ccw flag into a sweep in (0, 360], and length,
 * sagitta, points along the arc, containment and tessellation are all derived from that sweep.
 * Each construction computes a centre and radius, returns an empty optional for non-finite or
 * degenerate input, and stores the directions from the centre to the ends as bearings. A bulge b
 * maps to a sweep of 4·atan|b| through arcFromChordRadius, and bulgeFromArc takes tan of a quarter
 * of the sweep.
 */
#include "geom/arc.h"

#include <algorithm>
#include <cmath>

#include "geom/angles.h"

namespace varnel {

namespace {

// Bearing of the direction (dn, de) in [0, 360); NaN for a zero vector.
double bearingOf(double dn, double de) {
  if (dn == 0 && de == 0) return std::nan("");
  // atan2(de, dn), with east as the first argument, measures the angle clockwise from north.
  return normaliseBearing(std::atan2(de, dn) * R2D);
}

Arc makeArc(const PlanePoint& centre, double radius, const PlanePoint& start, const PlanePoint& end, bool ccw) {
  return Arc{centre, radius, bearing(centre, start), bearing(centre, end), ccw};
}

bool finite(const PlanePoint& p) { return std::isfinite(p.n) && std::isfinite(p.e); }

}  // namespace

PlanePoint arcStart(const Arc& a) { return polar(a.centre, a.startBearing, a.radius); }
PlanePoint arcEnd(const Arc& a) { return polar(a.centre, a.endBearing, a.radius); }

double includedAngle(const Arc& a) {
  // A clockwise arc gains bearing from start to end and a counter-clockwise arc loses it. Example:
  // a clockwise arc from 350 to 10 gives raw -340, and fmod plus 360 gives 20.
  const double raw = a.ccw ? a.startBearing - a.endBearing : a.endBearing - a.startBearing;
  double d = std::fmod(raw, 360.0);
  // Zero is lifted to 360, so equal bearings give a full turn.
  if (d <= 0) d += 360.0;
  return d;
}

double arcLength(const Arc& a) { return a.radius * includedAngle(a) * D2R; }
double chordLength(const Arc& a) { return distance(arcStart(a), arcEnd(a)); }
double sagitta(const Arc& a) { return a.radius * (1.0 - std::cos(includedAngle(a) * D2R / 2.0)); }

PlanePoint pointOnArc(const Arc& a, double f) {
  // For a counter-clockwise arc the bearing decreases, so the scaled sweep is subtracted from the
  // start bearing.
  const double delta = includedAngle(a) * f;
  const double b = normaliseBearing(a.ccw ? a.startBearing - delta : a.startBearing + delta);
  return polar(a.centre, b, a.radius);
}

PlanePoint arcMidpoint(const Arc& a) { return pointOnArc(a, 0.5); }

bool arcContainsBearing(const Arc& a, double b) {
  if (!std::isfinite(b)) return false;
  // delta is how far b lies from the start, measured in the arc's own direction.
  const double raw = a.ccw ? a.startBearing - b : b - a.startBearing;
  double delta = std::fmod(raw, 360.0);
  if (delta < 0) delta += 360.0;
  // A raw value a whisker below zero plus 360 can round to exactly 360. Folding it back to 0 keeps
  // it as the start direction.
  if (delta >= 360.0) delta -= 360.0;
  // A delta just below 360 is also treated as the start, within the same slack.
  return delta <= includedAngle(a) + 1e-9 || delta >= 360.0 - 1e-9;
}

std::vector<PlanePoint> perpendicularFeetOnArc(const Arc& a, const PlanePoint& p) {
  std::vector<PlanePoint> out;
  if (!finite(p) || !(a.radius > 0)) return out;
  // A point on the centre has no direction from it.
  if (std::hypot(p.n - a.centre.n, p.e - a.centre.e) < 1e-12) return out;
  const double b = bearing(a.centre, p);
  // The near foot lies on the radial through p and the far foot on the opposite radial.
  for (double c : {b, normaliseBearing(b + 180.0)})
    if (arcContainsBearing(a, c)) out.push_back(polar(a.centre, c, a.radius));
  return out;
}

std::vector<PlanePoint> tessellateArc(const Arc& a, double maxSagitta) {
  const double total = includedAngle(a);
  // piece is the largest sweep whose sagitta r(1 − cos(piece/2)) equals maxSagitta. A tolerance of
  // r or more clamps ratio to 0, which gives 180° pieces. A tolerance of zero or below makes ratio
  // at least 1, so the whole arc is one piece.
  const double ratio = std::max(0.0, 1.0 - maxSagitta / a.radius);
  const double piece = ratio >= 1 ? total : 2.0 * std::acos(ratio) * R2D;
  // Example: r = 100 and maxSagitta 0.01 give ratio 0.9999 and piece ≈ 1.6206°. A 90° arc needs
  // ceil(55.5) = 56 pieces, so 57 points are returned.
  const double pieces = std::ceil(total / std::max(piece, 1e-9));
  // A degenerate tolerance must not ask for billions of points.
  const int n = std::isfinite(pieces) ? static_cast<int>(std::clamp(pieces, 1.0, 1e6)) : 1;
  std::vector<PlanePoint> pts;
  pts.reserve(n + 1);
  for (int i = 0; i <= n; ++i) pts.push_back(pointOnArc(a, static_cast<double>(i) / n));
  return pts;
}

std::optional<Arc> arcFrom3Points(const PlanePoint& p1, const PlanePoint& mid, const PlanePoint& p3) {
  if (!finite(p1) || !finite(mid) || !finite(p3)) return std::nullopt;
  // Circumcentre in a frame at p1 (x = e, y = n), so grid-sized coordinates are never multiplied.
  const double bx = mid.e - p1.e, by = mid.n - p1.n;
  const double cx = p3.e - p1.e, cy = p3.n - p1.n;
  // d is twice the cross product of p1→mid and p1→p3. Near zero means the points are collinear.
  const double d = 2.0 * (bx * cy - cx * by);
  if (std::fabs(d) < 1e-12) return std::nullopt;
  const double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
  // ux and uy are the centre's east and north offsets from p1.
  const double ux = (cy * b2 - by * c2) / d;
  const double uy = (bx * c2 - cx * b2) / d;
  const PlanePoint centre{p1.n + uy, p1.e + ux};
  const double radius = std::hypot(ux, uy);
  // A positive cross product, with east as x and north as y, means p1 → mid → p3 turns
  // counter-clockwise.
  const double cross = (mid.e - p1.e) * (p3.n - p1.n) - (mid.n - p1.n) * (p3.e - p1.e);
  // The directions from the centre are p1 − centre = (−uy, −ux) and p3 − centre = (cy − uy, cx −
  // ux), as (north, east) pairs.
  return Arc{centre, radius, bearingOf(-uy, -ux), bearingOf(cy - uy, cx - ux), cross > 0};
}

std::optional<Arc> arcFromChordRadius(const PlanePoint& p1, const PlanePoint& p2, double radius, bool ccw,
                                      bool major) {
  if (!finite(p1) || !finite(p2) || !std::isfinite(radius)) return std::nullopt;
  const double chord = distance(p1, p2);
  // A radius is accepted down to 1e-9 below half the chord. It is then raised to exactly half, so
  // the square root for h never sees a negative.
  if (radius <= 0 || chord == 0 || radius < chord / 2 - 1e-9) return std::nullopt;
  const double r = std::max(radius, chord / 2);
  const PlanePoint mid{p1.n + (p2.n - p1.n) / 2, p1.e + (p2.e - p1.e) / 2};
  const double h = std::sqrt(std::max(0.0, r * r - (chord / 2) * (chord / 2)));
  const double dN = (p2.n - p1.n) / chord, dE = (p2.e - p1.e) / chord;
  // This is the unit normal to the right of p1→p2. For a chord heading north, (pN, pE) = (0, 1)
  // points east.
  const double pN = -dE, pE = dN;
  std::optional<Arc> first;
  // The centres on either side of the chord give the minor and major sweeps for the fixed sense.
  // The one matching `major` is returned. When neither matches, the first is returned: with radius
  // exactly half the chord both centres coincide and the sweep is 180°, which counts as minor.
  for (double s : {1.0, -1.0}) {
    const PlanePoint c{mid.n + s * pN * h, mid.e + s * pE * h};
    Arc a{c, r, bearingOf(p1.n - c.n, p1.e - c.e), bearingOf(p2.n - c.n, p2.e - c.e), ccw};
    if (std::isnan(a.startBearing) || std::isnan(a.endBearing)) return std::nullopt;
    if (!first) first = a;
    if ((includedAngle(a) > 180.0 + 1e-9) == major) return a;
  }
  return first;
}

std::optional<Arc> arcFromBulge(const PlanePoint& p1, const PlanePoint& p2, double bulge) {
  if (bulge == 0 || !std::isfinite(bulge)) return std::nullopt;
  const bool ccw = bulge > 0;
  const double theta = 4.0 * std::atan(std::fabs(bulge));
  const double chord = distance(p1, p2);
  if (!(chord > 0)) return std::nullopt;
  // chord = 2r·sin(θ/2). Example: bulge 1 gives θ = 180° and radius = chord/2, a semicircle.
  const double radius = chord / (2.0 * std::sin(theta / 2.0));
  return arcFromChordRadius(p1, p2, radius, ccw, theta > PI);
}

double bulgeFromArc(const Arc& a) {
  // This inverts arcFromBulge: a quarter of the sweep, signed by the sense.
  const double t = std::tan(includedAngle(a) * D2R / 4.0);
  return a.ccw ? t : -t;
}

double bulgeFrom3Points(const PlanePoint& p1, const PlanePoint& mid, const PlanePoint& p3) {
  const auto a = arcFrom3Points(p1, mid, p3);
  return a ? bulgeFromArc(*a) : 0.0;
}

std::optional<Arc> arcFromCentreStartEnd(const PlanePoint& centre, const PlanePoint& start, const PlanePoint& end,
                                         bool ccw) {
  if (!finite(centre) || !finite(start) || !finite(end)) return std::nullopt;
  const double r = distance(centre, start);
  // This rejects a start on the centre, since the radius would be zero.
  if (!(r >= 1e-9)) return std::nullopt;
  // Only the end's direction from the centre is used. Its distance is not compared with r.
  const double eb = bearing(centre, end);
  if (std::isnan(eb)) return std::nullopt;
  return Arc{centre, r, bearing(centre, start), eb, ccw};
}

std::optional<Arc> arcStartCentreEnd(const PlanePoint& start, const PlanePoint& centre, const PlanePoint& end,
                                     bool ccw) {
  return arcFromCentreStartEnd(centre, start, end, ccw);
}

bool arcSceCcw(const PlanePoint& start, const PlanePoint& centre, const PlanePoint& end) {
  // The cross product (start − centre) × (end − centre) is positive when end lies less than half a
  // turn counter-clockwise of start. Sweeping counter-clockwise then gives the minor arc.
  const double cross =
      (start.e - centre.e) * (end.n - centre.n) - (start.n - centre.n) * (end.e - centre.e);
  return cross > 0;
}

std::optional<Arc> arcStartCentreAngle(const PlanePoint& start, const PlanePoint& centre, double angleDeg) {
  if (!finite(start) || !finite(centre) || !std::isfinite(angleDeg)) return std::nullopt;
  const double r = distance(centre, start);
  if (!(r >= 1e-9)) return std::nullopt;
  const double mag = std::fabs(angleDeg);
  if (!(mag > 0 && mag < 360)) return std::nullopt;
  const bool ccw = angleDeg > 0;
  const double sb = bearing(centre, start);
  return Arc{centre, r, sb, normaliseBearing(ccw ? sb - mag : sb + mag), ccw};
}

std::optional<Arc> arcStartCentreChord(const PlanePoint& start, const PlanePoint& centre, double chord, bool ccw) {
  if (!finite(start) || !finite(centre) || !std::isfinite(chord)) return std::nullopt;
  const double r = distance(centre, start);
  if (!(r >= 1e-9) || !(chord > 0) || chord > 2 * r + 1e-9) return std::nullopt;
  // chord = 2r·sin(half). min keeps asin's argument at most 1 when the chord exceeds the diameter
  // by up to the 1e-9 slack.
  const double half = std::asin(std::min(1.0, chord / (2 * r)));
  const double inc = 2 * half * R2D;
  return arcStartCentreAngle(start, centre, ccw ? inc : -inc);
}

std::optional<Arc> arcStartEndDirection(const PlanePoint& start, const PlanePoint& end, double tangentBearingDeg) {
  if (!finite(start) || !finite(end) || !std::isfinite(tangentBearingDeg)) return std::nullopt;
  const double chord = distance(start, end);
  if (!(chord >= 1e-9)) return std::nullopt;
  // The tangent–chord angle is half the included angle, so chord = 2r·sin|delta|.
  const double delta = normaliseAngle180(bearing(start, end) - tangentBearingDeg);
  // A chord along the tangent or straight back against it has no finite circle through both points
  // with that tangent.
  if (std::fabs(delta) < 1e-7 || std::fabs(delta) > 180 - 1e-7) return std::nullopt;
  const double radius = chord / (2 * std::sin(std::fabs(delta) * D2R));
  // Example: a tangent bearing of 0 with end 100 m north and 100 m east gives delta = 45 and
  // radius = 141.42 / (2·0.7071) = 100. The centre lies 100 m east, and the arc is a clockwise
  // quarter circle.
  const PlanePoint centre = polar(start, tangentBearingDeg + (delta > 0 ? 90.0 : -90.0), radius);
  return makeArc(centre, radius, start, end, delta < 0);
}

}  // namespace varnel
