/*
 * Edits a job's layer table and the layer assignments of points, lines and texts. It also covers
 * named layer states, isolate and un-isolate, clearing style overrides, and purging unused layers,
 * blocks and custom symbols. Each edit copies the Project, changes persistent vectors through set,
 * filter or updateEach, and wraps the result in a new job. Most edits hand back the input job
 * itself when nothing differs, so callers detect a no-op by comparing jobs. The Command functions
 * add status lines, raise OperationError refusals and report a new current layer when the old one
 * was deleted or renamed.
 */
#include "edit/layers.h"

#include <algorithm>
#include <unordered_set>

#include "edit/ops.h"

namespace varnel::edit {

namespace {

// Linear search on the exact name; the first match wins if names repeat, npos if none does.
std::size_t findLayer(const PVec<Layer>& layers, std::string_view name) {
  for (std::size_t i = 0; i < layers.size(); ++i)
    if (layers[i].name.view() == name) return i;
  return npos;
}

// Changes one layer through `f` (which answers whether it changed anything).
template <class F>
Job updateLayer(const Job& job, std::string_view name, F f) {
  // An unknown layer name leaves the job untouched.
  std::size_t i = findLayer(job->layers, name);
  if (i == npos) return job;
  Layer l = job->layers[i];
  // When `f` reports no change, the input job itself is returned, keeping identity comparisons
  // meaningful.
  if (!f(l)) return job;
  Project p = *job;
  p.layers = p.layers.set(i, std::move(l));
  return makeJob(std::move(p));
}

template <class F>
Job updateAllLayers(const Job& job, F f) {
  auto layers = updateEach(job->layers, f);
  // An untouched layer list yields the input job rather than an equal copy.
  if (layers.same(job->layers)) return job;
  Project p = *job;
  p.layers = layers;
  return makeJob(std::move(p));
}

// A flag read with absent as false, stored as absence when false.
bool setFalseAbsent(std::optional<bool>& f, bool on) {
  // With `f` absent and `on` false, absent reads as false, so nothing changes. Turning the flag
  // off after it was true stores nullopt rather than false, so off always has one stored form.
  if (f.value_or(false) == on) return false;
  f = on ? std::optional<bool>(true) : std::nullopt;
  return true;
}

std::string joinNames(const std::vector<std::string>& v) {
  std::string s;
  // {"A", "B", "C"} gives "A, B, C"; an empty list gives "".
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + v[i];
  return s;
}

// plural(1, "layer") is "1 layer"; plural(0, "layer") is "0 layers".
std::string plural(std::size_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

std::string lower(std::string_view s) {
  std::string t(s);
  // The cast to unsigned char is needed because std::tolower is undefined for negative char values
  // other than EOF.
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

// Renames or moves entities on a layer: points and lines only.
template <class T>
bool relayer(T& x, std::string_view from, const Str& to) {
  // Entities with no layer, or on another layer, are skipped and reported as unchanged.
  if (!x.layer.has() || x.layer.view() != from) return false;
  x.layer = to;
  return true;
}

Project& moveEntitiesLayer(Project& p, std::string_view from, const Str& to) {
  p.points = updateEach(p.points, [&](Point& x) { return relayer(x, from, to); });
  p.strings = updateEach(p.strings, [&](SurveyString& x) { return relayer(x, from, to); });
  return p;
}

}  // namespace

Job addLayer(const Job& job, std::string_view name, std::optional<std::string> hex) {
  const std::string n = trimmed(name);
  // The name is trimmed first; an empty name or an existing layer name returns the same job.
  if (n.empty() || findLayer(job->layers, n) != npos) return job;
  Layer l;
  l.name = Str(n);
  // An absent or empty colour falls back to nextLayerHex, keyed by the current layer count.
  l.hex = Str(hex && !hex->empty() ? *hex : nextLayerHex(job->layers.size()));
  l.visible = true;
  Project p = *job;
  p.layers = p.layers.push_back(std::move(l));
  return makeJob(std::move(p));
}

Job renameLayer(const Job& job, std::string_view oldName, std::string_view newName) {
  const std::string n = trimmed(newName);
  // The trimmed new name is compared with the untrimmed old one. A rename to an existing layer's
  // name is refused in the next check.
  if (n.empty() || n == oldName) return job;
  std::size_t i = findLayer(job->layers, oldName);
  if (i == npos || findLayer(job->layers, n) != npos) return job;
  Project p = *job;
  Layer l = p.layers[i];
  l.name = Str(n);
  p.layers = p.layers.set(i, std::move(l));
  // Points and lines on the old name follow the rename; other entities keep the old name string.
  moveEntitiesLayer(p, oldName, Str(n));
  return makeJob(std::move(p));
}

Job deleteLayer(const Job& job, std::string_view name) {
  std::size_t i = findLayer(job->layers, name);
  // The last remaining layer can never be deleted, which guarantees that p.layers[0] exists below.
  if (i == npos || job->layers.size() <= 1) return job;
  Project p = *job;
  // Every layer carrying this name is removed, not only the first found.
  p.layers = job->layers.filter([&](const Layer& l) { return l.name.view() != name; });
  // Points and lines on the deleted layer move to whatever layer is now first in the list.
  moveEntitiesLayer(p, name, p.layers[0].name);
  return makeJob(std::move(p));
}

Job setLayerVisible(const Job& job, std::string_view name, bool on) {
  return updateLayer(job, name, [&](Layer& l) {
    if (l.visible == on) return false;
    l.visible = on;
    return true;
  });
}
Job setLayerHex(const Job& job, std::string_view name, std::string_view hex) {
  return updateLayer(job, name, [&](Layer& l) {
    if (l.hex.view() == hex) return false;
    l.hex = Str(hex);
    return true;
  });
}
Job setLayerFrozen(const Job& job, std::string_view name, bool on) {
  return updateLayer(job, name, [&](Layer& l) { return setFalseAbsent(l.frozen, on); });
}
Job setLayerLocked(const Job& job, std::string_view name, bool on) {
  return updateLayer(job, name, [&](Layer& l) { return setFalseAbsent(l.locked, on); });
}
Job setLayerStyle(const Job& job, std::string_view name, std::string_view style) {
  const std::string s = trimmed(style);
  return updateLayer(job, name, [&](Layer& l) {
    // An all-blank style is stored as an empty Str, which clears the layer's default style.
    Str v = s.empty() ? Str() : Str(s);
    if (l.defaultStyle == v) return false;
    l.defaultStyle = v;
    return true;
  });
}
Job setLayerWeight(const Job& job, std::string_view name, double weight) {
  // The weight is checked before the layer is looked up, so NaN, infinity, zero or a negative
  // weight throws even for an unknown layer name.
  if (!finite(weight) || !(weight > 0)) throw OperationError("Line weight must be a finite number greater than zero.");
  return updateLayer(job, name, [&](Layer& l) {
    if (l.defaultWeight == OptNum(weight)) return false;
    l.defaultWeight = weight;
    return true;
  });
}
Job setLayerContourable(const Job& job, std::string_view name, bool on) {
  return updateLayer(job, name, [&](Layer& l) {
    // Contourable is the inverse of the other flags: absent means on, and only off is stored, as
    // false.
    if (l.contourable.value_or(true) == on) return false;
    l.contourable = on ? std::nullopt : std::optional<bool>(false);
    return true;
  });
}
Job setLayerBreakline(const Job& job, std::string_view name, bool on) {
  return updateLayer(job, name, [&](Layer& l) { return setFalseAbsent(l.breakline, on); });
}
Job setLayerHeightOff(const Job& job, std::string_view name, bool on) {
  return updateLayer(job, name, [&](Layer& l) { return setFalseAbsent(l.heightOff, on); });
}

Job assignSelectedToLayer(const Job& job, const std::vector<Str>& points, const std::vector<std::size_t>& lines,
                          std::string_view layer, const std::vector<Str>& texts) {
  // With nothing selected, the same job is returned without copying.
  if (points.empty() && lines.empty() && texts.empty()) return job;
  const Str L(layer);
  Project p = *job;
  auto setLayer = [&](auto& x) {
    if (x.layer == L) return false;
    x.layer = L;
    return true;
  };
  if (!points.empty()) {
    ViewSet ids(points);
    p.points = updateEach(p.points, [&](Point& x) { return ids.has(x.pt.view()) && setLayer(x); });
  }
  for (std::size_t i : lines) {
    // Out-of-range line indexes are skipped silently.
    if (i >= p.strings.size() || p.strings[i].layer == L) continue;
    SurveyString s = p.strings[i];
    s.layer = L;
    p.strings = p.strings.set(i, std::move(s));
  }
  if (!texts.empty() && !p.annotations.empty()) {
    ViewSet ids(texts);
    p.annotations = updateEach(p.annotations, [&](TextAnnotation& x) { return ids.has(x.id.view()) && setLayer(x); });
  }
  // Identity checks on all three vectors decide whether anything moved; if nothing did, the input
  // job is returned.
  if (p.points.same(job->points) && p.strings.same(job->strings) && p.annotations.same(job->annotations)) return job;
  return makeJob(std::move(p));
}

std::vector<std::string> selectionLayers(const Project& job, const std::vector<Str>& points,
                                         const std::vector<std::size_t>& lines) {
  std::vector<std::string> out;
  TextSet seen;
  auto add = [&](const Str& l) {
    // Each layer appears once, in first-seen order; entities without a layer add nothing.
    if (!l.has() || seen.count(l.view())) return;
    seen.insert(l.str());
    out.push_back(l.str());
  };
  if (!points.empty()) {
    IdSet ids(points);
    job.points.forEach([&](const Point& p) {
      if (ids.has(p.pt.view())) add(p.layer);
    });
  }
  for (std::size_t i : lines)
    if (i < job.strings.size()) add(job.strings[i].layer);
  return out;
}

Job setAllLayersVisible(const Job& job, bool on) {
  return updateAllLayers(job, [&](Layer& l) {
    if (l.visible == on) return false;
    l.visible = on;
    return true;
  });
}
Job setAllLayersFrozen(const Job& job, bool on) {
  return updateAllLayers(job, [&](Layer& l) { return setFalseAbsent(l.frozen, on); });
}
Job setAllLayersLocked(const Job& job, bool on) {
  return updateAllLayers(job, [&](Layer& l) { return setFalseAbsent(l.locked, on); });
}
Job isolateLayers(const Job& job, const std::vector<std::string>& kept) {
  std::unordered_set<std::string> keep(kept.begin(), kept.end());
  return updateAllLayers(job, [&](Layer& l) {
    if (keep.count(l.name.str())) {
      bool c = !l.visible;
      l.visible = true;
      // setFalseAbsent is evaluated first so that the thaw always happens; with `c` first, `||`
      // would skip it whenever the layer had been hidden. Layers outside `kept` are only hidden,
      // and their frozen flag is left alone.
      return setFalseAbsent(l.frozen, false) || c;
    }
    if (!l.visible) return false;
    l.visible = false;
    return true;
  });
}

NamedLayerState captureLayerState(std::string_view name, const PVec<Layer>& layers) {
  NamedLayerState s;
  s.name = Str(name);
  layers.forEach([&](const Layer& l) {
    LayerFlags f;
    f.name = l.name;
    f.visible = l.visible;
    // Only true flags are recorded; false and absent are both left absent.
    if (l.frozen.value_or(false)) f.frozen = true;
    if (l.locked.value_or(false)) f.locked = true;
    s.layers.push_back(std::move(f));
  });
  return s;
}

std::vector<NamedLayerState> upsertLayerState(const std::vector<NamedLayerState>& states, NamedLayerState state) {
  std::vector<NamedLayerState> out;
  // The new state goes first and any older state with the same name is dropped, so saving under an
  // existing name replaces it and moves it to the front.
  out.push_back(std::move(state));
  for (const auto& s : states)
    if (!(s.name == out.front().name)) out.push_back(s);
  return out;
}

std::vector<NamedLayerState> removeLayerState(const std::vector<NamedLayerState>& states, std::string_view name) {
  std::vector<NamedLayerState> out;
  for (const auto& s : states)
    if (s.name.view() != name) out.push_back(s);
  return out;
}

Job applyLayerState(const Job& job, const NamedLayerState& state) {
  std::unordered_map<std::string, const LayerFlags*> byName;
  // If the state lists a name twice, emplace keeps the first entry.
  for (const auto& f : state.layers) byName.emplace(f.name.str(), &f);
  return updateAllLayers(job, [&](Layer& l) {
    auto it = byName.find(l.name.str());
    // Layers missing from the state are left alone, and state entries naming no current layer are
    // ignored.
    if (it == byName.end()) return false;
    const LayerFlags& f = *it->second;
    bool c = l.visible != f.visible;
    l.visible = f.visible;
    // The setter runs before `|| c` so that it is never short-circuited away.
    c = setFalseAbsent(l.frozen, f.frozen.value_or(false)) || c;
    c = setFalseAbsent(l.locked, f.locked.value_or(false)) || c;
    return c;
  });
}

Job setByLayer(const Job& job, const Selection& s) {
  Project p = *job;
  // Points and texts lose only their colour override; lines below also lose style and weight.
  auto clearColour = [](auto& x) {
    if (!x.color.has()) return false;
    x.color = Str();
    return true;
  };
  if (!s.points.empty()) {
    ViewSet ids(s.points);
    p.points = updateEach(p.points, [&](Point& x) { return ids.has(x.pt.view()) && clearColour(x); });
  }
  for (std::size_t i : selectedLineIndexes(*job, s)) {
    const SurveyString& x = p.strings[i];
    if (!x.color.has() && !x.style.has() && !x.weight.has()) continue;
    SurveyString y = x;
    y.color = Str(), y.style = Str(), y.weight = OptNum();
    p.strings = p.strings.set(i, std::move(y));
  }
  if (!s.annotations.empty()) {
    ViewSet ids(s.annotations);
    p.annotations = updateEach(p.annotations, [&](TextAnnotation& x) { return ids.has(x.id.view()) && clearColour(x); });
  }
  if (p.points.same(job->points) && p.strings.same(job->strings) && p.annotations.same(job->annotations)) return job;
  return makeJob(std::move(p));
}

// Checks the same overrides that setByLayer clears, so the command can refuse before building a
// job.
bool hasOverrideToReset(const Project& job, const Selection& s) {
  bool any = false;
  if (!s.points.empty()) {
    IdSet ids(s.points);
    job.points.forEach([&](const Point& x) { any = any || (x.color.has() && ids.has(x.pt.view())); });
  }
  for (std::size_t i : selectedLineIndexes(job, s)) {
    const SurveyString& x = job.strings[i];
    any = any || x.color.has() || x.style.has() || x.weight.has();
  }
  if (!s.annotations.empty()) {
    IdSet ids(s.annotations);
    job.annotations.forEach([&](const TextAnnotation& x) { any = any || (x.color.has() && ids.has(x.id.view())); });
  }
  return any;
}

UnusedReport findUnused(const Project& job, std::string_view currentLayer) {
  UnusedReport r;
  TextSet usedLayers, usedBlocks, usedSymbols;
  auto useLayer = [&](const Str& l) {
    if (l.has()) usedLayers.insert(l.str());
  };
  auto useSymbol = [&](const Str& sym) {
    std::string_view v = sym.view();
    // Only symbol strings with the 7-character "custom:" prefix count, keyed by the id after the
    // prefix.
    if (v.starts_with("custom:")) usedSymbols.insert(std::string(v.substr(7)));
  };
  job.points.forEach([&](const Point& p) {
    useLayer(p.layer);
    useSymbol(p.symbol);
  });
  job.strings.forEach([&](const SurveyString& s) { useLayer(s.layer); });
  job.annotations.forEach([&](const TextAnnotation& t) { useLayer(t.layer); });
  job.blockRefs.forEach([&](const BlockRef& b) {
    useLayer(b.layer);
    // Block names are compared in lower case, so a reference to "Tree" marks a block named "TREE"
    // as used.
    usedBlocks.insert(lower(b.name.view()));
  });
  job.hatches.forEach([&](const Hatch& h) { useLayer(h.layer); });
  // What a live block draws, pictures, viewports and the code legend use things too.
  for (const BlockDef& b : job.blocks) {
    for (const Point& p : b.points) useLayer(p.layer), useSymbol(p.symbol);
    for (const SurveyString& s : b.strings) useLayer(s.layer);
    for (const TextAnnotation& t : b.annotations) useLayer(t.layer);
    if (b.hatches)
      for (const Hatch& h : *b.hatches) useLayer(h.layer);
  }
  job.images.forEach([&](const RasterImage& i) {
    useLayer(i.layer);
    useSymbol(i.src);
  });
  for (const Viewport& v : job.viewports) useLayer(v.layer);
  if (job.codeLegend && job.codeLegend->custom)
    for (const LegendCustom& c : *job.codeLegend->custom) useSymbol(c.symbol);

  std::vector<std::string> unusedLayers;
  job.layers.forEach([&](const Layer& l) {
    // The current layer is never reported, whether or not anything uses it.
    if (!usedLayers.count(l.name.view()) && l.name.view() != currentLayer) unusedLayers.push_back(l.name.str());
  });
  // When every layer would be reported, the first layer in the list is spared, so a purge never
  // empties the layer table.
  if (!unusedLayers.empty() && unusedLayers.size() == job.layers.size()) unusedLayers.erase(unusedLayers.begin());
  r.layers = std::move(unusedLayers);
  for (const BlockDef& b : job.blocks)
    if (!usedBlocks.count(lower(b.name.view()))) r.blocks.push_back(b.name.str());
  for (const CustomSymbol& c : job.customSymbols)
    if (!usedSymbols.count(c.id.view())) r.symbols.push_back(c.id.str());
  return r;
}

PurgeResult purgeUnused(const Job& job, const PurgeOptions& o) {
  UnusedReport found = findUnused(*job, o.currentLayer);
  // The result starts as the untouched job with an empty removal report.
  PurgeResult r{job, {}};
  if (o.layers) r.removed.layers = found.layers;
  if (o.blocks) r.removed.blocks = found.blocks;
  if (o.symbols) r.removed.symbols = found.symbols;
  if (isEmptyPurge(r.removed)) return r;
  Project p = *job;
  std::unordered_set<std::string> L(r.removed.layers.begin(), r.removed.layers.end());
  std::unordered_set<std::string> B(r.removed.blocks.begin(), r.removed.blocks.end());
  std::unordered_set<std::string> S(r.removed.symbols.begin(), r.removed.symbols.end());
  if (!L.empty()) p.layers = p.layers.filter([&](const Layer& l) { return !L.count(l.name.str()); });
  // Blocks and symbols are held in plain vectors here, so they are erased in place on the copy.
  if (!B.empty()) std::erase_if(p.blocks, [&](const BlockDef& b) { return B.count(b.name.str()) != 0; });
  if (!S.empty()) std::erase_if(p.customSymbols, [&](const CustomSymbol& c) { return S.count(c.id.str()) != 0; });
  r.job = makeJob(std::move(p));
  return r;
}

bool isEmptyPurge(const UnusedReport& r) { return r.layers.empty() && r.blocks.empty() && r.symbols.empty(); }

std::string purgeStatus(const UnusedReport& removed) {
  const std::size_t a = removed.layers.size(), b = removed.blocks.size(), c = removed.symbols.size();
  // One layer, two blocks and no symbols give "Purged 3 unused items (1 layer, 2 blocks, 0
  // symbols).".
  return "Purged " + plural(a + b + c, "unused item") + " (" + plural(a, "layer") + ", " + plural(b, "block") + ", " +
         plural(c, "symbol") + ").";
}

// ---- Commands ----

LayerCommandResult addLayerCommand(const Job& job, std::string_view name, std::optional<std::string> hex) {
  Job next = addLayer(job, name, hex);
  // addLayer returns the same job for both refusals, so the trimmed name decides which message to
  // show.
  if (next == job) {
    if (trimmed(name).empty()) throw OperationError("Enter a layer name.");
    throw OperationError("A layer named \"" + trimmed(name) + "\" already exists.");
  }
  return {next, {}, "Added layer " + trimmed(name) + ".", trimmed(name)};
}

LayerCommandResult deleteLayerCommand(const Job& job, std::string_view name, std::string_view currentLayer) {
  Job next = deleteLayer(job, name);
  // A no-op gives an empty status. Deleting the current layer makes the new first layer current,
  // which is also where its entities went.
  LayerCommandResult r{next, {}, next == job ? "" : "Deleted layer " + std::string(name) + ".", std::nullopt};
  if (next != job && name == currentLayer) r.currentLayer = next->layers[0].name.str();
  return r;
}

LayerCommandResult renameLayerCommand(const Job& job, std::string_view oldName, std::string_view newName,
                                      std::string_view currentLayer) {
  Job next = renameLayer(job, oldName, newName);
  LayerCommandResult r{next, {}, next == job ? "" : "Renamed layer " + std::string(oldName) + " to " + trimmed(newName) + ".",
                       std::nullopt};
  // Renaming the current layer makes the trimmed new name current.
  if (next != job && oldName == currentLayer) r.currentLayer = trimmed(newName);
  return r;
}

LayerCommandResult assignSelectionCommand(const Job& job, const Selection& s, std::string_view layer) {
  // An unknown target layer throws before anything is assigned; selected texts move along with
  // points and lines.
  if (findLayer(job->layers, layer) == npos) throw OperationError("No layer named \"" + std::string(layer) + "\".");
  Job next = assignSelectedToLayer(job, s.points, selectedLineIndexes(*job, s), layer, s.annotations);
  return {next, s, "Assigned selection to layer " + std::string(layer) + ".", std::nullopt};
}

LayerCommandResult makeCurrentFromSelection(const Job& job, const Selection& s) {
  auto layers = selectionLayers(*job, s.points, selectedLineIndexes(*job, s));
  // An annotation's layer is used only when no selected point or line has a layer, and then only
  // that of the first tagged selected text.
  if (layers.empty() && !s.annotations.empty()) {
    IdSet ids(s.annotations);
    job->annotations.forEach([&](const TextAnnotation& t) {
      if (layers.empty() && ids.has(t.id.view()) && t.layer.has()) layers.push_back(t.layer.str());
    });
  }
  if (layers.empty()) throw OperationError("Select an object whose layer to make current.");
  // The job is returned unchanged; only the current layer in the result moves.
  return {job, s, "Current layer \xE2\x86\x92 " + layers.front() + ".", layers.front()};
}

LayerCommandResult matchToCurrent(const Job& job, const Selection& s, std::string_view currentLayer) {
  const auto lines = selectedLineIndexes(*job, s);
  if (s.points.empty() && lines.empty()) throw OperationError("Select object(s) to move to the current layer.");
  // Selected texts are not passed here, so they stay on their layers, and text alone does not
  // satisfy the check above.
  Job next = assignSelectedToLayer(job, s.points, lines, currentLayer);
  return {next, s, "Moved selection to layer " + std::string(currentLayer) + ".", std::nullopt};
}

LayerCommandResult isolateSelectionLayers(const Job& job, const Selection& s, IsolateMemory& memory) {
  auto layers = selectionLayers(*job, s.points, selectedLineIndexes(*job, s));
  if (layers.empty()) throw OperationError("Select object(s) on the layer(s) to isolate.");
  std::map<std::string, std::pair<bool, bool>> saved;
  // Every layer's visibility and frozen flag are recorded, replacing any earlier memory. Isolating
  // twice, then un-isolating, restores the state left by the first isolate.
  job->layers.forEach([&](const Layer& l) { saved[l.name.str()] = {l.visible, l.frozen.value_or(false)}; });
  memory.saved = std::move(saved);
  return {isolateLayers(job, layers), s, "Isolated " + joinNames(layers) + ".", std::nullopt};
}

LayerCommandResult unisolateLayers(const Job& job, IsolateMemory& memory) {
  Job next;
  if (memory.saved) {
    // Layers are restored by name; layers added since the isolate, or absent from memory, are left
    // alone.
    next = updateAllLayers(job, [&](Layer& l) {
      auto it = memory.saved->find(l.name.str());
      if (it == memory.saved->end()) return false;
      bool c = l.visible != it->second.first;
      l.visible = it->second.first;
      return setFalseAbsent(l.frozen, it->second.second) || c;
    });
    // The memory is cleared, so a second un-isolate falls through to switching every layer on.
    memory.saved.reset();
  } else {
    next = setAllLayersVisible(job, true);
  }
  return {next, {}, "Layers un-isolated.", std::nullopt};
}

LayerCommandResult switchSelectionLayers(const Job& job, const Selection& s, std::string_view what) {
  auto layers = selectionLayers(*job, s.points, selectedLineIndexes(*job, s));
  const bool off = what == "off", freeze = what == "freeze";
  // The switch word is validated before the selection, so an unknown word throws even when nothing
  // is selected.
  if (!off && !freeze && what != "lock") throw OperationError("Unknown layer switch \"" + std::string(what) + "\".");
  if (layers.empty())
    throw OperationError(std::string("Select an object on the layer to ") + (off ? "turn off" : freeze ? "freeze" : "lock") +
                         ".");
  Job next = job;
  for (const auto& l : layers)
    next = off ? setLayerVisible(next, l, false) : freeze ? setLayerFrozen(next, l, true) : setLayerLocked(next, l, true);
  const char* verb = off ? "Turned off " : freeze ? "Froze " : "Locked ";
  return {next, {}, verb + joinNames(layers) + ".", std::nullopt};
}

LayerCommandResult allLayersCommand(const Job& job, std::string_view what) {
  if (what == "on") return {setAllLayersVisible(job, true), {}, "All layers on.", std::nullopt};
  if (what == "off") return {setAllLayersVisible(job, false), {}, "All layers off.", std::nullopt};
  if (what == "thaw") return {setAllLayersFrozen(job, false), {}, "All layers thawed.", std::nullopt};
  if (what == "unlock") return {setAllLayersLocked(job, false), {}, "All layers unlocked.", std::nullopt};
  throw OperationError("Unknown layer switch \"" + std::string(what) + "\".");
}

LayerCommandResult saveLayerStateCommand(const Job& job, std::string_view name) {
  const std::string n = trimmed(name);
  if (n.empty()) throw OperationError("A layer state needs a name.");
  Project p = *job;
  // Saving always builds a new job, even when the captured state equals the stored one.
  p.layerStates = upsertLayerState(job->layerStates, captureLayerState(n, job->layers));
  return {makeJob(std::move(p)), {}, "Layer state \xE2\x80\x9C" + n + "\xE2\x80\x9D saved.", std::nullopt};
}

LayerCommandResult restoreLayerStateCommand(const Job& job, std::string_view name) {
  // The first state with a matching name is applied.
  for (const auto& s : job->layerStates)
    if (s.name.view() == name)
      return {applyLayerState(job, s), {}, "Layer state \xE2\x80\x9C" + std::string(name) + "\xE2\x80\x9D restored.",
              std::nullopt};
  throw OperationError("No layer state named \"" + std::string(name) + "\".");
}

LayerCommandResult deleteLayerStateCommand(const Job& job, std::string_view name) {
  auto states = removeLayerState(job->layerStates, name);
  // An unknown name is a silent no-op with an empty status rather than an error.
  if (states.size() == job->layerStates.size()) return {job, {}, "", std::nullopt};
  Project p = *job;
  p.layerStates = std::move(states);
  return {makeJob(std::move(p)), {}, "Deleted layer state \xE2\x80\x9C" + std::string(name) + "\xE2\x80\x9D.", std::nullopt};
}

LayerCommandResult resetToByLayerCommand(const Job& job, const Selection& s) {
  // The check runs first so the command refuses instead of returning an unchanged job with a
  // success message.
  if (!hasOverrideToReset(*job, s))
    throw OperationError(
        "Nothing to reset \xE2\x80\x94 select objects that have a colour, line style or weight override.");
  return {setByLayer(job, s), s, "Reset selection to By Layer (colour / line style / weight).", std::nullopt};
}

}  // namespace varnel::edit
