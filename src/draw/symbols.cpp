/*
 * Builds and paints point symbols: a fixed catalogue of vector glyphs, and image symbols
 * referenced as "custom:" plus an id. symbolIndex and resolveSymbol map a name to a catalogue
 * index, with anything unmatched falling to index 0, and build turns that index into a
 * SymbolGeometry of circles, segments and polygons scaled by a pixel radius. paintSymbol fills and
 * strokes that geometry directly under a rotation, while symbolShapes repackages the unit-radius
 * glyph as separate filled and stroked paths for sprites; both paint fills before strokes. The
 * image-symbol functions edit a Job by copying its Project and wrapping it with makeJob, returning
 * the same job when nothing changes, and SymbolMap indexes a symbol list by id for lookups while
 * drawing.
 */
#include "draw/symbols.h"
#include "model/text_util.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <numbers>

namespace varnel::draw {
namespace {

// Entry 0 must stay "dot", since every unmatched name resolves to index 0; each name here also
// needs a matching branch in build, or its glyph comes out empty.
constexpr SymbolDef kLibrary[] = {
    {"dot", "Dot", "Marks"},
    {"circle", "Circle", "Marks"},
    {"square", "Square", "Marks"},
    {"triangle", "Triangle", "Marks"},
    {"diamond", "Diamond", "Marks"},
    {"cross", "Cross (+)", "Marks"},
    {"x", "X / spot", "Marks"},
    {"peg", "Peg", "Marks"},
    {"pm", "Permanent mark (PM)", "Marks"},
    {"ssm", "State survey mark", "Marks"},
    {"benchmark", "Benchmark", "Marks"},
    {"nail", "Nail & plate", "Marks"},
    {"found", "Found corner", "Marks"},
    {"star", "Trig / star", "Marks"},
    {"dp-pm", "Permanent survey mark (DP)", "Cadastral (NSW DP)"},
    {"dp-trig", "Trig station / bench mark (DP)", "Cadastral (NSW DP)"},
    {"dp-rm", "Reference mark / DH&W (DP)", "Cadastral (NSW DP)"},
    {"dp-boundary", "Boundary mark / drill hole (DP)", "Cadastral (NSW DP)"},
    {"manhole", "Sewer manhole", "Water & sewer"},
    {"valve", "Valve", "Water & sewer"},
    {"hydrant", "Hydrant", "Water & sewer"},
    {"watermeter", "Water meter", "Water & sewer"},
    {"tap", "Tap / stop valve", "Water & sewer"},
    {"pit", "Junction pit", "Stormwater"},
    {"gratepit", "Grated pit", "Stormwater"},
    {"inlet", "Kerb inlet", "Stormwater"},
    {"headwall", "Headwall", "Stormwater"},
    {"pole", "Power pole", "Power & light"},
    {"lightpole", "Light pole", "Power & light"},
    {"elecpit", "Electrical pit", "Power & light"},
    {"meter", "Meter", "Power & light"},
    {"commspit", "Comms pit", "Comms"},
    {"tree", "Tree", "Vegetation"},
    {"pine", "Pine / conifer", "Vegetation"},
    {"shrub", "Shrub", "Vegetation"},
    {"sign", "Sign", "Detail"},
    {"bollard", "Bollard", "Detail"},
};

// Degrees-to-radians factor.
constexpr double kDeg = std::numbers::pi / 180;

// Scales a unit-glyph coordinate by the radius, so the shapes below are written as if r were 1.
Pt at(double x, double y, double r) { return {x * r, y * r}; }

// Regular triangle of circumradius k*r, first vertex straight up.
std::vector<Pt> triangle(double k, double r) {
  std::vector<Pt> v;
  for (int i = 0; i < 3; ++i) {
    // Vertices at -90, 30 and 150 degrees; with y down, -90 puts the first at (0, -k*r), straight
    // above the point.
    const double a = (-90.0 + 120.0 * i) * kDeg;
    v.push_back({k * r * std::cos(a), k * r * std::sin(a)});
  }
  return v;
}

// An axis-aligned square of half-side k*r, listed clockwise on a y-down screen from the top-left
// corner.
std::vector<Pt> square(double k, double r) {
  return {at(-k, -k, r), at(k, -k, r), at(k, k, r), at(-k, k, r)};
}

// n radial segments from radius a*r to b*r, evenly spaced from startDeg; e.g. n=4 at 0 degrees
// gives right, down, left, up, and 45 degrees turns them onto the diagonals.
void spokes(SymbolGeometry& g, int n, double a, double b, double startDeg, double r) {
  for (int i = 0; i < n; ++i) {
    const double t = (startDeg + 360.0 * i / n) * kDeg;
    const double c = std::cos(t), s = std::sin(t);
    g.lines.push_back({{a * r * c, a * r * s}, {b * r * c, b * r * s}});
  }
}

// Centre and radius are both scaled by r.
void circle(std::vector<SymbolCircle>& out, double x, double y, double radius, double r) {
  out.push_back({at(x, y, r), radius * r});
}

void line(SymbolGeometry& g, double x1, double y1, double x2, double y2, double r) {
  g.lines.push_back({at(x1, y1, r), at(x2, y2, r)});
}

// The glyph of catalogue entry `index` at radius r.
SymbolGeometry build(std::size_t index, double r) {
  SymbolGeometry g;
  const std::string_view name = kLibrary[index].name;
  // Exact comparisons suffice because build only receives catalogue indices, whose names are
  // already in their stored form.
  auto is = [&](std::string_view n) { return name == n; };
  if (is("dot")) {
    g.fill = true;
    circle(g.circles, 0, 0, 0.6, r);
  } else if (is("circle")) {
    circle(g.circles, 0, 0, 1, r);
  } else if (is("square")) {
    g.polys.push_back(square(1, r));
  } else if (is("triangle") || is("dp-trig")) {
    g.polys.push_back(triangle(1, r));
  } else if (is("diamond")) {
    g.polys.push_back({at(0, -1, r), at(1, 0, r), at(0, 1, r), at(-1, 0, r)});
  } else if (is("cross")) {
    line(g, -1, 0, 1, 0, r);
    line(g, 0, -1, 0, 1, r);
  } else if (is("x")) {
    line(g, -1, -1, 1, 1, r);
    line(g, -1, 1, 1, -1, r);
  } else if (is("peg")) {
    g.fillPolys.push_back(square(0.6, r));
  } else if (is("pm")) {
    g.polys.push_back(triangle(1, r));
    // The small filled dot sits 0.05 r below the centre.
    circle(g.dots, 0, 0.05, 0.2, r);
  } else if (is("ssm")) {
    circle(g.circles, 0, 0, 1, r);
    g.polys.push_back(triangle(0.62, r));
  } else if (is("benchmark")) {
    g.fillPolys.push_back({at(0, -0.9, r), at(0.7, 0.25, r), at(-0.7, 0.25, r)});
    line(g, -1, 0.55, 1, 0.55, r);
  } else if (is("nail")) {
    circle(g.circles, 0, 0, 1, r);
    circle(g.dots, 0, 0, 0.3, r);
  } else if (is("found")) {
    circle(g.circles, 0, 0, 1, r);
    line(g, -0.7, 0, 0.7, 0, r);
    line(g, 0, -0.7, 0, 0.7, r);
  } else if (is("star")) {
    std::vector<Pt> v;
    for (int i = 0; i < 10; ++i) {
      const double a = (-90.0 + 36.0 * i) * kDeg;
      // Even vertices lie on the outer radius and odd ones at 0.42 of it, 36 degrees apart, giving
      // a five-pointed star with a point straight up.
      const double k = i % 2 == 0 ? 1.0 : 0.42;
      v.push_back({k * r * std::cos(a), k * r * std::sin(a)});
    }
    g.polys.push_back(std::move(v));
  } else if (is("dp-pm")) {
    HoledFill h;
    h.polygon = square(1, r);
    // The hole's radius is half the square's half-side, leaving a filled square with a round clear
    // centre.
    circle(h.holes, 0, 0, 0.5, r);
    g.holedFills.push_back(std::move(h));
  } else if (is("dp-rm")) {
    circle(g.circles, 0, 0, 1, r);
    circle(g.circles, 0, 0, 0.5, r);
  } else if (is("dp-boundary")) {
    circle(g.circles, 0, 0, 0.85, r);
  } else if (is("manhole")) {
    circle(g.circles, 0, 0, 1, r);
    circle(g.circles, 0, 0, 0.42, r);
  } else if (is("valve")) {
    g.fillPolys.push_back({at(-1, -0.75, r), at(-1, 0.75, r), at(0, 0, r)});
    g.fillPolys.push_back({at(1, -0.75, r), at(1, 0.75, r), at(0, 0, r)});
  } else if (is("hydrant")) {
    circle(g.circles, 0, 0, 0.5, r);
    spokes(g, 4, 0.5, 1, 0, r);
  } else if (is("watermeter")) {
    g.polys.push_back(square(1, r));
    circle(g.circles, 0, 0, 0.5, r);
  } else if (is("tap")) {
    circle(g.circles, 0, -0.15, 0.55, r);
    line(g, 0, 0.4, 0, 1, r);
  } else if (is("pit")) {
    g.polys.push_back(square(1, r));
    line(g, -1, -1, 1, 1, r);
    line(g, -1, 1, 1, -1, r);
  } else if (is("gratepit")) {
    g.polys.push_back(square(1, r));
    for (double y : {-0.45, 0.0, 0.45}) line(g, -0.7, y, 0.7, y, r);
  } else if (is("inlet")) {
    line(g, -1, -0.4, 1, -0.4, r);
    line(g, -0.6, -0.4, -0.6, 0.5, r);
    line(g, 0.6, -0.4, 0.6, 0.5, r);
    line(g, -0.6, 0.5, 0.6, 0.5, r);
  } else if (is("headwall")) {
    line(g, -1, 0, 1, 0, r);
    line(g, -1, 0, -0.5, -0.7, r);
    line(g, 1, 0, 0.5, -0.7, r);
  } else if (is("pole")) {
    circle(g.circles, 0, 0, 0.5, r);
    spokes(g, 4, 0.5, 1, 45, r);
  } else if (is("lightpole")) {
    circle(g.dots, 0, 0, 0.3, r);
    spokes(g, 8, 0.45, 1, 0, r);
  } else if (is("elecpit")) {
    g.polys.push_back(square(1, r));
    g.fillPolys.push_back(triangle(0.55, r));
  } else if (is("meter")) {
    g.polys.push_back(square(1, r));
    circle(g.circles, 0, 0, 0.5, r);
    line(g, 0, 0, 0.45, -0.45, r);
  } else if (is("commspit")) {
    g.polys.push_back(square(1, r));
    for (double y : {-0.3, 0.3}) line(g, -0.7, y, 0.7, y, r);
  } else if (is("tree")) {
    circle(g.circles, 0, 0, 0.65, r);
    spokes(g, 8, 0.65, 1, 0, r);
  } else if (is("pine")) {
    g.fillPolys.push_back(triangle(1, r));
  } else if (is("shrub")) {
    circle(g.circles, 0, 0.25, 0.42, r);
    circle(g.circles, -0.45, -0.15, 0.38, r);
    circle(g.circles, 0.45, -0.15, 0.38, r);
  } else if (is("sign")) {
    g.polys.push_back({at(-0.7, -1, r), at(0.7, -1, r), at(0.7, -0.1, r), at(-0.7, -0.1, r)});
    line(g, 0, -0.1, 0, 1, r);
  } else if (is("bollard")) {
    circle(g.circles, 0, 0, 0.75, r);
    circle(g.dots, 0, 0, 0.35, r);
  }
  return g;
}

// Twice the signed area (positive clockwise on a y-down screen).
double signedArea2(const std::vector<Pt>& v) {
  double s = 0;
  for (std::size_t i = 0, n = v.size(); i < n; ++i) {
    const Pt& p = v[i];
    const Pt& q = v[(i + 1) % n];
    // Shoelace term; for square(1, 1) every edge adds 2, total 8, positive, which is clockwise
    // with y down.
    s += p.x * q.y - q.x * p.y;
  }
  return s;
}

void addPolygon(Path& p, const std::vector<Pt>& v) {
  if (v.empty()) return;
  p.moveTo(v[0]);
  for (std::size_t i = 1; i < v.size(); ++i) p.lineTo(v[i]);
  p.close();
}

// A circle as a closed polygon in the given turning sense, fine enough that it departs from the
// true circle by well under a hundredth of the radius.
void addCircleRing(Path& p, const SymbolCircle& c, bool clockwise) {
  // With 64 chords the gap between chord and arc is r(1 - cos(pi/64)), about 0.0012 r.
  constexpr int kSteps = 64;
  for (int i = 0; i <= kSteps; ++i) {
    const double t = (clockwise ? i : -i) * 2 * std::numbers::pi / kSteps;
    const Pt q{c.centre.x + c.radius * std::cos(t), c.centre.y + c.radius * std::sin(t)};
    // The point at i == kSteps repeats the start, so it is skipped and close() joins back instead,
    // avoiding a zero-length final edge.
    if (i == 0) p.moveTo(q);
    else if (i < kSteps) p.lineTo(q);
  }
  p.close();
}

}  // namespace

std::span<const SymbolDef> symbolLibrary() { return kLibrary; }

std::optional<std::size_t> symbolIndex(std::string_view name) {
  // Called once per point per frame: stored names are nearly always already in their plain form,
  // so look them up as they are before trimming and folding case.
  static const std::unordered_map<std::string_view, std::size_t> byName = [] {
    std::unordered_map<std::string_view, std::size_t> m;
    for (std::size_t i = 0; i < std::size(kLibrary); ++i) m.emplace(kLibrary[i].name, i);
    return m;
  }();
  if (const auto it = byName.find(name); it != byName.end()) return it->second;
  name = trimSpace(name);
  // No catalogue name exceeds 16 characters, so longer text cannot match, and the fixed buffer
  // below always has room.
  if (name.empty() || name.size() > 16) return std::nullopt;
  char buf[16];
  for (std::size_t i = 0; i < name.size(); ++i)
    buf[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  if (const auto it = byName.find(std::string_view(buf, name.size())); it != byName.end())
    return it->second;
  return std::nullopt;
}

bool isKnownSymbol(std::string_view name) { return symbolIndex(name).has_value(); }

// "none" is not in kLibrary, so symbolIndex never reports it; callers test this before resolving
// an index.
bool isNoSymbol(std::string_view name) { return equalsNoCase(trimSpace(name), NO_SYMBOL); }

SymbolGeometry symbolGeometry(std::string_view name, double radiusPx) {
  // A zero, negative or non-finite radius draws at FALLBACK_SYMBOL_RADIUS instead.
  const double r = std::isfinite(radiusPx) && radiusPx > 0 ? radiusPx : FALLBACK_SYMBOL_RADIUS;
  if (isNoSymbol(name)) return {};
  // An unknown name, empty text included, takes index 0 and so builds the dot.
  return build(symbolIndex(name).value_or(0), r);
}

Path holedFillPath(const HoledFill& h) {
  Path p;
  addPolygon(p, h.polygon);
  // A zero-area polygon counts as clockwise, so its holes then run counter-clockwise.
  const bool polygonClockwise = signedArea2(h.polygon) >= 0;
  // Opposite winding makes each hole's winding cancel the polygon's, so a non-zero fill leaves it
  // clear just as even-odd does.
  for (const auto& c : h.holes) addCircleRing(p, c, !polygonClockwise);
  return p;
}

namespace {
SymbolShape shapePart(Path path, bool filled, bool stroked, double strokeWidth) {
  SymbolShape s;
  s.outline = std::move(path);
  s.filled = filled;
  s.stroked = stroked;
  s.strokeWidth = strokeWidth;
  return s;
}
}  // namespace

std::vector<SymbolShape> symbolShapes(std::string_view name) {
  const SymbolGeometry g = symbolGeometry(name, 1.0);
  std::vector<SymbolShape> parts;
  // Reuses the last part when it is a fill, so consecutive filled geometry shares one path; a new
  // part starts only when the list is empty or ends in a stroked part.
  auto filledPart = [&]() -> SymbolShape& {
    if (parts.empty() || !parts.back().filled) parts.push_back(shapePart(Path{}, true, false, 0));
    return parts.back();
  };
  // Fills first, outlines over them, so a filled polygon's stroke is never covered.
  if (g.fill)
    for (const auto& c : g.circles) filledPart().outline.circle(c.centre, c.radius);
  for (const auto& v : g.fillPolys) addPolygon(filledPart().outline, v);
  // Each holed fill gets a path of its own, so its holes are not combined with other filled
  // shapes.
  for (const auto& h : g.holedFills) {
    const Path hp = holedFillPath(h);
    SymbolShape s = shapePart(hp, true, false, 0);
    parts.push_back(std::move(s));
  }
  for (const auto& d : g.dots) filledPart().outline.circle(d.centre, d.radius);

  // All stroked geometry goes into this single part, which comes after every filled part in the
  // list.
  SymbolShape stroke = shapePart(Path{}, false, true, SYMBOL_STROKE_PX);
  if (!g.fill)
    for (const auto& c : g.circles) stroke.outline.circle(c.centre, c.radius);
  for (const auto& l : g.lines) {
    stroke.outline.moveTo(l.a);
    stroke.outline.lineTo(l.b);
  }
  for (const auto& v : g.polys) addPolygon(stroke.outline, v);
  // Filled polygons are outlined too, so their edges carry the same stroke width as the other
  // glyphs.
  for (const auto& v : g.fillPolys) addPolygon(stroke.outline, v);
  // A glyph made only of fills, such as the dot, ends with no stroke part.
  if (!stroke.outline.empty()) parts.push_back(std::move(stroke));
  return parts;
}

void paintSymbol(DrawSink& sink, const SymbolGeometry& g, Pt at, double rotationDeg, Rgba colour,
                 double strokePx) {
  // Empty geometry, as "none" gives, paints nothing and leaves the sink's state untouched.
  if (g.empty()) return;
  sink.save();
  // A non-finite rotation is treated as zero.
  const double t = (std::isfinite(rotationDeg) ? rotationDeg : 0) * kDeg;
  const double c = std::cos(t), s = std::sin(t);
  // Clockwise on a y-down screen: x' = x cos - y sin, y' = x sin + y cos.
  sink.transform({c, s, -s, c, at.x, at.y});
  // One colour serves both fill and stroke.
  const Brush brush{colour, false, {}};
  const Pen pen{colour, strokePx, {}, 0};
  Path filled;
  if (g.fill)
    for (const auto& k : g.circles) filled.circle(k.centre, k.radius);
  for (const auto& v : g.fillPolys) addPolygon(filled, v);
  for (const auto& d : g.dots) filled.circle(d.centre, d.radius);
  // All plain fills go in one non-zero fill call, while each holed fill is filled separately with
  // even-odd so its holes stay clear.
  if (!filled.empty()) sink.fill(filled, brush, FillRule::NonZero);
  for (const auto& h : g.holedFills) sink.fill(holedFillPath(h), brush, FillRule::EvenOdd);
  Path stroked;
  if (!g.fill)
    for (const auto& k : g.circles) stroked.circle(k.centre, k.radius);
  for (const auto& l : g.lines) {
    stroked.moveTo(l.a);
    stroked.lineTo(l.b);
  }
  for (const auto& v : g.polys) addPolygon(stroked, v);
  for (const auto& v : g.fillPolys) addPolygon(stroked, v);
  // Strokes come after fills so outlines stay on top; restore then drops the transform set above.
  if (!stroked.empty()) sink.stroke(stroked, pen);
  sink.restore();
}

// ---- Image symbols -------------------------------------------------------------------------

bool isCustomSymbol(std::string_view name) {
  name = trimSpace(name);
  return name.size() >= CUSTOM_PREFIX.size() &&
         equalsNoCase(name.substr(0, CUSTOM_PREFIX.size()), CUSTOM_PREFIX);
}

std::optional<std::string> customSymbolId(std::string_view name) {
  if (!isCustomSymbol(name)) return std::nullopt;
  // Trims once to cut the prefix and again to strip spaces after it, so " custom: abc " yields
  // "abc".
  const std::string_view id = trimSpace(trimSpace(name).substr(CUSTOM_PREFIX.size()));
  if (id.empty()) return std::nullopt;
  return std::string(id);
}

// The id is appended as stored, so customSymbolId of the result returns it when it is non-empty
// and has no surrounding spaces.
std::string symbolRef(const CustomSymbol& symbol) {
  return std::string(CUSTOM_PREFIX) + std::string(symbol.id.view());
}

std::vector<CustomSymbol> mergeSymbolLists(const Job& job, std::span<const CustomSymbol> library) {
  std::vector<CustomSymbol> out;
  // Keys view ids inside the inputs rather than in out, which holds its own copies.
  std::unordered_map<std::string_view, bool> seen;
  auto take = [&](const CustomSymbol& s) {
    // emplace fails for an id already seen, so the first entry of each id, the job's before the
    // library's, is kept and later ones are dropped.
    if (seen.emplace(s.id.view(), true).second) out.push_back(s);
  };
  if (job)
    for (const auto& s : job->customSymbols) take(s);
  for (const auto& s : library) take(s);
  return out;
}

Job embedSymbol(const Job& job, const CustomSymbol& symbol) {
  if (!job) return job;
  // A matching id returns the same job even when the image differs.
  for (const auto& s : job->customSymbols)
    if (s.id.view() == symbol.id.view()) return job;
  // The project is copied and rewrapped with makeJob rather than edited in place.
  Project p = *job;
  p.customSymbols.push_back(symbol);
  return makeJob(std::move(p));
}

Job removeProjectSymbol(const Job& job, std::string_view id) {
  if (!job) return job;
  const auto& list = job->customSymbols;
  const auto it = std::find_if(list.begin(), list.end(),
                               [&](const CustomSymbol& s) { return s.id.view() == id; });
  if (it == list.end()) return job;
  Project p = *job;
  // The offset in the original list is the same index in the copy, which has the same order.
  p.customSymbols.erase(p.customSymbols.begin() + (it - list.begin()));
  return makeJob(std::move(p));
}

Job applyCustomSymbol(const Job& job, std::span<const Str> pointIds, const CustomSymbol& symbol,
                      OptNum size, std::string* message) {
  // The count is of ids as passed, duplicates and ids matching no point included, and the message
  // is set even when job is null.
  if (message) *message = "Set symbol on " + std::to_string(pointIds.size()) + " point(s).";
  if (!job) return job;
  const std::string ref = symbolRef(symbol);
  std::unordered_map<std::string_view, bool> wanted;
  // Duplicate ids collapse into one entry.
  for (const Str& id : pointIds) wanted.emplace(id.view(), true);
  Project p = *job;
  bool changed = false, matched = false;
  if (!wanted.empty()) {
    const auto& points = job->points;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const Point& pt = points[i];
      if (!wanted.count(pt.pt.view())) continue;
      matched = true;
      // With no size given only the symbol reference is compared, so an already-set point is
      // skipped whatever its current size.
      const bool sameSize = !size.has() || pt.symbolSize == size;
      if (pt.symbol.view() == ref && sameSize) continue;
      Point q = pt;
      q.symbol = Str(ref);
      if (size.has()) q.symbolSize = size;
      // Only changed points are replaced in the copy; points already carrying the reference and
      // size stay as they were.
      p.points = p.points.set(i, std::move(q));
      changed = true;
    }
  }
  // When no id matches a point, the job is returned unchanged and the symbol is not embedded
  // either.
  if (!matched) return job;
  // A match still embeds a missing symbol even if every point already referred to it, e.g. points
  // set to "custom:abc" in a job lacking "abc" gain the embedded entry.
  if (std::none_of(p.customSymbols.begin(), p.customSymbols.end(),
                   [&](const CustomSymbol& s) { return s.id.view() == symbol.id.view(); })) {
    p.customSymbols.push_back(symbol);
    changed = true;
  }
  return changed ? makeJob(std::move(p)) : job;
}

SymbolMap::SymbolMap(std::span<const CustomSymbol> list) {
  // try_emplace keeps the first symbol of each id and ignores later ones.
  for (const auto& s : list) byId_.try_emplace(std::string(s.id.view()), s);
}

const CustomSymbol* SymbolMap::find(std::string_view nameOrRef) const {
  // An empty map answers null without building a key.
  if (byId_.empty()) return nullptr;
  std::string key;
  // A "custom:" reference is looked up by its id; any other text is looked up exactly as given,
  // untrimmed.
  if (auto id = customSymbolId(nameOrRef)) key = std::move(*id);
  else key = std::string(nameOrRef);
  const auto it = byId_.find(key);
  return it == byId_.end() ? nullptr : &it->second;
}

SymbolMap symbolMap(std::span<const CustomSymbol> list) { return SymbolMap(list); }

RectPx customSymbolRect(const CustomSymbol& symbol, Pt at, double radiusPx) {
  const double r = std::isfinite(radiusPx) && radiusPx > 0 ? radiusPx : FALLBACK_SYMBOL_RADIUS;
  // A missing width or height reads as 0 and keeps the full 2r square.
  const double w = symbol.w.valueOr(0), h = symbol.h.valueOr(0);
  double dw = 2 * r, dh = 2 * r;
  if (std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0) {
    // E.g. w=200, h=100, r=10: dw stays 20 and dh = 20*100/200 = 10, giving the rectangle (x-10,
    // y-5, 20, 10).
    if (w >= h) dh = 2 * r * h / w;
    else dw = 2 * r * w / h;
  }
  return {at.x - dw / 2, at.y - dh / 2, dw, dh};
}

ResolvedSymbol resolveSymbol(std::string_view name, const SymbolMap& customs) {
  // "none" is checked first, so it never reaches the catalogue lookup.
  if (isNoSymbol(name)) return {ResolvedSymbol::Kind::none, 0, nullptr};
  if (isCustomSymbol(name)) {
    if (const CustomSymbol* c = customs.find(name)) return {ResolvedSymbol::Kind::custom, 0, c};
    // An unresolvable "custom:" reference becomes builtin index 0, the dot.
    return {ResolvedSymbol::Kind::builtin, 0, nullptr};
  }
  // Unknown and empty names also fall to index 0.
  return {ResolvedSymbol::Kind::builtin, symbolIndex(name).value_or(0), nullptr};
}

}  // namespace varnel::draw
