// One frame of the plan canvas, back to front: background, grids, overlays under the content, the
// content layer in draw-order runs, the foreground text and marks, then the screen furniture.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <unordered_map>

#include "draw/frame_styles.h"
#include "draw/hatch_engine.h"
#include "draw/scene.h"
#include "draw/text.h"
#include "draw/trace.h"

namespace varnel::draw {
namespace {

// Degrees-to-radians factor. It is multiplied into every angle read in degrees: the gradient
// angle, picture rotation, ellipse bearing, arrow barbs and the rounded-corner steps.
constexpr double DEG = std::numbers::pi / 180;
// Above this many points on screen a frame stamps at most one glyph per pixel and declutters labels:
// a zoomed-out million-point job must stay interactive, and the glyphs are indistinguishable anyway.
constexpr double DENSE_POINTS = 50000;

// Only the colour is set and every other field keeps its default, so the brush is a flat fill
// unless a caller later sets the gradient fields, as gradientBrush does.
Brush solidBrush(Rgba c) {
  Brush b;
  b.colour = c;
  return b;
}

Rgba withAlpha(Rgba c, double a) {
  c.a = static_cast<std::uint8_t>(std::lround(std::clamp(a, 0.0, 1.0) * c.a));
  return c;
}

// All four edges are closed, so a point lying exactly on the cull boundary counts as inside.
bool inside(const WorldBounds& b, double n, double e) {
  return n >= b.minN && n <= b.maxN && e >= b.minE && e <= b.maxE;
}
// Overlap test with inclusive edges, so boxes that only touch along an edge or at a corner still
// meet.
bool meets(const WorldBounds& a, const WorldBounds& b) {
  return a.minN <= b.maxN && a.maxN >= b.minN && a.minE <= b.maxE && a.maxE >= b.minE;
}
// Negative spans clamp to zero, so an inverted or empty box has area 0. forVisible and pointPass
// test for that before comparing or dividing by it.
double area(const WorldBounds& b) { return std::max(0.0, b.maxN - b.minN) * std::max(0.0, b.maxE - b.minE); }

Pt toPt(ScreenPt s) { return {s.x, s.y}; }

// Splits on '\n' and drops one trailing '\r' per line, so CRLF text gives the same lines as LF
// text: "a\r\nb" gives "a" and "b". Empty input yields one empty line, and a trailing newline
// yields a final empty line. The views point into s, so s must outlive the result.
std::vector<std::string_view> splitLines(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i)
    if (i == s.size() || s[i] == '\n') {
      std::string_view l = s.substr(start, i - start);
      if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
      out.push_back(l);
      start = i + 1;
    }
  return out;
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx), for use as a character-width
// estimate. For example, the two-byte "é" counts as 1. Bytes that are not valid UTF-8 are counted
// as they stand.
std::size_t charCount(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Per-call drawing state. It holds references to the scene, inputs, sink and stats, which must
// outlive it, and scratch buffers reused across passes so that each primitive does not allocate.
// paintFrame constructs one Frame and calls its passes back to front, so the order of those calls
// is the stacking order on the canvas.
struct Frame {
  const Scene& root;
  const FrameInputs& in;
  DrawSink& sink;
  FrameStats& stats;
  const Project& p;
  // Built from the job's layer list. It is searched by name for line styles, colours and hidden
  // tests, and a lookup can return null.
  LayerIndex layers;
  const SceneSelection* sel;       // null on the flash's off beat
  const SceneSelection* stickySel; // block instances keep their highlight
  // Symbol name to the id registered with the sink. Each distinct name is defined on the sink at
  // most once per frame.
  std::unordered_map<std::string, SymbolId> symbols;
  // Ids start at 1, so the value 0 in pointPass's lookIds can mean "not yet assigned".
  SymbolId nextSymbol = 1;
  // Screen-space scratch polyline. Every user clears it first, so its contents are only valid
  // until the next method that fills it.
  std::vector<Pt> buf;
  // Scratch list of grid candidates used by forVisible.
  std::vector<std::uint32_t> cand;

  // p dereferences job(), which is why paintFrame returns before building a Frame when there is no
  // job. sel is null on the flash's off beat, so highlights blink; stickySel always keeps the
  // input selection.
  Frame(const Scene& s, const FrameInputs& i, DrawSink& k, FrameStats& st)
      : root(s), in(i), sink(k), stats(st), p(*s.job()), layers(s.job()->layers),
        sel(i.flashOff ? nullptr : i.selection), stickySel(i.selection) {}

  // Each of these tests returns false while sel is null, so nothing reports as selected during the
  // off beat.
  bool selPoint(std::size_t i) const { return sel && sel->selectedPoint(i); }
  bool selLine(std::size_t i) const { return sel && sel->selectedLine(i); }
  bool selHatch(std::size_t i) const { return sel && sel->selectedHatch(i); }
  bool selText(std::size_t i) const { return sel && sel->selectedAnnotation(i); }

  // Memoised by name: on the first request the glyph shape is built and defined on the sink before
  // the new id is returned, and later requests return the same id. The empty name is an ordinary
  // key, used when point symbols are switched off.
  SymbolId symbolFor(const std::string& name) {
    auto it = symbols.find(name);
    if (it != symbols.end()) return it->second;
    const SymbolId id = nextSymbol++;
    sink.defineSymbol(id, detail::glyphShape(name));
    symbols.emplace(name, id);
    return id;
  }

  // Slots of one kind that meet the cull rectangle, in slot order.
  template <class BoxTest, class F>
  void forVisible(const Scene::Grid& grid, std::size_t count, const Scene::Run& run, const WorldBounds* cull,
                  BoxTest test, F f) {
    // A run that lists explicit members is walked in member order, and the cull test applies only
    // when a cull box is given.
    if (!run.all) {
      for (std::uint32_t s : run.members)
        if (!cull || test(s)) f(s);
      return;
    }
    // Scans every slot linearly when there is no cull, no grid, a zero-area grid box, or a cull
    // covering at least a quarter of the grid box. For example, with a 1000×1000 m grid, a 600×600
    // m cull has area 360000 ≥ 250000, so the linear scan is used.
    if (!cull || grid.empty() || area(grid.box) <= 0 || area(*cull) >= 0.25 * area(grid.box)) {
      for (std::uint32_t s = 0; s < count; ++s)
        if (!cull || test(s)) f(s);
      return;
    }
    // The grid can report a slot once per cell it touches. Sorting and removing duplicates leaves
    // each slot once and in slot order, so drawing order matches the linear scan.
    cand.clear();
    grid.visit(*cull, [&](std::uint32_t s) { cand.push_back(s); });
    std::sort(cand.begin(), cand.end());
    cand.erase(std::unique(cand.begin(), cand.end()), cand.end());
    // The candidates are taken into a local before any callback runs. cand is then cleared,
    // because a moved-from vector is valid but its contents are unspecified.
    const std::vector<std::uint32_t> mine = std::move(cand);
    cand.clear();
    // Only the box test runs here, because this branch is reached only when a cull exists.
    for (std::uint32_t s : mine)
      if (test(s)) f(s);
  }

  // ---- geometry cut to the screen ----
  // Screen coordinates are cut to a wide box round the canvas: a line kilometres long seen at the
  // closest zoom stays a short, finite segment for the rasteriser, and what is visible is unchanged.

  ClippedRuns runs;
  // Output of clipPolygon, reused by every addRing call.
  std::vector<Pt> clipped;

  // Clips one ring to the box and appends it as a closed subpath. A ring clipped to fewer than
  // three vertices adds nothing, so the path can stay empty; callers check path.empty() before
  // filling.
  void addRing(Path& path, std::span<const Pt> ring, const RectPx& box) {
    clipPolygon(ring, box, clipped);
    if (clipped.size() < 3) return;
    path.moveTo(clipped[0]);
    for (std::size_t i = 1; i < clipped.size(); ++i) path.lineTo(clipped[i]);
    path.close();
  }

  // Projects and decimates the world ring into buf, then clips it. Fewer than two screen points
  // leaves the path unchanged.
  void ringPath(Path& path, std::span<const WorldPt> ring, const Projection& proj) {
    buf.clear();
    decimateToScreen(ring, proj, buf);
    if (buf.size() < 2) return;
    addRing(path, buf, screenClipBox(proj));
  }

  // A polyline stroked piece by piece inside the box, dashes kept in phase.
  void strokeLine(std::span<const Pt> line, const Pen& pen, const Projection& proj) {
    clipPolyline(line, screenClipBox(proj), runs);
    // Fast path: a single piece starting at offset 0 is the whole line, so it is drawn with the
    // caller's pen unchanged. If clipping removed everything, runs is empty and nothing is drawn.
    if (runs.size() == 1 && runs.offsets[0] == 0) {
      sink.polyline(runs.piece(0), false, pen);
      return;
    }
    // A copy keeps the caller's pen intact. Each piece's offset is added to the caller's base
    // offset rather than accumulated from piece to piece.
    Pen p = pen;
    for (std::size_t k = 0; k < runs.size(); ++k) {
      p.dashOffset = pen.dashOffset + runs.offsets[k];
      sink.polyline(runs.piece(k), false, p);
    }
  }

  // A full circle: exact while its screen radius is moderate; a huge one becomes the part of its arc
  // near the canvas. `ok` is false when nothing of it can show.
  bool circlePath(Path& path, Pt c, double r, const Projection& proj, bool forFill) {
    // Rejects a non-finite centre, a non-finite radius, and a zero, negative or NaN radius; the
    // !(r > 0) form also catches NaN.
    if (!finitePt(c) || !std::isfinite(r) || !(r > 0)) return false;
    const RectPx box = screenClipBox(proj);
    // Within these limits (radius up to 1e5 px, centre within ±1e6 px) the sink's own circle is
    // exact and its coordinates stay finite for the rasteriser.
    if (r <= 1e5 && std::fabs(c.x) < 1e6 && std::fabs(c.y) < 1e6) {
      path.circle(c, r);
      return true;
    }
    // Nearest and farthest distances from the centre to the box.
    const double nx = std::clamp(c.x, box.x, box.x + box.w), ny = std::clamp(c.y, box.y, box.y + box.h);
    const double near = std::hypot(c.x - nx, c.y - ny);
    double far = 0;
    for (Pt q : {Pt{box.x, box.y}, Pt{box.x + box.w, box.y}, Pt{box.x, box.y + box.h}, Pt{box.x + box.w, box.y + box.h}})
      far = std::max(far, std::hypot(q.x - c.x, q.y - c.y));
    // A circle smaller than the nearest distance lies wholly outside the box. A circle larger than
    // the farthest corner contains the whole box: its stroke cannot show, and its fill is just the
    // box itself.
    if (r < near) return false;
    if (r > far) {
      if (!forFill) return false;
      const Pt sq[4] = {{box.x, box.y}, {box.x + box.w, box.y}, {box.x + box.w, box.y + box.h}, {box.x, box.y + box.h}};
      addRing(path, sq, box);
      return true;
    }
    // The arc facing the box, tessellated to a quarter pixel, then cut.
    const double mx = box.x + box.w / 2, my = box.y + box.h / 2;
    const double mid = std::atan2(my - c.y, mx - c.x);
    // Half the arc angle is about twice the box diagonal divided by r, capped at π so the arc
    // never wraps past a full turn.
    const double half = std::min(std::numbers::pi, 2 * std::hypot(box.w, box.h) / r + 1e-12);
    // Chooses the angular step so the chord sagitta r·step²/8 equals 0.25 px. For example, r = 2e5
    // px and a box diagonal of 3000 give half = 0.03 rad and step ≈ 0.00316, so n = ceil(0.06 /
    // 0.00316) = 19. n is clamped to the range 8..4096.
    const double step = 2 * std::sqrt(0.5 / r);
    const int n = static_cast<int>(std::clamp(std::ceil(2 * half / step), 8.0, 4096.0));
    std::vector<Pt> arc;
    arc.reserve(n + 2);
    for (int k = 0; k <= n; ++k) {
      const double a = mid - half + 2 * half * k / n;
      arc.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    if (forFill) {
      // Adding the centre closes the arc into a wedge. After clipping, the wedge covers the part
      // of the disc that lies in the box.
      arc.push_back(c);
      addRing(path, arc, box);
    } else {
      // For a stroke, the arc is cut into open runs, each added as a separate subpath without
      // closing.
      clipPolyline(arc, box, runs);
      for (std::size_t k = 0; k < runs.size(); ++k) {
        const auto piece = runs.piece(k);
        path.moveTo(piece[0]);
        for (std::size_t i = 1; i < piece.size(); ++i) path.lineTo(piece[i]);
      }
    }
    // A stroked arc can clip away entirely, so success is judged by whether anything was added.
    return !path.empty();
  }

  static bool finitePt(const Pt& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

  // ---- content passes ----

  void hatchPass(const Scene& sc, const Scene::Run& run, const Projection& proj, const WorldBounds* cull,
                 bool wipeouts) {
    // Filled hatches and wipeouts both follow the showLines switch.
    if (!in.display.showLines) return;
    forVisible(
        sc.hatchGrid, sc.hatches.size(), run, cull,
        [&](std::uint32_t s) { return meets(sc.hatches[s].box, *cull); },
        [&](std::uint32_t s) {
          const Scene::HatchSlot& h = sc.hatches[s];
          // The pass runs once for Hatch runs and once for Wipeout runs. Each slot is drawn only
          // in the pass that matches its own flag.
          if (h.wipeout != wipeouts) return;
          const Hatch& hatch = p.hatches[h.index];
          const std::span<const WorldPt> all(sc.hatchVertices);
          Path path;
          const bool solid = detail::symbolKey(hatch.pattern.view()) == "solid";
          // The exact circle path is used only for solid fills and wipeouts. A patterned circular
          // hatch uses its stored vertex ring instead.
          if (h.circle && (solid || wipeouts)) {
            if (!circlePath(path, toPt(proj.worldToScreen(h.centre)), h.radius * proj.scale, proj, true)) return;
          } else {
            ringPath(path, all.subspan(h.first, h.count), proj);
          }
          // Islands go into the same path as extra rings. Under EvenOdd they become holes whatever
          // their winding.
          for (const auto& [f, c] : h.islands) ringPath(path, all.subspan(f, c), proj);
          if (path.empty()) return;
          // Without islands NonZero is used, so the outer ring fills whichever way it winds.
          const FillRule rule = h.islands.empty() ? FillRule::NonZero : FillRule::EvenOdd;
          ++stats.hatchesDrawn;
          // A wipeout paints the background colour over content drawn earlier in this frame and
          // ignores selection.
          if (wipeouts) {
            sink.fill(path, solidBrush(in.appearance.background), rule);
            return;
          }
          const bool selected = selHatch(h.index);
          const Rgba colour = selected ? rgba(STYLE.stringSelected) : h.colour;
          // Only an opacity below 1 takes effect, and it is floored at HATCH_OPACITY_MIN; an
          // absent opacity or one of 1 or more gives 1.
          const double opacity = hatch.opacity.has() && hatch.opacity.value() < 1
                                     ? std::max(HATCH_OPACITY_MIN, hatch.opacity.value())
                                     : 1.0;
          if (solid) {
            // A solid fill is further thinned by SOLID_FILL_ALPHA, on top of the hatch opacity.
            Brush brush = solidBrush(withAlpha(colour, opacity * SOLID_FILL_ALPHA));
            // A selected hatch skips the gradient and keeps the flat selection colour.
            if (hatch.gradient && !selected) gradientBrush(brush, hatch, all.subspan(h.first, h.count), proj, opacity);
            sink.fill(path, brush, rule);
            return;
          }
          const Rgba ink = opacity < 1 ? withAlpha(colour, opacity) : colour;
          const Pen pen{ink, selected ? 1.0 : 0.6, {}, 0};
          std::vector<HatchSegment> given;
          // When the inputs supply a segment generator, its output replaces the scene's stored
          // segments for every hatch.
          if (in.hatchSegments) given = in.hatchSegments(hatch);
          const std::vector<HatchSegment>& pieces = in.hatchSegments ? given : sc.hatchSegmentsOf(s);
          Path segs;
          // All segments go into one path and are sent with a single stroke call.
          for (const auto& [a, b] : pieces) {
            segs.moveTo(toPt(proj.worldToScreen(a)));
            segs.lineTo(toPt(proj.worldToScreen(b)));
          }
          if (!segs.empty()) sink.stroke(segs, pen);
        });
  }

  // Each ring vertex is projected onto the direction (cos θ, −sin θ); y is negated because screen
  // y grows down. The start is the vertex with the smallest projection, and the end lies the full
  // span further along the direction. For example, θ = 0 and a ring spanning x 100..300 gives a
  // gradient from x 100 to x 300.
  void gradientBrush(Brush& brush, const Hatch& h, std::span<const WorldPt> ring, const Projection& proj,
                     double opacity) {
    Rgba from, to;
    // An unreadable start colour leaves the brush as the caller set it, flat. An unreadable end
    // colour falls back to the start colour.
    if (!parseColour(h.gradient->from.view(), from)) return;
    if (!parseColour(h.gradient->to.view(), to)) to = from;
    from = withAlpha(from, opacity);
    to = withAlpha(to, opacity);
    const double th = h.gradient->angle.valueOr(0) * DEG;
    const double dx = std::cos(th), dy = -std::sin(th);
    double lo = INFINITY, hi = -INFINITY;
    Pt start;
    for (const WorldPt& w : ring) {
      const ScreenPt s = proj.worldToScreen(w);
      const double t = s.x * dx + s.y * dy;
      if (t < lo) lo = t, start = {s.x, s.y};
      hi = std::max(hi, t);
    }
    // A zero or NaN span, such as an empty or degenerate ring, gives a flat fill in the start
    // colour.
    if (!(hi - lo > 0)) {
      brush.colour = from;
      return;
    }
    brush.gradient = true;
    brush.grad = {start, {start.x + dx * (hi - lo), start.y + dy * (hi - lo)}, from, to};
  }

  void linePass(const Scene& sc, const Scene::Run& run, const Projection& proj, const WorldBounds* cull) {
    if (!in.display.showLines) return;
    // Cache of the unselected style for each look, sized to lineLooks and filled on first use.
    // Selected lines compute their own style, because the selected style differs.
    std::vector<std::optional<detail::LineDraw>> looks(sc.lineLooks.size());
    const std::span<const WorldPt> verts(sc.lineVertices);
    forVisible(
        sc.lineGrid, sc.lines.size(), run, cull, [&](std::uint32_t s) { return meets(sc.lines[s].box, *cull); },
        [&](std::uint32_t s) {
          const Scene::LineSlot& l = sc.lines[s];
          ++stats.linesVisited;
          // The next line in the list is most often the next drawn: its pixels are asked for now.
          if (s + 1 < sc.lines.size()) {
            const WorldBounds& nb = sc.lines[s + 1].box;
            const ScreenPt a = proj.worldToScreen({nb.maxN, nb.minE}), b = proj.worldToScreen({nb.minN, nb.maxE});
            // Only a next line smaller than 64 px each way is prefetched, with a 2 px margin on
            // every side.
            if (b.x - a.x < 64 && b.y - a.y < 64) sink.prefetch({a.x - 2, a.y - 2, b.x - a.x + 4, b.y - a.y + 4});
          }
          const SurveyString& str = p.strings[l.index];
          const Scene::LineLook& look = sc.lineLooks[l.look];
          const bool selected = selLine(l.index);
          // The layer may be null, and it is passed through to lineStyle as it stands.
          const Layer* layer = layers.find(str.layer.view());
          detail::LineDraw ld;
          if (selected) {
            ld = detail::lineStyle(look.style, look.weight, layer, true, look.pattern, proj.scale);
          } else {
            if (!looks[l.look]) looks[l.look] = detail::lineStyle(look.style, look.weight, layer, false, look.pattern, proj.scale);
            ld = *looks[l.look];
          }
          Pen pen{selected ? rgba(STYLE.stringSelected) : look.colour, ld.width, {}, 0};
          // With line thickness switched off, every line is drawn at width 0.8.
          if (!in.display.lineThickness) pen.width = 0.8;
          // Dashes apply only when line styles are on. They are moved out of ld, which is a
          // per-line copy.
          if (in.display.lineStyles) pen.dash = std::move(ld.dash);
          // Circular strings are drawn from their centre and radius instead of their vertices, so
          // they stay exact at any zoom.
          if (l.circleRadius > 0) {
            const Pt c = toPt(proj.worldToScreen(l.circleCentre));
            const double r = l.circleRadius * proj.scale;
            Path fillPath, strokePath;
            if (in.fillClosedAreas && circlePath(fillPath, c, r, proj, true))
              sink.fill(fillPath, solidBrush(withAlpha(pen.colour, 0.18)), FillRule::NonZero);
            if (circlePath(strokePath, c, r, proj, false)) sink.stroke(strokePath, pen);
            ++stats.linesDrawn;
            return;
          }
          buf.clear();
          decimateToScreen(verts.subspan(l.first, l.count), proj, buf);
          // A line that decimates to fewer than two points is counted as visited but not as drawn.
          if (buf.size() < 2) return;
          if (l.closed && in.fillClosedAreas) {
            Path f;
            addRing(f, buf, screenClipBox(proj));
            if (!f.empty()) sink.fill(f, solidBrush(withAlpha(pen.colour, 0.18)), FillRule::NonZero);
          }
          strokeLine(buf, pen, proj);
          ++stats.linesDrawn;
        });
  }

  // A point label's screen anchor, together with its index into the project's points.
  struct Label {
    Pt at;
    std::uint32_t index;
  };

  void pointPass(const Scene& sc, const Scene::Run& run, const Projection& proj, const WorldBounds* cull) {
    if (!in.display.showPoints || sc.points.empty()) return;
    const DisplaySettings& d = in.display;
    const double W = proj.viewport.width, H = proj.viewport.height;
    // Estimates the points on screen by scaling the slot count by the share of the point grid's
    // box inside the cull. For example, 200000 points with a cull covering 20% of the box gives
    // 40000, below DENSE_POINTS, so the frame is not dense.
    double expected = static_cast<double>(run.all ? sc.points.size() : run.members.size());
    if (cull && !sc.pointGrid.empty() && area(sc.pointGrid.box) > 0) {
      WorldBounds both = *cull;
      both.minN = std::max(both.minN, sc.pointGrid.box.minN);
      both.maxN = std::min(both.maxN, sc.pointGrid.box.maxN);
      both.minE = std::max(both.minE, sc.pointGrid.box.minE);
      both.maxE = std::min(both.maxE, sc.pointGrid.box.maxE);
      expected *= std::min(1.0, area(both) / area(sc.pointGrid.box));
    }
    // Dense mode also requires a positive viewport under 1e8 px², so the bitmap stays bounded.
    const bool dense = expected > DENSE_POINTS && W > 0 && H > 0 && W * H < 1e8;
    // One cell per pixel, with a margin so glyphs just off the edge still show their part; a bit
    // each, so the map stays in cache while a million points are tested against it.
    constexpr int M = 16;
    std::vector<std::uint64_t> taken;
    // The bitmap holds iw × ih bits. A 1920×1080 viewport gives 1952 × 1112 = 2170624 bits, which
    // is 33916 64-bit words.
    const int iw = static_cast<int>(std::ceil(W)) + 2 * M, ih = static_cast<int>(std::ceil(H)) + 2 * M;
    if (dense) taken.assign((static_cast<std::size_t>(iw) * ih + 63) / 64, 0);
    const double base = GLYPH_BASE_RADIUS * in.appearance.pointScale * (d.pointMarksLarge ? 1.5 : 1.0);
    // The id line is wanted either when labels are on in both the inputs and the appearance, or
    // when the display asks for ids.
    const bool wantId = (in.showLabels && in.appearance.showPointLabels) || d.lblId;
    const bool wantLabels = wantId || d.lblElevation || d.lblCode;
    const double size = in.appearance.labelSize * (d.labelLarge ? 1.4 : 1.0);
    // Declutter once there are more than CROWD_LABELS: one label per cell about one label wide, the
    // first to arrive keeping it. Labels are weeded as they come, so a crowded frame never holds
    // one per point.
    constexpr std::size_t CROWD_LABELS = 2000;
    // The declutter cell is about four label heights wide and 1.2 high.
    const double cw = size * 4, ch = size * 1.2;
    int gx = 0, gy = 0;
    std::vector<std::uint8_t> used;
    bool crowd = false;
    std::vector<Label> labels;
    // Cell coordinates carry the same margin M. A label outside the grid, or in a cell already
    // claimed, is refused.
    auto claimCell = [&](Pt at) {
      const int cx = static_cast<int>(std::floor((at.x + M) / cw)), cy = static_cast<int>(std::floor((at.y + M) / ch));
      if (cx < 0 || cy < 0 || cx >= gx || cy >= gy) return false;
      std::uint8_t& cell = used[static_cast<std::size_t>(cy) * gx + cx];
      if (cell) return false;
      cell = 1;
      return true;
    };
    auto addLabel = [&](const Label& l) {
      // Once crowded, every new label must claim a free cell to be kept.
      if (crowd) {
        if (claimCell(l.at)) labels.push_back(l);
        return;
      }
      labels.push_back(l);
      // The 2001st label switches to crowd mode. The grid is built and the labels already held are
      // weeded in arrival order, keeping the first label per cell. For example, size 11 gives
      // 44×13.2 px cells; a 1920×1080 view then gives gx = 46 and gy = 86, at most 3956 labels.
      if (labels.size() <= CROWD_LABELS) return;
      crowd = true;
      gx = static_cast<int>(std::ceil((W + 2 * M) / cw)) + 1;
      gy = static_cast<int>(std::ceil((H + 2 * M) / ch)) + 1;
      used.assign(static_cast<std::size_t>(gx) * gy, 0);
      std::size_t kept = 0;
      for (const Label& m : labels)
        if (claimCell(m.at)) labels[kept++] = m;
      labels.resize(kept);
    };
    // Sink symbol id per point look; 0 means not yet requested, since ids start at 1.
    std::vector<SymbolId> lookIds(sc.pointLooks.size(), 0);
    // Stamps go to the sink in batches; anything else said to the sink first sends what is waiting.
    constexpr std::size_t STAMP_BATCH = 512;
    std::vector<SymbolStamp> stamps;
    stamps.reserve(STAMP_BATCH);
    auto flushStamps = [&] {
      if (stamps.empty()) return;
      sink.symbols(stamps);
      stamps.clear();
    };
    forVisible(
        sc.pointGrid, sc.points.size(), run, cull,
        [&](std::uint32_t s) { return inside(*cull, sc.points[s].n, sc.points[s].e); },
        [&](std::uint32_t s) {
          const Scene::PointSlot& q = sc.points[s];
          ++stats.pointsVisited;
          const Scene::PointLook& look = sc.pointLooks[q.look];
          // A look marked none is skipped while symbols are shown. With symbols off, it still gets
          // the default glyph from the empty name.
          if (look.none && d.showPointSymbols) return;
          const bool internal = look.internal;
          // Internal points show only when they carry a real symbol.
          if (internal && (!look.hasSymbol || look.none)) return;
          WorldPt at{q.n, q.e};
          // A point being dragged is drawn at the drag position instead of its stored one.
          if (in.dragged && in.dragged->index == q.index) at = in.dragged->at;
          const ScreenPt sp = proj.worldToScreen(at);
          const bool selected = selPoint(q.index);
          // In dense mode the first point, in slot order, to land on a pixel wins and later ones
          // there are dropped. Selected points bypass the bitmap, so they always show and never
          // claim a pixel.
          if (dense && !selected) {
            const int px = static_cast<int>(std::floor(sp.x)) + M, py = static_cast<int>(std::floor(sp.y)) + M;
            if (px < 0 || py < 0 || px >= iw || py >= ih) return;
            const std::size_t bit = static_cast<std::size_t>(py) * iw + px;
            std::uint64_t& word = taken[bit >> 6];
            const std::uint64_t mask = std::uint64_t{1} << (bit & 63);
            if (word & mask) return;
            word |= mask;
          }
          const double r = base * q.size + (selected ? 1.6 : 0.0);
          const Rgba colour = selected ? rgba(STYLE.pointSelected) : look.colour;
          bool drawn = false;
          if (d.showPointSymbols && look.custom) {
            // Waiting stamps are sent before the image so that earlier points stay underneath in
            // draw order.
            flushStamps();
            drawn = drawCustom(look.symbol, {sp.x, sp.y}, r, q.rot, selected);  // drawn as its picture
          }
          // A custom look whose picture is not found falls back to a stamped glyph.
          if (!drawn) {
            SymbolId& id = lookIds[q.look];
            if (!id) {
              // symbolFor may define a symbol on the sink, so waiting stamps go out first to keep
              // sink calls in order.
              flushStamps();
              id = symbolFor(d.showPointSymbols ? look.symbol : std::string());
            }
            stamps.push_back({{sp.x, sp.y}, r, q.rot, colour, id});
            if (stamps.size() == STAMP_BATCH) flushStamps();
          }
          ++stats.pointsStamped;
          // Only points that were actually stamped get labels, so points dropped in dense mode
          // have none.
          if (wantLabels && !internal && !look.none) addLabel({{sp.x, sp.y}, q.index});
        });
    flushStamps();
    if (labels.empty()) return;
    TextStyle ts;
    ts.family = "sans";
    ts.sizePx = size;
    ts.colour = in.appearance.label;
    char buf2[64];
    for (const Label& l : labels) {
      const Point& pt = p.points[l.index];
      int line = 0;
      auto put = [&](std::string_view t) {
        // Label lines start 6 px right and 4 px up from the glyph and are stacked 1.05 × size
        // apart.
        sink.text({l.at.x + 6, l.at.y - 4 + line * size * 1.05}, t, ts);
        ++line;
      };
      if (wantId) put(pt.pt.view());
      // Elevation is shown only when the point has a height and its layer does not switch heights
      // off.
      if (d.lblElevation && pointHasZ(pt) && !isHeightOff(pt, layers)) {
        std::snprintf(buf2, sizeof buf2, "%.2f", pointZ(pt).value());
        put(buf2);
      }
      if (d.lblCode && pt.code.has() && !pt.code.empty()) put(pt.code.view());
      // Counts points that produced at least one label line.
      if (line > 0) ++stats.labels;
    }
  }

  // Finds the custom symbol whose key matches and fits its picture into a 2r square, keeping the
  // aspect ratio. For example, w = 3, h = 1 and r = 5 give 10 × 3.33 px. A missing or non-positive
  // size gives a square, and no match returns false.
  bool drawCustom(const std::string& symbol, Pt at, double r, double rot, bool selected) {
    // The name with its first seven characters dropped is compared with each custom symbol's key.
    const std::string_view id = std::string_view(symbol).substr(7);
    for (const CustomSymbol& cs : p.customSymbols) {
      if (detail::symbolKey(cs.id.view()) != id) continue;
      const double w = cs.w.valueOr(1), h = cs.h.valueOr(1);
      double iw = 2 * r, ih = 2 * r;
      if (w > 0 && h > 0) {
        if (w >= h) ih = 2 * r * h / w;
        else iw = 2 * r * w / h;
      }
      sink.image({at.x - iw / 2, at.y - ih / 2, iw, ih}, "custom:" + cs.id.str(), rot);
      if (selected) {
        Path ring;
        // A selected picture gets a ring 2 px outside its larger half-side.
        ring.circle(at, std::max(iw, ih) / 2 + 2);
        sink.stroke(ring, Pen{rgba(STYLE.pointSelected), 1.5, {}, 0});
      }
      return true;
    }
    return false;
  }

  // Walks all blocks or the run's members directly without a grid, applying its own bounds cull.
  void blockPass(const Scene& sc, const Scene::Run& run, const Projection& proj, const WorldBounds* cull) {
    auto visit = [&](std::uint32_t s) {
      const BlockInstance& b = sc.blocks[s];
      // With a cull, blocks without bounds or outside the cull are skipped; blocks without bounds
      // are skipped in any case.
      if (cull && (!b.bounds || !meets(*b.bounds, *cull))) return;
      if (!b.bounds) return;
      // Blocks use the sticky selection, so a selected block does not blink with the flash.
      const bool selected = stickySel && stickySel->selectedBlock(b.refIndex);
      const double wpx = (b.bounds->maxE - b.bounds->minE) * proj.scale;
      const double hpx = (b.bounds->maxN - b.bounds->minN) * proj.scale;
      // An unselected block below LOD_MIN_PX on both sides becomes a 0.6 px dot, in the colour of
      // its first line's part or the default stroke.
      if (!selected && wpx < LOD_MIN_PX && hpx < LOD_MIN_PX) {
        Rgba c = rgba(STYLE.stringStroke);
        if (!b.lines.empty()) c = partColour(b.lines[0].part, STYLE.stringStroke);
        Path dot;
        dot.circle(toPt(proj.worldToScreen(b.at)), 0.6);
        sink.fill(dot, solidBrush(c), FillRule::NonZero);
        return;
      }
      if (in.display.showLines)
        for (const InstanceLine& l : b.lines) {
          // Parts on hidden layers are skipped.
          if (layerIsHidden(layers, l.part.layer)) continue;
          const Layer* layer = layers.find(l.part.layer.view());
          // Styles are computed per line here, without the look cache used by linePass.
          detail::LineDraw ld = detail::lineStyle(l.part.style, l.part.weight, layer, false, l.part.dashPattern, proj.scale);
          Pen pen{selected ? rgba(STYLE.stringSelected) : partColour(l.part, STYLE.stringStroke), ld.width, {}, 0};
          if (!in.display.lineThickness) pen.width = 0.8;
          if (in.display.lineStyles) pen.dash = std::move(ld.dash);
          if (l.circleCentre) {
            Path c;
            if (circlePath(c, toPt(proj.worldToScreen(*l.circleCentre)), l.circleRadius * proj.scale, proj, false))
              sink.stroke(c, pen);
          } else {
            buf.clear();
            decimateToScreen(l.vertices, proj, buf);
            if (buf.size() >= 2) strokeLine(buf, pen, proj);
          }
        }
      if (in.display.showPoints) {
        const double base = GLYPH_BASE_RADIUS * in.appearance.pointScale * (in.display.pointMarksLarge ? 1.5 : 1.0);
        for (const InstancePoint& ip : b.points) {
          if (layerIsHidden(layers, ip.part.layer)) continue;
          const std::string sym = detail::symbolKey(ip.symbol.view());
          if (sym == "none" && in.display.showPointSymbols) continue;
          const ScreenPt sp = proj.worldToScreen(ip.at);
          // Each block point is sent as its own symbol call rather than batched.
          sink.symbol(symbolFor(in.display.showPointSymbols ? sym : std::string()), {sp.x, sp.y},
                      base * ip.symbolSize, ip.rot,
                      selected ? rgba(STYLE.pointSelected) : partColour(ip.part, STYLE.pointFill));
        }
      }
      // A selected block also gets a 4 px dot at its insertion point.
      if (selected) {
        Path h;
        h.circle(toPt(proj.worldToScreen(b.at)), 4);
        sink.fill(h, solidBrush(rgba(STYLE.stringSelected)), FillRule::NonZero);
      }
    };
    if (run.all)
      for (std::uint32_t s = 0; s < sc.blocks.size(); ++s) visit(s);
    else
      for (std::uint32_t s : run.members) visit(s);
  }

  void picturePass(const Scene& sc, const Scene::Run& run, const Projection& proj, const WorldBounds* cull,
                   bool onTop) {
    auto visit = [&](std::uint32_t s) {
      const RasterImage& im = p.images[sc.pictures[s]];
      // Pictures are split between the under and over passes by their onTop flag; a missing flag
      // counts as under.
      if (im.onTop.value_or(false) != onTop) return;
      const double rot = im.rot.has() && std::isfinite(im.rot.value()) ? im.rot.value() : 0.0;
      if (cull) {
        // The world rectangle, widened to hold any turn about the bottom-left corner.
        const double reach = rot == 0 ? 0 : std::hypot(im.width, im.height);
        const WorldBounds box{im.n - reach, im.n + std::max(im.height, reach), im.e - reach,
                              im.e + std::max(im.width, reach)};
        if (!meets(box, *cull)) return;
      }
      const double w = im.width * proj.scale, h = im.height * proj.scale;
      // Pictures under 0.3 px on either side, or with NaN size, are skipped.
      if (!(w > 0.3) || !(h > 0.3)) return;
      const ScreenPt bl = proj.worldToScreen({im.n, im.e});
      const double opacity = std::clamp(im.opacity.valueOr(1), 0.0, 1.0);
      // save and restore bracket the opacity and transform, so neither leaks into later drawing.
      sink.save();
      if (opacity < 1) sink.setOpacity(opacity);
      if (rot != 0) {
        // Clockwise about the bottom-left corner (screen y grows down).
        const double c = std::cos(rot * DEG), sn = std::sin(rot * DEG);
        // A rotation matrix with a translation chosen so the bottom-left corner maps to itself:
        // c·bx − sn·by + bx − bx·c + by·sn = bx.
        sink.transform({c, sn, -sn, c, bl.x - bl.x * c + bl.y * sn, bl.y - bl.x * sn - bl.y * c});
      }
      // The image rectangle's top is bl.y − h, because its anchor is the bottom-left corner.
      sink.image({bl.x, bl.y - h, w, h}, "picture:" + im.id.str(), 0);
      sink.restore();
    };
    if (run.all)
      for (std::uint32_t s = 0; s < sc.pictures.size(); ++s) visit(s);
    else
      for (std::uint32_t s : run.members) visit(s);
  }

  // Colour precedence: the part's own colour if readable, then the layer's hex, then the fallback.
  Rgba partColour(const InstancePart& part, std::string_view fallback) {
    Rgba c;
    if (part.color.has() && parseColour(part.color.view(), c)) return c;
    if (const Layer* l = layers.find(part.layer.view()); l && parseColour(l->hex.view(), c)) return c;
    return rgba(fallback);
  }

  void content(const Scene& sc, const Projection& proj, const WorldBounds* cull, bool fixedOrder) {
    // The fixed order draws hatches, strings, points and then wipeouts, each as one run over all
    // slots. Blocks and pictures are not drawn in this order.
    if (fixedOrder) {
      for (DrawKind k : {DrawKind::Hatch, DrawKind::String, DrawKind::Point, DrawKind::Wipeout}) {
        const Scene::Run all{k, {}, true};
        kindPass(sc, all, proj, cull);
      }
      return;
    }
    for (const Scene::Run& run : sc.runs) kindPass(sc, run, proj, cull);
  }

  // Any other kind is ignored.
  void kindPass(const Scene& sc, const Scene::Run& run, const Projection& proj, const WorldBounds* cull) {
    switch (run.kind) {
      case DrawKind::Hatch: hatchPass(sc, run, proj, cull, false); break;
      case DrawKind::Wipeout: hatchPass(sc, run, proj, cull, true); break;
      case DrawKind::String: linePass(sc, run, proj, cull); break;
      case DrawKind::Point: pointPass(sc, run, proj, cull); break;
      case DrawKind::Block: blockPass(sc, run, proj, cull); break;
      case DrawKind::RasterUnder: picturePass(sc, run, proj, cull, false); break;
      case DrawKind::RasterOver: picturePass(sc, run, proj, cull, true); break;
      default: break;
    }
  }

  // ---- grids and under-content overlays ----

  void snapGrid(const Projection& proj) {
    const double step = in.snapGridStep;
    // A zero, negative, NaN or infinite step draws no grid.
    if (!(step > 0) || !std::isfinite(step)) return;
    const double W = proj.viewport.width, H = proj.viewport.height;
    BoundsAcc acc;
    // Bounding the world images of all four corners covers a rotated view.
    for (ScreenPt s : {ScreenPt{0, 0}, ScreenPt{W, 0}, ScreenPt{0, H}, ScreenPt{W, H}}) {
      const WorldPt w = proj.screenToWorld(s);
      acc.add(w.n, w.e);
    }
    if (!acc.any) return;
    const WorldBounds b = acc.b;
    // The grid is skipped when (width + height) / step exceeds 240. For example, a 500 m by 300 m
    // view at step 2 gives 400 and no grid, while step 5 gives 160 lines.
    if ((b.maxE - b.minE + b.maxN - b.minN) / step > 240) return;
    Path path;
    // Lines fall on whole multiples of the step within the bounds.
    for (double k = std::ceil(b.minE / step); k * step <= b.maxE; k += 1) {
      path.moveTo(toPt(proj.worldToScreen({b.minN, k * step})));
      path.lineTo(toPt(proj.worldToScreen({b.maxN, k * step})));
    }
    for (double k = std::ceil(b.minN / step); k * step <= b.maxN; k += 1) {
      path.moveTo(toPt(proj.worldToScreen({k * step, b.minE})));
      path.lineTo(toPt(proj.worldToScreen({k * step, b.maxE})));
    }
    if (!path.empty()) sink.stroke(path, Pen{rgba("#e2e8f0"), 1, {}, 0});
  }

  void graticule(const Projection& proj) {
    if (!in.graticule) return;
    // No graticule is drawn when the builder returns nothing. Lines are stroked at 0.7 opacity,
    // and the labels at full opacity.
    const auto g = buildGraticule(proj, proj.viewport.width, proj.viewport.height);
    if (!g) return;
    const Rgba c = rgba(STYLE.graticule);
    Path path;
    for (const GraticuleLine& l : g->lines) {
      path.moveTo(l.a);
      path.lineTo(l.b);
    }
    sink.save();
    sink.setOpacity(0.7);
    sink.stroke(path, Pen{c, 0.6, {}, 0});
    sink.restore();
    TextStyle ts;
    ts.family = "sans";
    ts.sizePx = 10;
    ts.colour = c;
    for (const GraticuleLabel& l : g->labels) sink.text(l.at, l.text, ts);
  }

  void surfaceOverlays(const Projection& proj) {
    // Stacking order is relief, catchment cells, TIN edges, drainage and then flow arrows, each
    // drawn over the previous ones.
    const RectPx box = screenClipBox(proj);
    auto tri = [&](Path& path, WorldPt a, WorldPt b, WorldPt c) {
      const Pt pts[3] = {toPt(proj.worldToScreen(a)), toPt(proj.worldToScreen(b)), toPt(proj.worldToScreen(c))};
      addRing(path, pts, box);
    };
    if (!in.relief.empty()) {
      // One path per colour: a shaded surface has few colours and many triangles.
      std::vector<std::pair<Rgba, Path>> byColour;
      for (const ReliefTriangle& t : in.relief) {
        // A linear search per triangle, which the comment above relies on: few colours, many
        // triangles.
        auto it = std::find_if(byColour.begin(), byColour.end(), [&](const auto& e) { return e.first == t.colour; });
        if (it == byColour.end()) it = byColour.insert(byColour.end(), {t.colour, Path()});
        tri(it->second, t.a, t.b, t.c);
      }
      sink.save();
      sink.setOpacity(0.5);
      for (const auto& [c, path] : byColour)
        if (!path.empty()) sink.fill(path, solidBrush(c), FillRule::NonZero);
      sink.restore();
    }
    if (!in.catchmentCells.empty() && in.catchmentCellSize > 0) {
      Path path;
      // Each cell is a square of side catchmentCellSize centred on its point.
      const double h = in.catchmentCellSize / 2;
      for (const WorldPt& c : in.catchmentCells) {
        const Pt q[4] = {toPt(proj.worldToScreen({c.n + h, c.e - h})), toPt(proj.worldToScreen({c.n + h, c.e + h})),
                         toPt(proj.worldToScreen({c.n - h, c.e + h})), toPt(proj.worldToScreen({c.n - h, c.e - h}))};
        addRing(path, q, box);
      }
      if (!path.empty()) sink.fill(path, solidBrush(rgba("rgba(42,125,168,0.22)")), FillRule::NonZero);
    }
    if (!in.tinMesh.empty()) {
      Path path;
      for (const Triangle& t : in.tinMesh) tri(path, t.a, t.b, t.c);
      sink.save();
      sink.setOpacity(0.55);
      if (!path.empty()) sink.stroke(path, Pen{rgba("#9a7b5a"), 0.5, {}, 0});
      sink.restore();
    }
    if (!in.drainage.empty()) {
      sink.save();
      sink.setOpacity(0.85);
      for (const DrainageLine& d : in.drainage) {
        buf.clear();
        for (const WorldPt& w : d.pts) buf.push_back(toPt(proj.worldToScreen(w)));
        if (buf.size() < 2) continue;
        // Ridges are drawn dashed in orange, and other drainage lines solid in blue.
        strokeLine(buf, d.ridge ? Pen{rgba("#d2691e"), 1.4, {5, 3}, 0} : Pen{rgba("#2a7da8"), 1.4, {}, 0}, proj);
      }
      sink.restore();
    }
    if (!in.flowArrows.empty()) {
      Path path;
      for (const FlowArrow& f : in.flowArrows) {
        const Pt t = toPt(proj.worldToScreen(f.tail)), h = toPt(proj.worldToScreen(f.head));
        const double len = std::hypot(h.x - t.x, h.y - t.y);
        // Zero-length, NaN and over-1e5 px arrows are skipped.
        if (!(len > 0) || !std::isfinite(len) || len > 1e5) continue;
        path.moveTo(t);
        path.lineTo(h);
        // The barbs are turned 150° either side of the shaft, with length min(6, 0.4 × len); for
        // example, a 10 px arrow gets 4 px barbs.
        const double barb = std::min(6.0, 0.4 * len), dir = std::atan2(h.y - t.y, h.x - t.x);
        for (double turn : {150.0, -150.0}) {
          const double a = dir + turn * DEG;
          path.moveTo(h);
          path.lineTo({h.x + barb * std::cos(a), h.y + barb * std::sin(a)});
        }
      }
      sink.save();
      sink.setOpacity(0.8);
      if (!path.empty()) sink.stroke(path, Pen{rgba("#2a7da8"), 1, {}, 0});
      sink.restore();
    }
  }

  void contours(const Projection& proj) {
    // All contour segments form one path, stroked once at 0.85 opacity.
    if (in.contours.empty()) return;
    Path path;
    for (const ContourSegment& s : in.contours) {
      path.moveTo(toPt(proj.worldToScreen(s.a)));
      path.lineTo(toPt(proj.worldToScreen(s.b)));
    }
    sink.save();
    sink.setOpacity(0.85);
    sink.stroke(path, Pen{rgba(STYLE.contour), 0.8, {}, 0});
    sink.restore();
  }

  // ---- paper space ----

  void viewports(const Projection& sheet) {
    for (std::size_t k = 0; k < root.viewports.size(); ++k) {
      const std::uint32_t vi = root.viewports[k];
      const varnel::Viewport& vp = p.viewports[vi];
      // The viewport's sheet rectangle comes from its centre and size; min and fabs keep it
      // upright whatever the sheet projection does.
      const ScreenPt a = sheet.worldToScreen({vp.n + vp.height / 2, vp.e - vp.width / 2});
      const ScreenPt b = sheet.worldToScreen({vp.n - vp.height / 2, vp.e + vp.width / 2});
      const RectPx rect{std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
      if (!(rect.w > 0) || !(rect.h > 0)) continue;
      // Model content is drawn only when the scene has a model, and it is clipped to the
      // viewport's rectangle.
      if (root.model) {
        ViewportWindow w{vp.n, vp.e, vp.width, vp.height, vp.viewN, vp.viewE, vp.viewHeight, vp.twist.valueOr(0)};
        const Projection vproj = viewportProjection(w, sheet);
        // The model seen through the window: its four corners mapped back, so a twisted view is still
        // covered.
        BoundsAcc acc;
        for (ScreenPt s : {ScreenPt{rect.x, rect.y}, ScreenPt{rect.x + rect.w, rect.y},
                           ScreenPt{rect.x, rect.y + rect.h}, ScreenPt{rect.x + rect.w, rect.y + rect.h}}) {
          const WorldPt q = vproj.screenToWorld(s);
          acc.add(q.n, q.e);
        }
        sink.save();
        sink.clipRect(rect);
        if (acc.any) {
          WorldBounds cull = acc.b;
          // The cull is padded by 50 px expressed in model units, at least 1. For example, 10 px/m
          // gives max(1, 5) = 5 m.
          const double m = vproj.scale > 0 ? std::max(1.0, 50 / vproj.scale) : 1.0;
          cull.minN -= m, cull.maxN += m, cull.minE -= m, cull.maxE += m;
          // Viewports use the fixed kind order rather than the model's runs.
          content(*root.model, vproj, &cull, true);
        }
        sink.restore();
      }
      Path outline;
      outline.moveTo({rect.x, rect.y});
      outline.lineTo({rect.x + rect.w, rect.y});
      outline.lineTo({rect.x + rect.w, rect.y + rect.h});
      outline.lineTo({rect.x, rect.y + rect.h});
      outline.close();
      const bool selected = static_cast<int>(vi) == in.selectedViewport;
      sink.save();
      // Unselected outlines are faint at 0.35 opacity; the selected one is full, thicker and in
      // the selection colour.
      sink.setOpacity(selected ? 1.0 : 0.35);
      sink.stroke(outline, Pen{selected ? rgba(STYLE.stringSelected) : rgba(STYLE.chrome), selected ? 2.0 : 1.0, {}, 0});
      sink.restore();
    }
  }

  // ---- foreground ----

  void centredLabels(const Projection& proj) {
    // Lot labels are bold 13 px and centred on their point. Area labels copy that style at 11 px
    // and sit 15 px lower.
    TextStyle lot;
    lot.family = "sans";
    lot.sizePx = 13;
    lot.bold = true;
    lot.colour = rgba(STYLE.chrome);
    lot.anchor = TextAnchor::Middle;
    lot.baseline = TextBaseline::Middle;
    for (const PlacedLabel& l : in.lotLabels) sink.text(toPt(proj.worldToScreen(l.at)), l.text, lot);
    TextStyle ar = lot;
    ar.sizePx = 11;
    ar.bold = false;
    ar.colour = in.appearance.label;
    for (const PlacedLabel& l : in.areaLabels) {
      const ScreenPt s = proj.worldToScreen(l.at);
      sink.text({s.x, s.y + 15}, l.text, ar);
    }
  }

  void scheduleMarks(const Projection& proj) {
    // Dark backgrounds get a dark disc behind the reference; all others get white.
    const bool dark = in.appearance.planBackground == "dark";
    for (const ScheduleMark& m : in.scheduleMarks) {
      const double font = m.textHeight * proj.scale;
      // Marks with text under MIN_LEGIBLE_PX, or non-finite text, are skipped entirely, ring
      // included.
      if (!(font >= MIN_LEGIBLE_PX) || !std::isfinite(font)) continue;
      const Pt c = toPt(proj.worldToScreen(m.at));
      Path ring;
      ring.circle(c, std::max(0.0, m.radius * proj.scale));
      sink.fill(ring, solidBrush(dark ? rgba("#262019") : Rgba{255, 255, 255, 255}), FillRule::NonZero);
      sink.stroke(ring, Pen{in.appearance.label, 1, {}, 0});
      TextStyle ts;
      ts.family = "sans";
      ts.sizePx = font;
      ts.bold = true;
      ts.colour = in.appearance.label;
      ts.anchor = TextAnchor::Middle;
      // Lowering the baseline by 0.36 of the font size roughly centres the text in the ring.
      sink.text({c.x, c.y + 0.36 * font}, m.ref, ts);
    }
  }

  void ellipses(const Projection& proj) {
    for (const ErrorEllipse& el : in.ellipses) {
      const double t = el.bearingDeg * DEG;
      // Axis directions on the ground (n, e): along the bearing and at bearing + 90.
      const double an = std::cos(t), ae = std::sin(t), bn = -std::sin(t), be = std::cos(t);
      const Pt c = toPt(proj.worldToScreen(el.centre));
      // Returns a semi-axis as a screen vector. Anything shorter than 0.5 px is stretched to 0.5
      // px, so a tiny ellipse still shows, and a zero vector becomes (0.5, 0).
      auto screenAxis = [&](double dn, double de, double len) {
        const ScreenPt q = proj.worldToScreen({el.centre.n + dn * len, el.centre.e + de * len});
        double x = q.x - c.x, y = q.y - c.y;
        const double r = std::hypot(x, y);
        if (r < 0.5) {
          if (r > 0) x *= 0.5 / r, y *= 0.5 / r;
          else x = 0.5, y = 0;
        }
        return Pt{x, y};
      };
      const Pt u = screenAxis(an, ae, el.semiMajor), v = screenAxis(bn, be, el.semiMinor);
      const double r = std::max(std::hypot(u.x, u.y), std::hypot(v.x, v.y));
      // Ellipses whose bounding circle misses the viewport are skipped.
      if (!(c.x + r >= 0 && c.y + r >= 0 && c.x - r <= proj.viewport.width && c.y - r <= proj.viewport.height)) continue;
      Path path;
      // The ellipse is traced as u·cos + v·sin over 48 steps, so it follows any rotation or skew
      // of the projection.
      for (int k = 0; k < 48; ++k) {
        const double a = 2 * std::numbers::pi * k / 48;
        const Pt q{c.x + u.x * std::cos(a) + v.x * std::sin(a), c.y + u.y * std::cos(a) + v.y * std::sin(a)};
        if (k == 0) path.moveTo(q);
        else path.lineTo(q);
      }
      path.close();
      sink.fill(path, solidBrush(rgba("rgba(196,86,31,0.12)")), FillRule::NonZero);
      sink.stroke(path, Pen{rgba("#c4561f"), 1, {}, 0});
    }
  }

  void sheetCells(const Projection& proj) {
    const Rgba c = rgba(STYLE.sheetGrid);
    TextStyle ts;
    ts.family = "sans";
    ts.sizePx = 12;
    ts.bold = true;
    ts.colour = c;
    for (const SheetCell& cell : in.sheetCells) {
      const WorldBounds& g = cell.ground;
      const Pt pts[4] = {toPt(proj.worldToScreen({g.maxN, g.minE})), toPt(proj.worldToScreen({g.maxN, g.maxE})),
                         toPt(proj.worldToScreen({g.minN, g.maxE})), toPt(proj.worldToScreen({g.minN, g.minE}))};
      // Each cell is a closed dashed outline, with its number near the north-west corner.
      sink.polyline(pts, true, Pen{c, 1.25, {8, 5}, 0});
      sink.text({pts[0].x + 6, pts[0].y + 16}, cell.number, ts);
    }
  }

  void readout(double W) {
    if (!in.readout) return;
    const CoordinateReadout& r = *in.readout;
    char buf[128];
    std::snprintf(buf, sizeof buf, "E %.3f  N %.3f", r.at.e, r.at.n);
    std::string text = buf;
    if (!r.snap.empty()) text += "  " + r.snap;
    // The panel sits 14 px right of the cursor, pulled left so its 168 px fit in the width, and
    // kept at least 14 px from the top.
    const double x = std::min(r.cursor.x + 14, W - 168), y = std::max(r.cursor.y - 10, 14.0);
    Path panel;
    roundRect(panel, x - 4, y - 12, 164, 18, 3);
    sink.fill(panel, solidBrush(in.appearance.furniturePanel), FillRule::NonZero);
    TextStyle ts;
    ts.family = "monospace";
    ts.sizePx = 11;
    ts.colour = in.appearance.furnitureInk;
    sink.text({x, y}, text, ts);
  }

  void hoverCard(double W, double H) {
    if (!in.hover) return;
    const HoverCard& h = *in.hover;
    std::size_t longest = charCount(h.heading);
    for (const std::string& l : h.lines) longest = std::max(longest, charCount(l));
    // Width is estimated from code points at 0.62 × 11 px each, plus 16, with a minimum of 96. For
    // example, 30 characters give round(204.6) + 16 = 221 px.
    const double w = std::max(96.0, std::round(0.62 * static_cast<double>(longest) * 11) + 16);
    const double ht = 10 + static_cast<double>(h.lines.size() + 1) * 15 + 4;
    double x = h.cursor.x + 16, y = h.cursor.y + 14;
    // The card flips to the cursor's left or above it when it would overflow, then is kept at
    // least 4 px from the top-left.
    if (x + w > W) x = h.cursor.x - w - 8;
    if (y + ht > H) y = h.cursor.y - ht - 8;
    x = std::max(4.0, x);
    y = std::max(4.0, y);
    sink.save();
    sink.setOpacity(0.96);
    Path panel;
    roundRect(panel, x, y, w, ht, 4);
    sink.fill(panel, solidBrush(in.appearance.furniturePanel), FillRule::NonZero);
    sink.stroke(panel, Pen{in.appearance.furnitureInk, 0.5, {}, 0});
    TextStyle ts;
    ts.family = "monospace";
    ts.sizePx = 12;
    ts.bold = true;
    ts.colour = in.appearance.furnitureInk;
    sink.text({x + 8, y + 10 + 12}, h.heading, ts);
    ts.sizePx = 11;
    ts.bold = false;
    for (std::size_t i = 0; i < h.lines.size(); ++i)
      sink.text({x + 8, y + 10 + 12 + static_cast<double>(i + 1) * 15}, h.lines[i], ts);
    sink.restore();
  }

  void leaders(const Projection& proj) {
    if (!in.display.showText) return;
    for (std::uint32_t i : root.annotations) {
      const TextAnnotation& t = p.annotations[i];
      if (!t.leader) continue;
      const Rgba c = detail::textColour(t, layers, selText(i));
      const ScreenPt a = proj.worldToScreen({t.n, t.e});
      const ScreenPt b = proj.worldToScreen({t.leader->n, t.leader->e});
      const Pt pa = toPt(a), pb = toPt(b);
      const Pt line[2] = {pa, pb};
      // The leader is stroked before the finite check, because strokeLine clips it to the screen
      // box.
      strokeLine(line, Pen{c, 1, {}, 0}, proj);
      if (!finitePt(pa) || !finitePt(pb)) continue;
      const double len = std::hypot(pb.x - pa.x, pb.y - pa.y);
      // Arrowheads are on unless turned off. The head sits at the leader end, is 8 px long and 4
      // px half-wide, and is drawn only when the leader exceeds 1 px.
      if (t.leader->arrow.value_or(true) && len > 1) {
        const double ux = (pb.x - pa.x) / len, uy = (pb.y - pa.y) / len;
        Path head;
        head.moveTo(pb);
        head.lineTo({pb.x - ux * 8 - uy * 4, pb.y - uy * 8 + ux * 4});
        head.lineTo({pb.x - ux * 8 + uy * 4, pb.y - uy * 8 - ux * 4});
        head.close();
        sink.fill(head, solidBrush(c), FillRule::NonZero);
      }
    }
  }

  void dimensions(const Projection& proj) {
    if (!in.display.showText) return;
    for (std::uint32_t i : root.annotations) {
      const TextAnnotation& t = p.annotations[i];
      if (!t.dim) continue;
      // Annotations whose dimension has no outline are skipped.
      const auto g = detail::dimensionOutline(*t.dim);
      if (!g) continue;
      const Rgba c = detail::dimensionColour(t, layers, selText(i));
      Pt pts[4];
      for (int k = 0; k < 4; ++k) pts[k] = toPt(proj.worldToScreen(g->outline[k]));
      // The four outline points are stroked as an open polyline.
      strokeLine(pts, Pen{c, 1, {}, 0}, proj);
      const Pt e1 = toPt(proj.worldToScreen(g->end1)), e2 = toPt(proj.worldToScreen(g->end2));
      const double len = std::hypot(e2.x - e1.x, e2.y - e1.y);
      if (!(len > 0) || !std::isfinite(len)) continue;
      const double ux = (e2.x - e1.x) / len, uy = (e2.y - e1.y) / len;
      // 45 degrees off the dimension line.
      const double tx = (ux - uy) * std::numbers::sqrt2 / 2, ty = (uy + ux) * std::numbers::sqrt2 / 2;
      Path ticks;
      // Each end gets a 12 px tick centred on it.
      for (const Pt& e : {e1, e2}) {
        ticks.moveTo({e.x - tx * 6, e.y - ty * 6});
        ticks.lineTo({e.x + tx * 6, e.y + ty * 6});
      }
      sink.stroke(ticks, Pen{c, 1, {}, 0});
    }
  }

  void oneText(const TextAnnotation& src, const Projection& proj, Rgba colour, bool bold, bool minimumSize) {
    const TextAnnotation& t = src;  // placement applies the leader itself
    const detail::TextPlace pl = detail::placeText(t, proj);
    // Text under MIN_LEGIBLE_PX, or with a non-finite size, is dropped.
    if (!std::isfinite(pl.fontPx) || (minimumSize && pl.fontPx < MIN_LEGIBLE_PX) || pl.fontPx < MIN_LEGIBLE_PX) return;
    const std::vector<std::string_view> lines = splitLines(t.text.view());
    std::size_t longest = 1;
    for (std::string_view l : lines) longest = std::max(longest, charCount(l));
    const double W = proj.viewport.width, H = proj.viewport.height;
    // A rough extent for the text: fontPx × (longest + 2), at least 24. For example, a 12 px font
    // with 10 characters is still drawn up to 144 px beyond the viewport edges.
    const double reach = std::max(24.0, pl.fontPx * (static_cast<double>(longest) + 2));
    if (pl.x < -reach || pl.y < -reach || pl.x > W + reach || pl.y > H + reach) return;
    TextStyle ts;
    ts.family = t.fontFamily.str();
    ts.sizePx = pl.fontPx;
    ts.colour = colour;
    ts.anchor = pl.anchor;
    const std::string_view va = t.vAlign.view();
    // Any other vertical alignment value falls back to the alphabetic baseline.
    ts.baseline = va == "top" ? TextBaseline::Top
                  : va == "middle" ? TextBaseline::Middle
                  : va == "bottom" ? TextBaseline::Bottom
                                   : TextBaseline::Alphabetic;
    ts.rotationDeg = pl.rotateDeg;
    ts.bold = bold || (t.fmt && t.fmt->bold.value_or(false));
    ts.italic = t.fmt && t.fmt->italic.value_or(false);
    ts.underline = t.fmt && t.fmt->underline.value_or(false);
    ts.overline = t.fmt && t.fmt->overline.value_or(false);
    ts.strike = t.fmt && t.fmt->strike.value_or(false);
    const double wf = t.widthFactor.valueOr(1);
    // A width factor that is non-finite or not positive falls back to 1, and so does a line
    // spacing of that kind below.
    ts.widthFactor = std::isfinite(wf) && wf > 0 ? wf : 1;
    const double ob = t.oblique.valueOr(0);
    ts.obliqueDeg = std::isfinite(ob) ? ob : 0;
    const double ls = t.lineSpacing.valueOr(1);
    // Line pitch is 1.2 × font size × line spacing.
    const double pitch = pl.fontPx * 1.2 * (std::isfinite(ls) && ls > 0 ? ls : 1);
    const double rad = pl.rotateDeg * DEG;
    // Screen "down" for the text's own lines, turned with it.
    const double downX = -std::sin(rad), downY = std::cos(rad);
    // The mask is an estimated box: longest × 0.6 × font + 0.5 × font wide, and (lines − 1) ×
    // pitch + 1.25 × font high. It is placed by the anchor, turned about the insertion point, and
    // white unless a readable mask colour is given.
    if (t.fmt && t.fmt->mask.value_or(false)) {
      Rgba mc{255, 255, 255, 255};
      if (t.fmt->maskColor.has()) parseColour(t.fmt->maskColor.view(), mc);
      const double w = static_cast<double>(longest) * 0.6 * pl.fontPx + 0.5 * pl.fontPx;
      const double h = static_cast<double>(lines.size() - 1) * pitch + 1.25 * pl.fontPx;
      double left = pl.anchor == TextAnchor::Start ? -0.2 * pl.fontPx : pl.anchor == TextAnchor::Middle ? -w / 2 : -w;
      const double top = -0.95 * pl.fontPx;
      const double cs = std::cos(rad), sn = std::sin(rad);
      auto at = [&](double x, double y) { return Pt{pl.x + x * cs - y * sn, pl.y + x * sn + y * cs}; };
      Path box;
      box.moveTo(at(left, top));
      box.lineTo(at(left + w, top));
      box.lineTo(at(left + w, top + h));
      box.lineTo(at(left, top + h));
      box.close();
      sink.fill(box, solidBrush(mc), FillRule::NonZero);
    }
    // Runs that change colour, size or weight (imported CAD text) are handed over piece by piece;
    // a selected text keeps the selection colour throughout.
    std::vector<std::vector<TextRun>> runs;
    if (t.runs && std::any_of(t.runs->begin(), t.runs->end(), [](const MtextRun& r) { return !runIsPlain(r); })) {
      runs = runLines(t.text.view(), &*t.runs);
      // If the runs do not split into the same number of lines as the text, the whole text is
      // drawn plainly.
      if (runs.size() != lines.size()) runs.clear();
    }
    std::vector<TextPiece> pieces;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const Pt at{pl.x + downX * pitch * static_cast<double>(k), pl.y + downY * pitch * static_cast<double>(k)};
      // A line whose runs are all plain is sent as ordinary text.
      const bool plainLine =
          runs.empty() || std::all_of(runs[k].begin(), runs[k].end(), [](const TextRun& r) { return runIsPlain(r); });
      if (plainLine) {
        sink.text(at, lines[k], ts);
        continue;
      }
      pieces.clear();
      for (const TextRun& r : runs[k]) {
        TextPiece& piece = pieces.emplace_back();
        piece.text = r.text;
        piece.colour = ts.colour;
        if (!bold && r.color.has()) parseColour(r.color.view(), piece.colour);
        const double hf = r.heightFactor.valueOr(1);
        piece.sizePx = ts.sizePx * (std::isfinite(hf) && hf > 0 ? hf : 1);
        // Run bold and italic add to the text's own style and never remove it.
        piece.bold = ts.bold || r.bold;
        piece.italic = ts.italic || r.italic;
      }
      sink.textRuns(at, pieces, ts);
    }
    // Counts texts that passed the size and position culls.
    ++stats.texts;
  }

  void texts(const Projection& proj) {
    if (!in.display.showText) return;
    for (std::uint32_t i : root.annotations) {
      const TextAnnotation& t = p.annotations[i];
      const bool selected = selText(i);
      // Selected annotations are drawn bold in their selection colour.
      oneText(t, proj, detail::textColour(t, layers, selected), selected, true);
    }
  }

  void blockTexts(const Projection& proj, const WorldBounds& cull) {
    if (!in.display.showText) return;
    for (const BlockInstance& b : root.blocks) {
      // Block texts are culled by the block's bounds, and blocks without bounds are skipped.
      if (b.texts.empty() || !b.bounds || !meets(*b.bounds, cull)) continue;
      const bool selected = stickySel && stickySel->selectedBlock(b.refIndex);
      for (const InstanceText& it : b.texts) {
        if (layerIsHidden(layers, it.text.layer)) continue;
        Rgba c = selected ? rgba(STYLE.stringSelected) : detail::textColour(it.text, layers, false);
        // An uncoloured text whose layer is unknown gets the default label colour.
        if (!selected && !it.text.color.has() && !layers.find(it.text.layer.view())) c = rgba(STYLE.label);
        oneText(it.text, proj, c, false, true);
      }
    }
  }

  void flagged(const Projection& proj) {
    const Rgba flag = rgba(STYLE.flag);
    for (const FlaggedHighlight& f : in.flagged) {
      const Pt c = toPt(proj.worldToScreen(f.at));
      Path ring;
      ring.circle(c, 16);
      sink.stroke(ring, Pen{flag, 2.5, {}, 0});
      // A flag without a reference gets only the ring.
      if (f.ref.empty()) continue;
      Path badge;
      badge.circle({c.x + 14, c.y - 14}, 8);
      sink.fill(badge, solidBrush(flag), FillRule::NonZero);
      TextStyle ts;
      ts.family = "sans";
      ts.sizePx = 10;
      ts.bold = true;
      ts.colour = {255, 255, 255, 255};
      ts.anchor = TextAnchor::Middle;
      ts.baseline = TextBaseline::Middle;
      sink.text({c.x + 14, c.y - 14}, f.ref, ts);
    }
  }

  void inProgress(const Projection& proj) {
    if (in.inProgressLine.empty()) return;
    const Rgba c = rgba(STYLE.stringSelected);
    std::vector<Pt> pts;
    for (const WorldPt& w : in.inProgressLine) pts.push_back(toPt(proj.worldToScreen(w)));
    if (pts.size() >= 2) strokeLine(pts, Pen{c, 2, {6, 4}, 0}, proj);
    TextStyle ts;
    ts.family = "sans";
    ts.sizePx = 9;
    ts.bold = true;
    ts.colour = {255, 255, 255, 255};
    ts.anchor = TextAnchor::Middle;
    ts.baseline = TextBaseline::Middle;
    for (std::size_t i = 0; i < pts.size(); ++i) {
      Path ring;
      ring.circle(pts[i], 6);
      sink.stroke(ring, Pen{c, 1.5, {}, 0});
      Path badge;
      badge.circle({pts[i].x + 10, pts[i].y - 10}, 7);
      sink.fill(badge, solidBrush(c), FillRule::NonZero);
      // Badges are numbered from 1 in vertex order.
      sink.text({pts[i].x + 10, pts[i].y - 10}, std::to_string(i + 1), ts);
    }
  }

  // ---- furniture ----

  void northArrow(double W) {
    const Rgba ink = in.appearance.furnitureInk;
    // The arrow is fixed 26 px in from the right edge.
    const Pt shaft[2] = {{W - 26, 26}, {W - 26, 48}};
    sink.polyline(shaft, false, Pen{ink, 1.5, {}, 0});
    Path head;
    head.moveTo({W - 26, 22});
    head.lineTo({W - 22, 31});
    head.lineTo({W - 26, 28});
    head.lineTo({W - 30, 31});
    head.close();
    sink.fill(head, solidBrush(ink), FillRule::NonZero);
    TextStyle ts;
    ts.family = "sans";
    ts.sizePx = 11;
    ts.colour = ink;
    ts.anchor = TextAnchor::Middle;
    ts.baseline = TextBaseline::Middle;
    sink.text({W - 26, 62}, "N", ts);
  }

  void scaleBar(const Projection& proj, double W, double H) {
    const ScreenPt o = proj.worldToScreen({proj.centreN, proj.centreE});
    const ScreenPt e = proj.worldToScreen({proj.centreN, proj.centreE + 1});
    // Pixels per metre are measured along east at the view centre, so the bar stays true under
    // rotation. The bar targets max(60, 18% of the width).
    const double pxPerM = std::hypot(e.x - o.x, e.y - o.y);
    if (!(pxPerM > 0) || !std::isfinite(pxPerM)) return;
    const auto bar = niceScaleBar(1 / pxPerM, std::max(60.0, 0.18 * W));
    if (!bar) return;
    const Rgba ink = in.appearance.furnitureInk;
    Path panel;
    roundRect(panel, 12, H - 40, bar->pixels + 16, 26, 3);
    sink.fill(panel, solidBrush(in.appearance.furniturePanel), FillRule::NonZero);
    Path lines;
    lines.moveTo({20, H - 22});
    lines.lineTo({20 + bar->pixels, H - 22});
    lines.moveTo({20, H - 26});
    lines.lineTo({20, H - 18});
    lines.moveTo({20 + bar->pixels, H - 26});
    lines.lineTo({20 + bar->pixels, H - 18});
    sink.stroke(lines, Pen{ink, 1.5, {}, 0});
    TextStyle ts;
    ts.family = "sans";
    ts.sizePx = 10;
    ts.colour = ink;
    ts.anchor = TextAnchor::Middle;
    sink.text({20 + bar->pixels / 2, H - 28}, bar->label, ts);
  }

  static void roundRect(Path& p, double x, double y, double w, double h, double r) {
    // The radius is capped at half the width and height. The Path must be empty on entry, because
    // the first corner point is added with moveTo only then.
    r = std::min({r, w / 2, h / 2});
    const int steps = 4;
    auto corner = [&](double cx, double cy, double a0) {
      for (int i = 0; i <= steps; ++i) {
        const double a = (a0 + 90.0 * i / steps) * DEG;
        const Pt q{cx + r * std::cos(a), cy + r * std::sin(a)};
        if (p.empty()) p.moveTo(q);
        else p.lineTo(q);
      }
    };
    // Corners run top-right, bottom-right, bottom-left, top-left, five points each, going
    // clockwise on screen.
    corner(x + w - r, y + r, -90);
    corner(x + w - r, y + h - r, 0);
    corner(x + r, y + h - r, 90);
    corner(x + r, y + r, 180);
    p.close();
  }

  void rubberBand() {
    if (!in.rubberBand) return;
    const RectPx& r = *in.rubberBand;
    Path box;
    box.moveTo({r.x, r.y});
    box.lineTo({r.x + r.w, r.y});
    box.lineTo({r.x + r.w, r.y + r.h});
    box.lineTo({r.x, r.y + r.h});
    box.close();
    const Rgba c = rgba(STYLE.stringSelected);
    // A faint 8% fill under a dashed outline in the selection colour.
    sink.fill(box, solidBrush(withAlpha(c, 0.08)), FillRule::NonZero);
    sink.stroke(box, Pen{c, 1, {4, 3}, 0});
  }
};

}  // namespace

// Returns zero stats without drawing when the scene has no job. PassBase paints the background
// through block texts, and PassOverlay the interaction marks and furniture; either or both may be
// asked for.
FrameStats paintFrame(const Scene& scene, const FrameInputs& in, DrawSink& sink) {
  FrameStats stats;
  if (!scene.job()) return stats;
  Frame f(scene, in, sink, stats);
  const Projection& proj = in.projection;
  const double W = proj.viewport.width, H = proj.viewport.height;
  const WorldBounds cull = viewWorld(proj);
  if (in.passes & PassBase) {
    Path bg;
    bg.moveTo({0, 0});
    bg.lineTo({W, 0});
    bg.lineTo({W, H});
    bg.lineTo({0, H});
    bg.close();
    sink.fill(bg, solidBrush(in.appearance.background), FillRule::NonZero);
    f.snapGrid(proj);
    f.graticule(proj);
    f.surfaceOverlays(proj);
    f.contours(proj);
    // In paper space, viewport contents go under the sheet's own content.
    if (scene.view().space == "paper") f.viewports(proj);
    f.content(scene, proj, &cull, false);
    f.centredLabels(proj);
    f.scheduleMarks(proj);
    f.leaders(proj);
    f.dimensions(proj);
    f.texts(proj);
    f.ellipses(proj);
    f.flagged(proj);
    f.sheetCells(proj);
    // Block texts come last in the base pass, so they sit above all other base content.
    f.blockTexts(proj, cull);
  }
  if (in.passes & PassOverlay) {
    f.inProgress(proj);
    f.northArrow(W);
    f.scaleBar(proj, W, H);
    f.rubberBand();
    f.readout(W);
    f.hoverCard(W, H);
  }
  return stats;
}

}  // namespace varnel::draw
