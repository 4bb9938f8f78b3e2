// The triangulation engine: an incremental Delaunay mesh with exact predicates and forced edges.
//
// Coordinates are moved to a local origin, scaled by a power of two into [-1, 1] and snapped to a
// grid of 2^-51 (about 4e-11 m on a 100 km job), so every coordinate difference is exact and the
// predicates settle every decision exactly: nearly collinear or cocircular survey data (grid DTMs,
// points along a kerb) never produce a contradictory mesh. The mesh closes over the convex hull
// with "ghost" triangles that share one vertex at infinity, so the hull needs no special case and
// there is no super-triangle to lose hull facets to.
//
// Insertion order follows a Hilbert curve (ties by input index), so each location walk is short and
// of two points at the same position the one with the lower index is the one kept.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace varnel::surface {

// A vector allocator that leaves new elements of trivial types uninitialised: the mesh arrays are
// written before they are read, and zeroing a hundred megabytes first is measurable.
template <class T>
struct UninitAlloc : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitAlloc<U>;
  };
  UninitAlloc() = default;
  template <class U>
  UninitAlloc(const UninitAlloc<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
template <class T>
using Scratch = std::vector<T, UninitAlloc<T>>;

using Triangle = std::array<int, 3>;

struct PlanXY {
  double n = 0, e = 0;
};

class DelaunayMesh {
 public:
  // Triangulates `count` plan positions read at n[i * stride], e[i * stride]; non-finite points
  // and points beyond 1e100 m are not used.
  DelaunayMesh(std::size_t count, const double* n, const double* e, std::size_t stride);
  explicit DelaunayMesh(std::span<const PlanXY> pts)
      : DelaunayMesh(pts.size(), pts.empty() ? nullptr : &pts[0].n, pts.empty() ? nullptr : &pts[0].e, 2) {}

  // Forces the edge between input points a and b into the mesh. A segment running through another
  // vertex is split there; a segment crossing an edge already forced is refused (two breaklines
  // may not cross except at a shared point).
  enum class EdgeResult { inserted, present, skipped };
  EdgeResult forceEdge(int a, int b);

  // Triangles as input indices, wound anticlockwise; ghost triangles left out.
  std::vector<Triangle> triangles() const;

  // Points at the position of an earlier point (by input index): {later, kept}.
  const std::vector<std::array<int, 2>>& duplicates() const { return duplicates_; }
  // Whether input point i is a vertex of the mesh (false for unusable points and duplicates).
  bool isVertex(int i) const;
  // The mesh vertex standing for input point i (itself, or the point it duplicates); -1 when none.
  int representative(int i) const;
  std::size_t inputSize() const { return inv_.size(); }

 private:
  static constexpr int kGhost = -1;
  static int next(int h) { return h % 3 == 2 ? h - 2 : h + 1; }
  static int prev(int h) { return h % 3 == 0 ? h + 2 : h - 1; }
  bool isGhost(int t) const { return v_[3 * t + 2] == kGhost; }
  double x(int v) const { return xy_[2 * v]; }
  double y(int v) const { return xy_[2 * v + 1]; }
  double orient(int a, int b, int c) const;
  bool conflict(int t, int p) const;
  int locate(int p, int start);
  bool insert(int p, int& hint);
  void rebuildVertexEdges();
  int findEdge(int u, int v) const;
  bool flip(int h);
  EdgeResult forceInternal(int a, int b);
  int newTriangle();

  Scratch<double> xy_;           // snapped coordinates by vertex (insertion rank)
  Scratch<int> orig_;            // vertex -> input index
  std::vector<int> inv_;         // input index -> vertex (the kept one for a duplicate), -1 when none
  Scratch<int> v_;               // three vertices per triangle; ghosts have kGhost last
  Scratch<int> twin_;            // opposite half-edge of each half-edge
  std::vector<std::uint8_t> fixed_;  // per half-edge: a forced edge (set up once insertion is done)
  std::vector<int> vedge_;       // vertex -> a half-edge leaving it (set up with fixed_)
  std::vector<std::array<int, 2>> duplicates_;
  // Scratch of the insertion loop, reused across points.
  std::vector<std::uint32_t> mark_;
  std::vector<int> stack_, cavity_;
  Scratch<int> startMap_;
  struct Bnd { int a, b, outer; };
  std::vector<Bnd> boundary_;
  int nt_ = 0;  // triangles in use while inserting
  std::uint32_t stamp_ = 0;
  std::uint32_t rng_ = 2463534242u;
};

}  // namespace varnel::surface
