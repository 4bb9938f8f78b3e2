// The crash-recovery snapshot: the active job's project-file text (the payload) and a small headline
// kept apart from it, so the start-up offer never parses a large job.
//
// The headline always lives in the settings store under "varnel.autosave.meta"; the payload under
// "varnel.autosave" in the settings store, or in the large store when the settings store refuses
// it. Every failure is silent: the snapshot is a convenience, never the source of truth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "model/rules.h"
#include "model/types.h"
#include "store/kv_store.h"
#include "store/worker.h"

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

// One snapshot slot: a payload key and its headline key ("{key}.meta"). The program keeps two
// slots, the first under the keys above and the second beside them, so that a snapshot offered at
// start is never written over while the user has not answered it. A slot is a small value (two
// store references and two keys) that a background task may carry.
class SnapshotStore {
 public:
  SnapshotStore(KeyValueStore& settings, KeyValueStore& large, std::string key = AUTOSAVE_KEY);

  // The payload to the settings store, else to the large store, then the headline with `loc`
  // saying where the payload went, then the stale copy in the other store is removed. When neither
  // store takes the payload, everything of this slot is removed: an older payload never outlives
  // its headline. False when nothing was stored.
  bool write(const std::string& payload, SnapshotHeadline headline);
  // The payload from the store the headline names; without a usable headline, a payload in the
  // settings store (never a headless one in the large store).
  std::optional<std::string> read();
  // Removes the payload and the headline from every store.
  void clear();
  // The headline; a missing or malformed one falls back to reading a payload in the settings store.
  std::optional<SnapshotHeadline> peek();
  const std::string& key() const { return key_; }

 private:
  KeyValueStore* settings_;
  KeyValueStore* large_;
  std::string key_, metaKey_;
};

// The keys of the second slot.
inline constexpr const char* AUTOSAVE_BESIDE_KEY = "varnel.autosave.beside";

// Writes the snapshot of the active job 1200 ms after its last change. The program's timer calls
// `poll` at `dueAt()` (or at any later moment); tests drive it with a fixed clock. The interface
// thread only decides; the serialisation and the store writes run through the task runner (a
// worker thread in the program), one at a time and in order, and a write still waiting when a
// newer one is handed over is replaced by it.
class Autosave {
 public:
  static constexpr std::int64_t DELAY_MS = 1200;

  Autosave(SnapshotStore target, const Clock& clock, TaskRunner runner = {});

  // Autosave on or off (the settings); off writes nothing new but keeps what is stored.
  void setEnabled(bool on) { enabled_ = on; }
  bool enabled() const { return enabled_; }
  // Which jobs deserve a snapshot (the open jobs say: only one with unsaved changes).
  void setFilter(std::function<bool(const Job&)> wanted) { wanted_ = std::move(wanted); }
  // The slot new snapshots go to.
  void setTarget(SnapshotStore target) { target_ = std::move(target); }
  const SnapshotStore& target() const { return target_; }
  // The active job changed or another job became active: the wait starts again.
  void changed(Job job);
  // Drops a pending write (after a save has cleared the snapshot).
  void cancel() { pending_.reset(); }
  // When the pending write is due; none when nothing is pending.
  std::optional<std::int64_t> dueAt() const;
  // Hands the pending job over for writing when its wait has passed, it has a point or a line, the
  // filter wants it and autosave is on. Answers whether a snapshot was handed over (and, when the
  // runner ran it at once, whether it was written). Never throws.
  bool poll();
  // Clears a slot in turn with the writes (a write handed over earlier cannot land after it).
  void clear(SnapshotStore slot);

 private:
  struct Shared;
  SnapshotStore target_;
  const Clock& clock_;
  TaskRunner runner_;
  std::shared_ptr<Shared> shared_;
  std::function<bool(const Job&)> wanted_;
  bool enabled_ = true;
  Job pending_;
  std::int64_t due_ = 0;
};

}  // namespace varnel
