/*
 * Builds new job values from old ones: an operation copies the Project, replaces only the lists it
 * changes and wraps the copy with makeJob. When nothing changes it returns the very same Job, so
 * History::commit records no step. forChanged finds the chunks a list no longer shares with the
 * present, and replaceAt and appendAll build the results. importPoints merges by point id,
 * normalizeAgainst gives entities a known layer, and stampNewOnPaper puts entities with new ids on
 * a paper sheet.
 */
#include "store/job_ops.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace varnel {

namespace {

// Trims the same six characters that C-locale isspace accepts, without calling into <cctype>.
std::string_view trimmed(std::string_view s) {
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// Calls f(i, element) for every element of `next` outside the chunks it shares, at the same place,
// with `base`. Chunks are immutable once shared, so the same address means the same chunk.
template <class T, class F>
void forChanged(const PVec<T>& next, const PVec<T>& base, F f) {
  const std::size_t n = next.size(), K = PVec<T>::kChunk;
  for (std::size_t c = 0; c < n; c += K) {
    // A chunk at a different address, or one lying past the end of base, is visited whole. For
    // example, when next shares every chunk but the one holding index 5, f sees only that chunk's
    // indexes.
    if (c < base.size() && &next[c] == &base[c]) continue;
    const std::size_t end = std::min(n, c + K);
    for (std::size_t i = c; i < end; ++i) f(i, next[i]);
  }
}

// Replaces the elements at the given indexes (ascending). A few go through `set`; many through one
// pass that shares every untouched chunk.
template <class T>
PVec<T> replaceAt(const PVec<T>& list, std::vector<std::pair<std::size_t, T>> repl) {
  if (repl.empty()) return list;
  // Indexes must also be distinct, because the pass below moves k forward by exactly one match per
  // element.
  if (repl.size() <= 16) {
    PVec<T> out = list;
    for (auto& [i, v] : repl) out = out.set(i, std::move(v));
    return out;
  }
  // idx counts elements in visiting order and k points at the next pending replacement. An element
  // matches only when repl[k] names its index, and its value is then moved out of repl. hit
  // carries that answer to the second callback.
  std::size_t idx = 0, k = 0;
  bool hit = false;
  return list.map(
      [&](const T& x) {
        hit = k < repl.size() && repl[k].first == idx;
        ++idx;
        return hit ? std::move(repl[k++].second) : x;
      },
      [&](const T&, const T&) { return hit; });
}

template <class T>
PVec<T> appendAll(const PVec<T>& list, std::vector<T> items) {
  if (items.empty()) return list;
  if (items.size() <= 16) {
    PVec<T> out = list;
    for (auto& x : items) out = out.push_back(std::move(x));
    return out;
  }
  typename PVec<T>::Builder b;
  b.reserve(list.size() + items.size());
  list.forEach([&](const T& x) { b.push_back(x); });
  for (auto& x : items) b.push_back(std::move(x));
  return b.finish();
}

// The detail is left absent, not present and empty, when none is given, and who is never set here.
AuditEntry auditEntry(const Clock& clock, std::string_view action, std::string detail = {}) {
  AuditEntry a;
  a.ts = Str(isoTimestamp(clock.nowMs()));
  a.action = Str(action);
  if (!detail.empty()) a.detail = Str(detail);
  return a;
}

// A candidate is an element in an unshared chunk whose id differs from the base element at the
// same index, since an in-place edit keeps its id. A candidate whose id appears anywhere in base
// was moved, not added. Example: with base [A, B] and next [A, B, C], A and B match by position
// and C is stamped, unless it already sits on paper on that sheet.
template <class T, class Id>
PVec<T> stampList(const PVec<T>& next, const PVec<T>& base, Id id, const Str& sheet) {
  std::vector<std::size_t> candidates;
  forChanged(next, base, [&](std::size_t i, const T& x) {
    if (i < base.size() && id(base[i]) == id(x)) return;  // edited in place
    candidates.push_back(i);
  });
  if (candidates.empty()) return next;
  // Which candidates the present already has: a few are compared directly in one pass over the
  // present (no hashing of a large list); many go through a set of the present's ids.
  std::vector<char> existed(candidates.size(), 0);
  if (candidates.size() <= 16) {
    std::vector<std::string_view> want;
    for (std::size_t i : candidates) want.push_back(id(next[i]).view());
    base.forEach([&](const T& x) {
      const std::string_view v = id(x).view();
      for (std::size_t k = 0; k < want.size(); ++k)
        if (v.size() == want[k].size() && v == want[k]) existed[k] = 1;
    });
  } else {
    std::unordered_set<std::string_view> old;
    old.reserve(base.size());
    base.forEach([&](const T& x) { old.insert(id(x).view()); });
    for (std::size_t k = 0; k < candidates.size(); ++k) existed[k] = old.count(id(next[candidates[k]]).view()) > 0;
  }
  std::vector<std::pair<std::size_t, T>> repl;
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    const std::size_t i = candidates[k];
    const T& x = next[i];
    if (existed[k]) continue;
    if (x.space == "paper" && x.sheet == sheet && x.space.has()) continue;
    T y = x;
    y.space = Str("paper");
    y.sheet = sheet;
    repl.emplace_back(i, std::move(y));
  }
  // With no replacement, replaceAt returns next itself, so stampNewOnPaper can see the list as
  // unchanged.
  return replaceAt(next, std::move(repl));
}

}  // namespace

// created and modified share one timestamp Str. The single default layer means the layer list
// starts non-empty.
Job emptyJob(const Clock& clock, std::string_view name) {
  Project p;
  p.name = Str(name);
  p.created = Str(isoTimestamp(clock.nowMs()));
  p.modified = p.created;
  p.crs = Str(DEFAULT_CRS);
  p.layers = PVec<Layer>{defaultLayer()};
  return makeJob(std::move(p));
}

// Only non-blank settings override the defaults, and they are stored trimmed. Plan metadata is
// created only when the surveyor or the surveyorId is non-blank.
Job newJobWithDefaults(const Clock& clock, std::string_view crs, std::string_view surveyor,
                       std::string_view surveyorId) {
  Project p = *emptyJob(clock);
  if (!trimmed(crs).empty()) p.crs = Str(trimmed(crs));
  if (!trimmed(surveyor).empty() || !trimmed(surveyorId).empty()) {
    PlanMeta m;
    if (!trimmed(surveyor).empty()) m.surveyor = Str(trimmed(surveyor));
    if (!trimmed(surveyorId).empty()) m.surveyorId = Str(trimmed(surveyorId));
    p.planMeta = std::move(m);
  }
  return makeJob(std::move(p));
}

// Returns the given job itself when the trimmed name is blank or exactly matches an existing layer
// name (case-sensitive). An empty hex takes nextLayerHex of the current layer count.
Job addLayer(const Job& job, std::string_view name, std::string_view hex) {
  name = trimmed(name);
  if (name.empty()) return job;
  bool used = false;
  job->layers.forEach([&](const Layer& l) { used = used || l.name == name; });
  if (used) return job;
  Layer l;
  l.name = Str(name);
  l.hex = Str(hex.empty() ? nextLayerHex(job->layers.size()) : std::string(hex));
  l.visible = true;
  Project p = *job;
  p.layers = p.layers.push_back(std::move(l));
  return makeJob(std::move(p));
}

// An id already in the job replaces that point in place, and a new id is appended in first-seen
// order. A repeated incoming id keeps its first position, takes the last value and counts as
// replaced. Example: job [A] with incoming [A, B, B] gives "+1 new, 2 replaced (3 imported)".
Job importPoints(const Job& job, const std::vector<Point>& points, const Clock& clock, std::string_view action) {
  if (points.empty()) return job;
  std::unordered_map<std::string_view, std::size_t> at;  // id -> index in the job
  at.reserve(job->points.size());
  std::size_t i = 0;
  // If the job holds an id twice, emplace keeps the first index, so only that copy is replaced.
  job->points.forEach([&](const Point& p) { at.emplace(p.pt.view(), i++); });

  std::unordered_map<std::size_t, std::size_t> replaceWith;  // job index -> incoming index
  std::vector<std::size_t> appended;                         // incoming indexes, in order
  std::unordered_map<std::string_view, std::size_t> appendedAt;  // id -> position in `appended`
  std::size_t added = 0, replaced = 0;
  for (std::size_t k = 0; k < points.size(); ++k) {
    const std::string_view id = points[k].pt.view();
    if (auto it = at.find(id); it != at.end()) {
      replaceWith[it->second] = k;
      ++replaced;
    } else if (auto jt = appendedAt.find(id); jt != appendedAt.end()) {
      appended[jt->second] = k;
      ++replaced;
    } else {
      appendedAt.emplace(id, appended.size());
      appended.push_back(k);
      ++added;
    }
  }

  // Missing layers are created first. addLayer hands back its input for known or blank names, so
  // only new names add a layer.
  Job withLayers = job;
  for (const Point& p : points)
    if (p.layer.has()) withLayers = addLayer(withLayers, p.layer.view());

  std::vector<std::pair<std::size_t, Point>> repl;
  repl.reserve(replaceWith.size());
  for (auto [ji, k] : replaceWith) repl.emplace_back(ji, points[k]);
  // replaceAt needs ascending indexes, and the map yields them in no set order.
  std::sort(repl.begin(), repl.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Point> extra;
  extra.reserve(appended.size());
  for (std::size_t k : appended) extra.push_back(points[k]);

  Project p = *withLayers;
  // Replacing before appending keeps the job indexes in repl valid.
  p.points = appendAll(replaceAt(p.points, std::move(repl)), std::move(extra));
  p.modified = Str(isoTimestamp(clock.nowMs()));
  p.audit = p.audit.push_back(auditEntry(clock, action,
                                         "+" + std::to_string(added) + " new, " + std::to_string(replaced) +
                                             " replaced (" + std::to_string(points.size()) + " imported)"));
  return makeJob(std::move(p));
}

Job setPoints(const Job& job, const PVec<Point>& points, const Clock& clock, std::string_view action) {
  if (points.same(job->points)) return job;
  Project p = *job;
  p.points = points;
  p.modified = Str(isoTimestamp(clock.nowMs()));
  p.audit = p.audit.push_back(auditEntry(clock, action));
  return makeJob(std::move(p));
}

// With no present, an empty layer list, or layers not shared with the present, every entity goes
// through normalizeEntityLayers. Otherwise only points and strings in unshared chunks are checked,
// and each shared chunk keeps the layers it had in the present.
Job normalizeAgainst(const Job& next, const Job& present, std::string_view preferred) {
  if (!present || next->layers.empty() || !next->layers.same(present->layers))
    return normalizeEntityLayers(next, preferred);
  LayerIndex idx(next->layers);
  const Layer* pref = idx.find(preferred);
  // front() is safe here because an empty layer list already took the branch above.
  const Str fallback = pref ? pref->name : next->layers.front().name;
  auto needs = [&](const Str& layer) { return !layer.has() || !idx.find(layer.view()); };

  std::vector<std::pair<std::size_t, Point>> pts;
  forChanged(next->points, present->points, [&](std::size_t i, const Point& x) {
    if (!needs(x.layer)) return;
    Point y = x;
    y.layer = fallback;
    pts.emplace_back(i, std::move(y));
  });
  std::vector<std::pair<std::size_t, SurveyString>> lines;
  forChanged(next->strings, present->strings, [&](std::size_t i, const SurveyString& x) {
    if (!needs(x.layer)) return;
    SurveyString y = x;
    y.layer = fallback;
    lines.emplace_back(i, std::move(y));
  });
  if (pts.empty() && lines.empty()) return next;
  Project p = *next;
  p.points = replaceAt(p.points, std::move(pts));
  p.strings = replaceAt(p.strings, std::move(lines));
  return makeJob(std::move(p));
}

// Keys points by pt and the other four lists by id, and returns next itself when no list changed.
Job stampNewOnPaper(const Job& next, const Job& present, const Str& sheet) {
  const auto id = [](const auto& x) -> const Str& { return x.id; };
  const auto pt = [](const Point& x) -> const Str& { return x.pt; };
  auto points = stampList(next->points, present->points, pt, sheet);
  auto strings = stampList(next->strings, present->strings, id, sheet);
  auto annotations = stampList(next->annotations, present->annotations, id, sheet);
  auto hatches = stampList(next->hatches, present->hatches, id, sheet);
  auto refs = stampList(next->blockRefs, present->blockRefs, id, sheet);
  if (points.same(next->points) && strings.same(next->strings) && annotations.same(next->annotations) &&
      hatches.same(next->hatches) && refs.same(next->blockRefs))
    return next;
  Project p = *next;
  p.points = points;
  p.strings = strings;
  p.annotations = annotations;
  p.hatches = hatches;
  p.blockRefs = refs;
  return makeJob(std::move(p));
}

}  // namespace varnel
