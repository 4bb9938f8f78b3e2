/*
 * Keeps the open job tabs around one store that holds only the active tab's job. Inactive tabs
 * live as JobTab records: park copies the live job, saved baseline, path, selection, view and undo
 * history into the active record, and activate loads a record back, so switching, new, duplicate
 * and close all go through park, then activate. For the active tab the clean moment is `baseline_`
 * and `filePath_` rather than its record's fields, which is why projectOf, filePathOf and tabDirty
 * branch on the active id. Saves go through the file services and record a clean moment. Two
 * autosave slots hold crash snapshots: one may be on offer while new snapshots go to the other.
 */
#include "store/open_jobs.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>
#include <utility>

#include "model/project_file.h"
#include "store/job_ops.h"

namespace varnel {

namespace {

// Button labels for the save prompts; the answers are compared against these same strings.
const char* const kCancel = "Cancel";
const char* const kDontSave = "Don't save";
const char* const kSave = "Save";

std::string_view trim(std::string_view s) {
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// Matches exactly "untitled" in any ASCII case, so "UNTITLED" counts as a placeholder name but
// "Untitled 2" does not.
bool isUntitled(std::string_view name) {
  constexpr std::string_view u = "untitled";
  if (name.size() != u.size()) return false;
  for (std::size_t i = 0; i < u.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != u[i]) return false;
  }
  return true;
}

std::string withoutExtension(const std::string& fileName) {
  const auto dot = fileName.rfind('.');
  // A dot at index 0 keeps the name whole, so ".vnproj" stays ".vnproj" instead of becoming empty;
  // "a.b.vnproj" gives "a.b".
  return dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
}

// A job name as a file name: characters that name folders or that file systems refuse become "-".
std::string safeFileStem(std::string_view name) {
  // Bytes from 0x80 up count as unsigned and are kept, so multi-byte UTF-8 names survive; "A/B: C"
  // becomes "A-B- C".
  std::string out;
  for (char c : name) {
    const bool bad = c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
                     c == '>' || c == '|' || static_cast<unsigned char>(c) < 0x20;
    out.push_back(bad ? '-' : c);
  }
  return out;
}

// Anything that is not "job_" followed only by digits, such as "job_12x", gives 0, so such ids
// never raise the counter.
std::uint64_t idNumber(std::string_view id) {
  constexpr std::string_view prefix = "job_";
  if (!id.starts_with(prefix)) return 0;
  std::uint64_t v = 0;
  const char* b = id.data() + prefix.size();
  const char* e = id.data() + id.size();
  auto r = std::from_chars(b, e, v);
  return r.ec == std::errc() && r.ptr == e ? v : 0;
}

}  // namespace

OpenJobs::OpenJobs(Job first, OpenJobsServices services)
    : svc_(services),
      host_(services.host ? *services.host : nullHost_),
      store_(first ? first : emptyJob(services.clock), services.clock),
      slots_{SnapshotStore(services.settings, services.large, AUTOSAVE_KEY),
             SnapshotStore(services.settings, services.large, AUTOSAVE_BESIDE_KEY)},
      autosave_(slots_[0], services.clock, services.background) {
  // Both headlines are read before anything new is written. The newer snapshot is offered (a
  // second crash before an offer was answered leaves two); new snapshots go to the other slot.
  std::optional<SnapshotHeadline> found[2] = {slots_[0].peek(), slots_[1].peek()};
  if (found[0] || found[1]) {
    // Offers the only snapshot found or, with both present, the one with the later savedAt; ties
    // go to slot 0. For example, slot 0 saved at 100 and slot 1 at 250 gives offer slot 1 and
    // write slot 0.
    offerSlot_ = !found[0] ? 1 : !found[1] ? 0 : (found[1]->savedAt > found[0]->savedAt ? 1 : 0);
    offer_ = found[offerSlot_];
    writeSlot_ = 1 - offerSlot_;
  }
  autosave_.setTarget(slots_[writeSlot_]);
  // A clean job is on disk as it stands; snapshotting it could only push out work that is not.
  autosave_.setFilter([this](const Job& j) { return j == store_.job() && j != baseline_; });
  JobTab t;
  // The first tab is numbered 1 and starts clean: its project, its saved copy and `baseline_` are
  // all the initial job.
  t.id = mintId();
  t.untitledNo = 1;
  t.project = store_.job();
  t.savedProject = store_.job();
  tabs_.push_back(std::move(t));
  activeId_ = tabs_.front().id;
  baseline_ = store_.job();
  // Installed last, so every later store change feeds the autosave and then the host.
  store_.onChange = [this] { onStoreChange(); };
}

void OpenJobs::onStoreChange() {
  autosave_.changed(store_.job());
  host_.jobChanged();
}

void OpenJobs::report(const std::string& text) { host_.status(text); }

int OpenJobs::find(std::string_view id) const {
  for (std::size_t i = 0; i < tabs_.size(); ++i)
    if (tabs_[i].id == id) return static_cast<int>(i);
  return -1;
}

// Takes the highest of the counter and every tab's number, then adds one. With tabs job_3 and
// job_7 and a counter of 5, the result is "job_8", so an id never repeats.
std::string OpenJobs::mintId() {
  std::uint64_t hi = counter_;
  for (const auto& t : tabs_) hi = std::max(hi, idNumber(t.id));
  counter_ = hi + 1;
  return "job_" + std::to_string(counter_);
}

// Gaps are not reused: tabs numbered 1 and 3 give 4.
int OpenJobs::nextUntitledNo() const {
  int hi = 0;
  for (const auto& t : tabs_) hi = std::max(hi, t.untitledNo);
  return hi + 1;
}

// ---------------------------------------------------------------------------------------------
// Tab records

Job OpenJobs::projectOf(std::string_view id) const {
  const int i = find(id);
  if (i < 0) return nullptr;
  // The active record is stale until the next park, so the live job comes from the store.
  return id == activeId_ ? store_.job() : tabs_[static_cast<std::size_t>(i)].project;
}

std::optional<std::string> OpenJobs::filePathOf(std::string_view id) const {
  const int i = find(id);
  if (i < 0) return std::nullopt;
  return id == activeId_ ? filePath_ : tabs_[static_cast<std::size_t>(i)].filePath;
}

bool OpenJobs::tabDirty(std::string_view id) const {
  const int i = find(id);
  if (i < 0) return false;
  if (id == activeId_) return dirty();
  const JobTab& t = tabs_[static_cast<std::size_t>(i)];
  // A parked tab is dirty when its parked job is not equal to the job last recorded as saved.
  return t.project != t.savedProject;
}

bool OpenJobs::anyDirty() const {
  return std::any_of(tabs_.begin(), tabs_.end(), [&](const JobTab& t) { return tabDirty(t.id); });
}

std::string OpenJobs::tabName(std::string_view id) const {
  const int i = find(id);
  if (i < 0) return {};
  const Job job = projectOf(id);
  const std::string_view name = job ? job->name.view() : std::string_view();
  // A real name wins. A blank name, or "untitled" in any case, falls back to the file stem and
  // then to "Untitled N". For example, name "untitled" with path ".../plot 4.vnproj" gives "plot
  // 4".
  if (!trim(name).empty() && !isUntitled(trim(name))) return std::string(name);
  if (auto path = filePathOf(id)) {
    std::string stem = withoutExtension(baseName(*path));
    if (!stem.empty()) return stem;
  }
  return "Untitled " + std::to_string(tabs_[static_cast<std::size_t>(i)].untitledNo);
}

// ---------------------------------------------------------------------------------------------
// Switching, new, duplicate, reorder

void OpenJobs::park() {
  // Nothing is parked when the active id has no record, as after removeTabs dropped it.
  const int i = find(activeId_);
  if (i < 0) return;
  JobTab& t = tabs_[static_cast<std::size_t>(i)];
  t.project = store_.job();
  t.savedProject = baseline_;
  t.filePath = filePath_;
  t.selection = store_.selection();
  t.viewport = host_.currentView();
  t.history = store_.parked();
}

void OpenJobs::activate(std::size_t index) {
  JobTab& t = tabs_[index];
  activeId_ = t.id;
  filePath_ = t.filePath;
  baseline_ = t.savedProject;
  // Undo history resumes only when its present still equals the record's project. Otherwise the
  // store restarts from the project with the saved selection, and the undo steps are lost.
  if (t.history && t.history->history.present == t.project) {
    store_.resume(std::move(*t.history), t.selection);
  } else {
    store_.resetTo(t.project);
    store_.setSelection(t.selection);
  }
  // The history is handed over only once; park fills it again on the next switch.
  t.history.reset();
  host_.showView(t.viewport);
  // Called directly so the autosave and host hear of the switch whatever the store's own calls do.
  onStoreChange();
}

bool OpenJobs::switchTo(std::string_view id) {
  const int i = find(id);
  // Switching to an unknown id or to the active tab does nothing and answers false.
  if (i < 0 || id == activeId_) return false;
  park();
  activate(static_cast<std::size_t>(i));
  return true;
}

std::string OpenJobs::newJob(Job initial) {
  // The current tab is parked first so its live state is kept before the new record becomes
  // active.
  park();
  JobTab t;
  t.id = mintId();
  t.untitledNo = nextUntitledNo();
  t.project = initial ? initial : emptyJob(svc_.clock);
  t.savedProject = t.project;
  tabs_.push_back(std::move(t));
  activate(tabs_.size() - 1);
  report("New job opened in a new tab.");
  return activeId_;
}

std::string OpenJobs::duplicateTab(std::string_view id) {
  int i = find(id);
  if (i < 0) return {};
  park();
  // `src` is read in full before the insert below, which may move the records.
  const JobTab& src = tabs_[static_cast<std::size_t>(i)];
  JobTab t;
  t.id = mintId();
  t.untitledNo = nextUntitledNo();
  t.project = src.project;
  // An empty baseline keeps the copy dirty, so a stray Save cannot pass for the source's save.
  t.savedProject = emptyJob(svc_.clock);
  t.selection = src.selection;
  t.viewport = src.viewport;
  // The copy goes right after its source: duplicating the 2nd of three tabs makes it the 3rd, and
  // the old 3rd becomes the 4th.
  tabs_.insert(tabs_.begin() + i + 1, std::move(t));
  activate(static_cast<std::size_t>(i + 1));
  report("Duplicated the job into a new tab.");
  return activeId_;
}

bool OpenJobs::reorder(std::string_view draggedId, std::string_view targetId) {
  const int from = find(draggedId), to = find(targetId);
  if (from < 0 || to < 0 || from == to) return false;
  // Removes the tab, then inserts it at the target's old index: in [A,B,C], dragging A onto C
  // gives [B,C,A], and dragging C onto A gives [C,A,B]. The active tab is tracked by id, so it is
  // unaffected.
  JobTab t = std::move(tabs_[static_cast<std::size_t>(from)]);
  tabs_.erase(tabs_.begin() + from);
  tabs_.insert(tabs_.begin() + to, std::move(t));
  return true;
}

bool OpenJobs::renameActive(std::string_view name) {
  std::string_view n = trim(name);
  // A blank name becomes the default name, which tabName treats as a placeholder.
  const std::string next = n.empty() ? std::string(DEFAULT_JOB_NAME) : std::string(n);
  // An unchanged name answers false without touching the store; otherwise the edited copy goes
  // through loadJob, and its result is returned.
  if (job()->name == next) return false;
  Project p = *job();
  p.name = Str(next);
  return store_.loadJob(makeJob(std::move(p)));
}

// ---------------------------------------------------------------------------------------------
// Closing

void OpenJobs::removeTabs(const std::vector<std::string>& ids) {
  // Survivors keep their order. The new active tab is the first survivor at or after the old
  // active position, otherwise the last survivor. For example, in [A,B,C,D] with B active, closing
  // B and C activates D, and closing B, C and D activates A.
  std::unordered_set<std::string> gone(ids.begin(), ids.end());
  const int activeAt = find(activeId_);
  const bool activeGone = gone.count(activeId_) > 0;
  std::vector<JobTab> kept;
  std::size_t nextActive = SIZE_MAX;  // index in `kept` of the first survivor at or after the active one
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    if (gone.count(tabs_[i].id)) continue;
    if (nextActive == SIZE_MAX && static_cast<int>(i) >= activeAt) nextActive = kept.size();
    kept.push_back(std::move(tabs_[i]));
  }
  tabs_ = std::move(kept);
  // Closing every tab leaves one fresh, clean tab numbered 1; `counter_` still keeps its id from
  // reusing a closed one.
  if (tabs_.empty()) {
    JobTab t;
    t.id = mintId();
    t.untitledNo = 1;
    t.project = emptyJob(svc_.clock);
    t.savedProject = t.project;
    tabs_.push_back(std::move(t));
    activate(0);
    return;
  }
  // The closed active tab is not parked, so its live state is dropped. A surviving active tab
  // stays in the store untouched.
  if (activeGone) activate(nextActive == SIZE_MAX ? tabs_.size() - 1 : nextActive);
}

bool OpenJobs::closeTab(std::string_view id) {
  if (find(id) < 0) return false;
  const std::string key(id);
  // A dirty tab is brought to the front first, because save() acts on the active tab.
  if (tabDirty(key)) {
    switchTo(key);
    const auto answer = svc_.dialogs.choice("Save changes to \u201c" + tabName(key) + "\u201d before closing the job?",
                                            {kCancel, kDontSave, kSave});
    // Dismissing or cancelling keeps the tab, and so does a Save that fails or is cancelled. Any
    // answer other than the three labels is treated as cancel.
    if (!answer || *answer == kCancel) return false;
    if (*answer == kSave && !save()) return false;
    if (*answer != kSave && *answer != kDontSave) return false;
  }
  removeTabs({key});
  return true;
}

bool OpenJobs::closeTabs(const std::vector<std::string>& ids) {
  std::vector<std::string> targets;
  for (const auto& id : ids)
    if (find(id) >= 0 && std::find(targets.begin(), targets.end(), id) == targets.end()) targets.push_back(id);
  if (targets.empty()) return false;
  std::vector<std::string> dirtyOnes;
  for (const auto& id : targets)
    if (tabDirty(id)) dirtyOnes.push_back(id);
  if (!dirtyOnes.empty()) {
    // One prompt covers every dirty tab in the set.
    const std::string what = dirtyOnes.size() == 1
                                 ? "\u201c" + tabName(dirtyOnes.front()) + "\u201d has unsaved changes."
                                 : std::to_string(dirtyOnes.size()) + " of these jobs have unsaved changes.";
    const auto answer = svc_.dialogs.choice(what + " Save before closing?", {kCancel, kDontSave, kSave});
    if (!answer || (*answer != kSave && *answer != kDontSave)) return false;
    if (*answer == kSave) {
      for (const auto& id : dirtyOnes) {
        // Stops at the first save that fails or is cancelled, and closes nothing. Tabs saved
        // before it stay saved.
        if (!saveTab(id, false)) {
          report("Close cancelled \u2014 a save was cancelled.");
          return false;
        }
      }
    }
  }
  removeTabs(targets);
  report("Closed " + std::to_string(targets.size()) + " job(s).");
  return true;
}

bool OpenJobs::closeTabsToLeft(std::string_view id) {
  const int i = find(id);
  // The first tab, or an unknown id, has nothing to its left.
  if (i <= 0) return false;
  std::vector<std::string> ids;
  for (int k = 0; k < i; ++k) ids.push_back(tabs_[static_cast<std::size_t>(k)].id);
  return closeTabs(ids);
}

bool OpenJobs::closeAllBut(std::string_view id) {
  if (find(id) < 0) return false;
  std::vector<std::string> ids;
  for (const auto& t : tabs_)
    if (t.id != id) ids.push_back(t.id);
  return closeTabs(ids);
}

bool OpenJobs::closeAll() {
  std::vector<std::string> ids;
  for (const auto& t : tabs_) ids.push_back(t.id);
  return closeTabs(ids);
}

// ---------------------------------------------------------------------------------------------
// Clean moments

bool OpenJobs::markSavedFor(std::string_view id, const std::string& path, const Job& written) {
  const int i = find(id);
  if (i < 0) return false;
  // A null `written` records the tab's current job as the saved one.
  const Job value = written ? written : projectOf(id);
  // For the active tab the clean moment lives in `filePath_` and `baseline_`; park later copies
  // them into the record.
  if (id == activeId_) {
    filePath_ = path;
    baseline_ = value;
  } else {
    JobTab& t = tabs_[static_cast<std::size_t>(i)];
    t.filePath = path;
    t.savedProject = value;
  }
  return true;
}

void OpenJobs::markSaved(const std::string& path) { markSavedFor(activeId_, path, store_.job()); }

void OpenJobs::markOpened(const std::string& path) {
  filePath_ = path;
  // The freshly loaded job becomes the baseline, so an opened file starts clean, and its path
  // joins the recent list.
  baseline_ = store_.job();
  recordRecent(path);
}

// With no path, the next save asks for a location; the baseline is left as it was.
void OpenJobs::markImported() { filePath_.reset(); }

void OpenJobs::openProject(const Job& opened, const std::string& path) {
  store_.loadJob(opened);
  markOpened(path);
}

bool OpenJobs::makeRoomFor(bool unbidden) {
  // With `unbidden` true, a new tab opens whenever the active job holds points, strings,
  // annotations or a file path. With it false, a new tab opens only when the job is dirty. Answers
  // whether a tab was opened.
  if (!(unbidden ? activeHasWork() : dirty())) return false;
  newJob();
  return true;
}

bool OpenJobs::activeHasWork() const {
  const Project& p = *job();
  return !p.points.empty() || !p.strings.empty() || !p.annotations.empty() || filePath_.has_value();
}

// ---------------------------------------------------------------------------------------------
// Saving

std::string OpenJobs::payloadOf(const Job& job) { return serializeProject(*job, isoTimestamp(svc_.clock.nowMs())); }

bool OpenJobs::writeTo(const Job& job, const std::string& path) {
  try {
    // A throw counts the same as a failed write.
    return svc_.files.writeTextToPath(path, payloadOf(job));
  } catch (...) {
    return false;
  }
}

std::string OpenJobs::savedReport(const std::string& path, const Job& job) const {
  return "Saved " + baseName(path) + " (" + std::to_string(job->points.size()) + " pt, " +
         std::to_string(job->strings.size()) + " string, " + std::to_string(job->layers.size()) + " layer).";
}

std::string OpenJobs::defaultFileName(std::string_view id, bool useTabName) const {
  const Job job = projectOf(id);
  std::string stem(trim(job ? job->name.view() : std::string_view()));
  // With `useTabName`, a nameless job borrows its tab's shown name. For example, a blank name and
  // path ".../site 9.vnproj" gives "site 9.vnproj"; with nothing at all, the name is
  // "survey.vnproj".
  if (stem.empty() && useTabName) stem = std::string(trim(tabName(id)));
  if (stem.empty()) stem = "survey";
  return safeFileStem(stem) + ".vnproj";
}

bool OpenJobs::saveJobAs(std::string_view id, const Job& job, const std::string& defaultName, bool clearSnapshot,
                         Report style) {
  SaveAsResult r;
  try {
    r = svc_.files.saveTextFileAs(defaultName, payloadOf(job));
  } catch (...) {
    r.outcome = SaveAsOutcome::delivered;  // the write may or may not have happened: not confirmed
  }
  if (r.outcome == SaveAsOutcome::cancelled) {
    if (style != Report::none) report("Save cancelled.");
    return false;
  }
  if (r.outcome == SaveAsOutcome::failed) {
    if (style != Report::none)
      report("Couldn't write " + (r.name.empty() ? baseName(r.path) : r.name) +
             " \u2014 the job is still marked unsaved.");
    return false;
  }
  // A delivered or saved outcome that has no path lands here: no path can be recorded, so the job
  // stays dirty.
  if (r.outcome != SaveAsOutcome::saved || r.path.empty()) {
    if (style != Report::none)
      report("The save of " + (r.name.empty() ? defaultName : r.name) +
             " could not be confirmed \u2014 the job is still marked unsaved.");
    return false;
  }
  // Records the job that was written, so the tab counts as clean only while its job still equals
  // it.
  markSavedFor(id, r.path, job);
  if (clearSnapshot) clearSnapshots();
  const std::string name = r.name.empty() ? baseName(r.path) : r.name;
  if (style == Report::full) report(savedReport(r.path, job));
  else if (style == Report::brief) report("Saved " + name + ".");
  return true;
}

// A known path is tried first. A failed write falls back to Save As, and its message is shown
// whatever the style.
bool OpenJobs::saveJob(std::string_view id, bool clearSnapshot, Report style, const std::string& defaultName) {
  const Job job = projectOf(id);
  if (!job) return false;
  if (auto path = filePathOf(id)) {
    if (writeTo(job, *path)) {
      markSavedFor(id, *path, job);
      if (clearSnapshot) clearSnapshots();
      if (style == Report::full) report(savedReport(*path, job));
      return true;
    }
    report("Couldn't write to the current file \u2014 choose a location.");
  }
  return saveJobAs(id, job, defaultName, clearSnapshot, style);
}

// Clears the snapshots and gives the full report. The default file name ignores the tab's shown
// name.
bool OpenJobs::save() { return saveJob(activeId_, true, Report::full, defaultFileName(activeId_, false)); }

bool OpenJobs::saveAs() {
  return saveJobAs(activeId_, job(), defaultFileName(activeId_, false), true, Report::full);
}

bool OpenJobs::saveTab(std::string_view id, bool reportIt) {
  const std::string key(id);
  if (find(key) < 0) return false;
  // Quiet style keeps the inner calls from reporting success, so one message naming the tab
  // replaces them. Failure messages still appear. Snapshots are not cleared.
  const bool ok = saveJob(key, false, reportIt ? Report::quiet : Report::none, defaultFileName(key, true));
  if (ok && reportIt) report("Saved \u201c" + tabName(key) + "\u201d.");
  return ok;
}

bool OpenJobs::saveTabAs(std::string_view id) {
  const std::string key(id);
  if (find(key) < 0) return false;
  // Snapshots are cleared only when the tab being saved is the active one.
  return saveJobAs(key, projectOf(key), defaultFileName(key, true), key == activeId_, Report::brief);
}

bool OpenJobs::saveAll() {
  std::vector<std::string> dirtyOnes;
  for (const auto& t : tabs_)
    if (tabDirty(t.id)) dirtyOnes.push_back(t.id);
  // Having nothing dirty counts as success.
  if (dirtyOnes.empty()) {
    report("Every job is already saved.");
    return true;
  }
  std::size_t saved = 0;
  for (const auto& id : dirtyOnes) {
    if (!saveTab(id, false)) {
      report("Save all stopped \u2014 " + std::to_string(saved) + " of " + std::to_string(dirtyOnes.size()) +
             " job(s) saved.");
      return false;
    }
    ++saved;
  }
  // Snapshots are cleared only after every dirty tab has saved.
  clearSnapshots();
  report("Saved " + std::to_string(saved) + " job(s).");
  return true;
}

// ---------------------------------------------------------------------------------------------
// Recent files

std::vector<RecentFile> OpenJobs::recentFiles() { return loadRecent(svc_.settings); }

void OpenJobs::recordRecent(const std::string& path) {
  if (path.empty()) return;
  try {
    // Errors while loading or saving the list are swallowed, so a recent-list problem never fails
    // an open.
    saveRecent(svc_.settings, addRecent(loadRecent(svc_.settings), {path, baseName(path), false}));
  } catch (...) {
  }
}

bool OpenJobs::togglePinForTab(std::string_view id) {
  const auto path = filePathOf(id);
  if (!path) {
    report("Save this job first \u2014 a pinned job is remembered by its file.");
    return false;
  }
  auto list = loadRecent(svc_.settings);
  // A file saved but never opened is not in the list yet: record it so it can be pinned.
  if (std::none_of(list.begin(), list.end(), [&](const RecentFile& r) { return r.path == *path; }))
    list = addRecent(list, {*path, baseName(*path), false});
  const bool wasPinned = isPinned(list, *path);
  auto next = togglePinned(list, *path);
  if (isPinned(next, *path) == wasPinned) return false;  // the pin limit is reached
  saveRecent(svc_.settings, next);
  const std::string name = tabName(id);
  report(wasPinned ? "Unpinned \u201c" + name + "\u201d."
                   : "Pinned \u201c" + name + "\u201d \u2014 it stays at the top of Open.");
  return true;
}

bool OpenJobs::revealTabInFolder(std::string_view id) {
  const auto path = filePathOf(id);
  bool ok = false;
  try {
    // No path, an empty path or a host that cannot reveal all skip the call; a throw counts as
    // failure.
    ok = path && !path->empty() && host_.canRevealInFolder() && host_.revealInFolder(*path);
  } catch (...) {
    ok = false;
  }
  if (!ok) report("Couldn't open the folder for that job.");
  return ok;
}

// ---------------------------------------------------------------------------------------------
// Snapshot

void OpenJobs::clearSnapshots() {
  autosave_.cancel();
  // Cancels any pending write, then clears every slot except one whose offer is still unanswered,
  // so a save never discards it.
  for (int i = 0; i < 2; ++i)
    if (!(offer_ && i == offerSlot_)) autosave_.clear(slots_[i]);
}

std::optional<SnapshotStore> OpenJobs::offeredSlot() const {
  if (!offer_ || offerSlot_ < 0) return std::nullopt;
  return slots_[offerSlot_];
}

bool OpenJobs::restoreSnapshot() {
  // Only the snapshot that was offered: its slot has not been written since the offer was made.
  std::optional<std::string> payload;
  // With an offer pending, the offered slot is read. When nothing was found at start (`offerSlot_`
  // below 0), the write slot is read. Once an offer has been answered, nothing is read.
  if (offer_ && offerSlot_ >= 0) payload = slots_[offerSlot_].read();
  else if (offerSlot_ < 0) payload = slots_[writeSlot_].read();  // nothing offered: whatever is kept
  // The offer is spent even when the restore below fails.
  offer_.reset();
  if (!payload) {
    report("No autosave snapshot to restore.");
    return false;
  }
  Job restored;
  try {
    restored = makeJob(deserializeProject(*payload).project);
  } catch (...) {
    report("Could not restore the autosave snapshot (it may be corrupt).");
    return false;
  }
  // Opens a new tab when the active job has any work, so the restore never overwrites it. Neither
  // path nor baseline is set afterwards, so the restored job is not marked as saved.
  makeRoomFor(true);
  store_.loadJob(restored);
  host_.fitView();
  report("Restored unsaved work from the autosave snapshot.");
  return true;
}

void OpenJobs::dismissSnapshot() {
  // Clears the same slot that restoreSnapshot would read, then spends the offer.
  if (offer_ && offerSlot_ >= 0) autosave_.clear(slots_[offerSlot_]);
  else if (offerSlot_ < 0) autosave_.clear(slots_[writeSlot_]);
  offer_.reset();
}

}  // namespace varnel
