// Linear surfaces over convex footprints: the pieces every earthwork volume is summed from.
//
// Method: a volume between two piecewise-linear surfaces is a sum of prisms over footprints on
// which both are linear. Each footprint is clipped (Sutherland-Hodgman) and its prism integrated in
// closed form; a prism whose difference changes sign is split exactly on its zero line, so cut and
// fill are both exact rather than netted by the mean. Nothing is sampled.
//
// Conventions: plan positions are (n, e) metres with e the x axis and n the y axis, so
// "counter-clockwise" is anticlockwise on the plan with east right and north up. Ground above the
// design (a positive difference) is cut, below it fill; all results are non-negative magnitudes.
//
// Accuracy: every quantity is exact for the linear pieces up to rounding. Callers working on grid
// coordinates (seven-figure northings) move them to a local origin first, as the volume routines do,
// so the areas and planes keep their last digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "surface/tin.h"

namespace varnel::surface {

// z = a * n + b * e + c.
struct LinearZ {
  double a = 0, b = 0, c = 0;
};
using DesignPlane = LinearZ;
using Plan = PlanXY;
using Polygon = std::vector<Plan>;

struct Prism {
  double cut = 0, fill = 0, area = 0;  // m3, m3, m2; all >= 0
};

struct Bbox {
  double n0 = 0, n1 = 0, e0 = 0, e1 = 0;
};

inline double linearAt(const LinearZ& f, double n, double e) { return f.a * n + f.b * e + f.c; }
inline double linearAt(const LinearZ& f, const Plan& p) { return linearAt(f, p.n, p.e); }
inline LinearZ constantZ(double z) { return {0, 0, z}; }
inline LinearZ linearDiff(const LinearZ& f, const LinearZ& g) { return {f.a - g.a, f.b - g.b, f.c - g.c}; }

// The plane through three heighted vertices; none when a height is missing or not finite, or when
// the triangle has no plan area.
std::optional<LinearZ> triPlane(const SurfaceVertex& a, const SurfaceVertex& b, const SurfaceVertex& c);

// The signed plan area (positive counter-clockwise); `toCcw` reverses a clockwise polygon.
double signedArea(std::span<const Plan> poly);
Polygon toCcw(Polygon poly);

// The part of a convex polygon where the linear function f is >= 0 (empty when fewer than three
// vertices remain, or when f is not finite at a vertex).
Polygon clipByValue(std::span<const Plan> poly, const LinearZ& f);
// The intersection of two convex polygons (either winding); empty when they merely touch.
Polygon clipConvex(std::span<const Plan> poly, std::span<const Plan> clip);
// The integral of the linear function d over a convex polygon (signed; counter-clockwise positive).
double integrateLinear(std::span<const Plan> poly, const LinearZ& d);
// Cut and fill of the prism between two linear surfaces over a convex polygon, d = surface - design.
Prism prismCutFill(std::span<const Plan> poly, const LinearZ& d);
// Cut and fill of a triangle from the differences at its corners (same rule as prismCutFill, in
// closed form); `area2` is twice its plan area (> 0).
Prism trianglePrism(double area2, double d0, double d1, double d2);

Bbox triBbox(const SurfaceVertex& a, const SurfaceVertex& b, const SurfaceVertex& c);
bool bboxOverlap(const Bbox& p, const Bbox& q);

// Per-cell lists in compressed form, filled in two passes (count, then place) so that every cell
// lists its items in input order: `cellsOf(i, emit)` calls emit(cell) for each cell item i covers,
// `item(i)` is what the cell holds. `start` gets cells + 1 offsets into `items`.
template <class Item, class CellsOf, class MakeItem>
void fillCellLists(std::size_t cells, std::size_t count, CellsOf cellsOf, MakeItem item,
                   std::vector<std::uint32_t>& start, std::vector<Item>& items) {
  start.assign(cells + 1, 0);
  for (std::size_t i = 0; i < count; ++i) cellsOf(i, [&](std::size_t c) { ++start[c + 1]; });
  for (std::size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
  items.resize(start.back());
  std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
  for (std::size_t i = 0; i < count; ++i) cellsOf(i, [&](std::size_t c) { items[fill[c]++] = item(i); });
}

// A grid over the boxes of triangles: `near` lists every triangle whose box may overlap a box (a
// superset, in ascending order, without repeats). Triangles with a non-finite vertex are not entered.
class TriIndex {
 public:
  TriIndex() = default;
  TriIndex(std::span<const SurfaceVertex> verts, std::span<const Triangle> tris, int maxSide = 512);
  void near(const Bbox& box, std::vector<std::uint32_t>& out) const;
  std::vector<std::uint32_t> near(const Bbox& box) const {
    std::vector<std::uint32_t> out;
    near(box, out);
    return out;
  }

 private:
  double n0_ = 0, e0_ = 0, cellN_ = 1, cellE_ = 1;
  int side_ = 0;
  bool all_ = false;        // a degenerate grid: every query answers every entered triangle
  std::vector<std::uint32_t> start_, items_, entered_;
};
// The grid of the triangle boxes: about one cell per triangle, at most `maxSide` per side.
TriIndex buildTriIndex(std::span<const SurfaceVertex> verts, std::span<const Triangle> tris, int maxSide = 512);

}  // namespace varnel::surface
