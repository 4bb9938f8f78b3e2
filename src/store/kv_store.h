// The two persistent key-value stores of the program, per user and per machine:
//
// - the settings store: one JSON text per "varnel." key, each kept as its own file in the user's
//   configuration folder, written atomically; it refuses a value above its size limit, which is
//   how large payloads find their way to the second store;
// - the large store: an SQLite database ("varnel.sqlite3", table "kv") in the user's data folder.
//
// Both are conveniences, never the source of truth: every call is guarded, so a failure reads as
// none, a refused write answers false and a failed removal does nothing. Nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace varnel {

class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;
  virtual std::optional<std::string> get(std::string_view key) = 0;
  // False when the value was not stored (too large, unavailable, a failed write).
  virtual bool set(std::string_view key, std::string_view value) = 0;
  virtual void remove(std::string_view key) = 0;
};

// The per-value size limit of the settings store.
inline constexpr std::size_t SETTINGS_VALUE_LIMIT = 5u << 20;

// True for keys the settings store accepts: "varnel." followed by letters, digits, '.', '_' or '-'
// (the key is the file name, so nothing in it may name a folder).
bool isSettingsKey(std::string_view key);

// The settings store in a folder (created on the first write). Keys that are not settings keys are
// refused.
class FileSettingsStore final : public KeyValueStore {
 public:
  explicit FileSettingsStore(std::string folder, std::size_t valueLimit = SETTINGS_VALUE_LIMIT);
  std::optional<std::string> get(std::string_view key) override;
  bool set(std::string_view key, std::string_view value) override;
  void remove(std::string_view key) override;
  const std::string& folder() const { return folder_; }

 private:
  std::string pathOf(std::string_view key) const;
  std::string folder_;
  std::size_t limit_;
};

// The large store: an SQLite database file, opened on first use. Values are bound as parameters,
// never spliced into SQL.
class SqliteStore final : public KeyValueStore {
 public:
  explicit SqliteStore(std::string databasePath);
  ~SqliteStore() override;
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;
  std::optional<std::string> get(std::string_view key) override;
  bool set(std::string_view key, std::string_view value) override;
  void remove(std::string_view key) override;
  // True when the database could be opened (tries once more after a failure).
  bool available();

 private:
  bool openLocked();
  struct Db;
  std::string path_;
  std::unique_ptr<Db> db_;
  std::mutex m_;  // the snapshot writer works on its own thread
};

// An in-memory store for tests and for running without a home folder; an optional size limit per
// value and a switch that makes every call fail like an unavailable store.
class MemoryStore final : public KeyValueStore {
 public:
  explicit MemoryStore(std::size_t valueLimit = SIZE_MAX) : limit_(valueLimit) {}
  std::optional<std::string> get(std::string_view key) override;
  bool set(std::string_view key, std::string_view value) override;
  void remove(std::string_view key) override;
  bool failing = false;
  std::map<std::string, std::string, std::less<>> values;  // read directly only when no task runs

 private:
  std::size_t limit_;
  std::mutex m_;
};

// The user's folders for this program: configuration ($XDG_CONFIG_HOME or ~/.config, %APPDATA% on
// Windows) and data ($XDG_DATA_HOME or ~/.local/share, %LOCALAPPDATA% on Windows), each with a
// "varnel" sub-folder. Empty when no home folder is known.
std::string userConfigFolder();
std::string userDataFolder();
// The large store's file inside a data folder.
std::string largeStorePath(const std::string& dataFolder);

}  // namespace varnel
