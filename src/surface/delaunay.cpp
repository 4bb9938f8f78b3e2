/*
 * Builds a Delaunay triangulation of plan points by inserting them one at a time, then lets forced
 * edges be restored into it by flipping. The constructor drops unusable points, snaps the rest to
 * a power-of-two grid around their centre, sorts them along a Hilbert curve, and seeds one real
 * and three ghost triangles. Each later point is located by a randomised walk. The triangles whose
 * circumcircle, or hull half-plane for a ghost, holds the point form a cavity, which is refilled
 * with a fan around the point. The insertion scratch mark_ and startMap_ is freed at the end, and
 * forceEdge builds fixed_ and vedge_ on its first call.
 */
#include "surface/delaunay.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "surface/predicates.h"

namespace varnel::surface {
namespace {

// Ordinates above this magnitude, like non-finite ones, make a point unusable.
constexpr double kLimit = 1e100;

// Position on a Hilbert curve over a 2^16 x 2^16 grid.
std::uint32_t hilbertKey(std::uint32_t x, std::uint32_t y) {
  constexpr std::uint32_t n = 1u << 16;
  std::uint32_t d = 0;
  // Bits are taken from the top (s = 32768) down. Each level adds s*s times the quadrant number:
  // 0, 1, 2 or 3 for (rx, ry) = (0,0), (0,1), (1,1), (1,0).
  for (std::uint32_t s = n / 2; s > 0; s /= 2) {
    std::uint32_t rx = (x & s) ? 1u : 0u, ry = (y & s) ? 1u : 0u;
    d += s * s * ((3u * rx) ^ ry);
    // In the lower quadrants the remaining bits are transposed, and in the lower-right one also
    // mirrored, so the next level follows the curve's orientation inside this quadrant.
    if (ry == 0) {
      if (rx == 1) {
        x = n - 1 - x;
        y = n - 1 - y;
      }
      std::swap(x, y);
    }
  }
  return d;
}

// Stable sort of (key, index) pairs by key: two 16-bit radix passes.
void radixSort(Scratch<std::uint64_t>& items) {
  // Only the upper 32 bits, the Hilbert key, are sorted: first their low 16 bits, then their high
  // 16 bits. Each pass is a stable counting sort, so equal keys keep the ascending input-index
  // order in which the constructor pushed them.
  Scratch<std::uint64_t> tmp(items.size());
  for (int shift = 32; shift < 64; shift += 16) {
    // The counts are shifted up by one, so after the prefix sum count[k] is the first output slot
    // for digit k.
    std::vector<std::size_t> count(65537, 0);
    for (auto v : items) ++count[((v >> shift) & 0xFFFF) + 1];
    for (std::size_t i = 1; i < count.size(); ++i) count[i] += count[i - 1];
    for (auto v : items) tmp[count[(v >> shift) & 0xFFFF]++] = v;
    items.swap(tmp);
  }
}

}  // namespace

DelaunayMesh::DelaunayMesh(std::size_t count, const double* pn, const double* pe, std::size_t stride) {
  // Every input index starts with no vertex. An early return below leaves all of them so, and
  // isVertex and representative then give false and -1.
  inv_.assign(count, -1);
  // Input indices travel in the low 32 bits of the sort items and are stored as int in orig_, so
  // counts from 2^31 up are refused.
  if (count >= (1u << 31)) return;
  std::size_t m = 0;
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  auto usable = [&](std::size_t i) {
    const double ex = pe[i * stride], ny = pn[i * stride];
    return std::isfinite(ex) && std::isfinite(ny) && std::fabs(ex) <= kLimit && std::fabs(ny) <= kLimit;
  };
  for (std::size_t i = 0; i < count; ++i) {
    if (!usable(i)) continue;
    const double ex = pe[i * stride], ny = pn[i * stride];
    if (m++ == 0) {
      minX = maxX = ex;
      minY = maxY = ny;
    } else {
      minX = std::min(minX, ex), maxX = std::max(maxX, ex);
      minY = std::min(minY, ny), maxY = std::max(maxY, ny);
    }
  }
  // Fewer than three usable points cannot make a triangle.
  if (m < 3) return;
  const double cx = 0.5 * minX + 0.5 * maxX, cy = 0.5 * minY + 0.5 * maxY;
  // The half-width of the bounding square. It is zero when all usable points share one position,
  // and then no mesh is built.
  const double half = std::max({maxX - cx, cx - minX, maxY - cy, cy - minY});
  if (!(half > 0)) return;
  int exp2 = 0;
  std::frexp(half, &exp2);  // half * 2^-exp2 lies in [0.5, 1)
  // Example: half = 700 gives exp2 = 10 and shift = 41. The farthest offset scales to about
  // 1.54e15, under 2^51, and snaps to 700 * 2^-10, about 0.68.
  const int shift = 51 - exp2;
  // v * 2^shift lies within +-2^51, where adding and subtracting 1.5 * 2^52 rounds to an integer.
  const bool plain = shift > -1000 && shift < 1000;
  // When 2^shift would overflow or underflow a double, ldexp scales each value directly instead of
  // using a precomputed factor.
  const double up = plain ? std::ldexp(1.0, shift) : 1.0;
  auto snap = [&](double v) {
    const double scaled = plain ? v * up : std::ldexp(v, shift);
    const double r = (scaled + 0x1.8p52) - 0x1.8p52;
    return r * 0x1p-51;
  };
  auto grid = [](double v) {
    // Maps [-1, 1] onto the 16-bit grid: -1 goes to 0, 0 to 32767, and 1 to 65535 after the clamp.
    const double g = (v + 1.0) * 32767.99;
    return static_cast<std::uint32_t>(std::clamp(g, 0.0, 65535.0));
  };

  // The Hilbert order of insertion (ties by input index), then the snapped coordinates in [-1, 1] on
  // a 2^-51 grid in that order.
  Scratch<std::uint64_t> keyed;
  keyed.reserve(m);
  for (std::size_t i = 0; i < count; ++i) {
    if (!usable(i)) continue;
    // The key fills the high half and the input index the low half, so sorted ties come out in
    // index order.
    const std::uint32_t key = hilbertKey(grid(snap(pe[i * stride] - cx)), grid(snap(pn[i * stride] - cy)));
    keyed.push_back((static_cast<std::uint64_t>(key) << 32) | i);
  }
  radixSort(keyed);
  xy_.resize(2 * m);
  orig_.resize(m);
  // A point's rank in the sorted order becomes its vertex number, which indexes xy_ and orig_.
  for (std::size_t r = 0; r < m; ++r) {
    const std::size_t i = keyed[r] & 0xFFFFFFFFu;
    xy_[2 * r] = snap(pe[i * stride] - cx);
    xy_[2 * r + 1] = snap(pn[i * stride] - cy);
    orig_[r] = static_cast<int>(i);
  }
  Scratch<std::uint64_t>().swap(keyed);
  const int nv = static_cast<int>(m);

  // The first triangle: the first point, the first at another position, the first off their line.
  int p1 = -1, p2 = -1;
  for (int r = 1; r < nv && p1 < 0; ++r)
    if (x(r) != x(0) || y(r) != y(0)) p1 = r;
  if (p1 < 0) return;
  for (int r = p1 + 1; r < nv && p2 < 0; ++r)
    if (orient(0, p1, r) != 0) p2 = r;
  if (p2 < 0) return;  // all collinear: no surface
  int a = 0, b = p1, c = p2;
  // Puts the seed triangle in anticlockwise order, which the walk and conflict tests assume.
  if (orient(a, b, c) < 0) std::swap(b, c);
  // A closed mesh of m vertices and the ghost vertex has exactly 2m - 2 triangles.
  const std::size_t maxTris = 2 * m + 2;
  v_.resize(3 * maxTris);
  twin_.resize(3 * maxTris);
  mark_.assign(maxTris, 0);
  // Slot 0 is the real triangle. Slots 1 to 3 are ghosts on its edges reversed, with kGhost last,
  // so each half-edge h runs from v_[h] to v_[next(h)].
  const int init[12] = {a, b, c, b, a, kGhost, c, b, kGhost, a, c, kGhost};
  std::copy(init, init + 12, v_.begin());
  nt_ = 4;
  auto link = [&](int h, int g) { twin_[h] = g, twin_[g] = h; };
  for (int i = 0; i < 3; ++i) {
    link(i, 3 * (i + 1));                                  // real edge i <-> ghost i's hull edge
    link(3 * (i + 1) + 1, 3 * ((i + 2) % 3 + 1) + 2);      // ghost i's a->G <-> ghost i-1's G->a
  }
  for (int r : {a, b, c}) inv_[orig_[r]] = r;

  // Indexed by vertex + 1, so kGhost (-1) lands in slot 0.
  startMap_.resize(m + 1);
  int hint = 0;
  // The hint carries the last real triangle built, so the walk for the next point, which is near
  // on the Hilbert curve, starts close by.
  for (int r = 1; r < nv; ++r) {
    if (r == p1 || r == p2) continue;
    // For a duplicate, insert has already pointed inv_ at the kept vertex. A point that conflicts
    // with nothing stays at -1.
    if (insert(r, hint)) inv_[orig_[r]] = r;
  }
  // Trims the arrays to the triangles in use; the later code takes v_.size() / 3 as the triangle
  // count.
  v_.resize(3 * static_cast<std::size_t>(nt_));
  twin_.resize(3 * static_cast<std::size_t>(nt_));
  // forceEdge notices the fresh state because fixed_ is empty and no longer matches v_ in size.
  std::vector<std::uint32_t>().swap(mark_);
  Scratch<int>().swap(startMap_);

}

double DelaunayMesh::orient(int a, int b, int c) const { return orient2d(x(a), y(a), x(b), y(b), x(c), y(c)); }

// For a ghost, p conflicts when it lies strictly outside the hull edge tv[0]->tv[1]. For a real
// triangle, p must lie strictly inside the circumcircle, so a cocircular point leaves the triangle
// as it is.
bool DelaunayMesh::conflict(int t, int p) const {
  const int* tv = &v_[3 * static_cast<std::size_t>(t)];
  if (tv[2] == kGhost) {
    double o = orient(tv[0], tv[1], p);
    if (o != 0) return o > 0;
    // On the hull edge's line: in conflict only strictly between its ends.
    double ax = x(tv[0]), bx = x(tv[1]), px = x(p);
    if (ax != bx) return (px > std::min(ax, bx)) && (px < std::max(ax, bx));
    double ay = y(tv[0]), by = y(tv[1]), py = y(p);
    return (py > std::min(ay, by)) && (py < std::max(ay, by));
  }
  return incircle(x(tv[0]), y(tv[0]), x(tv[1]), y(tv[1]), x(tv[2]), y(tv[2]), x(p), y(p)) > 0;
}

int DelaunayMesh::locate(int p, int start) {
  int t = start;
  // A ghost start is stepped across its hull edge, half-edge 3t, into the real triangle beside it.
  if (isGhost(t)) t = twin_[3 * t] / 3;
  int from = -1;
  const std::size_t cap = 4 * static_cast<std::size_t>(nt_) + 64;
  for (std::size_t step = 0; step < cap; ++step) {
    // A xorshift step picks which edge to test first. The random order keeps the walk from
    // cycling.
    rng_ ^= rng_ << 13, rng_ ^= rng_ >> 17, rng_ ^= rng_ << 5;
    const int r = static_cast<int>(rng_ % 3), base = 3 * t;
    int across = -1;
    for (int k = 0; k < 3; ++k) {
      const int h = base + (r + k) % 3;
      if (h == from) continue;
      // p strictly to the right of an edge lies beyond it, so the walk crosses there. The edge
      // just entered through is never re-tested.
      if (orient(v_[h], v_[next(h)], p) < 0) {
        across = h;
        break;
      }
    }
    if (across < 0) return t;
    from = twin_[across];
    t = from / 3;
    // Crossing into a ghost means p is outside the hull, and that ghost's hull edge faces p.
    if (isGhost(t)) return t;
  }
  // Unreachable with exact predicates on a Delaunay mesh; kept so a fault cannot hang the program.
  for (int u = 0; u < nt_; ++u)
    if (conflict(u, p)) return u;
  return start;
}

int DelaunayMesh::newTriangle() {
  if (3 * static_cast<std::size_t>(nt_ + 1) > v_.size()) {  // never with a closed mesh; cheap to guard
    v_.resize(v_.size() + 3 * 1024), twin_.resize(twin_.size() + 3 * 1024), mark_.resize(mark_.size() + 1024, 0);
  }
  return nt_++;
}

bool DelaunayMesh::insert(int p, int& hint) {
  const int t = locate(p, hint);
  // Only the located triangle's corners are compared. A match records {later, kept} and maps the
  // later input to the kept vertex.
  if (!isGhost(t)) {
    for (int i = 0; i < 3; ++i) {
      const int q = v_[3 * t + i];
      if (x(q) == x(p) && y(q) == y(p)) {
        inv_[orig_[p]] = q;
        duplicates_.push_back({orig_[p], orig_[q]});
        return false;
      }
    }
  }
  if (!conflict(t, p)) return false;
  // Two fresh stamp values mark "in cavity" and "tested, outside" without clearing mark_ for each
  // point.
  stamp_ += 2;
  const std::uint32_t in = stamp_, out = stamp_ + 1;
  cavity_.clear(), boundary_.clear(), stack_.clear();
  mark_[t] = in;
  cavity_.push_back(t);
  stack_.push_back(t);
  while (!stack_.empty()) {
    const int c = stack_.back();
    stack_.pop_back();
    for (int i = 0; i < 3; ++i) {
      const int h = 3 * c + i, o = twin_[h], to = o / 3;
      if (mark_[to] == in) continue;
      // A neighbour already tested and found outside skips the incircle test. Its shared edge is
      // recorded again as boundary, together with the outer half-edge to relink.
      if (mark_[to] != out && conflict(to, p)) {
        mark_[to] = in;
        cavity_.push_back(to);
        stack_.push_back(to);
      } else {
        mark_[to] = out;
        boundary_.push_back({v_[h], v_[next(h)], o});
      }
    }
  }
  // Fan: one triangle (a, b, p) per boundary edge a->b, reusing the cavity's slots.
  const std::size_t nb = boundary_.size();
  int realHint = -1;
  for (std::size_t j = 0; j < nb; ++j) {
    const int slot = j < cavity_.size() ? cavity_[j] : newTriangle();
    Bnd& bd = boundary_[j];
    const int base = 3 * slot;
    int eAB, eBP, ePA;
    // A boundary edge touching the ghost gets its vertices rotated so kGhost stays third. For
    // example, G->b becomes (b, p, G), with the edge a->b at base + 2.
    if (bd.a == kGhost) {
      v_[base] = bd.b, v_[base + 1] = p, v_[base + 2] = kGhost;
      eAB = base + 2, eBP = base, ePA = base + 1;
    } else if (bd.b == kGhost) {
      v_[base] = p, v_[base + 1] = bd.a, v_[base + 2] = kGhost;
      eAB = base + 1, eBP = base + 2, ePA = base;
    } else {
      v_[base] = bd.a, v_[base + 1] = bd.b, v_[base + 2] = p;
      eAB = base, eBP = base + 1, ePA = base + 2;
      realHint = slot;
    }
    twin_[eAB] = bd.outer;
    twin_[bd.outer] = eAB;
    // Around p the boundary is a single cycle, so each start vertex a owns exactly one edge p->a.
    // The second pass links every b->p with the p->b recorded for b.
    startMap_[static_cast<std::size_t>(bd.a + 1)] = ePA;
    bd.outer = eBP;  // reused: the edge b->p still to be linked
  }
  for (std::size_t j = 0; j < nb; ++j) {
    const int eBP = boundary_[j].outer, g = startMap_[static_cast<std::size_t>(boundary_[j].b + 1)];
    twin_[eBP] = g;
    twin_[g] = eBP;
  }
  // The hint is kept only when the fan produced a real triangle.
  hint = realHint >= 0 ? realHint : hint;
  return true;
}

void DelaunayMesh::rebuildVertexEdges() {
  // Each vertex keeps the last half-edge found leaving it. Vertices not in the mesh stay -1.
  vedge_.assign(xy_.size() / 2, -1);
  for (std::size_t h = 0; h < v_.size(); ++h)
    if (v_[h] != kGhost) vedge_[static_cast<std::size_t>(v_[h])] = static_cast<int>(h);
}

bool DelaunayMesh::isVertex(int i) const {
  if (i < 0 || static_cast<std::size_t>(i) >= inv_.size() || inv_[i] < 0) return false;
  return orig_[inv_[i]] == i;
}

int DelaunayMesh::representative(int i) const {
  if (i < 0 || static_cast<std::size_t>(i) >= inv_.size() || inv_[i] < 0) return -1;
  return orig_[inv_[i]];
}

std::vector<Triangle> DelaunayMesh::triangles() const {
  std::vector<Triangle> out;
  out.reserve(v_.size() / 6 + 1);
  for (std::size_t b = 0; b < v_.size(); b += 3)
    if (v_[b + 2] != kGhost) out.push_back({orig_[v_[b]], orig_[v_[b + 1]], orig_[v_[b + 2]]});
  return out;
}

int DelaunayMesh::findEdge(int u, int w) const {
  const int h0 = vedge_[static_cast<std::size_t>(u)];
  if (h0 < 0) return -1;
  int h = h0;
  // Rotates around u: twin of prev(h) is the next half-edge leaving u. Returns the half-edge u->w,
  // or -1.
  do {
    if (v_[next(h)] == w) return h;
    h = twin_[prev(h)];
  } while (h != h0);
  return -1;
}

bool DelaunayMesh::flip(int h) {
  const int g = twin_[h];
  const int t0 = h / 3, t1 = g / 3;
  if (isGhost(t0) || isGhost(t1)) return false;
  // The quad is u, w2, w, w1 with diagonal u-w, and the flip replaces it by w1-w2. Convexity is
  // not checked here; forceInternal checks it before calling.
  const int u = v_[h], w = v_[next(h)], w1 = v_[prev(h)], w2 = v_[prev(g)];
  const int hA = next(h), hB = prev(h), hC = next(g), hD = prev(g);
  const int oA = twin_[hA], oB = twin_[hB], oC = twin_[hC], oD = twin_[hD];
  // The forced flags of the four outer edges move with them to their new half-edges.
  const std::uint8_t fA = fixed_[hA], fB = fixed_[hB], fC = fixed_[hC], fD = fixed_[hD];
  const int b0 = 3 * t0, b1 = 3 * t1;
  v_[b0] = w1, v_[b0 + 1] = u, v_[b0 + 2] = w2;
  v_[b1] = w2, v_[b1 + 1] = w, v_[b1 + 2] = w1;
  auto link = [&](int e, int o, std::uint8_t f) {
    twin_[e] = o, twin_[o] = e;
    fixed_[e] = f;
  };
  link(b0, oB, fB);
  link(b0 + 1, oC, fC);
  link(b1, oD, fD);
  link(b1 + 1, oA, fA);
  twin_[b0 + 2] = b1 + 2, twin_[b1 + 2] = b0 + 2;
  fixed_[b0 + 2] = fixed_[b1 + 2] = 0;
  // The old half-edges may have changed vertices, so the vertex-to-edge map is set from the new
  // ones.
  vedge_[w1] = b0, vedge_[u] = b0 + 1, vedge_[w2] = b1, vedge_[w] = b1 + 1;
  return true;
}

DelaunayMesh::EdgeResult DelaunayMesh::forceEdge(int a, int b) {
  if (fixed_.size() != v_.size()) {  // first forced edge: the flags and the vertex-to-edge map
    fixed_.assign(v_.size(), 0);
    rebuildVertexEdges();
  }
  // Duplicates force the edge of the vertex they were merged into.
  a = representative(a);
  b = representative(b);
  if (a < 0 || b < 0 || a == b) return EdgeResult::skipped;
  return forceInternal(inv_[a], inv_[b]);
}

DelaunayMesh::EdgeResult DelaunayMesh::forceInternal(int a, int b) {
  bool any = false;
  auto setFixed = [&](int h) {
    if (!fixed_[h]) any = true;
    fixed_[h] = fixed_[twin_[h]] = 1;
  };
  std::vector<std::array<int, 2>> crossing;
  // Each round either finds b next to a, or steps to a vertex lying on the segment, or flips the
  // crossed edges away and fixes one edge.
  while (a != b) {
    // The wedge around a that the segment leaves through, or an edge or vertex along it.
    const int h0 = vedge_[static_cast<std::size_t>(a)];
    if (h0 < 0) return EdgeResult::skipped;
    int h = h0, cross = -1, via = -1;
    do {
      const int u = v_[next(h)];
      if (u == b) {
        setFixed(h);
        return any ? EdgeResult::inserted : EdgeResult::present;
      }
      if (u != kGhost) {
        const double o1 = orient(a, u, b);
        // u lies on the ray from a towards b, so the edge a-u is forced and the walk continues
        // from u.
        if (o1 == 0 && (x(u) - x(a)) * (x(b) - x(a)) + (y(u) - y(a)) * (y(b) - y(a)) > 0) {
          via = u;
          setFixed(h);
          break;
        }
        // Here the segment passes between u and the triangle's third vertex, so it leaves through
        // the edge opposite a.
        if (!isGhost(h / 3) && o1 > 0 && orient(a, v_[prev(h)], b) < 0) {
          cross = next(h);
          break;
        }
      }
      h = twin_[prev(h)];
    } while (h != h0);
    if (via >= 0) {
      a = via;
      continue;
    }
    if (cross < 0) return EdgeResult::skipped;
    // Walk along the segment collecting the edges it crosses, up to b or a vertex on it.
    crossing.clear();
    int e = cross, end = -1;
    for (;;) {
      if (fixed_[e]) return EdgeResult::skipped;  // it would cut a forced edge
      crossing.push_back({v_[e], v_[next(e)]});
      const int f = twin_[e], xv = v_[prev(f)];
      if (xv == kGhost) return EdgeResult::skipped;
      if (xv == b) {
        end = b;
        break;
      }
      const double o = orient(a, b, xv);
      if (o == 0) {
        end = xv;
        break;
      }
      // The segment leaves the far triangle through the edge joining xv to the end on the other
      // side of a->b.
      e = o > 0 ? next(f) : prev(f);
    }
    // Flip the crossed edges away; a flip whose new diagonal still crosses goes back in the queue.
    std::deque<std::array<int, 2>> queue(crossing.begin(), crossing.end());
    const std::size_t limit = 50 * crossing.size() + 50;
    auto crosses = [&](int p, int q) {
      // Touching the segment at an endpoint is not a crossing; only a proper crossing is.
      if (p == a || p == end || q == a || q == end) return false;
      const double s1 = orient(a, end, p), s2 = orient(a, end, q);
      const double s3 = orient(p, q, a), s4 = orient(p, q, end);
      return ((s1 > 0) != (s2 > 0)) && s1 != 0 && s2 != 0 && ((s3 > 0) != (s4 > 0)) && s3 != 0 && s4 != 0;
    };
    for (std::size_t it = 0; it < limit && !queue.empty(); ++it) {
      const auto [u, w] = queue.front();
      queue.pop_front();
      const int g = findEdge(u, w);
      if (g < 0 || isGhost(g / 3) || isGhost(twin_[g] / 3)) continue;
      const int w1 = v_[prev(g)], w2 = v_[prev(twin_[g])];
      // A flip is made only when the quad is strictly convex. Otherwise the edge goes to the back
      // of the queue to wait for its neighbours' flips.
      if (orient(w2, w, w1) > 0 && orient(w1, u, w2) > 0) {
        flip(g);
        if (crosses(w1, w2)) queue.push_back({w1, w2});
      } else {
        queue.push_back({u, w});
      }
    }
    if (!queue.empty()) return EdgeResult::skipped;
    const int g = findEdge(a, end);
    if (g < 0) return EdgeResult::skipped;
    setFixed(g);
    a = end;
  }
  // "inserted" when any half-edge newly gained the forced flag.
  return any ? EdgeResult::inserted : EdgeResult::present;
}

}  // namespace varnel::surface
