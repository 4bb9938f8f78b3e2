// The CSV import memory: one remembered column mapping per column count on this machine, kept in the
// settings store under "varnel.csvImportMapping" (never in the job: a mapping describes a surveyor's
// instrument exports, not a job).
//
// Stored form: {"shapes": {"6": {"roles": [...], "hasHeader": true, "delim": "tab"}, ...}}. The older
// single-entry form, a bare entry object, is still read and filed under its own column count.
//
// The functions here are pure over the stored JSON text; loadCsvMemory/saveCsvMemory take the
// settings store's read and write as functions so that this library needs no store of its own.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/csv/csv_mapping.h"

namespace varnel {

inline constexpr const char* CSV_IMPORT_MAPPING_KEY = "varnel.csvImportMapping";
inline constexpr std::size_t MAX_COLS = 64;  // the widest entry accepted

struct CsvMappingEntry {
  std::vector<CsvRole> roles;  // one per column, every skip included
  bool hasHeader = false;
  CsvDelimiter delim = CsvDelimiter::comma;
  friend bool operator==(const CsvMappingEntry&, const CsvMappingEntry&) = default;
};

// Column count to entry.
using CsvMemory = std::map<std::size_t, CsvMappingEntry>;

// The store read from its JSON text; empty for nothing, unreadable JSON or a non-object. Entries
// that do not validate (unknown role, width past 64, key not equal to the width) are left out.
CsvMemory csvMemoryFromJson(std::string_view json);
// The stored form of a store.
std::string csvMemoryToJson(const CsvMemory& memory);
// The text to store after remembering `entry` under its column count in the stored `json`; none
// when the entry cannot be remembered (no roles, or more than MAX_COLS).
std::optional<std::string> csvMemoryWithEntry(std::string_view json, const CsvMappingEntry& entry);

// The entry saved under `count`, used only when its width is `count` and it maps a position (both
// northing and easting, or both latitude and longitude).
std::optional<CsvMappingEntry> entryFor(const CsvMemory& memory, std::size_t count);

struct CsvPick {
  CsvDelimiter delimiter = CsvDelimiter::comma;
  std::optional<CsvMappingEntry> entry;
};
// The delimiter to open a file with and the remembered entry to use. Candidates are the stored
// entries' delimiters (by ascending column count), then the detected one; a candidate is accepted
// when the file's column count under it has an entry whose own delimiter is that candidate.
// `columnCount` gives the file's widest row under a delimiter (see csvColumnCount).
CsvPick pickForFile(const CsvMemory& memory, CsvDelimiter detected,
                    const std::function<std::size_t(CsvDelimiter)>& columnCount);

// The settings store as the memory sees it: read a key's text (none when absent) and write it.
using SettingsRead = std::function<std::optional<std::string>(std::string_view key)>;
using SettingsWrite = std::function<void(std::string_view key, const std::string& value)>;
// Every failure of the store is ignored: remembering is a convenience and never fails an import.
CsvMemory loadCsvMemory(const SettingsRead& read);
void saveCsvMemory(const CsvMappingEntry& entry, const SettingsRead& read, const SettingsWrite& write);

}  // namespace varnel
