/*
 * Stores and reads the crash-recovery snapshot across the two key-value stores and schedules its
 * writing. `Autosave::changed` records the newest job and a due time; `poll`, once due and
 * allowed, puts the job into the `Shared` record under its mutex and queues a runner task only
 * when none is already queued. That task takes whatever job is newest at the moment it runs,
 * serialises it and hands it to `SnapshotStore::write`, which places the payload and then a
 * headline naming its store. `read` and `peek` use that headline's `loc` to decide which store to
 * look in.
 */
#include "store/snapshot.h"

#include <rapidjson/document.h>

#include <atomic>
#include <mutex>

#include "model/json_text.h"
#include "model/project_file.h"
#include "store/job_ops.h"
#include "model/json_parse.h"

namespace varnel {

namespace {
// Strips only spaces and tabs at both ends. Its callers only test the result for emptiness, so a
// name of " \t" counts as blank and becomes DEFAULT_JOB_NAME.
std::string trimmedName(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}
}  // namespace

std::string serializeHeadline(const SnapshotHeadline& h) {
  std::string s = "{\"name\":";
  appendJsonString(s, h.name);
  s += ",\"savedAt\":";
  appendJsonString(s, h.savedAt);
  s += ",\"points\":" + std::to_string(h.points) + ",\"strings\":" + std::to_string(h.strings) + ",\"loc\":";
  appendJsonString(s, h.loc);
  s += "}";
  return s;
}

std::optional<SnapshotHeadline> parseHeadline(std::string_view text) {
  rapidjson::Document d;
  const bool dParsed = parseJson<rapidjson::kParseFullPrecisionFlag>(d, text);
  // Only `loc` is strict; the other fields fall back to empty text or zero, so a headline with a
  // bad count still parses.
  if (!dParsed || !d.IsObject()) return std::nullopt;
  auto loc = d.FindMember("loc");
  if (loc == d.MemberEnd() || !loc->value.IsString()) return std::nullopt;
  SnapshotHeadline h;
  h.loc = loc->value.GetString();
  if (h.loc != SNAPSHOT_IN_SETTINGS && h.loc != SNAPSHOT_IN_LARGE_STORE) return std::nullopt;
  auto text_ = [&](const char* k) {
    auto m = d.FindMember(k);
    return m != d.MemberEnd() && m->value.IsString() ? std::string(m->value.GetString()) : std::string();
  };
  // NaN, zero and negative counts give 0, because `v > 0` fails for each of them. A fraction is
  // truncated, so 12.7 gives 12. A value at or above 1e15 also gives 0, which keeps the cast
  // within range.
  auto count = [&](const char* k) -> std::size_t {
    auto m = d.FindMember(k);
    if (m == d.MemberEnd() || !m->value.IsNumber()) return 0;
    const double v = m->value.GetDouble();
    return v > 0 && v < 1e15 ? static_cast<std::size_t>(v) : 0;
  };
  h.name = text_("name");
  if (trimmedName(h.name).empty()) h.name = DEFAULT_JOB_NAME;
  h.savedAt = text_("savedAt");
  h.points = count("points");
  h.strings = count("strings");
  return h;
}

SnapshotHeadline headlineOf(const Project& job, std::string_view savedAt) {
  SnapshotHeadline h;
  h.name = trimmedName(job.name.view()).empty() ? std::string(DEFAULT_JOB_NAME) : job.name.str();
  h.savedAt = std::string(savedAt);
  h.points = job.points.size();
  h.strings = job.strings.size();
  return h;
}

SnapshotBanner snapshotBanner(const SnapshotHeadline& h) {
  SnapshotBanner b;
  b.before = "Unsaved work found \u2014 ";
  b.name = h.name;
  b.after = " (" + std::to_string(h.points) + (h.points == 1 ? " pt" : " pts");
  if (!h.savedAt.empty()) {
    // Keeps the first 16 characters of the ISO time, the date and the minutes, and turns the 'T'
    // between them into a space.
    std::string when = h.savedAt.substr(0, 16);
    for (char& c : when)
      if (c == 'T') c = ' ';
    b.after += ", saved " + when;
  }
  b.after += ").";
  return b;
}

SnapshotStore::SnapshotStore(KeyValueStore& settings, KeyValueStore& large, std::string key)
    : settings_(&settings), large_(&large), key_(std::move(key)), metaKey_(key_ + ".meta") {}

bool SnapshotStore::write(const std::string& payload, SnapshotHeadline headline) {
  try {
    // The new payload first, then the headline that points at it, and only then the old copy goes:
    // at every moment the headline names a payload that exists.
    if (settings_->set(key_, payload)) {
      headline.loc = SNAPSHOT_IN_SETTINGS;
      settings_->set(metaKey_, serializeHeadline(headline));
      large_->remove(key_);
      return true;
    }
    if (large_->set(key_, payload)) {
      headline.loc = SNAPSHOT_IN_LARGE_STORE;
      settings_->set(metaKey_, serializeHeadline(headline));
      settings_->remove(key_);
      return true;
    }
    // Neither store holds this snapshot: whatever older one is left would be restored as if it
    // were current, so none is kept.
    clear();
    return false;
  } catch (...) {
    return false;
  }
}

std::optional<std::string> SnapshotStore::read() {
  try {
    std::optional<SnapshotHeadline> h;
    if (auto meta = settings_->get(metaKey_)) h = parseHeadline(*meta);
    // When there is no headline, or it cannot be parsed, only the settings store is read.
    if (h && h->loc == SNAPSHOT_IN_LARGE_STORE) return large_->get(key_);
    return settings_->get(key_);
  } catch (...) {
    return std::nullopt;
  }
}

void SnapshotStore::clear() {
  try {
    settings_->remove(metaKey_);
    settings_->remove(key_);
    large_->remove(key_);
  } catch (...) {
  }
}

std::optional<SnapshotHeadline> SnapshotStore::peek() {
  try {
    if (auto meta = settings_->get(metaKey_))
      if (auto h = parseHeadline(*meta)) return h;
    // This fallback parses the whole payload twice: once as a project for the name and counts, and
    // once for its top-level `savedAt`.
    auto payload = settings_->get(key_);
    if (!payload) return std::nullopt;
    SnapshotHeadline h = headlineOf(deserializeProject(*payload).project, {});
    rapidjson::Document d;
    parseJson<rapidjson::kParseFullPrecisionFlag>(d, *payload);
    if (d.IsObject())
      if (auto m = d.FindMember("savedAt"); m != d.MemberEnd() && m->value.IsString()) h.savedAt = m->value.GetString();
    // The payload was found in the settings store, so the headline built from it names that store.
    h.loc = SNAPSHOT_IN_SETTINGS;
    return h;
  } catch (...) {
    return std::nullopt;
  }
}

// What the interface thread and the writing task share: the newest job waiting to be written and
// whether a task that will pick it up is already on its way.
struct Autosave::Shared {
  std::mutex m;
  Job job;
  std::string savedAt;
  std::optional<SnapshotStore> target;
  bool taskQueued = false;
};

Autosave::Autosave(SnapshotStore target, const Clock& clock, TaskRunner runner)
    : target_(std::move(target)), clock_(clock), runner_(std::move(runner)), shared_(std::make_shared<Shared>()) {}

void Autosave::changed(Job job) {
  pending_ = std::move(job);
  // Each change restarts the wait. For example, a change at 1000 ms and another at 2000 ms make
  // the write due at 3200 ms.
  due_ = clock_.nowMs() + DELAY_MS;
}

std::optional<std::int64_t> Autosave::dueAt() const {
  if (!pending_) return std::nullopt;
  return due_;
}

bool Autosave::poll() {
  if (!pending_ || clock_.nowMs() < due_) return false;
  Job job = std::move(pending_);
  // The job is dropped before the checks that follow, so a job that is disabled, empty or filtered
  // out is not retried until `changed` is called again.
  pending_.reset();
  try {
    if (!enabled_ || (job->points.empty() && job->strings.empty())) return false;
    if (wanted_ && !wanted_(job)) return false;
    bool startTask = false;
    {
      std::lock_guard lock(shared_->m);
      shared_->job = std::move(job);
      // The time recorded is the moment of hand-over, not the moment the write happens.
      shared_->savedAt = isoTimestamp(clock_.nowMs());
      shared_->target = target_;
      startTask = !shared_->taskQueued;
      shared_->taskQueued = true;
    }
    if (!startTask) return true;  // the task already on its way writes this newer job instead
    // -1 while the task has not run; the runner of the program runs it later, a test runner at once.
    auto outcome = std::make_shared<std::atomic<int>>(-1);
    // The task holds `shared_` by `shared_ptr`, so the record stays alive even if this `Autosave`
    // is destroyed before the task runs.
    runTask(runner_, [shared = shared_, outcome] {
      Job next;
      std::string savedAt;
      std::optional<SnapshotStore> slot;
      {
        std::lock_guard lock(shared->m);
        next = std::move(shared->job);
        shared->job.reset();
        savedAt = std::move(shared->savedAt);
        slot = shared->target;
        // The flag is cleared before the write starts, so a hand-over made during the write queues
        // a new task instead of being lost.
        shared->taskQueued = false;
      }
      bool ok = false;
      if (next && slot) {
        try {
          ok = slot->write(serializeProject(*next, savedAt), headlineOf(*next, savedAt));
        } catch (...) {
          ok = false;
        }
      }
      outcome->store(ok ? 1 : 0);
    });
    // A runner that defers the task leaves -1, which `poll` reports as handed over; a runner that
    // runs it at once leaves 1 or 0.
    const int done = outcome->load();
    return done < 0 || done == 1;
  } catch (...) {
    return false;
  }
}

void Autosave::clear(SnapshotStore slot) {
  try {
    // The slot is copied into the task, so the clear runs in turn with writes that were queued
    // before it.
    runTask(runner_, [slot]() mutable { slot.clear(); });
  } catch (...) {
  }
}

}  // namespace varnel
