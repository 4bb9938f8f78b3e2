/*
 * Keeps per-kind id lists for the current selection: points by their `pt`, lines by their index
 * written as text, and annotations, block references and hatches by `id`, with the last two lists
 * optional. Every operation builds a new Selection, and most hand back the input itself when
 * nothing changed. Gating runs the layer filter, then the space/sheet filter, then pruning of ids
 * the job no longer holds. Select similar grows a seed by matching property signatures, and
 * batchCommon reports which properties the selected entities share.
 */
#include "edit/selection.h"

#include <unordered_map>
#include <unordered_set>

namespace varnel::edit {

namespace {

// Writable access creates the optional blockRef and hatch lists on demand, so pushing into them
// makes them present; the final return only serves a Kind outside the five cases.
std::vector<Str>& listOf(Selection& s, Kind k) {
  switch (k) {
    case Kind::point: return s.points;
    case Kind::string: return s.strings;
    case Kind::annotation: return s.annotations;
    case Kind::blockRef:
      if (!s.blockRefs) s.blockRefs.emplace();
      return *s.blockRefs;
    case Kind::hatch:
      if (!s.hatches) s.hatches.emplace();
      return *s.hatches;
  }
  return s.points;
}

// Read-only access never creates a list: an absent optional list reads as a shared empty vector,
// so callers can iterate without checking.
const std::vector<Str>& listOf(const Selection& s, Kind k) {
  static const std::vector<Str> none;
  switch (k) {
    case Kind::point: return s.points;
    case Kind::string: return s.strings;
    case Kind::annotation: return s.annotations;
    case Kind::blockRef: return s.blockRefs ? *s.blockRefs : none;
    case Kind::hatch: return s.hatches ? *s.hatches : none;
  }
  return none;
}

// The order every per-kind loop below walks.
constexpr Kind kAllKinds[] = {Kind::point, Kind::string, Kind::annotation, Kind::blockRef, Kind::hatch};

// Keeps the members `keep` accepts; true when something was dropped.
template <class F>
bool keepIf(std::vector<Str>& v, F keep) {
  // Comparing sizes before and after is how callers learn whether anything changed, which decides
  // whether they return the copy or the original.
  const std::size_t before = v.size();
  std::erase_if(v, [&](const Str& x) { return !keep(x); });
  return v.size() != before;
}

// An unset frozen or locked flag counts as false, so only an explicit true or a hidden layer
// blocks.
bool blocked(const Layer& l) { return !l.visible || l.frozen.value_or(false) || l.locked.value_or(false); }

// An entity with no space recorded is treated as model space.
std::string spaceOf(const Str& s) { return s.has() ? s.str() : std::string("model"); }

}  // namespace

Selection selectOne(Kind kind, const Str& id) {
  Selection s;
  // For blockRef or hatch this creates the optional list, so the result holds a one-element list.
  listOf(s, kind).push_back(id);
  return s;
}

Selection addOne(const Selection& s, Kind kind, const Str& id) {
  // A linear scan; an id already present returns the input untouched.
  for (const Str& x : listOf(s, kind))
    if (x == id) return s;
  Selection r = s;
  listOf(r, kind).push_back(id);
  return r;
}

// Skips ids already held and repeats within `ids` itself, because each added id joins `have`.
// Example: list [a] and ids [b, a, b] give [a, b]. If nothing is added, the input is returned, so
// an optional list emplaced in `r` is discarded.
Selection addMany(const Selection& s, Kind kind, const std::vector<Str>& ids) {
  Selection r = s;
  auto& list = listOf(r, kind);
  // Reserved first: the set borrows the texts of the list's own elements, which must not move.
  list.reserve(list.size() + ids.size());
  ViewSet have;
  have.reserve(list.size() + ids.size());
  for (const Str& x : list) have.insert(x.view());
  bool added = false;
  for (const Str& id : ids) {
    if (have.has(id.view())) continue;
    list.push_back(id);
    have.insert(list.back().view());
    added = true;
  }
  return added ? r : s;
}

// Removes only the first match, or appends when the id is absent; it always returns a fresh copy.
Selection toggleOne(const Selection& s, Kind kind, const Str& id) {
  Selection r = s;
  auto& list = listOf(r, kind);
  for (auto it = list.begin(); it != list.end(); ++it)
    if (*it == id) {
      list.erase(it);
      return r;
    }
  list.push_back(id);
  return r;
}

Selection removeFromSelection(const Selection& s, const Selection& what) {
  Selection r = s;
  bool any = false;
  for (Kind k : kAllKinds) {
    const auto& drop = listOf(what, k);
    // Kinds where either side is empty cannot change, so no set is built for them.
    if (drop.empty() || listOf(s, k).empty()) continue;
    IdSet set(drop);
    any |= keepIf(listOf(r, k), [&](const Str& x) { return !set.has(x.view()); });
  }
  return any ? r : s;
}

// Compares per kind as sets of ids, so order does not matter, and an absent optional list compares
// like an empty one.
bool selectionsEqual(const Selection& a, const Selection& b) {
  for (Kind k : kAllKinds) {
    const auto &la = listOf(a, k), &lb = listOf(b, k);
    IdSet sa(la), sb(lb);
    if (sa.size() != sb.size()) return false;
    for (const Str& x : lb)
      if (!sa.has(x.view())) return false;
  }
  return true;
}

bool isEmpty(const Selection& s) { return s.empty(); }

// Sums the raw list lengths across all five kinds.
std::size_t selectionSize(const Selection& s) {
  std::size_t n = 0;
  for (Kind k : kAllKinds) n += listOf(s, k).size();
  return n;
}

// Drops ids the job no longer holds: points, annotations, block references and hatches are looked
// up by id, while lines survive only if `lineIndexOf` accepts the text as an index below the line
// count. `present` gathers only wanted ids, so its size stays bounded by the selection.
Selection pruneSelection(const Project& job, const Selection& s) {
  Selection r = s;
  bool any = false;
  auto pruneAgainst = [&](Kind k, auto& list) {
    auto& ids = listOf(r, k);
    if (ids.empty()) return;
    IdSet wanted(ids);
    IdSet present;
    list.forEach([&](const auto& x) {
      if (wanted.has(x.id.view())) present.insert(x.id.view());
    });
    any |= keepIf(ids, [&](const Str& x) { return present.has(x.view()); });
  };
  if (!r.points.empty()) {
    IdSet wanted(r.points), present;
    job.points.forEach([&](const Point& p) {
      if (wanted.has(p.pt.view())) present.insert(p.pt.view());
    });
    any |= keepIf(r.points, [&](const Str& x) { return present.has(x.view()); });
  }
  any |= keepIf(r.strings, [&](const Str& x) { return lineIndexOf(x, job.strings.size()).has_value(); });
  pruneAgainst(Kind::annotation, job.annotations);
  // Optional lists are visited only when present, so pruning never creates them.
  if (r.blockRefs) pruneAgainst(Kind::blockRef, job.blockRefs);
  if (r.hatches) pruneAgainst(Kind::hatch, job.hatches);
  return any ? r : s;
}

// Removes entities on hidden, frozen or locked layers. Entities with no layer are never blocked,
// and a line whose index no longer resolves is kept here and left for pruning to drop.
Selection filterSelectableByLayer(const Project& job, const Selection& s) {
  std::unordered_set<std::string> blockedNames;
  job.layers.forEach([&](const Layer& l) {
    if (blocked(l)) blockedNames.insert(l.name.str());
  });
  // With no blocked layer nothing can be dropped, so the input returns without copying.
  if (blockedNames.empty()) return s;
  auto isBlocked = [&](const Str& layer) { return layer.has() && blockedNames.count(layer.str()) != 0; };
  Selection r = s;
  bool any = false;
  if (!r.points.empty()) {
    IdSet wanted(r.points), drop;
    job.points.forEach([&](const Point& p) {
      if (isBlocked(p.layer) && wanted.has(p.pt.view())) drop.insert(p.pt.view());
    });
    if (!drop.empty()) any |= keepIf(r.points, [&](const Str& x) { return !drop.has(x.view()); });
  }
  any |= keepIf(r.strings, [&](const Str& x) {
    auto i = lineIndexOf(x, job.strings.size());
    return !i || !isBlocked(job.strings[*i].layer);
  });
  if (r.hatches && !r.hatches->empty()) {
    IdSet wanted(*r.hatches), drop;
    std::unordered_map<std::string, Str> lineLayer;
    job.hatches.forEach([&](const Hatch& h) {
      if (!wanted.has(h.id.view())) return;
      Str layer = h.layer;
      // A hatch with no layer of its own takes the layer of its boundary line, found by id; if no
      // line matches, it stays unlayered and is kept.
      if (!layer.has() && h.boundary.has()) {
        std::size_t li = findLineById(job.strings, h.boundary.view());
        if (li != npos) layer = job.strings[li].layer;
      }
      if (isBlocked(layer)) drop.insert(h.id.view());
    });
    if (!drop.empty()) any |= keepIf(*r.hatches, [&](const Str& x) { return !drop.has(x.view()); });
  }
  return any ? r : s;
}

// Keeps entities whose space, defaulting to "model", equals `space`. In paper space with a sheet
// given, membership is left to `onSheet`, which receives the first layout's name. Example: a point
// with no space survives a "model" request and is dropped from a "paper" one.
Selection filterSelectableBySpace(const Project& job, const Selection& s, std::string_view space, const Str& sheet) {
  const bool paper = space == "paper";
  const Str first = job.layouts.empty() ? Str() : job.layouts.front().name;
  auto keep = [&](const Str& entSpace, const Str& entSheet) {
    if (spaceOf(entSpace) != space) return false;
    if (paper && sheet.has()) return onSheet(entSheet, sheet, first);
    return true;
  };
  Selection r = s;
  bool any = false;
  auto byId = [&](Kind k, const auto& list, auto idOf) {
    auto& ids = listOf(r, k);
    if (ids.empty()) return;
    IdSet wanted(ids), drop;
    list.forEach([&](const auto& x) {
      if (!keep(x.space, x.sheet) && wanted.has(idOf(x).view())) drop.insert(idOf(x).view());
    });
    if (!drop.empty()) any |= keepIf(ids, [&](const Str& x) { return !drop.has(x.view()); });
  };
  byId(Kind::point, job.points, [](const Point& p) -> const Str& { return p.pt; });
  any |= keepIf(r.strings, [&](const Str& x) {
    auto i = lineIndexOf(x, job.strings.size());
    return !i || keep(job.strings[*i].space, job.strings[*i].sheet);
  });
  byId(Kind::annotation, job.annotations, [](const TextAnnotation& t) -> const Str& { return t.id; });
  if (r.blockRefs) byId(Kind::blockRef, job.blockRefs, [](const BlockRef& b) -> const Str& { return b.id; });
  if (r.hatches) byId(Kind::hatch, job.hatches, [](const Hatch& h) -> const Str& { return h.id; });
  return any ? r : s;
}

// Layer filtering runs first, and the space filter only when a space is given; pruning runs last,
// so ids absent from the job are removed whatever the filters kept.
Selection gateSelection(const Project& job, const Selection& s, std::optional<std::string_view> space,
                        const Str& sheet) {
  Selection r = filterSelectableByLayer(job, s);
  if (space) r = filterSelectableBySpace(job, r, *space, sheet);
  return pruneSelection(job, r);
}

ActionResult selectAll(const Job& job, std::optional<std::string_view> space, const Str& sheet) {
  Selection s;
  s.points.reserve(job->points.size());
  job->points.forEach([&](const Point& p) { s.points.push_back(p.pt); });
  // Lines are addressed by their decimal index, "0" through count minus one.
  for (std::size_t i = 0; i < job->strings.size(); ++i) s.strings.push_back(Str(std::to_string(i)));
  job->annotations.forEach([&](const TextAnnotation& t) { s.annotations.push_back(t.id); });
  // The optional lists are created only when the job has such entities.
  if (!job->blockRefs.empty()) {
    s.blockRefs.emplace();
    job->blockRefs.forEach([&](const BlockRef& b) { s.blockRefs->push_back(b.id); });
  }
  if (!job->hatches.empty()) {
    s.hatches.emplace();
    job->hatches.forEach([&](const Hatch& h) { s.hatches->push_back(h.id); });
  }
  // A job may repeat an id; a selection holds each once.
  Selection once;
  for (Kind k : kAllKinds)
    if (!listOf(s, k).empty()) once = addMany(once, k, listOf(s, k));
  return {job, gateSelection(*job, once, space, sheet), "Selected all."};
}

// Any kind other than point or line keeps the annotations, labelled "text"; block references and
// hatches never carry over.
ActionResult isolateKind(const Job& job, const Selection& s, Kind kind) {
  Selection r;
  const char* name = "points";
  if (kind == Kind::point) r.points = s.points;
  else if (kind == Kind::string) r.strings = s.strings, name = "lines";
  else r.annotations = s.annotations, name = "text";
  return {job, r, std::string("Isolated the selection to ") + name + "."};
}

bool validSimilarCriterion(std::string_view c) {
  return c == "all" || c == "layer" || c == "color" || c == "code" || c == "style" || c == "symbol" || c == "block";
}

namespace {
// A signature, or nothing when the criterion does not apply or the entity has no value for it.
struct Signer {
  // Signatures are upper-cased and trimmed, and for "all" several fields are joined with the 0x1F
  // separator so that the field boundaries stay distinct. A nullopt means the criterion does not
  // apply to this entity.
  std::string_view crit;
  std::unordered_map<std::string, std::string> layerHex;
  // The drawn colour is the entity's own non-empty colour, otherwise its layer's hex; an empty
  // result gives no colour signature, so such entities neither seed nor match.
  std::string drawn(const Str& color, const Str& layer) const {
    if (color.has() && !color.empty()) return upperTrimmed(color.view());
    auto it = layerHex.find(layer.str());
    if (it == layerHex.end() || it->second.empty()) return {};
    return upperTrimmed(it->second);
  }
  std::optional<std::string> point(const Point& p) const {
    if (crit == "all") return upperTrimmed(p.layer.view()) + '\x1f' + upperTrimmed(p.code.view());
    if (crit == "layer") return upperTrimmed(p.layer.view());
    if (crit == "code") return upperTrimmed(p.code.view());
    if (crit == "symbol") return upperTrimmed(p.symbol.view());
    if (crit == "color") {
      auto d = drawn(p.color, p.layer);
      if (d.empty()) return std::nullopt;
      return d;
    }
    return std::nullopt;
  }
  std::optional<std::string> line(const SurveyString& s) const {
    if (crit == "all")
      return upperTrimmed(s.layer.view()) + '\x1f' + upperTrimmed(s.style.view()) + '\x1f' + upperTrimmed(s.code.view());
    if (crit == "layer") return upperTrimmed(s.layer.view());
    if (crit == "code") return upperTrimmed(s.code.view());
    if (crit == "style") return upperTrimmed(s.style.view());
    if (crit == "color") {
      auto d = drawn(s.color, s.layer);
      if (d.empty()) return std::nullopt;
      return d;
    }
    return std::nullopt;
  }
  std::optional<std::string> text(const TextAnnotation& t) const {
    // Text has no code or style, so "all" reduces to the layer.
    if (crit == "all" || crit == "layer") return upperTrimmed(t.layer.view());
    if (crit == "color") {
      auto d = drawn(t.color, t.layer);
      if (d.empty()) return std::nullopt;
      return d;
    }
    return std::nullopt;
  }
  // Block references have no colour signature, so "color" never grows them.
  std::optional<std::string> ref(const BlockRef& b) const {
    if (crit == "all") return upperTrimmed(b.name.view()) + '\x1f' + upperTrimmed(b.layer.view());
    if (crit == "layer") return upperTrimmed(b.layer.view());
    if (crit == "block") return upperTrimmed(b.name.view());
    return std::nullopt;
  }
};
}  // namespace

// Collects the signatures of the seed entities, then adds every non-seed entity of the same kind
// whose signature is among them. Hatches are never grown. The result is not gated here; the
// command does that.
Selection selectSimilar(const Project& job, const Selection& seed, std::string_view criterion) {
  Signer sig{criterion, {}};
  // `emplace` keeps the first hex when two layers share a name.
  job.layers.forEach([&](const Layer& l) { sig.layerHex.emplace(l.name.str(), l.hex.str()); });
  Selection r = seed;
  // Points.
  if (!seed.points.empty()) {
    ViewSet ids(seed.points);
    std::unordered_set<std::string> sigs;
    // Points with no signature under the criterion add nothing, and if no seed point applies the
    // second scan is skipped.
    bool applies = false;
    job.points.forEach([&](const Point& p) {
      if (!ids.has(p.pt.view())) return;
      if (auto s = sig.point(p)) sigs.insert(*s), applies = true;
    });
    if (applies) {
      std::vector<Str> more;
      job.points.forEach([&](const Point& p) {
        if (ids.has(p.pt.view())) return;
        auto s = sig.point(p);
        if (s && sigs.count(*s)) more.push_back(p.pt);
      });
      r = addMany(r, Kind::point, more);
    }
  }
  if (!seed.strings.empty()) {
    std::unordered_set<std::string> sigs;
    std::unordered_set<std::size_t> seedIdx;
    for (const Str& x : seed.strings)
      if (auto i = lineIndexOf(x, job.strings.size())) {
        seedIdx.insert(*i);
        if (auto s = sig.line(job.strings[*i])) sigs.insert(*s);
      }
    if (!sigs.empty()) {
      std::vector<Str> more;
      for (std::size_t i = 0; i < job.strings.size(); ++i) {
        if (seedIdx.count(i)) continue;
        auto s = sig.line(job.strings[i]);
        if (s && sigs.count(*s)) more.push_back(Str(std::to_string(i)));
      }
      r = addMany(r, Kind::string, more);
    }
  }
  auto byId = [&](Kind k, const auto& list, auto sign) {
    const auto& seeds = listOf(seed, k);
    if (seeds.empty()) return;
    ViewSet ids(seeds);
    std::unordered_set<std::string> sigs;
    list.forEach([&](const auto& x) {
      if (!ids.has(x.id.view())) return;
      if (auto s = sign(x)) sigs.insert(*s);
    });
    if (sigs.empty()) return;
    std::vector<Str> more;
    list.forEach([&](const auto& x) {
      if (ids.has(x.id.view())) return;
      auto s = sign(x);
      if (s && sigs.count(*s)) more.push_back(x.id);
    });
    r = addMany(r, k, more);
  };
  byId(Kind::annotation, job.annotations, [&](const TextAnnotation& t) { return sig.text(t); });
  byId(Kind::blockRef, job.blockRefs, [&](const BlockRef& b) { return sig.ref(b); });
  return r;
}

ActionResult selectSimilarCommand(const Job& job, const Selection& seed, std::string_view criterion,
                                  std::optional<std::string_view> space, const Str& sheet) {
  // Both checks throw OperationError before any work, so an empty seed or an unknown criterion
  // never changes the selection.
  if (seed.empty())
    throw OperationError("Select something first, then Select similar grows it to everything like it.");
  if (!validSimilarCriterion(criterion)) throw OperationError("Unknown similarity \"" + std::string(criterion) + "\".");
  Selection grown = gateSelection(*job, selectSimilar(*job, seed, criterion), space, sheet);
  // Example: "code" gives "same code" and "color" gives "same colour".
  std::string label = criterion == "all"     ? "matching properties"
                      : criterion == "color" ? "same colour"
                                             : "same " + std::string(criterion);
  // The count covers the whole grown selection, seeds included, after gating.
  const std::size_t n = selectionSize(grown);
  return {job, grown, "Selected " + std::to_string(n) + " similar item(s) by " + label + "."};
}

// "all" and "layer" are always offered, and each further criterion only when a selected kind has a
// signature for it; hatches add nothing beyond the first two.
std::vector<std::pair<std::string, std::string>> similarCriteriaFor(const Selection& s) {
  std::vector<std::pair<std::string, std::string>> out = {{"all", "All matching properties"},
                                                          {"layer", "Same layer"}};
  const bool refs = s.blockRefs && !s.blockRefs->empty();
  if (refs) out.emplace_back("block", "Same block");
  if (!s.points.empty() || !s.strings.empty() || !s.annotations.empty()) out.emplace_back("color", "Same colour");
  if (!s.points.empty() || !s.strings.empty()) out.emplace_back("code", "Same code");
  if (!s.strings.empty()) out.emplace_back("style", "Same line style");
  if (!s.points.empty()) out.emplace_back("symbol", "Same symbol");
  return out;
}

namespace {
// The first value fills the field; a later different value marks it as varying and clears the
// value, and a varying field stays varying. An unset field means no selected entity carries that
// property. Example: layers "A", "A", "B" end up varying.
struct Collector {
  std::optional<CommonField> f;
  void add(const CommonValue& v) {
    if (!f) {
      f = CommonField{false, v};
      return;
    }
    if (!f->varies && !(f->value == v)) f->varies = true, f->value = std::monostate{};
  }
};
// Unset values map to an empty CommonValue, so a mix of set and unset counts as varying.
CommonValue text(const Str& s) { return s.has() ? CommonValue(s.str()) : CommonValue(); }
CommonValue num(const OptNum& x) { return x.has() ? CommonValue(x.value()) : CommonValue(); }
CommonValue flag(const std::optional<bool>& b) { return b ? CommonValue(*b) : CommonValue(); }
}  // namespace

BatchCommon batchCommon(const Project& job, const Selection& s) {
  Collector layer, code, color, symbol, contourable, style, weight, height, font, wf, ob;
  if (!s.points.empty()) {
    IdSet ids(s.points);
    job.points.forEach([&](const Point& p) {
      if (!ids.has(p.pt.view())) return;
      layer.add(text(p.layer));
      code.add(text(p.code));
      color.add(text(p.color));
      symbol.add(text(p.symbol));
      contourable.add(flag(p.contourable));
    });
  }
  // Line ids that no longer resolve are skipped rather than counted.
  for (const Str& x : s.strings) {
    auto i = lineIndexOf(x, job.strings.size());
    if (!i) continue;
    const SurveyString& l = job.strings[*i];
    layer.add(text(l.layer));
    code.add(text(l.code));
    color.add(text(l.color));
    style.add(text(l.style));
    weight.add(num(l.weight));
  }
  if (!s.annotations.empty()) {
    IdSet ids(s.annotations);
    job.annotations.forEach([&](const TextAnnotation& t) {
      if (!ids.has(t.id.view())) return;
      layer.add(text(t.layer));
      color.add(text(t.color));
      height.add(CommonValue(t.height));
      font.add(text(t.fontFamily));
      // A missing width factor counts as 1 and a missing oblique as 0, so unset and default values
      // agree.
      wf.add(CommonValue(t.widthFactor.valueOr(1)));
      ob.add(CommonValue(t.oblique.valueOr(0)));
    });
  }
  return {layer.f, code.f, color.f, symbol.f, contourable.f, style.f, weight.f, height.f, font.f, wf.f, ob.f};
}

}  // namespace varnel::edit
