// Hit-testing, object snaps and picking on the plan canvas: which point, line, label, fill or block
// lies under the cursor, what a click locks onto, what a typed snap word resolves to and what a
// rubber band encloses.
//
// Tolerances are screen pixels, so targets are equally easy to hit at any zoom. Every function is
// pure and takes what is drawn (the caller filters hidden layers and other spaces); non-finite
// coordinates are skipped, impossible input gives none. Distances are measured on screen through
// the Projection, so a twisted layout viewport hit-tests as it draws. Curved segments are measured
// on their tessellation at 0.02 m sagitta (the same curve the canvas draws), snaps on true arcs.
//
// Orders and ties are fixed so that a pre-filtered search (PickScene, pick_scene.h) gives exactly
// what a scan of everything gives: hits sort by (marker group, pixel distance, kind, index); snap
// candidates are offered in job order and the strictly nearer of equal rank replaces the best.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "draw/view.h"
#include "geom/arc.h"
#include "model/rules.h"
#include "model/types.h"

namespace varnel::draw {

inline constexpr double POINT_HIT_PX = 8;
inline constexpr double LINE_HIT_PX = 6;
inline constexpr double SNAP_PX = 12;
inline constexpr double AMBIG_PX = 14;
inline constexpr double SNAP_CANDIDATE_PX = 3 * SNAP_PX;
inline constexpr double HIT_CANDIDATE_PX = 2 * POINT_HIT_PX;
inline constexpr double CYCLE_PX = 4;
inline constexpr double BLOCK_INSERT_PX = 9;
inline constexpr double BLOCK_NODE_PX = 7;
inline constexpr double BLOCK_SEGMENT_PX = 6;
inline constexpr double BLOCK_TEXT_PAD_PX = 2;
inline constexpr double MARK_PICK_PX = 9;
inline constexpr std::size_t INTERSECTION_LIMIT = 120;
inline constexpr std::size_t TYPED_INT_POOL = 6;
inline constexpr double PARALLEL_TOLERANCE_DEG = 3;
inline constexpr double MILLIMETRE = 0.001;
// "extension" is offered only for a segment whose nearer end lies within this of the cursor:
// otherwise nearly every free click on a large plan lands on some distant line's extension.
inline constexpr double EXTENSION_REACH_PX = SNAP_CANDIDATE_PX;
inline constexpr double HIT_SAGITTA_M = 0.02;

// A job point as the hit test sees it; `index` is its position in the job's points.
struct PickPoint {
  double n = 0, e = 0;
  std::uint32_t index = 0;
  bool marker = true;  // drawn with a symbol (anything but "none")
};

struct Hit {
  enum Kind : std::uint8_t { Point, String };
  Kind kind = Point;
  std::size_t index = 0;
  double px = 0;
  friend bool operator==(const Hit&, const Hit&) = default;
};
std::string_view hitKindName(Hit::Kind k);  // "point", "string"

struct HitOptions {
  double pointPx = POINT_HIT_PX;
  double linePx = LINE_HIT_PX;
};

// The hit order: marked points first, then lines and marker-less points; ascending distance;
// exact ties a line before a point (a marker-less corner never outranks the line it lies on), then
// by index.
bool hitBefore(const Hit& a, const Hit& b, bool aMarker, bool bMarker);

// Every point within the point tolerance and every line within the line tolerance, sorted.
std::vector<Hit> hitTestAll(ScreenPt cursor, std::span<const PickPoint> points,
                            std::span<const ResolvedString> lines, const Projection& proj,
                            const HitOptions& opt = {});
std::optional<Hit> hitTestNearest(ScreenPt cursor, std::span<const PickPoint> points,
                                  std::span<const ResolvedString> lines, const Projection& proj,
                                  const HitOptions& opt = {});
// Screen distance from the cursor to a resolved line (circle ring, straight segments, curved ones
// on their tessellation); none for a line with nothing to measure.
std::optional<double> lineScreenDistance(ScreenPt cursor, const ResolvedString& line, const Projection& proj);

enum class PickFilter : std::uint8_t { All, Points, Strings };
std::optional<PickFilter> pickFilterFrom(std::string_view s);

struct PickCycleState {
  std::string key;
  std::size_t idx = 0;
  double x = 0, y = 0;
  bool any = false;
};
struct PickCycleResult {
  std::optional<Hit> hit;
  PickCycleState state;
};
PickCycleResult pickCycle(std::span<const Hit> hits, PickFilter filter, ScreenPt cursor, const PickCycleState& prev);

// The marked point hits of a hit test widened to AMBIG_PX, nearest first; only when two or more.
std::vector<std::size_t> ambiguousPoints(std::span<const Hit> hits, std::span<const PickPoint> points);

// ---- Fills and closed lines ------------------------------------------------------------------
struct HatchBody {
  Str id;
  std::vector<WorldPt> ring;  // at least 3 vertices
};
// Even-odd containment of a screen point in a world polygon drawn through `proj`.
bool screenPolygonContains(ScreenPt c, std::span<const WorldPt> ring, const Projection& proj);
double ringArea2(std::span<const WorldPt> ring);  // |twice the signed area|
// The innermost (smallest area) body containing the cursor.
std::optional<std::size_t> hatchAt(ScreenPt cursor, std::span<const HatchBody> bodies, const Projection& proj);
// The same over closed lines; the line's index.
std::optional<std::size_t> closedStringAt(ScreenPt cursor, std::span<const ResolvedString> lines,
                                          const Projection& proj);

// ---- Labels ----------------------------------------------------------------------------------
bool textBoxHit(ScreenPt cursor, const TextAnnotation& t, const Projection& proj, double pad);
// 0 when a line is under the cursor (a label is then only taken on its bare glyph box), else pad.
inline double labelPickTolerance(bool lineUnderCursor, double pad = SNAP_PX) { return lineUnderCursor ? 0 : pad; }
// Topmost (last drawn) first; the position in `annotations`.
std::optional<std::size_t> nearestAnnotation(ScreenPt cursor, std::span<const TextAnnotation* const> annotations,
                                             const Projection& proj, double pad);

// ---- Snaps -----------------------------------------------------------------------------------
enum class SnapKind : std::uint8_t {
  Vertex, Intersection, Centre, Perpendicular, Midpoint, Edge, Extension, Parallel, Grid, Polar
};
inline int snapRank(SnapKind k) { return static_cast<int>(k); }
std::string_view snapKindName(SnapKind k);
std::optional<SnapKind> snapKindFrom(std::string_view name);
// The marker drawn for a snap, centred on the target: strokes (pairs of screen offsets, each a
// polyline), circles and dashes as the screen furniture draws them.
struct SnapMarker {
  std::vector<std::vector<ScreenPt>> strokes;
  std::vector<std::pair<double, bool>> circles;  // radius, filled
  bool dashed = false;
};
SnapMarker snapMarker(SnapKind k);

struct SnapResult {
  double n = 0, e = 0;
  SnapKind kind = SnapKind::Vertex;
  Str pt;           // the point id of a vertex snap onto a job point
  double px = 0;    // cursor-to-target distance
};
struct SnapSegment {
  WorldPt a, b;
};
struct SnapArc {
  varnel::PlanePoint centre;
  double radius = 0, startBearing = 0, endBearing = 0;
  bool ccw = false;
};
struct SnapVertex {
  double n = 0, e = 0;
  Str id;  // empty for a block node
};
// The running-snap set as a bit mask by kind; 0 = none enabled.
using SnapKinds = std::uint16_t;
inline constexpr SnapKinds snapBit(SnapKind k) { return static_cast<SnapKinds>(1u << static_cast<int>(k)); }
inline constexpr SnapKinds ALL_OBJECT_SNAPS = 0x7f;

struct SnapQuery {
  ScreenPt cursor;
  double aperture = SNAP_PX;
  std::optional<WorldPt> perpendicularFrom;
  SnapKinds enabled = ALL_OBJECT_SNAPS;
  std::string_view excludedId;
};
// The best candidate within the aperture; lower rank wins, then the strictly nearer.
std::optional<SnapResult> nearestSnap(const SnapQuery& q, std::span<const SnapVertex> vertices,
                                      std::span<const SnapSegment> segments, std::span<const WorldPt> intersections,
                                      std::span<const WorldPt> centres, std::span<const SnapArc> arcs,
                                      const Projection& proj);

// Snap sources of visible resolved lines: straight segments (closing ones included), circle centres,
// curved segments and circles as arcs.
std::vector<SnapSegment> snapSegmentsOf(std::span<const ResolvedString> lines);
std::vector<WorldPt> snapCentresOf(std::span<const ResolvedString> lines);
std::vector<SnapArc> snapArcsOf(std::span<const ResolvedString> lines);
// Interior crossings of the segments; nothing at all beyond INTERSECTION_LIMIT segments.
std::vector<WorldPt> snapIntersections(std::span<const SnapSegment> segments);

WorldPt snapToMm(WorldPt w);
WorldPt snapToGrid(WorldPt w, double step);

// ---- Rubber bands ----------------------------------------------------------------------------
enum class MarqueeMode : std::uint8_t { Window, Crossing };
struct ScreenRect {
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  bool contains(ScreenPt p) const { return p.x >= minX && p.x <= maxX && p.y >= minY && p.y <= maxY; }
};
ScreenRect normalisedRect(ScreenPt a, ScreenPt b);
bool segmentTouchesRect(ScreenPt a, ScreenPt b, const ScreenRect& r);  // Liang-Barsky
bool stringInScreenRect(const ResolvedString& line, const Projection& proj, const ScreenRect& r, MarqueeMode mode);
bool hatchInScreenRect(std::span<const WorldPt> ring, const Projection& proj, const ScreenRect& r, MarqueeMode mode);

// ---- Insert vertex and text on a line --------------------------------------------------------
struct SegmentFoot {
  std::size_t line = 0, segment = 0;  // line index as given by the ResolvedString
  double n = 0, e = 0, px = 0;
};
std::optional<SegmentFoot> nearestSegment(ScreenPt cursor, std::span<const ResolvedString> lines,
                                          const Projection& proj, double tolerance = SNAP_PX);
struct TangentFoot {
  double n = 0, e = 0, bearing = 0, px = 0;
};
std::optional<TangentFoot> nearestStringTangent(ScreenPt cursor, std::span<const ResolvedString> lines,
                                                const Projection& proj, double tolerance = SNAP_PX);

// ---- Typed overrides -------------------------------------------------------------------------
enum class OsnapMode : std::uint8_t { Nod, End, Mid, Nea, Cen, Int };
std::optional<OsnapMode> matchOsnap(std::string_view word);
std::string_view osnapModeName(OsnapMode m);
struct OsnapPick {
  double n = 0, e = 0;
  Str pt;
};
// A segment as the typed overrides see it: a curved one keeps its true arc, so MID and NEA land on
// the curve (its midpoint, the radial foot) like the running snaps; INT uses the chord's line.
struct TypedSegment {
  WorldPt a, b;
  std::optional<varnel::Arc> arc;
};
TypedSegment typedSegment(WorldPt a, WorldPt b, double bulge);
WorldPt typedFoot(const TypedSegment& s, WorldPt p);  // nearest point of the segment (or arc)
WorldPt typedMid(const TypedSegment& s);
void forEachTypedSegment(std::span<const ResolvedString> lines, const std::function<void(const TypedSegment&)>& f);
// A closed line's centre for CEN: a circle's centre, else the mean of >= 3 vertices.
std::optional<WorldPt> lineCentre(const ResolvedString& l);
std::optional<WorldPt> infiniteCrossing(const TypedSegment& s, const TypedSegment& t);
// END, MID, NEA and INT over (distance to cursor, segment) pairs in job order (reordered for INT).
std::optional<OsnapPick> resolveOverSegments(OsnapMode mode, WorldPt cursor,
                                             std::vector<std::pair<double, TypedSegment>>& segs);
// The nearest feature anywhere (no aperture). Points carry their ids through `ids`.
std::optional<OsnapPick> resolveOsnap(OsnapMode mode, WorldPt cursor, std::span<const ResolvedString> lines,
                                      std::span<const PickPoint> points, std::span<const Str> ids);

// ---- Constraints from an anchor --------------------------------------------------------------
struct ConstrainedPoint {
  double n = 0, e = 0, bearing = 0;
};
std::optional<ConstrainedPoint> polarSnap(WorldPt anchor, WorldPt target, double stepDeg);
std::optional<ConstrainedPoint> parallelSnap(WorldPt anchor, WorldPt target, std::span<const SnapSegment> segments,
                                             double toleranceDeg = PARALLEL_TOLERANCE_DEG);

// ---- Running-snap settings (the "varnel.osnaps" key) ----------------------------------------
inline constexpr std::string_view OSNAPS_KEY = "varnel.osnaps";
struct OsnapSettings {
  bool on = true;
  SnapKinds modes = ALL_OBJECT_SNAPS;
};
// The running modes in menu order with their labels.
struct OsnapModeInfo {
  SnapKind kind;
  std::string_view label;
};
std::span<const OsnapModeInfo> osnapModes();
// Bad text gives every mode on; kinds not yet recorded in `addedModes` are switched on once.
OsnapSettings loadOsnaps(std::string_view stored);
std::string saveOsnaps(const OsnapSettings& s);
int enabledCount(SnapKinds k);
// "Object snap ON — 7/7 modes. Click for options."
std::string osnapTooltip(const OsnapSettings& s);

}  // namespace varnel::draw
