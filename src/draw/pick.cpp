/*
 * Implements cursor picking, rubber-band selection, object snaps and typed snap overrides for a
 * plan view whose features are ResolvedStrings (polylines with optional per-segment bulges, or
 * circles when `radius` is set), fills and text. Screen-space tests project world points through a
 * Projection and compare pixel distances, while typed overrides and constraints work purely in
 * world coordinates. Every routine that walks segments enumerates them through the same
 * vertexAt/bulgeAt/segmentCount helpers, so hits, snaps and outlines agree on which segments exist
 * and which are curved. Snap candidates are built first (snapSegmentsOf, snapArcsOf,
 * snapCentresOf, snapIntersections) and then ranked by nearestSnap. The only carried state is
 * pickCycle's PickCycleState, which the caller passes back in on each click; the running-snap
 * settings round-trip through loadOsnaps and saveOsnaps as JSON.
 */
#include "draw/pick.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "draw/text.h"
#include "draw/trace.h"
#include "geom/angles.h"
#include "geom/arc.h"
#include "geom/plane.h"
#include "model/json_parse.h"
#include "model/json_text.h"

namespace varnel::draw {

namespace {

bool finite2(double a, double b) { return std::isfinite(a) && std::isfinite(b); }
double hyp(double x, double y) { return std::sqrt(x * x + y * y); }

// Distance from c to the segment a-b on screen, and the clamped parameter.
double segmentDistance(ScreenPt c, ScreenPt a, ScreenPt b, double* tOut = nullptr) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = 0;
  // The projection parameter is clamped, so the foot stays on the segment; a zero-length segment
  // keeps t = 0 and measures to a. Example: a=(0,0), b=(10,0), c=(15,3) gives t = 150/100 = 1.5,
  // clamped to 1, so the distance is hyp(5,3) ≈ 5.83.
  if (len2 > 0) t = std::clamp(((c.x - a.x) * dx + (c.y - a.y) * dy) / len2, 0.0, 1.0);
  if (tOut) *tOut = t;
  return hyp(c.x - (a.x + t * dx), c.y - (a.y + t * dy));
}

// t outside 0..1 extrapolates along the line, which the Extension snap relies on.
WorldPt lerp(WorldPt a, WorldPt b, double t) { return {a.n + (b.n - a.n) * t, a.e + (b.e - a.e) * t}; }

// No bounds check: callers keep i below vertices.size().
WorldPt vertexAt(const ResolvedString& l, std::size_t i) {
  return {l.vertices[i].n, l.vertices[i].e};
}
// A missing or short bulge list, or a non-finite entry, reads as 0, meaning a straight segment.
double bulgeAt(const ResolvedString& l, std::size_t i) {
  if (!l.bulges || i >= l.bulges->size()) return 0;
  const double b = (*l.bulges)[i];
  return std::isfinite(b) ? b : 0;
}
// Circles and strings with fewer than two vertices have no segments. A closed string of three or
// more vertices adds the closing segment from last to first, so four vertices give 4 closed or 3
// open; a closed two-vertex string counts as one open segment.
std::size_t segmentCount(const ResolvedString& l) {
  const std::size_t n = l.vertices.size();
  if (l.radius || n < 2) return 0;
  return l.closed && n >= 3 ? n : n - 1;
}

// The curved segment's tessellation at the drawing sagitta, ends exact; empty when straight.
std::vector<WorldPt> curvedPieces(WorldPt a, WorldPt b, double bulge) {
  std::vector<WorldPt> out;
  // Callers treat an empty result as "draw the chord", both for zero bulge and when arcFromBulge
  // rejects the input.
  if (bulge == 0) return out;
  const auto arc = arcFromBulge({a.n, a.e}, {b.n, b.e}, bulge);
  if (!arc) return out;
  const std::vector<PlanePoint> t = tessellateArc(*arc, HIT_SAGITTA_M);
  out.push_back(a);
  // The tessellation's own first and last points are dropped and a and b are pushed instead, so
  // consecutive segments share exactly the same joint coordinates.
  for (std::size_t k = 1; k + 1 < t.size(); ++k) out.push_back({t[k].n, t[k].e});
  out.push_back(b);
  return out;
}

// The screen radius is measured by projecting the point `radius` east of the centre, so only the
// east direction's scale is used.
double circleRadiusPx(WorldPt centre, double radius, const Projection& proj) {
  const ScreenPt c = proj.worldToScreen(centre), r = proj.worldToScreen({centre.n, centre.e + radius});
  return hyp(r.x - c.x, r.y - c.y);
}

}  // namespace

// Any kind other than Point is reported as "string".
std::string_view hitKindName(Hit::Kind k) { return k == Hit::Point ? "point" : "string"; }

// Orders hits for sorting: marker points first, then smaller pixel distance, then strings before
// unmarked points at equal distance, then lower index. The kind branch is only reached when
// neither hit is a marker point, because two marker hits are both Points and share a kind.
// Example: an unmarked point and a string both at 4 px put the string first.
bool hitBefore(const Hit& a, const Hit& b, bool aMarker, bool bMarker) {
  const bool ga = a.kind == Hit::Point && aMarker, gb = b.kind == Hit::Point && bMarker;
  if (ga != gb) return ga;
  if (a.px != b.px) return a.px < b.px;
  if (a.kind != b.kind) return ga ? a.kind == Hit::Point : a.kind == Hit::String;
  return a.index < b.index;
}

// Circles measure to the ring itself, |distance to centre − screen radius|, so clicking the empty
// middle of a large circle is far from it. Polylines return the minimum over their segments. The
// result is empty for a non-finite circle or when no segment has finite ends, including
// single-vertex strings.
std::optional<double> lineScreenDistance(ScreenPt c, const ResolvedString& l, const Projection& proj) {
  if (l.radius) {
    if (l.vertices.empty() || !finite2(l.vertices[0].n, l.vertices[0].e) || !std::isfinite(*l.radius)) return std::nullopt;
    const WorldPt centre = vertexAt(l, 0);
    const ScreenPt s = proj.worldToScreen(centre);
    return std::fabs(hyp(c.x - s.x, c.y - s.y) - circleRadiusPx(centre, *l.radius, proj));
  }
  const std::size_t n = l.vertices.size(), segs = segmentCount(l);
  std::optional<double> best;
  for (std::size_t i = 0; i < segs; ++i) {
    const WorldPt a = vertexAt(l, i), b = vertexAt(l, (i + 1) % n);
    // Segments with a non-finite end are skipped rather than failing the whole string.
    if (!finite2(a.n, a.e) || !finite2(b.n, b.e)) continue;
    const double bulge = bulgeAt(l, i);
    if (bulge != 0) {
      const std::vector<WorldPt> t = curvedPieces(a, b, bulge);
      if (!t.empty()) {
        // Curved segments are measured against their tessellated pieces on screen, so the result
        // follows the drawn curve to within HIT_SAGITTA_M.
        for (std::size_t k = 0; k + 1 < t.size(); ++k) {
          const double d = segmentDistance(c, proj.worldToScreen(t[k]), proj.worldToScreen(t[k + 1]));
          if (!best || d < *best) best = d;
        }
        // Skips the chord test below; only a curve that could not be built falls through to it.
        continue;
      }
    }
    const double d = segmentDistance(c, proj.worldToScreen(a), proj.worldToScreen(b));
    if (!best || d < *best) best = d;
  }
  return best;
}

// Collects every point within opt.pointPx and every string within opt.linePx of the cursor, then
// orders them with hitBefore. Ranked carries each point's marker flag beside its Hit only for the
// sort; the flag is dropped from the returned list.
std::vector<Hit> hitTestAll(ScreenPt cursor, std::span<const PickPoint> points, std::span<const ResolvedString> lines,
                            const Projection& proj, const HitOptions& opt) {
  struct Ranked {
    Hit h;
    bool marker;
  };
  std::vector<Ranked> hits;
  for (const PickPoint& p : points) {
    if (!finite2(p.n, p.e)) continue;
    const ScreenPt s = proj.worldToScreen({p.n, p.e});
    const double d = hyp(s.x - cursor.x, s.y - cursor.y);
    // Points with non-finite coordinates are skipped above; distance is measured between projected
    // positions in pixels.
    if (d <= opt.pointPx) hits.push_back({{Hit::Point, p.index, d}, p.marker});
  }
  for (const ResolvedString& l : lines) {
    const auto d = lineScreenDistance(cursor, l, proj);
    // Strings whose distance is empty are excluded, as are those beyond linePx.
    if (d && *d <= opt.linePx) hits.push_back({{Hit::String, l.index, *d}, false});
  }
  std::sort(hits.begin(), hits.end(),
            [](const Ranked& a, const Ranked& b) { return hitBefore(a.h, b.h, a.marker, b.marker); });
  std::vector<Hit> out;
  out.reserve(hits.size());
  for (const Ranked& r : hits) out.push_back(r.h);
  return out;
}

// Returns the head of hitTestAll's order, so a marker point within range beats a nearer string or
// plain point.
std::optional<Hit> hitTestNearest(ScreenPt cursor, std::span<const PickPoint> points,
                                  std::span<const ResolvedString> lines, const Projection& proj, const HitOptions& opt) {
  auto all = hitTestAll(cursor, points, lines, proj, opt);
  if (all.empty()) return std::nullopt;
  return all.front();
}

// Exact, case-sensitive match; any other text gives no filter.
std::optional<PickFilter> pickFilterFrom(std::string_view s) {
  if (s == "all") return PickFilter::All;
  if (s == "points") return PickFilter::Points;
  if (s == "strings") return PickFilter::Strings;
  return std::nullopt;
}

// Repeated clicks in the same place step through overlapping hits. The hit list is filtered and
// then turned into a key such as "p3,s7". If the previous click was within CYCLE_PX on both axes
// and produced the same key, the next entry is chosen, wrapping around; otherwise the first is
// chosen. Example: three kept hits with prev.idx 2 select index 0. An empty filtered list returns
// a default result, which leaves the state unset.
PickCycleResult pickCycle(std::span<const Hit> hits, PickFilter filter, ScreenPt cursor, const PickCycleState& prev) {
  std::vector<Hit> kept;
  for (const Hit& h : hits)
    if (filter == PickFilter::All || (filter == PickFilter::Points) == (h.kind == Hit::Point)) kept.push_back(h);
  if (kept.empty()) return {};
  std::string key;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) key += ',';
    key += kept[i].kind == Hit::Point ? 'p' : 's';
    key += std::to_string(kept[i].index);
  }
  std::size_t idx = 0;
  // A moved cursor or a changed set of candidates restarts the cycle at the nearest hit.
  if (prev.any && std::fabs(cursor.x - prev.x) <= CYCLE_PX && std::fabs(cursor.y - prev.y) <= CYCLE_PX &&
      prev.key == key)
    idx = (prev.idx + 1) % kept.size();
  PickCycleResult r;
  r.hit = kept[idx];
  r.state = {std::move(key), idx, cursor.x, cursor.y, true};
  return r;
}

// Reports the marker points among the hits only when there are at least two of them; a single
// marker, or none, gives an empty list.
std::vector<std::size_t> ambiguousPoints(std::span<const Hit> hits, std::span<const PickPoint> points) {
  std::vector<std::size_t> out;
  // `points` may be the whole job list or a candidate subset: find markers by job index.
  auto marked = [&](std::size_t index) {
    // Fast path for a full job list where position equals job index, then a linear search; an
    // index not found counts as unmarked.
    if (index < points.size() && points[index].index == index) return points[index].marker;
    for (const PickPoint& p : points)
      if (p.index == index) return p.marker;
    return false;
  };
  for (const Hit& h : hits)
    if (h.kind == Hit::Point && marked(h.index)) out.push_back(h.index);
  if (out.size() < 2) out.clear();
  return out;
}

// ---- Fills -----------------------------------------------------------------------------------

bool screenPolygonContains(ScreenPt c, std::span<const WorldPt> ring, const Projection& proj) {
  // Even-odd ray test toward +x, done in screen space; the ring is closed implicitly from its last
  // point to its first, and rings with fewer than three points contain nothing.
  const std::size_t n = ring.size();
  if (n < 3) return false;
  bool inside = false;
  ScreenPt prev = proj.worldToScreen(ring[n - 1]);
  for (std::size_t i = 0; i < n; ++i) {
    const ScreenPt cur = proj.worldToScreen(ring[i]);
    // The straddle test comes first, so prev.y differs from cur.y whenever the division is
    // evaluated.
    if ((cur.y > c.y) != (prev.y > c.y) && c.x < (prev.x - cur.x) * (c.y - cur.y) / (prev.y - cur.y) + cur.x)
      inside = !inside;
    prev = cur;
  }
  return inside;
}

// Returns twice the ring's area by a fan of triangles about the first vertex, with absolute value
// so winding does not matter. Subtracting o first keeps precision for large coordinates. Example:
// (0,0),(1,0),(1,1),(0,1) sums −1 and −1 to give 2, twice the unit area.
double ringArea2(std::span<const WorldPt> ring) {
  const std::size_t n = ring.size();
  if (n < 3) return 0;
  double s = 0;
  const WorldPt o = ring[0];
  for (std::size_t i = 1; i + 1 < n; ++i)
    s += (ring[i].e - o.e) * (ring[i + 1].n - o.n) - (ring[i + 1].e - o.e) * (ring[i].n - o.n);
  return std::fabs(s);
}

// Among bodies whose ring contains the cursor, the smallest area wins, so a fill nested inside a
// larger one stays pickable; on equal area the earlier body is kept. Returns the position in
// `bodies`.
std::optional<std::size_t> hatchAt(ScreenPt cursor, std::span<const HatchBody> bodies, const Projection& proj) {
  std::optional<std::size_t> best;
  double bestArea = 0;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    if (!screenPolygonContains(cursor, bodies[i].ring, proj)) continue;
    const double a = ringArea2(bodies[i].ring);
    if (!best || a < bestArea) best = i, bestArea = a;
  }
  return best;
}

namespace {
// A closed line's outline as drawn (curved segments tessellated).
std::vector<WorldPt> closedOutline(const ResolvedString& l) {
  std::vector<WorldPt> out;
  const std::size_t n = l.vertices.size();
  // Circles, open strings and rings of fewer than three vertices give an empty outline, which
  // screenPolygonContains treats as containing nothing.
  if (l.radius || !l.closed || n < 3) return out;
  for (std::size_t i = 0; i < n; ++i) {
    const WorldPt a = vertexAt(l, i), b = vertexAt(l, (i + 1) % n);
    out.push_back(a);
    const std::vector<WorldPt> t = curvedPieces(a, b, bulgeAt(l, i));
    // Each vertex is followed by its curved segment's interior points; the next vertex supplies
    // the segment's end.
    for (std::size_t k = 1; k + 1 < t.size(); ++k) out.push_back(t[k]);
  }
  return out;
}
}  // namespace

// Finds the filled shape under the cursor among circles and closed strings, preferring the
// smallest world area, and returns that string's own index rather than its position.
std::optional<std::size_t> closedStringAt(ScreenPt cursor, std::span<const ResolvedString> lines,
                                          const Projection& proj) {
  std::optional<std::size_t> best;
  double bestArea = 0;
  for (const ResolvedString& l : lines) {
    double area;
    if (l.radius) {
      // The negated comparison also rejects a NaN radius.
      if (l.vertices.empty() || !(*l.radius > 0)) continue;
      const WorldPt c = vertexAt(l, 0);
      const ScreenPt s = proj.worldToScreen(c);
      // Written as a negated comparison so a NaN distance or radius counts as outside.
      if (!(hyp(cursor.x - s.x, cursor.y - s.y) <= circleRadiusPx(c, *l.radius, proj))) continue;
      area = M_PI * *l.radius * *l.radius;
    } else {
      if (!l.closed) continue;
      const std::vector<WorldPt> ring = closedOutline(l);
      if (!screenPolygonContains(cursor, ring, proj)) continue;
      // ringArea2 gives twice the area, hence the halving to compare fairly with the circle's πr².
      area = ringArea2(ring) / 2;
    }
    if (!best || area < bestArea) best = l.index, bestArea = area;
  }
  return best;
}

// ---- Labels ----------------------------------------------------------------------------------

bool textBoxHit(ScreenPt cursor, const TextAnnotation& t, const Projection& proj, double pad) {
  const TextAnnotation drawn = drawnAnnotation(t);
  const TextPlacement pl = textPlacement(drawn, proj);
  const double f = pl.fontPx;
  if (!(f > 0) || !std::isfinite(f) || !finite2(pl.x, pl.y)) return false;
  const std::vector<std::string> lines = textLines(drawn.text.view());
  // Starting at 1 gives even empty text a one-character-wide target.
  std::size_t longest = 1;
  for (const std::string& s : lines) {
    std::size_t cps = 0;
    // Counts UTF-8 code points by skipping continuation bytes (10xxxxxx), so "é" counts once.
    for (unsigned char ch : s) cps += (ch & 0xC0) != 0x80;
    longest = std::max(longest, cps);
  }
  const double w = CHAR_ADVANCE * f * static_cast<double>(longest);
  const double th = pl.rotateDeg * M_PI / 180;
  const double dx = cursor.x - pl.x, dy = cursor.y - pl.y;
  // Rotates the cursor offset by −rotateDeg about the anchor point into the text's own axes.
  const double lx = dx * std::cos(th) + dy * std::sin(th), ly = -dx * std::sin(th) + dy * std::cos(th);
  double x0 = 0, x1 = w;
  // Start anchoring spans 0..w, Middle spans −w/2..w/2 and End spans −w..0.
  if (pl.textAnchor == TextAnchor::Middle) x0 = -w / 2, x1 = w / 2;
  if (pl.textAnchor == TextAnchor::End) x0 = -w, x1 = 0;
  const double y0 = -0.85 * f, y1 = 0.25 * f + static_cast<double>(lines.size() - 1) * LINE_HEIGHT * f;
  return lx >= x0 - pad && lx <= x1 + pad && ly >= y0 - pad && ly <= y1 + pad;
}

// Scans from the end, so the last matching annotation in the list wins; null entries are skipped.
// Returns the position in the span.
std::optional<std::size_t> nearestAnnotation(ScreenPt cursor, std::span<const TextAnnotation* const> annotations,
                                             const Projection& proj, double pad) {
  for (std::size_t i = annotations.size(); i-- > 0;)
    if (annotations[i] && textBoxHit(cursor, *annotations[i], proj, pad)) return i;
  return std::nullopt;
}

// ---- Snaps -----------------------------------------------------------------------------------

namespace {
// Positions must follow SnapKind's values: snapKindName and snapKindFrom convert by position, and
// these strings are what saveOsnaps stores.
constexpr std::array<std::string_view, 10> SNAP_NAMES = {"vertex",   "intersection", "centre",   "perpendicular",
                                                         "midpoint", "edge",         "extension", "parallel",
                                                         "grid",     "polar"};
}

// No range check; k must be one of the ten kinds.
std::string_view snapKindName(SnapKind k) { return SNAP_NAMES[static_cast<std::size_t>(k)]; }

// Exact, case-sensitive lookup.
std::optional<SnapKind> snapKindFrom(std::string_view name) {
  for (std::size_t i = 0; i < SNAP_NAMES.size(); ++i)
    if (SNAP_NAMES[i] == name) return static_cast<SnapKind>(i);
  return std::nullopt;
}

// Glyphs are pixel offsets around the snap point: a square for vertex, an X for intersection, two
// rings for centre, a right-angle mark for perpendicular, a diamond for midpoint, a ring for edge,
// two bars for parallel, a plus for grid, and dashed strokes for extension and polar.
SnapMarker snapMarker(SnapKind k) {
  SnapMarker m;
  switch (k) {
    case SnapKind::Vertex: m.strokes = {{{-6, -6}, {6, -6}, {6, 6}, {-6, 6}, {-6, -6}}}; break;
    case SnapKind::Intersection: m.strokes = {{{-6, -6}, {6, 6}}, {{6, -6}, {-6, 6}}}; break;
    case SnapKind::Centre: m.circles = {{7, false}, {1.2, true}}; break;
    case SnapKind::Perpendicular: m.strokes = {{{-7, -7}, {-7, 7}, {7, 7}}, {{-7, 0}, {0, 0}, {0, -7}}}; break;
    case SnapKind::Midpoint: m.strokes = {{{0, -7}, {7, 0}, {0, 7}, {-7, 0}, {0, -7}}}; break;
    case SnapKind::Edge: m.circles = {{6, false}}; break;
    case SnapKind::Extension:
      m.strokes = {{{-9, 0}, {9, 0}}};
      m.dashed = true;
      break;
    case SnapKind::Parallel: m.strokes = {{{-8, -4}, {8, -4}}, {{-8, 4}, {8, 4}}}; break;
    case SnapKind::Grid: m.strokes = {{{-6, 0}, {6, 0}}, {{0, -6}, {0, 6}}}; break;
    case SnapKind::Polar:
      m.strokes = {{{-9, 9}, {9, -9}}, {{0, -5}, {0, 5}}};
      m.dashed = true;
      break;
  }
  return m;
}

namespace {
varnel::Arc toArc(const SnapArc& a) { return {a.centre, a.radius, a.startBearing, a.endBearing, a.ccw}; }
}  // namespace

// Every candidate goes through `consider`: it must be enabled in q.enabled, finite, and within
// q.aperture pixels. It then replaces the best only with a better rank (lower snapRank) or, at
// equal rank, a strictly smaller distance. Ties therefore keep the earlier candidate, and the
// order below (vertices, intersections, centres, segments, arcs) matters.
std::optional<SnapResult> nearestSnap(const SnapQuery& q, std::span<const SnapVertex> vertices,
                                      std::span<const SnapSegment> segments, std::span<const WorldPt> intersections,
                                      std::span<const WorldPt> centres, std::span<const SnapArc> arcs,
                                      const Projection& proj) {
  std::optional<SnapResult> best;
  const ScreenPt c = q.cursor;
  auto consider = [&](SnapKind kind, WorldPt w, const Str* id) {
    if (!(q.enabled & snapBit(kind)) || !finite2(w.n, w.e)) return;
    const ScreenPt s = proj.worldToScreen(w);
    const double px = hyp(s.x - c.x, s.y - c.y);
    // The negated comparison also drops a NaN distance.
    if (!(px <= q.aperture)) return;
    if (best && (snapRank(kind) > snapRank(best->kind) || (snapRank(kind) == snapRank(best->kind) && !(px < best->px))))
      return;
    best = SnapResult{w.n, w.e, kind, id ? *id : Str(), px};
  };
  for (const SnapVertex& v : vertices) {
    // Vertices whose id equals excludedId are not offered; an empty excludedId excludes nothing.
    if (!q.excludedId.empty() && v.id.view() == q.excludedId) continue;
    consider(SnapKind::Vertex, {v.n, v.e}, &v.id);
  }
  for (const WorldPt& x : intersections) consider(SnapKind::Intersection, x, nullptr);
  for (const WorldPt& x : centres) consider(SnapKind::Centre, x, nullptr);
  for (const SnapSegment& sg : segments) {
    const WorldPt a = sg.a, b = sg.b;
    consider(SnapKind::Midpoint, lerp(a, b, 0.5), nullptr);
    // A zero-length segment still offers its midpoint but nothing else, since its direction is
    // undefined.
    if (a.n == b.n && a.e == b.e) continue;
    const ScreenPt sa = proj.worldToScreen(a), sb = proj.worldToScreen(b);
    const double dx = sb.x - sa.x, dy = sb.y - sa.y, len2 = dx * dx + dy * dy;
    if (len2 > 0) {
      // t is left unclamped here: Edge uses the clamped foot, while Extension uses the raw t to
      // continue the line. Example: t = 1.3 puts Edge at b and Extension 30% of the length past b.
      const double t = ((c.x - sa.x) * dx + (c.y - sa.y) * dy) / len2;
      consider(SnapKind::Edge, lerp(a, b, std::clamp(t, 0.0, 1.0)), nullptr);
      // Extension is offered only when the cursor is beyond an end and within EXTENSION_REACH_PX
      // of the nearer end.
      if ((t < 0 || t > 1) && std::min(hyp(c.x - sa.x, c.y - sa.y), hyp(c.x - sb.x, c.y - sb.y)) <= EXTENSION_REACH_PX)
        consider(SnapKind::Extension, lerp(a, b, t), nullptr);
    } else {
      // Distinct world ends that project to one pixel give Edge at a.
      consider(SnapKind::Edge, a, nullptr);
    }
    if (q.perpendicularFrom) {
      const WorldPt p = *q.perpendicularFrom;
      const double wn = b.n - a.n, we = b.e - a.e;
      // The perpendicular foot is found in world space; it is offered only when it lands on the
      // segment itself.
      const double t = ((p.n - a.n) * wn + (p.e - a.e) * we) / (wn * wn + we * we);
      if (t >= 0 && t <= 1) consider(SnapKind::Perpendicular, lerp(a, b, t), nullptr);
    }
  }
  // The cursor is converted to world once, for the arc edge feet below.
  const WorldPt cw = proj.screenToWorld(c);
  for (const SnapArc& sa : arcs) {
    if (!(sa.radius > 0) || !std::isfinite(sa.radius)) continue;
    const varnel::Arc arc = toArc(sa);
    // Equal start and end bearings mark a full circle (see snapArcsOf); its "midpoint" is taken as
    // the point one radius south, at lower n.
    if (sa.startBearing == sa.endBearing) {
      consider(SnapKind::Midpoint, {sa.centre.n - sa.radius, sa.centre.e}, nullptr);
    } else {
      const PlanePoint m = arcMidpoint(arc);
      consider(SnapKind::Midpoint, {m.n, m.e}, nullptr);
    }
    if (q.perpendicularFrom)
      for (const PlanePoint& f : perpendicularFeetOnArc(arc, {q.perpendicularFrom->n, q.perpendicularFrom->e}))
        consider(SnapKind::Perpendicular, {f.n, f.e}, nullptr);
    for (const PlanePoint& f : perpendicularFeetOnArc(arc, {cw.n, cw.e})) consider(SnapKind::Edge, {f.n, f.e}, nullptr);
  }
  return best;
}

// Only straight segments with finite ends are produced; curved ones are supplied to nearestSnap as
// arcs through snapArcsOf.
std::vector<SnapSegment> snapSegmentsOf(std::span<const ResolvedString> lines) {
  std::vector<SnapSegment> out;
  for (const ResolvedString& l : lines) {
    const std::size_t n = l.vertices.size(), segs = segmentCount(l);
    for (std::size_t i = 0; i < segs; ++i) {
      if (bulgeAt(l, i) != 0) continue;
      const WorldPt a = vertexAt(l, i), b = vertexAt(l, (i + 1) % n);
      if (finite2(a.n, a.e) && finite2(b.n, b.e)) out.push_back({a, b});
    }
  }
  return out;
}

// Circle centres only; closed polylines contribute none here.
std::vector<WorldPt> snapCentresOf(std::span<const ResolvedString> lines) {
  std::vector<WorldPt> out;
  for (const ResolvedString& l : lines)
    if (l.radius && !l.vertices.empty() && finite2(l.vertices[0].n, l.vertices[0].e)) out.push_back(vertexAt(l, 0));
  return out;
}

std::vector<SnapArc> snapArcsOf(std::span<const ResolvedString> lines) {
  std::vector<SnapArc> out;
  for (const ResolvedString& l : lines) {
    if (l.radius) {
      if (!l.vertices.empty() && finite2(l.vertices[0].n, l.vertices[0].e) && *l.radius > 0 && std::isfinite(*l.radius))
        out.push_back({{l.vertices[0].n, l.vertices[0].e}, *l.radius, 0, 0, false});
      continue;
    }
    const std::size_t n = l.vertices.size(), segs = segmentCount(l);
    for (std::size_t i = 0; i < segs; ++i) {
      const double bulge = bulgeAt(l, i);
      if (bulge == 0) continue;
      const WorldPt a = vertexAt(l, i), b = vertexAt(l, (i + 1) % n);
      // A bulge that arcFromBulge rejects yields no arc, and no straight segment either.
      if (const auto arc = arcFromBulge({a.n, a.e}, {b.n, b.e}, bulge))
        out.push_back({arc->centre, arc->radius, arc->startBearing, arc->endBearing, arc->ccw});
    }
  }
  return out;
}

namespace {
// Interior crossing of two segments; differences are formed before multiplying so MGA magnitudes
// keep their precision.
std::optional<WorldPt> crossing(const SnapSegment& s, const SnapSegment& t) {
  const double rn = s.b.n - s.a.n, re = s.b.e - s.a.e, sn = t.b.n - t.a.n, se = t.b.e - t.a.e;
  const double den = re * sn - rn * se;
  // Parallel or collinear segments, and overflowing products, give no crossing.
  if (den == 0 || !std::isfinite(den)) return std::nullopt;
  const double qn = t.a.n - s.a.n, qe = t.a.e - s.a.e;
  const double u = (qe * sn - qn * se) / den, v = (qe * rn - qn * re) / den;
  constexpr double m = 1e-9;
  // Both parameters must lie strictly inside (1e-9, 1 − 1e-9), so segments meeting at or near an
  // end do not count. Example: (0,0)–(2,2) against (0,2)–(2,0) gives den = 8 and u = v = 0.5, a
  // crossing at (1,1).
  if (!(u > m && u < 1 - m && v > m && v < 1 - m)) return std::nullopt;
  return lerp(s.a, s.b, u);
}
}  // namespace

// Pairwise test of every segment pair. Above INTERSECTION_LIMIT segments nothing at all is
// returned rather than a partial list. Three lines through one point produce that point more than
// once.
std::vector<WorldPt> snapIntersections(std::span<const SnapSegment> segments) {
  std::vector<WorldPt> out;
  if (segments.size() > INTERSECTION_LIMIT) return out;
  for (std::size_t i = 0; i < segments.size(); ++i)
    for (std::size_t j = i + 1; j < segments.size(); ++j)
      if (auto x = crossing(segments[i], segments[j])) out.push_back(*x);
  return out;
}

// Rounds to three decimals; non-finite values pass through unchanged.
WorldPt snapToMm(WorldPt w) {
  auto r = [](double v) {
    if (!std::isfinite(v)) return v;
    const double x = std::round(v * 1000) / 1000;
    // Comparing with 0 also catches −0.0, so −0.0004 becomes +0.0 rather than −0.0.
    return x == 0 ? 0.0 : x;
  };
  return {r(w.n), r(w.e)};
}

WorldPt snapToGrid(WorldPt w, double step) {
  // A non-positive, NaN or infinite step leaves the point as it was.
  if (!(step > 0) || !std::isfinite(step)) return w;
  auto r = [&](double v) {
    // Example: step 0.5 and v = 1.26 give round(2.52) = 3, so 1.5; a −0.0 result is normalised to
    // +0.0.
    const double x = std::round(v / step) * step;
    return x == 0 ? 0.0 : x;
  };
  return {r(w.n), r(w.e)};
}

// ---- Rubber bands ----------------------------------------------------------------------------

ScreenRect normalisedRect(ScreenPt a, ScreenPt b) {
  // Accepts the two drag corners in any order.
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

bool segmentTouchesRect(ScreenPt a, ScreenPt b, const ScreenRect& r) {
  if (!finite2(a.x, a.y) || !finite2(b.x, b.y)) return false;
  double t0 = 0, t1 = 1;
  // The rectangle is passed as origin plus width and height; the clip parameters are discarded and
  // only the yes/no result is used.
  return clipSegment({a.x, a.y}, {b.x, b.y}, {r.minX, r.minY, r.maxX - r.minX, r.maxY - r.minY}, t0, t1);
}

namespace {
// Window: every vertex inside; crossing: a vertex inside or a side (the closing one when `closed`)
// meeting the rectangle.
bool outlineInRect(std::span<const ScreenPt> s, bool closed, const ScreenRect& r, MarqueeMode mode) {
  // Callers pass at least one point.
  if (mode == MarqueeMode::Window) return std::all_of(s.begin(), s.end(), [&](ScreenPt p) { return r.contains(p); });
  if (std::any_of(s.begin(), s.end(), [&](ScreenPt p) { return r.contains(p); })) return true;
  const std::size_t n = s.size(), segs = closed ? n : n - 1;
  for (std::size_t i = 0; i < segs; ++i)
    if (segmentTouchesRect(s[i], s[(i + 1) % n], r)) return true;
  return false;
}
}  // namespace

// Window mode needs the whole shape inside the rectangle; Crossing mode also accepts any contact.
// Polylines are tested by their vertices and straight sides only, so a bulge that leaves the
// rectangle between vertices is not seen.
bool stringInScreenRect(const ResolvedString& l, const Projection& proj, const ScreenRect& r, MarqueeMode mode) {
  if (l.radius) {
    if (l.vertices.empty() || !finite2(l.vertices[0].n, l.vertices[0].e) || !std::isfinite(*l.radius)) return false;
    const WorldPt cw = vertexAt(l, 0);
    const ScreenPt c = proj.worldToScreen(cw);
    const double rp = circleRadiusPx(cw, *l.radius, proj);
    if (mode == MarqueeMode::Window)
      return c.x - rp >= r.minX && c.x + rp <= r.maxX && c.y - rp >= r.minY && c.y + rp <= r.maxY;
    const double nx = std::clamp(c.x, r.minX, r.maxX), ny = std::clamp(c.y, r.minY, r.maxY);
    const double fx = std::max(std::fabs(c.x - r.minX), std::fabs(c.x - r.maxX));
    const double fy = std::max(std::fabs(c.y - r.minY), std::fabs(c.y - r.maxY));
    // Crossing: the ring meets the rectangle when the rectangle's nearest point is within the
    // radius and its farthest corner is not. Example: centre (0,0), rp = 10 and rectangle ±2 give
    // nearest 0 and farthest 2.83, so false, because the rectangle lies wholly inside the ring.
    return hyp(c.x - nx, c.y - ny) <= rp && hyp(fx, fy) >= rp;
  }
  const std::size_t n = l.vertices.size();
  if (n == 0) return false;
  std::vector<ScreenPt> s;
  s.reserve(n);
  for (std::size_t i = 0; i < n; ++i) s.push_back(proj.worldToScreen(vertexAt(l, i)));
  // The closing side is tested only for closed strings of three or more vertices.
  return outlineInRect(s, l.closed && n >= 3, r, mode);
}

bool hatchInScreenRect(std::span<const WorldPt> ring, const Projection& proj, const ScreenRect& r, MarqueeMode mode) {
  const std::size_t n = ring.size();
  if (n < 3) return false;
  std::vector<ScreenPt> s;
  s.reserve(n);
  for (const WorldPt& w : ring) s.push_back(proj.worldToScreen(w));
  // Crossing also selects a fill that encloses the whole rectangle, detected by testing one
  // rectangle corner against the ring.
  return outlineInRect(s, true, r, mode) ||
         (mode == MarqueeMode::Crossing && screenPolygonContains({r.minX, r.minY}, ring, proj));
}

// ---- Insert vertex, text on a line -----------------------------------------------------------

std::optional<SegmentFoot> nearestSegment(ScreenPt cursor, std::span<const ResolvedString> lines,
                                          const Projection& proj, double tolerance) {
  // Only straight segments are candidates. With `<=`, a later segment at equal distance replaces
  // the earlier one. The foot is placed in world space with the screen parameter t, and the result
  // records the string index and the segment number.
  std::optional<SegmentFoot> best;
  for (const ResolvedString& l : lines) {
    const std::size_t n = l.vertices.size(), segs = segmentCount(l);
    for (std::size_t i = 0; i < segs; ++i) {
      if (bulgeAt(l, i) != 0) continue;
      const WorldPt a = vertexAt(l, i), b = vertexAt(l, (i + 1) % n);
      if (!finite2(a.n, a.e) || !finite2(b.n, b.e)) continue;
      double t = 0;
      const double d = segmentDistance(cursor, proj.worldToScreen(a), proj.worldToScreen(b), &t);
      if (d <= tolerance && (!best || d <= best->px)) {
        const WorldPt w = lerp(a, b, t);
        best = SegmentFoot{l.index, i, w.n, w.e, d};
      }
    }
  }
  return best;
}

std::optional<TangentFoot> nearestStringTangent(ScreenPt cursor, std::span<const ResolvedString> lines,
                                                const Projection& proj, double tolerance) {
  // Finds the straight piece nearest the cursor and returns its foot with the piece's bearing, as
  // a direction for text laid along the string. Circles and curved segments are broken into
  // tessellated pieces, so their bearing is that of the chord under the cursor. On a tie the first
  // piece is kept.
  std::optional<TangentFoot> best;
  auto sub = [&](WorldPt a, WorldPt b) {
    const ScreenPt sa = proj.worldToScreen(a), sb = proj.worldToScreen(b);
    // Pieces that project to a single pixel have no usable screen direction.
    if (sa.x == sb.x && sa.y == sb.y) return;
    const double brg = varnel::bearing({a.n, a.e}, {b.n, b.e});
    if (!std::isfinite(brg)) return;
    double t = 0;
    const double d = segmentDistance(cursor, sa, sb, &t);
    if (d <= tolerance && (!best || d < best->px)) {
      const WorldPt w = lerp(a, b, t);
      best = TangentFoot{w.n, w.e, brg, d};
    }
  };
  for (const ResolvedString& l : lines) {
    if (l.radius) {
      if (l.vertices.empty() || !(*l.radius > 0)) continue;
      // The whole circle is tessellated as a full arc, which uses equal start and end bearings.
      const varnel::Arc full{{l.vertices[0].n, l.vertices[0].e}, *l.radius, 0, 0, false};
      const std::vector<PlanePoint> t = tessellateArc(full, HIT_SAGITTA_M);
      for (std::size_t k = 0; k + 1 < t.size(); ++k) sub({t[k].n, t[k].e}, {t[k + 1].n, t[k + 1].e});
      continue;
    }
    const std::size_t n = l.vertices.size(), segs = segmentCount(l);
    for (std::size_t i = 0; i < segs; ++i) {
      const WorldPt a = vertexAt(l, i), b = vertexAt(l, (i + 1) % n);
      if (!finite2(a.n, a.e) || !finite2(b.n, b.e)) continue;
      const std::vector<WorldPt> t = curvedPieces(a, b, bulgeAt(l, i));
      if (t.empty()) {
        sub(a, b);
      } else {
        for (std::size_t k = 0; k + 1 < t.size(); ++k) sub(t[k], t[k + 1]);
      }
    }
  }
  return best;
}

// ---- Typed overrides -------------------------------------------------------------------------

std::optional<OsnapMode> matchOsnap(std::string_view word) {
  while (!word.empty() && std::isspace(static_cast<unsigned char>(word.front()))) word.remove_prefix(1);
  while (!word.empty() && std::isspace(static_cast<unsigned char>(word.back()))) word.remove_suffix(1);
  // Input is trimmed, limited to 16 characters (longer than any alias) and lowercased, so "
  // MidPoint " matches Mid. Rows pad their alias slots with empty strings, which the match skips.
  if (word.size() > 16) return std::nullopt;
  std::string w(word);
  for (char& ch : w) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  struct Row {
    OsnapMode m;
    std::array<std::string_view, 4> words;
  };
  static constexpr Row rows[] = {
      {OsnapMode::Nod, {"nod", "node", "pt", "point"}},
      {OsnapMode::End, {"end", "endp", "endpoint", ""}},
      {OsnapMode::Mid, {"mid", "midp", "midpoint", ""}},
      {OsnapMode::Nea, {"nea", "near", "nearest", ""}},
      {OsnapMode::Cen, {"cen", "cent", "center", "centre"}},
      {OsnapMode::Int, {"int", "inter", "intersect", "intersection"}},
  };
  if (w.empty()) return std::nullopt;
  for (const Row& r : rows)
    for (std::string_view x : r.words)
      if (!x.empty() && x == w) return r.m;
  return std::nullopt;
}

// Indexed by enum value, so this order must follow OsnapMode's values.
std::string_view osnapModeName(OsnapMode m) {
  static constexpr std::string_view names[] = {"nod", "end", "mid", "nea", "cen", "int"};
  return names[static_cast<int>(m)];
}

namespace {
double wdist(WorldPt a, WorldPt b) { return hyp(a.n - b.n, a.e - b.e); }

// Foot of p on a world segment, clamped.
WorldPt worldFoot(WorldPt p, WorldPt a, WorldPt b) {
  const double dn = b.n - a.n, de = b.e - a.e, l2 = dn * dn + de * de;
  // The negated test also returns a for a NaN length.
  if (!(l2 > 0)) return a;
  return lerp(a, b, std::clamp(((p.n - a.n) * dn + (p.e - a.e) * de) / l2, 0.0, 1.0));
}
}  // namespace

// An arc is attached only for a finite, non-zero bulge that arcFromBulge accepts; otherwise the
// segment stays straight.
TypedSegment typedSegment(WorldPt a, WorldPt b, double bulge) {
  TypedSegment s{a, b, std::nullopt};
  if (bulge != 0 && std::isfinite(bulge))
    if (auto arc = arcFromBulge({a.n, a.e}, {b.n, b.e}, bulge)) s.arc = *arc;
  return s;
}

// On an arc, the foot is the radial projection when the cursor's bearing from the centre falls
// within the sweep; otherwise it is the nearer endpoint. Straight segments use the clamped
// perpendicular foot.
WorldPt typedFoot(const TypedSegment& s, WorldPt p) {
  if (s.arc) {
    const double brg = varnel::bearing(s.arc->centre, {p.n, p.e});
    if (std::isfinite(brg) && arcContainsBearing(*s.arc, brg)) {
      const PlanePoint f = polar(s.arc->centre, brg, s.arc->radius);
      return {f.n, f.e};
    }
    return wdist(p, s.a) <= wdist(p, s.b) ? s.a : s.b;
  }
  return worldFoot(p, s.a, s.b);
}

WorldPt typedMid(const TypedSegment& s) {
  if (s.arc) {
    const PlanePoint m = arcMidpoint(*s.arc);
    return {m.n, m.e};
  }
  return lerp(s.a, s.b, 0.5);
}

// Uses the same segment enumeration as hit testing and skips segments with a non-finite end.
void forEachTypedSegment(std::span<const ResolvedString> lines, const std::function<void(const TypedSegment&)>& f) {
  for (const ResolvedString& l : lines) {
    const std::size_t n = l.vertices.size(), segs = segmentCount(l);
    for (std::size_t i = 0; i < segs; ++i) {
      const WorldPt a = vertexAt(l, i), b = vertexAt(l, (i + 1) % n);
      if (finite2(a.n, a.e) && finite2(b.n, b.e)) f(typedSegment(a, b, bulgeAt(l, i)));
    }
  }
}

// Circles give their centre. Closed polylines give the plain mean of their vertices, not the area
// centroid; a closed single vertex gives itself, and open or two-vertex strings give none.
// Example: (0,0),(0,4),(2,4),(2,0) gives (1,2).
std::optional<WorldPt> lineCentre(const ResolvedString& l) {
  if (l.radius) {
    if (l.vertices.empty() || !finite2(l.vertices[0].n, l.vertices[0].e)) return std::nullopt;
    return vertexAt(l, 0);
  }
  if (!l.closed) return std::nullopt;
  if (l.vertices.size() == 1) return vertexAt(l, 0);
  if (l.vertices.size() < 3) return std::nullopt;
  // Mean about the first vertex, so MGA magnitudes keep their digits.
  const WorldPt o = vertexAt(l, 0);
  double sn = 0, se = 0;
  for (const auto& v : l.vertices) sn += v.n - o.n, se += v.e - o.e;
  const double k = static_cast<double>(l.vertices.size());
  const WorldPt c{o.n + sn / k, o.e + se / k};
  if (!finite2(c.n, c.e)) return std::nullopt;
  return c;
}

// Treats both segments as infinite lines through their end points, using the chord even when an
// arc is attached. |den| below 1e-9 (near-parallel) or NaN gives none, and the threshold is
// absolute, so very short segments can be rejected as well.
std::optional<WorldPt> infiniteCrossing(const TypedSegment& s, const TypedSegment& t) {
  const double rn = s.b.n - s.a.n, re = s.b.e - s.a.e, sn = t.b.n - t.a.n, se = t.b.e - t.a.e;
  const double den = re * sn - rn * se;
  if (!(std::fabs(den) >= 1e-9)) return std::nullopt;
  const double qn = t.a.n - s.a.n, qe = t.a.e - s.a.e;
  const double u = (qe * sn - qn * se) / den;
  const WorldPt x = lerp(s.a, s.b, u);
  if (!finite2(x.n, x.e)) return std::nullopt;
  return x;
}

// Resolves a typed override purely in world space, with no aperture. Nod takes the nearest point,
// with its id when p.index falls within `ids`. Cen takes the nearest lineCentre. Every other mode
// gathers each segment with its distance to the cursor's foot and defers to resolveOverSegments.
std::optional<OsnapPick> resolveOsnap(OsnapMode mode, WorldPt cursor, std::span<const ResolvedString> lines,
                                      std::span<const PickPoint> points, std::span<const Str> ids) {
  if (!finite2(cursor.n, cursor.e)) return std::nullopt;
  if (mode == OsnapMode::Nod) {
    std::optional<OsnapPick> best;
    double bd = 0;
    for (const PickPoint& p : points) {
      if (!finite2(p.n, p.e)) continue;
      const double d = wdist(cursor, {p.n, p.e});
      if (!best || d < bd) best = OsnapPick{p.n, p.e, p.index < ids.size() ? ids[p.index] : Str()}, bd = d;
    }
    return best;
  }
  if (mode == OsnapMode::Cen) {
    std::optional<OsnapPick> best;
    double bd = 0;
    for (const ResolvedString& l : lines)
      if (auto c = lineCentre(l)) {
        const double d = wdist(cursor, *c);
        if (!best || d < bd) best = OsnapPick{c->n, c->e, Str()}, bd = d;
      }
    return best;
  }
  std::vector<std::pair<double, TypedSegment>> segs;
  forEachTypedSegment(lines, [&](const TypedSegment& s) { segs.push_back({wdist(cursor, typedFoot(s, cursor)), s}); });
  if (segs.empty()) return std::nullopt;
  return resolveOverSegments(mode, cursor, segs);
}

std::optional<OsnapPick> resolveOverSegments(OsnapMode mode, WorldPt cursor,
                                             std::vector<std::pair<double, TypedSegment>>& segs) {
  if (segs.empty()) return std::nullopt;
  // End ignores the precomputed distances and takes the closest endpoint of any segment.
  if (mode == OsnapMode::End) {
    std::optional<WorldPt> best;
    double bd = 0;
    for (const auto& [d, s] : segs)
      for (WorldPt p : {s.a, s.b}) {
        const double dp = wdist(cursor, p);
        if (!best || dp < bd) best = p, bd = dp;
      }
    return OsnapPick{best->n, best->e, Str()};
  }
  if (mode == OsnapMode::Mid || mode == OsnapMode::Nea) {
    std::size_t bi = 0;
    // Mid and Nea first pick the segment with the smallest foot distance (the first on a tie),
    // then take its midpoint or foot.
    for (std::size_t i = 1; i < segs.size(); ++i)
      if (segs[i].first < segs[bi].first) bi = i;
    const WorldPt w = mode == OsnapMode::Mid ? typedMid(segs[bi].second) : typedFoot(segs[bi].second, cursor);
    return OsnapPick{w.n, w.e, Str()};
  }
  // Int: the nearest few segments, in (distance, order); every pair's infinite-line crossing.
  const std::size_t k = std::min(TYPED_INT_POOL, segs.size());
  // Any remaining mode is treated as Int. The caller's vector is reordered in place; the stable
  // sort keeps enumeration order among equal distances, so the pool of TYPED_INT_POOL nearest
  // segments is deterministic.
  std::stable_sort(segs.begin(), segs.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::optional<WorldPt> best;
  double bd = 0;
  for (std::size_t i = 0; i < k; ++i)
    for (std::size_t j = i + 1; j < k; ++j)
      if (auto x = infiniteCrossing(segs[i].second, segs[j].second)) {
        const double d = wdist(cursor, *x);
        if (!best || d < bd) best = x, bd = d;
      }
  if (!best) return std::nullopt;
  return OsnapPick{best->n, best->e, Str()};
}

// ---- Constraints -----------------------------------------------------------------------------

std::optional<ConstrainedPoint> polarSnap(WorldPt anchor, WorldPt target, double stepDeg) {
  // The bearing from anchor to target is rounded to the nearest multiple of stepDeg while the
  // distance is kept. Example: step 15 and bearing 40 give round(2.67) = 3, so 45.
  if (!(stepDeg > 0) || !std::isfinite(stepDeg) || !finite2(anchor.n, anchor.e) || !finite2(target.n, target.e))
    return std::nullopt;
  // Coincident points have no bearing.
  if (anchor.n == target.n && anchor.e == target.e) return std::nullopt;
  const double brg = varnel::bearing({anchor.n, anchor.e}, {target.n, target.e});
  const double dist = wdist(anchor, target);
  const double r = normaliseBearing(std::round(brg / stepDeg) * stepDeg);
  const PlanePoint p = polar({anchor.n, anchor.e}, r, dist);
  return ConstrainedPoint{p.n, p.e, r};
}

// Snaps the direction to be parallel to the closest segment, keeping the distance from the anchor.
std::optional<ConstrainedPoint> parallelSnap(WorldPt anchor, WorldPt target, std::span<const SnapSegment> segments,
                                             double toleranceDeg) {
  if (!finite2(anchor.n, anchor.e) || !finite2(target.n, target.e)) return std::nullopt;
  const double dist = wdist(anchor, target);
  if (!(dist >= 1e-9)) return std::nullopt;
  const double brg = varnel::bearing({anchor.n, anchor.e}, {target.n, target.e});
  std::optional<double> bestBrg;
  double bestDiff = 0;
  for (const SnapSegment& s : segments) {
    if (s.a.n == s.b.n && s.a.e == s.b.e) continue;
    const double sb = varnel::bearing({s.a.n, s.a.e}, {s.b.n, s.b.e});
    if (!std::isfinite(sb)) continue;
    // Both a segment's bearing and its reverse are tried, so either direction of travel counts as
    // parallel.
    for (double cand : {sb, normaliseBearing(sb + 180)}) {
      // Folds the signed difference into 0..180. Example: cand 10 and brg 355 give fmod(195, 360)
      // − 180 = 15°.
      double diff = std::fabs(std::fmod(cand - brg + 540.0, 360.0) - 180.0);
      // Must be strictly under the tolerance; the smallest difference wins and the earlier
      // candidate is kept on a tie.
      if (diff < toleranceDeg && (!bestBrg || diff < bestDiff)) bestBrg = cand, bestDiff = diff;
    }
  }
  if (!bestBrg) return std::nullopt;
  const PlanePoint p = polar({anchor.n, anchor.e}, *bestBrg, dist);
  return ConstrainedPoint{p.n, p.e, *bestBrg};
}

// ---- Running-snap settings -------------------------------------------------------------------

std::span<const OsnapModeInfo> osnapModes() {
  // The modes offered in the settings. The order drives what saveOsnaps writes and what
  // enabledCount and the tooltip total count; Parallel, Grid and Polar are not listed.
  static constexpr OsnapModeInfo modes[] = {
      {SnapKind::Vertex, "Node / endpoint"}, {SnapKind::Midpoint, "Midpoint"},
      {SnapKind::Centre, "Centre"},          {SnapKind::Intersection, "Intersection"},
      {SnapKind::Perpendicular, "Perpendicular"}, {SnapKind::Edge, "Nearest"},
      {SnapKind::Extension, "Extension"},
  };
  return modes;
}

namespace {
// Kinds introduced after the first release, switched on once for a stored set that predates them.
constexpr SnapKind ONE_TIME_ADDITIONS[] = {SnapKind::Centre};
}  // namespace

// Unparseable or non-object input gives the default settings. "on" counts as on unless it is
// literally false. A "modes" array replaces the default set, ignoring unknown names and kinds
// outside ALL_OBJECT_SNAPS. Each one-time addition missing from "addedModes" is then switched on.
// Example: {"modes":["vertex"]} loads vertex plus centre.
OsnapSettings loadOsnaps(std::string_view stored) {
  OsnapSettings s;
  rapidjson::Document doc;
  if (!parseJson(doc, stored) || !doc.IsObject()) return s;
  if (auto it = doc.FindMember("on"); it != doc.MemberEnd()) s.on = !it->value.IsFalse();
  if (auto it = doc.FindMember("modes"); it != doc.MemberEnd() && it->value.IsArray()) {
    s.modes = 0;
    for (const auto& v : it->value.GetArray())
      if (v.IsString())
        if (auto k = snapKindFrom({v.GetString(), v.GetStringLength()}); k && (snapBit(*k) & ALL_OBJECT_SNAPS))
          s.modes |= snapBit(*k);
  }
  SnapKinds added = 0;
  if (auto it = doc.FindMember("addedModes"); it != doc.MemberEnd() && it->value.IsArray())
    for (const auto& v : it->value.GetArray())
      if (v.IsString())
        if (auto k = snapKindFrom({v.GetString(), v.GetStringLength()})) added |= snapBit(*k);
  // This runs even when "modes" is absent, adding the kind to the defaults.
  for (SnapKind k : ONE_TIME_ADDITIONS)
    if (!(added & snapBit(k))) s.modes |= snapBit(k);
  return s;
}

// Writes only kinds that osnapModes lists, in that order. It also writes every one-time addition
// into addedModes, so a kind the user later turns off is not forced back on at the next load.
std::string saveOsnaps(const OsnapSettings& s) {
  std::string out = s.on ? "{\"on\":true,\"modes\":[" : "{\"on\":false,\"modes\":[";
  bool first = true;
  for (const OsnapModeInfo& m : osnapModes())
    if (s.modes & snapBit(m.kind)) {
      if (!first) out += ',';
      first = false;
      appendJsonString(out, snapKindName(m.kind));
    }
  out += "],\"addedModes\":[";
  first = true;
  for (SnapKind k : ONE_TIME_ADDITIONS) {
    if (!first) out += ',';
    first = false;
    appendJsonString(out, snapKindName(k));
  }
  out += "]}";
  return out;
}

// Counts only kinds that osnapModes lists, matching the denominator in osnapTooltip.
int enabledCount(SnapKinds k) {
  int c = 0;
  for (const OsnapModeInfo& m : osnapModes()) c += (k & snapBit(m.kind)) != 0;
  return c;
}

// Example text: "Object snap ON — 3/7 modes. Click for options."
std::string osnapTooltip(const OsnapSettings& s) {
  return std::string("Object snap ") + (s.on ? "ON" : "OFF") + " \u2014 " + std::to_string(enabledCount(s.modes)) +
         "/" + std::to_string(osnapModes().size()) + " modes. Click for options.";
}

}  // namespace varnel::draw
