/*
 * Pure functions over a vector of `RecentFile` kept as a pinned block followed by an ordinary
 * block. `addRecent` and `setPinned` each build a new list from the old one, and `trimRecent` caps
 * both blocks. `parseRecent` and `serializeRecent` turn the list into and out of a JSON array.
 * `loadRecent` and `saveRecent` move that text through the settings store under
 * `RECENT_FILES_KEY`. The block order and the caps hold after every function here, including after
 * a parse of hand-edited text.
 */
#include "store/recent.h"

#include <rapidjson/document.h>

#include <algorithm>

#include "model/json_text.h"
#include "model/json_parse.h"

namespace varnel {

// `find_last_of` with both separators handles mixed paths: "C:\docs/a\b.vnl" gives "b.vnl". A path
// ending in a separator gives an empty name.
std::string baseName(std::string_view path) {
  const auto cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::vector<RecentFile> pinnedFiles(const std::vector<RecentFile>& list) {
  std::vector<RecentFile> out;
  for (const auto& r : list)
    if (r.pinned) out.push_back(r);
  return out;
}

std::vector<RecentFile> unpinnedFiles(const std::vector<RecentFile>& list) {
  std::vector<RecentFile> out;
  for (const auto& r : list)
    if (!r.pinned) out.push_back(r);
  return out;
}

// Order inside each block is kept and only the tail is cut. With ten ordinary entries, the first
// eight (the newest) stay.
std::vector<RecentFile> trimRecent(const std::vector<RecentFile>& list) {
  std::vector<RecentFile> pinned = pinnedFiles(list), plain = unpinnedFiles(list);
  if (pinned.size() > PINNED_MAX) pinned.resize(PINNED_MAX);
  if (plain.size() > RECENT_MAX) plain.resize(RECENT_MAX);
  pinned.insert(pinned.end(), plain.begin(), plain.end());
  return pinned;
}

bool isPinned(const std::vector<RecentFile>& list, std::string_view path) {
  return std::any_of(list.begin(), list.end(), [&](const RecentFile& r) { return r.pinned && r.path == path; });
}

// The new entry counts toward RECENT_MAX, so at most seven older ordinary entries follow it. Older
// entries with the same path are skipped, so a reopened file moves to the front instead of
// appearing twice.
std::vector<RecentFile> addRecent(const std::vector<RecentFile>& list, const RecentFile& entry) {
  if (entry.path.empty()) return list;
  if (isPinned(list, entry.path)) {
    std::vector<RecentFile> out = list;
    // Every pinned entry with that path takes the new name, in case a hand-edited list holds it
    // twice.
    for (auto& r : out)
      if (r.pinned && r.path == entry.path) r.name = entry.name;
    return out;
  }
  std::vector<RecentFile> out = pinnedFiles(list);
  if (out.size() > PINNED_MAX) out.resize(PINNED_MAX);
  RecentFile fresh = entry;
  fresh.pinned = false;
  out.push_back(std::move(fresh));
  // This counts the entry just pushed, which is why the loop stops when `plain` reaches RECENT_MAX
  // rather than going past it.
  std::size_t plain = 1;
  for (const auto& r : list) {
    if (r.pinned || r.path == entry.path) continue;
    if (plain == RECENT_MAX) break;
    out.push_back(r);
    ++plain;
  }
  return out;
}

std::vector<RecentFile> setPinned(const std::vector<RecentFile>& list, std::string_view path, bool pinned) {
  // Only the first entry with this path decides the current state and supplies the moved record.
  auto it = std::find_if(list.begin(), list.end(), [&](const RecentFile& r) { return r.path == path; });
  if (it == list.end() || it->pinned == pinned) return list;
  std::vector<RecentFile> pins = pinnedFiles(list), plain = unpinnedFiles(list);
  RecentFile moved = *it;
  moved.pinned = pinned;
  // A pin beyond the limit would be trimmed away at once, taking the entry out of the list.
  if (pinned && pins.size() >= PINNED_MAX) return list;
  auto drop = [&](std::vector<RecentFile>& v) {
    v.erase(std::remove_if(v.begin(), v.end(), [&](const RecentFile& r) { return r.path == path; }), v.end());
  };
  // Every copy of the path leaves both blocks before the moved record goes back in once, so
  // duplicates collapse into a single entry.
  drop(pins);
  drop(plain);
  if (pinned) pins.push_back(std::move(moved));
  else plain.insert(plain.begin(), std::move(moved));
  pins.insert(pins.end(), plain.begin(), plain.end());
  // Unpinning into a full ordinary block pushes its oldest entry off the end here. For example, a
  // ninth ordinary entry is dropped.
  return trimRecent(pins);
}

std::vector<RecentFile> togglePinned(const std::vector<RecentFile>& list, std::string_view path) {
  return setPinned(list, path, !isPinned(list, path));
}

// Full precision is requested from the parser, but only strings and the `true` literal are read,
// so numbers in the text are ignored.
std::vector<RecentFile> parseRecent(std::string_view text) {
  rapidjson::Document d;
  const bool dParsed = parseJson<rapidjson::kParseFullPrecisionFlag>(d, text);
  if (!dParsed || !d.IsArray()) return {};
  std::vector<RecentFile> out;
  for (const auto& v : d.GetArray()) {
    if (!v.IsObject()) continue;
    auto p = v.FindMember("path"), n = v.FindMember("name"), pin = v.FindMember("pinned");
    if (p == v.MemberEnd() || n == v.MemberEnd() || !p->value.IsString() || !n->value.IsString()) continue;
    RecentFile r;
    r.path.assign(p->value.GetString(), p->value.GetStringLength());
    r.name.assign(n->value.GetString(), n->value.GetStringLength());
    // A `"pinned": 1` or `"pinned": "true"` counts as unpinned.
    r.pinned = pin != v.MemberEnd() && pin->value.IsTrue();
    out.push_back(std::move(r));
  }
  // The parse keeps duplicate paths; it only reimposes the block caps.
  return trimRecent(out);
}

std::string serializeRecent(const std::vector<RecentFile>& list) {
  std::string s = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Elements are written in list order, so the pinned block comes back first when the text is
    // parsed again.
    s += i ? ",{\"path\":" : "{\"path\":";
    appendJsonString(s, list[i].path);
    s += ",\"name\":";
    appendJsonString(s, list[i].name);
    // An unpinned entry omits the key, which the parser reads back as false.
    if (list[i].pinned) s += ",\"pinned\":true";
    s += "}";
  }
  s += "]";
  return s;
}

std::vector<RecentFile> loadRecent(KeyValueStore& settings) {
  auto text = settings.get(RECENT_FILES_KEY);
  return text ? parseRecent(*text) : std::vector<RecentFile>{};
}

// Whatever `set` returns is not checked.
void saveRecent(KeyValueStore& settings, const std::vector<RecentFile>& list) {
  settings.set(RECENT_FILES_KEY, serializeRecent(list));
}

}  // namespace varnel
