// The plan canvas's renderer: a scene built once per job value and space, and frames painted from
// it as display-list primitives.
//
// A Scene holds what every frame needs and no frame should recompute: the lines resolved against
// their points with arcs tessellated in world space, bounding boxes, the points in a compact array,
// resolved block instances, and a uniform grid over all of them, so a frame visits only what lies
// on screen. It is immutable; the canvas keeps one and rebuilds it when `matches` says the job,
// space or sheet changed.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "draw/display.h"
#include "draw/display_list.h"
#include "draw/hatch_engine.h"
#include "draw/order.h"
#include "draw/view.h"
#include "model/rules.h"
#include "model/types.h"
#include "store/selection.h"

namespace varnel::draw {

// The drawing space on show. An empty `space` draws everything (no space filter).
struct SpaceView {
  std::string space = "model";  // "model" or "paper"
  std::string sheet;            // the sheet on show in paper space; empty = the first sheet
  friend bool operator==(const SpaceView&, const SpaceView&) = default;
};

// The layer exists and is switched off or frozen; an unknown or absent layer is never hidden.
bool layerIsHidden(const Layer* layer);
bool layerIsHidden(const LayerIndex& layers, const Str& name);
// The entity's space (absent = model) is not the one on show; or, on a sheet, its sheet (absent =
// the first sheet) is not the sheet on show.
bool outOfSpace(const Str& space, const Str& sheet, const SpaceView& view, std::string_view firstSheet);

// A block instance expanded to world geometry.
struct InstancePart {
  Str layer, color, style;
  OptNum weight;
  const std::vector<double>* dashPattern = nullptr;  // into the job's block definition
};
struct InstanceLine {
  InstancePart part;
  std::vector<WorldPt> vertices;  // tessellated; for a circle: empty
  bool closed = false;
  std::optional<WorldPt> circleCentre;
  double circleRadius = 0;
};
struct InstancePoint {
  InstancePart part;
  WorldPt at;
  Str symbol;
  double symbolSize = 1;
  double rot = 0;
};
struct InstanceText {
  TextAnnotation text;  // world placement, height scaled, rotation turned with the instance
};
struct BlockInstance {
  std::size_t refIndex = 0;  // position in the job's blockRefs
  Str id;
  Str layer;                 // the instance's own layer (parts take it when set)
  WorldPt at;
  std::vector<InstanceLine> lines;
  std::vector<InstancePoint> points;
  std::vector<InstanceText> texts;
  std::optional<WorldBounds> bounds;  // of every part, whether its layer is visible or not
};
// Instances of the space on show with their block found; others are left out.
std::vector<BlockInstance> resolveBlockInstances(const Project& p, const SpaceView& view);

// World points that count toward the extent for each instance: line vertices, circle corners
// (centre +- radius) and points whose own layer is not hidden, plus the insertion point when at
// least one of those counted.
template <class IsHidden>
std::vector<WorldPt> instanceExtentCorners(const std::vector<BlockInstance>& instances, IsHidden isHidden);

// The live extent of the space on show: points and resolved lines that are drawn, block instances
// through instanceExtentCorners and, on a sheet, the viewport rectangles. None when nothing counts.
std::optional<WorldBounds> computeBounds(const Project& p, const SpaceView& view);

class Scene;

// The selection resolved to positions for painting; build it when the selection or scene changes.
struct SceneSelection {
  std::vector<std::uint8_t> points, lines, hatches, blocks, annotations;  // by job index, 1 = selected
  bool any = false;
  bool selectedPoint(std::size_t i) const { return i < points.size() && points[i]; }
  bool selectedLine(std::size_t i) const { return i < lines.size() && lines[i]; }
  bool selectedHatch(std::size_t i) const { return i < hatches.size() && hatches[i]; }
  bool selectedBlock(std::size_t i) const { return i < blocks.size() && blocks[i]; }
  bool selectedAnnotation(std::size_t i) const { return i < annotations.size() && annotations[i]; }
};
SceneSelection resolveSelection(const Scene& scene, const Selection& selection);

// Overlay data supplied by other parts of the program, in world metres.
struct ContourSegment {
  WorldPt a, b;
};
struct Triangle {
  WorldPt a, b, c;
};
struct ReliefTriangle {
  WorldPt a, b, c;
  Rgba colour;
};
struct DrainageLine {
  std::vector<WorldPt> pts;
  bool ridge = false;  // else a valley
};
struct FlowArrow {
  WorldPt tail, head;
};
struct PlacedLabel {
  WorldPt at;
  std::string text;
};
struct FlaggedHighlight {
  WorldPt at;
  std::string ref;  // badge text; empty = no badge
};

struct ErrorEllipse {
  WorldPt centre;
  double semiMajor = 0, semiMinor = 0;  // metres
  double bearingDeg = 0;                // of the semi-major axis
};
struct ScheduleMark {
  WorldPt at;
  double radius = 0, textHeight = 0;  // metres
  std::string ref;
};
struct SheetCell {
  WorldBounds ground;
  std::string number;
};
// The cursor's coordinate readout while drafting or picking.
struct CoordinateReadout {
  ScreenPt cursor;
  WorldPt at;        // the snapped position, else the cursor's world position
  std::string snap;  // the snap's kind name ("⊙ 12" for a point), empty when not snapped
};
// The card shown while the cursor rests on a point.
struct HoverCard {
  ScreenPt cursor;
  std::string heading;             // the id, or id + "  ·  " + code
  std::vector<std::string> lines;  // "E 330000.000", "N ...", "RL ..."
};

enum FramePass : std::uint8_t {
  // The job's drawing: background, grids, overlays under the content, the content layer and the
  // foreground text. Depends on the projection, the job, the settings and the selection look.
  PassBase = 1,
  // What sits over it and moves with the pointer or the view: north arrow, scale bar, in-progress
  // line, rubber band. Cheap; painted every frame over a cached base.
  PassOverlay = 2,
  PassAll = 3,
};

struct DraggedPoint {
  std::size_t index = 0;  // job point index
  WorldPt at;
};

struct FrameInputs {
  Projection projection;        // the drawn projection (zoom and pan applied)
  DisplaySettings display;
  Appearance appearance;
  const SceneSelection* selection = nullptr;
  bool flashOff = false;        // the off beat of the selection flash: selection painted as normal
  bool showLabels = true;       // point ids in the labels
  bool fillClosedAreas = false;
  bool graticule = false;
  double snapGridStep = 0;      // metres; 0 = no snap grid
  int selectedViewport = -1;    // index into the job's viewports
  std::optional<DraggedPoint> dragged;
  // Surface overlays under the content, in painting order.
  std::vector<ReliefTriangle> relief;
  std::vector<WorldPt> catchmentCells;  // cell centres
  double catchmentCellSize = 0;         // metres
  std::vector<Triangle> tinMesh;
  std::vector<DrainageLine> drainage;
  std::vector<FlowArrow> flowArrows;
  std::vector<ContourSegment> contours;
  std::vector<PlacedLabel> lotLabels, areaLabels;
  std::vector<FlaggedHighlight> flagged;
  std::vector<ErrorEllipse> ellipses;
  std::vector<ScheduleMark> scheduleMarks;
  std::vector<SheetCell> sheetCells;
  std::optional<CoordinateReadout> readout;
  std::optional<HoverCard> hover;
  std::vector<WorldPt> inProgressLine;   // the line being picked
  std::optional<RectPx> rubberBand;      // screen px
  // The stroke segments of a patterned (not solid) hatch, in world metres, islands left unfilled;
  // without it the hatch engine makes them (`hatchLines`).
  std::function<std::vector<std::pair<WorldPt, WorldPt>>(const Hatch&)> hatchSegments;
  int passes = PassAll;
};

// What a frame did, for benchmarks and the render bench.
struct FrameStats {
  std::size_t pointsVisited = 0, pointsStamped = 0, labels = 0;
  std::size_t linesVisited = 0, linesDrawn = 0, hatchesDrawn = 0, texts = 0;
};

class Scene {
 public:
  // Builds the scene of a job for the space on show. Never throws on odd data: non-finite
  // coordinates and unresolvable lines are left out.
  static std::shared_ptr<const Scene> build(const Job& job, const SpaceView& view);

  // Whether this scene was built from exactly this job value (identity) and space.
  bool matches(const Job& job, const SpaceView& view) const;
  const Job& job() const { return job_; }
  const SpaceView& view() const { return view_; }
  // The live extent (what Zoom extents fits); none when nothing counts.
  const std::optional<WorldBounds>& liveBounds() const { return liveBounds_; }
  // Approximate heap memory held by the scene itself (not the job).
  std::size_t memoryBytes() const;
  // The stroke segments of the patterned hatch in slot `slot` (`hatchLines` over its ring and
  // islands), made on first use and kept with the scene: a frame only transforms them.
  const std::vector<HatchSegment>& hatchSegmentsOf(std::uint32_t slot) const;

  // ---- The data frames read (stable within draw; the canvas needs none of it). ----
  struct PointSlot {
    double n, e;
    std::uint32_t index;  // job point index
    std::uint32_t look;   // into pointLooks
    float rot, size;      // degrees clockwise; symbol size
  };
  struct PointLook {
    Rgba colour;
    std::string symbol;  // lower-cased, trimmed; empty = dot
    bool none = false;   // symbol "none"
    bool custom = false;
    bool internal = false;   // construction points (ids beginning "__"): never labelled
    bool hasSymbol = false;  // the point names a symbol at all
  };
  struct LineLook {
    Rgba colour;
    Str style;
    OptNum weight;
    const std::vector<double>* pattern = nullptr;  // the line's or the layer's own pattern
  };
  struct LineSlot {
    std::uint32_t index;  // job line index
    std::uint32_t look;
    std::uint32_t first, count;  // into lineVertices; count 0 for a circle
    WorldBounds box;
    WorldPt circleCentre;
    double circleRadius;  // > 0 for a circle
    bool closed;
  };
  struct HatchSlot {
    std::uint32_t index;  // job hatch index
    std::uint32_t first, count;  // outer ring in hatchVertices
    std::vector<std::pair<std::uint32_t, std::uint32_t>> islands;  // (first, count)
    WorldBounds box;
    Rgba colour;
    bool wipeout = false;
    bool circle = false;  // boundary is a circle (centre, radius below)
    WorldPt centre;
    double radius = 0;
  };

  // The worker that lists a large scene's grid cells while the first frame paints.
  class Indexing {
   public:
    explicit Indexing(std::function<void()> work);
    ~Indexing();
    Indexing(const Indexing&) = delete;
    Indexing& operator=(const Indexing&) = delete;
    // Returns once the cells are listed (rethrows what the work threw).
    void wait() const;

   private:
    mutable std::once_flag joined_;
    std::exception_ptr error_;
    mutable std::thread worker_;
  };

  // A uniform grid over world bounds; each cell lists item slots (compressed rows). The extent and
  // cell layout are there from the start; the lists may still be being filled (`pending`), which
  // visit() waits for.
  struct Grid {
    WorldBounds box;
    int nx = 0, ny = 0;
    double cell = 1;
    std::vector<std::uint32_t> start;  // nx*ny+1
    std::vector<std::uint32_t> items;
    std::vector<std::uint32_t> big;    // items too large to list per cell; checked by box
    const Indexing* pending = nullptr;
    // Slots of items whose cells meet `b`, unsorted, possibly repeated for multi-cell items.
    template <class F>
    void visit(const WorldBounds& b, F f) const;
    bool empty() const { return nx == 0; }
  };

  Job job_;
  SpaceView view_;
  std::string firstSheet_;
  std::size_t layerHash_ = 0;
  std::optional<WorldBounds> liveBounds_;

  std::vector<PointSlot> points;
  std::vector<PointLook> pointLooks;
  std::vector<LineSlot> lines;
  std::vector<LineLook> lineLooks;
  std::vector<WorldPt> lineVertices;
  std::vector<HatchSlot> hatches;
  std::vector<WorldPt> hatchVertices;
  std::vector<BlockInstance> blocks;
  std::vector<std::uint32_t> pictures;     // job picture indices drawn in this space
  std::vector<std::uint32_t> annotations;  // job annotation indices drawn in this space
  std::vector<std::uint32_t> viewports;    // job viewport indices of the sheet on show
  std::shared_ptr<const Scene> model;      // model-space scene seen through the viewports (paper)
  Grid pointGrid, lineGrid, hatchGrid;
  // Painting sequence: runs of slot positions (not job indices) per kind.
  struct Run {
    DrawKind kind;
    std::vector<std::uint32_t> members;  // empty with `all` set: every slot of the kind in order
    bool all = false;
  };
  std::vector<Run> runs;
  // Last, so that it is destroyed first: the worker reads the arrays above until it is joined.
  std::unique_ptr<Indexing> indexing_;
  mutable std::mutex hatchSegmentsMutex_;
  mutable std::vector<std::unique_ptr<const std::vector<HatchSegment>>> hatchSegments_;  // by hatch slot
};

// Paints one frame. Frames are independent: the sink may be a fresh image each time.
// Bitmaps are asked for by key through DrawSink::image: "custom:<id>" for an image point symbol
// (the job's customSymbols) and "picture:<id>" for a placed picture (the job's images); a sink that
// has not decoded one yet draws nothing and repaints when it has.
FrameStats paintFrame(const Scene& scene, const FrameInputs& in, DrawSink& sink);
// The two halves of paintFrame, for a canvas that caches the base while panning.
inline FrameStats paintBase(const Scene& scene, FrameInputs in, DrawSink& sink) {
  in.passes = PassBase;
  return paintFrame(scene, in, sink);
}
inline FrameStats paintOverlay(const Scene& scene, FrameInputs in, DrawSink& sink) {
  in.passes = PassOverlay;
  return paintFrame(scene, in, sink);
}

// ---- template bodies ----

template <class IsHidden>
std::vector<WorldPt> instanceExtentCorners(const std::vector<BlockInstance>& instances, IsHidden isHidden) {
  std::vector<WorldPt> out;
  for (const BlockInstance& inst : instances) {
    const std::size_t before = out.size();
    for (const InstanceLine& l : inst.lines) {
      if (isHidden(l.part.layer)) continue;
      if (l.circleCentre) {
        out.push_back({l.circleCentre->n - l.circleRadius, l.circleCentre->e - l.circleRadius});
        out.push_back({l.circleCentre->n + l.circleRadius, l.circleCentre->e + l.circleRadius});
      } else {
        out.insert(out.end(), l.vertices.begin(), l.vertices.end());
      }
    }
    for (const InstancePoint& pt : inst.points)
      if (!isHidden(pt.part.layer)) out.push_back(pt.at);
    if (out.size() > before) out.push_back(inst.at);
  }
  return out;
}

template <class F>
void Scene::Grid::visit(const WorldBounds& b, F f) const {
  if (pending) pending->wait();
  for (std::uint32_t s : big) f(s);
  if (nx == 0) return;
  auto clampi = [](double v, int hi) { return v < 0 ? 0 : v > hi ? hi : static_cast<int>(v); };
  if (b.maxE < box.minE || b.minE > box.maxE || b.maxN < box.minN || b.minN > box.maxN) return;
  const int x0 = clampi((b.minE - box.minE) / cell, nx - 1), x1 = clampi((b.maxE - box.minE) / cell, nx - 1);
  const int y0 = clampi((b.minN - box.minN) / cell, ny - 1), y1 = clampi((b.maxN - box.minN) / cell, ny - 1);
  for (int y = y0; y <= y1; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * nx;
    for (std::uint32_t k = start[row + x0]; k < start[row + x1 + 1]; ++k) f(items[k]);
  }
}

}  // namespace varnel::draw
