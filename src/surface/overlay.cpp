/*
 * Computes the plan geometry behind earthwork volumes: planes through heighted triangles, clipping
 * of convex polygons, exact integrals of a linear difference over a polygon, cut/fill splitting of
 * prisms, and a grid that finds triangles whose boxes may meet a query box. Clipping by another
 * polygon's edge and splitting on a zero line both run through one Sutherland-Hodgman routine
 * driven by per-vertex values, so a vertex on a boundary is treated the same way in both.
 * prismCutFill and trianglePrism apply the same sign rule: no negative difference means all cut,
 * no positive difference means all fill, and anything else is split. TriIndex builds its cell
 * lists once in its constructor through fillCellLists, and near only reads them.
 */
#include "surface/overlay.h"

#include <algorithm>
#include <cmath>

namespace varnel::surface {
namespace {

// A missing height and a NaN or infinite one are treated alike.
bool finiteZ(const SurfaceVertex& v) { return v.z.has() && std::isfinite(v.z.v); }

// Twice the signed area about the first vertex (keeps the digits on grid coordinates).
double area2(std::span<const Plan> p) {
  if (p.size() < 3) return 0;
  double s = 0;
  const Plan o = p[0];
  for (std::size_t i = 1; i + 1 < p.size(); ++i) {
    const double ae = p[i].e - o.e, an = p[i].n - o.n, be = p[i + 1].e - o.e, bn = p[i + 1].n - o.n;
    s += ae * bn - be * an;
  }
  return s;
}

// Sutherland-Hodgman on the values of f at the vertices: keeps f >= 0, crossing where the signs
// strictly differ. The clip of a polygon by another polygon's edge and the split of a prism on its
// zero line both come through here, so the two agree about what lies on a boundary.
Polygon clipValues(std::span<const Plan> poly, std::span<const double> f) {
  Polygon out;
  const std::size_t n = poly.size();
  if (n < 3) return out;
  // A single non-finite value empties the result rather than producing NaN crossing points.
  for (double v : f)
    if (!std::isfinite(v)) return out;
  out.reserve(n + 1);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t j = (i + 1) % n;
    const double fc = f[i], fn = f[j];
    // A vertex with f exactly zero is kept. It adds no crossing because the signs on either side
    // of it do not strictly differ.
    if (fc >= 0) out.push_back(poly[i]);
    if ((fc > 0 && fn < 0) || (fc < 0 && fn > 0)) {
      // Because the signs are opposite, t lies strictly in (0, 1). Example: fc = 2 and fn = -1
      // give t = 2/3 along the edge.
      const double t = fc / (fc - fn);
      out.push_back({poly[i].n + t * (poly[j].n - poly[i].n), poly[i].e + t * (poly[j].e - poly[i].e)});
    }
  }
  // A polygon that only touches the line collapses to one or two points, which are dropped.
  if (out.size() < 3) out.clear();
  return out;
}

// The grid cell of a coordinate, clamped to [0, side).
int cellIndex(double x, double origin, double size, int side) {
  // Example: origin 0, size 10, side 4. Then x = 25 gives 2, x = -3 gives 0 and x = 40 gives 3.
  const double f = std::floor((x - origin) / size);
  return f <= 0 ? 0 : f >= side - 1 ? side - 1 : static_cast<int>(f);
}

}  // namespace

std::optional<LinearZ> triPlane(const SurfaceVertex& a, const SurfaceVertex& b, const SurfaceVertex& c) {
  if (!finiteZ(a) || !finiteZ(b) || !finiteZ(c)) return std::nullopt;
  // Solves for the two slopes by Cramer's rule on the edge vectors b-a and c-a. Here d is twice
  // the signed plan area.
  const double bn = b.n - a.n, be = b.e - a.e, cn = c.n - a.n, ce = c.e - a.e;
  const double d = be * cn - ce * bn;
  if (d == 0 || !std::isfinite(d)) return std::nullopt;
  const double dzb = b.z.v - a.z.v, dzc = c.z.v - a.z.v;
  // Example: a=(0,0,0), b=(n0,e1,z1), c=(n1,e0,z2) give d = 1, dzde = 1 and dzdn = 2, so z = 2n +
  // e.
  const double dzde = (dzb * cn - dzc * bn) / d;
  const double dzdn = (dzc * be - dzb * ce) / d;
  LinearZ p{dzdn, dzde, a.z.v - dzdn * a.n - dzde * a.e};
  // The slopes can still overflow when d is tiny but not zero.
  if (!std::isfinite(p.a) || !std::isfinite(p.b) || !std::isfinite(p.c)) return std::nullopt;
  return p;
}

double signedArea(std::span<const Plan> poly) { return 0.5 * area2(poly); }

Polygon toCcw(Polygon poly) {
  // A zero-area polygon keeps its order.
  if (area2(poly) < 0) std::reverse(poly.begin(), poly.end());
  return poly;
}

Polygon clipByValue(std::span<const Plan> poly, const LinearZ& f) {
  std::vector<double> v(poly.size());
  for (std::size_t i = 0; i < poly.size(); ++i) v[i] = linearAt(f, poly[i]);
  return clipValues(poly, v);
}

Polygon clipConvex(std::span<const Plan> poly, std::span<const Plan> clip) {
  if (poly.size() < 3 || clip.size() < 3) return {};
  // Both polygons are wound anticlockwise so that the inside of every clip edge is to its left.
  Polygon cur = toCcw(Polygon(poly.begin(), poly.end()));
  const Polygon c = toCcw(Polygon(clip.begin(), clip.end()));
  std::vector<double> v;
  // Stops early once the intersection has emptied.
  for (std::size_t k = 0; k < c.size() && cur.size() >= 3; ++k) {
    const Plan p = c[k], q = c[(k + 1) % c.size()];
    v.resize(cur.size());
    for (std::size_t i = 0; i < cur.size(); ++i)
      v[i] = (q.e - p.e) * (cur[i].n - p.n) - (q.n - p.n) * (cur[i].e - p.e);
    cur = clipValues(cur, v);
  }
  if (cur.size() < 3) cur.clear();
  return cur;
}

double integrateLinear(std::span<const Plan> poly, const LinearZ& d) {
  if (poly.size() < 3) return 0;
  const Plan o = poly[0];
  const double d0 = linearAt(d, o);
  double s = 0;
  for (std::size_t i = 1; i + 1 < poly.size(); ++i) {
    const Plan a = poly[i], b = poly[i + 1];
    // Each fan triangle contributes its area (cross / 2) times the mean of its corner values (sum
    // / 3), hence the division by 6. Example: the unit square with d = 3 sums 2 * 9 = 18, and 18 /
    // 6 = 3.
    const double cross = (a.e - o.e) * (b.n - o.n) - (b.e - o.e) * (a.n - o.n);
    s += cross * (d0 + linearAt(d, a) + linearAt(d, b));
  }
  return s / 6;
}

Prism prismCutFill(std::span<const Plan> poly, const LinearZ& d) {
  Prism r;
  if (poly.size() < 3) return r;
  const Polygon p = toCcw(Polygon(poly.begin(), poly.end()));
  const double area = signedArea(p);
  // toCcw leaves no negative area, so this rejects zero area, NaN and overflow.
  if (!(area > 0) || !std::isfinite(area)) return r;
  bool pos = false, neg = false;
  for (const Plan& v : p) {
    const double x = linearAt(d, v);
    if (!std::isfinite(x)) return r;
    // A vertex where d is exactly zero counts as neither side.
    pos = pos || x > 0, neg = neg || x < 0;
  }
  r.area = area;
  if (!neg) {
    // max() absorbs a slightly negative integral caused by rounding.
    r.cut = std::max(0.0, integrateLinear(p, d));
  } else if (!pos) {
    r.fill = std::max(0.0, -integrateLinear(p, d));
  } else {
    // Both pieces are integrated with d itself, so the fill piece (where -d >= 0) comes out
    // negative and is negated.
    r.cut = std::max(0.0, integrateLinear(clipByValue(p, d), d));
    r.fill = std::max(0.0, -integrateLinear(clipByValue(p, {-d.a, -d.b, -d.c}), d));
  }
  return r;
}

Prism trianglePrism(double a2, double d0, double d1, double d2) {
  Prism r;
  if (!(a2 > 0) || !std::isfinite(a2) || !std::isfinite(d0) || !std::isfinite(d1) || !std::isfinite(d2)) return r;
  r.area = 0.5 * a2;
  const int pos = (d0 > 0) + (d1 > 0) + (d2 > 0), neg = (d0 < 0) + (d1 < 0) + (d2 < 0);
  // net is the area times the mean corner difference.
  const double net = a2 * (d0 + d1 + d2) / 6;
  if (neg == 0) {
    r.cut = std::max(0.0, net);
  } else if (pos == 0) {
    r.fill = std::max(0.0, -net);
  } else {
    // The corner alone on its side of the zero line: the piece there is a triangle with its two
    // other corners where the edges cross zero, at fractions d0/(d0 - d1) and d0/(d0 - d2).
    const bool lonePositive = pos == 1;
    double x = d0, y = d1, z = d2;
    // The formula is symmetric in y and z, so only which corner becomes x matters. With one corner
    // at zero and the others of opposite sign, the lone corner is the positive one.
    if (lonePositive ? d1 > 0 : d1 < 0) x = d1, y = d0, z = d2;
    if (lonePositive ? d2 > 0 : d2 < 0) x = d2, y = d0, z = d1;
    // Example: a2 = 6, d = (2, -1, -1) gives net = 0 and piece = 1 * 2/3 * 2/3 * 2 = 8/9. So cut =
    // 8/9 and fill = 8/9 - 0 = 8/9.
    const double piece = a2 / 6 * (x / (x - y)) * (x / (x - z)) * x;
    if (lonePositive) {
      r.cut = std::max(0.0, piece);
      r.fill = std::max(0.0, piece - net);
    } else {
      r.fill = std::max(0.0, -piece);
      r.cut = std::max(0.0, net - piece);
    }
  }
  return r;
}

Bbox triBbox(const SurfaceVertex& a, const SurfaceVertex& b, const SurfaceVertex& c) {
  return {std::min({a.n, b.n, c.n}), std::max({a.n, b.n, c.n}), std::min({a.e, b.e, c.e}),
          std::max({a.e, b.e, c.e})};
}

bool bboxOverlap(const Bbox& p, const Bbox& q) {
  // The intervals are closed, so boxes that only touch count as overlapping.
  return p.n0 <= q.n1 && q.n0 <= p.n1 && p.e0 <= q.e1 && q.e0 <= p.e1;
}

TriIndex::TriIndex(std::span<const SurfaceVertex> verts, std::span<const Triangle> tris, int maxSide) {
  // Boxes are indexed by triangle number. A triangle with a bad index or a non-finite box keeps a
  // default box and is never entered.
  std::vector<Bbox> boxes(tris.size());
  Bbox all{INFINITY, -INFINITY, INFINITY, -INFINITY};
  for (std::size_t k = 0; k < tris.size(); ++k) {
    const Triangle& t = tris[k];
    bool valid = true;
    for (int i : t) valid = valid && i >= 0 && static_cast<std::size_t>(i) < verts.size();
    if (!valid) continue;
    const Bbox b = triBbox(verts[t[0]], verts[t[1]], verts[t[2]]);
    if (!std::isfinite(b.n0 + b.n1 + b.e0 + b.e1)) continue;
    boxes[k] = b;
    // entered_ is built in ascending triangle order.
    entered_.push_back(static_cast<std::uint32_t>(k));
    all.n0 = std::min(all.n0, b.n0), all.n1 = std::max(all.n1, b.n1);
    all.e0 = std::min(all.e0, b.e0), all.e1 = std::max(all.e1, b.e1);
  }
  if (entered_.empty()) return;
  // The side is ceil(sqrt(entered count)), clamped to [1, maxSide]. Example: 1000 triangles give
  // side 32, i.e. 1024 cells. A maxSide below 1 acts as 1.
  side_ = std::max(1, std::min(std::max(maxSide, 1), static_cast<int>(std::ceil(std::sqrt(double(entered_.size()))))));
  n0_ = all.n0, e0_ = all.e0;
  cellN_ = (all.n1 - all.n0) / side_;
  cellE_ = (all.e1 - all.e0) / side_;
  // A zero extent (all boxes in one row or at one point) gets cell size 1 so that cellIndex never
  // divides by zero.
  if (cellN_ == 0) cellN_ = 1;
  if (cellE_ == 0) cellE_ = 1;
  if (!std::isfinite(cellN_) || !std::isfinite(cellE_) || !(cellN_ > 0) || !(cellE_ > 0)) {
    all_ = true;
    return;
  }
  auto cell = [&](double x, double origin, double size) { return cellIndex(x, origin, size, side_); };
  // Cells are row-major, with rows along n. Each triangle goes into every cell its box spans, and
  // because fillCellLists keeps input order, each cell list is ascending.
  fillCellLists(
      static_cast<std::size_t>(side_) * side_, entered_.size(),
      [&](std::size_t i, auto emit) {
        const Bbox& b = boxes[entered_[i]];
        const int r0 = cell(b.n0, n0_, cellN_), r1 = cell(b.n1, n0_, cellN_);
        const int c0 = cell(b.e0, e0_, cellE_), c1 = cell(b.e1, e0_, cellE_);
        for (int r = r0; r <= r1; ++r)
          for (int c = c0; c <= c1; ++c) emit(static_cast<std::size_t>(r) * side_ + c);
      },
      [&](std::size_t i) { return entered_[i]; }, start_, items_);
}

void TriIndex::near(const Bbox& box, std::vector<std::uint32_t>& out) const {
  out.clear();
  if (entered_.empty()) return;
  if (all_) {
    out = entered_;
    return;
  }
  // A NaN corner fails every comparison here, so it lands in this branch too.
  if (!(box.n1 >= n0_ && box.e1 >= e0_ && box.n0 <= n0_ + cellN_ * side_ && box.e0 <= e0_ + cellE_ * side_)) {
    // Outside the grid, or a box with a NaN corner: nothing can overlap a box that is not there,
    // but a NaN box gets every triangle rather than a wrong "none".
    if (std::isnan(box.n0 + box.n1 + box.e0 + box.e1)) out = entered_;
    return;
  }
  auto cell = [&](double x, double origin, double size) { return cellIndex(x, origin, size, side_); };
  const int r0 = cell(box.n0, n0_, cellN_), r1 = cell(box.n1, n0_, cellN_);
  const int c0 = cell(box.e0, e0_, cellE_), c1 = cell(box.e1, e0_, cellE_);
  for (int r = r0; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c) {
      const std::size_t at = static_cast<std::size_t>(r) * side_ + c;
      // start_[at] and start_[at + 1] bound the cell's slice of items_.
      out.insert(out.end(), items_.begin() + start_[at], items_.begin() + start_[at + 1]);
    }
  // A single cell's list is already ascending and unique. Across several cells, a triangle whose
  // box spans them appears more than once.
  if (r0 != r1 || c0 != c1) {
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
}

TriIndex buildTriIndex(std::span<const SurfaceVertex> verts, std::span<const Triangle> tris, int maxSide) {
  return TriIndex(verts, tris, maxSide);
}

}  // namespace varnel::surface
