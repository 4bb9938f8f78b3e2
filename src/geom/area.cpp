/*
 * Computes ring areas, point-in-ring tests and area labels. Every shoelace sum is taken about the
 * ring's first vertex. parcelArea adds each bulged side's circular segment to the chord polygon's
 * signed area. multiParcelArea sums rings by even-odd nesting, probing each ring with
 * ringInteriorPoint and testing it against the bounding box of every larger ring before the exact
 * pointInPolygon test. closedAreas reuses parcelArea for rings.
 */
#include "geom/area.h"

#include <algorithm>
#include <cmath>

#include "geom/angles.h"

namespace varnel {

namespace {

// Twice the signed area about the ring's first vertex.
double twiceSignedArea(const std::vector<PlanePoint>& v) {
  const std::size_t m = v.size();
  if (m < 3) return 0;
  const PlanePoint o = v[0];
  double s = 0;
  for (std::size_t i = 0; i < m; ++i) {
    const PlanePoint& a = v[i];
    const PlanePoint& b = v[(i + 1) % m];
    // Terms touching o itself are zero, so the sum equals the ordinary shoelace sum but multiplies
    // only small offsets.
    s += (a.e - o.e) * (b.n - o.n) - (b.e - o.e) * (a.n - o.n);
  }
  return s;
}

struct Box {
  double minN, minE, maxN, maxE;
  // The bounds are inclusive. The box is only a cheap prefilter before pointInPolygon.
  bool contains(const PlanePoint& p) const { return p.n >= minN && p.n <= maxN && p.e >= minE && p.e <= maxE; }
};

Box boxOf(const std::vector<PlanePoint>& v) {
  // This needs at least one vertex. Callers pass rings of three or more.
  Box b{v[0].n, v[0].e, v[0].n, v[0].e};
  for (const auto& p : v) {
    b.minN = std::min(b.minN, p.n), b.maxN = std::max(b.maxN, p.n);
    b.minE = std::min(b.minE, p.e), b.maxE = std::max(b.maxE, p.e);
  }
  return b;
}

}  // namespace

double polygonSignedArea(const std::vector<PlanePoint>& verts) { return twiceSignedArea(verts) / 2; }

bool pointInPolygon(const PlanePoint& p, const std::vector<PlanePoint>& poly) {
  bool inside = false;
  const std::size_t m = poly.size();
  // j trails i, so the first edge runs from the last vertex to the first. An empty polygon runs no
  // iterations and gives false.
  for (std::size_t i = 0, j = m - 1; i < m; j = i++) {
    const PlanePoint& a = poly[j];
    const PlanePoint& b = poly[i];
    // An edge counts only if it straddles p's easting, with one end strictly east. A vertex
    // exactly on that easting is therefore counted once, and b.e − a.e is never zero here.
    if ((a.e > p.e) != (b.e > p.e)) {
      const double nAt = a.n + (p.e - a.e) * (b.n - a.n) / (b.e - a.e);
      if (p.n < nAt) inside = !inside;
    }
  }
  return inside;
}

double parcelArea(const std::vector<PlanePoint>& verts, const std::vector<double>& bulges) {
  const std::size_t m = verts.size();
  // Two vertices give a zero shoelace term, so only the lens formed by any bulged sides is
  // measured.
  if (m < 2) return 0;
  double area = twiceSignedArea(verts) / 2;
  for (std::size_t i = 0; i < m && i < bulges.size(); ++i) {
    const double b = bulges[i];
    if (b == 0 || !std::isfinite(b)) continue;
    const PlanePoint& p = verts[i];
    const PlanePoint& q = verts[(i + 1) % m];
    const double chord = distance(p, q);
    if (!(chord > 0)) continue;
    const double theta = 4 * std::atan(std::fabs(b));
    const double r = chord / (2 * std::sin(theta / 2));
    // The circular segment between a chord and its arc has area r²/2·(θ − sin θ).
    const double seg = r * r / 2 * (theta - std::sin(theta));
    // A positive bulge lies to the right of its chord: outside a counter-clockwise ring and inside
    // a clockwise one. Adding it with the bulge's sign therefore corrects the signed area for
    // either winding before the absolute value.
    area += b > 0 ? seg : -seg;
  }
  return std::fabs(area);
}

std::optional<PlanePoint> ringInteriorPoint(const std::vector<PlanePoint>& v) {
  const std::size_t m = v.size();
  if (m < 3) return std::nullopt;
  std::vector<double> ns;
  ns.reserve(m);
  for (const auto& p : v) {
    if (!std::isfinite(p.n) || !std::isfinite(p.e)) return std::nullopt;
    ns.push_back(p.n);
  }
  std::sort(ns.begin(), ns.end());
  // Duplicate northings are merged so that every gap has a positive width.
  ns.erase(std::unique(ns.begin(), ns.end()), ns.end());
  if (ns.size() < 2) return std::nullopt;
  // The widest band between vertex northings keeps the line far from every vertex.
  std::size_t k = 0;
  for (std::size_t i = 1; i + 1 < ns.size(); ++i)
    if (ns[i + 1] - ns[i] > ns[k + 1] - ns[k]) k = i;
  // y is strictly between two vertex northings, so no vertex lies on the scan line.
  const double y = ns[k] + (ns[k + 1] - ns[k]) / 2;
  std::vector<double> xs;
  for (std::size_t i = 0; i < m; ++i) {
    const PlanePoint& a = v[i];
    const PlanePoint& b = v[(i + 1) % m];
    if ((a.n > y) != (b.n > y)) xs.push_back(a.e + (y - a.n) * (b.e - a.e) / (b.n - a.n));
  }
  std::sort(xs.begin(), xs.end());
  double best = -1;
  std::optional<PlanePoint> out;
  // Sorted crossings pair up into inside stretches (first–second, third–fourth, ...). The midpoint
  // of the widest stretch is kept.
  for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
    const double w = xs[i + 1] - xs[i];
    if (w > best) best = w, out = PlanePoint{y, xs[i] + w / 2};
  }
  if (!(best > 0)) return std::nullopt;
  return out;
}

MultiAreaResult multiParcelArea(const std::vector<ParcelRing>& rings) {
  MultiAreaResult r;
  std::vector<const ParcelRing*> used;
  std::vector<double> area;
  for (const auto& ring : rings) {
    // Rings under three vertices are left out of gross, net and count.
    if (ring.verts.size() < 3) continue;
    used.push_back(&ring);
    area.push_back(parcelArea(ring.verts, ring.bulges));
    r.gross += area.back();
  }
  r.count = static_cast<int>(used.size());
  if (used.size() > MAX_NESTING_RINGS) {
    r.net = r.gross;
    return r;
  }
  std::vector<Box> boxes;
  for (const auto* ring : used) boxes.push_back(boxOf(ring->verts));
  for (std::size_t i = 0; i < used.size(); ++i) {
    // A point inside the ring itself: the mean of the corners of a concave ring can fall outside
    // it, and inside some other ring it does not lie in.
    const auto probe = ringInteriorPoint(used[i]->verts);
    int depth = 0;
    // depth counts the larger rings whose inside holds the probe. Example: a lot whose hole
    // contains an island has the lot at depth 0 (added), the hole at depth 1 (subtracted) and the
    // island at depth 2 (added). A ring with no probe counts as depth 0.
    if (probe)
      for (std::size_t j = 0; j < used.size(); ++j)
        if (j != i && area[j] > area[i] && boxes[j].contains(*probe) && pointInPolygon(*probe, used[j]->verts))
          ++depth;
    if (depth % 2 == 0) {
      r.net += area[i];
    } else {
      r.net -= area[i];
      ++r.holes;
    }
  }
  return r;
}

std::vector<AreaLabel> closedAreas(const std::vector<ClosedShape>& shapes) {
  std::vector<AreaLabel> out;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const ClosedShape& s = shapes[i];
    AreaLabel l;
    l.index = i;
    // A circle centre takes precedence over any vertices.
    if (s.circleCentre) {
      l.area = PI * s.circleRadius * s.circleRadius;
      l.at = *s.circleCentre;
    } else {
      if (s.verts.size() < 3) continue;
      l.area = parcelArea(s.verts, s.bulges);
      const PlanePoint o = s.verts[0];
      double dn = 0, de = 0;
      // The mean is summed as offsets from the first vertex to keep precision on grid coordinates.
      for (const auto& p : s.verts) dn += p.n - o.n, de += p.e - o.e;
      l.at = {o.n + dn / s.verts.size(), o.e + de / s.verts.size()};
    }
    if (!std::isfinite(l.area) || !std::isfinite(l.at.n) || !std::isfinite(l.at.e)) continue;
    out.push_back(l);
  }
  return out;
}

}  // namespace varnel
