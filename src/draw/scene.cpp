/*
 * Turns a job value and a space view into a Scene: the visible points, lines, hatches, block
 * instances, pictures, texts and viewports, each filtered by layer visibility and by space or
 * sheet, with resolved looks, flattened world vertices and boxes. Scene::build fills these lists
 * in one pass per kind. It then lays out three uniform grids (points, lines, hatches) whose cells
 * are listed at once for small jobs and on a worker thread for large ones, and derives the
 * painting runs, which are sorted only when some item carries a draw order. After build the scene
 * is only read, apart from the worker's grid cells and the hatch segments cached under a mutex.
 * Scene::matches compares job, view and a hash of layer visibility so a caller knows when to
 * rebuild, computeBounds and resolveBlockInstances apply the same filters, and resolveSelection
 * turns a selection's ids into flags over the job's lists.
 */
#include "draw/scene.h"

#include "draw/hatch_engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <unordered_map>

#include "draw/frame_styles.h"
#include "model/huge_pages.h"
#include "draw/trace.h"

namespace varnel::draw {

// A null layer, as for a name that was not found, counts as shown; a frozen flag hides only when
// it is set and true.
bool layerIsHidden(const Layer* layer) {
  return layer && (!layer->visible || layer->frozen.value_or(false));
}

// An entity with no layer name is never hidden; otherwise the name is looked up, and an unknown
// name is shown.
bool layerIsHidden(const LayerIndex& layers, const Str& name) {
  if (!name.has()) return false;
  return layerIsHidden(layers.find(name.view()));
}

// An empty view space shows everything, and an entity with no space counts as "model". In paper
// space, an entity with no sheet and a view with no sheet both mean the job's first layout, so a
// paper entity without a sheet shows only while the first layout is on screen.
bool outOfSpace(const Str& space, const Str& sheet, const SpaceView& view, std::string_view firstSheet) {
  if (view.space.empty()) return false;
  const std::string_view own = space.has() ? space.view() : std::string_view("model");
  if (own != view.space) return true;
  if (view.space != "paper") return false;
  const std::string_view shown = view.sheet.empty() ? firstSheet : std::string_view(view.sheet);
  const std::string_view mine = sheet.has() ? sheet.view() : firstSheet;
  return mine != shown;
}

namespace {

// Marks "no cell" and "no look yet" in the uint32 slots below.
constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();

bool finite(double n, double e) { return std::isfinite(n) && std::isfinite(e); }

// Empty when the job has no layouts, so sheetless paper entities then compare equal only to an
// empty sheet name.
std::string_view firstSheetOf(const Project& p) {
  return p.layouts.empty() ? std::string_view() : p.layouts.front().name.view();
}

// Byte-wise comparison with tolower on unsigned char values; it matches block reference names to
// definition names.
bool sameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Tessellated world geometry of a resolved line (arcs at the drawing sagitta).
void lineWorld(const ResolvedString& r, std::vector<WorldPt>& out) {
  // One buffer for every line of a build: a job has many short lines.
  thread_local std::vector<WorldPt> v;
  // Appends the tessellated points to `out`, and callers read the new part from the old size
  // onward. Non-finite vertices are skipped before tessellation.
  v.clear();
  for (const ResolvedVertex& x : r.vertices)
    if (finite(x.n, x.e)) v.push_back({x.n, x.e});
  // A vertex dropped for bad coordinates shifts the bulges: draw such a line straight.
  std::span<const double> bulges;
  // Bulges pair with vertices by position, so they are kept only when no vertex was dropped.
  if (r.bulges && v.size() == r.vertices.size()) bulges = *r.bulges;
  tessellateLine({v, bulges, r.closed}, ARC_SAGITTA_M, out);
}

// Box of the given points; gives each line's and each hatch ring's box.
WorldBounds boxOf(std::span<const WorldPt> pts) {
  BoundsAcc acc;
  for (const WorldPt& p : pts) acc.add(p.n, p.e);
  return acc.b;
}

// The grid's extent and cells; fillGrid lists the items in them.
template <class BoxOf>
Scene::Grid layoutGrid(std::size_t count, double perCell, BoxOf boxOfItem) {
  Scene::Grid g;
  if (count == 0) return g;
  BoundsAcc acc;
  for (std::size_t i = 0; i < count; ++i) {
    const WorldBounds b = boxOfItem(i);
    acc.add(b.minN, b.minE);
    acc.add(b.maxN, b.maxE);
  }
  // When the accumulator took nothing, the grid stays empty and fillGrid returns at once.
  if (!acc.any) return g;
  g.box = acc.b;
  // Each side is at least 1 mm, so a single point or a straight north-south run still gives the
  // grid an area.
  const double w = std::max(1e-3, g.box.maxE - g.box.minE), h = std::max(1e-3, g.box.maxN - g.box.minN);
  // Aims at `perCell` items per cell, with between 1 and 2^20 cells. Example: 1000 points at 8 per
  // cell over 1000 m by 500 m give 125 cells, a cell of sqrt(500000 / 125) ≈ 63.2 m and a 16 by 8
  // grid.
  const double cells = std::clamp(static_cast<double>(count) / perCell, 1.0, 1048576.0);
  g.cell = std::sqrt(w * h / cells);
  // The cell is never smaller than 1/2048 of either side, and with the clamps below each axis
  // keeps at most 2048 cells.
  g.cell = std::max({g.cell, w / 2048, h / 2048});
  g.nx = std::max(1, static_cast<int>(std::ceil(w / g.cell)));
  g.ny = std::max(1, static_cast<int>(std::ceil(h / g.cell)));
  g.nx = std::min(g.nx, 2048);
  g.ny = std::min(g.ny, 2048);
  return g;
}

template <class BoxOf>
void fillGrid(Scene::Grid& g, std::size_t count, BoxOf boxOfItem, bool pointsOnly) {
  // Lists the cells in compressed rows: items[start[c] .. start[c+1]) are the items of cell c.
  // Items that fit no cell go to `big` instead.
  if (g.empty()) return;
  const std::size_t nc = static_cast<std::size_t>(g.nx) * g.ny;
  // Coordinates outside the laid-out box clamp to the edge cells, so every finite box maps into
  // the grid.
  auto cx = [&](double e) { return std::clamp(static_cast<int>((e - g.box.minE) / g.cell), 0, g.nx - 1); };
  auto cy = [&](double n) { return std::clamp(static_cast<int>((n - g.box.minN) / g.cell), 0, g.ny - 1); };
  // A box covering more than 64 cells, for example 9 by 8 = 72, goes to `big` rather than being
  // listed 72 times; points are never refused this way.
  constexpr long long MAX_CELLS_PER_ITEM = 64;
  g.start.assign(nc + 1, 0);
  auto forCells = [&](std::size_t i, auto f) {
    const WorldBounds b = boxOfItem(i);
    if (!finite(b.minN, b.minE) || !finite(b.maxN, b.maxE)) return false;
    const int x0 = cx(b.minE), x1 = cx(b.maxE), y0 = cy(b.minN), y1 = cy(b.maxN);
    if (!pointsOnly && static_cast<long long>(x1 - x0 + 1) * (y1 - y0 + 1) > MAX_CELLS_PER_ITEM) return false;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) f(static_cast<std::size_t>(y) * g.nx + x);
    return true;
  };
  if (pointsOnly) {
    // One cell each: count, then place (a counting sort). The cell is found again when placing:
    // cheaper than a list of a million cells to keep in between.
    auto cellOf = [&](std::size_t i) -> std::uint32_t {
      const WorldBounds b = boxOfItem(i);
      // A point with a non-finite coordinate goes to `big`.
      if (!finite(b.minN, b.minE)) return NONE;
      return static_cast<std::uint32_t>(static_cast<std::size_t>(cy(b.minN)) * g.nx + cx(b.minE));
    };
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t c = cellOf(i);
      if (c == NONE) g.big.push_back(static_cast<std::uint32_t>(i));
      else ++g.start[c + 1];
    }
    // A prefix sum turns the counts into starts: counts 2, 0, 3 become starts 0, 2, 2, 5.
    for (std::size_t c = 0; c < nc; ++c) g.start[c + 1] += g.start[c];
    g.items.reserve(g.start[nc]);
    // The hint comes between reserve and resize, so the buffer exists before its pages are first
    // touched.
    adviseHugePages(g.items);
    g.items.resize(g.start[nc]);
    // One cursor per cell, starting at the cell's start and advancing as items are placed, so the
    // items of each cell stay in ascending order.
    std::vector<std::uint32_t> fillAt(g.start.begin(), g.start.end() - 1);
    for (std::size_t i = 0; i < count; ++i)
      if (const std::uint32_t c = cellOf(i); c != NONE) g.items[fillAt[c]++] = static_cast<std::uint32_t>(i);
    return;
  }
  // The same two passes for boxes. forCells gives the same answer on both passes, so the counts
  // match the placements, and an item refused in the count pass is neither counted nor placed.
  for (std::size_t i = 0; i < count; ++i)
    if (!forCells(i, [&](std::size_t c) { ++g.start[c + 1]; })) g.big.push_back(static_cast<std::uint32_t>(i));
  for (std::size_t c = 0; c < nc; ++c) g.start[c + 1] += g.start[c];
  g.items.resize(g.start[nc]);
  std::vector<std::uint32_t> fillAt(g.start.begin(), g.start.end() - 1);
  for (std::size_t i = 0; i < count; ++i)
    forCells(i, [&](std::size_t c) { g.items[fillAt[c]++] = static_cast<std::uint32_t>(i); });
}

// Whether a layer name is hidden, remembered by the name's storage: a job's entities share a
// handful of interned layer names, so this skips hashing the name for nearly every entity. A name
// seen in other storage just costs one lookup more.
class HiddenMemo {
 public:
  explicit HiddenMemo(const LayerIndex& layers) : layers_(layers) {}
  // Matches by storage identity (sameRep) over eight slots first; a miss looks the name up and
  // overwrites the slots in round-robin order.
  bool operator()(const Str& name) {
    for (Entry& e : slots_)
      if (e.used && e.name.sameRep(name)) return e.hidden;
    const bool hidden = layerIsHidden(layers_, name);
    Entry& e = slots_[next_++ % slots_.size()];
    e = {name, hidden, true};
    return hidden;
  }

 private:
  struct Entry {
    Str name;
    bool hidden = false, used = false;
  };
  const LayerIndex& layers_;
  std::array<Entry, 8> slots_{};
  std::size_t next_ = 0;
};

// Mixes each layer's name and hidden state, in order, into one value; Scene::matches uses it to
// notice visibility changes on an unchanged job.
std::size_t layerHash(const Project& p) {
  std::size_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i < p.layers.size(); ++i) {
    const Layer& l = p.layers[i];
    h = (h ^ std::hash<std::string_view>()(l.name.view())) * 1099511628211ull;
    h = (h ^ (layerIsHidden(&l) ? 1u : 2u)) * 1099511628211ull;
  }
  return h;
}

// Local block coordinates to world: scale, rotate by `rot` in degrees, then move to the insertion
// point; an absent or non-finite scale acts as 1 and rotation as 0. Example: rot 90 and scale 1
// take local (n 1, e 0) to (r.n, r.e + 1).
WorldPt xform(double n, double e, const BlockRef& r) {
  const double s = r.scale.has() && std::isfinite(r.scale.value()) ? r.scale.value() : 1.0;
  const double t = (r.rot.has() && std::isfinite(r.rot.value()) ? r.rot.value() : 0.0) * std::numbers::pi / 180;
  const double sn = n * s, se = e * s;
  return {r.n + sn * std::cos(t) - se * std::sin(t), r.e + se * std::cos(t) + sn * std::sin(t)};
}

}  // namespace

// One instance per reference that is in space, has a finite insertion point and names a
// definition, the first match with case ignored. References to the same definition share its
// resolved lines through the map below.
std::vector<BlockInstance> resolveBlockInstances(const Project& p, const SpaceView& view) {
  std::vector<BlockInstance> out;
  if (p.blockRefs.empty()) return out;
  const std::string_view first = firstSheetOf(p);
  // Resolved block definitions, by name, built on first use.
  std::unordered_map<const BlockDef*, std::vector<ResolvedString>> resolved;
  for (std::size_t i = 0; i < p.blockRefs.size(); ++i) {
    const BlockRef& ref = p.blockRefs[i];
    if (outOfSpace(ref.space, ref.sheet, view, first)) continue;
    if (!finite(ref.n, ref.e)) continue;
    const BlockDef* def = nullptr;
    for (const BlockDef& b : p.blocks)
      if (sameNoCase(b.name.view(), ref.name.view())) {
        def = &b;
        break;
      }
    if (!def) continue;
    auto it = resolved.find(def);
    if (it == resolved.end())
      it = resolved
               .emplace(def, resolveStrings(PVec<Point>::fromVector(def->points),
                                            PVec<SurveyString>::fromVector(def->strings), true))
               .first;
    // Circle radii and text heights use the magnitude of the scale, so a negative scale still
    // gives positive sizes.
    const double s = ref.scale.has() && std::isfinite(ref.scale.value()) ? std::fabs(ref.scale.value()) : 1.0;
    const double turn = ref.rot.has() && std::isfinite(ref.rot.value()) ? ref.rot.value() : 0.0;
    BlockInstance inst;
    inst.refIndex = i;
    inst.id = ref.id;
    inst.layer = ref.layer;
    inst.at = {ref.n, ref.e};
    BoundsAcc acc;
    for (const ResolvedString& r : it->second) {
      const SurveyString& src = def->strings[r.index];
      InstanceLine l;
      // A reference's own layer overrides the layer of each part inside it.
      l.part = {ref.layer.has() ? ref.layer : src.layer, src.color, src.style, src.weight,
                src.dashPattern ? &*src.dashPattern : nullptr};
      l.closed = r.closed;
      // A circle keeps its transformed centre and scaled radius, and adds the square around it to
      // the bounds.
      if (r.radius) {
        if (r.vertices.empty()) continue;
        l.circleCentre = xform(r.vertices[0].n, r.vertices[0].e, ref);
        l.circleRadius = *r.radius * s;
        acc.add(l.circleCentre->n - l.circleRadius, l.circleCentre->e - l.circleRadius);
        acc.add(l.circleCentre->n + l.circleRadius, l.circleCentre->e + l.circleRadius);
      } else {
        std::vector<WorldPt> local;
        lineWorld(r, local);
        for (const WorldPt& q : local) {
          l.vertices.push_back(xform(q.n, q.e, ref));
          acc.add(l.vertices.back().n, l.vertices.back().e);
        }
      }
      inst.lines.push_back(std::move(l));
    }
    for (const Point& pt : def->points) {
      if (!finite(pt.n, pt.e)) continue;
      InstancePoint ip;
      ip.part = {ref.layer.has() ? ref.layer : pt.layer, pt.color, Str(), OptNum(), nullptr};
      ip.at = xform(pt.n, pt.e, ref);
      ip.symbol = pt.symbol;
      ip.symbolSize = pt.symbolSize.has() && std::isfinite(pt.symbolSize.value())
                          ? std::clamp(pt.symbolSize.value(), 0.0, 1000.0)
                          : 1.0;
      // A point's rotation adds the reference's turn and wraps with fmod; a non-finite result
      // becomes 0.
      ip.rot = std::fmod(pt.rot.valueOr(0) + turn, 360.0);
      if (!std::isfinite(ip.rot)) ip.rot = 0;
      acc.add(ip.at.n, ip.at.e);
      inst.points.push_back(std::move(ip));
    }
    for (const TextAnnotation& t : def->annotations) {
      InstanceText it2{t};
      const WorldPt w = xform(t.n, t.e, ref);
      it2.text.n = w.n;
      it2.text.e = w.e;
      it2.text.height = t.height * s;
      // Text keeps its own rotation state when neither it nor the reference turns; otherwise an
      // unset text rotation counts as 90 before the turn is added.
      if (t.rot.has() || turn != 0) it2.text.rot = t.rot.valueOr(90) + turn;
      if (ref.layer.has()) it2.text.layer = ref.layer;
      // Leaders are dropped from instance texts.
      it2.text.leader.reset();
      inst.texts.push_back(std::move(it2));
    }
    inst.bounds = acc.get();
    out.push_back(std::move(inst));
  }
  return out;
}

// The extent of what a view shows, through the same layer and space filters as Scene::build:
// points, tessellated lines, circle squares, block instance corners on shown layers and, in paper
// space, the viewports of the sheet on show.
std::optional<WorldBounds> computeBounds(const Project& p, const SpaceView& view) {
  const LayerIndex layers(p.layers);
  const std::string_view first = firstSheetOf(p);
  BoundsAcc acc;
  for (std::size_t i = 0; i < p.points.size(); ++i) {
    const Point& pt = p.points[i];
    if (layerIsHidden(layers, pt.layer) || outOfSpace(pt.space, pt.sheet, view, first)) continue;
    acc.add(pt.n, pt.e);
  }
  std::vector<WorldPt> w;
  for (const ResolvedString& r : resolveStrings(p.points, p.strings, true)) {
    const SurveyString& s = p.strings[r.index];
    if (layerIsHidden(layers, s.layer) || outOfSpace(s.space, s.sheet, view, first)) continue;
    if (r.radius) {
      if (!r.vertices.empty()) {
        acc.add(r.vertices[0].n - *r.radius, r.vertices[0].e - *r.radius);
        acc.add(r.vertices[0].n + *r.radius, r.vertices[0].e + *r.radius);
      }
      continue;
    }
    w.clear();
    lineWorld(r, w);
    for (const WorldPt& q : w) acc.add(q.n, q.e);
  }
  const auto insts = resolveBlockInstances(p, view);
  for (const WorldPt& q : instanceExtentCorners(insts, [&](const Str& l) { return layerIsHidden(layers, l); }))
    acc.add(q.n, q.e);
  // A viewport's centre and size give its rectangle; a viewport with no layout belongs to the
  // first sheet.
  if (view.space == "paper") {
    const std::string_view shown = view.sheet.empty() ? first : std::string_view(view.sheet);
    for (const varnel::Viewport& vp : p.viewports) {
      if ((vp.layout.has() ? vp.layout.view() : first) != shown) continue;
      if (layerIsHidden(layers, vp.layer)) continue;
      acc.add(vp.n - vp.height / 2, vp.e - vp.width / 2);
      acc.add(vp.n + vp.height / 2, vp.e + vp.width / 2);
    }
  }
  return acc.get();
}

// Equal job and view are not enough: showing or hiding a layer changes the hash and so calls for a
// rebuild. A null job matches on job and view alone.
bool Scene::matches(const Job& job, const SpaceView& view) const {
  return job_ == job && view_ == view && (!job || layerHash_ == layerHash(*job));
}

// A null job yields an empty scene that still records its job and view.
std::shared_ptr<const Scene> Scene::build(const Job& job, const SpaceView& view) {
  auto sc = std::make_shared<Scene>();
  Scene& s = *sc;
  s.job_ = job;
  s.view_ = view;
  if (!job) return sc;
  const Project& p = *job;
  s.layerHash_ = layerHash(p);
  const std::string_view first = firstSheetOf(p);
  s.firstSheet_ = std::string(first);
  const LayerIndex layers(p.layers);
  HiddenMemo hidden(layers);
  BoundsAcc live;
  bool reordered = false;  // some drawn item has a draw order of its own

  // Points.
  s.points.reserve(p.points.size());
  adviseHugePages(s.points);
  {
    // Looks by key: the colour's bytes, an internal flag, whether a symbol is set, and the symbol
    // key. Each new key appends one entry to pointLooks, so points with equal looks share one
    // index.
    std::unordered_map<std::string, std::uint32_t> looks;
    std::string key;
    // Looks met lately, by the storage of the texts that decide them: points cycle through a few
    // layers and codes, and the full resolution (colour parse, symbol key, map) is the slow part.
    struct Recent {
      Str symbol, colour, layer;
      bool internal = false;
      std::uint32_t look = NONE;
    };
    std::array<Recent, 16> recent{};
    std::size_t nextRecent = 0;
    for (std::size_t i = 0; i < p.points.size(); ++i) {
      const Point& pt = p.points[i];
      if (!finite(pt.n, pt.e)) continue;
      if (hidden(pt.layer) || outOfSpace(pt.space, pt.sheet, view, first)) continue;
      live.add(pt.n, pt.e);
      std::uint32_t look = NONE;
      // Points whose id starts with "__" are internal and get looks of their own.
      const bool internal = pt.pt.view().substr(0, 2) == "__";
      // A fast path over the 16 most recent looks, matched by the storage identity of symbol,
      // colour and layer; a miss resolves the look and overwrites the slots in turn.
      for (const Recent& r : recent)
        if (r.look != NONE && r.internal == internal && pt.symbol.sameRep(r.symbol) && pt.color.sameRep(r.colour) &&
            pt.layer.sameRep(r.layer)) {
          look = r.look;
          break;
        }
      if (look == NONE) {
        const Rgba c = detail::pointColour(pt, layers, false);
        const std::string sym = detail::symbolKey(pt.symbol.view());
        key.assign(reinterpret_cast<const char*>(&c), sizeof c);
        key += internal ? 'i' : 'o';
        key += pt.symbol.has() ? 's' : '-';
        key += sym;
        auto [it, added] = looks.emplace(key, static_cast<std::uint32_t>(s.pointLooks.size()));
        if (added)
          s.pointLooks.push_back({c, sym, sym == "none", sym.rfind("custom:", 0) == 0, internal, pt.symbol.has()});
        look = it->second;
        recent[nextRecent++ % recent.size()] = {pt.symbol, pt.color, pt.layer, internal, look};
      }
      // Sizes past what a screen can show are capped, so a glyph's radius stays a number.
      const double size = pt.symbolSize.has() && std::isfinite(pt.symbolSize.value())
                              ? std::clamp(pt.symbolSize.value(), 0.0, 1000.0)
                              : 1;
      // The rotation wraps with fmod and keeps its sign, so it lies in (-360, 360).
      const double rot = pt.rot.has() && std::isfinite(pt.rot.value()) ? std::fmod(pt.rot.value(), 360.0) : 0;
      // Any nonzero draw order switches painting to the sorted runs built below.
      if (pt.drawOrder.valueOr(0) != 0) reordered = true;
      s.points.push_back({pt.n, pt.e, static_cast<std::uint32_t>(i), look, static_cast<float>(rot),
                          static_cast<float>(size)});
    }
    s.points.shrink_to_fit();
  }

  // Lines.
  PointIndex byId(p.points);
  {
    std::unordered_map<std::string, std::uint32_t> looks;
    std::string key;
    std::uint32_t lastLook = NONE;
    Str lastColour, lastStyle, lastLayer;
    double lastWeight = 0;
    const std::vector<double>* lastOwnPattern = nullptr;
    std::size_t vertexCount = 0;
    // Counts vertices plus one per closed line to reserve the flattened buffer; tessellated arcs
    // can still make it grow.
    p.strings.forEach([&](const SurveyString& str) { vertexCount += str.pts.size() + (str.closed ? 1 : 0); });
    s.lineVertices.reserve(vertexCount);
    adviseHugePages(s.lineVertices);
    s.lines.reserve(p.strings.size());
    adviseHugePages(s.lines);
    ResolvedString r;
    std::size_t index = 0;
    p.strings.forEach([&](const SurveyString& str) {
      const std::size_t pos = index++;
      if (hidden(str.layer) || outOfSpace(str.space, str.sheet, view, first)) return;
      if (!resolveString(byId, str, pos, true, r)) return;
      // An unset weight becomes -1, apart from any given weight.
      const double w = str.weight.valueOr(-1);
      // Neighbouring lines mostly share their look: the same texts and pattern give the same one.
      const bool same = lastLook != NONE && str.color.sameRep(lastColour) && str.style.sameRep(lastStyle) &&
                        str.layer.sameRep(lastLayer) && std::memcmp(&w, &lastWeight, sizeof w) == 0 &&
                        (str.dashPattern ? &*str.dashPattern : nullptr) == lastOwnPattern;
      // memcmp compares the weight's bits, so 0 and -0 differ and a NaN weight still equals
      // itself.
      if (!same) {
        const Layer* layer = layers.find(str.layer.view());
        // A line's own dash pattern wins over its layer's. The key holds the pattern's address, so
        // equal patterns stored apart give separate looks.
        const std::vector<double>* pattern =
            str.dashPattern ? &*str.dashPattern : layer && layer->dashPattern ? &*layer->dashPattern : nullptr;
        const Rgba c = detail::lineColour(str, layers, false);
        key.assign(reinterpret_cast<const char*>(&c), sizeof c);
        key += str.style.view();
        key += '|';
        key += str.layer.view();
        key.append(reinterpret_cast<const char*>(&w), sizeof w);
        key.append(reinterpret_cast<const char*>(&pattern), sizeof pattern);
        auto [it, added] = looks.emplace(key, static_cast<std::uint32_t>(s.lineLooks.size()));
        if (added) s.lineLooks.push_back({c, str.style, str.weight, pattern});
        lastLook = it->second;
        lastColour = str.color;
        lastStyle = str.style;
        lastLayer = str.layer;
        lastWeight = w;
        lastOwnPattern = str.dashPattern ? &*str.dashPattern : nullptr;
      }
      LineSlot slot{};
      slot.index = static_cast<std::uint32_t>(r.index);
      slot.look = lastLook;
      slot.closed = r.closed;
      // A circle needs a finite centre and a radius above zero, and `!(r > 0)` also refuses NaN.
      // It keeps no vertices: count 0 at the current end of the buffer.
      if (r.radius) {
        if (r.vertices.empty() || !finite(r.vertices[0].n, r.vertices[0].e) || !(*r.radius > 0) ||
            !std::isfinite(*r.radius))
          return;
        slot.circleCentre = {r.vertices[0].n, r.vertices[0].e};
        slot.circleRadius = *r.radius;
        slot.box = {slot.circleCentre.n - slot.circleRadius, slot.circleCentre.n + slot.circleRadius,
                    slot.circleCentre.e - slot.circleRadius, slot.circleCentre.e + slot.circleRadius};
        slot.first = static_cast<std::uint32_t>(s.lineVertices.size());
        slot.count = 0;
      } else {
        const std::size_t at = s.lineVertices.size();
        lineWorld(r, s.lineVertices);
        // A line that flattens to fewer than two points is dropped and its vertices are rolled
        // back.
        if (s.lineVertices.size() - at < 2) {
          s.lineVertices.resize(at);
          return;
        }
        slot.first = static_cast<std::uint32_t>(at);
        slot.count = static_cast<std::uint32_t>(s.lineVertices.size() - at);
        slot.box = boxOf(std::span<const WorldPt>(s.lineVertices).subspan(at));
      }
      live.add(slot.box.minN, slot.box.minE);
      live.add(slot.box.maxN, slot.box.maxE);
      if (str.drawOrder.valueOr(0) != 0) reordered = true;
      s.lines.push_back(slot);
    });
    s.lines.shrink_to_fit();
    s.lineVertices.shrink_to_fit();
  }

  // Hatches and wipeouts.
  {
    // Built only when there are hatches; for a repeated line id, emplace keeps the first line.
    std::unordered_map<std::string_view, std::size_t> lineById;
    if (!p.hatches.empty())
      for (std::size_t i = 0; i < p.strings.size(); ++i) lineById.emplace(p.strings[i].id.view(), i);
    ResolvedString r;  // a boundary line, resolved when a hatch needs it
    std::vector<WorldPt> tmp;
    for (std::size_t i = 0; i < p.hatches.size(); ++i) {
      const Hatch& h = p.hatches[i];
      const bool wipe = h.wipeout.value_or(false);
      const SurveyString* boundary = nullptr;
      // A hatch needs its own ring of at least three points, or else a boundary line that resolves
      // and is closed. A wipeout without a ring is skipped.
      if (!(h.ring && h.ring->size() >= 3)) {
        if (wipe) continue;  // a wipeout needs its own ring
        auto it = lineById.find(h.boundary.view());
        if (it == lineById.end()) continue;
        boundary = &p.strings[it->second];
        if (!resolveString(byId, *boundary, it->second, true, r) || !r.closed) continue;
      } else if (h.boundary.has() && !h.boundary.empty()) {
        if (auto it = lineById.find(h.boundary.view()); it != lineById.end()) boundary = &p.strings[it->second];
      }
      // Layer, space and sheet fall back to the boundary line's when the hatch has none of its
      // own.
      const Str& layer = h.layer.has() ? h.layer : boundary ? boundary->layer : h.layer;
      const Str& space = h.space.has() ? h.space : boundary ? boundary->space : h.space;
      const Str& sheet = h.sheet.has() ? h.sheet : boundary ? boundary->sheet : h.sheet;
      if (layerIsHidden(layers, layer) || outOfSpace(space, sheet, view, first)) continue;
      HatchSlot slot;
      slot.index = static_cast<std::uint32_t>(i);
      slot.wipeout = wipe;
      slot.colour = detail::hatchColour(h, boundary, layers, false);
      slot.first = static_cast<std::uint32_t>(s.hatchVertices.size());
      // Non-finite ring points are skipped, which can bring the ring under three points and drop
      // the hatch below.
      if (h.ring && h.ring->size() >= 3) {
        for (const NE& q : *h.ring)
          if (finite(q.n, q.e)) s.hatchVertices.push_back({q.n, q.e});
      } else {
        // `r` is the boundary resolved above, since this branch runs only for a hatch without a
        // ring of its own.
        if (r.radius) {
          if (r.vertices.empty()) continue;
          slot.circle = true;
          slot.centre = {r.vertices[0].n, r.vertices[0].e};
          slot.radius = *r.radius;
          // The polygon form, for patterns and for culling.
          const std::vector<WorldPt> ring = circlePolygon(slot.centre.n, slot.centre.e, slot.radius);
          s.hatchVertices.insert(s.hatchVertices.end(), ring.begin(), ring.end());
        } else {
          tmp.clear();
          lineWorld(r, tmp);
          s.hatchVertices.insert(s.hatchVertices.end(), tmp.begin(), tmp.end());
        }
      }
      slot.count = static_cast<std::uint32_t>(s.hatchVertices.size() - slot.first);
      // A hatch with fewer than three vertices is dropped and its vertices are rolled back.
      if (slot.count < 3) {
        s.hatchVertices.resize(slot.first);
        continue;
      }
      // The box covers the outer ring only; island paths do not widen it.
      slot.box = boxOf(std::span<const WorldPt>(s.hatchVertices).subspan(slot.first, slot.count));
      if (h.paths)
        for (const auto& path : *h.paths) {
          if (path.size() < 3) continue;
          const auto f = static_cast<std::uint32_t>(s.hatchVertices.size());
          for (const NE& q : path)
            if (finite(q.n, q.e)) s.hatchVertices.push_back({q.n, q.e});
          const auto c = static_cast<std::uint32_t>(s.hatchVertices.size() - f);
          // Island paths are filtered the same way. An island left with fewer than three points is
          // rolled back and left out, and the hatch is kept.
          if (c >= 3) slot.islands.emplace_back(f, c);
          else s.hatchVertices.resize(f);
        }
      s.hatches.push_back(std::move(slot));
    }
  }

  // Block instances.
  s.blocks = resolveBlockInstances(p, view);
  // Instance corners on hidden layers are left out of the live bounds.
  for (const WorldPt& q : instanceExtentCorners(s.blocks, [&](const Str& l) { return layerIsHidden(layers, l); }))
    live.add(q.n, q.e);

  // Pictures.
  for (std::size_t i = 0; i < p.images.size(); ++i) {
    const RasterImage& im = p.images[i];
    // Zero, negative or NaN sizes and non-finite positions are skipped.
    if (!(im.width > 0) || !(im.height > 0) || !finite(im.n, im.e)) continue;
    if (layerIsHidden(layers, im.layer) || outOfSpace(im.space, im.sheet, view, first)) continue;
    s.pictures.push_back(static_cast<std::uint32_t>(i));
  }

  // Text.
  for (std::size_t i = 0; i < p.annotations.size(); ++i) {
    const TextAnnotation& t = p.annotations[i];
    // Text is kept by job index only; no geometry is built for it here.
    if (layerIsHidden(layers, t.layer) || outOfSpace(t.space, t.sheet, view, first)) continue;
    s.annotations.push_back(static_cast<std::uint32_t>(i));
  }

  // Viewports of the sheet on show, and the model they look at.
  if (view.space == "paper") {
    const std::string_view shown = view.sheet.empty() ? first : std::string_view(view.sheet);
    for (std::size_t i = 0; i < p.viewports.size(); ++i) {
      const varnel::Viewport& vp = p.viewports[i];
      if ((vp.layout.has() ? vp.layout.view() : first) != shown) continue;
      if (layerIsHidden(layers, vp.layer)) continue;
      s.viewports.push_back(static_cast<std::uint32_t>(i));
      live.add(vp.n - vp.height / 2, vp.e - vp.width / 2);
      live.add(vp.n + vp.height / 2, vp.e + vp.width / 2);
    }
    // The model sub-scene is built only when some viewport is shown, so a sheet with no viewports
    // costs nothing more.
    if (!s.viewports.empty()) s.model = Scene::build(job, SpaceView{"model", ""});
  }
  s.liveBounds_ = live.get();

  // The spatial index. Its extents are known at once; the cells are listed on a worker for a large
  // job, so the first frame paints meanwhile: a full view needs none of them, and the first frame
  // that culls by them waits (Grid::visit).
  Scene* const self = &s;
  // The lambdas hold a raw pointer to the heap-allocated scene, which does not move, so the worker
  // can still read it after build returns.
  auto pointBox = [self](std::size_t i) {
    const PointSlot& q = self->points[i];
    return WorldBounds{q.n, q.n, q.e, q.e};
  };
  auto lineBox = [self](std::size_t i) { return self->lines[i].box; };
  auto hatchBox = [self](std::size_t i) { return self->hatches[i].box; };
  // Points aim at 8 per cell, lines and hatches at 4. Layout happens here, so grid extents exist
  // before any cell is listed.
  s.pointGrid = layoutGrid(s.points.size(), 8, pointBox);
  s.lineGrid = layoutGrid(s.lines.size(), 4, lineBox);
  s.hatchGrid = layoutGrid(s.hatches.size(), 4, hatchBox);
  auto fill = [self, pointBox, lineBox, hatchBox] {
    fillGrid(self->pointGrid, self->points.size(), pointBox, true);
    fillGrid(self->lineGrid, self->lines.size(), lineBox, false);
    fillGrid(self->hatchGrid, self->hatches.size(), hatchBox, false);
  };
  constexpr std::size_t INDEX_ON_WORKER = 50000;  // items; below this the worker costs more than it saves
  // The total counts across kinds, so for example 30000 points and 25000 lines go to the worker.
  const bool onWorker = s.points.size() + s.lines.size() + s.hatches.size() >= INDEX_ON_WORKER;
  if (!onWorker) fill();

  // Painting sequence.
  for (const HatchSlot& h : s.hatches)
    if (p.hatches[h.index].drawOrder.valueOr(0) != 0) reordered = true;
  for (const BlockInstance& b : s.blocks)
    if (p.blockRefs[b.refIndex].drawOrder.valueOr(0) != 0) reordered = true;
  // Hatches and blocks are checked for draw orders only here, and pictures never set `reordered`.
  // Without draw orders the runs take one kind each in this fixed order, with no member lists.
  if (!reordered) {
    for (DrawKind k : {DrawKind::RasterUnder, DrawKind::Hatch, DrawKind::String, DrawKind::Point,
                       DrawKind::Wipeout, DrawKind::Block, DrawKind::RasterOver})
      s.runs.push_back({k, {}, true});
  } else {
    // Otherwise each drawn hatch, line, point, block and picture becomes a drawable with its id,
    // its slot and its draw order, pictures with none. sortDrawables orders them, and drawRuns
    // groups them into runs with explicit members.
    std::vector<Drawable> items;
    items.reserve(s.points.size() + s.lines.size() + s.hatches.size() + s.blocks.size());
    for (std::size_t i = 0; i < s.hatches.size(); ++i) {
      const Hatch& h = p.hatches[s.hatches[i].index];
      items.push_back({s.hatches[i].wipeout ? DrawKind::Wipeout : DrawKind::Hatch, h.id, i, h.drawOrder});
    }
    for (std::size_t i = 0; i < s.lines.size(); ++i) {
      const SurveyString& l = p.strings[s.lines[i].index];
      items.push_back({DrawKind::String, l.id, i, l.drawOrder});
    }
    for (std::size_t i = 0; i < s.points.size(); ++i) {
      const Point& q = p.points[s.points[i].index];
      items.push_back({DrawKind::Point, q.pt, i, q.drawOrder});
    }
    for (std::size_t i = 0; i < s.blocks.size(); ++i) {
      const BlockRef& b = p.blockRefs[s.blocks[i].refIndex];
      items.push_back({DrawKind::Block, b.id, i, b.drawOrder});
    }
    for (std::size_t i = 0; i < s.pictures.size(); ++i) {
      const RasterImage& im = p.images[s.pictures[i]];
      items.push_back({im.onTop.value_or(false) ? DrawKind::RasterOver : DrawKind::RasterUnder, im.id, i, OptNum()});
    }
    sortDrawables(items);
    for (DrawRun& r : drawRuns(items)) s.runs.push_back({r.kind, std::move(r.indices), false});
  }
  // The worker starts only after every list it reads is final. Each grid points at it through
  // `pending`, so the first reader waits.
  if (onWorker) {
    // Started last: from here on the scene is only read, apart from the cells the worker lists.
    s.indexing_ = std::make_unique<Indexing>(std::move(fill));
    for (Grid* g : {&s.pointGrid, &s.lineGrid, &s.hatchGrid}) g->pending = s.indexing_.get();
  }
  return sc;
}

// Runs the work on its own thread. An exception is kept, and wait rethrows it instead of the
// thread ending the program.
Scene::Indexing::Indexing(std::function<void()> work)
    : worker_([this, work = std::move(work)] {
        try {
          work();
        } catch (...) {
          error_ = std::current_exception();
        }
      }) {}

// call_once shares the join with wait, so the thread is joined exactly once, whichever comes
// first.
Scene::Indexing::~Indexing() {
  std::call_once(joined_, [this] { worker_.join(); });
}

// Every call rethrows a stored error, not only the first.
void Scene::Indexing::wait() const {
  std::call_once(joined_, [this] { worker_.join(); });
  if (error_) std::rethrow_exception(error_);
}

// Computes a hatch's pattern segments on first request and keeps them; the cache is sized to the
// hatch count on first use. Each entry is its own heap vector, so the returned reference stays
// valid while the scene lives, and the mutex makes callers wait while any slot is computed.
const std::vector<HatchSegment>& Scene::hatchSegmentsOf(std::uint32_t slot) const {
  const std::lock_guard<std::mutex> lock(hatchSegmentsMutex_);
  if (hatchSegments_.size() != hatches.size()) hatchSegments_.resize(hatches.size());
  auto& kept = hatchSegments_[slot];
  if (!kept) {
    const HatchSlot& h = hatches[slot];
    const std::span<const WorldPt> all(hatchVertices);
    std::vector<std::span<const WorldPt>> islands;
    for (const auto& [f, c] : h.islands) islands.push_back(all.subspan(f, c));
    kept = std::make_unique<const std::vector<HatchSegment>>(
        hatchLines(all.subspan(h.first, h.count), islands, job_->hatches[h.index]));
  }
  return *kept;
}

std::size_t Scene::memoryBytes() const {
  // Waits for the worker so the grid capacities are final.
  if (indexing_) indexing_->wait();
  std::size_t m = sizeof(Scene);
  m += points.capacity() * sizeof(PointSlot) + lines.capacity() * sizeof(LineSlot);
  m += lineVertices.capacity() * sizeof(WorldPt) + hatchVertices.capacity() * sizeof(WorldPt);
  // Annotation, picture and viewport lists hold uint32 indices, counted at 4 bytes each.
  m += hatches.capacity() * sizeof(HatchSlot) + annotations.capacity() * 4 + pictures.capacity() * 4 + viewports.capacity() * 4;
  for (const Grid* g : {&pointGrid, &lineGrid, &hatchGrid})
    m += (g->start.capacity() + g->items.capacity() + g->big.capacity()) * 4;
  for (const Run& r : runs) m += r.members.capacity() * 4;
  for (const BlockInstance& b : blocks) {
    m += sizeof(BlockInstance);
    for (const InstanceLine& l : b.lines) m += sizeof(l) + l.vertices.capacity() * sizeof(WorldPt);
    m += b.points.capacity() * sizeof(InstancePoint) + b.texts.capacity() * sizeof(InstanceText);
  }
  m += pointLooks.capacity() * sizeof(PointLook) + lineLooks.capacity() * sizeof(LineLook);
  {
    const std::lock_guard<std::mutex> lock(hatchSegmentsMutex_);
    for (const auto& kept : hatchSegments_)
      if (kept) m += kept->capacity() * sizeof(HatchSegment);
  }
  // A paper scene adds the memory of its model sub-scene.
  if (model) m += model->memoryBytes();
  return m;
}

SceneSelection resolveSelection(const Scene& scene, const Selection& sel) {
  SceneSelection out;
  const Job& job = scene.job();
  if (!job || sel.empty()) return out;
  const Project& p = *job;
  if (!sel.points.empty()) {
    std::unordered_map<std::string_view, bool> ids;
    for (const Str& id : sel.points) ids.emplace(id.view(), true);
    // Flags run over the job's points, so every point carrying a selected id is flagged, repeats
    // included.
    out.points.assign(p.points.size(), 0);
    for (std::size_t i = 0; i < p.points.size(); ++i)
      if (ids.count(p.points[i].pt.view())) out.points[i] = 1, out.any = true;
  }
  if (!sel.strings.empty()) {
    out.lines.assign(p.strings.size(), 0);
    for (const Str& s : sel.strings) {
      std::size_t i = 0;
      bool ok = !s.empty();
      for (char c : s.view()) {
        // Reading stops once the value passes the line count, so a long digit string cannot
        // overflow `i`.
        if (c < '0' || c > '9' || i > p.strings.size()) {
          ok = false;
          break;
        }
        i = i * 10 + static_cast<std::size_t>(c - '0');
      }
      if (ok && i < p.strings.size()) out.lines[i] = 1, out.any = true;
    }
  }
  // Shared by annotations, hatches and block references: the flags are sized to the job list and
  // set where the id is selected; an empty id list leaves the flags empty.
  auto byId = [&](const auto& list, const std::vector<Str>& ids, std::vector<std::uint8_t>& flags, auto idOf) {
    if (ids.empty()) return;
    std::unordered_map<std::string_view, bool> set;
    for (const Str& id : ids) set.emplace(id.view(), true);
    flags.assign(list.size(), 0);
    for (std::size_t i = 0; i < list.size(); ++i)
      if (set.count(idOf(list[i]).view())) flags[i] = 1, out.any = true;
  };
  byId(p.annotations, sel.annotations, out.annotations, [](const TextAnnotation& t) -> const Str& { return t.id; });
  // When the selection carries no hatch or block reference list, those flags stay empty.
  if (sel.hatches) byId(p.hatches, *sel.hatches, out.hatches, [](const Hatch& h) -> const Str& { return h.id; });
  if (sel.blockRefs)
    byId(p.blockRefs, *sel.blockRefs, out.blocks, [](const BlockRef& b) -> const Str& { return b.id; });
  return out;
}

}  // namespace varnel::draw
