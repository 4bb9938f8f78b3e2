/*
 * Computes cut and fill volumes between a triangulated ground surface and either a plane or a
 * second triangulated surface, and formats the figures and warnings for display. Both volume paths
 * shift coordinates to a local origin, then hand fixed-size chunks of surface triangles to
 * `chunked`, which runs them on a small thread pool and adds the partial sums in chunk order. The
 * plane path integrates each triangle as a prism directly. The surface path clips each surface
 * triangle against the design triangles found through a bucket grid, then splits each piece on the
 * line where the two planes cross. The remaining functions build a layer's surface and produce the
 * display strings.
 */
#include "surface/volume.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "geom/fixed.h"
#include "model/rules.h"

namespace varnel::surface {
namespace {

// Fixed chunk boundaries make the summation order independent of the thread count; only which
// thread computes a chunk varies.
constexpr std::size_t CHUNK = 8192;  // surface triangles per piece of work

struct Partial {
  double cut = 0, fill = 0, area = 0;
};

// A null flag means the work can never be cancelled.
bool cancelled(const std::atomic<bool>* c) { return c && c->load(std::memory_order_relaxed); }

// Runs fn(begin, end) over fixed chunks of [0, count) on the machine's threads and sums the
// partials in chunk order, so the answer is the same on one thread or sixteen.
template <class Fn>
Partial chunked(std::size_t count, const std::atomic<bool>* cancel, bool& stopped, Fn fn) {
  // Rounds up so the last chunk may be short. For example, 20000 triangles give 3 chunks:
  // [0,8192), [8192,16384) and [16384,20000).
  const std::size_t chunks = (count + CHUNK - 1) / CHUNK;
  std::vector<Partial> parts(chunks);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  auto work = [&] {
    // Threads claim chunk indices through the atomic counter, so each chunk runs exactly once and
    // writes only its own slot in `parts`, with no lock.
    for (std::size_t k; (k = next.fetch_add(1)) < chunks;) {
      // Cancellation is checked before each chunk. Chunks left unclaimed keep their zero partials,
      // so the sum is partial and `stopped` reports it.
      if (cancelled(cancel)) {
        stop = true;
        return;
      }
      parts[k] = fn(k * CHUNK, std::min(count, (k + 1) * CHUNK));
    }
  };
  // Between 1 and 16 threads, never more than the number of chunks. `hardware_concurrency` may
  // return 0, hence the floor of 1. With zero triangles there are 0 chunks, no extra threads
  // start, and the sum is zero.
  const std::size_t threads =
      std::min<std::size_t>(chunks, std::max(1u, std::min(16u, std::thread::hardware_concurrency())));
  std::vector<std::thread> pool;
  for (std::size_t i = 1; i < threads; ++i) pool.emplace_back(work);
  // The calling thread does work as well, so only `threads - 1` extra threads start.
  work();
  for (auto& t : pool) t.join();
  stopped = stop;
  Partial sum;
  // Adding in index order rather than completion order keeps the floating-point result identical
  // from run to run.
  for (const Partial& p : parts) sum.cut += p.cut, sum.fill += p.fill, sum.area += p.area;
  return sum;
}

// Rejects triangles with negative or out-of-range vertex indices before any indexing.
bool validTri(const Triangle& t, std::size_t n) {
  return t[0] >= 0 && t[1] >= 0 && t[2] >= 0 && static_cast<std::size_t>(t[0]) < n &&
         static_cast<std::size_t>(t[1]) < n && static_cast<std::size_t>(t[2]) < n;
}

bool usable(const SurfaceVertex& v) { return std::isfinite(v.n) && std::isfinite(v.e) && v.z.has() && std::isfinite(v.z.v); }

// The local origin: the first vertex with a finite position.
Plan originOf(std::span<const SurfaceVertex> a, std::span<const SurfaceVertex> b = {}) {
  // Searches `a` first, then `b`. If neither holds a finite position, the origin is (0, 0).
  for (auto s : {a, b})
    for (const SurfaceVertex& v : s)
      if (std::isfinite(v.n) && std::isfinite(v.e)) return {v.n, v.e};
  return {0, 0};
}

// The design level as a function of local coordinates, evaluated per vertex.
VolumeResult planeVolume(std::span<const SurfaceVertex> verts, std::span<const Triangle> tris, const LinearZ& plane,
                         const std::atomic<bool>* cancel) {
  VolumeResult r;
  r.datum = plane.c;
  // Non-finite plane coefficients return zero volumes, with `datum` already set.
  if (!std::isfinite(plane.a) || !std::isfinite(plane.b) || !std::isfinite(plane.c)) return r;
  const Plan o = originOf(verts);
  // The plane z = a·n + b·e + c rewritten for local coordinates n' = n - o.n, e' = e - o.e. For
  // example, a = 0.01, b = 0, c = 100 and o.n = 5000 give c' = 150.
  const LinearZ local{plane.a, plane.b, plane.c + plane.a * o.n + plane.b * o.e};
  if (!std::isfinite(local.c)) return r;
  bool stopped = false;
  const Partial s = chunked(tris.size(), cancel, stopped, [&](std::size_t b, std::size_t e) {
    Partial p;
    for (std::size_t k = b; k < e; ++k) {
      const Triangle& t = tris[k];
      if (!validTri(t, verts.size())) continue;
      const SurfaceVertex &A = verts[t[0]], &B = verts[t[1]], &C = verts[t[2]];
      if (!usable(A) || !usable(B) || !usable(C)) continue;
      const double an = A.n - o.n, ae = A.e - o.e, bn = B.n - o.n, be = B.e - o.e, cn = C.n - o.n, ce = C.e - o.e;
      // Twice the plan area. Degenerate or overflowing triangles are skipped before they reach the
      // prism.
      const double a2 = std::fabs((be - ae) * (cn - an) - (ce - ae) * (bn - an));
      if (!(a2 > 0) || !std::isfinite(a2)) continue;
      // Each corner passes its ground height minus the design height, so positive values are
      // ground above the design (cut).
      const Prism q = trianglePrism(a2, A.z.v - linearAt(local, an, ae), B.z.v - linearAt(local, bn, be),
                                    C.z.v - linearAt(local, cn, ce));
      p.cut += q.cut, p.fill += q.fill, p.area += q.area;
    }
    return p;
  });
  r.cut = s.cut, r.fill = s.fill, r.net = s.cut - s.fill, r.planArea = s.area;
  r.cancelled = stopped;
  return r;
}

// A convex polygon of at most 16 corners on the stack: the overlay clips millions of triangle
// pairs and must not allocate for each.
struct SmallPoly {
  // Clipping a triangle by three half-planes adds at most one corner per clip, reaching 6. The
  // split line adds at most one more, so 16 leaves room.
  Plan p[16];
  int n = 0;
};

// Keeps f >= 0 of `in` (values `f`), as clipByValue does.
void clipSmall(const SmallPoly& in, const double* f, SmallPoly& out) {
  // One pass of polygon clipping against a linear function. Corners with f >= 0 are kept, and a
  // crossing point is inserted wherever f strictly changes sign along an edge. For example, fc = 2
  // and fn = -1 give t = 2/3 along the edge.
  out.n = 0;
  for (int i = 0; i < in.n; ++i) {
    const int j = i + 1 == in.n ? 0 : i + 1;
    const double fc = f[i], fn = f[j];
    if (fc >= 0 && out.n < 16) out.p[out.n++] = in.p[i];
    if (((fc > 0 && fn < 0) || (fc < 0 && fn > 0)) && out.n < 16) {
      const double t = fc / (fc - fn);
      out.p[out.n++] = {in.p[i].n + t * (in.p[j].n - in.p[i].n), in.p[i].e + t * (in.p[j].e - in.p[i].e)};
    }
  }
  // A clip that leaves a point or a sliver of fewer than three corners counts as empty.
  if (out.n < 3) out.n = 0;
}

// Fans the polygon from its first corner. Each fan triangle contributes cross/2 (its area) times
// the mean of its three corner values, which gives cross·sum/6. `area2` returns twice the signed
// area, positive for the winding used here.
double integrateSmall(const SmallPoly& q, const LinearZ& d, double& area2) {
  double s = 0;
  area2 = 0;
  if (q.n < 3) return 0;
  const Plan o = q.p[0];
  const double d0 = linearAt(d, o);
  for (int i = 1; i + 1 < q.n; ++i) {
    const Plan a = q.p[i], b = q.p[i + 1];
    const double cross = (a.e - o.e) * (b.n - o.n) - (b.e - o.e) * (a.n - o.n);
    area2 += cross;
    s += cross * (d0 + linearAt(d, a) + linearAt(d, b));
  }
  return s / 6;
}

// prismCutFill on a counter-clockwise small polygon.
void prismSmall(const SmallPoly& q, const LinearZ& d, Partial& p) {
  double f[16];
  bool pos = false, neg = false;
  for (int i = 0; i < q.n; ++i) {
    f[i] = linearAt(d, q.p[i]);
    // One non-finite corner value drops the whole polygon.
    if (!std::isfinite(f[i])) return;
    pos = pos || f[i] > 0, neg = neg || f[i] < 0;
  }
  double a2 = 0;
  // With no sign change the polygon lies entirely on one side, so one integral suffices. An
  // all-zero polygon takes the cut branch and adds 0.
  if (!neg || !pos) {
    const double v = integrateSmall(q, d, a2);
    if (!(a2 > 0)) return;
    if (!neg)
      p.cut += std::max(0.0, v);
    else
      p.fill += std::max(0.0, -v);
    p.area += 0.5 * a2;
    return;
  }
  // Mixed signs: the polygon is cut along the zero line. The f >= 0 part gives cut and the f <= 0
  // part gives fill, while the plan area counts the whole polygon once.
  SmallPoly piece;
  double unused = 0;
  integrateSmall(q, d, a2);
  if (!(a2 > 0)) return;
  clipSmall(q, f, piece);
  p.cut += std::max(0.0, integrateSmall(piece, d, unused));
  // Negating the values makes the same clip keep the f <= 0 side.
  for (int i = 0; i < q.n; ++i) f[i] = -f[i];
  clipSmall(q, f, piece);
  p.fill += std::max(0.0, -integrateSmall(piece, d, unused));
  p.area += 0.5 * a2;
}

// A design triangle prepared once: its plane, its box, and corners ordered so that the edge
// functions below are non-negative inside.
struct DesignTri {
  LinearZ plane;
  Bbox box;
  Plan p[3];  // counter-clockwise
};

}  // namespace

VolumeResult surfaceToPlaneVolume(std::span<const SurfaceVertex> verts, std::span<const Triangle> tris, double datum,
                                  const std::atomic<bool>* cancel) {
  // The result reports the caller's level as its datum.
  VolumeResult r = planeVolume(verts, tris, constantZ(datum), cancel);
  r.datum = datum;
  return r;
}

// Grade turns into slope components: a along north (cos) and b along east (sin). c makes the plane
// pass through `level` at (n, e). For example, 2 % at bearing 90 from (1000, 2000, 50) gives b =
// 0.02, a about 0, and c about 10.
DesignPlane designPlaneFromGrade(double n, double e, double level, double gradePercent, double bearingDeg) {
  const double g = gradePercent / 100;
  const double rad = bearingDeg * (M_PI / 180);
  DesignPlane p;
  p.a = g * std::cos(rad);
  p.b = g * std::sin(rad);
  // Also keeps the plane flat when the bearing is non-finite, which would otherwise give NaN
  // through cos and sin even at zero grade.
  if (g == 0) p.a = p.b = 0;  // a horizontal plane whatever the bearing says
  p.c = level - p.a * n - p.b * e;
  return p;
}

VolumeResult surfaceToPlaneVolumeTilted(std::span<const SurfaceVertex> verts, std::span<const Triangle> tris,
                                        const DesignPlane& plane, const std::atomic<bool>* cancel) {
  // `planeVolume` sets the result's datum to the plane's constant term.
  return planeVolume(verts, tris, plane, cancel);
}

VolumeResult surfaceToSurfaceVolume(std::span<const SurfaceVertex> sv, std::span<const Triangle> st,
                                    std::span<const SurfaceVertex> dv, std::span<const Triangle> dt,
                                    const std::atomic<bool>* cancel) {
  VolumeResult r;
  // NaN marks that there is no single design level. An empty surface on either side returns zero
  // volumes.
  r.datum = std::numeric_limits<double>::quiet_NaN();
  if (st.empty() || dt.empty()) return r;
  const Plan o = originOf(sv, dv);
  auto local = [&](std::span<const SurfaceVertex> in) {
    std::vector<SurfaceVertex> out(in.size());
    // Copies both surfaces about one shared origin, so planes and windings in the overlay use
    // small local numbers.
    for (std::size_t i = 0; i < in.size(); ++i) out[i] = {in[i].n - o.n, in[i].e - o.e, in[i].z};
    return out;
  };
  const std::vector<SurfaceVertex> S = local(sv), D = local(dv);
  // Design planes, boxes and counter-clockwise corners once.
  std::vector<DesignTri> design;
  design.reserve(dt.size());
  // The union of the design boxes, starting inverted so the first triangle sets it.
  Bbox all{INFINITY, -INFINITY, INFINITY, -INFINITY};
  for (const Triangle& t : dt) {
    if (!validTri(t, D.size())) continue;
    const SurfaceVertex &a = D[t[0]], &b = D[t[1]], &c = D[t[2]];
    auto pl = triPlane(a, b, c);
    // Design triangles for which `triPlane` gives no plane are left out of the grid.
    if (!pl) continue;
    DesignTri d;
    d.plane = *pl;
    d.box = triBbox(a, b, c);
    d.p[0] = {a.n, a.e}, d.p[1] = {b.n, b.e}, d.p[2] = {c.n, c.e};
    // Puts the corners in the winding for which the edge function used in clipping is non-negative
    // inside the triangle.
    if ((b.e - a.e) * (c.n - a.n) - (c.e - a.e) * (b.n - a.n) < 0) std::swap(d.p[1], d.p[2]);
    all.n0 = std::min(all.n0, d.box.n0), all.n1 = std::max(all.n1, d.box.n1);
    all.e0 = std::min(all.e0, d.box.e0), all.e1 = std::max(all.e1, d.box.e1);
    design.push_back(d);
  }
  if (design.empty()) return r;
  // A grid of the design boxes, about two triangles to a cell. Each cell lists its triangles with
  // their boxes (single precision, rounded outward), so a cell is scanned in one sequential read. A
  // pair of triangles met in several cells is handled only in the cell holding the low corner of
  // their boxes' overlap, so nothing is counted twice and nothing needs sorting.
  const int side = std::clamp(static_cast<int>(std::ceil(std::sqrt(design.size() / 2.0))), 1, 4096);
  // A floor on the cell size avoids division by zero when the design extent is zero in one
  // direction.
  const double cellN = std::max((all.n1 - all.n0) / side, 1e-9), cellE = std::max((all.e1 - all.e0) / side, 1e-9);
  const double invN = 1 / cellN, invE = 1 / cellE;
  auto cellOf = [&](double x, double origin, double inv) {
    const double f = std::floor((x - origin) * inv);
    return f <= 0 ? 0 : f >= side - 1 ? side - 1 : static_cast<int>(f);
  };
  struct CellItem {
    float n0, n1, e0, e1;
    std::uint32_t k;
  };
  // Rounding the float boxes outward keeps each one containing its double box, so the overlap test
  // never misses a true pair.
  auto down = [](double x) {
    float f = static_cast<float>(x);
    return f > x ? std::nextafter(f, -INFINITY) : f;
  };
  auto up = [](double x) {
    float f = static_cast<float>(x);
    return f < x ? std::nextafter(f, INFINITY) : f;
  };
  std::vector<CellItem> boxes(design.size());
  for (std::size_t k = 0; k < design.size(); ++k) {
    const Bbox& b = design[k].box;
    boxes[k] = {down(b.n0), up(b.n1), down(b.e0), up(b.e1), static_cast<std::uint32_t>(k)};
  }
  std::vector<std::uint32_t> start;
  std::vector<CellItem> items;
  // Fills `start` and `items` so that cell `at` holds `items[start[at]]` up to, but not including,
  // `items[start[at + 1]]`. Each design triangle is listed in every cell its box touches.
  fillCellLists(
      static_cast<std::size_t>(side) * side, boxes.size(),
      [&](std::size_t i, auto emit) {
        const CellItem& b = boxes[i];
        const int r0 = cellOf(b.n0, all.n0, invN), r1 = cellOf(b.n1, all.n0, invN);
        const int c0 = cellOf(b.e0, all.e0, invE), c1 = cellOf(b.e1, all.e0, invE);
        for (int rr = r0; rr <= r1; ++rr)
          for (int cc = c0; cc <= c1; ++cc) emit(static_cast<std::size_t>(rr) * side + cc);
      },
      [&](std::size_t i) { return boxes[i]; }, start, items);
  // Releases the staging boxes' memory before the parallel pass.
  std::vector<CellItem>().swap(boxes);
  bool stopped = false;
  const Partial s = chunked(st.size(), cancel, stopped, [&](std::size_t b, std::size_t e) {
    Partial p;
    for (std::size_t k = b; k < e; ++k) {
      const Triangle& t = st[k];
      if (!validTri(t, S.size())) continue;
      const SurfaceVertex &A = S[t[0]], &B = S[t[1]], &C = S[t[2]];
      auto sp = triPlane(A, B, C);
      if (!sp) continue;
      const Bbox box = triBbox(A, B, C);
      // Surface triangles wholly outside the design's extent cannot overlap it.
      if (!bboxOverlap(box, all)) continue;
      SmallPoly tri;
      tri.n = 3;
      tri.p[0] = {A.n, A.e}, tri.p[1] = {B.n, B.e}, tri.p[2] = {C.n, C.e};
      if ((B.e - A.e) * (C.n - A.n) - (C.e - A.e) * (B.n - A.n) < 0) std::swap(tri.p[1], tri.p[2]);
      const int r0 = cellOf(box.n0, all.n0, invN), r1 = cellOf(box.n1, all.n0, invN);
      const int c0 = cellOf(box.e0, all.e0, invE), c1 = cellOf(box.e1, all.e0, invE);
      for (int rr = r0; rr <= r1; ++rr)
        for (int cc = c0; cc <= c1; ++cc) {
          const std::size_t at = static_cast<std::size_t>(rr) * side + cc;
          for (std::uint32_t m = start[at]; m < start[at + 1]; ++m) {
            const CellItem& it = items[m];
            if (!(it.n0 <= box.n1 && box.n0 <= it.n1 && it.e0 <= box.e1 && box.e0 <= it.e1)) continue;
            // The low corner of the two boxes' overlap lies inside both boxes, so both triangles
            // are met in that cell. Handling the pair only there means a pair spanning, say, four
            // cells is clipped once.
            if (cellOf(std::max<double>(box.n0, it.n0), all.n0, invN) != rr ||
                cellOf(std::max<double>(box.e0, it.e0), all.e0, invE) != cc)
              continue;
            const DesignTri& d = design[it.k];
            SmallPoly bufA, bufB;
            // The two buffers alternate as source and target across the three clips.
            SmallPoly *cur = &bufA, *nxt = &bufB;
            bufA.n = 3;
            bufA.p[0] = tri.p[0], bufA.p[1] = tri.p[1], bufA.p[2] = tri.p[2];
            // Clips by each design edge in turn, stopping once nothing is left.
            for (int j = 0; j < 3 && cur->n >= 3; ++j) {
              const Plan P = d.p[j], Q = d.p[j == 2 ? 0 : j + 1];
              double f[16];
              for (int i = 0; i < cur->n; ++i)
                f[i] = (Q.e - P.e) * (cur->p[i].n - P.n) - (Q.n - P.n) * (cur->p[i].e - P.e);
              clipSmall(*cur, f, *nxt);
              std::swap(cur, nxt);
            }
            if (cur->n < 3) continue;
            // Surface plane minus design plane: positive where the ground is above the design,
            // which counts as cut.
            prismSmall(*cur, linearDiff(*sp, d.plane), p);
          }
        }
    }
    return p;
  });
  r.cut = s.cut, r.fill = s.fill, r.net = s.cut - s.fill, r.planArea = s.area;
  r.cancelled = stopped;
  return r;
}

Plan vertexCentroid(std::span<const SurfaceVertex> verts) {
  const Plan o = originOf(verts);
  double sn = 0, se = 0, k = 0;
  for (const SurfaceVertex& v : verts)
    if (std::isfinite(v.n) && std::isfinite(v.e)) sn += v.n - o.n, se += v.e - o.e, ++k;
  // Positions are summed about the origin to keep precision. With no finite vertex the origin is
  // returned, which is (0, 0).
  return k > 0 ? Plan{o.n + sn / k, o.e + se / k} : o;
}

double tinPlanArea(std::span<const SurfaceVertex> verts, std::span<const Triangle> tris) {
  const Plan o = originOf(verts);
  double s = 0;
  for (const Triangle& t : tris) {
    if (!validTri(t, verts.size())) continue;
    const SurfaceVertex &a = verts[t[0]], &b = verts[t[1]], &c = verts[t[2]];
    // Heights are not needed. The absolute value accepts either winding, and non-finite areas are
    // skipped.
    const double a2 = ((b.e - o.e) - (a.e - o.e)) * ((c.n - o.n) - (a.n - o.n)) -
                      ((c.e - o.e) - (a.e - o.e)) * ((b.n - o.n) - (a.n - o.n));
    if (std::isfinite(a2)) s += 0.5 * std::fabs(a2);
  }
  return s;
}

bool hasLayer(const Project& job, std::string_view layer) {
  bool found = false;
  // An exact, case-sensitive match of the layer name.
  job.layers.forEach([&](const Layer& l) { found = found || l.name.view() == layer; });
  return found;
}

TinSurface layerSurface(const Project& job, std::string_view layer) {
  TinSurface s;
  LayerIndex idx(job.layers);
  // A point without a layer counts as on the first layer. With no layers that name is empty.
  const std::string first = job.layers.empty() ? std::string() : job.layers[0].name.str();
  job.points.forEach([&](const Point& p) {
    // Paper-space points never shape a surface.
    if (p.space.view() == "paper") return;
    const std::string_view on = p.layer.has() ? p.layer.view() : std::string_view(first);
    if (on != layer || !pointHasZ(p) || isHeightOff(p, idx) || !std::isfinite(p.n) || !std::isfinite(p.e)) return;
    s.verts.push_back({p.n, p.e, pointZ(p)});
  });
  s.tris = triangulate(s.verts);
  return s;
}

std::string noLayerSurfaceMessage(std::string_view layer, std::size_t heighted) {
  // For example, heighted = 1 reads "1 point", and any other count reads "points".
  return "Layer \"" + std::string(layer) + "\" forms no surface: it has " + std::to_string(heighted) +
         " point" + (heighted == 1 ? "" : "s") +
         " with a height, and a surface needs at least three that are not all in one line.";
}

std::string formatVolume(double m3) {
  const double a = std::fabs(m3);
  // Decimals are chosen from the magnitude. For example, 0.5 shows 3 decimals, 42 shows 2, and
  // -250 shows 1.
  const int dp = a == 0 ? 1 : a < 1 ? 3 : a < 100 ? 2 : 1;
  return formatFixed(m3, dp) + " m\xC2\xB3";
}

VolumeTexts volumeTexts(const VolumeResult& r) {
  return {formatVolume(r.cut), formatVolume(r.fill), formatVolume(r.net), formatFixed(r.planArea, 1) + " m\xC2\xB2"};
}

double coverageShortfall(double compared, double existing) {
  // Returns NaN when the existing area is zero, negative or non-finite, or when the compared area
  // is non-finite.
  if (!(existing > 0) || !std::isfinite(existing) || !std::isfinite(compared))
    return std::numeric_limits<double>::quiet_NaN();
  // For example, 90 compared against 100 existing gives 10 %. A compared area larger than the
  // existing one clamps to 0.
  return std::max(0.0, (1 - compared / existing) * 100);
}

std::string coverageWarning(double shortfall) {
  // The negated test also returns no warning for a NaN shortfall.
  if (!(shortfall > 1)) return {};
  return "Only " + formatFixed(100 - shortfall, 0) + "% of the existing surface overlaps the design, so " +
         formatFixed(shortfall, 0) +
         "% of the site is NOT in these figures. Extend the design surface to cover the whole area, or treat "
         "this as a partial quantity.";
}

std::string surfaceSummaryText(std::size_t points, std::size_t triangles) {
  return "Surface: " + std::to_string(points) + " heighted points \xC2\xB7 " + std::to_string(triangles) +
         " triangles.";
}

}  // namespace varnel::surface
