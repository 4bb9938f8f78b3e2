/*
 * Upgrades a parsed project JSON in place, one schema version at a time. buildLadder turns a table
 * of labelled rungs into Migrations from v to v+1. Most rungs only stamp the new version. A few
 * rewrite layers, circles, hatches or fieldbook setups, using the small lookup helpers above them.
 * migrateProject checks the object and its version, indexes the rungs by fromVersion and climbs
 * until it reaches the current version, checking after every rung that schemaVersion now equals
 * that rung's target.
 */
#include "model/migrations.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "model/json_text.h"
#include "model/types.h"

namespace varnel {

namespace rj = rapidjson;

namespace {

// The text a value stands for where the file holds an id (a number is read as its text).
std::string idText(const rj::Value& v) {
  if (v.IsString()) return std::string(v.GetString(), v.GetStringLength());
  // Numbers are read through GetDouble and turned into text, so index keys and lookups built from
  // numeric ids share one form.
  if (v.IsNumber()) return numberAsText(v.GetDouble());
  if (v.IsBool()) return v.GetBool() ? "true" : "false";
  // Null, objects and arrays all give the empty text, so such ids compare equal to one another.
  return {};
}

rj::Value* member(rj::Value& obj, const char* key) {
  // Returning null for any non-object lets callers probe any value without checking its type
  // first.
  if (!obj.IsObject()) return nullptr;
  auto it = obj.FindMember(key);
  return it == obj.MemberEnd() ? nullptr : &it->value;
}

rj::Value* arrayMember(rj::Value& obj, const char* key) {
  rj::Value* v = member(obj, key);
  // A member that is present but is not an array counts as absent.
  return v && v->IsArray() ? v : nullptr;
}

void setMember(rj::Value& obj, const char* key, rj::Value value, JsonAllocator& a) {
  // An existing member is overwritten in place and keeps its position; otherwise the key is copied
  // through the allocator and appended, so a key never appears twice.
  if (auto* v = member(obj, key)) *v = std::move(value);
  else obj.AddMember(rj::Value(key, a), std::move(value), a);
}

// A finite number from a number, or from a text that reads wholly as one (old files stored some
// coordinates as texts).
bool asNumber(const rj::Value* v, double& out) {
  if (!v) return false;
  if (v->IsNumber()) {
    out = v->GetDouble();
    return std::isfinite(out);
  }
  if (v->IsString()) {
    std::string s(v->GetString(), v->GetStringLength());
    const auto b = s.find_first_not_of(" \t\r\n");
    // An all-blank text is not a number.
    if (b == std::string::npos) return false;
    char* end = nullptr;
    out = std::strtod(s.c_str() + b, &end);
    while (end && (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')) ++end;
    // Trailing whitespace is allowed but nothing else may follow: " 12.5 " gives 12.5, "12m" gives
    // false, and "inf" or "nan" are rejected by the finiteness test.
    return end && *end == 0 && std::isfinite(out);
  }
  return false;
}

// Rungs that only introduce optional fields leave the JSON untouched; the wrapper in buildLadder
// still writes their schemaVersion.
void stamp(rj::Value&, JsonAllocator&) {}

// `prefix` followed by one or more ASCII digits and nothing else.
bool prefixedDigits(std::string_view s, std::string_view prefix) {
  // With prefix "BND": "BND12" passes, while "BND" (nothing after the prefix) and "BND1a" fail.
  if (s.size() <= prefix.size() || !s.starts_with(prefix)) return false;
  for (char c : s.substr(prefix.size()))
    if (c < '0' || c > '9') return false;
  return true;
}

// The elements of a list keyed by the text of one member, built once so that a rung looks up each
// reference in constant time. The first element with a given id wins, as a front-to-back scan would.
std::unordered_map<std::string, rj::Value*> indexById(rj::Value* list, const char* idKey) {
  std::unordered_map<std::string, rj::Value*> index;
  if (!list) return index;
  index.reserve(list->Size());
  for (auto& e : list->GetArray())
    if (rj::Value* id = member(e, idKey)) index.try_emplace(idText(*id), &e);
  return index;
}

// 12 -> 13: every point and line on a real layer, with "DETAIL" folded into "DEFAULT".
void everyEntityOnALayer(rj::Value& p, JsonAllocator& a) {
  rj::Value* layers = arrayMember(p, "layers");
  if (!layers) {
    // A missing or non-array "layers" is replaced by an empty array, so `layers` is never null
    // below.
    setMember(p, "layers", rj::Value(rj::kArrayType), a);
    layers = member(p, "layers");
  }
  // Linear scan that returns the first layer whose name matches exactly.
  auto named = [&](std::string_view name) -> rj::Value* {
    for (auto& l : layers->GetArray()) {
      rj::Value* n = member(l, "name");
      if (n && n->IsString() && std::string_view(n->GetString(), n->GetStringLength()) == name) return &l;
    }
    return nullptr;
  };
  bool renamedDetail = false;
  // DETAIL is renamed only when no DEFAULT exists; renamedDetail then moves entities on DETAIL
  // over to DEFAULT.
  if (!named("DEFAULT")) {
    if (rj::Value* detail = named("DETAIL")) {
      setMember(*detail, "name", rj::Value("DEFAULT", a), a);
      renamedDetail = true;
    }
  }
  if (!named("DEFAULT")) {
    rj::Value def(rj::kObjectType);
    def.AddMember("name", "DEFAULT", a);
    def.AddMember("hex", "#FF6B35", a);
    def.AddMember("visible", true, a);
    layers->PushBack(def, a);
    // The new DEFAULT is bubbled to the front by adjacent swaps, keeping the other layers in
    // order: [A,B] becomes [A,B,D], then [A,D,B], then [D,A,B].
    for (rj::SizeType i = layers->Size() - 1; i > 0; --i) (*layers)[i].Swap((*layers)[i - 1]);
  }
  // Collected after the rename or insertion, so the set always holds DEFAULT.
  std::set<std::string> existing;
  for (auto& l : layers->GetArray())
    if (rj::Value* n = member(l, "name"); n && n->IsString()) existing.insert(n->GetString());
  for (const char* list : {"points", "strings"}) {
    rj::Value* items = arrayMember(p, list);
    if (!items) continue;
    for (auto& e : items->GetArray()) {
      if (!e.IsObject()) continue;
      rj::Value* l = member(e, "layer");
      const bool isText = l && l->IsString();
      const std::string name = isText ? std::string(l->GetString(), l->GetStringLength()) : std::string();
      // An entity whose layer is missing, not text, or names no existing layer is put on DEFAULT;
      // one on an existing layer is left alone.
      if (isText && renamedDetail && name == "DETAIL") setMember(e, "layer", rj::Value("DEFAULT", a), a);
      else if (isText && existing.count(name)) continue;
      else setMember(e, "layer", rj::Value("DEFAULT", a), a);
    }
  }
}

// 19 -> 20: a circle carries its centre instead of naming a centre point. Old files may hold the
// centre's coordinates as texts; they are read as numbers. A centre without usable coordinates
// leaves the line as it was rather than giving the circle no centre.
void circlesCarryTheirCentre(rj::Value& p, JsonAllocator& a) {
  rj::Value* strings = arrayMember(p, "strings");
  rj::Value* points = arrayMember(p, "points");
  if (!strings || !points) return;
  std::unordered_map<std::string, rj::Value*> byId;
  // The point index is built only when some circle actually needs its centre looked up.
  bool indexed = false;
  std::set<std::string> candidates;
  for (auto& s : strings->GetArray()) {
    rj::Value* circle = member(s, "circle");
    if (!circle || !circle->IsObject()) continue;
    double cn, ce;
    // A circle that already has numeric n and e is already migrated and is skipped.
    if (asNumber(member(*circle, "n"), cn) && asNumber(member(*circle, "e"), ce)) continue;
    rj::Value* pts = arrayMember(s, "pts");
    if (!pts || pts->Empty()) continue;
    if (!indexed) byId = indexById(points, "pt"), indexed = true;
    // The first vertex of the line is taken as the id of the centre point.
    const std::string centreId = idText((*pts)[0]);
    const auto found = byId.find(centreId);
    if (found == byId.end()) continue;
    double n, e;
    if (!asNumber(member(*found->second, "n"), n) || !asNumber(member(*found->second, "e"), e)) continue;
    setMember(*circle, "n", rj::Value(n), a);
    setMember(*circle, "e", rj::Value(e), a);
    // The line stops naming the centre point once its coordinates are copied into the circle.
    pts->Clear();
    candidates.insert(centreId);
  }
  if (candidates.empty()) return;
  // A centre point still used as a vertex by any line is kept; only centre points no line
  // references any more are deleted.
  std::set<std::string> stillUsed;
  for (auto& s : strings->GetArray())
    if (rj::Value* pts = arrayMember(s, "pts"))
      for (auto& id : pts->GetArray()) {
        std::string t = idText(id);
        if (candidates.count(t)) stillUsed.insert(std::move(t));
      }
  rj::Value kept(rj::kArrayType);
  kept.Reserve(points->Size(), a);
  // Values are moved into a new array, which leaves the pointers held in byId stale; byId is not
  // used after this.
  for (auto& q : points->GetArray()) {
    rj::Value* id = member(q, "pt");
    if (id) {
      const std::string t = idText(*id);
      if (candidates.count(t) && !stillUsed.count(t)) continue;
    }
    kept.PushBack(std::move(q), a);
  }
  *points = std::move(kept);
}

// 24 -> 25: a line's hatch style becomes a hatch entity bound to the line.
void hatchesBecomeEntities(rj::Value& p, JsonAllocator& a) {
  rj::Value hatches(rj::kArrayType);
  // Existing hatches come first, so new ids continue from their count: with two existing hatches
  // the first new one is "H3".
  if (rj::Value* existing = arrayMember(p, "hatches")) hatches.CopyFrom(*existing, a);
  if (rj::Value* strings = arrayMember(p, "strings")) {
    for (auto& s : strings->GetArray()) {
      rj::Value* style = member(s, "hatch");
      rj::Value* id = member(s, "id");
      // Lines without an object style, or with an absent or null id, are skipped and keep their
      // "hatch" member.
      if (!style || !style->IsObject() || !id || id->IsNull()) continue;
      rj::Value h(rj::kObjectType);
      std::string hid = "H";
      hid += std::to_string(hatches.Size() + 1);
      h.AddMember("id", rj::Value(hid.c_str(), a), a);
      h.AddMember("boundary", rj::Value(idText(*id).c_str(), a), a);
      // Every member of the style is copied onto the hatch after id and boundary, through
      // setMember.
      for (auto& m : style->GetObject()) {
        rj::Value v;
        v.CopyFrom(m.value, a);
        setMember(h, m.name.GetString(), std::move(v), a);
      }
      hatches.PushBack(std::move(h), a);
      s.RemoveMember("hatch");
    }
  }
  if (hatches.Empty()) {
    // An empty result removes "hatches" altogether, including an empty array that was already
    // there.
    if (member(p, "hatches")) p.RemoveMember("hatches");
  } else {
    setMember(p, "hatches", std::move(hatches), a);
  }
}

// 32 -> 33: a traced hatch keeps its own ring instead of a helper line "BND…" and points "X…".
void tracedHatchesCarryRing(rj::Value& p, JsonAllocator& a) {
  rj::Value* hatches = arrayMember(p, "hatches");
  rj::Value* strings = arrayMember(p, "strings");
  if (!hatches || !strings) return;
  rj::Value* points = arrayMember(p, "points");
  std::unordered_map<std::string, rj::Value*> linesById, pointsById;
  bool indexed = false;
  std::set<std::string> traced;
  for (auto& h : hatches->GetArray()) {
    rj::Value* b = member(h, "boundary");
    if (!b) continue;
    const std::string bid = idText(*b);
    // Only hatches bound to "BND" followed by digits are treated as traced.
    if (!prefixedDigits(bid, "BND")) continue;
    if (!indexed) {
      linesById = indexById(strings, "id");
      pointsById = indexById(points, "pt");
      indexed = true;
    }
    const auto lineAt = linesById.find(bid);
    if (lineAt == linesById.end()) continue;
    rj::Value* line = lineAt->second;
    rj::Value* closed = member(*line, "closed");
    rj::Value* pts = arrayMember(*line, "pts");
    // The helper line must be closed and have at least three vertices, and the job must have
    // points.
    if (!closed || !closed->IsBool() || !closed->GetBool() || !pts || pts->Size() < 3 || !points) continue;
    rj::Value ring(rj::kArrayType);
    bool ok = true;
    for (auto& vid : pts->GetArray()) {
      const auto at = pointsById.find(idText(vid));
      double n, e;
      // Every vertex must resolve to a point with numeric n and e; otherwise the hatch keeps its
      // helper line unchanged.
      if (at == pointsById.end() || !asNumber(member(*at->second, "n"), n) || !asNumber(member(*at->second, "e"), e)) {
        ok = false;
        break;
      }
      rj::Value v(rj::kObjectType);
      v.AddMember("n", n, a);
      v.AddMember("e", e, a);
      ring.PushBack(std::move(v), a);
    }
    if (!ok) continue;
    // The boundary no longer names a line; the hatch now carries its ring of coordinates.
    setMember(h, "boundary", rj::Value("", a), a);
    setMember(h, "ring", std::move(ring), a);
    traced.insert(bid);
  }
  if (traced.empty()) return;
  // The index points into the lists about to be rebuilt: it must not be used past here.
  linesById.clear();
  pointsById.clear();
  std::set<std::string> removedVertices;
  rj::Value keptLines(rj::kArrayType);
  for (auto& s : strings->GetArray()) {
    rj::Value* id = member(s, "id");
    // Traced helper lines are dropped, and only their vertices named "X" followed by digits become
    // candidates for deletion.
    if (id && traced.count(idText(*id))) {
      if (rj::Value* pts = arrayMember(s, "pts"))
        for (auto& v : pts->GetArray()) {
          std::string t = idText(v);
          if (prefixedDigits(t, "X")) removedVertices.insert(std::move(t));
        }
      continue;
    }
    keptLines.PushBack(std::move(s), a);
  }
  *strings = std::move(keptLines);
  if (!points || removedVertices.empty()) return;
  // A candidate vertex still used by a kept line survives; the rest are removed from the points.
  std::set<std::string> stillUsed;
  for (auto& s : strings->GetArray())
    if (rj::Value* pts = arrayMember(s, "pts"))
      for (auto& v : pts->GetArray()) {
        std::string t = idText(v);
        if (removedVertices.count(t)) stillUsed.insert(std::move(t));
      }
  rj::Value keptPoints(rj::kArrayType);
  keptPoints.Reserve(points->Size(), a);
  for (auto& q : points->GetArray()) {
    if (rj::Value* id = member(q, "pt")) {
      const std::string t = idText(*id);
      if (removedVertices.count(t) && !stillUsed.count(t)) continue;
    }
    keptPoints.PushBack(std::move(q), a);
  }
  *points = std::move(keptPoints);
}

// 46 -> 47: a setup's resection becomes its general setup solution.
void setupSolutionGeneralised(rj::Value& p, JsonAllocator& a) {
  rj::Value* fb = member(p, "rawFieldbook");
  if (!fb) return;
  rj::Value* setups = arrayMember(*fb, "setups");
  if (!setups) return;
  for (auto& s : setups->GetArray()) {
    if (!s.IsObject()) continue;
    auto it = s.FindMember("resection");
    if (it == s.MemberEnd()) continue;
    // The resection value is moved out before the member is removed, which would otherwise destroy
    // it.
    rj::Value old(std::move(it->value));
    s.RemoveMember("resection");
    // A null resection is simply dropped, and no solution is added.
    if (old.IsNull()) continue;
    rj::Value sol(rj::kObjectType);
    // "kind" is set first, so a "kind" member in the old object overwrites it through setMember.
    sol.AddMember("kind", "resection", a);
    // A resection that is neither null nor an object yields a solution holding only its kind.
    if (old.IsObject())
      for (auto& m : old.GetObject()) {
        rj::Value v;
        v.CopyFrom(m.value, a);
        setMember(sol, m.name.GetString(), std::move(v), a);
      }
    setMember(s, "setupSolution", std::move(sol), a);
  }
}

std::vector<Migration> buildLadder() {
  struct R {
    const char* label;
    void (*apply)(rj::Value&, JsonAllocator&);
  };
  const R rungs[] = {
      {"lines gain arcs", stamp},
      {"job gains annotations", stamp},
      {"job gains layer states", stamp},
      {"text gains leader", stamp},
      {"job gains surface edits", stamp},
      {"job gains plan information", stamp},
      {"job gains blocks", stamp},
      {"job gains block instances", stamp},
      {"job gains code legend", stamp},
      {"job gains plot style", stamp},
      {"layers and lines gain showAnnotations", stamp},
      {"every entity on a real layer", everyEntityOnALayer},
      {"text gains dimensions", stamp},
      {"text gains font family", stamp},
      {"job gains codeset type", stamp},
      {"points and layers gain contourable", stamp},
      {"job gains text styles", stamp},
      {"lines gain circle", stamp},
      {"circles carry their centre", circlesCarryTheirCentre},
      {"job gains custom symbols", stamp},
      {"points and lines gain colour", stamp},
      {"text gains colour", stamp},
      {"lines gain hatch style", stamp},
      {"hatches become entities", hatchesBecomeEntities},
      {"job gains line schedule", stamp},
      {"text gains format", stamp},
      {"text gains line spacing", stamp},
      {"job gains coordinate schedule", stamp},
      {"job gains raw fieldbook", stamp},
      {"fieldbook shots gain purpose, setups gain method", stamp},
      {"fieldbook setups gain source file", stamp},
      {"traced hatches carry their own ring", tracedHatchesCarryRing},
      {"blocks gain hatches", stamp},
      {"entities gain drawing space", stamp},
      {"job gains layouts and viewports", stamp},
      {"hatches gain paths", stamp},
      {"hatches gain gradient", stamp},
      {"text gains runs", stamp},
      {"hatches gain opaque", stamp},
      {"text gains width factor and oblique", stamp},
      {"text gains vertical alignment", stamp},
      {"hatches gain pattern definition", stamp},
      {"lines gain dash pattern", stamp},
      {"hatches gain wipeout", stamp},
      {"fieldbook setups gain resection", stamp},
      {"setup solution generalised", setupSolutionGeneralised},
      {"entities gain draw order", stamp},
      {"points gain description, note and string name", stamp},
      {"job gains mark order", stamp},
      {"job gains pictures", stamp},
      {"pictures gain onTop", stamp},
      {"job gains print setup", stamp},
      {"layers gain breakline", stamp},
      {"points gain heightOff", stamp},
      {"layers gain heightOff", stamp},
      {"paper-space entities gain sheet", stamp},
      {"line-schedule entries gain dimsHeight", stamp},
      {"hatches gain opacity", stamp},
  };
  std::vector<Migration> out;
  // Rung order is version order: the first entry runs 1 to 2 and the nth runs n to n+1, so
  // inserting a row would shift every later version.
  int v = 1;
  for (const auto& r : rungs) {
    const int to = v + 1;
    // Each rung stamps its own version, so the driver's check can catch a rung that gets it wrong.
    out.push_back(Migration{v, to, r.label, [apply = r.apply, to](rj::Value& p, JsonAllocator& a) {
                              apply(p, a);
                              // Written after the rewrite, so the version a rung sets cannot be
                              // overridden by its own edits.
                              setMember(p, "schemaVersion", rj::Value(to), a);
                            }});
    ++v;
  }
  return out;
}

}  // namespace

const std::vector<Migration>& migrations() {
  // A function-local static is initialised once, on first call, and C++ makes that initialisation
  // thread-safe.
  static const std::vector<Migration> ladder = buildLadder();
  return ladder;
}

MigrationResult migrateProject(rj::Value& p, JsonAllocator& a) {
  return migrateProject(p, a, migrations(), SCHEMA_VERSION);
}

MigrationResult migrateProject(rj::Value& p, JsonAllocator& a, const std::vector<Migration>& ladder, int current) {
  MigrationResult r;
  if (!p.IsObject()) {
    // Such errors carry -1 because no version could be read.
    r.error = MigrationError{"Project must be a non-null object", -1};
    return r;
  }
  rj::Value* sv = member(p, "schemaVersion");
  // schemaVersion must be a finite number; a text such as "12" is rejected.
  if (!sv || !sv->IsNumber() || !std::isfinite(sv->GetDouble())) {
    r.error = MigrationError{"Project is missing a numeric schemaVersion field", -1};
    return r;
  }
  // The version met, as a whole number where it is one (a fractional or huge version is reported
  // at the nearest int).
  auto versionInt = [](double v) {
    // Out-of-range values are clamped; in range, static_cast truncates toward zero, so 12.7
    // reports 12.
    if (v >= INT_MAX) return INT_MAX;
    if (v <= INT_MIN) return INT_MIN;
    return static_cast<int>(v);
  };
  double v = sv->GetDouble();
  // Only a newer version fails; a project already at `current` skips the loop and returns with
  // nothing applied and no error.
  if (v > current) {
    r.error = MigrationError{"Project schema v" + numberAsText(v) + " is newer than this app supports (max v" +
                                 std::to_string(current) + "). Upgrade the app to load this project.",
                             versionInt(v)};
    return r;
  }
  std::unordered_map<int, const Migration*> byFrom;
  // When two rungs share a fromVersion, the first one in the ladder is used.
  for (const auto& m : ladder) byFrom.try_emplace(m.fromVersion, &m);
  // Every step climbs exactly one version, so the ladder's length bounds the climb.
  for (std::size_t steps = 0; v < current; ++steps) {
    // A fractional version finds no rung, so 12.5 fails with fromVersion 12; v0 or any negative
    // version fails because no rung starts there.
    const auto found = v == std::floor(v) ? byFrom.find(versionInt(v)) : byFrom.end();
    const std::string vt = numberAsText(v);
    // The step count guards against looping forever, should a ladder ever reach a version more
    // than once.
    if (found == byFrom.end() || steps >= ladder.size()) {
      r.error = MigrationError{"No migration registered for schema v" + vt + " → v" + numberAsText(v + 1), versionInt(v)};
      return r;
    }
    const Migration& rung = *found->second;
    // A rung that claims to skip versions or has no function is rejected before it runs.
    if (rung.toVersion != rung.fromVersion + 1 || !rung.apply) {
      r.error = MigrationError{std::string("Migration \"") + rung.label + "\" declares toVersion=" +
                                   std::to_string(rung.toVersion) + " from v" + std::to_string(rung.fromVersion),
                               rung.fromVersion};
      return r;
    }
    rung.apply(p, a);
    // The label is recorded before the check, so `applied` also names a rung that then fails.
    r.applied.emplace_back(rung.label);
    rj::Value* now = member(p, "schemaVersion");
    // The rung must itself have written a numeric schemaVersion equal to its target; missing, text
    // or null values are quoted in the error.
    if (!now || !now->IsNumber() || now->GetDouble() != rung.toVersion) {
      std::string got = "undefined";
      if (now && now->IsNumber()) got = numberAsText(now->GetDouble());
      else if (now && now->IsString()) got = std::string(now->GetString(), now->GetStringLength());
      else if (now && now->IsNull()) got = "null";
      r.error = MigrationError{std::string("Migration \"") + rung.label + "\" produced schemaVersion=" + got +
                                   " but declared toVersion=" + std::to_string(rung.toVersion),
                               rung.fromVersion};
      return r;
    }
    // Continuing from the declared target rather than from the JSON value keeps v a whole number.
    v = rung.toVersion;
  }
  return r;
}

}  // namespace varnel
