/*
 * Implements the point and line edits on the immutable job: adding, moving, swapping, merging,
 * inserting and deleting points; creating, arcing, styling, trimming and region-clearing lines;
 * and setting colour, code, symbol and flags on a selection. Each edit copies the Project,
 * rebuilds only the PVec it touches and wraps it with makeJob. It hands back the very same Job
 * when nothing changed, which callers test with `==` or `same`. Removals go through the raw delete
 * helpers and then `settle`, which must be given the job from before the whole chain of removals.
 */
#include "edit/ops.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "edit/labels.h"
#include "edit/region.h"
#include "edit/selection.h"
#include "geom/arc.h"
#include "geom/intersect.h"
#include "model/json_text.h"

namespace varnel::edit {

namespace {

// Thrown by addPointWithId and movePoint when `finite` rejects the north or east value, before any
// lookup is made.
const char* MSG_COORDS = "Point coordinates must be finite numbers.";

// Wraps the id in double quotes for messages; the id itself is not escaped.
std::string quoted(std::string_view id) { return "\"" + std::string(id) + "\""; }

// Keeps only the plane position (n, e) and drops any height.
PlanePoint at(const Point& p) { return {p.n, p.e}; }

// Applies `f` (which answers whether it changed the point) to the points with the given ids.
template <class F>
PVec<Point> updatePoints(const PVec<Point>& points, const std::vector<Str>& ids, F f) {
  // With no ids the input vector is returned, so the caller's `same` check sees no change.
  if (ids.empty()) return points;
  // Up to 32 ids costs one findPoint per id; past that, a single pass with a set of the ids is
  // cheaper. On this path a repeated id calls `f` twice on the already-updated point.
  if (ids.size() <= 32) {
    PVec<Point> out = points;
    for (const Str& id : ids) {
      std::size_t i = findPoint(out, id.view());
      if (i == npos) continue;
      Point p = out[i];
      // Only points that `f` reports as changed are written back, so when none change `out` is
      // still the original vector.
      if (f(p)) out = out.set(i, std::move(p));
    }
    return out;
  }
  ViewSet set(ids);
  // The `&&` short-circuits, so `f` runs only on points whose id is in the set.
  return updateEach(points, [&](Point& p) { return set.has(p.pt.view()) && f(p); });
}

// Lines referring to removed points keep their other ids; a line left with fewer than two goes.
// Answers the new list (the same when nothing referred to them).
PVec<SurveyString> dropFromLines(const PVec<SurveyString>& strings, const ViewSet& gone) {
  // This first pass only detects whether any line refers to a removed id, so the common untouched
  // case skips the rebuild.
  bool any = false;
  strings.forEach([&](const SurveyString& s) {
    if (any) return;
    for (const Str& id : s.pts)
      if (gone.has(id.view())) {
        any = true;
        break;
      }
  });
  if (!any) return strings;
  PVec<SurveyString>::Builder b;
  strings.forEach([&](const SurveyString& s) {
    bool hit = false;
    for (const Str& id : s.pts) hit = hit || gone.has(id.view());
    if (!hit) {
      b.push_back(s);
      return;
    }
    SurveyString t = s;
    std::erase_if(t.pts, [&](const Str& id) { return gone.has(id.view()); });
    // Arcs are keyed by segment position, and removing ids shifts positions. For example, in
    // A,B,C,D an arc at 2 (C–D) would point at the wrong segment once B is gone, since C–D becomes
    // segment 1.
    t.arcs.clear();
    // A line left with one id or none is dropped entirely.
    if (t.pts.size() >= 2) b.push_back(std::move(t));
  });
  return b.finish();
}

// The cleanup every removal of lines ends with: orphaned hatches and schedule entries, and the
// labels of removed or redrawn lines re-pointed.
Job settle(const Job& before, Project&& p) {
  // The orphans are dropped before the job is built. The labels are re-pointed by comparing
  // against `before`, so in a chain of raw deletes it must be the original job.
  dropOrphans(p);
  return withRepointedLabels(before, makeJob(std::move(p)));
}

// Indexes out of range are ignored and duplicates collapse in the set. This does not settle; the
// caller has to.
Job deleteStringsRaw(const Job& job, const std::vector<std::size_t>& indexes) {
  std::unordered_set<std::size_t> drop;
  for (std::size_t i : indexes)
    if (i < job->strings.size()) drop.insert(i);
  if (drop.empty()) return job;
  Project p = *job;
  PVec<SurveyString>::Builder b;
  for (std::size_t i = 0; i < job->strings.size(); ++i)
    if (!drop.count(i)) b.push_back(job->strings[i]);
  p.strings = b.finish();
  return makeJob(std::move(p));
}

// Ids that match no point leave the points `same`, and the job is returned as is. The lines are
// only rewritten through dropFromLines, and nothing is settled here.
Job deletePointsRaw(const Job& job, const std::vector<Str>& ids) {
  if (ids.empty()) return job;
  ViewSet gone(ids);
  auto points = job->points.filter([&](const Point& p) { return !gone.has(p.pt.view()); });
  if (points.same(job->points)) return job;
  Project p = *job;
  p.points = points;
  p.strings = dropFromLines(job->strings, gone);
  return makeJob(std::move(p));
}

template <class T, class Id>
PVec<T> removeIds(const PVec<T>& list, const std::vector<Str>& ids, Id idOf) {
  // Empty ids or an empty list returns the list unchanged, so `same` holds for the caller.
  if (ids.empty() || list.empty()) return list;
  IdSet set(ids);
  return list.filter([&](const T& x) { return !set.has(idOf(x).view()); });
}

}  // namespace

std::vector<const Point*> findPoints(const PVec<Point>& points, const std::vector<Str>& ids) {
  // The answer is parallel to `ids`, with nullptr where no point has that id. The pointers point
  // into `points` and live only as long as that vector.
  std::vector<const Point*> out(ids.size(), nullptr);
  // Up to 8 ids does one findPoint per id; past that, a single pass over the points is cheaper.
  if (ids.size() <= 8) {
    for (std::size_t k = 0; k < ids.size(); ++k)
      if (std::size_t i = findPoint(points, ids[k].view()); i != npos) out[k] = &points[i];
    return out;
  }
  // Many ids: one pass over the points, the first point of a repeated id winning.
  IdSet want(ids);
  std::unordered_map<std::string_view, const Point*> found;
  points.forEach([&](const Point& p) {
    // `emplace` keeps an existing key, which is what makes the first point of a repeated id win.
    // Repeated ids in `ids` all get that same pointer.
    if (want.has(p.pt.view())) found.emplace(p.pt.view(), &p);
  });
  for (std::size_t k = 0; k < ids.size(); ++k)
    if (auto it = found.find(ids[k].view()); it != found.end()) out[k] = it->second;
  return out;
}

namespace {

// Ids that match no point are skipped, so the result can be shorter than `s.pts` and its indexes
// need not match them. `resolvedCount`, when given, equals the result's size.
std::vector<PlanePoint> resolvedVerts(const Project& job, const SurveyString& s, std::size_t* resolvedCount = nullptr) {
  std::vector<PlanePoint> out;
  for (const Point* p : findPoints(job.points, s.pts))
    if (p) out.push_back(at(*p));
  if (resolvedCount) *resolvedCount = out.size();
  return out;
}

}  // namespace

const CodeEntry* ListCodeset::match(std::string_view code) const {
  // Both the wanted code and each entry are compared in their upperTrimmed form. The first match
  // in list order wins, and nullptr means no entry matched.
  const std::string want = upperTrimmed(code);
  for (const auto& e : entries_)
    if (upperTrimmed(e.code) == want) return &e;
  return nullptr;
}

std::vector<std::size_t> selectedLineIndexes(const Project& job, const Selection& s) {
  std::vector<std::size_t> out;
  // lineIndexOf turns a selection entry into an index below `strings.size()`; entries it rejects
  // are skipped.
  for (const Str& x : s.strings)
    if (auto i = lineIndexOf(x, job.strings.size())) out.push_back(*i);
  return out;
}

// ---- Points ----

PointResult addPointWithId(const Job& job, double n, double e, std::string_view id, std::optional<double> z) {
  if (!finite(n) || !finite(e)) throw OperationError(MSG_COORDS);
  // A blank id, after trimming, gets nextPointId. An explicit id that is already used throws
  // instead of being renamed.
  std::string pid = trimmed(id);
  if (pid.empty()) pid = nextPointId(job->points);
  else if (findPoint(job->points, pid) != npos)
    throw OperationError("A point named " + quoted(pid) + " already exists.");
  Point pt;
  pt.pt = Str(pid);
  pt.n = n, pt.e = e;
  // A non-finite height is dropped silently, unlike a bad n or e, which throws.
  if (z && finite(*z)) pt.z = *z;
  Project p = *job;
  p.points = p.points.push_back(std::move(pt));
  // The id is returned so that callers such as traverse can refer to a generated one.
  return {makeJob(std::move(p)), pid};
}

Job addPoint(const Job& job, double n, double e, std::string_view id, std::optional<double> z) {
  return addPointWithId(job, n, e, id, z).job;
}

Job movePoint(const Job& job, std::string_view id, double n, double e, Tri<double> z) {
  // `z` has three states: outer empty leaves the height, inner empty clears it, and a value sets
  // it. Only a given value is checked for finiteness.
  if (!finite(n) || !finite(e) || (z && *z && !finite(**z))) throw OperationError(MSG_COORDS);
  std::size_t i = findPoint(job->points, id);
  // An unknown id is not an error here; the job comes back unchanged.
  if (i == npos) return job;
  Point p = job->points[i];
  Point q = p;
  q.n = n, q.e = e;
  if (z) q.z = *z ? OptNum(**z) : OptNum();
  // Moving a point onto its own position and height returns the same job.
  if (q.n == p.n && q.e == p.e && q.z == p.z) return job;
  Project next = *job;
  next.points = next.points.set(i, std::move(q));
  return makeJob(std::move(next));
}

Job swapPoints(const Job& job, std::string_view idA, std::string_view idB) {
  if (idA == idB) return job;
  std::size_t ia = findPoint(job->points, idA), ib = findPoint(job->points, idB);
  if (ia == npos || ib == npos) return job;
  // Only the positions and heights trade places; ids, codes and layers stay with their points.
  // Heights are read through pointZ.
  Point a = job->points[ia], b = job->points[ib];
  Point na = a, nb = b;
  na.n = b.n, na.e = b.e, na.z = pointZ(b);
  nb.n = a.n, nb.e = a.e, nb.z = pointZ(a);
  if (na.n == a.n && na.e == a.e && na.z == a.z && nb.n == b.n && nb.e == b.e && nb.z == b.z) return job;
  Project p = *job;
  p.points = p.points.set(ia, std::move(na)).set(ib, std::move(nb));
  return makeJob(std::move(p));
}

Job mergePoints(const Job& job, std::string_view from, std::string_view into) {
  if (from == into) return job;
  std::size_t fi = findPoint(job->points, from);
  if (fi == npos || findPoint(job->points, into) == npos) return job;
  Project p = *job;
  const Str intoId(into);
  // The `from` point is removed, and every line that used it now uses `into`.
  p.points = job->points.filter([&](const Point& x) { return x.pt.view() != from; });
  PVec<SurveyString>::Builder b;
  job->strings.forEach([&](const SurveyString& s) {
    if (std::none_of(s.pts.begin(), s.pts.end(), [&](const Str& x) { return x.view() == from; })) {
      b.push_back(s);
      return;
    }
    SurveyString t = s;
    t.arcs.clear();
    std::vector<Str> ids;
    for (const Str& x : s.pts) {
      const Str& id = x.view() == from ? intoId : x;
      if (ids.empty() || !(ids.back() == id)) ids.push_back(id);
    }
    if (t.closed && ids.size() > 1 && ids.back() == ids.front()) ids.pop_back();
    t.pts = std::move(ids);
    // A line left with fewer than two ids is dropped, and settle then cleans up after it.
    if (t.pts.size() >= 2) b.push_back(std::move(t));
  });
  p.strings = b.finish();
  return settle(job, std::move(p));
}

Job insertPointInString(const Job& job, std::size_t lineIndex, std::size_t afterIndex, double n, double e,
                        std::string_view id) {
  // Bad input here, like a taken id below, returns the job unchanged rather than throwing as
  // addPointWithId does.
  if (lineIndex >= job->strings.size() || !finite(n) || !finite(e)) return job;
  const SurveyString& s = job->strings[lineIndex];
  if (afterIndex >= s.pts.size()) return job;
  std::string pid = trimmed(id);
  if (pid.empty()) pid = nextPointId(job->points);
  else if (findPoint(job->points, pid) != npos) return job;
  Point pt;
  pt.pt = Str(pid);
  pt.n = n, pt.e = e;
  SurveyString t = s;
  // The new id goes right after `afterIndex`. For example, afterIndex 0 in A,B gives A,new,B. The
  // new point has no height.
  t.pts.insert(t.pts.begin() + static_cast<std::ptrdiff_t>(afterIndex) + 1, pt.pt);
  t.arcs.clear();
  Project p = *job;
  p.points = p.points.push_back(std::move(pt));
  p.strings = p.strings.set(lineIndex, std::move(t));
  return makeJob(std::move(p));
}

Job deletePoints(const Job& job, const std::vector<Str>& ids) {
  // Settling happens only when the raw delete actually removed something.
  Job next = deletePointsRaw(job, ids);
  if (next == job) return job;
  Project p = *next;
  return settle(job, std::move(p));
}

PointResult traverse(const Job& job, std::string_view fromId, double bearingDeg, double dist, std::string_view id,
                     bool join, const Clock& clock) {
  if (!finite(bearingDeg) || !finite(dist)) throw OperationError("Bearing and distance must be finite numbers.");
  // A zero distance would place the new point on top of the start point, so it is refused.
  if (dist == 0) throw OperationError("Distance must not be zero.");
  std::size_t fi = findPoint(job->points, fromId);
  if (fi == npos) throw OperationError("Unknown point " + quoted(fromId) + ".");
  const PlanePoint to = polar(at(job->points[fi]), bearingDeg, dist);
  PointResult r = addPointWithId(job, to.n, to.e, id);
  // The join is an open two-point line from the start point to the new one. `job->points[fi]`
  // still refers to the unedited input job.
  if (join) r.job = addString(r.job, {job->points[fi].pt, Str(r.id)}, false, clock);
  return r;
}

// ---- Lines ----

Job addString(const Job& job, const std::vector<Str>& ids, bool closed, const Clock& clock) {
  // Ids that match no point are dropped silently while keeping order; repeated ids are kept. Fewer
  // than two survivors throws.
  std::vector<Str> keep;
  const auto found = findPoints(job->points, ids);
  for (std::size_t k = 0; k < ids.size(); ++k)
    if (found[k]) keep.push_back(ids[k]);
  if (keep.size() < 2) throw OperationError("A line needs at least two existing points.");
  SurveyString s;
  // The line id is minted from the current job and the clock.
  s.id = Str(mintLineId(*job, clock));
  s.pts = std::move(keep);
  s.closed = closed;
  Project p = *job;
  p.strings = p.strings.push_back(std::move(s));
  return makeJob(std::move(p));
}

Job deleteStrings(const Job& job, const std::vector<std::size_t>& indexes) {
  Job next = deleteStringsRaw(job, indexes);
  if (next == job) return job;
  Project p = *next;
  return settle(job, std::move(p));
}

Job arcBetween(const Job& job, std::string_view idA, std::string_view idB, double radius, bool ccw,
               const Clock& clock) {
  std::size_t ia = findPoint(job->points, idA), ib = findPoint(job->points, idB);
  if (ia == npos) throw OperationError("Unknown point " + quoted(idA) + ".");
  if (ib == npos) throw OperationError("Unknown point " + quoted(idB) + ".");
  // The radius is checked before the same-id test, so a bad radius throws even when A equals B.
  if (!finite(radius) || !(radius > 0)) throw OperationError("Radius must be a finite number greater than zero.");
  if (idA == idB) return job;
  const PlanePoint a = at(job->points[ia]), b = at(job->points[ib]);
  const double chord = distance(a, b);
  // Two points at the same position give no chord, and the job comes back unchanged.
  if (!(chord > 0)) return job;
  // The radius must be at least half the chord, within 1e-9. For example, a 10 m chord throws at
  // radius 4.9 and gives a semicircle at 5.
  if (radius < chord / 2 - 1e-9)
    throw OperationError("Radius " + numberAsText(radius) + " m is too small for the " + fixed(chord, 3) +
                         " m chord (needs \xE2\x89\xA5 half the chord).");
  // The first line, in job order, where A and B are neighbours.
  for (std::size_t li = 0; li < job->strings.size(); ++li) {
    const SurveyString& s = job->strings[li];
    const std::size_t m = s.pts.size();
    if (m < 2 || s.circle) continue;
    // A closed line of three or more ids has the closing segment m-1→0; a closed two-id line has
    // only one segment.
    const std::size_t segs = s.closed && m > 2 ? m : m - 1;
    for (std::size_t k = 0; k < segs; ++k) {
      const Str &u = s.pts[k], &v = s.pts[(k + 1) % m];
      const bool fwd = u.view() == idA && v.view() == idB, back = u.view() == idB && v.view() == idA;
      if (!fwd && !back) continue;
      // The arc is built in the line's own direction, so when B comes before A the endpoints are
      // swapped and the bulge is relative to the stored segment.
      const PlanePoint p1 = fwd ? a : b, p2 = fwd ? b : a;
      auto arc = arcFromChordRadius(p1, p2, radius, ccw, false);
      // If the arc cannot be built on the first adjacent segment, the job is returned unchanged
      // and later lines are not tried.
      if (!arc) return job;
      const double bulge = bulgeFromArc(*arc);
      if (!finite(bulge)) return job;
      SurveyString t = s;
      // Any earlier arc on this segment is replaced, and the arcs are then kept sorted by
      // position.
      std::erase_if(t.arcs, [&](const ArcSegment& x) { return x.at == static_cast<int>(k); });
      ArcSegment seg;
      seg.at = static_cast<int>(k);
      seg.bulge = bulge;
      t.arcs.push_back(seg);
      std::sort(t.arcs.begin(), t.arcs.end(), [](const ArcSegment& x, const ArcSegment& y) { return x.at < y.at; });
      Project p = *job;
      p.strings = p.strings.set(li, std::move(t));
      return makeJob(std::move(p));
    }
  }
  // When no line has A and B as neighbours, a new open two-point line is made with the arc on
  // segment 0.
  auto arc = arcFromChordRadius(a, b, radius, ccw, false);
  if (!arc) return job;
  const double bulge = bulgeFromArc(*arc);
  if (!finite(bulge)) return job;
  SurveyString s;
  s.id = Str(mintLineId(*job, clock));
  s.pts = {job->points[ia].pt, job->points[ib].pt};
  ArcSegment seg;
  seg.at = 0;
  seg.bulge = bulge;
  s.arcs.push_back(seg);
  Project p = *job;
  p.strings = p.strings.push_back(std::move(s));
  return makeJob(std::move(p));
}

Job setStringStyle(const Job& job, const std::vector<std::size_t>& indexes, std::optional<std::string> style,
                   std::optional<double> weight) {
  PVec<SurveyString> list = job->strings;
  bool changed = false;
  for (std::size_t i : indexes) {
    if (i >= list.size()) continue;
    SurveyString s = list[i];
    bool c = false;
    // Style is written only when given and different. Weight is written only when finite, positive
    // and different; any other weight is ignored.
    if (style && !(s.style == *style)) s.style = Str(*style), c = true;
    if (weight && finite(*weight) && *weight > 0 && !(s.weight == OptNum(*weight))) s.weight = *weight, c = true;
    if (c) list = list.set(i, std::move(s)), changed = true;
  }
  if (!changed) return job;
  Project p = *job;
  p.strings = list;
  return makeJob(std::move(p));
}

Job clearStringStyle(const Job& job, const std::vector<std::size_t>& indexes) {
  PVec<SurveyString> list = job->strings;
  bool changed = false;
  for (std::size_t i : indexes) {
    if (i >= list.size()) continue;
    const SurveyString& s0 = list[i];
    // Lines with neither a style nor a weight are skipped, so clearing twice returns the same job.
    if (!s0.style.has() && !s0.weight.has()) continue;
    SurveyString s = s0;
    s.style = Str();
    s.weight = OptNum();
    list = list.set(i, std::move(s));
    changed = true;
  }
  if (!changed) return job;
  Project p = *job;
  p.strings = list;
  return makeJob(std::move(p));
}

Job extendTrimToString(const Job& job, std::size_t target, std::size_t cutting) {
  const std::size_t L = job->strings.size();
  if (target == cutting || target >= L || cutting >= L) return job;
  const SurveyString &t = job->strings[target], &c = job->strings[cutting];
  // A closed target has no free ends to move.
  if (t.pts.size() < 2 || c.pts.size() < 2 || t.closed) return job;
  const auto tv = resolvedVerts(*job, t);
  const auto cv = resolvedVerts(*job, c);
  if (tv.size() < 2 || cv.size() < 2) return job;
  // The drawn segments of the cutter.
  std::vector<std::pair<PlanePoint, PlanePoint>> segs;
  for (std::size_t i = 0; i + 1 < cv.size(); ++i) segs.emplace_back(cv[i], cv[i + 1]);
  if (c.closed && cv.size() > 2) segs.emplace_back(cv.back(), cv.front());
  struct End {
    PlanePoint p, dir;
    std::string_view id;
  };
  std::vector<End> ends;
  auto addEnd = [&](const PlanePoint& from, const PlanePoint& to, std::string_view id) {
    PlanePoint d{to.n - from.n, to.e - from.e};
    // A zero-length end segment gives no direction, so that end is skipped.
    if (std::hypot(d.n, d.e) < 1e-12) return;
    ends.push_back({to, d, id});
  };
  // The ends of the line as stored (the first and last ids), if they resolve.
  if (findPoint(job->points, t.pts.front().view()) != npos) addEnd(tv[1], tv[0], t.pts.front().view());
  if (findPoint(job->points, t.pts.back().view()) != npos) addEnd(tv[tv.size() - 2], tv.back(), t.pts.back().view());
  std::optional<LineHit> best;
  std::size_t bestEnd = 0;
  auto consider = [&](std::size_t e, const std::optional<LineHit>& h) {
    // Across both ends, the hit with the smallest |t| wins, so only the one end nearest its
    // crossing is moved, whether that means extending or trimming.
    if (h && finite(h->t) && (!best || std::fabs(h->t) < std::fabs(best->t))) best = h, bestEnd = e;
  };
  for (std::size_t e = 0; e < ends.size(); ++e)
    for (const auto& [a, b] : segs) consider(e, infiniteLineSegmentIntersection(ends[e].p, ends[e].dir, a, b));
  // A closed cutter has no ends to extend past, so this fallback is for open cutters only.
  if (!best && !c.closed) {
    // Nothing drawn is reached: an open cutter may be extended beyond its own two ends.
    auto beyond = [&](std::size_t e, const PlanePoint& a, const PlanePoint& b, bool pastB) {
      auto h = infiniteLineLineIntersection(ends[e].p, ends[e].dir, a, b);
      if (!h) return;
      const double dn = b.n - a.n, de = b.e - a.e, len2 = dn * dn + de * de;
      if (!(len2 > 0)) return;
      // `u` projects the hit onto a→b: u ≤ 0 lies before the first vertex and u ≥ 1 past the last.
      // For example, a=(0,0), b=(10,0) and a hit at (15,0) give u=1.5, which is accepted past b.
      const double u = ((h->point.n - a.n) * dn + (h->point.e - a.e) * de) / len2;
      if (pastB ? u >= 1 : u <= 0) consider(e, h);
    };
    for (std::size_t e = 0; e < ends.size(); ++e) {
      beyond(e, cv[0], cv[1], false);
      beyond(e, cv[cv.size() - 2], cv.back(), true);
    }
  }
  if (!best) return job;
  const End& end = ends[bestEnd];
  std::size_t pi = findPoint(job->points, end.id);
  Point q = job->points[pi];
  // An end that already sits on the best hit returns the same job.
  if (q.n == best->point.n && q.e == best->point.e) return job;
  q.n = best->point.n, q.e = best->point.e;
  Project p = *job;
  p.points = p.points.set(pi, std::move(q));
  // Moving an end changes a chord, so the target's arcs are cleared. Other lines sharing that
  // point keep their arcs.
  if (!t.arcs.empty()) {
    SurveyString s = t;
    s.arcs.clear();
    p.strings = p.strings.set(target, std::move(s));
  }
  return makeJob(std::move(p));
}

Job trimExtendToBoundary(const Job& job, std::size_t boundary, const std::vector<std::size_t>& targets) {
  Job j = job;
  // Each target is trimmed on the result of the previous one, and the boundary never trims itself.
  // Bad indexes come back unchanged from extendTrimToString.
  for (std::size_t t : targets)
    if (t != boundary) j = extendTrimToString(j, t, boundary);
  return j;
}

Job deleteInsideBoundary(const Job& job, std::size_t boundary, bool outside) {
  if (boundary >= job->strings.size()) return job;
  const SurveyString& b = job->strings[boundary];
  // The boundary must be closed and have at least three ids, three of which resolve (checked
  // below).
  if (!b.closed || b.pts.size() < 3) return job;
  std::size_t resolved = 0;
  auto ring = resolvedVerts(*job, b, &resolved);
  if (resolved < 3) return job;
  RingTester tester(std::move(ring));
  // Only the boundary's own space and sheet are cleared.
  const std::string space = b.space.has() ? b.space.str() : "model";
  const Str first = job->layouts.empty() ? Str() : job->layouts.front().name;
  const Str bSheet = sheetOf(b, job->layouts);
  auto sameSpace = [&](const Str& sp, const Str& sheetField) {
    if ((sp.has() ? sp.view() : std::string_view("model")) != space) return false;
    if (space == "paper") {
      // A paper-space item with no sheet is taken to be on the first layout.
      const Str sh = sheetField.has() ? sheetField : first;
      return sh == bSheet;
    }
    return true;
  };
  // Which points are in the region (and in the boundary's space).
  ViewSet regionIds;  // borrows the ids of the job's own points
  job->points.forEach([&](const Point& p) {
    if (!sameSpace(p.space, p.sheet)) return;
    // Comparing with `outside` picks points inside the ring when it is false and points outside
    // when it is true.
    if (tester.inside(at(p)) != outside) regionIds.insert(p.pt.view());
  });
  // Lines wholly inside go.
  std::vector<std::size_t> dropLines;
  PointIndex idx(job->points);
  std::vector<const Point*> found;
  for (std::size_t i = 0; i < job->strings.size(); ++i) {
    if (i == boundary) continue;
    const SurveyString& s = job->strings[i];
    if (!sameSpace(s.space, s.sheet)) continue;
    idx.find(s.pts, found);
    std::size_t n = 0;
    bool all = true;
    for (const Point* p : found) {
      if (!p) continue;
      ++n;
      // Only resolved vertices are tested, by position, and a line needs at least one of them. A
      // single vertex on the wrong side keeps the line.
      if (tester.inside(at(*p)) == outside) {
        all = false;
        break;
      }
    }
    if (n >= 1 && all) dropLines.push_back(i);
  }
  // Points used by the boundary or by a surviving line stay.
  std::unordered_set<std::size_t> dropSet(dropLines.begin(), dropLines.end());
  IdSet used;
  // The boundary is never in dropSet, so its own points are always kept.
  for (std::size_t i = 0; i < job->strings.size(); ++i) {
    if (dropSet.count(i)) continue;
    for (const Str& id : job->strings[i].pts)
      if (regionIds.has(id.view())) used.insert(id.view());
  }
  std::vector<Str> dropPoints;
  job->points.forEach([&](const Point& p) {
    // A point goes only if it is in the region and no kept line uses it. Points in another space
    // or sheet never enter regionIds.
    if (regionIds.has(p.pt.view()) && !used.has(p.pt.view())) dropPoints.push_back(p.pt);
  });
  if (dropLines.empty() && dropPoints.empty()) return job;
  // Both raw deletes run before a single settle against the original job.
  Job j = deleteStringsRaw(job, dropLines);
  j = deletePointsRaw(j, dropPoints);
  Project p = *j;
  return settle(job, std::move(p));
}

// ---- Setters ----

Job setSelectionColor(const Job& job, const std::vector<Str>& points, const std::vector<std::size_t>& lines,
                      std::optional<std::string> color) {
  // A missing colour clears it by storing an empty Str.
  const Str c = color ? Str(*color) : Str();
  auto pts = updatePoints(job->points, points, [&](Point& p) {
    if (p.color == c) return false;
    p.color = c;
    return true;
  });
  PVec<SurveyString> strs = job->strings;
  for (std::size_t i : lines) {
    if (i >= strs.size() || strs[i].color == c) continue;
    SurveyString s = strs[i];
    s.color = c;
    strs = strs.set(i, std::move(s));
  }
  if (pts.same(job->points) && strs.same(job->strings)) return job;
  Project p = *job;
  p.points = pts, p.strings = strs;
  return makeJob(std::move(p));
}

namespace {
// The entry's layer, created when missing (its colour, else a neutral grey; visible).
void ensureLayer(Project& p, const std::string& name, const std::string& color) {
  // An empty name adds no layer. Layers are matched by exact name, and a missing colour gets grey.
  if (name.empty()) return;
  bool have = false;
  p.layers.forEach([&](const Layer& l) { have = have || l.name.view() == name; });
  if (have) return;
  Layer l;
  l.name = Str(name);
  l.hex = Str(color.empty() ? std::string("#8a8a8a") : color);
  l.visible = true;
  p.layers = p.layers.push_back(std::move(l));
}
}  // namespace

Job setPointCode(const Job& job, const std::vector<Str>& ids, std::string_view code, const Codeset* codeset) {
  const std::string t = trimmed(code);
  const Str c = t.empty() ? Str() : Str(t);
  // The codeset is consulted only when it is given and the code is not blank; a blank code clears
  // the point code.
  const CodeEntry* entry = codeset && !t.empty() ? codeset->match(t) : nullptr;
  Project p = *job;
  // The layer is added to `p` first, but if no point changes, `p` is discarded at the check below
  // and the new layer with it.
  if (entry) ensureLayer(p, entry->layer, entry->color);
  p.points = updatePoints(job->points, ids, [&](Point& pt) {
    Point before = pt;
    pt.code = c;
    if (entry) {
      if (!entry->symbol.empty()) pt.symbol = Str(entry->symbol);
      if (!entry->layer.empty()) pt.layer = Str(entry->layer);
      if (entry->contourable) pt.contourable = entry->contourable;
    }
    return !(before.code == pt.code && before.symbol == pt.symbol && before.layer == pt.layer &&
             before.contourable == pt.contourable);
  });
  if (p.points.same(job->points)) return job;
  return makeJob(std::move(p));
}

Job setStringCode(const Job& job, const std::vector<std::size_t>& indexes, std::string_view code,
                  const Codeset* codeset) {
  const std::string t = trimmed(code);
  const Str c = t.empty() ? Str() : Str(t);
  const CodeEntry* entry = codeset && !t.empty() ? codeset->match(t) : nullptr;
  Project p = *job;
  bool changed = false;
  for (std::size_t i : indexes) {
    if (i >= p.strings.size()) continue;
    SurveyString s = p.strings[i];
    SurveyString before = s;
    s.code = c;
    if (entry) {
      if (!entry->layer.empty()) s.layer = Str(entry->layer);
      if (!entry->style.empty()) s.style = Str(entry->style);
      // The entry's weight is copied only when it is present and finite.
      if (entry->weight && finite(*entry->weight)) s.weight = *entry->weight;
    }
    if (before.code == s.code && before.layer == s.layer && before.style == s.style && before.weight == s.weight)
      continue;
    p.strings = p.strings.set(i, std::move(s));
    changed = true;
  }
  if (!changed) return job;
  // Unlike setPointCode, the layer is added only after some line has actually changed.
  if (entry) ensureLayer(p, entry->layer, entry->color);
  return makeJob(std::move(p));
}

Job setPointSymbol(const Job& job, const std::vector<Str>& ids, std::optional<std::string> symbol,
                   std::optional<double> size) {
  // A missing symbol leaves symbols alone, and a blank one clears them. The size is applied only
  // when finite and positive.
  std::optional<Str> sym;
  if (symbol) {
    std::string t = trimmed(*symbol);
    sym = t.empty() ? Str() : Str(t);
  }
  const bool setSize = size && finite(*size) && *size > 0;
  auto pts = updatePoints(job->points, ids, [&](Point& p) {
    bool c = false;
    if (sym && !(p.symbol == *sym)) p.symbol = *sym, c = true;
    if (setSize && !(p.symbolSize == OptNum(*size))) p.symbolSize = *size, c = true;
    return c;
  });
  if (pts.same(job->points)) return job;
  Project p = *job;
  p.points = pts;
  return makeJob(std::move(p));
}

Job setPointHeightOff(const Job& job, const std::vector<Str>& ids, std::optional<bool> state) {
  auto pts = updatePoints(job->points, ids, [&](Point& p) {
    // Passing nullopt stores an unset height-off flag on each listed point.
    if (p.heightOff == state) return false;
    p.heightOff = state;
    return true;
  });
  if (pts.same(job->points)) return job;
  Project p = *job;
  p.points = pts;
  return makeJob(std::move(p));
}

Job setPointContourable(const Job& job, const std::vector<Str>& ids, bool flag) {
  auto pts = updatePoints(job->points, ids, [&](Point& p) {
    if (p.contourable == std::optional<bool>(flag)) return false;
    p.contourable = flag;
    return true;
  });
  if (pts.same(job->points)) return job;
  Project p = *job;
  p.points = pts;
  return makeJob(std::move(p));
}

// ---- Whole selection ----

Job deleteSelectionAll(const Job& job, const Selection& s) {
  // Lines go first, by index. Deleting points can drop lines and shift those indexes.
  Job j = deleteStringsRaw(job, selectedLineIndexes(*job, s));
  j = deletePointsRaw(j, s.points);
  Project p = *j;
  p.annotations = removeIds(p.annotations, s.annotations, [](const TextAnnotation& t) -> const Str& { return t.id; });
  // Block references and hatches are touched only when the selection carries a list for them.
  if (s.blockRefs) p.blockRefs = removeIds(p.blockRefs, *s.blockRefs, [](const BlockRef& b) -> const Str& { return b.id; });
  if (s.hatches) p.hatches = removeIds(p.hatches, *s.hatches, [](const Hatch& h) -> const Str& { return h.id; });
  const bool changed = j != job || !p.annotations.same(job->annotations) || !p.blockRefs.same(job->blockRefs) ||
                       !p.hatches.same(job->hatches);
  if (!changed) return job;
  return settle(job, std::move(p));
}

ActionResult deleteSelectionCommand(const Job& job, const Selection& s) {
  Job next = deleteSelectionAll(job, s);
  // When nothing was deleted, the selection is kept and the status is empty.
  if (next == job) return {job, s, ""};
  return {next, emptySelection(), "Deleted selection."};
}

ActionResult dropDraggedPoint(const Job& job, std::string_view id, double n, double e,
                              std::optional<std::string> mergeInto) {
  std::size_t i = findPoint(job->points, id);
  if (i == npos) throw OperationError("Unknown point " + quoted(id) + ".");
  const Point& pt = job->points[i];
  const Layer* layer = nullptr;
  job->layers.forEach([&](const Layer& l) {
    // The first layer whose name equals the point's layer is used; a point on no listed layer is
    // not checked.
    if (!layer && l.name == pt.layer) layer = &l;
  });
  if (layer) {
    // Hidden is checked before frozen and frozen before locked, so a hidden, locked layer is
    // reported as hidden.
    const char* why = !layer->visible                  ? "hidden"
                      : layer->frozen.value_or(false) ? "frozen"
                      : layer->locked.value_or(false) ? "locked"
                                                      : nullptr;
    if (why)
      throw OperationError("Point " + std::string(id) + " is on " + why + " layer " + quoted(layer->name.view()) +
                           " \xE2\x80\x94 turn it back on to edit.");
  }
  // The merge needs a different point that exists; otherwise mergeInto is ignored and the point is
  // simply moved.
  if (mergeInto && *mergeInto != id && findPoint(job->points, *mergeInto) != npos) {
    Job next = mergePoints(job, id, *mergeInto);
    return {next, selectPoint(Str(*mergeInto)), "Merged " + std::string(id) + " into " + *mergeInto + "."};
  }
  Job next = movePoint(job, id, n, e);
  // The status gives east before north, each to three decimals.
  return {next, selectPoint(Str(id)), "Moved " + std::string(id) + " to E " + fixed(e, 3) + ", N " + fixed(n, 3) + "."};
}

}  // namespace varnel::edit
