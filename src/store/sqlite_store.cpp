/*
 * Keeps string key/value pairs in one SQLite table and opens the database only when first needed.
 * Every public method takes the mutex and then calls openLocked, which creates the parent
 * directory, opens or creates the file and makes sure the kv table exists before storing the
 * handle in db_. A failed open leaves db_ empty, so the next call tries again. Each operation
 * prepares a fresh statement through Stmt, binds its text parameters and steps it once.
 */
#include <sqlite3.h>

#include <filesystem>
#include <system_error>

#include "store/kv_store.h"

namespace varnel {

// Owns the connection handle and closes it in the destructor, so a Db thrown away after a failed
// open in openLocked still closes whatever handle it got.
struct SqliteStore::Db {
  sqlite3* handle = nullptr;
  ~Db() {
    if (handle) sqlite3_close(handle);
  }
};

namespace {
// One prepared statement, finalised on every path.
struct Stmt {
  sqlite3_stmt* s = nullptr;
  Stmt(sqlite3* db, const char* sql) {
    // When prepare fails, s is reset to null; bind then returns false, so callers return their
    // failure result without stepping.
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) s = nullptr;
  }
  ~Stmt() { sqlite3_finalize(s); }
  bool bind(int i, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string_view only has to live through
    // this call; passing the explicit size binds exactly those bytes.
    return s && sqlite3_bind_text64(s, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
  }
};
}  // namespace

SqliteStore::SqliteStore(std::string databasePath) : path_(std::move(databasePath)) {}
SqliteStore::~SqliteStore() = default;

bool SqliteStore::available() {
  std::lock_guard lock(m_);
  return openLocked();
}

bool SqliteStore::openLocked() {
  if (db_) return true;
  if (path_.empty()) return false;
  std::error_code ec;
  const auto parent = std::filesystem::path(path_).parent_path();
  // A directory error is held in ec and not checked; a missing directory then shows up as the open
  // failing.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  auto db = std::make_unique<Db>();
  if (sqlite3_open_v2(path_.c_str(), &db->handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
    return false;
  // A statement waits up to 2000 ms on a locked database before giving up as busy.
  sqlite3_busy_timeout(db->handle, 2000);
  if (sqlite3_exec(db->handle, "CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)",
                   nullptr, nullptr, nullptr) != SQLITE_OK)
    return false;
  // The handle is stored only after the table exists, so a failed CREATE leaves db_ null and the
  // next call repeats the whole open.
  db_ = std::move(db);
  return true;
}

std::optional<std::string> SqliteStore::get(std::string_view key) {
  std::lock_guard lock(m_);
  if (!openLocked()) return std::nullopt;
  Stmt st(db_->handle, "SELECT value FROM kv WHERE key = ?1");
  // No matching row or a failed bind gives nullopt, while a stored empty value gives an empty
  // string.
  if (!st.bind(1, key) || sqlite3_step(st.s) != SQLITE_ROW) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0));
  const int n = sqlite3_column_bytes(st.s, 0);
  // A null text pointer becomes an empty string instead of being passed to the string constructor.
  return std::string(text ? text : "", text ? static_cast<std::size_t>(n) : 0);
}

bool SqliteStore::set(std::string_view key, std::string_view value) {
  std::lock_guard lock(m_);
  if (!openLocked()) return false;
  Stmt st(db_->handle, "INSERT OR REPLACE INTO kv (key, value) VALUES (?1, ?2)");
  // Because key is the primary key, INSERT OR REPLACE overwrites any existing value for it.
  return st.bind(1, key) && st.bind(2, value) && sqlite3_step(st.s) == SQLITE_DONE;
}

void SqliteStore::remove(std::string_view key) {
  std::lock_guard lock(m_);
  if (!openLocked()) return;
  Stmt st(db_->handle, "DELETE FROM kv WHERE key = ?1");
  // The step result is not reported, and removing an absent key changes nothing.
  if (st.bind(1, key)) sqlite3_step(st.s);
}

}  // namespace varnel
