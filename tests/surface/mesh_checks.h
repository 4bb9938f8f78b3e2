// Structural checks shared by the surface tests.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "surface/tin.h"

namespace varnel::surface::test {

// Half the cross product of the two edges from a, with e as x and n as y. It is positive for
// counter-clockwise order in those axes and zero for a degenerate triangle.
inline double signedArea(const std::vector<SurfaceVertex>& v, const Triangle& t) {
  const auto &a = v[t[0]], &b = v[t[1]], &c = v[t[2]];
  return 0.5 * ((b.e - a.e) * (c.n - a.n) - (c.e - a.e) * (b.n - a.n));
}

inline double totalArea(const std::vector<SurfaceVertex>& v, const std::vector<Triangle>& tris) {
  double s = 0;
  // Absolute values, so the total does not depend on each triangle's winding.
  for (const auto& t : tris) s += std::fabs(signedArea(v, t));
  return s;
}

// Area of the convex hull (monotone chain), computed relative to the first point.
inline double hullArea(const std::vector<SurfaceVertex>& v) {
  std::vector<std::array<double, 2>> p;
  // Coordinates are taken relative to the first point to avoid cancellation at MGA-sized
  // magnitudes. The sort and unique that follow remove repeated positions, and fewer than three
  // distinct positions give 0.
  for (const auto& q : v) p.push_back({q.e - v[0].e, q.n - v[0].n});
  std::sort(p.begin(), p.end());
  p.erase(std::unique(p.begin(), p.end()), p.end());
  if (p.size() < 3) return 0;
  auto cross = [](auto o, auto a, auto b) { return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]); };
  std::vector<std::array<double, 2>> h(2 * p.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  for (std::size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
    h[k++] = p[i - 1];
  }
  // The upper chain ends on the starting point again, so the last entry is dropped before the
  // shoelace sum.
  h.resize(k - 1);
  double a = 0;
  for (std::size_t i = 0; i < h.size(); ++i) {
    const auto &s = h[i], &t = h[(i + 1) % h.size()];
    a += s[0] * t[1] - t[0] * s[1];
  }
  return std::fabs(a) / 2;
}

// Every undirected edge belongs to one or two triangles, and no directed edge repeats.
inline bool edgeManifold(const std::vector<Triangle>& tris) {
  std::map<std::pair<int, int>, int> count;
  std::set<std::pair<int, int>> directed;
  for (const auto& t : tris)
    for (int i = 0; i < 3; ++i) {
      int a = t[i], b = t[(i + 1) % 3];
      // A repeated directed edge means two triangles wound the same way across it, or a repeated
      // triangle.
      if (!directed.insert({a, b}).second) return false;
      if (++count[{std::min(a, b), std::max(a, b)}] > 2) return false;
    }
  return true;
}

inline std::set<int> usedVertices(const std::vector<Triangle>& tris) {
  std::set<int> s;
  for (const auto& t : tris) s.insert(t.begin(), t.end());
  return s;
}

inline bool hasEdge(const std::vector<Triangle>& tris, int a, int b) {
  for (const auto& t : tris)
    for (int i = 0; i < 3; ++i)
      if ((t[i] == a && t[(i + 1) % 3] == b) || (t[i] == b && t[(i + 1) % 3] == a)) return true;
  return false;
}

// Sorts each triangle's indices so that meshes with different winding or starting vertex compare
// as equal sets.
inline std::set<std::array<int, 3>> canonical(const std::vector<Triangle>& tris) {
  std::set<std::array<int, 3>> s;
  for (auto t : tris) {
    std::sort(t.begin(), t.end());
    s.insert(t);
  }
  return s;
}

}  // namespace varnel::surface::test
