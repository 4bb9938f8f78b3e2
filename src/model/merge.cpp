/*
 * Merges imported points, lines, layers and fieldbook setups into a job. buildPointIdRemap decides
 * the fate of each id that the incoming points share with the job: keep it so the incoming point
 * replaces the job's, drop it, or mint a new id. mergePoints then applies that remap to the point
 * list, and mergeProjectInto applies the same renames to line vertices and fieldbook references.
 * mergeProjectInto also adds new layer names and appends an audit entry to a copy of the project,
 * returning it as a new job. The stats it returns feed mergeStatsSummary.
 */
#include "model/merge.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "model/json_text.h"
#include "model/json_parse.h"

namespace varnel {

const char* collisionStrategyName(PointIdCollisionStrategy s) {
  switch (s) {
    case PointIdCollisionStrategy::overwrite: return "overwrite";
    case PointIdCollisionStrategy::prefix: return "prefix";
    case PointIdCollisionStrategy::suffix: return "suffix";
    case PointIdCollisionStrategy::continue_: return "continue";
    case PointIdCollisionStrategy::skip: return "skip";
  }
  // Reached only for a value outside the five enumerators, which is named as overwrite.
  return "overwrite";
}

// The inverse of collisionStrategyName, found by trying each strategy: "continue" gives continue_
// and an unknown name gives none.
std::optional<PointIdCollisionStrategy> collisionStrategyFromName(std::string_view name) {
  for (auto s : {PointIdCollisionStrategy::overwrite, PointIdCollisionStrategy::prefix, PointIdCollisionStrategy::suffix,
                 PointIdCollisionStrategy::continue_, PointIdCollisionStrategy::skip})
    if (name == collisionStrategyName(s)) return s;
  return std::nullopt;
}

bool idRisesFrom(std::string_view prev, std::string_view id) {
  // Accepts only canonical whole numbers: digits only, at most 18 of them, and no leading zero
  // except "0" itself. So "01" and "A1" fail.
  if (id.empty() || id.size() > 18 || (id[0] == '0' && id.size() > 1)) return false;
  for (char c : id)
    if (c < '0' || c > '9') return false;
  if (prev.empty()) return true;
  // Compares by length, then by text, which for canonical digits is numeric order: "99" < "100"
  // and "119" < "120". The first id, with an empty prev, always passes.
  return id.size() != prev.size() ? id.size() > prev.size() : id > prev;
}

namespace {

// Ids of a point list, as views into the list (which must outlive the set).
std::unordered_set<std::string_view> idSet(const PVec<Point>& points) {
  std::unordered_set<std::string_view> s;
  s.reserve(points.size());
  points.forEach([&](const Point& p) { s.insert(p.pt.view()); });
  return s;
}

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Always keeps one digit: "007" becomes "7" and "000" becomes "0".
std::string_view stripZeros(std::string_view s) {
  while (s.size() > 1 && s.front() == '0') s.remove_prefix(1);
  return s;
}

// Compares two digit strings without leading zeros by value.
bool lessNumber(std::string_view a, std::string_view b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Adds one to a digit string (ids may be longer than any integer type holds).
std::string increment(std::string s) {
  // Carries from the right: "129" becomes "130", and "999" becomes all zeros, which then takes a
  // leading "1" to give "1000".
  for (std::size_t i = s.size(); i-- > 0;) {
    if (s[i] != '9') {
      ++s[i];
      return s;
    }
    s[i] = '0';
  }
  return "1" + s;
}

}  // namespace

std::vector<std::string> findCollidingIds(const PVec<Point>& jobPoints, const PVec<Point>& incoming) {
  std::vector<std::string> out;
  // Each colliding id is reported once, in the order of its first incoming occurrence.
  if (jobPoints.empty() || incoming.empty()) return out;
  const auto job = idSet(jobPoints);
  std::unordered_set<std::string_view> seen;
  incoming.forEach([&](const Point& p) {
    const std::string_view id = p.pt.view();
    if (job.count(id) && seen.insert(id).second) out.emplace_back(id);
  });
  return out;
}

PointIdRemap buildPointIdRemap(const PVec<Point>& jobPoints, const PVec<Point>& incoming,
                               PointIdCollisionStrategy strategy, std::optional<std::string_view> text) {
  PointIdRemap r;
  const std::vector<std::string> colliding = findCollidingIds(jobPoints, incoming);
  // Overwrite needs no remap, since mergePoints replaces the job's point that has the same id.
  if (colliding.empty() || strategy == PointIdCollisionStrategy::overwrite) return r;
  if (strategy == PointIdCollisionStrategy::skip) {
    r.drop.insert(colliding.begin(), colliding.end());
    return r;
  }
  // Taken: the job's ids, every incoming id, and each id as it is minted.
  std::unordered_set<std::string_view> taken = idSet(jobPoints);
  incoming.forEach([&](const Point& p) { taken.insert(p.pt.view()); });
  // A deque keeps its elements in place on push_back, so the views stored in `taken` stay valid.
  std::deque<std::string> minted;  // owns the texts the taken set views
  auto mint = [&](const std::string& oldId, std::string id) {
    minted.push_back(std::move(id));
    taken.insert(minted.back());
    r.rename.emplace(oldId, minted.back());
  };

  if (strategy == PointIdCollisionStrategy::continue_) {
    // The numeric maximum of the job's all-digit ids, compared with leading zeros stripped. Other
    // ids are ignored, and a job with no numeric id continues from "1".
    std::string_view highest = "0";
    jobPoints.forEach([&](const Point& p) {
      const std::string_view id = p.pt.view();
      if (allDigits(id) && lessNumber(highest, stripZeros(id))) highest = stripZeros(id);
    });
    // For example, with job ids 1 to 120 and colliding ids "5" and "9", the first candidate is
    // "121". If an incoming point already uses "121", "5" becomes "122", and "9" then gets the
    // next free number.
    std::string candidate = increment(std::string(highest));
    for (const std::string& id : colliding) {
      while (taken.count(candidate)) candidate = increment(std::move(candidate));
      mint(id, candidate);
      candidate = increment(std::move(candidate));
    }
    return r;
  }

  const bool prefix = strategy == PointIdCollisionStrategy::prefix;
  const std::string affix =
      text && !text->empty() ? std::string(*text) : std::string(prefix ? DEFAULT_ID_PREFIX : DEFAULT_ID_SUFFIX);
  for (const std::string& id : colliding) {
    const std::string base = prefix ? affix + id : id + affix;
    std::string candidate = base;
    // With suffix "b" and id "7", the base is "7b". If "7b" is taken the candidates go on as
    // "7b2", "7b3", and so on.
    for (unsigned k = 2; taken.count(candidate); ++k) candidate = base + std::to_string(k);
    mint(id, std::move(candidate));
  }
  return r;
}

namespace {

std::string base36(std::int64_t ms) {
  std::string b;
  // Non-positive values give "0". Digits run 0 to 9, then a to z, so 71 = 1 × 36 + 35 gives "1z".
  if (ms <= 0) return "0";
  while (ms > 0) {
    b.push_back("0123456789abcdefghijklmnopqrstuvwxyz"[ms % 36]);
    ms /= 36;
  }
  std::reverse(b.begin(), b.end());
  return b;
}

const std::string* lookup(const std::unordered_map<std::string, std::string>& m, std::string_view id) {
  if (m.empty()) return nullptr;
  auto it = m.find(std::string(id));
  return it == m.end() ? nullptr : &it->second;
}

void renameValue(rapidjson::Value& v, const PointIdRemap& remap, rapidjson::Document::AllocatorType& a) {
  std::string key;
  // Numeric references are matched through numberAsText, so 12 and 12.0 both find the id "12". A
  // renamed reference becomes a string, and other value types are left alone.
  if (v.IsString()) key.assign(v.GetString(), v.GetStringLength());
  else if (v.IsNumber()) key = numberAsText(v.GetDouble());
  else return;
  if (const std::string* to = lookup(remap.rename, key)) v.SetString(to->data(), static_cast<rapidjson::SizeType>(to->size()), a);
}

// The job's fieldbook with the incoming setups appended, their point references renamed. None when
// there is nothing to change (or a fieldbook cannot be read, which the project reader never lets in).
std::optional<std::string> mergeFieldbooks(const RawJson& jobBook, const RawJson& incomingBook, const PointIdRemap& remap) {
  // Nothing is returned when the incoming book is missing or unreadable, or has no non-empty
  // setups array, or when the job's book cannot be read or holds a non-array "setups".
  if (!incomingBook.has()) return std::nullopt;
  const int flags = rapidjson::kParseFullPrecisionFlag | rapidjson::kParseIterativeFlag;
  rapidjson::Document in;
  const bool inParsed = parseJson<flags>(in, incomingBook.text.view());
  if (!inParsed || !in.IsObject()) return std::nullopt;
  auto inSetups = in.FindMember("setups");
  if (inSetups == in.MemberEnd() || !inSetups->value.IsArray() || inSetups->value.Empty()) return std::nullopt;

  rapidjson::Document out;
  if (jobBook.has()) {
    const bool outParsed = parseJson<flags>(out, jobBook.text.view());
    if (!outParsed || !out.IsObject()) return std::nullopt;
  } else {
    // A job without a fieldbook starts from an empty object, which gets a "setups" array just
    // below.
    out.SetObject();
  }
  auto& a = out.GetAllocator();
  auto setups = out.FindMember("setups");
  if (setups == out.MemberEnd()) {
    out.AddMember("setups", rapidjson::Value(rapidjson::kArrayType), a);
    setups = out.FindMember("setups");
  }
  if (!setups->value.IsArray()) return std::nullopt;
  for (auto& s : inSetups->value.GetArray()) {
    // A deep copy into out's allocator, because `in` and its memory go away when this function
    // returns.
    rapidjson::Value copy(s, a);
    if (copy.IsObject()) {
      // Only station, backsight, each control point and each shot target are renamed. Dropped ids
      // are not in the rename map, so they keep their text and point at the job's own point.
      for (const char* k : {"station", "backsight"}) {
        auto m = copy.FindMember(k);
        if (m != copy.MemberEnd()) renameValue(m->value, remap, a);
      }
      auto cp = copy.FindMember("controlPoints");
      if (cp != copy.MemberEnd() && cp->value.IsArray())
        for (auto& v : cp->value.GetArray()) renameValue(v, remap, a);
      auto shots = copy.FindMember("shots");
      if (shots != copy.MemberEnd() && shots->value.IsArray())
        for (auto& shot : shots->value.GetArray()) {
          if (!shot.IsObject()) continue;
          auto t = shot.FindMember("target");
          if (t != shot.MemberEnd()) renameValue(t->value, remap, a);
        }
    }
    // Incoming setups follow the job's existing ones, in their incoming order.
    setups->value.PushBack(copy, a);
  }
  rapidjson::StringBuffer buf;
  rapidjson::Writer<rapidjson::StringBuffer> w(buf);
  out.Accept(w);
  // The whole merged book is written out compactly, including the job's original part.
  return std::string(buf.GetString(), buf.GetSize());
}

// Open addressing over item indices, looked up by id through `idOf(index)`: no node or key copy
// per id, which matters when a million points arrive.
template <class IdOf>
class IdTable {
 public:
  static constexpr std::size_t kEmpty = SIZE_MAX;
  // The capacity is a power of two of at least twice `expected` and never below 16, so masking
  // with size - 1 replaces a modulo. For example, an expected 100 gives 256.
  IdTable(IdOf idOf, std::size_t expected) : idOf_(idOf) {
    std::size_t cap = 16;
    while (cap < expected * 2) cap <<= 1;
    slots_.assign(cap, kEmpty);
  }
  // The index filed under this id, or kEmpty after filing `next` under it.
  std::size_t findOrAdd(std::string_view id, std::size_t next) {
    // The table grows before it is half full, which keeps probe chains short and always leaves an
    // empty slot, so the probe loops end.
    if (count_ * 2 >= slots_.size()) grow();
    std::size_t h = hash_(id) & (slots_.size() - 1);
    while (slots_[h] != kEmpty) {
      // Linear probing. Keys are compared through idOf, so the table stores nothing but indices.
      if (idOf_(slots_[h]) == id) return slots_[h];
      h = (h + 1) & (slots_.size() - 1);
    }
    // The caller must make `next` resolvable through idOf right after this call, since later
    // probes and grow() look its id up.
    slots_[h] = next;
    ++count_;
    return kEmpty;
  }

 private:
  void grow() {
    // Doubles the slots and re-files every index. No equality test is needed, because the filed
    // ids are already distinct.
    std::vector<std::size_t> old(slots_.size() * 2, kEmpty);
    old.swap(slots_);
    for (std::size_t at : old) {
      if (at == kEmpty) continue;
      std::size_t h = hash_(idOf_(at)) & (slots_.size() - 1);
      while (slots_[h] != kEmpty) h = (h + 1) & (slots_.size() - 1);
      slots_[h] = at;
    }
  }
  IdOf idOf_;
  std::vector<std::size_t> slots_;
  std::size_t count_ = 0;
  std::hash<std::string_view> hash_;
};
template <class IdOf>
IdTable<IdOf> makeIdTable(IdOf idOf, std::size_t expected) {
  return IdTable<IdOf>(idOf, expected);
}


struct PointMerge {
  PVec<Point> points;
  // `added` counts appended points, and `replaced` counts job positions that took an incoming
  // point.
  std::size_t added = 0, replaced = 0;
};

// Points: replace in place by id, else append; an id repeated among the incoming points keeps its
// first place and takes the last values.
PointMerge mergePoints(const PVec<Point>& jobPoints, const PVec<Point>& incoming, const PointIdRemap& remap) {
  PointMerge out{jobPoints, 0, 0};
  if (incoming.empty()) return out;
  auto renamed = [&](const Str& id) -> Str {
    if (const std::string* to = lookup(remap.rename, id.view())) return Str(*to);
    return id;
  };

  // The common import into a job without points (a new job from a file): when the incoming ids are
  // all distinct, the incoming list itself becomes the job's, shared rather than copied.
  if (jobPoints.empty() && remap.rename.empty() && remap.drop.empty()) {
    // Whole numbers in rising order (the usual export) cannot repeat; anything else is checked by id.
    bool distinct = true;
    std::string_view prev;
    incoming.forEach([&](const Point& p) {
      // One pass proves distinct ids when every id is a canonical number larger than the one
      // before, as in "1", "2", "10". Any other id, such as "A1" or "01", or a repeat, falls back
      // to the table check.
      if (distinct && !idRisesFrom(prev, p.pt.view())) distinct = false;
      prev = p.pt.view();
    });
    if (!distinct) {
      distinct = true;
      auto seen = makeIdTable([&](std::size_t i) { return incoming[i].pt.view(); }, incoming.size());
      std::size_t i = 0;
      incoming.forEach([&](const Point& p) {
        // A non-empty result means the id was already filed, so it is a duplicate.
        if (distinct && seen.findOrAdd(p.pt.view(), i) != SIZE_MAX) distinct = false;
        ++i;
      });
    }
    if (distinct) {
      out.points = incoming;
      out.added = incoming.size();
      return out;
    }
  }

  std::unordered_map<std::string_view, std::size_t> jobIndex;
  jobIndex.reserve(jobPoints.size());
  {
    std::size_t i = 0;
    jobPoints.forEach([&](const Point& p) { jobIndex.emplace(p.pt.view(), i++); });
  }
  std::unordered_map<std::size_t, Point> replacements;
  std::vector<Point> appended;
  appended.reserve(incoming.size());
  auto appendedIndex = makeIdTable([&](std::size_t i) { return appended[i].pt.view(); }, incoming.size());
  incoming.forEach([&](const Point& p) {
    // Points with dropped ids are left out altogether.
    if (!remap.drop.empty() && remap.drop.count(std::string(p.pt.view()))) return;
    Point q = p;
    q.pt = renamed(p.pt);
    auto j = jobIndex.empty() ? jobIndex.end() : jobIndex.find(q.pt.view());
    if (j != jobIndex.end()) {
      // A later incoming point with the same job id overrides the earlier one, so the last values
      // win.
      replacements.insert_or_assign(j->second, std::move(q));
      return;
    }
    const std::size_t at = appendedIndex.findOrAdd(q.pt.view(), appended.size());
    // A repeated new id keeps its first place and takes the later values. For example, incoming
    // a(1), b, a(2) append as [a(2), b].
    if (at == SIZE_MAX) appended.push_back(std::move(q));
    else appended[at] = std::move(q);
  });
  out.added = appended.size();
  out.replaced = replacements.size();

  if (!replacements.empty()) {
    std::size_t i = 0;
    bool hit = false;
    // replacements is keyed by position in forEach order, so i must advance once per element in
    // that same order.
    out.points = out.points.map(
        [&](const Point& x) {
          auto r = replacements.find(i++);
          hit = r != replacements.end();
          return hit ? r->second : x;
        },
        [&](const Point&, const Point&) { return hit; });
  }
  if (!appended.empty()) {
    // Appending one by one copies the chunk table each time; past a few points a rebuild is cheaper.
    const std::size_t chunks = out.points.size() / PVec<Point>::kChunk + 1;
    // Appending one by one costs about appended × chunks, while a rebuild costs about the full
    // size. For example, 10 points onto a 5-chunk list cost 50, which is within size + 4096, so
    // they are pushed one at a time.
    if (appended.size() * chunks <= out.points.size() + 4096) {
      for (auto& q : appended) out.points = out.points.push_back(std::move(q));
    } else {
      PVec<Point>::Builder b;
      b.reserve(out.points.size() + appended.size());
      out.points.forEach([&](const Point& x) { b.push_back(x); });
      for (auto& q : appended) b.push_back(std::move(q));
      out.points = b.finish();
    }
  }
  return out;
}

}  // namespace

MergeResult mergeProjectInto(const Job& job, const IncomingData& incoming, PointIdCollisionStrategy strategy,
                             std::optional<std::string_view> text, std::string_view action, const Clock& clock) {
  MergeResult res{job, {}};
  // With nothing incoming the job comes back unchanged, without an audit entry.
  if (incoming.points.empty() && incoming.strings.empty() && !incoming.rawFieldbook.has()) return res;
  const Project& old = *job;
  const PointIdRemap remap = buildPointIdRemap(old.points, incoming.points, strategy, text);
  auto renamed = [&](const Str& id) -> Str {
    if (const std::string* to = lookup(remap.rename, id.view())) return Str(*to);
    return id;
  };

  Project p = old;
  PointMerge pm = mergePoints(old.points, incoming.points, remap);
  p.points = std::move(pm.points);
  res.stats.added = pm.added;
  res.stats.replaced = pm.replaced;
  // Skipped and renamed count distinct ids, not incoming points.
  res.stats.skipped = remap.drop.size();
  res.stats.renamed = remap.rename.size();

  // Lines: vertices through the renames (a skipped id keeps its text and so finds the job's own
  // point); an id already used by a line gets a fresh one.
  if (!incoming.strings.empty()) {
    std::unordered_set<std::string> lineIds;
    old.strings.forEach([&](const SurveyString& s) { lineIds.insert(s.id.str()); });
    // Fresh line ids share one time stamp in base 36 plus a counter. At time 71 they would run
    // "IMP1z-0", "IMP1z-1", and so on, skipping any id already in use.
    const std::string stamp = "IMP" + base36(clock.nowMs()) + "-";
    std::size_t counter = 0;
    std::vector<SurveyString> lines;
    lines.reserve(old.strings.size() + incoming.strings.size());
    old.strings.forEach([&](const SurveyString& s) { lines.push_back(s); });
    incoming.strings.forEach([&](const SurveyString& s) {
      SurveyString t = s;
      for (Str& v : t.pts) v = renamed(v);
      // A line gets a fresh id if it has none, or if its id is used by a job line or an earlier
      // incoming line.
      if (!t.id.has() || lineIds.count(t.id.str())) {
        std::string id;
        do id = stamp + std::to_string(counter++);
        while (lineIds.count(id));
        t.id = Str(id);
      }
      lineIds.insert(t.id.str());
      lines.push_back(std::move(t));
    });
    p.strings = PVec<SurveyString>::fromVector(std::move(lines));
  }

  // Layers: a same-named layer stays the job's own.
  {
    std::unordered_set<std::string> names;
    old.layers.forEach([&](const Layer& l) { names.insert(l.name.str()); });
    incoming.layers.forEach([&](const Layer& l) {
      // Only names not yet seen are added, so a name repeated among the incoming layers also keeps
      // its first layer.
      if (names.insert(l.name.str()).second) p.layers = p.layers.push_back(l);
    });
  }

  // The job's fieldbook text changes only when mergeFieldbooks produced a merged book.
  if (auto book = mergeFieldbooks(old.rawFieldbook, incoming.rawFieldbook, remap)) p.rawFieldbook.text = Str(*book);

  const std::string now = isoTimestamp(clock.nowMs());
  p.modified = Str(now);
  // For example "+3 new, 2 replaced, 1 skipped (6 point(s), 0 line(s) incoming)".
  std::string detail = "+" + std::to_string(res.stats.added) + " new, " + std::to_string(res.stats.replaced) + " replaced";
  if (res.stats.skipped) detail += ", " + std::to_string(res.stats.skipped) + " skipped";
  if (res.stats.renamed) detail += ", " + std::to_string(res.stats.renamed) + " renamed";
  detail += " (" + std::to_string(incoming.points.size()) + " point(s), " + std::to_string(incoming.strings.size()) +
            " line(s) incoming)";
  AuditEntry entry;
  entry.ts = Str(now);
  entry.action = Str(action);
  entry.detail = Str(detail);
  p.audit = p.audit.push_back(std::move(entry));
  res.job = makeJob(std::move(p));
  return res;
}

// The "new" count always appears, even at zero. Added 3 and renamed 2 gives "3 new, 2 renumbered".
std::string mergeStatsSummary(const MergeStats& s) {
  std::string out = std::to_string(s.added) + " new";
  if (s.replaced) out += ", " + std::to_string(s.replaced) + " replaced";
  if (s.skipped) out += ", " + std::to_string(s.skipped) + " skipped";
  if (s.renamed) out += ", " + std::to_string(s.renamed) + " renumbered";
  return out;
}

std::vector<Layer> layersNamedByPoints(const Project& job, const PVec<Point>& points, const PVec<Layer>& incomingLayers) {
  std::unordered_set<std::string> names;
  // Starts from the job's layers plus the incoming layers with new names, so the colour indices
  // for layers made here continue after theirs.
  std::size_t count = job.layers.size();
  job.layers.forEach([&](const Layer& l) { names.insert(l.name.str()); });
  incomingLayers.forEach([&](const Layer& l) {
    if (names.insert(l.name.str()).second) ++count;
  });
  std::vector<Layer> out;
  points.forEach([&](const Point& p) {
    if (!p.layer.has() || p.layer.empty()) return;
    // Each new layer name is made once, for its first point. Names already held by the job or the
    // incoming layers make nothing.
    if (!names.insert(p.layer.str()).second) return;
    Layer l;
    l.name = p.layer;
    l.hex = Str(nextLayerHex(count++));
    l.visible = true;
    out.push_back(std::move(l));
  });
  return out;
}

}  // namespace varnel
