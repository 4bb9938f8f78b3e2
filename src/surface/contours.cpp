/*
 * Derives contour lines from a triangulated surface and turns them into edits of a job.
 * contourSegments and contourSet cut segments per triangle and level. chainContours welds these
 * segments into polylines by snapping their ends to an eps grid, and smoothContours and
 * bakeContourLabels work on those chains. formatLevel produces label text, which
 * elevateFromContourLabels reads back as plain numbers to set point heights, while
 * pointsOnElevationInterval adds points where a survey string crosses interval levels. Each job
 * edit copies the Project, appends or maps entities and rebuilds the job with makeJob, returning
 * the job untouched when nothing was added.
 */
#include "surface/contours.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "model/rules.h"

namespace varnel::surface {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A vertex counts only when its z is present and finite; usable skips any triangle with a vertex
// that fails this.
bool finiteZ(const SurfaceVertex& v) { return v.z.has() && std::isfinite(v.z.v); }

// The crossing of edge (i, j) at `level`, always computed from the lower-indexed end so that the two
// triangles sharing the edge produce the very same point.
PlanXY crossing(std::span<const SurfaceVertex> verts, int i, int j, double level) {
  if (j < i) std::swap(i, j);
  const SurfaceVertex &a = verts[i], &b = verts[j];
  // t is the fraction of the way from a to b, for example a.z 10, b.z 14 and level 11 give t 0.25;
  // segmentOf calls this only for an edge whose ends lie on opposite sides, so b.z differs from
  // a.z.
  const double t = (level - a.z.v) / (b.z.v - a.z.v);
  return {a.n + t * (b.n - a.n), a.e + t * (b.e - a.e)};
}

bool segmentOf(std::span<const SurfaceVertex> verts, const Triangle& t, double level, ContourSegment& seg) {
  PlanXY p[2];
  int k = 0;
  for (int i = 0; i < 3; ++i) {
    const int u = t[i], w = t[(i + 1) % 3];
    // A vertex exactly at the level counts as above, so heights 5, 5 and 8 at level 5 are all
    // above and give no segment.
    const bool au = verts[u].z.v >= level, aw = verts[w].z.v >= level;
    if (au == aw) continue;
    // Each vertex is either above or below, so a triangle has either zero or two edges that change
    // side, and k == 2 selects the crossing case.
    if (k < 2) p[k] = crossing(verts, u, w, level);
    ++k;
  }
  if (k != 2) return false;
  seg = {p[0], p[1], level};
  return true;
}

bool usable(std::span<const SurfaceVertex> verts, const Triangle& t) {
  for (int i : t)
    if (i < 0 || static_cast<std::size_t>(i) >= verts.size() || !finiteZ(verts[i])) return false;
  return true;
}

double bearingDeg(PlanXY a, PlanXY b) {
  // Gives a bearing clockwise from north, because atan2 takes east over north; a step due east
  // gives 90.
  double d = std::atan2(b.e - a.e, b.n - a.n) * 180.0 / kPi;
  if (d < 0) d += 360.0;
  if (d >= 360.0) d -= 360.0;
  return d;
}

double uprightRotation(PlanXY a, PlanXY b) {
  const double brg = bearingDeg(a, b);
  // Folds the bearing into [0, 180), so 270 becomes 90 and a label reads the same way along either
  // direction of the line.
  return brg >= 180.0 ? brg - 180.0 : brg;
}

std::string trim(std::string_view s) {
  const auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && sp(s.front())) s.remove_prefix(1);
  while (!s.empty() && sp(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// A plain number: an optional minus, digits, optionally a point and digits.
std::optional<double> plainNumber(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  const std::size_t d0 = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  // At least one digit is needed before any point, so ".5" and "-" are rejected, and "1." is
  // rejected below.
  if (i == d0) return std::nullopt;
  if (i < s.size() && s[i] == '.') {
    const std::size_t f0 = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == f0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Open-addressing map from a plan cell (two 64-bit keys) to a node number.
class NodeMap {
 public:
  // The capacity is a power of two and at least twice the expected count, so masking with size - 1
  // replaces a modulo.
  explicit NodeMap(std::size_t expected) {
    std::size_t cap = 16;
    while (cap < expected * 2) cap <<= 1;
    keys_.assign(cap, {0, 0});
    vals_.assign(cap, -1);
  }
  int find(std::int64_t a, std::int64_t b, int fresh) {
    std::uint64_t h = static_cast<std::uint64_t>(a) * 0x9E3779B97F4A7C15ull ^
                      (static_cast<std::uint64_t>(b) + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    const std::size_t mask = vals_.size() - 1;
    // Linear probing: an empty slot (value -1) means the key is absent, so it is written there
    // with fresh; callers tell an insert from a hit by comparing the result with fresh.
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      if (vals_[i] < 0) {
        keys_[i] = {a, b};
        vals_[i] = fresh;
        return fresh;
      }
      if (keys_[i][0] == a && keys_[i][1] == b) return vals_[i];
    }
  }

 private:
  std::vector<std::array<std::int64_t, 2>> keys_;
  std::vector<int> vals_;
};

// Nearest integer, halves away from zero, for |x| < 2^52 (without a library call).
inline std::int64_t roundKey(double x) {
  // The cast truncates toward zero and r keeps the sign of x, so -2.5 gives -2 with r = -0.5 and
  // then -3, while 2.4 gives 2.
  std::int64_t t = static_cast<std::int64_t>(x);
  const double r = x - static_cast<double>(t);
  if (r >= 0.5) ++t;
  else if (r <= -0.5) --t;
  return t;
}

// Chains the segments of one level: segs[idx[k]] for k < count, or segs[k] when idx is null.
void chainLevel(std::span<const ContourSegment> segs, const std::size_t* idx, std::size_t count, double eps,
                std::vector<ContourPolyline>& out) {
  const double inv = 1.0 / eps;
  NodeMap map(count * 2 + 8);
  std::vector<PlanXY> pos;
  std::vector<std::array<int, 2>> ends;
  ends.reserve(count);
  pos.reserve(count + 1);
  auto node = [&](PlanXY p) {
    // Ends are keyed by coordinate / eps, rounded, so ends near the same grid point share a node;
    // with eps 0.001, 100.0004 and 100.0002 both key to 100000.
    const int id = map.find(roundKey(p.n * inv), roundKey(p.e * inv), static_cast<int>(pos.size()));
    if (id == static_cast<int>(pos.size()))
      pos.push_back(p);
    else
      pos[id] = p;  // a node keeps the last position seen
    return id;
  };
  for (std::size_t j = 0; j < count; ++j) {
    const ContourSegment& s = segs[idx ? idx[j] : j];
    const double lim = 4e15;  // keys stay exact integers well inside 64 bits
    // A non-finite coordinate makes the sum non-finite; such segments, and those too large to key
    // exactly, are skipped.
    if (!std::isfinite(s.a.n + s.a.e + s.b.n + s.b.e) || std::fabs(s.a.n * inv) > lim ||
        std::fabs(s.a.e * inv) > lim || std::fabs(s.b.n * inv) > lim || std::fabs(s.b.e * inv) > lim)
      continue;
    const int a = node(s.a), b = node(s.b);
    // A segment whose two ends snap to the same node is dropped.
    if (a != b) ends.push_back({a, b});
  }
  const std::size_t nn = pos.size();
  // Builds compressed adjacency: inc[start[n]] up to inc[start[n+1]] lists the segments touching
  // node n, filled after a count and a prefix sum.
  std::vector<int> start(nn + 1, 0), inc(2 * ends.size());
  for (const auto& e : ends) ++start[e[0] + 1], ++start[e[1] + 1];
  for (std::size_t i = 0; i < nn; ++i) start[i + 1] += start[i];
  {
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (std::size_t s = 0; s < ends.size(); ++s) {
      inc[fill[ends[s][0]]++] = static_cast<int>(s);
      inc[fill[ends[s][1]]++] = static_cast<int>(s);
    }
  }
  // Free ends first (fewest incident segments), stable, so open chains are walked from an end.
  int maxDeg = 0;
  for (std::size_t i = 0; i < nn; ++i) maxDeg = std::max(maxDeg, start[i + 1] - start[i]);
  std::vector<int> order;
  order.reserve(nn);
  {
    std::vector<int> cnt(maxDeg + 2, 0);
    // A counting sort by degree: cnt is shifted by one, so after the prefix sum cnt[d] is the
    // first slot for degree d, and nodes of equal degree keep their number order.
    for (std::size_t i = 0; i < nn; ++i) ++cnt[start[i + 1] - start[i] + 1];
    for (int d = 0; d <= maxDeg; ++d) cnt[d + 1] += cnt[d];
    order.resize(nn);
    for (std::size_t i = 0; i < nn; ++i) order[cnt[start[i + 1] - start[i]]++] = static_cast<int>(i);
  }
  std::vector<char> used(ends.size(), 0);
  // Each cursor only moves forward, so over the whole level every incidence is scanned past at
  // most once.
  std::vector<int> cursor(start.begin(), start.end() - 1);
  auto nextUnused = [&](int n) {
    while (cursor[n] < start[n + 1] && used[inc[cursor[n]]]) ++cursor[n];
    return cursor[n] < start[n + 1] ? inc[cursor[n]] : -1;
  };
  // All segments given share one level, and every caller passes a non-empty group, so element 0
  // exists.
  const double level = segs[idx ? idx[0] : 0].level;
  for (int s : order) {
    // The loop repeats while the node still has an unused segment, so a node where several chains
    // meet starts each of them in turn.
    while (nextUnused(s) >= 0) {
      ContourPolyline pl;
      pl.level = level;
      pl.pts.push_back(pos[s]);
      int cur = s;
      // The walk greedily takes the first unused segment at each node and stops at a node with
      // none left.
      for (int seg; (seg = nextUnused(cur)) >= 0;) {
        used[seg] = 1;
        cur = ends[seg][0] == cur ? ends[seg][1] : ends[seg][0];
        pl.pts.push_back(pos[cur]);
      }
      if (pl.pts.size() < 2) continue;
      // A walk back to its start is a loop, so closed is set and the repeated start point dropped;
      // a square comes out as four points.
      if (pl.pts.size() > 2 && cur == s) {
        pl.closed = true;
        pl.pts.pop_back();
      }
      out.push_back(std::move(pl));
    }
  }
}

}  // namespace

void contourSegments(std::span<const SurfaceVertex> verts, std::span<const Triangle> tris, double level,
                     std::vector<ContourSegment>& out) {
  ContourSegment s;
  for (const Triangle& t : tris)
    if (usable(verts, t) && segmentOf(verts, t, level, s)) out.push_back(s);
}

std::vector<ContourSegment> contourSegments(std::span<const SurfaceVertex> verts, std::span<const Triangle> tris,
                                            double level) {
  std::vector<ContourSegment> out;
  contourSegments(verts, tris, level, out);
  return out;
}

std::vector<double> contourLevels(std::span<const SurfaceVertex> verts, double interval, double base) {
  if (!(interval > 0) || !std::isfinite(interval) || !std::isfinite(base)) return {};
  double zMin = INFINITY, zMax = -INFINITY;
  for (const SurfaceVertex& v : verts)
    if (finiteZ(v)) zMin = std::min(zMin, v.z.v), zMax = std::max(zMax, v.z.v);
  if (!(zMax > zMin)) return {};
  // k0 is the first multiple above zMin (plus 1e-9); base 0, interval 5, zMin 12.3 and zMax 31
  // give k0 = 3 and levels 15, 20, 25 and 30.
  const double k0 = std::ceil((zMin + 1e-9 - base) / interval);
  const double first = base + k0 * interval;
  // When more than 100000 levels would be needed, no levels are returned at all.
  if ((zMax - first) / interval > 100000) return {};
  std::vector<double> levels;
  // Each level from its own multiple, never by repeated addition, so 10 m is exactly 10.
  for (double k = k0;; k += 1) {
    const double level = base + k * interval;
    // A level equal to zMax, within 1e-9, is left out.
    if (!(level < zMax - 1e-9)) break;
    levels.push_back(level);
  }
  return levels;
}

std::vector<ContourSegment> contourSet(std::span<const SurfaceVertex> verts, std::span<const Triangle> tris,
                                       double interval, double base) {
  const std::vector<double> levels = contourLevels(verts, interval, base);
  if (levels.empty()) return {};
  // Each triangle only visits the levels between its lowest and highest vertex: two passes (count,
  // then fill) keep the output level by level without a pass per level over every triangle.
  const std::size_t nl = levels.size();
  // The first level above z: estimated from the interval, then settled against the levels themselves.
  auto firstAbove = [&](double z) {
    const double est = std::floor((z - levels[0]) / interval) + 1;
    // For example, levels 15, 20 and 25 with interval 5 and z = 20 give est 2 and k 2, the index
    // of 25, because a level equal to z is not above it; the two loops below correct est against
    // the stored levels after rounding in the division.
    std::size_t k = est <= 0 ? 0 : est >= static_cast<double>(nl) ? nl : static_cast<std::size_t>(est);
    while (k > 0 && levels[k - 1] > z) --k;
    while (k < nl && levels[k] <= z) ++k;
    return k;
  };
  auto range = [&](const Triangle& t, std::size_t& lo, std::size_t& hi) {
    double tmin = verts[t[0]].z.v, tmax = tmin;
    for (int i = 1; i < 3; ++i) tmin = std::min(tmin, verts[t[i]].z.v), tmax = std::max(tmax, verts[t[i]].z.v);
    // A crossing needs a vertex below the level and one at or above it: tmin < level <= tmax.
    lo = firstAbove(tmin);
    // This yields levels in (tmin, tmax], so a level equal to tmin is excluded, matching segmentOf
    // counting a vertex at the level as above.
    hi = firstAbove(tmax);
  };
  std::vector<std::size_t> start(nl + 1, 0);
  for (const Triangle& t : tris) {
    if (!usable(verts, t)) continue;
    std::size_t lo, hi;
    range(t, lo, hi);
    // The first pass only counts, per level, the triangles whose range covers it; after the prefix
    // sum, start[k] is where level k begins in out.
    for (std::size_t k = lo; k < hi; ++k) ++start[k + 1];
  }
  for (std::size_t k = 0; k < nl; ++k) start[k + 1] += start[k];
  std::vector<ContourSegment> out(start.back());
  std::vector<std::size_t> fill(start.begin(), start.end() - 1);
  ContourSegment s;
  for (const Triangle& t : tris) {
    if (!usable(verts, t)) continue;
    std::size_t lo, hi;
    range(t, lo, hi);
    for (std::size_t k = lo; k < hi; ++k)
      if (segmentOf(verts, t, levels[k], s)) out[fill[k]++] = s;
  }
  return out;
}

std::vector<ContourPolyline> chainContours(std::span<const ContourSegment> segments, double eps) {
  std::vector<ContourPolyline> out;
  // A non-positive or NaN eps returns nothing, since chainLevel divides by it.
  if (segments.empty() || !(eps > 0)) return out;
  // Levels in order of first appearance, segments in input order within a level. Contour sets come
  // level by level, so each level is usually one run that is chained in place.
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  std::unordered_set<double> seen;
  bool contiguous = true;
  for (std::size_t i = 0; i < segments.size();) {
    std::size_t j = i + 1;
    while (j < segments.size() && segments[j].level == segments[i].level) ++j;
    // A level already seen in an earlier run makes the input non-contiguous, and the grouped path
    // below is taken instead.
    if (!seen.insert(segments[i].level).second) contiguous = false;
    runs.push_back({i, j});
    i = j;
  }
  if (contiguous) {
    for (auto [i, j] : runs) chainLevel(segments.subspan(i, j - i), nullptr, j - i, eps, out);
    return out;
  }
  std::unordered_map<double, std::size_t> slot;
  std::vector<std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    auto [it, fresh] = slot.emplace(segments[i].level, groups.size());
    if (fresh) groups.emplace_back();
    groups[it->second].push_back(i);
  }
  for (const auto& g : groups) chainLevel(segments, g.data(), g.size(), eps, out);
  return out;
}

std::vector<PlanXY> chaikin(const std::vector<PlanXY>& pts, bool closed, int iterations) {
  std::vector<PlanXY> cur = pts;
  // A line with fewer than three points is returned as is; each pass replaces every segment by its
  // quarter and three-quarter points, so (0,0) to (4,0) gives (1,0) and (3,0).
  for (int it = 0; it < iterations && cur.size() >= 3; ++it) {
    std::vector<PlanXY> next;
    next.reserve(cur.size() * 2 + 2);
    // Open lines keep their original end points.
    if (!closed) next.push_back(cur.front());
    const std::size_t segs = closed ? cur.size() : cur.size() - 1;
    for (std::size_t i = 0; i < segs; ++i) {
      const PlanXY a = cur[i], b = cur[(i + 1) % cur.size()];
      next.push_back({0.75 * a.n + 0.25 * b.n, 0.75 * a.e + 0.25 * b.e});
      next.push_back({0.25 * a.n + 0.75 * b.n, 0.25 * a.e + 0.75 * b.e});
    }
    if (!closed) next.push_back(cur.back());
    cur = std::move(next);
  }
  return cur;
}

std::vector<ContourSegment> smoothContours(std::span<const ContourSegment> segments, int iterations, double eps) {
  std::vector<ContourSegment> out;
  for (const ContourPolyline& pl : chainContours(segments, eps)) {
    const std::vector<PlanXY> pts = chaikin(pl.pts, pl.closed, iterations);
    // Each smoothed polyline is split back into segments, and a closed one gets a final segment
    // from its last point to its first.
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) out.push_back({pts[i], pts[i + 1], pl.level});
    if (pl.closed && pts.size() > 2) out.push_back({pts.back(), pts.front(), pl.level});
  }
  return out;
}

std::string formatLevel(double level) {
  if (!std::isfinite(level)) return {};
  if (level == std::trunc(level) && std::fabs(level) < 1e15) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, level, std::chars_format::fixed, 0);
    return std::string(buf, r.ptr);
  }
  // Two decimals of the exact binary value, an exact tie rounded away from zero.
  char buf[512];
  // The 40-decimal fixed form of the absolute value is cut after two decimals and rounded by hand
  // on its digits.
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(level), std::chars_format::fixed, 40);
  if (r.ec != std::errc()) return {};
  std::string s(buf, r.ptr);
  const std::size_t dot = s.find('.');
  std::string head = s.substr(0, dot + 3);
  const std::string tail = s.substr(dot + 3);
  const bool up = tail[0] > '5' || (tail[0] == '5');  // a tie (5 then zeros) also goes away from zero
  if (up) {
    // The carry walks left past the point, turning 9s into 0s, so 99.996 becomes "100.00" once a
    // leading 1 is added.
    int i = static_cast<int>(head.size()) - 1;
    for (; i >= 0; --i) {
      if (head[i] == '.') continue;
      if (head[i] == '9') {
        head[i] = '0';
      } else {
        ++head[i];
        break;
      }
    }
    if (i < 0) head.insert(head.begin(), '1');
  }
  // A value that rounds to zero loses the minus sign, so -0.001 gives "0.00".
  const bool zero = head.find_first_not_of("0.") == std::string::npos;
  return (level < 0 && !zero ? "-" : "") + head;
}

JobCount bakeContourLabels(const Job& job, std::span<const ContourSegment> segments, double height, const Str& layer,
                           double spacing) {
  // r starts with the unchanged job, and every early return hands it back as is.
  JobCount r{job};
  if (segments.empty()) return r;
  struct Label {
    double level, n, e, rot;
  };
  std::vector<Label> labels;
  // With no usable spacing, each level gets one label at the midpoint of its longest segment, in
  // order of first appearance; on a tie the earlier segment stays.
  if (!(spacing > 0)) {
    std::unordered_map<double, std::size_t> best;
    std::vector<double> order;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const ContourSegment& s = segments[i];
      const double len = std::hypot(s.b.n - s.a.n, s.b.e - s.a.e);
      auto [it, fresh] = best.emplace(s.level, i);
      if (fresh) {
        order.push_back(s.level);
        continue;
      }
      const ContourSegment& b = segments[it->second];
      if (len > std::hypot(b.b.n - b.a.n, b.b.e - b.a.e)) it->second = i;
    }
    for (double lv : order) {
      const ContourSegment& s = segments[best[lv]];
      labels.push_back({lv, 0.5 * (s.a.n + s.b.n), 0.5 * (s.a.e + s.b.e), uprightRotation(s.a, s.b)});
    }
  } else {
    // With a spacing, labels go along each chained line at spacing / 2 and then every spacing
    // further, so a 25-unit line with spacing 10 gets labels at 5 and 15.
    for (const ContourPolyline& pl : chainContours(segments)) {
      if (pl.pts.size() < 2) continue;
      std::vector<PlanXY> pts = pl.pts;
      if (pl.closed) pts.push_back(pts.front());
      double total = 0;
      for (std::size_t i = 0; i + 1 < pts.size(); ++i)
        total += std::hypot(pts[i + 1].n - pts[i].n, pts[i + 1].e - pts[i].e);
      if (total < spacing / 2) continue;
      std::size_t seg = 0;
      double before = 0;
      for (double d = spacing / 2; d < total; d += spacing) {
        double len = std::hypot(pts[seg + 1].n - pts[seg].n, pts[seg + 1].e - pts[seg].e);
        // seg only moves forward as d grows and stops at the last segment, so pts[seg + 1] is
        // always in range.
        while (seg + 2 < pts.size() && before + len < d) {
          before += len;
          ++seg;
          len = std::hypot(pts[seg + 1].n - pts[seg].n, pts[seg + 1].e - pts[seg].e);
        }
        // t is the fraction of the way into the segment, and a zero-length segment puts the label
        // at its start.
        const double t = len > 0 ? (d - before) / len : 0;
        const PlanXY a = pts[seg], b = pts[seg + 1];
        labels.push_back({pl.level, a.n + t * (b.n - a.n), a.e + t * (b.e - a.e), uprightRotation(a, b)});
      }
    }
  }
  if (labels.empty()) return r;
  // New ids count up from T1 and skip any id already taken in the job; k only grows, so new labels
  // do not repeat one another.
  std::unordered_set<std::string_view> usedIds;
  job->annotations.forEach([&](const TextAnnotation& a) { usedIds.insert(a.id.view()); });
  std::vector<std::string> fresh;
  Project p = *job;
  auto annotations = p.annotations.toVector();
  std::size_t k = 1;
  for (const Label& l : labels) {
    std::string id;
    do {
      id = std::to_string(k++);
      id.insert(id.begin(), 'T');  // not "T" + s: GCC 12 warns falsely on that (bug 105329)
    } while (usedIds.count(id));
    TextAnnotation a;
    a.id = Str(id);
    a.text = Str(formatLevel(l.level));
    a.n = l.n, a.e = l.e;
    a.height = height;
    if (l.rot != 0) a.rot = l.rot;
    a.anchor = Str("middle");
    if (layer.has() && !layer.empty()) a.layer = layer;
    annotations.push_back(std::move(a));
  }
  p.annotations = PVec<TextAnnotation>::fromVector(std::move(annotations));
  r.job = makeJob(std::move(p));
  r.count = labels.size();
  return r;
}

JobCount pointsOnElevationInterval(const Job& job, std::size_t stringIndex, double interval) {
  JobCount r{job};
  // An out-of-range string index, or an interval that is not positive and finite, returns the job
  // unchanged.
  if (stringIndex >= job->strings.size() || !(interval > 0) || !std::isfinite(interval)) return r;
  const SurveyString& s = job->strings[stringIndex];
  const PVec<Point> points = resolveHeights(job->points, job->layers);
  std::unordered_map<std::string_view, const Point*> byId;
  points.forEach([&](const Point& p) { byId.emplace(p.pt.view(), &p); });
  std::vector<ResolvedVertex> vs;
  for (const Str& id : s.pts) {
    auto it = byId.find(id.view());
    // String vertices whose id is not found or whose plan position is not finite are skipped, so
    // their neighbours are joined directly.
    if (it == byId.end() || !std::isfinite(it->second->n) || !std::isfinite(it->second->e)) continue;
    vs.push_back({it->second->n, it->second->e, pointZ(*it->second)});
  }
  if (vs.size() < 2) return r;
  struct NewPt {
    double n, e, z;
  };
  std::vector<NewPt> made;
  // A closed string with at least three usable vertices also checks the segment from the last
  // vertex back to the first.
  const std::size_t segs = s.closed && vs.size() > 2 ? vs.size() : vs.size() - 1;
  for (std::size_t i = 0; i < segs; ++i) {
    const ResolvedVertex &a = vs[i], &b = vs[(i + 1) % vs.size()];
    if (!a.z.has() || !b.z.has() || a.z.v == b.z.v) continue;
    const double lo = std::min(a.z.v, b.z.v), hi = std::max(a.z.v, b.z.v);
    // Levels are multiples of interval counted from zero; z from 12 to 23 with interval 5 gives
    // new points at 15 and 20, placed by linear interpolation.
    const double k0 = std::ceil(lo / interval);
    if ((hi - lo) / interval > 100000) continue;
    for (double k = k0;; k += 1) {
      const double level = k * interval;
      if (!(level < hi - 1e-9)) break;
      // Levels at either end, within 1e-9, are skipped, so a vertex lying exactly on a level gets
      // no second point there.
      if (level <= lo + 1e-9) continue;
      const double t = (level - a.z.v) / (b.z.v - a.z.v);
      made.push_back({a.n + t * (b.n - a.n), a.e + t * (b.e - a.e), level});
    }
  }
  if (made.empty()) return r;
  std::unordered_set<std::string_view> used;
  job->points.forEach([&](const Point& p) { used.insert(p.pt.view()); });
  Project p = *job;
  PVec<Point> pts = p.points;
  std::size_t k = 1;
  for (const NewPt& m : made) {
    std::string id;
    do id = std::to_string(k++);
    while (used.count(id));
    Point q;
    q.pt = Str(id);
    q.n = m.n, q.e = m.e, q.z = m.z;
    // New points take plain numeric ids from 1 that are unused in the job, are coded CONT, and
    // take the string's layer, space and sheet.
    q.code = Str("CONT");
    q.layer = s.layer;
    q.space = s.space;
    q.sheet = s.sheet;
    pts = pts.push_back(std::move(q));
  }
  p.points = pts;
  r.job = makeJob(std::move(p));
  r.count = made.size();
  return r;
}

ElevateResult elevateFromContourLabels(const Job& job, const std::vector<Str>& ids) {
  ElevateResult r{job};
  struct Lbl {
    double n, e, level;
  };
  std::vector<Lbl> labels;
  job->annotations.forEach([&](const TextAnnotation& a) {
    // Only annotations outside paper space, with a finite position and text that is a plain number
    // after trimming, count as labels; " 12.5 " qualifies and "12.5m" does not.
    if (a.space.view() == "paper" || !std::isfinite(a.n) || !std::isfinite(a.e)) return;
    if (auto v = plainNumber(trim(a.text.view()))) labels.push_back({a.n, a.e, *v});
  });
  r.labels = labels.size();
  if (labels.empty() || ids.empty()) return r;
  std::unordered_set<std::string_view> wanted;
  for (const Str& s : ids) wanted.insert(s.view());
  PVec<Point> pts = job->points.map(
      [&](const Point& p) {
        if (!wanted.count(p.pt.view())) return p;
        // Each wanted point takes the level of the nearest label in plan, and among equally near
        // labels the first one wins.
        const Lbl* best = nullptr;
        double bd = INFINITY;
        for (const Lbl& l : labels) {
          const double d = std::hypot(l.n - p.n, l.e - p.e);
          if (d < bd) bd = d, best = &l;
        }
        // A point whose height already equals that level is left as it is and not counted.
        if (!best || (p.z.has() && p.z.v == best->level)) return p;
        Point q = p;
        q.z = best->level;
        ++r.changed;
        return q;
      },
      [](const Point& a, const Point& b) { return !(a.z == b.z); });
  if (r.changed == 0) return r;
  Project p = *job;
  p.points = pts;
  r.job = makeJob(std::move(p));
  return r;
}

}  // namespace varnel::surface
