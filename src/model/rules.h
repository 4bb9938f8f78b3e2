// The shared rules every part of the program applies the same way: how a height is read, how a
// layer is resolved, how a line becomes geometry, which sheet an entity belongs to, and new ids.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/types.h"

namespace varnel {

inline constexpr const char* DEFAULT_LAYER_NAME = "DEFAULT";
// The coordinate reference of a new job: GDA2020 / MGA zone 56.
inline constexpr const char* DEFAULT_CRS = "EPSG:7856";
// The default layer: "DEFAULT", "#FF6B35", visible.
Layer defaultLayer();

// Layers by name (case-sensitive), for rules applied to many entities.
class LayerIndex {
 public:
  explicit LayerIndex(const PVec<Layer>& layers);
  const Layer* find(std::string_view name) const;
 private:
  std::unordered_map<std::string_view, const Layer*> byName_;
};

// A usable height: a finite z and the point's own heightOff not true.
bool pointHasZ(const Point& p);
// The height to use under the same rule; never 0 for a missing height.
OptNum pointZ(const Point& p);
// The stored z whatever heightOff says: for editors and lossless saving only.
OptNum storedZ(const Point& p);
// The point's own flag wins either way; when absent, the layer's heightOff.
bool isHeightOff(const Point& p, const LayerIndex& layers);
// Stamps heightOff onto points without their own flag that sit on a height-off layer; the same list
// when nothing is affected.
PVec<Point> resolveHeights(const PVec<Point>& points, const PVec<Layer>& layers);
// False for symbol "none" and for ids beginning "__".
bool pointLabelled(const Point& p);
// The point's own flag wins; else the layer's contourable unless that is false; else true.
bool isContourable(const Point& p, const LayerIndex& layers);
// The line's own flag wins; else true only when its layer's breakline is true.
bool isBreakline(const SurveyString& s, const LayerIndex& layers);

// Puts every point and line on an existing layer (`preferred` when it exists, else the first),
// creating the default layer when the job has none. The same job when nothing had to change.
Job normalizeEntityLayers(const Job& job, std::string_view preferred);

struct ResolvedVertex {
  double n, e;
  OptNum z;
};

// A line as geometry: vertices with coordinates, a dense bulge list when curved, or a circle.
struct ResolvedString {
  std::size_t index = 0;  // position of the line in the job's strings
  std::vector<ResolvedVertex> vertices;  // for a circle: the one centre vertex
  std::optional<std::vector<double>> bulges;  // one per vertex, 0 for straight; absent when all straight
  std::optional<double> radius;  // set for a circle
  Str layer;
  bool closed = false;
};

// Resolves lines against points by id. With `dropShort`, lines left with fewer than two vertices
// (circles excepted) are omitted; without it the result is index-aligned with `strings`.
std::vector<ResolvedString> resolveStrings(const PVec<Point>& points, const PVec<SurveyString>& strings,
                                           bool dropShort = true);

// Points by id, for resolving many lines against one list of points (which must outlive it).
// The first point of a repeated id wins. When the ids ascend through the list (shorter before
// longer, then byte by byte, as numbered survey points mostly do) they are unique and a line's
// next vertex is nearly always the next point: no table is built unless lookups stop following
// the list.
class PointIndex {
 public:
  explicit PointIndex(const PVec<Point>& points);
  ~PointIndex();
  PointIndex(const PointIndex&) = delete;
  PointIndex& operator=(const PointIndex&) = delete;
  // The point of each id in turn (null where there is none); `out` is cleared first.
  void find(const std::vector<Str>& ids, std::vector<const Point*>& out);

 private:
  class Table;
  const Point* findOrdered(const Str& id);
  void buildTable();
  const PVec<Point>& points_;
  std::vector<const Point*> pts_;  // for the table
  bool ordered_ = false;
  std::size_t next_ = 0;                // where the next id is looked for first (ordered)
  std::size_t lookups_ = 0, misses_ = 0;  // of the ordered guesses
  std::unique_ptr<Table> table_;
  std::vector<std::uint64_t> hashes_;
};

// One line resolved as resolveStrings resolves it, into `out` (its buffers reused); false when
// `dropShort` leaves it out.
bool resolveString(PointIndex& points, const SurveyString& s, std::size_t index, bool dropShort,
                   ResolvedString& out);
// The sparse arcs list of the non-zero finite bulges (one bulge per vertex); empty when none.
std::vector<ArcSegment> arcsFromBulges(const std::vector<double>& bulges);

// The entity's sheet, else the first layout's name, else absent.
template <class E>
Str sheetOf(const E& entity, const std::vector<Layout>& layouts) {
  if (entity.sheet.has()) return entity.sheet;
  return layouts.empty() ? Str() : layouts.front().name;
}
// True when no sheet is active; else whether (sheet or the first sheet) is the active one.
bool onSheet(const Str& sheet, const Str& activeSheet, const Str& firstSheet);

// The colour of a new layer added without one, by the current layer count.
std::string nextLayerHex(std::size_t layerCount);

// Sources of time and of fresh ids, fixed in tests.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t nowMs() const = 0;
};
const Clock& systemClock();
// UTC ISO-8601 text of a time in milliseconds ("2026-12-13T04:05:06.789Z").
std::string isoTimestamp(std::int64_t ms);

// Lowest unused positive integer as text.
std::string nextPointId(const PVec<Point>& points);
// "T" + lowest unused positive integer.
std::string nextAnnotationId(const PVec<TextAnnotation>& annotations);
// "H" + (highest existing "H" number + 1).
std::string nextHatchId(const PVec<Hatch>& hatches);
// "ins" + lowest unused positive integer.
std::string nextBlockRefId(const PVec<BlockRef>& refs);
// "IMG" + lowest unused positive integer.
std::string nextImageId(const PVec<RasterImage>& images);
// "VP" + (highest existing "VP" number + 1).
std::string nextViewportId(const std::vector<Viewport>& viewports);
// "S" + the time in milliseconds in base 36 + "-" + the number of lines before it.
std::string nextLineId(const Clock& clock, std::size_t lineCount);

}  // namespace varnel
