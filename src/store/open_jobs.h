// The open jobs: several jobs at once as tabs, exactly one active. The active job lives in the
// `Store`; every other tab parks its job, clean baseline, file path, selection and view in its
// record. This class also saves and closes jobs (with their prompts), keeps the crash-recovery
// snapshot of the active job and offers it back at start, and records opened files in the recent
// list.
//
// Changing the active job goes through `store()`; the open jobs hear of every change and restart
// the autosave wait. Nothing here throws; outcomes are reported through `WorkspaceHost::status`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/rules.h"
#include "model/types.h"
#include "store/kv_store.h"
#include "store/recent.h"
#include "store/selection.h"
#include "store/services.h"
#include "store/snapshot.h"
#include "store/store.h"

namespace varnel {

struct JobTab {
  std::string id;                       // "job_" + a number never reused while the program runs
  Job project;                          // the parked job
  Job savedProject;                     // the job at the last save or open: dirty when `project` is not it
  std::optional<std::string> filePath;  // opened from or last saved to
  int untitledNo = 1;                   // n of "Untitled {n}"
  Selection selection;                  // as the tab was left
  std::optional<TabView> viewport;      // as the tab was left; none for a tab never left
  std::optional<Store::Parked> history; // the undo steps as the tab was left; none for a tab never left
};

struct OpenJobsServices {
  FileLayer& files;
  Dialogs& dialogs;
  KeyValueStore& settings;  // the settings store (snapshot headline, small payloads, recent files)
  KeyValueStore& large;     // the large store (payloads the settings store refuses)
  const Clock& clock;
  WorkspaceHost* host = nullptr;  // none: reports go nowhere
  TaskRunner background = {};     // where snapshots are serialised and written; empty: at once
};

class OpenJobs {
 public:
  // The first job in tab "job_1", "Untitled 1", as its own clean baseline. The snapshot headline is
  // read here, before anything new can be written.
  OpenJobs(Job first, OpenJobsServices services);
  OpenJobs(const OpenJobs&) = delete;
  OpenJobs& operator=(const OpenJobs&) = delete;

  // ---- the active job
  Store& store() { return store_; }
  const Store& store() const { return store_; }
  const Job& job() const { return store_.job(); }
  const std::string& activeId() const { return activeId_; }
  const std::optional<std::string>& filePath() const { return filePath_; }
  // The live job is not its clean baseline.
  bool dirty() const { return store_.job() != baseline_; }

  // ---- tabs (strip order; the active tab's record is stale, use the accessors below)
  const std::vector<JobTab>& tabs() const { return tabs_; }
  bool hasTab(std::string_view id) const { return find(id) >= 0; }
  // The job's name when non-blank and not "untitled" in any case; else the file name without its
  // extension; else "Untitled {n}". Empty for an unknown id.
  std::string tabName(std::string_view id) const;
  bool tabDirty(std::string_view id) const;
  bool anyDirty() const;
  Job projectOf(std::string_view id) const;
  std::optional<std::string> filePathOf(std::string_view id) const;

  // A new active tab holding `initial` (none: an empty job) as its own baseline, no file, the default
  // view. Reports "New job opened in a new tab.". Returns the new id.
  std::string newJob(Job initial = nullptr);
  bool switchTo(std::string_view id);
  // Moves the dragged tab into the target's slot.
  bool reorder(std::string_view draggedId, std::string_view targetId);
  // A copy of the tab right after it, active, with no file and an empty baseline so it is dirty.
  std::string duplicateTab(std::string_view id);
  // Closes one tab, asking about unsaved changes; true when it closed.
  bool closeTab(std::string_view id);
  // Closes several tabs with one question for all; true when they closed.
  bool closeTabs(const std::vector<std::string>& ids);
  bool closeTabsToLeft(std::string_view id);
  bool closeAllBut(std::string_view id);
  bool closeAll();
  // The trimmed name, or "Untitled" when blank, through the commit path; the same name changes nothing.
  bool renameActive(std::string_view name);

  // ---- clean moments
  // The active job was saved to `path`: it becomes the baseline.
  void markSaved(const std::string& path);
  // The tab was saved to `path` with the job value `written` (none: the tab's job as it stands) as its
  // new baseline. An id that is no longer open (closed while the write was under way) is ignored.
  bool markSavedFor(std::string_view id, const std::string& path, const Job& written = nullptr);
  // The live job was just opened from `path`: it becomes the baseline, and the file is recorded
  // in the recent list.
  void markOpened(const std::string& path);
  // Data imported from another format: the job forgets its file (a later Save writes a project
  // file, never the source) and stays dirty.
  void markImported();
  // Loads an opened project into the active tab (one undoable step) and adopts it as clean.
  void openProject(const Job& opened, const std::string& path);
  // Whether a file that replaces the job should open in a new tab: the active job has points, lines,
  // text or a file.
  bool activeHasWork() const;
  // Before a file replaces the job on screen: a new tab when the job holds unsaved changes (Open,
  // recent files) or, for a file arriving unbidden (`unbidden`: a drop, a forwarded launch), any
  // work at all. True when a new tab was opened.
  bool makeRoomFor(bool unbidden);

  // ---- saving (true when the job was written and confirmed)
  bool save();
  bool saveAs();
  // A given tab, active or parked, to its file (else through Save As); does not clear the snapshot.
  // The tab menu's form reports "Saved “{name}”.".
  bool saveTab(std::string_view id, bool report = true);
  // The tab menu's Save as… for one tab: "Saved {file}." or "Save cancelled.".
  bool saveTabAs(std::string_view id);
  bool saveAll();

  // ---- recent files and pins
  std::vector<RecentFile> recentFiles();
  void recordRecent(const std::string& path);
  // Pins or unpins the tab's file in the recent list, with its report.
  bool togglePinForTab(std::string_view id);
  bool revealTabInFolder(std::string_view id);

  // ---- crash-recovery snapshot
  //
  // Two slots hold snapshots. The one found at start (the newer, when both hold one) is offered and
  // left untouched until the user restores or dismisses it; new snapshots go to the other slot.
  // Only a job with unsaved changes is snapshotted.
  Autosave& autosave() { return autosave_; }
  // The slot new snapshots go to, and the slot of the offer (none once answered).
  SnapshotStore& snapshotTarget() { return slots_[writeSlot_]; }
  std::optional<SnapshotStore> offeredSlot() const;
  // The snapshot offered at start, until restored or dismissed.
  const std::optional<SnapshotHeadline>& snapshotOffer() const { return offer_; }
  // The start-up banner shows the offer while the active job has no points and no lines.
  bool showSnapshotBanner() const { return offer_ && job()->points.empty() && job()->strings.empty(); }
  // Restores the offered snapshot (and only it): into the active job when that holds no work, else
  // into a new tab, so restoring never replaces work on screen.
  bool restoreSnapshot();
  void dismissSnapshot();

 private:
  int find(std::string_view id) const;
  std::string mintId();
  int nextUntitledNo() const;
  void park();
  void activate(std::size_t index);
  void removeTabs(const std::vector<std::string>& ids);
  void onStoreChange();
  void report(const std::string& text);
  bool writeTo(const Job& job, const std::string& path);
  std::string payloadOf(const Job& job);
  // Save As for the job of a tab; `clearSnapshot` for the command forms. Reports per `style`.
  // full: the Save command's report; brief: "Saved {file}."; quiet: only a cancellation is reported.
  enum class Report { full, brief, quiet, none };
  bool saveJobAs(std::string_view id, const Job& job, const std::string& defaultName, bool clearSnapshot, Report style);
  bool saveJob(std::string_view id, bool clearSnapshot, Report style, const std::string& defaultName);
  std::string savedReport(const std::string& path, const Job& job) const;
  // After an explicit save of every dirty job: the snapshots go, except an offer not yet answered.
  void clearSnapshots();
  std::string defaultFileName(std::string_view id, bool useTabName) const;

  OpenJobsServices svc_;
  WorkspaceHost nullHost_;
  WorkspaceHost& host_;
  Store store_;
  std::vector<JobTab> tabs_;
  std::string activeId_;
  std::optional<std::string> filePath_;
  Job baseline_;
  std::uint64_t counter_ = 0;
  SnapshotStore slots_[2];
  int writeSlot_ = 0, offerSlot_ = -1;
  Autosave autosave_;
  std::optional<SnapshotHeadline> offer_;
};

}  // namespace varnel
