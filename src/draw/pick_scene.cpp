/*
 * Builds a pick-time snapshot of a drawn scene once and answers hit tests, snaps, typed overrides,
 * label, fill, block and rubber-band queries from it without scanning everything. A uniform grid
 * SpatialIndex over world boxes is the pre-filter. Points, line pieces (one per segment or
 * circle), arc circles and snap centres each get their own index. Each query turns its screen
 * tolerance into a world box, collects candidates and hands them in job order to the exhaustive
 * functions of pick.h, so the answer matches a full scan. pieceLine_, pieceSnap_, annotationIndex_
 * and bodyIndex_ map the compact lists back to positions in lines_, snapSegments_ and the job.
 */
#include "draw/pick_scene.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "draw/text.h"
#include "geom/arc.h"

namespace varnel::draw {

namespace {

bool finite2(double a, double b) { return std::isfinite(a) && std::isfinite(b); }
// True only when all four bounds are finite. A box failing it stays in boxes_ so item numbers keep
// their positions, but it is placed in no cell.
bool finiteBox(const WorldBounds& b) {
  return std::isfinite(b.minN) && std::isfinite(b.maxN) && std::isfinite(b.minE) && std::isfinite(b.maxE);
}
// Closed overlap test: boxes that only touch at an edge or a corner still meet, so a zero-size
// point box lying on a query's border is found.
bool meets(const WorldBounds& a, const WorldBounds& b) {
  return a.minN <= b.maxN && a.maxN >= b.minN && a.minE <= b.maxE && a.maxE >= b.minE;
}
WorldBounds boxOf(WorldPt a, WorldPt b) {
  return {std::min(a.n, b.n), std::max(a.n, b.n), std::min(a.e, b.e), std::max(a.e, b.e)};
}
double hyp(double x, double y) { return std::sqrt(x * x + y * y); }

// The value at fraction q of the finite values (nth_element on a copy).
double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  // k = floor(q·(size−1)), clamped to the last element. With 100 values and q = 0.98, k =
  // floor(97.02) = 97, the 98th smallest. The vector is taken by value, so nth_element reorders
  // only the copy.
  const std::size_t k = std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size() - 1)));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

// Cell coordinates are clamped to ±2^40, so a huge or infinite quotient still gives an ordered
// key, and the sentinel row KEY_LIMIT + 1 stays above every real row.
constexpr std::int64_t KEY_LIMIT = std::int64_t(1) << 40;
std::int64_t cellCoord(double v) {
  // The negated comparisons also send NaN to the lowest row rather than into a floating-to-integer
  // cast.
  if (!(v > -static_cast<double>(KEY_LIMIT))) return -KEY_LIMIT;
  if (!(v < static_cast<double>(KEY_LIMIT))) return KEY_LIMIT;
  return static_cast<std::int64_t>(std::floor(v));
}

}  // namespace

// ---- SpatialIndex ----------------------------------------------------------------------------

SpatialIndex::Key SpatialIndex::keyOf(double n, double e) const {
  // Row (y) comes from northing and column (x) from easting, counted in whole cells from the
  // data's minimum corner, so every finite item lands at row and column 0 or above.
  return {cellCoord((n - originN_) / cell_), cellCoord((e - originE_) / cell_)};
}

// Each point becomes a zero-size box, so a point's position in `pts` is the item number every
// query returns.
SpatialIndex SpatialIndex::buildPoints(std::span<const WorldPt> pts, double cell) {
  std::vector<WorldBounds> boxes;
  boxes.reserve(pts.size());
  for (const WorldPt& p : pts) boxes.push_back({p.n, p.n, p.e, p.e});
  return build(boxes, cell);
}

SpatialIndex SpatialIndex::build(std::span<const WorldBounds> boxes, double cell) {
  SpatialIndex ix;
  // All boxes are kept, so an item number is always the caller's position. Only finite boxes count
  // toward count_, the cell size and the origin.
  ix.boxes_.assign(boxes.begin(), boxes.end());
  std::vector<double> ns, es;
  ns.reserve(boxes.size());
  es.reserve(boxes.size());
  double minN = std::numeric_limits<double>::infinity(), minE = minN;
  for (const WorldBounds& b : boxes) {
    if (!finiteBox(b)) continue;
    ns.push_back((b.minN + b.maxN) / 2);
    es.push_back((b.minE + b.maxE) / 2);
    minN = std::min(minN, b.minN);
    minE = std::min(minE, b.minE);
  }
  ix.count_ = ns.size();
  if (!(cell > 0) || !std::isfinite(cell)) {
    cell = 1;
    if (ns.size() >= 2) {
      // The bulk of the data sets the cell, so an outlier far away does not coarsen every cell.
      const double dn = quantile(ns, 0.98) - quantile(ns, 0.02), de = quantile(es, 0.98) - quantile(es, 0.02);
      const double diag = hyp(dn, de);
      // Cell = diagonal of the central 96 % of item centres divided by √count. For example, 10 000
      // points spread evenly over 1 000 m by 1 000 m give dn ≈ de ≈ 960 m, a diagonal of about 1
      // 358 m and a cell of about 13.6 m. With fewer than two items or no spread the cell stays 1.
      if (diag > 0 && std::isfinite(diag)) cell = std::max(1e-6, diag / std::sqrt(static_cast<double>(ns.size())));
    }
  }
  ix.cell_ = cell;
  // With nothing finite there are no keys and start_ = {0}, so visitCells returns at once and
  // every query is empty.
  if (ix.count_ == 0) {
    ix.start_ = {0};
    return ix;
  }
  ix.originN_ = minN;
  ix.originE_ = minE;
  // An item covering many cells is listed in each; past a cap it is split no further and listed in
  // the cells of its corners' rows only, which still finds it for any box meeting its own box
  // because such items are also kept in a short list checked by box (few, long segments).
  struct Entry {
    Key k;
    std::uint32_t item;
  };
  std::vector<Entry> entries;
  entries.reserve(ix.count_);
  constexpr std::int64_t MAX_CELLS = 256;
  std::vector<std::uint32_t> wide;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const WorldBounds& b = boxes[i];
    if (!finiteBox(b)) continue;
    const Key lo = ix.keyOf(b.minN, b.minE), hi = ix.keyOf(b.maxN, b.maxE);
    // A box spanning rows 2..4 and columns 5..6 covers 3 × 2 = 6 cells.
    const std::int64_t cells = (hi.y - lo.y + 1) * (hi.x - lo.x + 1);
    // More than 256 cells, or a count that is not positive, sends the item to the wide list
    // instead of the grid.
    if (cells > MAX_CELLS || cells <= 0) {
      wide.push_back(static_cast<std::uint32_t>(i));
      continue;
    }
    for (std::int64_t y = lo.y; y <= hi.y; ++y)
      for (std::int64_t x = lo.x; x <= hi.x; ++x) entries.push_back({{y, x}, static_cast<std::uint32_t>(i)});
  }
  // The wide items share one sentinel cell beyond every real one, visited on every query.
  for (std::uint32_t w : wide) entries.push_back({{KEY_LIMIT + 1, 0}, w});
  // Sorting by (key, item) groups each cell's items in ascending item order. Keys order row first,
  // then column, so visitCells can binary-search within a row.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.k < b.k || (a.k == b.k && a.item < b.item); });
  ix.items_.reserve(entries.size());
  // Compressed layout: keys_ holds each occupied cell once, and items_[start_[c] .. start_[c + 1])
  // is cell c's slice. The final start_ entry closes the last slice.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i == 0 || !(entries[i].k == entries[i - 1].k)) {
      ix.keys_.push_back(entries[i].k);
      ix.start_.push_back(static_cast<std::uint32_t>(i));
    }
    ix.items_.push_back(entries[i].item);
  }
  ix.start_.push_back(static_cast<std::uint32_t>(entries.size()));
  return ix;
}

template <class F>
void SpatialIndex::visitCells(const WorldBounds& q, F f) const {
  if (keys_.empty()) return;
  const std::size_t cells = keys_.size();
  // The wide items.
  if (keys_.back().y == KEY_LIMIT + 1) f(cells - 1);
  if (!finiteBox(q)) return;
  const Key lo = keyOf(q.minN, q.minE), hi = keyOf(q.maxN, q.maxE);
  // The number of occupied grid cells, not counting the sentinel.
  const std::size_t real = keys_.back().y == KEY_LIMIT + 1 ? cells - 1 : cells;
  const double rows = static_cast<double>(hi.y) - static_cast<double>(lo.y) + 1;
  if (rows > static_cast<double>(real)) {
    // A box taller than the index is long: walk the occupied cells instead of the rows.
    for (std::size_t c = 0; c < real; ++c)
      if (keys_[c].y >= lo.y && keys_[c].y <= hi.y && keys_[c].x >= lo.x && keys_[c].x <= hi.x) f(c);
    return;
  }
  // Each query row costs one binary search for its first occupied cell at or after column lo.x,
  // then a walk along that row up to hi.x.
  for (std::int64_t y = lo.y; y <= hi.y; ++y) {
    auto it = std::lower_bound(keys_.begin(), keys_.begin() + static_cast<std::ptrdiff_t>(real), Key{y, lo.x});
    for (; it != keys_.begin() + static_cast<std::ptrdiff_t>(real) && it->y == y && it->x <= hi.x; ++it)
      f(static_cast<std::size_t>(it - keys_.begin()));
  }
}

std::vector<std::uint32_t> SpatialIndex::within(const WorldBounds& q) const {
  std::vector<std::uint32_t> out;
  // An item listed in several cells is visited once per cell. The exact box test drops items that
  // merely share a cell with the query, and sorting with unique leaves each item once, in
  // ascending item number.
  visitCells(q, [&](std::size_t c) {
    for (std::uint32_t k = start_[c]; k < start_[c + 1]; ++k) {
      const std::uint32_t item = items_[k];
      if (meets(boxes_[item], q)) out.push_back(item);
    }
  });
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<std::uint32_t> SpatialIndex::near(WorldPt c, double radius) const {
  // A negative, NaN or infinite radius, or a non-finite centre, gives an empty result.
  if (!(radius >= 0) || !std::isfinite(radius) || !finite2(c.n, c.e)) return {};
  std::vector<std::uint32_t> out = within({c.n - radius, c.n + radius, c.e - radius, c.e + radius});
  // The square query is a superset, so items are then kept by centre distance. With radius 5
  // around (0,0), an item centred at (4,4) lies in the square but is dropped at 5.66.
  std::erase_if(out, [&](std::uint32_t i) {
    const WorldBounds& b = boxes_[i];
    // Distance is measured to the box centre: exact for a point box, while a long item is judged
    // by its middle, not its nearest part.
    return !(hyp((b.minN + b.maxN) / 2 - c.n, (b.minE + b.maxE) / 2 - c.e) <= radius);
  });
  return out;
}

std::optional<std::uint32_t> SpatialIndex::nearest(WorldPt c, double radius) const {
  std::optional<std::uint32_t> best;
  double bd = 0;
  for (std::uint32_t i : near(c, radius)) {
    const WorldBounds& b = boxes_[i];
    const double d = hyp((b.minN + b.maxN) / 2 - c.n, (b.minE + b.maxE) / 2 - c.e);
    // Strict < keeps the first of equal distances, and near() lists in ascending item number, so a
    // tie goes to the lowest item.
    if (!best || d < bd) best = i, bd = d;
  }
  return best;
}

// ---- PickScene -------------------------------------------------------------------------------

std::shared_ptr<const PickScene> PickScene::build(std::shared_ptr<const Scene> scene) {
  // Everything the queries need is copied or derived here, so later queries only read the
  // PickScene. The scene pointer is kept for blockAt and box, which read its block instances.
  auto ps = std::make_shared<PickScene>();
  ps->scene_ = scene;
  const Scene& s = *scene;
  const Project& p = *s.job();
  const LayerIndex layers(p.layers);

  // Points, in job order (the scene lists them so, unless reordered for drawing).
  ps->points_.reserve(s.points.size());
  for (const Scene::PointSlot& slot : s.points)
    ps->points_.push_back({slot.n, slot.e, slot.index, !s.pointLooks[slot.look].none});
  // Sorting by job index keeps points_ in job order, so hit ties and typed NOD picks fall as in a
  // full scan, and ambiguous() can binary-search by index. The point index is built from this
  // order, so its item numbers are positions in points_.
  auto byIndex = [](const PickPoint& a, const PickPoint& b) { return a.index < b.index; };
  if (!std::is_sorted(ps->points_.begin(), ps->points_.end(), byIndex))
    std::sort(ps->points_.begin(), ps->points_.end(), byIndex);
  {
    std::vector<WorldPt> pts;
    pts.reserve(ps->points_.size());
    for (const PickPoint& q : ps->points_) pts.push_back({q.n, q.e});
    ps->pointIndex_ = SpatialIndex::buildPoints(pts);
  }

  // Lines with their bulges, resolved again from the job (the scene keeps only tessellations).
  {
    std::vector<std::uint32_t> visible;
    // Visible lines are resolved again in ascending job index. A line that fails to resolve is
    // left out, so a position in lines_ need not equal its job index; ResolvedString::index keeps
    // that.
    for (const Scene::LineSlot& slot : s.lines) visible.push_back(slot.index);
    std::sort(visible.begin(), visible.end());
    PointIndex byId(p.points);
    ResolvedString r;
    for (std::uint32_t i : visible)
      if (resolveString(byId, p.strings[i], i, true, r)) ps->lines_.push_back(r);
  }
  // Pieces for the hit test: each segment (curved ones by their arc's box), each circle.
  std::vector<WorldBounds> pieces;
  std::uint32_t nextSnap = 0;
  for (std::size_t li = 0; li < ps->lines_.size(); ++li) {
    const ResolvedString& l = ps->lines_[li];
    // A circle is one piece, boxed by its radius around its first vertex (its centre), and is
    // never a snap segment. A circle with no vertices is skipped.
    if (l.radius) {
      if (l.vertices.empty()) continue;
      const double r = *l.radius;
      pieces.push_back({l.vertices[0].n - r, l.vertices[0].n + r, l.vertices[0].e - r, l.vertices[0].e + r});
      ps->pieceLine_.push_back(static_cast<std::uint32_t>(li));
      ps->pieceSnap_.push_back(NO_SNAP);
      continue;
    }
    const std::size_t n = l.vertices.size();
    if (n < 2) continue;
    // A closed line with 3 or more vertices adds the closing segment. A closed triangle gives 3
    // segments and an open 3-vertex line gives 2.
    const std::size_t segs = l.closed && n >= 3 ? n : n - 1;
    for (std::size_t i = 0; i < segs; ++i) {
      const WorldPt a{l.vertices[i].n, l.vertices[i].e}, b{l.vertices[(i + 1) % n].n, l.vertices[(i + 1) % n].e};
      WorldBounds box = boxOf(a, b);
      // A missing or short bulge list counts as straight.
      const double bulge = l.bulges && i < l.bulges->size() ? (*l.bulges)[i] : 0;
      if (bulge != 0 && std::isfinite(bulge))
        if (auto arc = arcFromBulge({a.n, a.e}, {b.n, b.e}, bulge)) {
          // The arc lies within its circle's box; generous but exact enough for a superset.
          const double r = arc->radius;
          box = {arc->centre.n - r, arc->centre.n + r, arc->centre.e - r, arc->centre.e + r};
        }
      pieces.push_back(box);
      ps->pieceLine_.push_back(static_cast<std::uint32_t>(li));
      // Straight segments are the snap segments, in the same order snapSegmentsOf lists them.
      const bool straight = !(bulge != 0 && std::isfinite(bulge)) && std::isfinite(box.minN) && std::isfinite(box.minE) &&
                            std::isfinite(box.maxN) && std::isfinite(box.maxE);
      // nextSnap counts only straight segments with finite boxes, so pieceSnap_ holds a piece's
      // position in snapSegments_. Circles and curved segments get NO_SNAP.
      ps->pieceSnap_.push_back(straight ? nextSnap++ : NO_SNAP);
    }
  }
  ps->pieceIndex_ = SpatialIndex::build(pieces);

  // Snap sources.
  ps->snapSegments_ = snapSegmentsOf(ps->lines_);
  ps->arcs_ = snapArcsOf(ps->lines_);
  {
    std::vector<WorldBounds> b;
    for (const SnapArc& a : ps->arcs_)
      b.push_back({a.centre.n - a.radius, a.centre.n + a.radius, a.centre.e - a.radius, a.centre.e + a.radius});
    // Each arc is indexed by its whole circle's box, so the filter ignores its sweep and
    // nearestSnap decides.
    ps->arcIndex_ = SpatialIndex::build(b);
  }
  ps->centres_ = snapCentresOf(ps->lines_);
  ps->centreIndex_ = SpatialIndex::buildPoints(ps->centres_);
  // Intersections are computed once over every straight snap segment and passed whole to each snap
  // query, unfiltered by the cursor.
  ps->intersections_ = snapIntersections(ps->snapSegments_);

  // Block instances: visible nodes, the insertion point when anything is drawn, visible segments.
  for (const BlockInstance& inst : s.blocks) {
    // Set by any part on a visible layer. Only then is the insertion point offered as a snap
    // vertex, so an instance with every part hidden adds nothing.
    bool drawn = false;
    for (const InstanceLine& l : inst.lines) {
      if (layerIsHidden(layers, l.part.layer)) continue;
      drawn = true;
      const std::size_t n = l.vertices.size();
      // Block geometry is not indexed: snap() appends all of it to every query.
      for (const WorldPt& v : l.vertices) ps->blockVertices_.push_back({v.n, v.e, Str()});
      if (n >= 2) {
        const std::size_t segs = l.closed && n >= 3 ? n : n - 1;
        for (std::size_t i = 0; i < segs; ++i) ps->blockSegments_.push_back({l.vertices[i], l.vertices[(i + 1) % n]});
      }
    }
    for (const InstancePoint& ip : inst.points) {
      if (layerIsHidden(layers, ip.part.layer)) continue;
      drawn = true;
      ps->blockVertices_.push_back({ip.at.n, ip.at.e, Str()});
    }
    if (drawn) ps->blockVertices_.push_back({inst.at.n, inst.at.e, Str()});
  }

  for (std::uint32_t i : s.annotations) {
    // These are pointers into the job's annotations; annotationIndex_ maps a position here back to
    // the job index.
    ps->annotations_.push_back(&p.annotations[i]);
    ps->annotationIndex_.push_back(i);
  }
  for (const Scene::HatchSlot& h : s.hatches) {
    // Wipeouts and rings of fewer than three vertices are not pickable bodies.
    if (h.wipeout || h.count < 3) continue;
    HatchBody body{p.hatches[h.index].id, {}};
    // The ring is the slice [first, first + count) of the scene's shared hatch vertex list.
    body.ring.assign(s.hatchVertices.begin() + h.first, s.hatchVertices.begin() + h.first + h.count);
    ps->bodies_.push_back(std::move(body));
    ps->bodyIndex_.push_back(h.index);
  }
  // The extent bounds the outward typed search and the row query in closedStringAt.
  ps->extent_ = s.liveBounds();
  return ps;
}

Str PickScene::pointId(std::size_t jobIndex) const {
  const Project& p = project();
  // An index outside the job's points gives an empty Str.
  return jobIndex < p.points.size() ? p.points[jobIndex].pt : Str();
}

WorldBounds PickScene::worldBox(ScreenPt c, double r, const Projection& proj) const {
  // The four corners of the screen square of half-size r are mapped to world and bounded, so a
  // rotated projection still gives a world box holding the whole square. When the accumulator
  // yields nothing, the box is NaN and meets nothing.
  BoundsAcc acc;
  for (ScreenPt s : {ScreenPt{c.x - r, c.y - r}, ScreenPt{c.x + r, c.y - r}, ScreenPt{c.x - r, c.y + r},
                     ScreenPt{c.x + r, c.y + r}}) {
    const WorldPt w = proj.screenToWorld(s);
    acc.add(w.n, w.e);
  }
  return acc.get().value_or(WorldBounds{NAN, NAN, NAN, NAN});
}

std::vector<std::uint32_t> PickScene::linesNear(const WorldBounds& b) const {
  std::vector<std::uint32_t> out;
  // Each piece maps to its line's position. Sorting and de-duplicating visits each line once and
  // in job order, as a full scan would.
  for (std::uint32_t piece : pieceIndex_.within(b)) out.push_back(pieceLine_[piece]);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

template <class F>
void PickScene::forLines(const std::vector<std::uint32_t>* slots, F f) const {
  if (!slots) {
    for (const ResolvedString& l : lines_) f(l);
    return;
  }
  for (std::uint32_t s : *slots) f(lines_[s]);
}

namespace {
// A scale that is not positive and finite makes screen-to-world boxes meaningless, so every query
// below then scans everything.
bool usable(const Projection& proj) { return proj.scale > 0 && std::isfinite(proj.scale); }
}  // namespace

std::vector<Hit> PickScene::hitTest(ScreenPt c, const Projection& proj, const HitOptions& opt, bool fullScan) const {
  fullScan = fullScan || !usable(proj);
  struct Ranked {
    Hit h;
    bool marker;
  };
  std::vector<Ranked> hits;
  // Distance is in screen pixels through proj, so the tolerance is the same at any zoom.
  auto testPoint = [&](const PickPoint& p) {
    const ScreenPt s = proj.worldToScreen({p.n, p.e});
    const double d = hyp(s.x - c.x, s.y - c.y);
    if (d <= opt.pointPx) hits.push_back({{Hit::Point, p.index, d}, p.marker});
  };
  std::vector<std::uint32_t> slots;
  if (fullScan) {
    for (const PickPoint& p : points_) testPoint(p);
  } else {
    // Only a point within the tolerance can be a hit: a box of that half-size (plus a pixel for
    // rounding) is the whole candidate set, a ninth of the wider superset radius on a dense plan.
    for (std::uint32_t i : pointIndex_.within(worldBox(c, opt.pointPx + 1, proj)))
      testPoint(points_[i]);
    // Pieces are a superset, with curved segments boxed by their whole circle, so
    // lineScreenDistance makes the real decision.
    slots = linesNear(worldBox(c, opt.linePx + 1, proj));
  }
  forLines(fullScan ? nullptr : &slots, [&](const ResolvedString& l) {
    const auto d = lineScreenDistance(c, l, proj);
    if (d && *d <= opt.linePx) hits.push_back({{Hit::String, l.index, *d}, false});
  });
  std::sort(hits.begin(), hits.end(),
            [](const Ranked& a, const Ranked& b) { return hitBefore(a.h, b.h, a.marker, b.marker); });
  std::vector<Hit> out;
  for (const Ranked& r : hits) out.push_back(r.h);
  return out;
}

// Re-runs the hit test with the point tolerance widened to AMBIG_PX and keeps marked points in hit
// order, nearest first. The lookup relies on points_ being sorted by index.
std::vector<std::size_t> PickScene::ambiguous(ScreenPt c, const Projection& proj, bool fullScan) const {
  HitOptions wide;
  wide.pointPx = AMBIG_PX;
  const std::vector<Hit> hits = hitTest(c, proj, wide, fullScan);
  std::vector<std::size_t> out;
  for (const Hit& h : hits) {
    if (h.kind != Hit::Point) continue;
    auto it = std::lower_bound(points_.begin(), points_.end(), h.index,
                               [](const PickPoint& p, std::size_t i) { return p.index < i; });
    if (it != points_.end() && it->index == h.index && it->marker) out.push_back(h.index);
  }
  // A single nearby point is never ambiguous, so fewer than two gives an empty list.
  if (out.size() < 2) out.clear();
  return out;
}

std::optional<SnapResult> PickScene::snap(ScreenPt c, const Projection& proj, const SnapOptions& opt,
                                          bool fullScan) const {
  fullScan = fullScan || !usable(proj);
  std::vector<SnapVertex> vertices;
  std::vector<SnapSegment> segments;
  std::vector<WorldPt> centres;
  std::vector<SnapArc> arcs;
  auto addPoint = [&](const PickPoint& p) { vertices.push_back({p.n, p.e, pointId(p.index)}); };
  if (fullScan) {
    for (const PickPoint& p : points_) addPoint(p);
    segments = snapSegments_;
    centres = centres_;
    arcs = arcs_;
  } else {
    // A vertex farther than the aperture is never offered, so the aperture bounds the query.
    for (std::uint32_t i : pointIndex_.within(worldBox(c, opt.aperture + 1, proj))) addPoint(points_[i]);
    std::vector<std::uint32_t> nearSegs;
    // The segment box is at least EXTENSION_REACH_PX, because an extension can be offered for a
    // segment whose nearer end lies that far off, beyond the aperture.
    for (std::uint32_t piece : pieceIndex_.within(worldBox(c, std::max(EXTENSION_REACH_PX, opt.aperture) + 1, proj)))
      if (pieceSnap_[piece] != NO_SNAP) nearSegs.push_back(pieceSnap_[piece]);
    // Each piece has its own snap number, so no duplicates arise. Sorting restores snapSegmentsOf
    // order, so nearestSnap's first-offered tie rule picks as in a full scan.
    std::sort(nearSegs.begin(), nearSegs.end());
    for (std::uint32_t i : nearSegs) segments.push_back(snapSegments_[i]);
    const WorldBounds near = worldBox(c, opt.aperture + 1, proj);
    for (std::uint32_t i : centreIndex_.within(near)) centres.push_back(centres_[i]);
    for (std::uint32_t i : arcIndex_.within(near)) arcs.push_back(arcs_[i]);
  }
  // Block features are offered after the job's, so on an exact tie of rank and distance the job
  // feature wins.
  vertices.insert(vertices.end(), blockVertices_.begin(), blockVertices_.end());
  segments.insert(segments.end(), blockSegments_.begin(), blockSegments_.end());
  SnapQuery q;
  q.cursor = c;
  q.aperture = opt.aperture;
  q.enabled = opt.enabled;
  q.perpendicularFrom = opt.perpendicularFrom;
  q.excludedId = opt.excludedId;
  return nearestSnap(q, vertices, segments, intersections_, centres, arcs, proj);
}

std::optional<OsnapPick> PickScene::typed(OsnapMode mode, WorldPt at, bool fullScan) const {
  if (!finite2(at.n, at.e)) return std::nullopt;
  auto nearestPoint = [&](const std::vector<std::uint32_t>* cand) -> std::optional<std::pair<std::uint32_t, double>> {
    std::optional<std::pair<std::uint32_t, double>> best;
    auto test = [&](std::uint32_t i) {
      const double d = hyp(points_[i].n - at.n, points_[i].e - at.e);
      if (!best || d < best->second) best = std::pair{i, d};
    };
    if (cand) {
      for (std::uint32_t i : *cand) test(i);
    } else {
      for (std::uint32_t i = 0; i < points_.size(); ++i) test(i);
    }
    return best;
  };
  auto pointPick = [&](std::uint32_t i) { return OsnapPick{points_[i].n, points_[i].e, pointId(points_[i].index)}; };
  // Centres lie away from their lines' pieces; every closed line is asked (lines, not points).
  if (mode == OsnapMode::Cen) return resolveOsnap(mode, at, lines_, {}, {});
  if (fullScan) {
    // On a full scan NOD takes the nearest point overall, with ties to the lowest job index. The
    // other modes go to resolveOsnap with lines only and no points.
    if (mode == OsnapMode::Nod) {
      auto b = nearestPoint(nullptr);
      return b ? std::optional(pointPick(b->first)) : std::nullopt;
    }
    return resolveOsnap(mode, at, lines_, {}, {});
  }
  // Outward search: a square of half-size r holds everything within r of the cursor, so once the
  // best found lies within r nothing outside can beat it. r doubles from a metre; past the extent
  // the answer is the full one.
  const WorldBounds ext = extent_.value_or(WorldBounds{at.n, at.n, at.e, at.e});
  // span is the cursor's distance to the farthest side of the extent, at least 1 m, even when the
  // cursor lies outside the extent.
  const double span = std::max({std::fabs(ext.maxN - at.n), std::fabs(at.n - ext.minN), std::fabs(ext.maxE - at.e),
                                std::fabs(at.e - ext.minE), 1.0});
  for (double r = 1.0;; r *= 2) {
    // For a cursor at the centre of a 100 m square extent, span = 50, so r runs 1, 2, …, 64 and r
    // = 128 is the last pass, answered by a full search. A non-finite r also ends the loop, so it
    // always returns.
    const bool last = !(r < span * 2) || !std::isfinite(r);
    const WorldBounds b{at.n - r, at.n + r, at.e - r, at.e + r};
    if (mode == OsnapMode::Nod) {
      const std::vector<std::uint32_t> cand = pointIndex_.within(b);
      auto best = nearestPoint(&cand);
      // A point inside the square but farther than r (near a corner) might not be the nearest, so
      // the result is taken only within r; otherwise r doubles.
      if (best && best->second <= r) return pointPick(best->first);
      if (last) {
        auto all = nearestPoint(nullptr);
        return all ? std::optional(pointPick(all->first)) : std::nullopt;
      }
      continue;
    }
    if (last) return resolveOsnap(mode, at, lines_, {}, {});
    const std::vector<std::uint32_t> slots = linesNear(b);
    std::vector<std::pair<double, TypedSegment>> segs;
    // Lines come in job order and each line's segments in their own order, giving
    // resolveOverSegments the job order it expects.
    for (std::uint32_t s : slots)
      forEachTypedSegment(std::span<const ResolvedString>(&lines_[s], 1), [&](const TypedSegment& t) {
        const WorldPt f = typedFoot(t, at);
        segs.push_back({hyp(f.n - at.n, f.e - at.e), t});
      });
    std::size_t within = 0;
    // Counts segments whose nearest point is within r of the cursor.
    for (const auto& [d, t] : segs) within += d <= r;
    if (mode == OsnapMode::End) {
      // An end within r belongs to a segment within r, so it is among these.
      std::optional<WorldPt> best;
      double bd = 0;
      for (const auto& [d, t] : segs)
        for (WorldPt p : {t.a, t.b}) {
          const double dp = hyp(p.n - at.n, p.e - at.e);
          if (!best || dp < bd) best = p, bd = dp;
        }
      // An end pick carries no point id.
      if (best && bd <= r) return OsnapPick{best->n, best->e, Str()};
      continue;
    }
    // MID and NEA need one segment within r. INT needs TYPED_INT_POOL (6) such segments before
    // crossing pairs; otherwise the box widens.
    if (within >= (mode == OsnapMode::Int ? TYPED_INT_POOL : 1)) {
      // MID and NEA drop segments beyond r. INT keeps every segment collected from the box,
      // including those beyond r.
      std::erase_if(segs, [&](const auto& x) { return x.first > r && mode != OsnapMode::Int; });
      return resolveOverSegments(mode, at, segs);
    }
  }
}

std::optional<std::size_t> PickScene::labelAt(ScreenPt c, const Projection& proj, double pad) const {
  // nearestAnnotation returns a position in annotations_, which is mapped back to the job index.
  auto i = nearestAnnotation(c, annotations_, proj, pad);
  if (!i) return std::nullopt;
  return annotationIndex_[*i];
}

std::optional<std::size_t> PickScene::labelUnder(ScreenPt c, const Projection& proj, bool fullScan) const {
  bool lineUnder = false;
  // Uses the default HitOptions, so any line within LINE_HIT_PX drops the label pad to 0.
  for (const Hit& h : hitTest(c, proj, {}, fullScan))
    if (h.kind == Hit::String) lineUnder = true;
  return labelAt(c, proj, labelPickTolerance(lineUnder));
}

std::optional<std::size_t> PickScene::hatchAt(ScreenPt c, const Projection& proj) const {
  // A position in bodies_ is mapped back to the job's hatch index.
  auto i = draw::hatchAt(c, bodies_, proj);
  if (!i) return std::nullopt;
  return bodyIndex_[*i];
}

std::optional<std::size_t> PickScene::closedStringAt(ScreenPt c, const Projection& proj, bool fullScan) const {
  if (fullScan || !usable(proj)) return draw::closedStringAt(c, lines_, proj);
  // A closed line containing the cursor has a piece on every side of it: the horizontal ray from
  // the cursor meets it, so it has a piece in the cursor's row out to the extent.
  const WorldPt w = proj.screenToWorld(c);
  const WorldBounds ext = extent_.value_or(WorldBounds{w.n, w.n, w.e, w.e});
  // The query box has zero height at the cursor's northing and runs east–west across the whole
  // extent, widened to include the cursor.
  const std::vector<std::uint32_t> slots = linesNear({w.n, w.n, std::min(w.e, ext.minE), std::max(w.e, ext.maxE)});
  std::vector<ResolvedString> cand;
  for (std::uint32_t s : slots)
    if (lines_[s].closed || lines_[s].radius) cand.push_back(lines_[s]);
  return draw::closedStringAt(c, cand, proj);
}

std::optional<BlockHit> PickScene::blockAt(ScreenPt c, const Projection& proj) const {
  const Scene& s = *scene_;
  const LayerIndex layers(project().layers);
  std::optional<BlockHit> best;
  auto offer = [&](std::size_t i, WorldPt w, double tol) {
    const ScreenPt p = proj.worldToScreen(w);
    const double d = hyp(p.x - c.x, p.y - c.y);
    // Strict < keeps the earliest feature on equal distance. The insertion point is offered even
    // when every part is hidden.
    if (d <= tol && (!best || d < best->px)) best = BlockHit{i, d, false};
  };
  for (std::size_t i = 0; i < s.blocks.size(); ++i) {
    const BlockInstance& inst = s.blocks[i];
    offer(i, inst.at, BLOCK_INSERT_PX);
    for (const InstanceLine& l : inst.lines) {
      if (layerIsHidden(layers, l.part.layer)) continue;
      for (const WorldPt& v : l.vertices) offer(i, v, BLOCK_NODE_PX);
      const std::size_t n = l.vertices.size();
      if (n >= 2) {
        const std::size_t segs = l.closed && n >= 3 ? n : n - 1;
        for (std::size_t k = 0; k < segs; ++k) {
          const ScreenPt a = proj.worldToScreen(l.vertices[k]), b = proj.worldToScreen(l.vertices[(k + 1) % n]);
          const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
          // The cursor is projected onto the screen segment and clamped to its ends. With a =
          // (0,0), b = (10,0) and c = (15,3): t = 1.5, clamped to 1, d = hyp(5,3) ≈ 5.83, within 6
          // px. A zero-length segment measures to a.
          const double t = len2 > 0 ? std::clamp(((c.x - a.x) * dx + (c.y - a.y) * dy) / len2, 0.0, 1.0) : 0;
          const double d = hyp(c.x - (a.x + t * dx), c.y - (a.y + t * dy));
          if (d <= BLOCK_SEGMENT_PX && (!best || d < best->px)) best = BlockHit{i, d, false};
        }
      }
    }
    for (const InstancePoint& ip : inst.points)
      if (!layerIsHidden(layers, ip.part.layer)) offer(i, ip.at, BLOCK_NODE_PX);
  }
  // Any geometric hit outranks every text, whatever the distances.
  if (best) return best;
  for (std::size_t i = 0; i < s.blocks.size(); ++i)
    for (const InstanceText& t : s.blocks[i].texts) {
      if (layerIsHidden(layers, t.text.layer)) continue;
      const TextPlacement pl = textPlacement(drawnAnnotation(t.text), proj);
      // Text drawn below MIN_LEGIBLE_PX cannot be picked.
      if (!(pl.fontPx >= MIN_LEGIBLE_PX)) continue;
      // The first hit text in block order wins, returned at distance 0 with the flag that marks a
      // text hit.
      if (textBoxHit(c, t.text, proj, BLOCK_TEXT_PAD_PX)) return BlockHit{i, 0, true};
    }
  return std::nullopt;
}

std::optional<SegmentFoot> PickScene::insertVertexAt(ScreenPt c, const Projection& proj, bool fullScan) const {
  if (fullScan || !usable(proj)) return nearestSegment(c, lines_, proj, SNAP_PX);
  std::vector<ResolvedString> cand;
  // Candidates come from a SNAP_PX box. The returned foot names its line by ResolvedString::index,
  // so passing a subset keeps job indices.
  for (std::uint32_t s : linesNear(worldBox(c, SNAP_PX + 1, proj))) cand.push_back(lines_[s]);
  return nearestSegment(c, cand, proj, SNAP_PX);
}

std::optional<TangentFoot> PickScene::tangentAt(ScreenPt c, const Projection& proj, bool fullScan) const {
  if (fullScan || !usable(proj)) return nearestStringTangent(c, lines_, proj, SNAP_PX);
  std::vector<ResolvedString> cand;
  for (std::uint32_t s : linesNear(worldBox(c, SNAP_PX + 1, proj))) cand.push_back(lines_[s]);
  return nearestStringTangent(c, cand, proj, SNAP_PX);
}

BoxResult PickScene::box(const ScreenRect& r, MarqueeMode mode, const Projection& proj, bool fullScan) const {
  BoxResult out;
  fullScan = fullScan || !usable(proj);
  BoundsAcc acc;
  for (ScreenPt s : {ScreenPt{r.minX, r.minY}, ScreenPt{r.maxX, r.minY}, ScreenPt{r.minX, r.maxY},
                     ScreenPt{r.maxX, r.maxY}}) {
    const WorldPt w = proj.screenToWorld(s);
    acc.add(w.n, w.e);
  }
  // The band's world box is bounded from all four corners, so a rotated projection is covered.
  WorldBounds wb = acc.get().value_or(WorldBounds{});
  // A hair of slack so a point exactly on the band's edge survives the round trip to world.
  const double slack = usable(proj) ? 1 / proj.scale : 0;
  wb = {wb.minN - slack, wb.maxN + slack, wb.minE - slack, wb.maxE + slack};
  auto testPoint = [&](const PickPoint& p) {
    // Points are judged on screen against the band itself; the world box only narrows the
    // candidates.
    if (r.contains(proj.worldToScreen({p.n, p.e}))) out.points.push_back(p.index);
  };
  if (fullScan) {
    for (const PickPoint& p : points_) testPoint(p);
  } else {
    for (std::uint32_t i : pointIndex_.within(wb)) testPoint(points_[i]);
  }
  std::vector<std::uint32_t> slots;
  // Any line that a window or crossing band can select has a piece meeting the band's world box,
  // so linesNear is a superset and stringInScreenRect decides.
  if (!fullScan) slots = linesNear(wb);
  forLines(fullScan ? nullptr : &slots, [&](const ResolvedString& l) {
    if (stringInScreenRect(l, proj, r, mode)) out.lines.push_back(l.index);
  });
  // Labels are tested by their drawn anchor only, hatches by their rings and block instances by
  // their insertion point. These three lists are not indexed and are scanned whole.
  for (std::size_t i = 0; i < annotations_.size(); ++i) {
    const TextAnnotation d = drawnAnnotation(*annotations_[i]);
    if (r.contains(proj.worldToScreen({d.n, d.e}))) out.annotations.push_back(annotationIndex_[i]);
  }
  for (std::size_t i = 0; i < bodies_.size(); ++i)
    if (hatchInScreenRect(bodies_[i].ring, proj, r, mode)) out.hatches.push_back(bodyIndex_[i]);
  for (const BlockInstance& inst : scene_->blocks)
    if (r.contains(proj.worldToScreen(inst.at))) out.blockRefs.push_back(inst.refIndex);
  // Points and lines are reported sorted by job index; labels, hatches and block references follow
  // scene order.
  std::sort(out.points.begin(), out.points.end());
  std::sort(out.lines.begin(), out.lines.end());
  return out;
}

}  // namespace varnel::draw
