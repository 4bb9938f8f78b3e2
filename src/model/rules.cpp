/*
 * Implements the shared model rules: layer and height flag resolution, turning lines into geometry
 * by looking up their point ids, sheet membership, and fresh ids and timestamps. The rules that
 * rewrite lists map over PVec, so untouched chunks stay shared, and they hand back the very same
 * list or job when nothing changed. Lines are resolved through PointIndex. While point ids ascend
 * it follows the list with a cursor and a binary search. When ids are out of order, or lookups
 * stop following the list, it switches to PointsById, an open-addressed table of pointers into the
 * same points.
 */
#include "model/rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <chrono>
#include <unordered_set>

namespace varnel {

Layer defaultLayer() {
  Layer l;
  l.name = Str(DEFAULT_LAYER_NAME);
  l.hex = Str("#FF6B35");
  l.visible = true;
  return l;
}

// The map holds views of the layers' names and pointers to the layers themselves, so it is valid
// only while `layers` lives. With a repeated name, emplace keeps the first layer.
LayerIndex::LayerIndex(const PVec<Layer>& layers) {
  layers.forEach([&](const Layer& l) { byName_.emplace(l.name.view(), &l); });
}
const Layer* LayerIndex::find(std::string_view name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second;
}

// Only the point's own flag counts here, and an absent flag is not "off". A layer's height-off
// reaches this rule only through resolveHeights stamping the flag onto points. A NaN or infinite z
// counts as no height.
bool pointHasZ(const Point& p) { return p.z.has() && std::isfinite(p.z.v) && p.heightOff != true; }
OptNum pointZ(const Point& p) { return pointHasZ(p) ? p.z : OptNum(); }
OptNum storedZ(const Point& p) { return p.z; }

// An unknown layer, or a layer whose heightOff is unset, gives false.
bool isHeightOff(const Point& p, const LayerIndex& layers) {
  if (p.heightOff.has_value()) return *p.heightOff;
  const Layer* l = layers.find(p.layer.view());
  return l && l->heightOff == true;
}

PVec<Point> resolveHeights(const PVec<Point>& points, const PVec<Layer>& layers) {
  bool any = false;
  layers.forEach([&](const Layer& l) { any = any || l.heightOff == true; });
  // With no height-off layer there is nothing to stamp, so the same list returns without building
  // an index.
  if (!any) return points;
  LayerIndex idx(layers);
  return points.map(
      [&](const Point& p) {
        // An explicit flag on the point is kept, even false; only unflagged points on a height-off
        // layer get `true`.
        if (p.heightOff.has_value() || !isHeightOff(p, idx)) return p;
        Point q = p;
        q.heightOff = true;
        return q;
      },
      [](const Point& a, const Point& b) { return a.heightOff != b.heightOff; });
}

bool pointLabelled(const Point& p) { return p.symbol.view() != "none" && !p.pt.view().starts_with("__"); }

bool isContourable(const Point& p, const LayerIndex& layers) {
  if (p.contourable.has_value()) return *p.contourable;
  const Layer* l = layers.find(p.layer.view());
  // Only an explicit false on a known layer excludes the point; an unknown layer or an unset flag
  // leaves it contourable.
  return !(l && l->contourable == false);
}

bool isBreakline(const SurveyString& s, const LayerIndex& layers) {
  if (s.breakline.has_value()) return *s.breakline;
  const Layer* l = layers.find(s.layer.view());
  return l && l->breakline == true;
}

Job normalizeEntityLayers(const Job& job, std::string_view preferred) {
  PVec<Layer> layers = job->layers;
  // A job without layers gets the default one, so `layers.same` fails below and a new job is
  // always built.
  if (layers.empty()) layers = PVec<Layer>{defaultLayer()};
  LayerIndex idx(layers);
  const Str fallback = idx.find(preferred) ? idx.find(preferred)->name : layers.front().name;
  // A layer needs replacing when it is absent or names no existing layer.
  auto needs = [&](const Str& layer) { return !layer.has() || !idx.find(layer.view()); };
  auto points = job->points.map(
      [&](const Point& p) {
        if (!needs(p.layer)) return p;
        Point q = p;
        q.layer = fallback;
        return q;
      },
      [](const Point& a, const Point& b) { return !a.layer.sameRep(b.layer); });
  auto strings = job->strings.map(
      [&](const SurveyString& s) {
        if (!needs(s.layer)) return s;
        SurveyString t = s;
        t.layer = fallback;
        return t;
      },
      [](const SurveyString& a, const SurveyString& b) { return !a.layer.sameRep(b.layer); });
  // Identity of all three lists means nothing changed, and the caller gets the same job back.
  if (layers.same(job->layers) && points.same(job->points) && strings.same(job->strings)) return job;
  Project p = *job;
  p.layers = layers;
  p.points = points;
  p.strings = strings;
  return makeJob(std::move(p));
}

namespace {

// Points by id for resolving lines: an open-addressed table of (hash, position) pairs. A million-point
// job resolves its lines many times a session; a node-based map spends most of that time allocating
// and chasing pointers. The first point of a repeated id wins.
class PointsById {
 public:
  // Over `pts`, which must outlive the table.
  explicit PointsById(const std::vector<const Point*>& pts) : pts_(pts) {
    // The capacity is the smallest power of two of at least 16 and at least twice the point count,
    // so at most half the slots fill and every probe reaches an empty slot. For example, 1000
    // points give 2048 slots and mask 2047.
    std::size_t cap = 16;
    while (cap < pts_.size() * 2) cap <<= 1;
    mask_ = cap - 1;
    slots_.assign(cap, Slot{0, 0, 0});
    // In batches, the slots fetched ahead: on a million points the table outgrows every cache and
    // each insertion would otherwise wait on memory in turn.
    constexpr std::size_t BATCH = 16;
    std::uint64_t hs[BATCH];
    for (std::size_t b = 0; b < pts_.size(); b += BATCH) {
      const std::size_t e = std::min(pts_.size(), b + BATCH);
      for (std::size_t i = b; i < e; ++i) {
        hs[i - b] = hashOf(pts_[i]->pt.view());
        __builtin_prefetch(&slots_[hs[i - b] & mask_]);
      }
      for (std::size_t i = b; i < e; ++i) insert(i, hs[i - b]);
    }
  }
  static std::uint64_t hashOf(std::string_view s) {
    // A byte-wise xor-and-multiply hash. The final fold mixes high bits into the low ones, because
    // the slot index uses only `h & mask_`.
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h ^ (h >> 29);
  }
  void prefetch(std::uint64_t h) const { __builtin_prefetch(&slots_[h & mask_]); }
  // `h` must be hashOf(id.view()). The probe is linear from `h & mask_` and stops at the first
  // empty slot.
  const Point* find(const Str& id, std::uint64_t h) const {
    const std::uint64_t bits = bitsOf(id);
    const std::string_view v = id.view();
    for (std::size_t k = h & mask_;; k = (k + 1) & mask_) {
      const Slot& s = slots_[k];
      if (s.pos == 0) return nullptr;
      // The same storage is the same text, without reading the point.
      if (s.bits == bits) return pts_[s.pos - 1];
      // The stored top 32 bits of the hash reject most colliding ids before the point's text is
      // read.
      if (s.hash == static_cast<std::uint32_t>(h >> 32)) {
        const Point* p = pts_[s.pos - 1];
        if (p->pt.view() == v) return p;
      }
    }
  }

 private:
  struct Slot {
    std::uint64_t bits;         // the id's storage (see Str::sameRep)
    std::uint32_t hash, pos;    // pos 0 = empty, else index + 1
  };
  static std::uint64_t bitsOf(const Str& s) {
    // Reads the Str's 8-byte representation raw; the static_assert ties this to Str being exactly
    // 64 bits.
    static_assert(sizeof(Str) == sizeof(std::uint64_t));
    std::uint64_t b;
    std::memcpy(&b, static_cast<const void*>(&s), sizeof b);
    return b;
  }
  void insert(std::size_t i, std::uint64_t h) {
    const Str& id = pts_[i]->pt;
    const std::uint64_t bits = bitsOf(id);
    for (std::size_t k = h & mask_;; k = (k + 1) & mask_) {
      Slot& s = slots_[k];
      if (s.pos == 0) {
        // The position is stored as index + 1 because 0 marks an empty slot.
        s = {bits, static_cast<std::uint32_t>(h >> 32), static_cast<std::uint32_t>(i + 1)};
        return;
      }
      // The first point of a repeated id wins.
      if (s.bits == bits) return;
      // An equal text held in different storage is a repeat too, and is dropped.
      if (s.hash == static_cast<std::uint32_t>(h >> 32) && pts_[s.pos - 1]->pt.view() == id.view()) return;
    }
  }
  const std::vector<const Point*>& pts_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

}  // namespace

// The ids' order for the ascending test: shorter first, then byte by byte (unsigned). Two inline
// texts compare as their byte-swapped storage: the tag (holding the length) leads, then the bytes
// in order, zero-padded.
namespace {
std::uint64_t bitsOfStr(const Str& s) {
  std::uint64_t b;
  std::memcpy(&b, static_cast<const void*>(&s), sizeof b);
  return b;
}
// For example, "9" sorts before "10" because it is shorter, so numbered ids ascend as their
// numbers do.
int compareIds(const Str& a, const Str& b) {
  const std::uint64_t x = bitsOfStr(a), y = bitsOfStr(b);
  if (x == y) return 0;
  if (x & y & 1) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
  const std::string_view u = a.view(), v = b.view();
  if (u.size() != v.size()) return u.size() < v.size() ? -1 : 1;
  // Equal sizes and `u` empty mean both are empty, which is equal without calling memcmp.
  const int c = u.empty() ? 0 : std::memcmp(u.data(), v.data(), u.size());
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}
bool sameId(const Str& a, const Str& b) { return a.sameRep(b) || a.view() == b.view(); }
}  // namespace

class PointIndex::Table : public PointsById {
 public:
  using PointsById::PointsById;
};

PointIndex::PointIndex(const PVec<Point>& points) : points_(points) {
  ordered_ = true;
  const Point* last = nullptr;
  points.forEach([&](const Point& p) {
    // The test is strict, so a repeated id also clears ordered_; an ordered list therefore has
    // unique ids.
    if (last && compareIds(last->pt, p.pt) >= 0) ordered_ = false;
    last = &p;
  });
  if (!ordered_) buildTable();
}

PointIndex::~PointIndex() = default;

// Pointers into the PVec's chunks stay valid as long as the referenced `points_` lives.
void PointIndex::buildTable() {
  pts_.reserve(points_.size());
  points_.forEach([&](const Point& p) { pts_.push_back(&p); });
  table_ = std::make_unique<Table>(pts_);
}

// Tries the point after the last hit first. Only on a miss does it binary-search for the lowest
// position whose id is not below `id`. For example, a line through 101, 102, 103 searches once for
// 101, then hits 102 and 103 by guess.
const Point* PointIndex::findOrdered(const Str& id) {
  ++lookups_;
  const std::size_t n = points_.size();
  if (next_ < n) {
    const Point& guess = points_[next_];
    if (sameId(guess.pt, id)) {
      ++next_;
      return &guess;
    }
  }
  ++misses_;
  std::size_t lo = 0, hi = n;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (compareIds(points_[mid].pt, id) < 0) lo = mid + 1;
    else hi = mid;
  }
  if (lo == n || compareIds(points_[lo].pt, id) != 0) return nullptr;
  next_ = lo + 1;
  return &points_[lo];
}

void PointIndex::find(const std::vector<Str>& ids, std::vector<const Point*>& out) {
  out.clear();
  // Lines that do not run along the list make every guess a search: a table is cheaper then.
  if (ordered_ && !table_ && misses_ > 256 && misses_ * 8 > lookups_) buildTable();
  if (!table_) {
    for (const Str& id : ids) out.push_back(findOrdered(id));
    return;
  }
  // All hashes are computed and their slots prefetched before any probe, so the memory fetches
  // overlap.
  hashes_.clear();
  for (const Str& id : ids) {
    hashes_.push_back(PointsById::hashOf(id.view()));
    table_->prefetch(hashes_.back());
  }
  std::size_t k = 0;
  for (const Str& id : ids) out.push_back(table_->find(id, hashes_[k++]));
}

bool resolveString(PointIndex& points, const SurveyString& s, std::size_t index, bool dropShort,
                   ResolvedString& r) {
  // The buffer is reused across calls on one thread to avoid an allocation per line. The fields of
  // `r` are reset because callers reuse it.
  thread_local std::vector<const Point*> found;
  r.index = index;
  r.vertices.clear();
  r.bulges.reset();
  r.radius.reset();
  r.layer = s.layer;
  r.closed = s.closed;
  // A circle with a finite centre overrides the point ids. It becomes one centre vertex, closed,
  // and is never dropped by dropShort.
  if (s.circle && s.circle->n.has() && s.circle->e.has() && std::isfinite(s.circle->n.v) &&
      std::isfinite(s.circle->e.v)) {
    r.vertices.push_back({s.circle->n.v, s.circle->e.v, OptNum()});
    r.radius = s.circle->radius;
    r.closed = true;
    return true;
  }
  r.vertices.reserve(s.pts.size());
  points.find(s.pts, found);
  // Unknown ids and points with non-finite coordinates are skipped silently, so there can be fewer
  // vertices than ids.
  for (const Point* f : found) {
    if (!f) continue;
    const Point& p = *f;
    if (!std::isfinite(p.n) || !std::isfinite(p.e)) continue;
    r.vertices.push_back({p.n, p.e, pointZ(p)});
  }
  if (dropShort && r.vertices.size() < 2) return false;
  // Arc positions count the line's ids, so bulges are applied only when every id produced a
  // vertex.
  if (!s.arcs.empty() && r.vertices.size() == s.pts.size()) {
    std::vector<double> b(r.vertices.size(), 0.0);
    bool any = false;
    for (const ArcSegment& a : s.arcs) {
      // Out-of-range positions and non-finite bulges are ignored; a later arc at the same position
      // overrides an earlier one.
      if (a.at < 0 || static_cast<std::size_t>(a.at) >= b.size() || !std::isfinite(a.bulge)) continue;
      b[static_cast<std::size_t>(a.at)] = a.bulge;
      any = any || a.bulge != 0;
    }
    // When every bulge is zero the line stays straight and `bulges` stays absent.
    if (any) r.bulges = std::move(b);
  }
  return true;
}

std::vector<ResolvedString> resolveStrings(const PVec<Point>& points, const PVec<SurveyString>& strings,
                                           bool dropShort) {
  PointIndex byId(points);
  std::vector<ResolvedString> out;
  out.reserve(strings.size());
  std::size_t index = 0;
  strings.forEach([&](const SurveyString& s) {
    ResolvedString r;
    // `index` advances for dropped lines too, so each result keeps its position in `strings`.
    if (resolveString(byId, s, index++, dropShort, r)) out.push_back(std::move(r));
  });
  return out;
}

std::vector<ArcSegment> arcsFromBulges(const std::vector<double>& bulges) {
  std::vector<ArcSegment> out;
  for (std::size_t i = 0; i < bulges.size(); ++i)
    if (bulges[i] != 0 && std::isfinite(bulges[i])) out.push_back({static_cast<int>(i), bulges[i], {}});
  return out;
}

bool onSheet(const Str& sheet, const Str& activeSheet, const Str& firstSheet) {
  if (!activeSheet.has()) return true;
  // An entity without its own sheet counts as being on the first sheet; sheets compare by text.
  const Str& s = sheet.has() ? sheet : firstSheet;
  return s.view() == activeSheet.view();
}

std::string nextLayerHex(std::size_t layerCount) {
  static const char* palette[] = {"#2563eb", "#e11d48", "#16a34a", "#d97706",
                                  "#7c3aed", "#0891b2", "#db2777", "#65a30d"};
  // The palette cycles: layer count 9 gives index 1, "#e11d48".
  return palette[layerCount % 8];
}

namespace {
class SystemClock final : public Clock {
 public:
  std::int64_t nowMs() const override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
};

// The positive integer a text spells in plain decimal digits (no sign, no leading zero), else 0.
std::uint64_t plainNumber(std::string_view s) {
  // A leading zero is refused, so "007" is not taken for 7, and 0 means "no number". Eighteen
  // digits always fit in 64 bits.
  if (s.empty() || s.size() > 18 || s[0] == '0') return 0;
  std::uint64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return (r.ec == std::errc() && r.ptr == s.data() + s.size()) ? v : 0;
}

template <class Range, class Get>
std::string lowestUnused(const Range& items, std::string_view prefix, Get id) {
  std::unordered_set<std::uint64_t> used;
  for (const auto& x : items) {
    std::string_view s = id(x);
    if (!s.starts_with(prefix)) continue;
    if (auto v = plainNumber(s.substr(prefix.size()))) used.insert(v);
  }
  std::uint64_t n = 1;
  while (used.count(n)) ++n;
  return std::string(prefix) + std::to_string(n);
}

template <class Range, class Get>
std::string highestPlusOne(const Range& items, std::string_view prefix, Get id) {
  std::uint64_t hi = 0;
  for (const auto& x : items) {
    std::string_view s = id(x);
    if (!s.starts_with(prefix)) continue;
    hi = std::max(hi, plainNumber(s.substr(prefix.size())));
  }
  return std::string(prefix) + std::to_string(hi + 1);
}
}  // namespace

const Clock& systemClock() {
  static const SystemClock c;
  return c;
}

std::string isoTimestamp(std::int64_t ms) {
  // Division rounds toward negative infinity for times before 1970. For example, ms = -1 gives
  // secs -1 and milli 999.
  const std::time_t secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  const int milli = static_cast<int>(ms - static_cast<std::int64_t>(secs) * 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, milli);
  return buf;
}

std::string nextPointId(const PVec<Point>& points) {
  return lowestUnused(points, "", [](const Point& p) { return p.pt.view(); });
}
std::string nextAnnotationId(const PVec<TextAnnotation>& a) {
  return lowestUnused(a, "T", [](const TextAnnotation& t) { return t.id.view(); });
}
std::string nextHatchId(const PVec<Hatch>& h) {
  return highestPlusOne(h, "H", [](const Hatch& x) { return x.id.view(); });
}
std::string nextBlockRefId(const PVec<BlockRef>& r) {
  return lowestUnused(r, "ins", [](const BlockRef& x) { return x.id.view(); });
}
std::string nextImageId(const PVec<RasterImage>& i) {
  return lowestUnused(i, "IMG", [](const RasterImage& x) { return x.id.view(); });
}
std::string nextViewportId(const std::vector<Viewport>& v) {
  return highestPlusOne(v, "VP", [](const Viewport& x) { return x.id.view(); });
}
std::string nextLineId(const Clock& clock, std::size_t lineCount) {
  std::int64_t ms = clock.nowMs();
  std::string b36;
  // A clock at or before 0 gives the single digit "0".
  if (ms <= 0) b36 = "0";
  while (ms > 0) {
    // For example, ms = 71 yields the digit 'z' (35), then '1', reversed to "1z", so lineCount 3
    // gives "S1z-3".
    b36.push_back("0123456789abcdefghijklmnopqrstuvwxyz"[ms % 36]);
    ms /= 36;
  }
  std::reverse(b36.begin(), b36.end());
  return "S" + b36 + "-" + std::to_string(lineCount);
}

}  // namespace varnel
