// The job's ground surface: which points and lines feed it, the triangulation with breaklines,
// the surveyor's hand edits replayed on top, and levels read off it.
//
// The surface is never stored: every tool rebuilds it from the job through `surfaceTin`, so the
// contours, volumes and inquiries all see one and the same ground.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/types.h"
#include "surface/delaunay.h"

namespace varnel::surface {

struct SurfaceVertex {
  double n = 0, e = 0;
  OptNum z;
};

using Edge = std::array<int, 2>;

// --- What feeds the surface -------------------------------------------------------------------

// Positions (in `points`) of the points that feed the surface: a usable height, not switched off by
// their layer, contourable, and in model space (sheet furniture never shapes the ground).
std::vector<std::size_t> contourablePoints(const PVec<Point>& points, const PVec<Layer>& layers);
// Positions of model-space points that are contourable but store no height at all.
std::vector<std::size_t> contourableMissingHeight(const PVec<Point>& points, const PVec<Layer>& layers);
// The notice listing them ("{k} contourable point(s) has/have no height, ..."); empty for none.
std::string missingHeightMessage(const std::vector<Str>& ids);
// Constraint edges (pairs of indices into `surfIds`) of every breakline segment whose ends are both
// surface points; ids resolve to the first surface point carrying them.
std::vector<Edge> surfaceBreaklineEdges(const std::vector<Str>& surfIds, const PVec<SurveyString>& strings,
                                        const PVec<Layer>& layers);

// --- Triangulation ----------------------------------------------------------------------------

// Delaunay triangles (anticlockwise) of the plan positions; none for fewer than three usable points
// or when all are collinear. Of points at one position only the first is used.
std::vector<Triangle> triangulate(std::span<const SurfaceVertex> pts);

struct ConstrainedTriangulation {
  std::vector<Triangle> tris;
  std::size_t inserted = 0;  // edges now in the mesh (including those that were already edges)
  std::size_t skipped = 0;   // edges that could not be honoured (off the surface, or crossing another)
  std::vector<std::array<int, 2>> duplicates;  // {later point, kept point} at one position
};
// The triangulation with each edge forced in, in order. An edge running through another point is
// split there; an edge crossing one already forced is skipped and counted.
ConstrainedTriangulation triangulateConstrained(std::span<const SurfaceVertex> pts, std::span<const Edge> edges);

// --- The job's surface ------------------------------------------------------------------------

struct SurfaceTin {
  std::vector<SurfaceVertex> verts;  // the surface points in job order
  std::vector<Str> ids;              // their ids
  std::vector<std::size_t> source;   // their positions in the job's points
  std::vector<Triangle> tris;        // indices into verts
  std::size_t breaklineSegments = 0; // breakline segments honoured
  std::size_t skippedSegments = 0;   // breakline segments that could not be inserted
  std::vector<std::array<int, 2>> duplicates;  // {later, kept}: points at the position of an earlier one
};

// The surface of a job: its heighted contourable points, its breaklines (when `strings` is given)
// and its hand edits (when `edits` is given). Fewer than three surface points give no triangles.
SurfaceTin surfaceTin(const PVec<Point>& points, const PVec<SurveyString>* strings, const TinEdits* edits,
                      const PVec<Layer>& layers);
SurfaceTin surfaceTin(const Project& job);

// --- Levels off the surface -------------------------------------------------------------------

// The level at (n, e) from the first triangle containing it (weights >= -1e-9); none outside every
// triangle or in a triangle with a vertex without a finite height. One query scans the triangles;
// for many queries build a `TinLocator` once.
std::optional<double> elevationAt(std::span<const SurfaceVertex> verts, std::span<const Triangle> tris, double n,
                                  double e);

// A bucket grid over the triangles answering `elevationAt` for many positions. Holds references:
// the vertices and triangles must outlive it.
class TinLocator {
 public:
  TinLocator(std::span<const SurfaceVertex> verts, std::span<const Triangle> tris);
  std::optional<double> elevationAt(double n, double e) const;
  // The first triangle containing (n, e), or -1.
  int triangleAt(double n, double e) const;

 private:
  std::span<const SurfaceVertex> verts_;
  std::span<const Triangle> tris_;
  double minN_ = 0, minE_ = 0, cellN_ = 1, cellE_ = 1;
  int rows_ = 0, cols_ = 0;
  std::vector<std::uint32_t> start_, items_;
};

// --- Hand edits -------------------------------------------------------------------------------

// The three ids sorted by character code and joined with "|".
std::string triKey(std::string_view a, std::string_view b, std::string_view c);
// Drops the computed triangles whose key is removed, then appends each added triple (skipping
// repeated ids, ids that are not surface points, and triangles already present).
std::vector<Triangle> applyTinEdits(const std::vector<Triangle>& tris, const std::vector<Str>& surfIds,
                                    const TinEdits& edits);
bool hasTinEdits(const Project& job);
// Each returns the very same job when nothing changes; none touches the modification time.
Job removeTriangle(const Job& job, const Str& a, const Str& b, const Str& c);
Job addTriangle(const Job& job, const Str& a, const Str& b, const Str& c);
// Swaps the diagonal of the two current triangles formed by four points; the same job when the
// four do not form exactly two triangles sharing an edge.
Job swapEdge(const Job& job, const std::array<Str, 4>& ids, const SurfaceTin& tin);
Job clearTinEdits(const Job& job);

// --- Levels for points ------------------------------------------------------------------------

struct InterpolateResult {
  Job job;
  std::size_t count = 0;         // levels set
  std::size_t missed = 0;        // targets outside the surface
  std::size_t keptMeasured = 0;  // targets left alone because they carry a height of their own
};
// Gives the target points (all points when `ids` is empty) a level from the surface. A point that
// already stores a height is never changed: a measured level is the surveyor's, not the model's.
InterpolateResult interpolateRl(const Job& job, const std::vector<Str>& ids);

}  // namespace varnel::surface
