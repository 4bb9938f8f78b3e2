/*
 * Builds and edits the painting order of a job's content layer. jobDrawables flattens hatches,
 * lines, points, block instances and optionally pictures into Drawable entries that carry their
 * list position and stored drawOrder. sortDrawables fixes the painted sequence, and drawRuns
 * groups it for drawing. The editing commands sort a copy, rearrange it and renumber it: each
 * entry whose effective order differs from its new position receives that position, and
 * applyChanges writes those numbers into a new job. setTextOrder works apart from this and
 * reorders the annotation list itself.
 */
#include "draw/order.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace varnel::draw {

namespace {
// Indexed by the DrawKind value, so this order must follow the enum's declaration order.
constexpr std::string_view KIND_NAMES[] = {"rasterUnder", "hatch", "string", "point",
                                           "wipeout", "block", "rasterOver"};
}

std::string_view kindName(DrawKind k) { return KIND_NAMES[static_cast<int>(k)]; }

bool parseKind(std::string_view name, DrawKind& out) {
  for (int i = 0; i < DRAW_KIND_COUNT; ++i)
    if (KIND_NAMES[i] == name) {
      out = static_cast<DrawKind>(i);
      return true;
    }
  return false;
}

// Mapping NaN and infinities to 0 keeps the comparator in sortDrawables a strict weak ordering,
// which std::stable_sort needs.
double orderOf(const Drawable& d) {
  return d.drawOrder.has() && std::isfinite(d.drawOrder.value()) ? d.drawOrder.value() : 0.0;
}

std::string orderingKey(DrawKind kind, std::string_view id) {
  std::string k(kindName(kind));
  k += ':';
  k += id;
  return k;
}

std::string orderingKey(const Drawable& d) { return orderingKey(d.kind, d.id.view()); }

void sortDrawables(std::vector<Drawable>& items) {
  // The final tie-break on list position makes entries with equal order and kind paint in their
  // list order.
  std::stable_sort(items.begin(), items.end(), [](const Drawable& a, const Drawable& b) {
    const double oa = orderOf(a), ob = orderOf(b);
    if (oa != ob) return oa < ob;
    const int ra = kindRank(a.kind), rb = kindRank(b.kind);
    if (ra != rb) return ra < rb;
    return a.index < b.index;
  });
}

std::vector<DrawRun> drawRuns(const std::vector<Drawable>& sorted) {
  std::vector<DrawRun> runs;
  for (const Drawable& d : sorted) {
    // A new run starts whenever the kind changes, so interleaved kinds split into several runs:
    // Hatch, Point, Hatch gives three runs.
    if (runs.empty() || runs.back().kind != d.kind) runs.push_back({d.kind, {}});
    runs.back().indices.push_back(static_cast<std::uint32_t>(d.index));
  }
  return runs;
}

namespace {

// Returns no changes when `next` repeats `old` entry for entry. Otherwise every entry whose
// effective order differs from its new position i is given order i. The positions 0..n-1 become
// distinct orders that sortDrawables reproduces exactly, and entries already numbered right are
// left out.
std::vector<OrderChange> renumber(const std::vector<Drawable>& old, const std::vector<Drawable>& next) {
  bool same = old.size() == next.size();
  for (std::size_t i = 0; same && i < old.size(); ++i)
    same = old[i].kind == next[i].kind && old[i].id == next[i].id;
  if (same) return {};
  std::vector<OrderChange> out;
  for (std::size_t i = 0; i < next.size(); ++i)
    if (orderOf(next[i]) != static_cast<double>(i))
      out.push_back({next[i].kind, next[i].index, static_cast<double>(i)});
  return out;
}

}  // namespace

std::vector<OrderChange> applyDrawOrder(const std::vector<Drawable>& items,
                                        const std::vector<std::string>& moving, const DrawOrderOp& op) {
  if (moving.empty()) return {};
  const std::unordered_set<std::string> move(moving.begin(), moving.end());
  std::vector<Drawable> seq = items;
  sortDrawables(seq);
  std::vector<Drawable> picked, rest;
  std::vector<bool> isMoving(seq.size());
  for (std::size_t i = 0; i < seq.size(); ++i) {
    isMoving[i] = move.count(orderingKey(seq[i])) > 0;
    (isMoving[i] ? picked : rest).push_back(seq[i]);
  }
  if (picked.empty() || rest.empty()) return {};
  std::size_t at = 0;
  // `at` is the insertion point within `rest`, the non-moving entries in painted order. The picked
  // entries go in as one block before rest[at] and keep their own relative order.
  switch (op.op) {
    case OrderOp::Back: at = 0; break;
    case OrderOp::Front: at = rest.size(); break;
    case OrderOp::Backward: {
      std::size_t before = 0;
      // Backward counts the non-moving entries before the first moving one and inserts one slot
      // earlier. Example: with A B C D and C moving, before is 2 and at is 1, giving A C B D.
      for (std::size_t i = 0; i < seq.size() && !isMoving[i]; ++i) ++before;
      at = before > 0 ? before - 1 : 0;
      break;
    }
    case OrderOp::Forward: {
      // Forward counts the non-moving entries up to the last moving one and inserts one slot
      // later, capped at the end. Example: with A B C D and B moving, upTo is 1 and at is 2,
      // giving A C B D.
      std::size_t last = 0;
      for (std::size_t i = 0; i < seq.size(); ++i)
        if (isMoving[i]) last = i;
      std::size_t upTo = 0;
      for (std::size_t i = 0; i <= last; ++i)
        if (!isMoving[i]) ++upTo;
      at = std::min(rest.size(), upTo + 1);
      break;
    }
    case OrderOp::Above:
    case OrderOp::Below: {
      const std::string target = orderingKey(op.targetKind, op.targetId);
      if (move.count(target)) return {};
      std::size_t k = 0;
      while (k < rest.size() && orderingKey(rest[k]) != target) ++k;
      if (k == rest.size()) return {};
      // Above inserts right after the target within `rest`, and Below inserts right before it.
      at = op.op == OrderOp::Above ? k + 1 : k;
      break;
    }
  }
  std::vector<Drawable> next;
  next.reserve(seq.size());
  next.insert(next.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(at));
  next.insert(next.end(), picked.begin(), picked.end());
  next.insert(next.end(), rest.begin() + static_cast<std::ptrdiff_t>(at), rest.end());
  // Compared with the sorted copy rather than `items`, so only a change in the painted sequence
  // counts.
  return renumber(seq, next);
}

std::vector<OrderChange> hatchesToBack(const std::vector<Drawable>& items) {
  std::vector<std::string> keys;
  for (const Drawable& d : items)
    if (d.kind == DrawKind::Hatch) keys.push_back(orderingKey(d));
  // The keys only tell whether any hatch exists. Wipeouts have their own kind, so they stay with
  // the other entries after every hatch.
  if (keys.empty()) return {};
  std::vector<Drawable> seq = items;
  sortDrawables(seq);
  std::vector<Drawable> next;
  for (const Drawable& d : seq)
    if (d.kind == DrawKind::Hatch) next.push_back(d);
  for (const Drawable& d : seq)
    if (d.kind != DrawKind::Hatch) next.push_back(d);
  return renumber(seq, next);
}

std::vector<Drawable> jobDrawables(const Project& p, bool withPictures) {
  std::vector<Drawable> out;
  out.reserve(p.points.size() + p.strings.size() + p.hatches.size() + p.blockRefs.size());
  for (std::size_t i = 0; i < p.hatches.size(); ++i) {
    const Hatch& h = p.hatches[i];
    // A hatch flagged as a wipeout becomes the Wipeout kind; setDrawOrder keys its selection with
    // the same test, so the keys match. Points are keyed by their `pt` field.
    out.push_back({h.wipeout.value_or(false) ? DrawKind::Wipeout : DrawKind::Hatch, h.id, i, h.drawOrder});
  }
  for (std::size_t i = 0; i < p.strings.size(); ++i)
    out.push_back({DrawKind::String, p.strings[i].id, i, p.strings[i].drawOrder});
  for (std::size_t i = 0; i < p.points.size(); ++i)
    out.push_back({DrawKind::Point, p.points[i].pt, i, p.points[i].drawOrder});
  for (std::size_t i = 0; i < p.blockRefs.size(); ++i)
    out.push_back({DrawKind::Block, p.blockRefs[i].id, i, p.blockRefs[i].drawOrder});
  if (withPictures)
    for (std::size_t i = 0; i < p.images.size(); ++i) {
      const RasterImage& im = p.images[i];
      // Pictures carry no stored order of their own.
      out.push_back({im.onTop.value_or(false) ? DrawKind::RasterOver : DrawKind::RasterUnder, im.id, i, OptNum()});
    }
  return out;
}

namespace {

// More than 64 changes are applied on a plain vector copy that is rebuilt once. Fewer are applied
// one `set` at a time, each giving a new list.
template <class T>
PVec<T> withOrders(const PVec<T>& list, const std::vector<std::pair<std::size_t, double>>& changes) {
  if (changes.empty()) return list;
  if (changes.size() > 64) {
    std::vector<T> v = list.toVector();
    for (const auto& [i, o] : changes) v[i].drawOrder = o;
    return PVec<T>::fromVector(std::move(v));
  }
  PVec<T> out = list;
  for (const auto& [i, o] : changes) {
    T x = out[i];
    x.drawOrder = o;
    out = out.set(i, std::move(x));
  }
  return out;
}

// Wipeouts come from the hatch list, so both kinds write back there. Raster kinds have no stored
// order and fall to the default.
Job applyChanges(const Job& job, const std::vector<OrderChange>& changes) {
  if (changes.empty()) return job;
  std::vector<std::pair<std::size_t, double>> pts, strs, hats, blks;
  for (const OrderChange& c : changes) {
    switch (c.kind) {
      case DrawKind::Point: pts.emplace_back(c.index, c.drawOrder); break;
      case DrawKind::String: strs.emplace_back(c.index, c.drawOrder); break;
      case DrawKind::Hatch:
      case DrawKind::Wipeout: hats.emplace_back(c.index, c.drawOrder); break;
      case DrawKind::Block: blks.emplace_back(c.index, c.drawOrder); break;
      default: break;
    }
  }
  Project p = *job;
  p.points = withOrders(p.points, pts);
  p.strings = withOrders(p.strings, strs);
  p.hatches = withOrders(p.hatches, hats);
  p.blockRefs = withOrders(p.blockRefs, blks);
  return makeJob(std::move(p));
}

// Accepts only a non-empty run of decimal digits, and refuses any value above 2^40 as the digits
// accumulate. Example: "12" gives 12, while "1a" and "" give false.
bool parseIndex(const Str& s, std::size_t& out) {
  const std::string_view v = s.view();
  if (v.empty()) return false;
  std::size_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<std::size_t>(c - '0');
    if (n > (std::size_t(1) << 40)) return false;
  }
  out = n;
  return true;
}

}  // namespace

Job setDrawOrder(const Job& job, const Selection& selection, const DrawOrderOp& op) {
  if (!job) return job;
  const Project& p = *job;
  std::vector<std::string> moving;
  // Selected lines arrive as list positions in text rather than ids, so each is turned into its
  // line's id. An unparsable or out-of-range entry is skipped.
  for (const Str& id : selection.points) moving.push_back(orderingKey(DrawKind::Point, id.view()));
  for (const Str& s : selection.strings) {
    std::size_t i = 0;
    if (parseIndex(s, i) && i < p.strings.size())
      moving.push_back(orderingKey(DrawKind::String, p.strings[i].id.view()));
  }
  if (selection.hatches) {
    std::unordered_set<std::string_view> ids;
    for (const Str& id : *selection.hatches) ids.insert(id.view());
    for (std::size_t i = 0; i < p.hatches.size(); ++i)
      if (ids.count(p.hatches[i].id.view()))
        moving.push_back(orderingKey(p.hatches[i].wipeout.value_or(false) ? DrawKind::Wipeout : DrawKind::Hatch,
                                     p.hatches[i].id.view()));
  }
  if (selection.blockRefs)
    for (const Str& id : *selection.blockRefs) moving.push_back(orderingKey(DrawKind::Block, id.view()));
  // Pictures are left out, so these commands neither move nor renumber them.
  return applyChanges(job, applyDrawOrder(jobDrawables(p, false), moving, op));
}

Job sendHatchesToBack(const Job& job) {
  if (!job) return job;
  return applyChanges(job, hatchesToBack(jobDrawables(*job, false)));
}

Job setTextOrder(const Job& job, const Selection& selection, bool toFront) {
  if (!job || selection.annotations.empty()) return job;
  std::unordered_set<std::string_view> ids;
  for (const Str& id : selection.annotations) ids.insert(id.view());
  const PVec<TextAnnotation>& list = job->annotations;
  std::vector<std::size_t> picked, rest;
  // Example: with five annotations, 1 and 3 selected and sent to the front, the order is 0 2 4 1
  // 3.
  for (std::size_t i = 0; i < list.size(); ++i) (ids.count(list[i].id.view()) ? picked : rest).push_back(i);
  if (picked.empty()) return job;
  std::vector<std::size_t> order = toFront ? rest : picked;
  const std::vector<std::size_t>& tail = toFront ? picked : rest;
  order.insert(order.end(), tail.begin(), tail.end());
  bool same = true;
  // An identity order means nothing moved, for example the selected annotations were already last
  // when sent to the front. The job comes back unchanged.
  for (std::size_t i = 0; same && i < order.size(); ++i) same = order[i] == i;
  if (same) return job;
  std::vector<TextAnnotation> v;
  v.reserve(order.size());
  for (std::size_t i : order) v.push_back(list[i]);
  Project p = *job;
  p.annotations = PVec<TextAnnotation>::fromVector(std::move(v));
  return makeJob(std::move(p));
}

}  // namespace varnel::draw
