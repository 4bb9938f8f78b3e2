// The crash-recovery snapshot: the active job's project-file text (the payload) and a small headline
// kept apart from it, so the start-up offer never parses a large job.
//
// The headline always lives in the settings store under "varnel.autosave.meta"; the payload under
// "varnel.autosave" in the settings store, or in the large store when the settings store refuses
// it. Every failure is silent: the snapshot is a convenience, never the source of truth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/rules.h"
#include "model/types.h"
#include "store/kv_store.h"

namespace varnel {

inline constexpr const char* AUTOSAVE_KEY = "varnel.autosave";
inline constexpr const char* AUTOSAVE_META_KEY = "varnel.autosave.meta";
inline constexpr const char* SNAPSHOT_IN_SETTINGS = "ls";
inline constexpr const char* SNAPSHOT_IN_LARGE_STORE = "idb";

struct SnapshotHeadline {
  std::string name;     // the job's name, or "Untitled"
  std::string savedAt;  // ISO time, may be empty
  std::size_t points = 0, strings = 0;
  std::string loc;      // SNAPSHOT_IN_SETTINGS or SNAPSHOT_IN_LARGE_STORE
  friend bool operator==(const SnapshotHeadline&, const SnapshotHeadline&) = default;
};

std::string serializeHeadline(const SnapshotHeadline& h);
// None when the text is not a headline object with `loc` "ls" or "idb".
std::optional<SnapshotHeadline> parseHeadline(std::string_view text);
// The headline of a job about to be written.
SnapshotHeadline headlineOf(const Project& job, std::string_view savedAt);

// The start-up banner's text around the job name (which is shown in bold):
// "Unsaved work found — " + name + " (12 pts, saved 2026-01-02 03:04)."
struct SnapshotBanner {
  std::string before, name, after;
};
SnapshotBanner snapshotBanner(const SnapshotHeadline& h);

class SnapshotStore {
 public:
  SnapshotStore(KeyValueStore& settings, KeyValueStore& large) : settings_(settings), large_(large) {}

  // The payload to the settings store, else (after removing any copy there) to the large store;
  // a stale copy in the large store is removed after a settings write. The headline is rewritten
  // with `loc` saying where the payload went. False when neither store took the payload.
  bool write(const std::string& payload, SnapshotHeadline headline);
  // The payload from the store the headline names; without a usable headline, the settings store
  // and then the large store.
  std::optional<std::string> read();
  // Removes the payload and the headline from every store.
  void clear();
  // The headline; a missing or malformed one falls back to reading a payload in the settings store.
  std::optional<SnapshotHeadline> peek();

 private:
  KeyValueStore& settings_;
  KeyValueStore& large_;
};

// Writes the snapshot of the active job 1200 ms after its last change. The program's timer calls
// `poll` at `dueAt()` (or at any later moment); tests drive it with a fixed clock.
class Autosave {
 public:
  static constexpr std::int64_t DELAY_MS = 1200;

  Autosave(SnapshotStore& store, const Clock& clock) : store_(store), clock_(clock) {}

  // Autosave on or off (the settings); off writes nothing new but keeps what is stored.
  void setEnabled(bool on) { enabled_ = on; }
  bool enabled() const { return enabled_; }
  // The active job changed or another job became active: the wait starts again.
  void changed(Job job);
  // Drops a pending write (after a save has cleared the snapshot).
  void cancel() { pending_.reset(); }
  // When the pending write is due; none when nothing is pending.
  std::optional<std::int64_t> dueAt() const;
  // Writes the pending job when its wait has passed, it has a point or a line and autosave is on.
  // Answers whether a snapshot was written. Never throws.
  bool poll();

 private:
  SnapshotStore& store_;
  const Clock& clock_;
  bool enabled_ = true;
  Job pending_;
  std::int64_t due_ = 0;
};

}  // namespace varnel
