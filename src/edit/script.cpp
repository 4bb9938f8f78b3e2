/*
 * Runs a JSON file of edit operations against a job through a Store, one op at a time, and builds
 * a JSON report of what each op did. `runEditScript` checks the file's top-level members and sets
 * up the store, clock, current layer and space. For each op it looks the name up in `ops()`, whose
 * handlers read arguments through `Args`, call one edit function and fill the `Outcome` of a
 * shared `Ctx`. The outcome is committed to the store, and the jobs before and after are diffed by
 * id. A `BadInput` stops the run and returns the input job; an `OperationError` stops it only when
 * strict.
 */
#include "edit/script.h"

#include <cmath>
#include <functional>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "edit/clip.h"
#include "edit/geometry.h"
#include "edit/layers.h"
#include "edit/ops.h"
#include "edit/selection.h"
#include "model/json_parse.h"
#include "model/json_text.h"
#include "store/store.h"

namespace varnel::edit {

namespace {

// A fault of the file, an op or an argument: stops the run.
struct BadInput : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reports the one time given by the file's "clock", so every op of the run stamps the same
// milliseconds.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(std::int64_t ms) : ms_(ms) {}
  std::int64_t nowMs() const override { return ms_; }

 private:
  std::int64_t ms_;
};

using Value = rapidjson::Value;

// Words for error messages; anything not matched earlier is reported as an object.
std::string typeName(const Value& v) {
  if (v.IsNull()) return "null";
  if (v.IsBool()) return "a boolean";
  if (v.IsNumber()) return "a number";
  if (v.IsString()) return "a text";
  if (v.IsArray()) return "a list";
  return "an object";
}

// The arguments of one op, each read at most once; what is left unread is an unknown argument.
class Args {
 public:
  // Holds a reference, so the op value must outlive this `Args`; it lives in the parsed document
  // for the whole loop.
  explicit Args(const Value& op) : op_(op) {}
  bool has(const char* k) const { return op_.HasMember(k); }
  // Marking the key as read is what lets `finish()` accept it later.
  const Value& get(const char* k) {
    // A missing argument is the file's fault, named as such (indexing a missing member is undefined).
    if (!has(k)) bad(k, "is missing");
    used_.insert(k);
    return op_[k];
  }
  [[noreturn]] void bad(const char* k, const std::string& what) const {
    throw BadInput("argument \"" + std::string(k) + "\" " + what);
  }
  double num(const char* k) {
    if (!has(k)) bad(k, "is missing");
    return numberOf(k, get(k));
  }
  // A null is marked as read, so `finish()` accepts it, but yields nothing, the same as an absent
  // key. Any other value must be a finite number.
  std::optional<double> optNum(const char* k) {
    if (!has(k) || op_[k].IsNull()) {
      if (has(k)) get(k);
      return std::nullopt;
    }
    return numberOf(k, get(k));
  }
  // Absent and null both fall back to `dflt`: `num("value", 600)` on {"value": null} gives 600.
  double num(const char* k, double dflt) { return optNum(k).value_or(dflt); }
  // Absent keeps, null removes, a number sets.
  Tri<double> tri(const char* k) {
    if (!has(k)) return std::nullopt;
    const Value& v = get(k);
    // An engaged outer optional holding nullopt, the "remove" state of `Tri`, as distinct from
    // absent (keep).
    if (v.IsNull()) return std::optional<double>();
    return std::optional<double>(numberOf(k, v));
  }
  std::string text(const char* k) {
    if (!has(k)) bad(k, "is missing");
    return textOf(k, get(k));
  }
  // Unlike `tri`, null and absent both give nullopt here, so a text argument cannot tell "keep"
  // from "remove".
  std::optional<std::string> optText(const char* k) {
    if (!has(k)) return std::nullopt;
    const Value& v = get(k);
    if (v.IsNull()) return std::nullopt;
    return textOf(k, v);
  }
  // Absent takes the default; present must be a true boolean, and null is refused.
  bool flag(const char* k, bool dflt) {
    if (!has(k)) return dflt;
    const Value& v = get(k);
    if (!v.IsBool()) bad(k, "must be true or false, not " + typeName(v));
    return v.GetBool();
  }
  Tri<bool> triFlag(const char* k) {
    if (!has(k)) return std::nullopt;
    const Value& v = get(k);
    if (v.IsNull()) return std::optional<bool>();
    if (!v.IsBool()) bad(k, "must be true, false or null, not " + typeName(v));
    return std::optional<bool>(v.GetBool());
  }
  // Required, because `get` throws when the key is missing. Each element may be a text or a finite
  // number; a number is turned into text by `numberAsText`.
  std::vector<Str> ids(const char* k) {
    const Value& v = get(k);
    if (!v.IsArray()) bad(k, "must be a list of point ids, not " + typeName(v));
    std::vector<Str> out;
    for (const auto& x : v.GetArray()) out.push_back(Str(idText(k, x)));
    return out;
  }
  std::string id(const char* k) {
    if (!has(k)) bad(k, "is missing");
    return idText(k, get(k));
  }
  // Both the presence check and `indexOf` refuse bad input before any edit runs.
  std::size_t index(const char* k) {
    if (!has(k)) bad(k, "is missing");
    return indexOf(k, get(k));
  }
  std::vector<std::size_t> indexes(const char* k) {
    const Value& v = get(k);
    if (!v.IsArray()) bad(k, "must be a list of line indexes, not " + typeName(v));
    std::vector<std::size_t> out;
    for (const auto& x : v.GetArray()) out.push_back(indexOf(k, x));
    return out;
  }
  PlanePoint point(const char* k) {
    if (!has(k)) bad(k, "is missing");
    return pointOf(k, get(k));
  }
  // Both "n" and "e" must be finite numbers; any other members of the object are not checked.
  PlanePoint pointOf(const char* k, const Value& v) {
    if (!v.IsObject() || !v.HasMember("n") || !v.HasMember("e"))
      bad(k, "must be an object {\"n\": northing, \"e\": easting}");
    return {numberOf(k, v["n"]), numberOf(k, v["e"])};
  }
  // Each member name picks one list of the selection. "strings" holds line indexes stored as their
  // decimal text, so 3 becomes "3"; the other members hold ids. A name given twice keeps the later
  // list.
  Selection selection(const char* k) {
    const Value& v = get(k);
    if (!v.IsObject()) bad(k, "must be an object of id lists, not " + typeName(v));
    Selection s;
    for (const auto& m : v.GetObject()) {
      const std::string name = m.name.GetString();
      if (!m.value.IsArray()) bad(k, "member \"" + name + "\" must be a list");
      std::vector<Str> list;
      for (const auto& x : m.value.GetArray()) {
        // Indexes are checked as whole numbers before being turned into text, so `selectionJson`
        // can later write them unquoted.
        if (name == "strings") list.push_back(Str(std::to_string(indexOf(k, x))));
        else list.push_back(Str(idText(k, x)));
      }
      if (name == "points") s.points = std::move(list);
      else if (name == "strings") s.strings = std::move(list);
      else if (name == "annotations") s.annotations = std::move(list);
      else if (name == "blockRefs") s.blockRefs = std::move(list);
      else if (name == "hatches") s.hatches = std::move(list);
      else bad(k, "has an unknown member \"" + name + "\"");
    }
    return s;
  }
  // Every member must have been read.
  void finish() const {
    // "op" is exempt because the dispatcher reads it directly. Any other member no handler asked
    // for is an error.
    for (const auto& m : op_.GetObject()) {
      std::string k = m.name.GetString();
      if (k != "op" && !used_.count(k)) throw BadInput("unknown argument \"" + k + "\"");
    }
  }

 private:
  // Refuses non-numbers and non-finite values, which is how a NaN is kept from every argument.
  double numberOf(const char* k, const Value& v) const {
    if (!v.IsNumber()) bad(k, "must be a number, not " + typeName(v));
    const double d = v.GetDouble();
    if (!std::isfinite(d)) bad(k, "must be a finite number");
    return d;
  }
  std::string textOf(const char* k, const Value& v) const {
    if (!v.IsString()) bad(k, "must be a text, not " + typeName(v));
    return std::string(v.GetString(), v.GetStringLength());
  }
  // A finite number is accepted as an id and written as text by `numberAsText`.
  std::string idText(const char* k, const Value& v) const {
    if (v.IsString()) return std::string(v.GetString(), v.GetStringLength());
    if (v.IsNumber() && std::isfinite(v.GetDouble())) return numberAsText(v.GetDouble());
    bad(k, "must hold ids as texts, not " + typeName(v));
  }
  // Only non-negative integers pass. Anything above 2^40 (1,099,511,627,776) is refused outright
  // as beyond any list.
  std::size_t indexOf(const char* k, const Value& v) const {
    if (!v.IsUint64()) bad(k, "must hold whole numbers from 0, not " + typeName(v));
    const auto u = v.GetUint64();
    if (u > (1ull << 40)) bad(k, "holds an index beyond any list");
    return static_cast<std::size_t>(u);
  }
  const Value& op_;
  std::set<std::string> used_;
};

// Writes the texts as a JSON array of escaped strings.
void strList(std::string& s, const std::vector<std::string>& v) {
  s += '[';
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) s += ',';
    appendJsonString(s, v[i]);
  }
  s += ']';
}
void strList(std::string& s, const std::vector<Str>& v) {
  s += '[';
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) s += ',';
    appendJsonString(s, v[i].view());
  }
  s += ']';
}
// Formats one number as JSON number text.
std::string numText(double x) {
  std::string s;
  appendJsonNumber(s, x);
  return s;
}
std::string pointJson(const PlanePoint& p) { return "{\"n\":" + numText(p.n) + ",\"e\":" + numText(p.e) + "}"; }

// Writes all five lists every time; a missing blockRefs or hatches list becomes []. String entries
// go in unquoted, so they appear as numbers when they hold index text as `Args::selection` builds
// it.
std::string selectionJson(const Selection& s) {
  std::string o = "{\"points\":";
  strList(o, s.points);
  o += ",\"strings\":[";
  for (std::size_t i = 0; i < s.strings.size(); ++i) {
    if (i) o += ',';
    o += s.strings[i].view();
  }
  o += "],\"annotations\":";
  strList(o, s.annotations);
  o += ",\"blockRefs\":";
  strList(o, s.blockRefs ? *s.blockRefs : std::vector<Str>{});
  o += ",\"hatches\":";
  strList(o, s.hatches ? *s.hatches : std::vector<Str>{});
  return o + "}";
}

// Fields absent from `BatchCommon` are left out. A field that varies gets only "varies":true. One
// that agrees also gets its value, written as text, number, boolean or null according to the
// variant it holds.
std::string commonJson(const BatchCommon& b) {
  std::string o = "{";
  bool first = true;
  auto one = [&](const char* k, const std::optional<CommonField>& f) {
    if (!f) return;
    o += first ? "" : ",";
    first = false;
    appendJsonString(o, k);
    o += ":{\"varies\":";
    o += f->varies ? "true" : "false";
    if (!f->varies) {
      o += ",\"value\":";
      if (auto* t = std::get_if<std::string>(&f->value)) appendJsonString(o, *t);
      else if (auto* d = std::get_if<double>(&f->value)) appendJsonNumber(o, *d);
      else if (auto* b2 = std::get_if<bool>(&f->value)) o += *b2 ? "true" : "false";
      else o += "null";
    }
    o += "}";
  };
  one("layer", b.layer), one("code", b.code), one("color", b.color), one("symbol", b.symbol);
  one("contourable", b.contourable), one("lineStyle", b.lineStyle), one("weight", b.weight);
  one("height", b.height), one("font", b.font), one("widthFactor", b.widthFactor), one("oblique", b.oblique);
  return o + "}";
}

std::string unusedJson(const UnusedReport& r) {
  std::string o = "{\"layers\":";
  strList(o, r.layers);
  o += ",\"blocks\":";
  strList(o, r.blocks);
  o += ",\"symbols\":";
  strList(o, r.symbols);
  return o + "}";
}

// Each lot becomes a list of {n,e} corners; the areas, cut bearing and balance flag follow.
std::string lotsJson(const LotLayoutResult& r) {
  std::string o = "{\"lots\":[";
  for (std::size_t i = 0; i < r.lots.size(); ++i) {
    o += i ? ",[" : "[";
    for (std::size_t k = 0; k < r.lots[i].size(); ++k) o += (k ? "," : "") + pointJson(r.lots[i][k]);
    o += "]";
  }
  o += "],\"areas\":[";
  for (std::size_t i = 0; i < r.areas.size(); ++i) o += (i ? "," : "") + numText(r.areas[i]);
  o += "],\"cutBearing\":" + numText(r.cutBearing) + ",\"balance\":" + (r.balance ? "true" : "false") + "}";
  return o;
}

// Ids of one kind that `after` has and `before` lacks (created) and the reverse (removed). Lists
// that share their leading chunks are compared only where they differ.
template <class T, class Id>
void diffIds(const PVec<T>& before, const PVec<T>& after, Id idOf, std::vector<std::string>& created,
             std::vector<std::string>& removed) {
  // When `same` holds, the two lists are taken as unchanged and nothing is listed.
  if (before.same(after)) return;
  const std::size_t nb = before.size(), na = after.size();
  // "aligned" means `after` is at least as long as `before` and holds `before`'s ids in the same
  // places. Only then can the difference be read from the tail alone.
  bool aligned = na >= nb;
  for (std::size_t i = 0; aligned && i < nb; i += PVec<T>::kChunk) {
    // A chunk at the same address in both lists is shared storage, so its ids match without
    // comparing them.
    if (&before[i] == &after[i]) continue;  // a shared chunk
    for (std::size_t k = i; k < std::min(nb, i + PVec<T>::kChunk); ++k)
      if (!(idOf(before[k]) == idOf(after[k]))) {
        aligned = false;
        break;
      }
  }
  if (aligned) {
    // Aligned lists of equal length differ in no id, since a removal would break the alignment.
    if (na == nb) return;
    TextSet old;
    bool built = false;
    // For example, before [A,B] and after [A,B,C]: C is not found in `before`, so created is [C].
    // Only when an appended id already existed is the full set `old` built. That id itself is
    // skipped as not new.
    for (std::size_t k = nb; k < na; ++k) {
      const std::string id = idOf(after[k]).str();
      // An appended id is new unless the list held it before (rare: built only then).
      if (!built) {
        bool seen = false;
        before.forEach([&](const T& x) { seen = seen || idOf(x).view() == id; });
        if (!seen) {
          created.push_back(id);
          continue;
        }
        before.forEach([&](const T& x) { old.insert(idOf(x).str()); });
        built = true;
        continue;
      }
      if (!old.count(id)) created.push_back(id);
    }
    return;
  }
  // The fallback builds full id sets both ways. It lists created ids in `after`'s order and
  // removed ids in `before`'s order.
  TextSet a, b;
  before.forEach([&](const T& x) { b.insert(idOf(x).str()); });
  after.forEach([&](const T& x) { a.insert(idOf(x).str()); });
  after.forEach([&](const T& x) {
    if (!b.count(idOf(x).view())) created.push_back(idOf(x).str());
  });
  before.forEach([&](const T& x) {
    if (!a.count(idOf(x).view())) removed.push_back(idOf(x).str());
  });
}

// Kinds with no ids are left out, so a diff with nothing in it is written as {}.
std::string kindsJson(const std::vector<std::pair<const char*, std::vector<std::string>>>& kinds) {
  std::string o = "{";
  bool first = true;
  for (const auto& [k, v] : kinds) {
    if (v.empty()) continue;
    o += first ? "" : ",";
    first = false;
    appendJsonString(o, k);
    o += ':';
    strList(o, v);
  }
  return o + "}";
}

// Diffs six kinds by their id or name. Blocks and layer states are only counted in `countsJson`,
// not diffed.
void diffJobs(const Project& a, const Project& b, std::string& created, std::string& removed) {
  std::vector<std::string> c[6], r[6];
  diffIds(a.points, b.points, [](const Point& x) -> const Str& { return x.pt; }, c[0], r[0]);
  diffIds(a.strings, b.strings, [](const SurveyString& x) -> const Str& { return x.id; }, c[1], r[1]);
  diffIds(a.annotations, b.annotations, [](const TextAnnotation& x) -> const Str& { return x.id; }, c[2], r[2]);
  diffIds(a.blockRefs, b.blockRefs, [](const BlockRef& x) -> const Str& { return x.id; }, c[3], r[3]);
  diffIds(a.hatches, b.hatches, [](const Hatch& x) -> const Str& { return x.id; }, c[4], r[4]);
  diffIds(a.layers, b.layers, [](const Layer& x) -> const Str& { return x.name; }, c[5], r[5]);
  const char* names[6] = {"points", "strings", "annotations", "blockRefs", "hatches", "layers"};
  std::vector<std::pair<const char*, std::vector<std::string>>> ck, rk;
  for (int i = 0; i < 6; ++i) ck.emplace_back(names[i], std::move(c[i])), rk.emplace_back(names[i], std::move(r[i]));
  created = kindsJson(ck);
  removed = kindsJson(rk);
}

// Sizes of each collection in the job, for the report's "counts".
std::string countsJson(const Project& p) {
  return "{\"points\":" + std::to_string(p.points.size()) + ",\"strings\":" + std::to_string(p.strings.size()) +
         ",\"annotations\":" + std::to_string(p.annotations.size()) + ",\"blockRefs\":" +
         std::to_string(p.blockRefs.size()) + ",\"hatches\":" + std::to_string(p.hatches.size()) +
         ",\"layers\":" + std::to_string(p.layers.size()) + ",\"blocks\":" + std::to_string(p.blocks.size()) +
         ",\"layerStates\":" + std::to_string(p.layerStates.size()) + "}";
}

// What one op hands back.
struct Outcome {
  std::optional<Job> job;              // to commit
  std::optional<Selection> selection;  // the selection it leaves (else: emptied by a commit, kept otherwise)
  std::string status;
  std::string result;  // raw JSON, empty for none
  // Set only by layer commands, and applied after the job and selection are committed.
  std::optional<std::string> currentLayer;
};

// State for one op. `a`, `store`, `clip` and `iso` are references, so the clipboard and isolate
// memory carry over from op to op within a run. `out` collects what `runEditScript` commits once
// the handler returns.
struct Ctx {
  Args& a;
  Store& store;
  const Clock& clock;
  Clipboard& clip;
  IsolateMemory& iso;
  std::optional<std::string_view> space;
  Str sheet;
  Outcome out;
  const Job& job() const { return store.job(); }
  // The explicit "selection", else the running one.
  Selection sel() { return a.has("selection") ? pruneSelection(*job(), a.selection("selection")) : store.selection(); }
  // An explicit key wins, even if its list is empty; otherwise the selected points are used.
  std::vector<Str> idsOr(const char* k) { return a.has(k) ? a.ids(k) : sel().points; }
  // An explicit key wins; otherwise the line indexes that resolve in the selection are used, in
  // selection order.
  std::vector<std::size_t> linesOr(const char* k) {
    return a.has(k) ? a.indexes(k) : selectedLineIndexes(*job(), sel());
  }
  // Records a job to commit. The status defaults to empty, and the selection is left for the
  // commit to clear.
  void done(Job j, std::string status = {}) {
    out.job = std::move(j);
    out.status = std::move(status);
  }
  // Unlike `done`, this takes the selection the command leaves, so the commit does not empty it.
  void action(ActionResult r) {
    out.job = std::move(r.job);
    out.selection = std::move(r.selection);
    out.status = std::move(r.status);
  }
  void layerCmd(LayerCommandResult r) {
    out.job = std::move(r.job);
    out.selection = std::move(r.selection);
    out.status = std::move(r.status);
    out.currentLayer = std::move(r.currentLayer);
  }
  // Commits the job and reports the new point's id as {"id": "..."}.
  void newPoint(NewPoint r) {
    out.job = std::move(r.job);
    out.result = "{\"id\":";
    appendJsonString(out.result, r.id);
    out.result += "}";
  }
};

using OpFn = std::function<void(Ctx&)>;

// Maps the script's words to kinds: "lines" to `Kind::string` and "text" to `Kind::annotation`.
Kind kindOf(Args& a, const std::string& k) {
  if (k == "points") return Kind::point;
  if (k == "lines") return Kind::string;
  if (k == "text") return Kind::annotation;
  a.bad("kind", "must be \"points\", \"lines\" or \"text\"");
}

// Every entry must be an object with a text "code". The other known members are optional and
// type-checked; members the loop does not ask for are ignored rather than refused.
std::vector<CodeEntry> codesetOf(Args& a) {
  std::vector<CodeEntry> out;
  const Value& v = a.get("codeset");
  if (!v.IsArray()) a.bad("codeset", "must be a list of entries");
  for (const auto& e : v.GetArray()) {
    if (!e.IsObject() || !e.HasMember("code") || !e["code"].IsString()) a.bad("codeset", "entries need a text \"code\"");
    CodeEntry c;
    c.code = e["code"].GetString();
    auto text = [&](const char* k, std::string& to) {
      if (!e.HasMember(k)) return;
      if (!e[k].IsString()) a.bad("codeset", std::string("entry member \"") + k + "\" must be a text");
      to = e[k].GetString();
    };
    text("layer", c.layer), text("color", c.color), text("symbol", c.symbol), text("style", c.style);
    if (e.HasMember("weight")) {
      // The weight is checked to be finite, matching the rule that no NaN reaches a stored value.
      if (!e["weight"].IsNumber() || !std::isfinite(e["weight"].GetDouble())) a.bad("codeset", "weights must be finite");
      c.weight = e["weight"].GetDouble();
    }
    if (e.HasMember("contourable")) {
      if (!e["contourable"].IsBool()) a.bad("codeset", "\"contourable\" must be true or false");
      c.contourable = e["contourable"].GetBool();
    }
    out.push_back(std::move(c));
  }
  return out;
}

// "stringIndex" is required. "mode" defaults to "area", and "value" then defaults to 600 for area
// or 4 for count.
LotLayoutInput lotInput(Args& a) {
  LotLayoutInput in;
  in.stringIndex = a.index("stringIndex");
  in.cutBearing = a.num("cutBearing", 0);
  const std::string mode = a.optText("mode").value_or("area");
  if (mode != "area" && mode != "count") a.bad("mode", "must be \"area\" or \"count\"");
  in.mode = mode == "area" ? LotMode::area : LotMode::count;
  in.value = a.num("value", mode == "area" ? 600 : 4);
  return in;
}

// The table is built once, on first use, as a function-local static keyed by op name. Each handler
// must read every argument it accepts, because `finish()` runs after it and refuses any member
// left unread.
const std::unordered_map<std::string, OpFn>& ops() {
  static const std::unordered_map<std::string, OpFn> table = {
      // Selection.
      {"select", [](Ctx& c) { c.out.selection = gateSelection(*c.job(), c.a.selection("selection"), c.space, c.sheet); }},
      {"selectAll", [](Ctx& c) { c.action(selectAll(c.job(), c.space, c.sheet)); }},
      {"clearSelection", [](Ctx& c) { c.out.selection = emptySelection(); }},
      {"selectSimilar",
       [](Ctx& c) {
         // The default criterion is "all"; any other text must pass `validSimilarCriterion` before
         // the command runs.
         const std::string crit = c.a.optText("criterion").value_or("all");
         if (!validSimilarCriterion(crit)) c.a.bad("criterion", "is not one of all, layer, color, code, style, symbol, block");
         c.action(selectSimilarCommand(c.job(), c.sel(), crit, c.space, c.sheet));
       }},
      {"isolateSelection", [](Ctx& c) { c.action(isolateKind(c.job(), c.sel(), kindOf(c.a, c.a.text("kind")))); }},
      {"removeFromSelection",
       [](Ctx& c) { c.out.selection = removeFromSelection(c.store.selection(), c.a.selection("remove")); }},
      {"batchCommon", [](Ctx& c) { c.out.result = commonJson(batchCommon(*c.job(), c.sel())); }},
      {"selectionLayers",
       [](Ctx& c) {
         std::string o;
         strList(o, selectionLayers(*c.job(), c.idsOr("pointIds"), c.linesOr("lineIndexes")));
         c.out.result = o;
       }},
      // Points.
      {"addPoint",
       [](Ctx& c) {
         // Records the job and returns the id the point got, which is the trimmed given id or the
         // next free number.
         auto r = addPointWithId(c.job(), c.a.num("n"), c.a.num("e"), c.a.optText("id").value_or(""), c.a.optNum("z"));
         c.done(r.job);
         c.out.result = "{\"id\":";
         appendJsonString(c.out.result, r.id);
         c.out.result += "}";
       }},
      {"movePoint",
       [](Ctx& c) { c.done(movePoint(c.job(), c.a.id("id"), c.a.num("n"), c.a.num("e"), c.a.tri("z"))); }},
      {"swapPoints", [](Ctx& c) { c.done(swapPoints(c.job(), c.a.id("idA"), c.a.id("idB"))); }},
      {"mergePoints", [](Ctx& c) { c.done(mergePoints(c.job(), c.a.id("from"), c.a.id("into"))); }},
      {"insertPointInString",
       [](Ctx& c) {
         c.done(insertPointInString(c.job(), c.a.index("lineIndex"), c.a.index("afterIndex"), c.a.num("n"), c.a.num("e"),
                                    c.a.optText("id").value_or("")));
       }},
      {"deletePoints", [](Ctx& c) { c.done(deletePoints(c.job(), c.idsOr("ids"))); }},
      {"traverse",
       [](Ctx& c) {
         // "join" defaults to true; `c.clock` is the fixed clock when the file gives one.
         auto r = traverse(c.job(), c.a.id("fromId"), c.a.num("bearing"), c.a.num("distance"),
                           c.a.optText("id").value_or(""), c.a.flag("join", true), c.clock);
         c.newPoint({r.job, r.id});
       }},
      // Lines.
      {"addString", [](Ctx& c) { c.done(addString(c.job(), c.a.ids("ids"), c.a.flag("closed", false), c.clock)); }},
      {"deleteStrings", [](Ctx& c) { c.done(deleteStrings(c.job(), c.linesOr("indexes"))); }},
      {"arcBetween",
       [](Ctx& c) {
         c.done(arcBetween(c.job(), c.a.id("idA"), c.a.id("idB"), c.a.num("radius"), c.a.flag("ccw", false), c.clock));
       }},
      {"setStringStyle",
       [](Ctx& c) { c.done(setStringStyle(c.job(), c.linesOr("indexes"), c.a.optText("style"), c.a.optNum("weight"))); }},
      {"clearStringStyle", [](Ctx& c) { c.done(clearStringStyle(c.job(), c.linesOr("indexes"))); }},
      {"extendTrimToString",
       [](Ctx& c) {
         // Keeps the job from before the edit, because the edit returns that very job when no
         // crossing is reachable. The comparison then picks the status message.
         Job before = c.job();
         Job j = extendTrimToString(before, c.a.index("targetIndex"), c.a.index("cuttingIndex"));
         c.done(j, j == before ? MSG_TRIM_NOTHING : MSG_TRIM_MOVED);
       }},
      {"trimExtendToBoundary",
       [](Ctx& c) {
         Job before = c.job();
         // Works the same way as the single-line trim, over the boundary and its target lines.
         Job j = trimExtendToBoundary(before, c.a.index("boundaryIndex"), c.linesOr("targetIndexes"));
         c.done(j, j == before ? MSG_TRIM_NOTHING : MSG_TRIM_MOVED);
       }},
      {"deleteInsideBoundary",
       [](Ctx& c) { c.done(deleteInsideBoundary(c.job(), c.a.index("boundaryIndex"), c.a.flag("outside", false))); }},
      // Setters.
      {"setSelectionColor",
       [](Ctx& c) {
         c.done(setSelectionColor(c.job(), c.idsOr("pointIds"), c.linesOr("lineIndexes"), c.a.optText("color")));
       }},
      {"setPointCode",
       [](Ctx& c) {
         // The codeset lives on the handler's stack, so the pointer handed down is valid only
         // during the `setPointCode` call.
         std::optional<ListCodeset> cs;
         if (c.a.has("codeset")) cs.emplace(codesetOf(c.a));
         c.done(setPointCode(c.job(), c.idsOr("ids"), c.a.text("code"), cs ? &*cs : nullptr));
       }},
      {"setStringCode",
       [](Ctx& c) {
         std::optional<ListCodeset> cs;
         if (c.a.has("codeset")) cs.emplace(codesetOf(c.a));
         c.done(setStringCode(c.job(), c.linesOr("indexes"), c.a.text("code"), cs ? &*cs : nullptr));
       }},
      {"setPointSymbol",
       [](Ctx& c) { c.done(setPointSymbol(c.job(), c.idsOr("ids"), c.a.optText("symbol"), c.a.optNum("size"))); }},
      {"setPointHeightOff",
       [](Ctx& c) {
         // "state" must be present but may be null. Null is passed on as the third state, while an
         // absent key is refused.
         auto t = c.a.triFlag("state");
         if (!t) c.a.bad("state", "is missing (true, false or null)");
         c.done(setPointHeightOff(c.job(), c.idsOr("ids"), *t));
       }},
      {"setPointContourable",
       [](Ctx& c) {
         // Presence is checked first, so the default of true in the next call never applies.
         if (!c.a.has("flag")) c.a.bad("flag", "is missing");
         c.done(setPointContourable(c.job(), c.idsOr("ids"), c.a.flag("flag", true)));
       }},
      // Whole selection.
      {"deleteSelectionAll", [](Ctx& c) { c.action(deleteSelectionCommand(c.job(), c.sel())); }},
      {"dropDraggedPoint",
       [](Ctx& c) {
         c.action(dropDraggedPoint(c.job(), c.a.id("id"), c.a.num("n"), c.a.num("e"), c.a.optText("mergeInto")));
       }},
      {"copy",
       [](Ctx& c) {
         // An empty copy is refused with its status and leaves the clipboard as it was. Otherwise
         // the clipboard is replaced and the selection copied is kept.
         Selection s = c.sel();
         CopyResult r = copySelection(*c.job(), s);
         if (r.clip.empty()) throw OperationError(r.status);
         c.clip = std::move(r.clip);
         c.out.status = r.status;
         c.out.selection = s;
       }},
      {"paste", [](Ctx& c) { c.action(pasteClip(c.job(), c.clip, c.a.point("at"))); }},
      {"pasteToOriginal",
       [](Ctx& c) {
         // The strategy defaults to "cancel". A name that `collisionStrategyFromName` does not
         // know is refused, unless it is "cancel".
         const std::string strategy = c.a.optText("strategy").value_or("cancel");
         const std::string text = c.a.optText("text").value_or("");
         auto s = collisionStrategyFromName(strategy);
         if (!s && strategy != "cancel")
           c.a.bad("strategy", "must be one of overwrite, prefix, suffix, continue, skip, cancel");
         // With no strategy, the callback answers nullopt for any collision. Otherwise it answers
         // with the chosen strategy and the given text.
         c.action(pasteToOriginal(c.job(), c.clip, [&](const std::vector<std::string>&) -> std::optional<CollisionChoice> {
           if (!s) return std::nullopt;
           return CollisionChoice{*s, text};
         }));
       }},
      {"copyCoordinates",
       [](Ctx& c) {
         // Leaves the job unchanged and returns the coordinate text. It re-sets the running
         // selection so the report keeps it.
         auto r = coordinatesOfSelection(*c.job(), c.sel());
         if (!r.error.empty()) throw OperationError(r.error);
         c.out.status = coordinateCopyStatus(r, true);
         c.out.result = "{\"text\":";
         appendJsonString(c.out.result, r.text);
         c.out.result += "}";
         c.out.selection = c.store.selection();
       }},
      {"createBlockFromSelection",
       [](Ctx& c) {
         Selection s = c.sel();
         // An explicit "base" point wins; otherwise the base is derived from the selection.
         PlanePoint base = c.a.has("base") ? c.a.point("base") : selectionBase(*c.job(), s);
         c.done(createBlockFromSelection(c.job(), s, c.a.text("name"), base));
       }},
      {"insertBlock",
       [](Ctx& c) {
         const std::string name = c.a.text("name");
         const BlockDef* b = nullptr;
         // The loop does not stop at a match, so if names repeat, the last block with the name is
         // used.
         for (const auto& x : c.job()->blocks)
           if (x.name.view() == name) b = &x;
         if (!b) throw OperationError("Block \"" + name + "\" not found.");
         BlockDef copy = *b;
         // Rotation defaults to 0 and scale to 1. The inserted points become the new selection.
         auto r = insertBlock(c.job(), copy, c.a.point("at"), c.a.num("rotation", 0), c.a.num("scale", 1));
         c.out.job = r.job;
         Selection s;
         s.points = r.points;
         c.out.selection = s;
       }},
      // Layers.
      {"addLayer", [](Ctx& c) { c.done(addLayer(c.job(), c.a.text("name"), c.a.optText("hex"))); }},
      {"renameLayer",
       [](Ctx& c) {
         // Hands the store's current layer to the rename. The layer the result names is then made
         // current by `layerCmd`.
         c.layerCmd(renameLayerCommand(c.job(), c.a.text("oldName"), c.a.text("newName"), c.store.currentLayer()));
       }},
      {"deleteLayer", [](Ctx& c) { c.layerCmd(deleteLayerCommand(c.job(), c.a.text("name"), c.store.currentLayer())); }},
      {"setLayerVisible", [](Ctx& c) { c.done(setLayerVisible(c.job(), c.a.text("name"), c.a.flag("value", true))); }},
      {"setLayerHex", [](Ctx& c) { c.done(setLayerHex(c.job(), c.a.text("name"), c.a.text("value"))); }},
      {"setLayerFrozen", [](Ctx& c) { c.done(setLayerFrozen(c.job(), c.a.text("name"), c.a.flag("value", true))); }},
      {"setLayerLocked", [](Ctx& c) { c.done(setLayerLocked(c.job(), c.a.text("name"), c.a.flag("value", true))); }},
      {"setLayerStyle", [](Ctx& c) { c.done(setLayerStyle(c.job(), c.a.text("name"), c.a.text("value"))); }},
      {"setLayerWeight", [](Ctx& c) { c.done(setLayerWeight(c.job(), c.a.text("name"), c.a.num("value"))); }},
      {"setLayerContourable",
       [](Ctx& c) { c.done(setLayerContourable(c.job(), c.a.text("name"), c.a.flag("value", true))); }},
      {"setLayerBreakline", [](Ctx& c) { c.done(setLayerBreakline(c.job(), c.a.text("name"), c.a.flag("value", true))); }},
      {"setLayerHeightOff", [](Ctx& c) { c.done(setLayerHeightOff(c.job(), c.a.text("name"), c.a.flag("value", true))); }},
      {"assignSelectedToLayer",
       [](Ctx& c) {
         // Text ids come from "textIds" or, without it, from the selected annotations.
         const std::string layer = c.a.text("layer");
         auto texts = c.a.has("textIds") ? c.a.ids("textIds") : c.sel().annotations;
         c.done(assignSelectedToLayer(c.job(), c.idsOr("pointIds"), c.linesOr("lineIndexes"), layer, texts),
                "Assigned selection to layer " + layer + ".");
         // Re-sets the running selection, which would otherwise be emptied by the commit.
         c.out.selection = c.store.selection();
       }},
      {"setAllLayersVisible", [](Ctx& c) { c.done(setAllLayersVisible(c.job(), c.a.flag("value", true))); }},
      {"setAllLayersFrozen", [](Ctx& c) { c.done(setAllLayersFrozen(c.job(), c.a.flag("value", true))); }},
      {"setAllLayersLocked", [](Ctx& c) { c.done(setAllLayersLocked(c.job(), c.a.flag("value", true))); }},
      {"isolateLayers",
       [](Ctx& c) {
         // Names are read as ids, so a number is accepted as a layer name in its text form.
         std::vector<std::string> names;
         for (const Str& s : c.a.ids("names")) names.push_back(s.str());
         c.done(isolateLayers(c.job(), names));
       }},
      {"isolate", [](Ctx& c) { c.layerCmd(isolateSelectionLayers(c.job(), c.sel(), c.iso)); }},
      {"unisolate", [](Ctx& c) { c.layerCmd(unisolateLayers(c.job(), c.iso)); }},
      {"makeCurrent", [](Ctx& c) { c.layerCmd(makeCurrentFromSelection(c.job(), c.sel())); }},
      {"matchToCurrent", [](Ctx& c) { c.layerCmd(matchToCurrent(c.job(), c.sel(), c.store.currentLayer())); }},
      {"turnOffLayers", [](Ctx& c) { c.layerCmd(switchSelectionLayers(c.job(), c.sel(), "off")); }},
      {"freezeLayers", [](Ctx& c) { c.layerCmd(switchSelectionLayers(c.job(), c.sel(), "freeze")); }},
      {"lockLayers", [](Ctx& c) { c.layerCmd(switchSelectionLayers(c.job(), c.sel(), "lock")); }},
      {"allLayers",
       [](Ctx& c) {
         const std::string w = c.a.text("what");
         // Only these four words are accepted; any other is refused as a bad argument.
         if (w != "on" && w != "off" && w != "thaw" && w != "unlock") c.a.bad("what", "must be on, off, thaw or unlock");
         c.layerCmd(allLayersCommand(c.job(), w));
       }},
      {"saveLayerState", [](Ctx& c) { c.layerCmd(saveLayerStateCommand(c.job(), c.a.text("name"))); }},
      {"restoreLayerState", [](Ctx& c) { c.layerCmd(restoreLayerStateCommand(c.job(), c.a.text("name"))); }},
      {"deleteLayerState", [](Ctx& c) { c.layerCmd(deleteLayerStateCommand(c.job(), c.a.text("name"))); }},
      {"setByLayer", [](Ctx& c) { c.layerCmd(resetToByLayerCommand(c.job(), c.sel())); }},
      {"hasOverrideToReset",
       [](Ctx& c) { c.out.result = hasOverrideToReset(*c.job(), c.sel()) ? "true" : "false"; }},
      {"setCurrentLayer",
       [](Ctx& c) {
         // Sets no job, so no undo step is added. A name that is already current is accepted even
         // when the set call reports false.
         const std::string n = c.a.text("name");
         if (!c.store.setCurrentLayer(n) && c.store.currentLayer() != n)
           throw OperationError("No layer named \"" + n + "\".");
         c.out.status = "Current layer \xE2\x86\x92 " + n + ".";
       }},
      {"findUnused", [](Ctx& c) { c.out.result = unusedJson(findUnused(*c.job(), c.store.currentLayer())); }},
      {"purgeUnused",
       [](Ctx& c) {
         PurgeOptions o;
         // Each of the three kinds is purged unless its flag is false. The current layer is passed
         // so the purge can take it into account.
         o.layers = c.a.flag("layers", true), o.blocks = c.a.flag("blocks", true), o.symbols = c.a.flag("symbols", true);
         o.currentLayer = c.store.currentLayer();
         auto r = purgeUnused(c.job(), o);
         // A purge that removes nothing reports "Nothing to purge."; either way the removed names
         // are returned.
         c.done(r.job, isEmptyPurge(r.removed) ? "Nothing to purge." : purgeStatus(r.removed));
         c.out.result = unusedJson(r.removed);
       }},
      // Geometry.
      {"arcThrough3",
       [](Ctx& c) {
         auto r = arcThrough3(c.job(), c.a.id("startId"), c.a.id("midId"), c.a.id("endId"));
         c.done(r.job);
       }},
      {"arcThroughPoints",
       [](Ctx& c) {
         auto r = arcThroughPoints(c.job(), c.idsOr("ids"));
         c.done(r.job);
         // Returns the fitted radius, the error figures, the sweep and the order of the ids used.
         c.out.result = "{\"radius\":" + numText(r.radius) + ",\"rms\":" + numText(r.rms) + ",\"maxResidual\":" +
                        numText(r.maxResidual) + ",\"sweep\":" + numText(r.sweep) + ",\"order\":";
         strList(c.out.result, r.order);
         c.out.result += "}";
       }},
      {"createFitLine",
       [](Ctx& c) {
         auto r = createFitLine(c.job(), c.idsOr("ids"), c.clock);
         c.done(r.job, r.status);
       }},
      {"createFitCircle",
       [](Ctx& c) {
         auto r = createFitCircle(c.job(), c.idsOr("ids"), c.clock);
         c.done(r.job, r.status);
       }},
      {"drawSpiral",
       [](Ctx& c) {
         // Needs either a "start" point or a "startId". With only "startId", the start point stays
         // a zero `PlanePoint` and is passed along as such.
         PlanePoint start = c.a.has("start") ? c.a.point("start") : PlanePoint{};
         auto startId = c.a.optText("startId");
         if (!c.a.has("start") && !startId) c.a.bad("start", "is missing (or give startId)");
         const std::string turn = c.a.optText("turn").value_or("right");
         if (turn != "left" && turn != "right") c.a.bad("turn", "must be \"left\" or \"right\"");
         const double seg = c.a.num("segments", 24);
         // "segments" defaults to 24 and must be a whole number from 1 to 10000, so the cast to
         // int is in range.
         if (seg != std::floor(seg) || seg < 1 || seg > 10000) c.a.bad("segments", "must be a whole number from 1 to 10000");
         auto r = drawSpiral(c.job(), start, startId, c.a.num("bearing"), c.a.num("length"), c.a.num("radius"),
                             turn == "left" ? Turn::left : Turn::right, static_cast<int>(seg));
         c.done(r.job);
         c.out.result = "{\"A\":" + numText(r.params.A) + ",\"thetaDeg\":" + numText(r.params.thetaDeg) +
                        ",\"shift\":" + numText(r.params.shift) + ",\"totalX\":" + numText(r.params.totalX) +
                        ",\"totalY\":" + numText(r.params.totalY) + "}";
       }},
      {"drawAlignment",
       [](Ctx& c) {
         // Accepts at most 100000 PIs, each an {n,e} object.
         const Value& v = c.a.get("pis");
         if (!v.IsArray()) c.a.bad("pis", "must be a list of {\"n\", \"e\"}");
         if (v.Size() > 100000) c.a.bad("pis", "has too many points");
         std::vector<PlanePoint> pis;
         for (const auto& x : v.GetArray()) pis.push_back(c.a.pointOf("pis", x));
         AlignmentRadii radii;
         // The radius is one number for every PI or a list with one per PI; without it, the
         // default radii are passed.
         if (c.a.has("radius")) {
           const Value& r = c.a.get("radius");
           if (r.IsArray()) {
             for (const auto& x : r.GetArray()) {
               if (!x.IsNumber() || !std::isfinite(x.GetDouble())) c.a.bad("radius", "must hold finite numbers");
               radii.perPi.push_back(x.GetDouble());
             }
           } else if (r.IsNumber() && std::isfinite(r.GetDouble())) {
             radii.all = r.GetDouble();
           } else {
             c.a.bad("radius", "must be a number or a list of numbers");
           }
         }
         auto r = drawAlignment(c.job(), pis, radii);
         c.done(r.job);
         c.out.result = "{\"length\":" + numText(r.alignment.length) + ",\"curves\":" +
                        std::to_string(r.alignment.curves.size()) + ",\"warnings\":";
         strList(c.out.result, r.alignment.warnings);
         c.out.result += "}";
       }},
      {"intersectBearings",
       [](Ctx& c) {
         // Each intersection handler commits the new point and reports its id through `newPoint`;
         // the label defaults to empty.
         c.newPoint(intersectBearings(c.job(), c.a.id("idA"), c.a.num("bearingA"), c.a.id("idB"), c.a.num("bearingB"),
                                      c.a.optText("label").value_or("")));
       }},
      {"intersectBearingDistance",
       [](Ctx& c) {
         c.newPoint(intersectBearingDistance(c.job(), c.a.id("idA"), c.a.num("bearingA"), c.a.id("idB"),
                                             c.a.num("distance"), c.a.flag("far", false),
                                             c.a.optText("label").value_or("")));
       }},
      {"intersectDistances",
       [](Ctx& c) {
         c.newPoint(intersectDistances(c.job(), c.a.id("idA"), c.a.num("distanceA"), c.a.id("idB"),
                                       c.a.num("distanceB"), c.a.flag("right", false),
                                       c.a.optText("label").value_or("")));
       }},
      {"subdivideStringByArea",
       [](Ctx& c) {
         // Runs as a command, so its status and the selection it leaves are both taken.
         c.action(subdivideByAreaCommand(c.job(), c.a.index("stringIndex"), c.a.num("cutBearing"),
                                         c.a.num("targetArea")));
       }},
      {"subdivideStringByHinge",
       [](Ctx& c) {
         c.action(subdivideByHingeCommand(c.job(), c.a.index("stringIndex"), c.a.id("hingeId"), c.a.num("targetArea")));
       }},
      {"planLotLayout",
       [](Ctx& c) {
         // Only plans the layout: no job is set. The result is null when no layout comes back.
         auto r = planLotLayout(*c.job(), lotInput(c.a));
         c.out.result = r ? lotsJson(*r) : "null";
       }},
      {"applyLotLayout",
       [](Ctx& c) {
         auto r = applyLotLayout(c.job(), lotInput(c.a));
         // A layout with no lots is refused with the status the layout gave.
         if (r.lots == 0) throw OperationError(r.status);
         c.done(r.job, r.status);
         c.out.result = "{\"lots\":" + std::to_string(r.lots) + "}";
       }},
      {"offsetString",
       [](Ctx& c) { c.done(offsetString(c.job(), c.a.index("stringIndex"), c.a.num("distance"))); }},
      {"midpoint", [](Ctx& c) { c.newPoint(midpoint(c.job(), c.a.id("idA"), c.a.id("idB"))); }},
      {"pointAlong",
       [](Ctx& c) { c.newPoint(pointAlong(c.job(), c.a.id("idA"), c.a.id("idB"), c.a.num("distance"))); }},
      {"perpFootPoint", [](Ctx& c) { c.newPoint(perpFootPoint(c.job(), c.a.id("id"), c.a.index("stringIndex"))); }},
      {"sideshot",
       [](Ctx& c) {
         c.newPoint(sideshot(c.job(), c.a.id("occupiedId"), c.a.id("backsightId"), c.a.num("angle"),
                             c.a.num("distance")));
       }},
      {"cornerOffset",
       [](Ctx& c) {
         c.newPoint(cornerOffset(c.job(), c.a.id("cornerId"), c.a.id("idA"), c.a.id("idB"), c.a.num("offset")));
       }},
      {"intersectGrades",
       [](Ctx& c) {
         c.newPoint(intersectGrades(c.job(), c.a.id("idA"), c.a.id("idB"), c.a.num("gradeA"), c.a.num("gradeB")));
       }},
      {"centrePoint", [](Ctx& c) { c.newPoint(centrePoint(c.job(), c.idsOr("ids"))); }},
      {"drawBoundary",
       [](Ctx& c) {
         PlanePoint start = c.a.has("start") ? c.a.point("start") : PlanePoint{};
         auto startId = c.a.optText("startId");
         if (!c.a.has("start") && !startId) c.a.bad("start", "is missing (or give startId)");
         // "calls" is read only after the start checks, which are the same as for a spiral.
         const Value& v = c.a.get("calls");
         if (!v.IsArray()) c.a.bad("calls", "must be a list of call texts");
         if (v.Size() > 100000) c.a.bad("calls", "has too many calls");
         std::vector<BoundaryCall> calls;
         for (const auto& x : v.GetArray()) {
           if (!x.IsString()) c.a.bad("calls", "must hold texts such as \"90.3020 25.4\"");
           auto call = parseBoundaryCall(std::string_view(x.GetString(), x.GetStringLength()));
           // A call that does not parse is an `OperationError`, not a `BadInput`, so a run that is
           // not strict records it and goes on.
           if (!call) throw OperationError("Each call needs a finite bearing and a positive distance.");
           calls.push_back(*call);
         }
         auto r = drawBoundary(c.job(), start, startId, calls, c.a.flag("closed", false));
         c.done(r.job);
         c.out.result = "{\"perimeter\":" + numText(r.traverse.perimeter);
         // Misclose and ratio appear only when the traverse reports a misclose.
         if (r.traverse.misclose)
           c.out.result += ",\"misclose\":" + numText(r.traverse.misclose->linear) +
                           ",\"ratio\":" + numText(r.traverse.misclose->ratio);
         c.out.result += "}";
       }},
  };
  return table;
}

}  // namespace

// Any fault of the file returns at once with `error` set, `ok` false and the input job. Only a run
// that reaches the end sets `ok`.
ScriptRun runEditScript(const Job& job, std::string_view text, bool strict, const Clock& clock) {
  ScriptRun run;
  run.job = job;
  // Nesting is checked before parsing, so a file nested deeper than 64 levels is refused before
  // the parser descends into it.
  if (!jsonNestingWithin(text, 64)) {
    run.error = "the ops file nests too deeply or is not JSON";
    return run;
  }
  rapidjson::Document doc;
  if (!parseJson<rapidjson::kParseValidateEncodingFlag>(doc, text)) {
    run.error = "the ops file is not valid JSON (a number too large, a syntax error or bad UTF-8)";
    return run;
  }
  if (!doc.IsObject()) {
    run.error = "the ops file must hold one JSON object with \"ops\"";
    return run;
  }
  std::optional<FixedClock> fixed;
  std::optional<std::string> currentLayer, space;
  Str sheet;
  // The members other than "ops" are checked here; "ops" itself is checked after this loop.
  for (const auto& m : doc.GetObject()) {
    const std::string k = m.name.GetString();
    const Value& v = m.value;
    if (k == "ops") continue;
    if (k == "clock") {
      // The clock must be a number from 0 to 9e15 milliseconds, and the cast truncates it: 1500.9
      // becomes 1500.
      if (!v.IsNumber() || !std::isfinite(v.GetDouble()) || v.GetDouble() < 0 || v.GetDouble() > 9e15) {
        run.error = "\"clock\" must be a time in milliseconds";
        return run;
      }
      fixed.emplace(static_cast<std::int64_t>(v.GetDouble()));
    } else if (k == "currentLayer" || k == "space" || k == "sheet") {
      if (!v.IsString()) {
        run.error = "\"" + k + "\" must be a text";
        return run;
      }
      std::string s(v.GetString(), v.GetStringLength());
      if (k == "currentLayer") currentLayer = s;
      else if (k == "space") space = s;
      else sheet = Str(s);
    } else {
      run.error = "unknown member \"" + k + "\" in the ops file";
      return run;
    }
  }
  // Checked after the loop, so the order of members in the file does not matter.
  if (space && *space != "model" && *space != "paper") {
    run.error = "\"space\" must be \"model\" or \"paper\"";
    return run;
  }
  if (!doc.HasMember("ops") || !doc["ops"].IsArray()) {
    run.error = "the ops file needs \"ops\", a list of operations";
    return run;
  }
  // Uses the file's fixed clock when it gives one, else the caller's; the store and every op use
  // the same clock.
  const Clock& clk = fixed ? static_cast<const Clock&>(*fixed) : clock;
  Store store(job, clk);
  // An unknown layer is refused. A name that is already current passes even when the set call
  // returns false.
  if (currentLayer && !store.setCurrentLayer(*currentLayer) && store.currentLayer() != *currentLayer) {
    run.error = "\"currentLayer\": the job has no layer \"" + *currentLayer + "\"";
    return run;
  }
  // The sheet is applied to the store only together with a space. `Ctx` still receives the sheet
  // on every op.
  if (space) store.setCurrentSpace(*space == "paper", sheet);
  // Both live for the whole run and are shared by every op through `Ctx`.
  Clipboard clip;
  IsolateMemory iso;
  std::size_t changed = 0, refused = 0, index = 0;
  std::string results = "[";
  for (const auto& op : doc["ops"].GetArray()) {
    const std::size_t i = index++;
    std::string name;
    // Resets the returned job to the input, so a stopped run drops the effect of every op before
    // it. An example message is: op 2 (movePoint): argument "n" is missing.
    auto fail = [&](const std::string& why) {
      run.error = "op " + std::to_string(i) + (name.empty() ? "" : " (" + name + ")") + ": " + why;
      run.job = job;
    };
    // Guards the lookup of "op" below: a non-object op, or one without a text "op", stops the run.
    if (!op.IsObject() || !op.HasMember("op") || !op["op"].IsString()) {
      fail("each op must be an object with \"op\" naming the operation");
      return run;
    }
    name = op["op"].GetString();
    // The job before this op, kept for the diff of what it created and removed.
    const Job before = store.job();
    std::string status, error, result;
    bool opChanged = false;
    try {
      Args args(op);
      // Undo and redo take no arguments, so any extra member is refused by `finish()`. Whether
      // they changed anything comes from the store.
      if (name == "undo" || name == "redo") {
        args.finish();
        opChanged = name == "undo" ? store.undo() : store.redo();
      } else {
        auto it = ops().find(name);
        if (it == ops().end()) throw BadInput("unknown operation");
        // `space` is viewed, not copied; the string it views outlives the loop.
        Ctx ctx{args, store, clk, clip, iso, space ? std::optional<std::string_view>(*space) : std::nullopt, sheet, {}};
        try {
          it->second(ctx);
          // An unread argument fails the op as a `BadInput` even after the handler succeeded, and
          // that stops the run.
          args.finish();
        } catch (const OperationError&) {
          args.finish();  // a bad argument outranks the refusal it caused
          throw;
        }
        Outcome& o = ctx.out;
        // The job is committed only when it differs, and `loadJob` decides whether it counted as a
        // change.
        if (o.job && *o.job != before) opChanged = store.loadJob(*o.job);
        // The selection is set after the commit, which empties the selection, and is pruned
        // against the committed job. This is how an op's chosen selection survives.
        if (o.selection) store.setSelection(pruneSelection(*store.job(), *o.selection));
        if (o.currentLayer) store.setCurrentLayer(*o.currentLayer);
        status = std::move(o.status);
        result = std::move(o.result);
      }
    } catch (const BadInput& e) {
      fail(e.what());
      return run;
    } catch (const OperationError& e) {
      // When strict, a refusal stops the run like a bad argument and returns the input job.
      if (strict) {
        fail(e.what());
        return run;
      }
      // When not strict, the refusal is recorded and counted. The store was not touched by this
      // op, since the commit comes after the handler.
      error = e.what();
      ++refused;
    }
    changed += opChanged;
    std::string created = "{}", removed = "{}";
    // The diff runs only for changed ops, so an unchanged or refused op reports {} for both lists.
    if (opChanged) diffJobs(*before, *store.job(), created, removed);
    if (i) results += ',';
    results += "{\"op\":";
    appendJsonString(results, name);
    results += ",\"changed\":";
    results += opChanged ? "true" : "false";
    results += ",\"status\":";
    appendJsonString(results, status);
    results += ",\"error\":";
    if (error.empty()) results += "null";
    else appendJsonString(results, error);
    results += ",\"created\":" + created + ",\"removed\":" + removed + ",\"result\":";
    // `result` is already JSON text, so it is inserted as it is.
    results += result.empty() ? "null" : result;
    results += '}';
  }
  results += ']';
  // The job of a completed run is the store's job after the last op, undo and redo included.
  run.job = store.job();
  std::string& r = run.report;
  // "undoSteps" is the number of past entries in the store's history at the end of the run.
  r = "{\"ops\":" + std::to_string(index) + ",\"changed\":" + std::to_string(changed) +
      ",\"refused\":" + std::to_string(refused) + ",\"undoSteps\":" + std::to_string(store.history().past.size()) +
      ",\"results\":" + results + ",\"selection\":" + selectionJson(store.selection()) + ",\"currentLayer\":";
  appendJsonString(r, store.currentLayer());
  r += ",\"counts\":" + countsJson(*store.job()) + "}";
  run.ok = true;
  return run;
}

}  // namespace varnel::edit
