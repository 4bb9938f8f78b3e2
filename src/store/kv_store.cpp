/*
 * Implements the file-backed settings store, the in-memory store and the lookup of the user's
 * folders. The settings store maps each accepted key to "<folder>/<key>.json" and reads or writes
 * the whole file, turning every error into none or false. The memory store guards its map with a
 * mutex, and its `failing` switch cuts every call short. The folder helpers pick a base folder
 * from environment variables and append "varnel" to it.
 */
#include "store/kv_store.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "model/fileio.h"

namespace varnel {

namespace fs = std::filesystem;

bool isSettingsKey(std::string_view key) {
  constexpr std::string_view prefix = "varnel.";
  // The bare prefix and keys over 200 characters are refused. The loop also checks the prefix
  // characters, which always pass. For example, "varnel.ui/x" fails at '/', so no key can name a
  // path outside the folder.
  if (!key.starts_with(prefix) || key.size() == prefix.size() || key.size() > 200) return false;
  for (char c : key) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

FileSettingsStore::FileSettingsStore(std::string folder, std::size_t valueLimit)
    : folder_(std::move(folder)), limit_(valueLimit) {}

std::string FileSettingsStore::pathOf(std::string_view key) const {
  return (fs::path(folder_) / (std::string(key) + ".json")).string();
}

std::optional<std::string> FileSettingsStore::get(std::string_view key) {
  if (folder_.empty() || !isSettingsKey(key)) return std::nullopt;
  const std::string path = pathOf(key);
  std::error_code ec;
  // A missing path, or one that is not a regular file, reads as none. The error-code overload
  // keeps the check from throwing.
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  try {
    return readWholeFile(path);
  } catch (...) {
    return std::nullopt;
  }
}

bool FileSettingsStore::set(std::string_view key, std::string_view value) {
  if (folder_.empty() || !isSettingsKey(key) || value.size() > limit_) return false;
  try {
    std::error_code ec;
    // A failure to create the folder is ignored here; if the atomic write then throws, the catch
    // answers false.
    fs::create_directories(folder_, ec);
    writeFileAtomic(pathOf(key), value);
    return true;
  } catch (...) {
    return false;
  }
}

void FileSettingsStore::remove(std::string_view key) {
  if (folder_.empty() || !isSettingsKey(key)) return;
  std::error_code ec;
  // Because of the error-code overload, a missing file or a failed removal does nothing.
  fs::remove(pathOf(key), ec);
}

std::optional<std::string> MemoryStore::get(std::string_view key) {
  std::lock_guard lock(m_);
  if (failing) return std::nullopt;
  auto it = values.find(key);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

bool MemoryStore::set(std::string_view key, std::string_view value) {
  std::lock_guard lock(m_);
  // A value one byte over the limit is refused without touching the map.
  if (failing || value.size() > limit_) return false;
  values.insert_or_assign(std::string(key), std::string(value));
  return true;
}

void MemoryStore::remove(std::string_view key) {
  std::lock_guard lock(m_);
  if (failing) return;
  if (auto it = values.find(key); it != values.end()) values.erase(it);
}

namespace {
std::string envPath(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string();
}

std::string userFolder(const char* xdgVar, const char* homeSuffix, const char* windowsVar) {
#ifdef _WIN32
  (void)xdgVar;
  (void)homeSuffix;
  std::string base = envPath(windowsVar);
#else
  (void)windowsVar;
  std::string base = envPath(xdgVar);
  // Relative XDG paths are invalid and must be ignored.
  if (!base.empty() && base.front() != '/') base.clear();
  if (base.empty()) {
    const std::string home = envPath("HOME");
    if (!home.empty()) base = (fs::path(home) / homeSuffix).string();
  }
#endif
  // Empty when no variable and no HOME gave a base, so a relative "varnel" path is never returned.
  if (base.empty()) return {};
  return (fs::path(base) / "varnel").string();
}
}  // namespace

std::string userConfigFolder() { return userFolder("XDG_CONFIG_HOME", ".config", "APPDATA"); }
std::string userDataFolder() { return userFolder("XDG_DATA_HOME", ".local/share", "LOCALAPPDATA"); }
std::string largeStorePath(const std::string& dataFolder) {
  return (fs::path(dataFolder) / "varnel.sqlite3").string();
}

}  // namespace varnel
