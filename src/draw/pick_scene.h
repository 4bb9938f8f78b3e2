// The pick functions kept local to the cursor on large jobs.
//
// A PickScene is built once per scene (job value, space and layer visibility) and never on a pan or
// zoom: the visible points in a point grid, every segment of every visible line (long lines are
// indexed segment by segment, curved ones by their drawn pieces) in a box grid, the snap sources and
// the interior crossings (at most 120 straight segments). A query converts its pixel radius to a
// world box through the projection, takes the candidates from the grids, puts them in job order and
// runs the pure functions of pick.h on them, so it answers exactly what a scan of everything
// answers; `fullScan` runs that scan, for tests and for `varnel-cli pick --full-scan`.
//
// The grids bound a query's cost by the occupied cells, not by the cells a box covers, and take
// their cell size from the bulk of the data (2nd to 98th percentile), so one stray point at (0, 0)
// beside an MGA job does not make every cell hold everything.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "draw/pick.h"
#include "draw/scene.h"

namespace varnel::draw {

// Items with a world box in a uniform grid whose cells are listed only when occupied (sorted by row
// then column). Items with a non-finite box are left out.
class SpatialIndex {
 public:
  SpatialIndex() = default;
  // `cell` <= 0 picks one from the data: the robust extent's diagonal / sqrt(count), at least 1e-6;
  // 1 m with fewer than 2 items.
  static SpatialIndex build(std::span<const WorldBounds> boxes, double cell = 0);
  static SpatialIndex buildPoints(std::span<const WorldPt> pts, double cell = 0);
  // Items whose box meets `q` (inclusive), ascending and without repeats.
  std::vector<std::uint32_t> within(const WorldBounds& q) const;
  // Point items within `radius` of `c` (distance on the items' box centres); none for a negative
  // or non-finite input.
  std::vector<std::uint32_t> near(WorldPt c, double radius) const;
  std::optional<std::uint32_t> nearest(WorldPt c, double radius) const;
  std::size_t size() const { return count_; }
  double cellSize() const { return cell_; }
  std::size_t occupiedCells() const { return keys_.size(); }

 private:
  struct Key {
    std::int64_t y, x;
    auto operator<=>(const Key&) const = default;
  };
  template <class F>
  void visitCells(const WorldBounds& q, F f) const;
  Key keyOf(double n, double e) const;
  double cell_ = 1, originN_ = 0, originE_ = 0;
  std::size_t count_ = 0;
  std::vector<Key> keys_;             // occupied cells, sorted
  std::vector<std::uint32_t> start_;  // keys_.size() + 1
  std::vector<std::uint32_t> items_;
  std::vector<WorldBounds> boxes_;    // by item
};

// What a press or click finds on a block instance.
struct BlockHit {
  std::size_t instance = 0;  // position in the scene's blocks
  double px = 0;
  bool byLabel = false;
};

// Everything a rubber band takes.
struct BoxResult {
  std::vector<std::size_t> points, lines, annotations, hatches, blockRefs;  // job indices
};

struct SnapOptions {
  SnapKinds enabled = ALL_OBJECT_SNAPS;
  std::optional<WorldPt> perpendicularFrom;
  std::string excludedId;
  double aperture = SNAP_PX;
};

class PickScene {
 public:
  static std::shared_ptr<const PickScene> build(std::shared_ptr<const Scene> scene);
  const Scene& scene() const { return *scene_; }
  const std::shared_ptr<const Scene>& scenePtr() const { return scene_; }
  const Project& project() const { return *scene_->job(); }

  std::vector<Hit> hitTest(ScreenPt c, const Projection& proj, const HitOptions& opt = {}, bool fullScan = false) const;
  // The marked points within AMBIG_PX, nearest first, when two or more; job indices.
  std::vector<std::size_t> ambiguous(ScreenPt c, const Projection& proj, bool fullScan = false) const;
  std::optional<SnapResult> snap(ScreenPt c, const Projection& proj, const SnapOptions& opt,
                                 bool fullScan = false) const;
  // A typed override from the world position of a click: the nearest feature anywhere, found by
  // searching outward from the cursor.
  std::optional<OsnapPick> typed(OsnapMode mode, WorldPt at, bool fullScan = false) const;
  // The topmost label hit with `pad`; its job annotation index.
  std::optional<std::size_t> labelAt(ScreenPt c, const Projection& proj, double pad) const;
  // Label pick with the pad of labelPickTolerance (0 over a line).
  std::optional<std::size_t> labelUnder(ScreenPt c, const Projection& proj, bool fullScan = false) const;
  std::optional<std::size_t> hatchAt(ScreenPt c, const Projection& proj) const;  // job hatch index
  std::optional<std::size_t> closedStringAt(ScreenPt c, const Projection& proj, bool fullScan = false) const;
  std::optional<BlockHit> blockAt(ScreenPt c, const Projection& proj) const;
  std::optional<SegmentFoot> insertVertexAt(ScreenPt c, const Projection& proj, bool fullScan = false) const;
  std::optional<TangentFoot> tangentAt(ScreenPt c, const Projection& proj, bool fullScan = false) const;
  BoxResult box(const ScreenRect& r, MarqueeMode mode, const Projection& proj, bool fullScan = false) const;

  // The snap sources, for tests and the bench.
  std::span<const ResolvedString> lines() const { return lines_; }
  std::span<const PickPoint> points() const { return points_; }
  std::span<const WorldPt> intersections() const { return intersections_; }
  const SpatialIndex& pointIndex() const { return pointIndex_; }
  Str pointId(std::size_t jobIndex) const;

 private:
  WorldBounds worldBox(ScreenPt c, double r, const Projection& proj) const;
  // Line slots (positions in lines_) with a piece near the world box, ascending.
  std::vector<std::uint32_t> linesNear(const WorldBounds& b) const;
  template <class F>
  void forLines(const std::vector<std::uint32_t>* subset, F f) const;

  std::shared_ptr<const Scene> scene_;
  std::vector<PickPoint> points_;  // visible points in job order
  SpatialIndex pointIndex_;        // items = positions in points_
  std::vector<ResolvedString> lines_;
  std::vector<std::uint32_t> pieceLine_;  // line slot of each indexed piece
  SpatialIndex pieceIndex_;
  std::vector<SnapSegment> snapSegments_;  // straight segments of lines_, in order
  static constexpr std::uint32_t NO_SNAP = 0xffffffffu;
  std::vector<std::uint32_t> pieceSnap_;   // the snap segment of each piece, NO_SNAP when curved
  std::vector<SnapArc> arcs_;
  SpatialIndex arcIndex_;
  std::vector<WorldPt> centres_;
  SpatialIndex centreIndex_;
  std::vector<WorldPt> intersections_;
  std::vector<SnapVertex> blockVertices_;
  std::vector<SnapSegment> blockSegments_;
  std::vector<const TextAnnotation*> annotations_;  // drawn, in drawing order
  std::vector<std::uint32_t> annotationIndex_;      // job index of each
  std::vector<HatchBody> bodies_;
  std::vector<std::uint32_t> bodyIndex_;  // job hatch index of each body
  std::optional<WorldBounds> extent_;
};

}  // namespace varnel::draw
