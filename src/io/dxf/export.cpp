/*
 * Builds the DXF writer's input from a job, copying points, resolved lines, dimension outlines and
 * ticks, texts, block definitions, placements, fills, viewports, sheet names and layers field by
 * field into plain input records. If any layer switches heights off, the project is first copied
 * with its point heights resolved, and everything afterwards reads that copy. Content inside
 * blocks is always written in model space. fadedFillCount separately counts fills whose partial
 * opacity DXF cannot carry.
 */
#include "io/dxf/export.h"

#include <cmath>
#include <optional>
#include <unordered_set>

#include "geom/labels.h"
#include "model/rules.h"

namespace varnel::dxf {

namespace {

constexpr double kPi = 3.14159265358979323846;

std::string s(const Str& v) { return v.str(); }
// Only the exact space value 'paper' marks paper space; an absent or different value means model
// space.
bool isPaper(const Str& space) { return space == std::string_view("paper"); }

// Ids of every point that some line passes through. The views point into the lines' Str ids, so
// the set is usable only while those lines exist.
template <class Strings>
std::unordered_set<std::string_view> vertexIds(const Strings& strings) {
  std::unordered_set<std::string_view> ids;
  for (const SurveyString& str : strings)
    for (const Str& id : str.pts) ids.insert(id.view());
  return ids;
}

DXFPointInput pointInput(const Point& p) {
  DXFPointInput d;
  d.pt = s(p.pt);
  d.n = p.n;
  d.e = p.e;
  d.z = pointZ(p).v;
  d.code = s(p.code);
  d.layer = s(p.layer);
  d.paper = isPaper(p.space);
  d.color = s(p.color);
  return d;
}

// Geometry (vertices, bulges, circle radius) comes from the resolved line; layer, space and style
// come from the job's line it was resolved from.
DXFStringInput stringInput(const ResolvedString& r, const SurveyString& src) {
  DXFStringInput d;
  d.layer = s(src.layer);
  d.closed = r.closed;
  d.verts.reserve(r.vertices.size());
  for (const auto& v : r.vertices) d.verts.push_back({v.n, v.e, v.z.v});
  if (r.bulges) d.bulges = *r.bulges;
  if (r.radius) d.circle = *r.radius;
  d.paper = isPaper(src.space);
  d.color = s(src.color);
  d.style = s(src.style);
  if (src.dashPattern) d.dashPattern = *src.dashPattern;
  d.weight = src.weight.v;
  return d;
}

// An unset width factor becomes 1 and an unset oblique angle 0; unset run bold and italic flags
// become false.
DXFTextInput textInput(const TextAnnotation& a) {
  DXFTextInput t;
  t.n = a.n;
  t.e = a.e;
  t.height = a.height;
  t.text = s(a.text);
  t.rot = a.rot.v;
  t.layer = s(a.layer);
  t.paper = isPaper(a.space);
  t.color = s(a.color);
  if (a.runs)
    for (const varnel::MtextRun& r : *a.runs)
      t.runs.push_back({s(r.text), s(r.color), r.heightFactor.v, r.bold.value_or(false), r.italic.value_or(false)});
  t.fontFamily = s(a.fontFamily);
  t.widthFactor = a.widthFactor.valueOr(1);
  t.oblique = a.oblique.valueOr(0);
  return t;
}

std::vector<DXFRingVertex> ringOf(const std::vector<NE>& ring) {
  std::vector<DXFRingVertex> out;
  out.reserve(ring.size());
  for (const NE& v : ring) out.push_back({v.n, v.e});
  return out;
}

// Fills in everything except the outer ring, which the caller supplies because a job fill may name
// a boundary line instead. Pattern origins and deltas are stored east first, so index 0 goes to e
// and index 1 to n. A pattern line with fewer than two values keeps the input's defaults.
void fillCommon(DXFHatchInput& d, const Hatch& h) {
  if (h.paths)
    for (const auto& p : *h.paths) d.paths.push_back(ringOf(p));
  d.pattern = s(h.pattern);
  if (h.patternDef)
    for (const PatternLine& l : *h.patternDef) {
      DXFPatternLineInput x;
      x.angle = l.angle;
      if (l.origin.size() >= 2) x.originE = l.origin[0], x.originN = l.origin[1];
      if (l.delta.size() >= 2) x.deltaE = l.delta[0], x.deltaN = l.delta[1];
      if (l.dash) x.dash = *l.dash;
      d.patternDef.push_back(std::move(x));
    }
  d.angle = h.angle.v;
  d.spacing = h.spacing.v;
  if (h.gradient) {
    d.hasGradient = true;
    d.gradient = {s(h.gradient->from), s(h.gradient->to), h.gradient->angle.valueOr(0)};
  }
  d.opaque = h.opaque.value_or(false);
  d.color = s(h.color);
  d.layer = s(h.layer);
  d.paper = isPaper(h.space);
}

}  // namespace

BuildDXFInput toDXFInput(const Project& project) {
  BuildDXFInput in;
  // A layer whose heights are switched off gives its points (and the lines through them) none.
  Project withHeights;
  const Project* jp = &project;
  bool anyOff = false;
  project.layers.forEach([&](const Layer& l) { anyOff = anyOff || l.heightOff == true; });
  // The copy duplicates the whole project, so it is made only when some layer needs it; jp then
  // points at the copy for the rest of the function.
  if (anyOff) {
    withHeights = project;
    withHeights.points = resolveHeights(project.points, project.layers);
    jp = &withHeights;
  }
  const Project& job = *jp;

  const auto carriers = vertexIds(job.strings);
  in.points.reserve(job.points.size());
  job.points.forEach([&](const Point& p) {
    // A point with symbol 'none' that is a line vertex is left out. The line still draws through
    // that position, because it takes its coordinates from the resolved vertices.
    if (p.symbol == std::string_view("none") && carriers.count(p.pt.view())) return;
    in.points.push_back(pointInput(p));
  });

  const std::vector<ResolvedString> resolved = resolveStrings(job.points, job.strings);
  in.strings.reserve(resolved.size());
  // r.index leads back to the source line, which supplies the layer and style.
  for (const ResolvedString& r : resolved) in.strings.push_back(stringInput(r, job.strings[r.index]));

  // Dimensions: the outline, and an oblique tick through each end of the dimension line, as open
  // lines after the strings; the measurement itself goes out with the texts.
  job.annotations.forEach([&](const TextAnnotation& a) {
    if (!a.dim) return;
    const std::optional<DimGeometry> g = dimensionGeometryOf(*a.dim);
    if (!g) return;
    const auto& o = g->outline;
    // When all four outline corners coincide, neither the outline nor any ticks are written.
    if (o[0] == o[1] && o[1] == o[2] && o[2] == o[3]) return;  // nothing to draw
    DXFStringInput line;
    line.layer = s(a.layer);
    line.paper = isPaper(a.space);
    line.color = s(a.color);
    for (const PlanePoint& p : o) line.verts.push_back({p.n, p.e, kNone});
    in.strings.push_back(line);
    const double dn = g->end2.n - g->end1.n, de = g->end2.e - g->end1.e, len = std::hypot(dn, de);
    // The negated test also catches NaN, which would leave no direction for the ticks.
    if (!(len > 0)) return;
    const double uN = dn / len, uE = de / len;
    // The tick direction is the dimension direction turned by 45°. Example: a line running due
    // north (uN = 1, uE = 0) gives tN = tE ≈ 0.707, a tick toward the north-east. Each tick
    // reaches h to either side of its end, so a text height of 2 gives ticks 4 long.
    const double tN = (uN - uE) / std::sqrt(2.0), tE = (uN + uE) / std::sqrt(2.0);
    const double h = std::isfinite(a.height) && a.height > 0 ? a.height : 1;
    for (const PlanePoint& end : {g->end1, g->end2}) {
      // `line` keeps the outline's layer, space and colour; only its vertices are replaced.
      line.verts = {{end.n - tN * h, end.e - tE * h, kNone}, {end.n + tN * h, end.e + tE * h, kNone}};
      in.strings.push_back(line);
    }
  });

  // Every annotation goes out as text, dimensions included, since the measurement travels with the
  // texts.
  job.annotations.forEach([&](const TextAnnotation& a) { in.texts.push_back(textInput(a)); });

  for (const BlockDef& b : job.blocks) {
    DXFBlockInput d;
    d.name = s(b.name);
    const auto blockCarriers = vertexIds(b.strings);
    for (const Point& p : b.points)
      if (!(p.symbol == std::string_view("none") && blockCarriers.count(p.pt.view()))) {
        DXFPointInput x = pointInput(p);
        x.paper = false;
        d.points.push_back(std::move(x));
      }
    // resolveStrings takes PVec containers, so the block's vectors are wrapped first.
    const auto pts = PVec<Point>::fromVector(b.points);
    const auto strs = PVec<SurveyString>::fromVector(b.strings);
    for (const ResolvedString& r : resolveStrings(pts, strs)) {
      DXFStringInput x = stringInput(r, b.strings[r.index]);
      x.paper = false;
      d.strings.push_back(std::move(x));
    }
    for (const TextAnnotation& a : b.annotations) {
      DXFTextInput x = textInput(a);
      x.paper = false;
      d.texts.push_back(std::move(x));
    }
    if (b.hatches)
      for (const Hatch& h : *b.hatches) {
        // A block fill needs its own ring of at least three vertices; no boundary line is looked
        // up for it.
        if (!h.ring || h.ring->size() < 3) continue;
        DXFHatchInput x;
        x.ring = ringOf(*h.ring);
        fillCommon(x, h);
        x.paper = false;
        d.hatches.push_back(std::move(x));
      }
    in.blocks.push_back(std::move(d));
  }

  job.blockRefs.forEach([&](const BlockRef& r) {
    in.inserts.push_back({s(r.name), s(r.layer), r.n, r.e, r.rot.v, r.scale.v, isPaper(r.space)});
  });

  job.hatches.forEach([&](const Hatch& h) {
    DXFHatchInput d;
    fillCommon(d, h);
    // A stored ring takes precedence; otherwise the fill uses the vertices of the first resolved
    // line whose id equals its boundary.
    if (h.ring && h.ring->size() >= 3) {
      d.ring = ringOf(*h.ring);
    } else if (!h.boundary.empty()) {
      for (const ResolvedString& r : resolved) {
        const SurveyString& str = job.strings[r.index];
        if (!(str.id == h.boundary.view())) continue;
        if (r.radius && !r.vertices.empty()) {
          // A circle boundary becomes a 64-sided polygon around the first resolved vertex.
          // Example: k = 16 gives the angle π/2, which is the point one radius due east of the
          // centre.
          for (int k = 0; k < 64; ++k) {
            const double a = 2 * kPi * k / 64;
            d.ring.push_back({r.vertices[0].n + *r.radius * std::cos(a), r.vertices[0].e + *r.radius * std::sin(a)});
          }
        } else if (r.vertices.size() >= 3) {
          for (const auto& v : r.vertices) d.ring.push_back({v.n, v.e});
        }
        // The fill takes the line's layer and colour only when it has none of its own.
        if (d.layer.empty()) d.layer = s(str.layer);
        if (d.color.empty()) d.color = s(str.color);
        break;
      }
    }
    // Fills that end with fewer than three ring vertices are dropped.
    if (d.ring.size() < 3) return;
    in.hatches.push_back(std::move(d));
  });

  for (const Viewport& v : job.viewports)
    in.viewports.push_back({v.n, v.e, v.width, v.height, v.viewN, v.viewE, v.viewHeight, v.twist.v, s(v.layer)});
  for (const Layout& l : job.layouts) in.layouts.push_back(s(l.name));

  job.layers.forEach([&](const Layer& l) {
    DXFLayerInput d;
    d.name = s(l.name);
    d.hex = s(l.hex);
    d.visible = l.visible;
    d.frozen = l.frozen.value_or(false);
    d.locked = l.locked.value_or(false);
    if (l.dashPattern) d.dashPattern = *l.dashPattern;
    d.defaultStyle = s(l.defaultStyle);
    d.defaultWeight = l.defaultWeight.v;
    in.layers.push_back(std::move(d));
  });
  return in;
}

// Wipeouts are not counted, nor are fills without an opacity or with an opacity of 1 or more.
std::size_t fadedFillCount(const Project& job) {
  std::size_t n = 0;
  job.hatches.forEach([&](const Hatch& h) {
    if (h.wipeout.value_or(false)) return;
    if (h.opacity.has() && h.opacity.v < 1) ++n;
  });
  return n;
}

}  // namespace varnel::dxf
