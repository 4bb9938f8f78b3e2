/*
 * Reads, writes and queries the remembered column mappings, one per column count, kept as JSON
 * text in the settings store. csvMemoryFromJson checks each stored entry with readEntry and drops
 * any that fail, and csvMemoryToJson writes the keyed "shapes" form back. csvMemoryWithEntry
 * reads, replaces one count's entry and rewrites. pickForFile tries delimiters against the stored
 * entries through entryFor, which also needs an entry to map a position. loadCsvMemory and
 * saveCsvMemory wrap the store's read and write and catch every exception.
 */
#include "io/csv/csv_memory.h"

#include <algorithm>
#include <charconv>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "model/json_text.h"
#include "model/json_parse.h"

namespace varnel {

namespace {

// An entry needs a "roles" array of 1 to MAX_COLS known role names ("_skip" included) and a
// boolean "hasHeader"; any other failure drops the whole entry.
std::optional<CsvMappingEntry> readEntry(const rapidjson::Value& v) {
  if (!v.IsObject()) return std::nullopt;
  auto roles = v.FindMember("roles");
  auto header = v.FindMember("hasHeader");
  if (roles == v.MemberEnd() || !roles->value.IsArray()) return std::nullopt;
  if (header == v.MemberEnd() || !header->value.IsBool()) return std::nullopt;
  const auto& arr = roles->value;
  if (arr.Size() < 1 || arr.Size() > MAX_COLS) return std::nullopt;
  CsvMappingEntry e;
  for (const auto& r : arr.GetArray()) {
    if (!r.IsString()) return std::nullopt;
    auto role = csvRoleFromName(std::string_view(r.GetString(), r.GetStringLength()));
    if (!role) return std::nullopt;
    e.roles.push_back(*role);
  }
  e.hasHeader = header->value.GetBool();
  auto delim = v.FindMember("delim");
  // A missing, non-string or unknown "delim" all leave the delimiter as comma.
  if (delim != v.MemberEnd() && delim->value.IsString())
    e.delim = csvDelimiterFromName(std::string_view(delim->value.GetString(), delim->value.GetStringLength()))
                  .value_or(CsvDelimiter::comma);
  return e;
}

bool mapsPosition(const CsvMappingEntry& e) {
  auto has = [&](CsvRole r) { return std::find(e.roles.begin(), e.roles.end(), r) != e.roles.end(); };
  return (has(CsvRole::n) && has(CsvRole::e)) || (has(CsvRole::lat) && has(CsvRole::lon));
}

}  // namespace

CsvMemory csvMemoryFromJson(std::string_view json) {
  CsvMemory m;
  if (json.empty()) return m;
  rapidjson::Document d;
  // The iterative parser keeps its nesting on the heap rather than the call stack, and the
  // encoding is validated before any text is used.
  const bool dParsed =
      parseJson<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(d, json);
  if (!dParsed || !d.IsObject()) return m;
  auto roles = d.FindMember("roles");
  // A top-level "roles" array marks the single-entry form. It is filed under its own width, any
  // "shapes" member is then ignored, and an entry that fails readEntry leaves the memory empty.
  if (roles != d.MemberEnd() && roles->value.IsArray()) {
    if (auto e = readEntry(d)) m[e->roles.size()] = std::move(*e);
    return m;
  }
  auto shapes = d.FindMember("shapes");
  if (shapes == d.MemberEnd() || !shapes->value.IsObject()) return m;
  for (const auto& member : shapes->value.GetObject()) {
    const std::string_view key(member.name.GetString(), member.name.GetStringLength());
    std::size_t count = 0;
    auto r = std::from_chars(key.data(), key.data() + key.size(), count);
    // The key must be decimal digits only: "06" reads as 6, but "+6", " 6" and "6a" are skipped. A
    // later key with the same value replaces an earlier one.
    if (key.empty() || r.ec != std::errc() || r.ptr != key.data() + key.size()) continue;
    if (count < 1 || count > MAX_COLS) continue;
    auto e = readEntry(member.value);
    if (!e || e->roles.size() != count) continue;
    m[count] = std::move(*e);
  }
  return m;
}

std::string csvMemoryToJson(const CsvMemory& memory) {
  // The map iterates in ascending column count, so keys come out in numeric order; an empty memory
  // writes {"shapes":{}}.
  std::string s = "{\"shapes\":{";
  bool first = true;
  for (const auto& [count, e] : memory) {
    if (!first) s += ',';
    first = false;
    appendJsonString(s, std::to_string(count));
    s += ":{\"roles\":[";
    for (std::size_t i = 0; i < e.roles.size(); ++i) {
      if (i) s += ',';
      appendJsonString(s, csvRoleName(e.roles[i]));
    }
    s += "],\"hasHeader\":";
    s += e.hasHeader ? "true" : "false";
    s += ",\"delim\":";
    appendJsonString(s, csvDelimiterName(e.delim));
    s += '}';
  }
  s += "}}";
  return s;
}

std::optional<std::string> csvMemoryWithEntry(std::string_view json, const CsvMappingEntry& entry) {
  if (entry.roles.empty() || entry.roles.size() > MAX_COLS) return std::nullopt;
  // Unreadable stored text gives an empty memory, so the result then holds only this entry.
  CsvMemory m = csvMemoryFromJson(json);
  m[entry.roles.size()] = entry;
  return csvMemoryToJson(m);
}

std::optional<CsvMappingEntry> entryFor(const CsvMemory& memory, std::size_t count) {
  auto it = memory.find(count);
  if (it == memory.end() || it->second.roles.size() != count || !mapsPosition(it->second)) return std::nullopt;
  return it->second;
}

CsvPick pickForFile(const CsvMemory& memory, CsvDelimiter detected,
                    const std::function<std::size_t(CsvDelimiter)>& columnCount) {
  std::vector<CsvDelimiter> candidates;
  // Example: entries 3 on comma and 6 on tab with semicolon detected give candidates comma, tab,
  // semicolon. The first candidate whose column count finds an entry on that same delimiter wins.
  for (const auto& [count, e] : memory)  // ascending column count
    if (std::find(candidates.begin(), candidates.end(), e.delim) == candidates.end()) candidates.push_back(e.delim);
  if (std::find(candidates.begin(), candidates.end(), detected) == candidates.end()) candidates.push_back(detected);
  for (CsvDelimiter d : candidates) {
    auto e = entryFor(memory, columnCount(d));
    if (e && e->delim == d) return {d, std::move(e)};
  }
  // With no candidate accepted, the detected delimiter is used with no remembered entry.
  return {detected, std::nullopt};
}

CsvMemory loadCsvMemory(const SettingsRead& read) {
  try {
    auto text = read(CSV_IMPORT_MAPPING_KEY);
    return text ? csvMemoryFromJson(*text) : CsvMemory{};
  } catch (...) {
    return {};
  }
}

void saveCsvMemory(const CsvMappingEntry& entry, const SettingsRead& read, const SettingsWrite& write) {
  try {
    // A store that cannot be read is not written either: a blind write would forget every other
    // remembered shape.
    const std::optional<std::string> old = read(CSV_IMPORT_MAPPING_KEY);
    // A store that has no value yet gives an empty view, so only this entry is written; an entry
    // with no roles or more than MAX_COLS writes nothing.
    if (auto text = csvMemoryWithEntry(old ? std::string_view(*old) : std::string_view(), entry))
      write(CSV_IMPORT_MAPPING_KEY, *text);
  } catch (...) {
  }
}

}  // namespace varnel
