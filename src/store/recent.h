// The recently opened files: pinned entries first (at most PINNED_MAX, in the order they were
// pinned), then ordinary entries, newest first (at most RECENT_MAX). Kept as a JSON list under the
// settings key "varnel.recentFiles". Every function returns a new list and never throws.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "store/kv_store.h"

namespace varnel {

inline constexpr std::size_t RECENT_MAX = 8;
inline constexpr std::size_t PINNED_MAX = 20;
inline constexpr const char* RECENT_FILES_KEY = "varnel.recentFiles";

struct RecentFile {
  std::string path;
  std::string name;  // the file name shown
  bool pinned = false;
  friend bool operator==(const RecentFile&, const RecentFile&) = default;
};

// The text after the last '/' or '\' (the whole text when there is none).
std::string baseName(std::string_view path);

// Records an open. An entry without a path changes nothing. A pinned path keeps its place and takes
// the new name; otherwise the entry goes to the front of the ordinary entries.
std::vector<RecentFile> addRecent(const std::vector<RecentFile>& list, const RecentFile& entry);
// Pinning moves the entry to the end of the pinned block, unpinning to the front of the ordinary
// entries. An unknown path, an unchanged state, or pinning when PINNED_MAX are already pinned leave
// the list as it is.
std::vector<RecentFile> setPinned(const std::vector<RecentFile>& list, std::string_view path, bool pinned);
std::vector<RecentFile> togglePinned(const std::vector<RecentFile>& list, std::string_view path);
bool isPinned(const std::vector<RecentFile>& list, std::string_view path);
std::vector<RecentFile> pinnedFiles(const std::vector<RecentFile>& list);
std::vector<RecentFile> unpinnedFiles(const std::vector<RecentFile>& list);
// Pinned first (at most PINNED_MAX), then ordinary entries (at most RECENT_MAX).
std::vector<RecentFile> trimRecent(const std::vector<RecentFile>& list);

// Anything but a JSON list gives an empty list; elements without a text `path` and `name` are
// dropped; `pinned` is kept only when exactly true; then the blocks are trimmed.
std::vector<RecentFile> parseRecent(std::string_view text);
std::string serializeRecent(const std::vector<RecentFile>& list);

// The list as stored (empty when missing or unreadable), and storing it (failures are silent).
std::vector<RecentFile> loadRecent(KeyValueStore& settings);
void saveRecent(KeyValueStore& settings, const std::vector<RecentFile>& list);

}  // namespace varnel
