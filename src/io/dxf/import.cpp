/*
 * Turns a parsed drawing into a job, and merges such a job into an open one. dxfToProject dedups
 * marks and line vertices by plan position through a PointTable snapped to the import tolerance,
 * so a mark and a line corner at the same spot become one point and the line refers to its id.
 * Blocks are kept only when a placement names them, and each gets a table of its own. Layers are
 * gathered last: the default, the drawing's table, then every name used. mergeDxfProjectIntoJob
 * passes points, lines and layers to the merge, asks the resolver when ids collide, and builds the
 * status text.
 */
#include "io/dxf/import.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "model/huge_pages.h"
#include "model/mix_bits.h"
#include "io/dxf/palette.h"

namespace varnel::dxf {

namespace {

bool finite(double v) { return std::isfinite(v); }
// An empty text becomes an absent Str, so that empty and absent mean the same thing in the job.
Str strOrAbsent(const std::string& s) { return s.empty() ? Str() : Str(s); }
Str strOrAbsent(const Str& s) { return s.empty() ? Str() : s; }
// Model space is stored as absent and paper space as 'paper'.
Str paperFlag(bool paper) { return paper ? Str("paper") : Str(); }

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
// Trims only spaces and tabs before lowering; an all-blank name gives an empty string.
std::string trimLower(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return lower(s.substr(b, s.find_last_not_of(" \t") - b + 1));
}

// The job's points built where the job keeps them, not in a list to be copied over at the end.
class PointList {
 public:
  // PointTable uses this like a vector: emplace_back, size and indexing.
  Point& emplace_back() {
    b_.push_back(Point());
    return b_[b_.size() - 1];
  }
  std::size_t size() const { return b_.size(); }
  Point& operator[](std::size_t i) { return b_[i]; }
  const Point& operator[](std::size_t i) const { return const_cast<PointList&>(*this).b_[i]; }
  void reserve(std::size_t n) { b_.reserve(n); }
  PVec<Point> finish() { return b_.finish(); }

 private:
  PVec<Point>::Builder b_;
};

// Points keyed by their coordinate snapped to a grid; the first coordinate to claim a key wins.
// Both look-ups (by snapped coordinate, and whether an id is taken) are open-addressing tables of
// point indices: a million-point drawing makes no allocation per point.
//
// `Points` holds the points: a std::vector<Point>, or a PointList building the job's list in place.
template <class Points>
class PointTable {
 public:
  // grid is the snapping step and must be positive. prefix begins minted ids ('P1', 'P2', ...).
  // points is borrowed, so the container must outlive the table.
  PointTable(double grid, std::string prefix, Points& points) : grid_(grid), prefix_(std::move(prefix)), points_(points) {}

  // Index of the point at (n, e); `minted` tells whether it is new.
  std::size_t at(double n, double e, const Str& preferredId, bool& minted) {
    // Snapping rounds to the nearest grid step. With grid 0.001, n = 100.0004 gives key 100000 and
    // 100.0006 gives 100001.
    const long long kn = snap(n), ke = snap(e);
    // Keeps the key table at most half full before probing, so a probe always reaches an empty
    // slot.
    if ((keyCount_ + 1) * 2 > keys_.size()) growKeys();
    const std::size_t mask = keys_.size() - 1;
    const std::uint64_t h = keyHash(kn, ke);
    // The upper 32 bits become the slot's tag and the lower bits pick where probing starts. The
    // mask works because table sizes are always powers of two.
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    std::size_t i = static_cast<std::size_t>(h) & mask;
    // Linear probing. Different keys can share a tag, so a tag match is confirmed by re-snapping
    // the stored point's own coordinates.
    for (; keys_[i].index; i = (i + 1) & mask)
      if (keys_[i].tag == tag) {
        const Point& p = points_[keys_[i].index - 1];
        if (snap(p.n) == kn && snap(p.e) == ke) {
          minted = false;
          return keys_[i].index - 1;
        }
      }
    minted = true;
    const std::size_t p = mint(n, e, preferredId);
    // The empty slot where the probe stopped takes the new point; the index is stored plus one so
    // that zero can mark an empty slot.
    keys_[i] = {tag, static_cast<std::uint32_t>(p + 1)};
    ++keyCount_;
    return p;
  }
  // Starts loading the slots a later `at(n, e, id)` will probe: on a large drawing the marks come in
  // no spatial order, so each probe is otherwise a wait on memory.
  void prefetch(double n, double e, std::string_view id) const {
    // Prefetching is only a hint. The finite and 1e15 tests keep the snap conversion within the
    // range of long long.
    if (!keys_.empty() && std::isfinite(n) && std::isfinite(e) && std::fabs(n / grid_) < 1e15 && std::fabs(e / grid_) < 1e15)
      __builtin_prefetch(&keys_[keyHash(snap(n), snap(e)) & (keys_.size() - 1)]);
    if (!id.empty() && !ids_.empty()) __builtin_prefetch(&ids_[idHash(id) & (ids_.size() - 1)]);
  }
  // Room for about `n` points, so the tables do not grow step by step on a large drawing.
  void expect(std::size_t n) {
    // Sizes both tables to the smallest power of two, from 64 up, that is at least 2n + 2; n = 100
    // gives 256. n points then stay under the half-full limit without regrowing. Tables only ever
    // grow here.
    std::size_t size = 64;
    while (size < n * 2 + 2) size *= 2;
    if (size > keys_.size()) {
      std::vector<KeySlot> fresh;
      fresh.reserve(size);
      adviseHugePages(fresh);
      fresh.resize(size);
      rehashKeys(std::move(fresh));
    }
    if (size > ids_.size()) {
      std::vector<std::uint32_t> fresh;
      fresh.reserve(size);
      adviseHugePages(fresh);
      fresh.resize(size);
      rehashIds(std::move(fresh));
    }
  }
  // A point outside the table (a second observation at a taken position).
  std::size_t mint(double n, double e, const Str& preferredId) {
    // The preferred id is kept when it is free. Otherwise, including when it is empty, the next
    // prefix-plus-counter id that is not taken is used. mint records an id but no position key, so
    // a point minted directly is never found by at(); the first point keeps the position.
    Str id = !preferredId.empty() && !taken(preferredId.view()) ? preferredId : Str(nextId());
    Point& p = points_.emplace_back();
    p.pt = std::move(id);
    p.n = n;
    p.e = e;
    addId(points_.size() - 1);
    return points_.size() - 1;
  }

 private:
  // A taken position as the index of its point and 32 bits of its key's hash: 8 bytes rather than
  // the key itself, so a million-point table is a third the memory. The key is read back from the
  // point (the first to claim a position keeps the coordinates it claimed it with) only when the
  // hash bits agree.
  struct KeySlot {
    std::uint32_t tag = 0;
    std::uint32_t index = 0;  // point index + 1; 0: empty
  };
  // Rounds half up: 0.5 of a grid step goes to the higher key.
  long long snap(double v) const { return static_cast<long long>(std::floor(v / grid_ + 0.5)); }
  static std::uint64_t keyHash(long long kn, long long ke) {
    // kn is multiplied by a large odd constant before the xor with ke, so (1, 2) and (2, 1) feed
    // different values to mixBits.
    return mixBits(static_cast<std::uint64_t>(kn) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(ke));
  }
  // Doubles the table, with 64 slots as the smallest size.
  void growKeys() { rehashKeys(std::vector<KeySlot>(std::max<std::size_t>(64, keys_.size() * 2))); }
  // Moves every used slot into the fresh table, recomputing its position from the point's
  // coordinates. The stored tag stays valid because it came from those same coordinates.
  void rehashKeys(std::vector<KeySlot> fresh) {
    std::vector<KeySlot> old;
    old.swap(keys_);
    keys_ = std::move(fresh);
    const std::size_t mask = keys_.size() - 1;
    for (const KeySlot& k : old) {
      if (!k.index) continue;
      const Point& p = points_[k.index - 1];
      std::size_t i = static_cast<std::size_t>(keyHash(snap(p.n), snap(p.e))) & mask;
      while (keys_[i].index) i = (i + 1) & mask;
      keys_[i] = k;
    }
  }

  static std::size_t idHash(std::string_view id) { return std::hash<std::string_view>()(id); }
  // Compares the stored ids by text at each probe; an empty table means no id is taken.
  bool taken(std::string_view id) const {
    if (ids_.empty()) return false;
    const std::size_t mask = ids_.size() - 1;
    for (std::size_t i = idHash(id) & mask; ids_[i]; i = (i + 1) & mask)
      if (points_[ids_[i] - 1].pt.view() == id) return true;
    return false;
  }
  // The slot's id is read from the point itself, so a point's id must be set before it is placed
  // here and must not change afterwards.
  void placeId(std::uint32_t slot) {
    const std::size_t mask = ids_.size() - 1;
    std::size_t i = idHash(points_[slot - 1].pt.view()) & mask;
    while (ids_[i]) i = (i + 1) & mask;
    ids_[i] = slot;
  }
  void rehashIds(std::vector<std::uint32_t> fresh) {
    std::vector<std::uint32_t> old;
    old.swap(ids_);
    ids_ = std::move(fresh);
    for (std::uint32_t s : old)
      if (s) placeId(s);
  }
  void addId(std::size_t index) {
    // Uses the same half-full rule as the key table.
    if ((idCount_ + 1) * 2 > ids_.size()) rehashIds(std::vector<std::uint32_t>(std::max<std::size_t>(64, ids_.size() * 2)));
    placeId(static_cast<std::uint32_t>(index + 1));
    ++idCount_;
  }
  // The counter keeps rising across calls and skips numbers already in use: if the drawing has a
  // mark named 'P3', the next id after 'P2' is 'P4'.
  std::string nextId() {
    for (;;) {
      std::string id = prefix_ + std::to_string(++counter_);
      if (!taken(id)) return id;
    }
  }
  double grid_;
  std::string prefix_;
  Points& points_;
  std::vector<KeySlot> keys_;
  std::size_t keyCount_ = 0;
  std::vector<std::uint32_t> ids_;  // point index + 1 by id hash; 0: empty
  std::size_t idCount_ = 0;
  long long counter_ = 0;
};

// Only the style fields the drawing states override the line's; absent ones leave the line
// following its layer.
void applyStyle(SurveyString& s, const DxfString& d) {
  if (!d.color.empty()) s.color = Str(d.color);
  if (d.style) s.style = Str(lineStyleName(*d.style));
  if (finite(d.weight)) s.weight = d.weight;
  if (!d.dashPattern.empty()) s.dashPattern = d.dashPattern;
}

// Bulges count only when there is one per vertex; otherwise the line is treated as straight.
std::vector<double> bulgesOf(const DxfString& d) { return d.bulges.size() == d.verts.size() ? d.bulges : std::vector<double>(); }

// Copies a text into the job's note form. A missing or non-positive height becomes
// BLOCK_TEXT_HEIGHT, and optional fields the drawing leaves unset stay unset.
TextAnnotation annotationOf(const DxfText& t, std::string id) {
  TextAnnotation a;
  a.id = Str(id);
  a.text = Str(t.text);
  a.n = t.n;
  a.e = t.e;
  a.height = finite(t.height) && t.height > 0 ? t.height : BLOCK_TEXT_HEIGHT;
  if (finite(t.rot)) a.rot = t.rot;
  a.layer = strOrAbsent(t.layer);
  a.color = strOrAbsent(t.color);
  a.fontFamily = strOrAbsent(t.font);
  if (finite(t.widthFactor)) a.widthFactor = t.widthFactor;
  if (finite(t.oblique)) a.oblique = t.oblique;
  if (!t.anchor.empty()) a.anchor = Str(t.anchor.view());
  if (!t.vAlign.empty()) a.vAlign = Str(t.vAlign.view());
  if (!t.runs.empty()) {
    std::vector<varnel::MtextRun> runs;
    for (const auto& r : t.runs) {
      varnel::MtextRun m;
      m.text = Str(r.text);
      m.color = strOrAbsent(r.color);
      if (finite(r.heightFactor)) m.heightFactor = r.heightFactor;
      if (r.bold) m.bold = true;
      if (r.italic) m.italic = true;
      runs.push_back(std::move(m));
    }
    a.runs = std::move(runs);
  }
  a.space = paperFlag(t.paper);
  return a;
}

// boundary is set to an empty text, so the fill is drawn from its own ring rather than from a
// named line. An empty pattern name becomes 'solid'; other names are trimmed and lowered. Origins
// and deltas are stored east first, the order export reads back.
Hatch hatchOf(const DxfHatch& h, std::string id) {
  Hatch x;
  x.id = Str(id);
  x.boundary = Str("");
  std::vector<NE> ring;
  for (const auto& v : h.ring) ring.push_back({v.n, v.e, {}});
  x.ring = std::move(ring);
  if (!h.paths.empty()) {
    std::vector<std::vector<NE>> paths;
    for (const auto& p : h.paths) {
      std::vector<NE> r;
      for (const auto& v : p) r.push_back({v.n, v.e, {}});
      paths.push_back(std::move(r));
    }
    x.paths = std::move(paths);
  }
  x.pattern = Str(h.pattern.empty() ? std::string("solid") : trimLower(h.pattern));
  if (h.gradient) x.gradient = Gradient{Str(h.gradient->from), Str(h.gradient->to), h.gradient->angle, {}};
  if (h.opaque) x.opaque = true;
  if (h.wipeout) x.wipeout = true;
  if (!h.patternDef.empty()) {
    std::vector<PatternLine> defs;
    for (const auto& d : h.patternDef) {
      PatternLine l;
      l.angle = d.angle;
      l.origin = {d.origin.e, d.origin.n};
      l.delta = {d.delta.e, d.delta.n};
      if (!d.dash.empty()) l.dash = d.dash;
      defs.push_back(std::move(l));
    }
    x.patternDef = std::move(defs);
  }
  x.space = paperFlag(h.paper);
  if (finite(h.angle)) x.angle = h.angle;
  // A non-positive spacing is dropped.
  if (finite(h.spacing) && h.spacing > 0) x.spacing = h.spacing;
  x.color = strOrAbsent(h.color);
  x.layer = strOrAbsent(h.layer);
  return x;
}

}  // namespace

Project dxfToProject(ParsedDXF& d, const DxfImportOptions& options, const Clock& clock) {
  // tol falls back to 0.001 when the option is zero, negative, infinite or NaN. It also sets the
  // height difference beyond which a second mark at a taken position counts as a clash.
  const double tol = options.tolerance > 0 && finite(options.tolerance) ? options.tolerance : 0.001;
  Project job;
  job.name = Str(options.name.empty() ? std::string("Imported DXF") : options.name);
  const std::string now = isoTimestamp(clock.nowMs());
  job.created = Str(now);
  job.modified = Str(now);

  PointList points;
  std::size_t vertices = 0;
  for (const DxfString& s : d.strings) vertices += s.verts.size();
  // A size guess shared by the list and the tables: every mark plus half the line vertices.
  points.reserve(d.points.size() + vertices / 2);
  PointTable<PointList> table(tol, "P", points);
  table.expect(d.points.size() + vertices / 2);
  std::size_t clashes = 0;

  // Marks first, so a named mark wins its spot over an anonymous vertex.
  constexpr std::size_t kAhead = 8;
  for (std::size_t k = 0; k < d.points.size(); ++k) {
    // The table slots for the mark eight places ahead are prefetched while this mark is handled.
    if (k + kAhead < d.points.size()) {
      const DxfPoint& later = d.points[k + kAhead];
      table.prefetch(later.n, later.e, later.pt.view());
    }
    const DxfPoint& m = d.points[k];
    // Marks without finite plan coordinates are dropped.
    if (!finite(m.n) || !finite(m.e)) continue;
    bool minted = false;
    std::size_t i = table.at(m.n, m.e, m.pt, minted);
    // A new point takes the mark's code, layer and space; later marks at the same spot never
    // change these.
    if (minted) {
      Point& p = points[i];
      p.code = strOrAbsent(m.code);
      p.layer = strOrAbsent(m.layer);
      p.space = paperFlag(m.paper);
    } else if (finite(m.z) && points[i].z.has() && std::fabs(points[i].z.v - m.z) > tol) {
      // A second observation at the same plan position: kept beside the first, and reported.
      i = table.mint(m.n, m.e, Str());
      Point& p = points[i];
      p.z = m.z;
      p.code = strOrAbsent(m.code);
      p.space = paperFlag(m.paper);
      p.layer = strOrAbsent(m.layer);
      p.color = strOrAbsent(m.color);
      ++clashes;
      continue;
    }
    Point& p = points[i];
    // For a matched point, each field still unset is filled by the first mark that brings one;
    // fields already set never change.
    if (!p.z.has() && finite(m.z)) p.z = m.z;
    if (!p.color.has() && !m.color.empty()) p.color = Str(m.color);
    if (!p.symbol.has() && !m.symbol.empty()) p.symbol = Str(m.symbol);
    if (!p.rot.has() && finite(m.rot)) p.rot = m.rot;
    if (!p.symbolSize.has() && finite(m.symbolSize)) p.symbolSize = m.symbolSize;
  }

  // Built where the job keeps them, like the points.
  PVec<SurveyString>::Builder strings;
  strings.reserve(d.strings.size());
  std::size_t lineNo = 0;
  for (const DxfString& s : d.strings) {
    // A circle needs a positive radius and a finite centre in its first vertex. It makes no
    // points, only a line.
    if (finite(s.circle)) {
      if (!(s.circle > 0) || s.verts.empty() || !finite(s.verts[0].n) || !finite(s.verts[0].e)) continue;
      SurveyString c;
      c.id = Str("S" + std::to_string(++lineNo));
      c.closed = true;
      c.circle = CircleSpec{s.circle, s.verts[0].n, s.verts[0].e, {}};
      c.layer = strOrAbsent(s.layer);
      c.space = paperFlag(s.paper);
      applyStyle(c, s);
      strings.push_back(std::move(c));
      continue;
    }
    if (s.verts.size() < 2) continue;
    SurveyString line;
    std::vector<double> bulges;
    const bool curved = s.bulges.size() == s.verts.size();
    line.pts.reserve(s.verts.size());
    if (curved) bulges.reserve(s.verts.size());
    // One text each, shared by every point this line makes.
    const Str layer = strOrAbsent(s.layer), space = paperFlag(s.paper), noSymbol("none");
    for (std::size_t k = 0; k < s.verts.size(); ++k) {
      // Prefetches four vertices ahead, by position only, since vertices carry no ids.
      if (k + 4 < s.verts.size()) table.prefetch(s.verts[k + 4].n, s.verts[k + 4].e, {});
      const DxfVertex& v = s.verts[k];
      // A non-finite vertex is skipped together with its bulge, so the line joins its neighbours
      // directly.
      if (!finite(v.n) || !finite(v.e)) continue;
      bool minted = false;
      const std::size_t i = table.at(v.n, v.e, Str(), minted);
      // A vertex at a new position becomes a hidden point (symbol 'none') on the line's layer; a
      // vertex that lands on an existing mark reuses it unchanged.
      if (minted) {
        Point& p = points[i];
        if (finite(v.z)) p.z = v.z;
        p.layer = layer;
        p.space = space;
        p.symbol = noSymbol;
      }
      line.pts.push_back(points[i].pt);
      if (curved) bulges.push_back(s.bulges[k]);
    }
    // With fewer than two usable vertices no line is made, but points already minted for it
    // remain.
    if (line.pts.size() < 2) continue;
    // Line ids count only the lines kept, circles included.
    line.id = Str("S" + std::to_string(++lineNo));
    line.closed = s.closed;
    if (curved) line.arcs = arcsFromBulges(bulges);
    line.layer = strOrAbsent(s.layer);
    line.space = paperFlag(s.paper);
    applyStyle(line, s);
    strings.push_back(std::move(line));
  }

  std::vector<TextAnnotation> notes;
  for (const DxfText& t : d.annotations) {
    // Texts with empty wording or a non-finite position are dropped, and ids number only the notes
    // kept.
    if (t.text.empty() || !finite(t.n) || !finite(t.e)) continue;
    notes.push_back(annotationOf(t, "A" + std::to_string(notes.size() + 1)));
  }

  // Blocks that some placement names; the rest of a BLOCKS section is library clutter.
  std::unordered_set<std::string> named;
  // Block names match after trimming and lowering, on both the placement side and the definition
  // side.
  for (const auto& r : d.blockRefs) named.insert(trimLower(r.name));
  for (const DxfBlockDef& b : d.blocks) {
    if (!named.count(trimLower(b.name))) continue;
    BlockDef def;
    def.name = Str(b.name);
    // Each block gets its own table with a fine grid and ids 'b1', 'b2', ..., so its content never
    // merges with the drawing's points.
    PointTable<std::vector<Point>> local(0.0001, "b", def.points);
    for (const DxfPoint& m : b.points) {
      if (!finite(m.n) || !finite(m.e)) continue;
      bool minted = false;
      Point& p = def.points[local.at(m.n, m.e, Str(), minted)];
      // A mark that lands on a hidden vertex point makes it visible again; the symbol may then be
      // filled from the mark just below.
      if (p.symbol == std::string_view("none")) p.symbol = Str();
      if (!p.z.has() && finite(m.z)) p.z = m.z;
      if (!p.symbol.has() && !m.symbol.empty()) p.symbol = Str(m.symbol);
      if (!p.color.has() && !m.color.empty()) p.color = Str(m.color);
      // Only a newly minted point takes the mark's layer.
      if (minted) p.layer = strOrAbsent(m.layer);
    }
    std::size_t bs = 0;
    for (const DxfString& s : b.strings) {
      SurveyString line;
      if (finite(s.circle)) {
        if (!(s.circle > 0) || s.verts.empty()) continue;
        line.closed = true;
        line.circle = CircleSpec{s.circle, s.verts[0].n, s.verts[0].e, {}};
      } else {
        std::vector<double> bulges;
        // Each kept vertex gets a bulge, 0 when the line states none, so arcs are always built for
        // block lines.
        const std::vector<double> given = bulgesOf(s);
        for (std::size_t k = 0; k < s.verts.size(); ++k) {
          const auto& v = s.verts[k];
          if (!finite(v.n) || !finite(v.e)) continue;
          bool minted = false;
          Point& p = def.points[local.at(v.n, v.e, Str(), minted)];
          if (minted) p.symbol = Str("none");
          line.pts.push_back(p.pt);
          bulges.push_back(given.empty() ? 0.0 : given[k]);
        }
        if (line.pts.size() < 2) continue;
        line.closed = s.closed;
        line.arcs = arcsFromBulges(bulges);
      }
      line.id = Str("bs" + std::to_string(++bs));
      line.layer = strOrAbsent(s.layer);
      applyStyle(line, s);
      def.strings.push_back(std::move(line));
    }
    for (const DxfText& t : b.texts) {
      // Texts that are only whitespace are dropped, and block texts are always placed in model
      // space.
      if (t.text.find_first_not_of(" \t\r\n") == std::string::npos) continue;
      TextAnnotation a = annotationOf(t, "ba" + std::to_string(def.annotations.size() + 1));
      a.space = Str();
      def.annotations.push_back(std::move(a));
    }
    if (!b.hatches.empty()) {
      std::vector<Hatch> hs;
      for (const auto& h : b.hatches) hs.push_back(hatchOf(h, "bh" + std::to_string(hs.size() + 1)));
      def.hatches = std::move(hs);
    }
    job.blocks.push_back(std::move(def));
  }

  std::vector<BlockRef> refs;
  for (const DxfBlockRef& r : d.blockRefs) {
    if (!finite(r.n) || !finite(r.e)) continue;
    BlockRef x;
    x.id = Str("ins-" + std::to_string(refs.size() + 1));
    x.name = Str(r.name);
    x.n = r.n;
    x.e = r.e;
    x.space = paperFlag(r.paper);
    // Rotation 0 and scale 1 are left unset, since those are the defaults.
    if (finite(r.rot) && r.rot != 0) x.rot = r.rot;
    if (finite(r.scale) && r.scale != 1) x.scale = r.scale;
    x.layer = strOrAbsent(r.layer);
    refs.push_back(std::move(x));
  }

  std::vector<Hatch> fills;
  for (const DxfHatch& h : d.hatches) fills.push_back(hatchOf(h, "H" + std::to_string(fills.size() + 1)));

  for (const auto& name : d.layouts) job.layouts.push_back(Layout{Str(name), {}});
  for (const DxfViewport& v : d.viewports) {
    Viewport x;
    x.id = Str("VP" + std::to_string(job.viewports.size() + 1));
    // Every viewport is put on the first sheet, when there is one.
    if (!job.layouts.empty()) x.layout = job.layouts.front().name;
    x.n = v.n, x.e = v.e, x.width = v.width, x.height = v.height;
    x.viewN = v.viewN, x.viewE = v.viewE, x.viewHeight = v.viewHeight;
    if (finite(v.twist) && v.twist != 0) x.twist = v.twist;
    x.layer = strOrAbsent(v.layer);
    job.viewports.push_back(std::move(x));
  }

  // Layers: the empty job's one layer, then the drawing's table, then names used but not defined.
  std::vector<Layer> layers{defaultLayer()};
  std::unordered_set<std::string> have{layers.front().name.str()};
  for (const DxfLayer& l : d.layerDefs) {
    // The first definition of a name wins. Later duplicates, and definitions that reuse the
    // default layer's name, are ignored.
    if (l.name.empty() || have.count(l.name)) continue;
    have.insert(l.name);
    Layer x;
    x.name = Str(l.name);
    x.hex = Str(l.hex.empty() ? std::string(DEFAULT_IMPORT_HEX) : l.hex);
    // A layer is shown only when it is visible, plots, and its name is not one nonPlottingLayer
    // picks out.
    x.visible = l.visible && l.plots && !nonPlottingLayer(l.name);
    if (l.frozen) x.frozen = true;
    if (l.locked) x.locked = true;
    if (l.style) x.defaultStyle = Str(lineStyleName(*l.style));
    if (!l.dashPattern.empty()) x.dashPattern = l.dashPattern;
    if (finite(l.weight)) x.defaultWeight = l.weight;
    layers.push_back(std::move(x));
  }
  // Adds a layer for each name that is used but not defined, in order of first use. Names already
  // present are skipped.
  auto referenced = [&](const std::string& name) {
    if (name.empty() || have.count(name)) return;
    have.insert(name);
    Layer x;
    x.name = Str(name);
    x.hex = Str(DEFAULT_IMPORT_HEX);
    x.visible = !nonPlottingLayer(name);
    layers.push_back(std::move(x));
  };
  for (std::size_t i = 0; i < points.size(); ++i) referenced(points[i].layer.str());
  for (std::size_t i = 0; i < strings.size(); ++i) referenced(strings[i].layer.str());
  for (const auto& r : refs) referenced(r.layer.str());
  for (const auto& b : job.blocks) {
    for (const auto& p : b.points) referenced(p.layer.str());
    for (const auto& s : b.strings) referenced(s.layer.str());
    for (const auto& a : b.annotations) referenced(a.layer.str());
    if (b.hatches)
      for (const auto& h : *b.hatches) referenced(h.layer.str());
  }
  for (const auto& v : job.viewports) referenced(v.layer.str());
  for (const auto& h : fills) referenced(h.layer.str());
  for (const auto& a : notes) referenced(a.layer.str());
  for (const auto& name : d.layers) referenced(name);
  job.layers = PVec<Layer>::fromVector(std::move(layers));

  job.points = points.finish();
  // The audit starts with a single import entry stamped with the import time.
  job.audit = PVec<AuditEntry>{AuditEntry{Str(now), Str(), Str("import:dxf:points"), Str(), {}}};
  job.strings = strings.finish();
  job.annotations = PVec<TextAnnotation>::fromVector(std::move(notes));
  job.blockRefs = PVec<BlockRef>::fromVector(std::move(refs));
  job.hatches = PVec<Hatch>::fromVector(std::move(fills));

  // The clash warning goes into the drawing's own warnings, where callers read it and count it in
  // the status.
  if (clashes > 0)
    d.warnings.push_back(std::to_string(clashes) +
                         " point(s) share a plan position with an existing mark but differ in height. Both are kept — "
                         "run the spot-clash check to review them.");
  return job;
}

}  // namespace varnel::dxf

namespace varnel::dxf {

namespace {
// Empty when there are no warnings; otherwise a separator followed by the count, e.g. 3 gives ' ·
// 3 warning(s)'.
std::string warnText(std::size_t warnings) {
  return warnings == 0 ? std::string() : " \xC2\xB7 " + std::to_string(warnings) + " warning(s)";
}

// What Merge file leaves behind, named so the user knows to open the drawing on its own for it.
std::optional<std::string> notMergedWarning(const Project& p) {
  // Lists each kind of content the merge skips, with its count, joined by commas and with 'and'
  // before the last. Example: '2 text(s), 1 fill(s) and 3 viewport(s)'. With nothing skipped there
  // is no warning.
  std::vector<std::string> parts;
  auto add = [&](std::size_t n, const char* what) {
    if (n > 0) parts.push_back(std::to_string(n) + " " + what);
  };
  add(p.annotations.size(), "text(s)");
  add(p.hatches.size(), "fill(s)");
  add(p.blockRefs.size(), "block placement(s)");
  add(p.layouts.size(), "sheet(s)");
  add(p.viewports.size(), "viewport(s)");
  if (parts.empty()) return std::nullopt;
  std::string list;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) list += i + 1 == parts.size() ? " and " : ", ";
    list += parts[i];
  }
  return "Merge file brings in points, lines and layers only: " + list +
         " of this drawing were left out \xE2\x80\x94 open the drawing on its own to keep them.";
}
}  // namespace

// Drops a trailing '.dxf' in any letter case. A name of four characters or fewer is kept whole.
std::string dxfJobName(std::string_view fileName) {
  std::string name(fileName);
  if (name.size() > 4) {
    std::string tail = lower(name.substr(name.size() - 4));
    if (tail == ".dxf") name.resize(name.size() - 4);
  }
  return name;
}

std::string dxfOpenStatus(std::string_view fileName, const Project& imported, std::size_t warnings,
                          std::string_view note) {
  // The warning count and note are inserted just before the final sentence.
  return "Imported " + std::to_string(imported.points.size()) + " point(s), " + std::to_string(imported.strings.size()) +
         " string(s) from " + std::string(fileName) + warnText(warnings) + std::string(note) +
         ". Press \xE2\x80\x9C" "Check plan\xE2\x80\x9D when ready to audit.";
}

std::string dxfMergeStatus(std::string_view fileName, const MergeStats& stats, std::size_t warnings,
                           std::string_view note) {
  return "Merged " + std::string(fileName) + ": " + mergeStatsSummary(stats) + warnText(warnings) + std::string(note) + ".";
}

std::string dxfMergeCancelledStatus(std::string_view fileName) { return "Merge cancelled (" + std::string(fileName) + ")."; }

// Only points, lines, layers and the raw fieldbook reach the merge. When ids collide the resolver
// is asked. No resolver, or no answer, cancels the merge and returns the job unchanged with a
// cancelled status. The not-merged warning is added only once the merge goes ahead, so the status
// count includes it.
DxfMergeResult mergeDxfProjectIntoJob(const Job& job, const Project& imported, std::vector<std::string>& warnings,
                                      std::string_view fileName, const CollisionResolver& resolve, const Clock& clock,
                                      std::string_view note) {
  DxfMergeResult r;
  r.job = job;
  IncomingData in;
  in.points = imported.points;
  in.strings = imported.strings;
  in.layers = imported.layers;
  in.rawFieldbook = imported.rawFieldbook;
  r.collidingIds = findCollidingIds(job->points, in.points);
  CollisionChoice choice;  // no collision: overwrite, without asking
  if (!r.collidingIds.empty()) {
    std::optional<CollisionChoice> asked = resolve ? resolve(r.collidingIds) : std::nullopt;
    if (!asked) {
      r.cancelled = true;
      r.status = dxfMergeCancelledStatus(fileName);
      return r;
    }
    choice = *asked;
  }
  if (auto w = notMergedWarning(imported)) warnings.push_back(*w);
  // Only the prefix and suffix strategies use the chosen text.
  const bool affix = choice.strategy == PointIdCollisionStrategy::prefix || choice.strategy == PointIdCollisionStrategy::suffix;
  MergeResult m = mergeProjectInto(job, in, choice.strategy,
                                   affix ? std::optional<std::string_view>(choice.text) : std::nullopt,
                                   "import:dxf:" + std::string(fileName), clock);
  r.job = m.job;
  r.stats = m.stats;
  r.status = dxfMergeStatus(fileName, r.stats, warnings.size(), note);
  return r;
}

// Converts using the file name without '.dxf' as the job name. Conversion warnings go into the
// drawing's list, which the status then counts.
DxfMergeResult mergeDxfIntoJob(const Job& job, ParsedDXF& drawing, std::string_view fileName,
                               const CollisionResolver& resolve, const Clock& clock, std::string_view note) {
  DxfImportOptions options;
  options.name = dxfJobName(fileName);
  const Project imported = dxfToProject(drawing, options, clock);
  return mergeDxfProjectIntoJob(job, imported, drawing.warnings, fileName, resolve, clock, note);
}

}  // namespace varnel::dxf
