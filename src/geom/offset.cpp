/*
 * Shifts a polyline sideways by a signed distance and tells on which side of a polyline a point
 * lies. offsetPolyline cleans the vertex list, stores each segment's unit direction and left
 * normal in a Seg, then walks the vertices and joins each incoming and outgoing segment with a
 * mitre point or, beyond the reach limit, a bevel. Closed rings wrap the last segment round to the
 * first. sideOfPolyline uses the same left-normal convention through the sign of a cross product.
 */
#include "geom/offset.h"

#include <cmath>
#include <limits>

namespace varnel {

namespace {

struct Seg {
  double uN, uE;  // unit direction
  double nN, nE;  // left normal
};

}  // namespace

std::optional<std::vector<PlanePoint>> offsetPolyline(const std::vector<PlanePoint>& in, bool closed, double d) {
  if (d == 0 || !std::isfinite(d)) return std::nullopt;
  std::vector<PlanePoint> v;
  v.reserve(in.size());
  for (const auto& p : in)
    if (std::isfinite(p.n) && std::isfinite(p.e)) v.push_back(p);
  // A repeat left in place would give a zero-length closing segment and fail the length check
  // below.
  if (closed && v.size() > 2 && v.front() == v.back()) v.pop_back();
  if (v.size() < 2) return std::nullopt;
  const std::size_t m = v.size();
  const std::size_t segCount = closed ? m : m - 1;
  std::vector<Seg> seg(segCount);
  for (std::size_t i = 0; i < segCount; ++i) {
    const PlanePoint& a = v[i];
    const PlanePoint& b = v[(i + 1) % m];
    const double dn = b.n - a.n, de = b.e - a.e;
    const double len = std::hypot(dn, de);
    // Written negated so that a NaN length is refused as well as a too-short one.
    if (!(len >= 1e-12)) return std::nullopt;
    // The normal is the direction turned a quarter to the left: a segment heading north (1, 0)
    // gets (0, −1), due west.
    seg[i] = {dn / len, de / len, de / len, -dn / len};
  }
  std::vector<PlanePoint> out;
  out.reserve(m + 2);
  auto shiftedAt = [&](const PlanePoint& p, const Seg& s) { return PlanePoint{p.n + d * s.nN, p.e + d * s.nE}; };
  const double reach = OFFSET_MITRE_LIMIT * std::fabs(d);
  // The corner at vertex vx between the incoming segment a and the outgoing segment b, solved in a
  // frame at vx so grid-sized coordinates never enter the products.
  auto join = [&](const PlanePoint& vx, const Seg& a, const Seg& b) {
    // Cross product of the unit directions, the sine of the turn; near zero the shifted lines are
    // parallel and have no usable intersection.
    const double cross = a.uN * b.uE - a.uE * b.uN;
    const PlanePoint endA = shiftedAt(vx, a), startB = shiftedAt(vx, b);
    if (std::fabs(cross) < 1e-12) {
      // Going on in the same direction, the two shifted points coincide, so one is enough.
      if (a.uN * b.uN + a.uE * b.uE > 0) {
        out.push_back(startB);
      } else {
        out.push_back(endA);  // straight back: keep both sides of the turn
        out.push_back(startB);
      }
      return;
    }
    const double wN = d * (b.nN - a.nN), wE = d * (b.nE - a.nE);
    // Solves d·a.n + t·a.u = d·b.n + s·b.u for t, the run along segment a from its shifted point
    // to the mitre. Example: a heading north, b heading east and d = 1 give cross 1, w = (1, 1), t
    // = 1 and a mitre at (1, −1), north-west of the vertex.
    const double t = (wN * b.uE - wE * b.uN) / cross;
    const double xN = d * a.nN + t * a.uN, xE = d * a.nE + t * a.uE;
    if (std::hypot(xN, xE) > reach) {
      out.push_back(endA);
      out.push_back(startB);
    } else {
      out.push_back({vx.n + xN, vx.e + xE});
    }
  };
  if (closed) {
    for (std::size_t k = 0; k < m; ++k) join(v[k], seg[(k + m - 1) % m], seg[k]);
  } else {
    // The open ends have no join: each is shifted along its only segment's normal.
    out.push_back(shiftedAt(v[0], seg[0]));
    for (std::size_t k = 1; k + 1 < m; ++k) join(v[k], seg[k - 1], seg[k]);
    out.push_back(shiftedAt(v[m - 1], seg[m - 2]));
  }
  return out;
}

// Takes the nearest segment by clamped projection. A tie keeps the earlier segment, zero-length
// segments are skipped, and 0 is returned when every segment is skipped.
int sideOfPolyline(const std::vector<PlanePoint>& v, bool closed, const PlanePoint& p) {
  const std::size_t m = v.size();
  if (m < 2 || !std::isfinite(p.n) || !std::isfinite(p.e)) return 0;
  const std::size_t segCount = closed ? m : m - 1;
  double best = std::numeric_limits<double>::infinity();
  double bestCross = 0;
  for (std::size_t i = 0; i < segCount; ++i) {
    const PlanePoint& a = v[i];
    const PlanePoint& b = v[(i + 1) % m];
    const double dn = b.n - a.n, de = b.e - a.e;
    const double len2 = dn * dn + de * de;
    if (!(len2 >= 1e-12)) continue;
    const double qn = p.n - a.n, qe = p.e - a.e;
    double t = (qn * dn + qe * de) / len2;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const double dist = std::hypot(qn - t * dn, qe - t * de);
    if (dist < best) {
      best = dist;
      bestCross = dn * qe - de * qn;
    }
  }
  // A segment heading north with p due west gives cross −1 and so +1 (left); a positive cross
  // means right of travel.
  if (bestCross > 0) return -1;
  if (bestCross < 0) return 1;
  return 0;
}

}  // namespace varnel
