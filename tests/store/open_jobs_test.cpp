/*
 * Exercises OpenJobs, a set of open tabs over one active store, against fake files, dialogs,
 * settings, clock and host. Each test drives it through public calls and checks the tab list,
 * active id, dirty flags, file paths, recent files, the autosave snapshot and the status messages
 * posted to the host. The active tab's job lives in jobs.store(). Other tabs are parked with their
 * own undo steps, selection and view, and switchTo brings these back. Saving writes to the tab's
 * file when it has one and otherwise goes through Save As. Closing dirty tabs asks through the
 * dialogs before anything is removed.
 */
#include "store/open_jobs.h"

#include <gtest/gtest.h>

#include "fakes.h"
#include "model/project_file.h"
#include "store/job_ops.h"

namespace varnel {
namespace {

using namespace test;

// Returns a new job with one more point carrying the given id, so it differs from the input both
// by identity and by contents.
Job withPoint(const Job& j, const char* id) {
  Project p = *j;
  Point q;
  q.pt = Str(id);
  p.points = p.points.push_back(q);
  return makeJob(std::move(p));
}

// A null name gives an empty name, which lets the cases test the fallback labels.
Job named(const Job& j, const char* name) {
  Project p = *j;
  p.name = name ? Str(name) : Str();
  return makeJob(std::move(p));
}

class OpenJobsTest : public ::testing::Test {
 protected:
  FakeClock clock;
  FakeFiles files;
  FakeDialogs dialogs;
  FakeHost host;
  MemoryStore settings, large;
  // A null starting job makes OpenJobs build its own, which the first test shows to be a clean
  // "Untitled" job in job_1. The fakes are declared before jobs, so they are constructed before it
  // is.
  OpenJobs jobs{nullptr, {files, dialogs, settings, large, clock, &host}};

  // Makes the active job dirty with one more point.
  void edit(const char* id = "p") { jobs.store().loadJob(withPoint(jobs.job(), id)); }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& t : jobs.tabs()) out.push_back(t.id);
    return out;
  }
};

TEST_F(OpenJobsTest, StartsWithOneCleanUntitledJob) {
  EXPECT_EQ(ids(), std::vector<std::string>{"job_1"});
  // The tab label numbers an untitled job even though the job's own name is plain "Untitled".
  EXPECT_EQ(jobs.tabName("job_1"), "Untitled 1");
  EXPECT_EQ(jobs.job()->name, "Untitled");
  EXPECT_EQ(jobs.job()->crs, "EPSG:7856");
  EXPECT_FALSE(jobs.dirty());
  EXPECT_FALSE(jobs.anyDirty());
}

TEST_F(OpenJobsTest, TabNames) {
  struct Case {
    const char* name;
    const char* path;
    const char* shown;
  } cases[] = {
      {"Lot 7 survey", nullptr, "Lot 7 survey"},
      {"Lot 7 survey", "/jobs/x.vnproj", "Lot 7 survey"},
      {"UNTITLED", "/jobs/boundary.vnproj", "boundary"},
      {"untitled", nullptr, "Untitled 1"},
      {"   ", "C:\\jobs\\road.v2.vnproj", "road.v2"},
      {nullptr, nullptr, "Untitled 1"},
  };
  for (const auto& c : cases) {
    jobs.store().resetTo(named(jobs.job(), c.name));
    if (c.path) jobs.markSaved(c.path);
    else jobs.markImported();
    EXPECT_EQ(jobs.tabName("job_1"), c.shown) << (c.name ? c.name : "(none)");
  }
}

// Dirty compares the present job with the saved one by identity. Undoing away from the save and
// redoing back to it is therefore clean again.
TEST_F(OpenJobsTest, DirtyFollowsIdentityWithTheBaselineThroughUndoAndRedo) {
  edit("1");
  EXPECT_TRUE(jobs.dirty());
  files.saveAsAnswers.push_back(FakeFiles::savedAt("/w/a.vnproj"));
  ASSERT_TRUE(jobs.save());
  EXPECT_FALSE(jobs.dirty());
  jobs.store().undo();
  EXPECT_TRUE(jobs.dirty());
  jobs.store().redo();
  EXPECT_FALSE(jobs.dirty());
  // An operation that changes nothing leaves the job clean and the undo list as it was.
  const auto steps = jobs.store().history().past.size();
  jobs.store().loadJob(jobs.job());
  EXPECT_FALSE(jobs.dirty());
  EXPECT_EQ(jobs.store().history().past.size(), steps);
}

// Ids keep counting after a close, while Untitled numbers are taken from the tabs still open. With
// job_1 and job_2 open, job_4 is labelled Untitled 3.
TEST_F(OpenJobsTest, TabIdsAreNeverReused) {
  jobs.newJob();
  const std::string third = jobs.newJob();
  EXPECT_EQ(third, "job_3");
  EXPECT_EQ(jobs.tabName(third), "Untitled 3");
  ASSERT_TRUE(jobs.closeTab(third));
  const std::string fourth = jobs.newJob();
  EXPECT_EQ(fourth, "job_4");
  EXPECT_EQ(jobs.tabName(fourth), "Untitled 3");  // untitled numbers follow the open tabs
  EXPECT_EQ(host.last(), "New job opened in a new tab.");
}

// After job_1 and job_2 close, the replacement gets the new id job_3 but the label Untitled 1.
TEST_F(OpenJobsTest, ClosingTheOnlyTabLeavesAFreshUntitledOne) {
  jobs.newJob();
  jobs.closeTab("job_1");
  ASSERT_TRUE(jobs.closeTab("job_2"));
  ASSERT_EQ(jobs.tabs().size(), 1u);
  EXPECT_EQ(jobs.activeId(), "job_3");
  EXPECT_EQ(jobs.tabName("job_3"), "Untitled 1");
  EXPECT_FALSE(jobs.dirty());
}

TEST_F(OpenJobsTest, SwitchingParksAndRestoresEverythingOfATab) {
  edit("1");
  Selection sel;
  sel.points = {Str("1")};
  jobs.store().setSelection(sel);
  // host.view is the view the host reports for the active tab. newJob clears it, and switchTo
  // hands the parked view back.
  host.view = TabView{2.5, 10, -4, ViewBounds{0, 1, 2, 3}};
  jobs.store().setCurrentLayer(DEFAULT_LAYER_NAME);
  const Job first = jobs.job();

  const std::string second = jobs.newJob();
  EXPECT_FALSE(host.view.has_value());  // a new tab opens at the default view
  EXPECT_TRUE(jobs.store().selection().empty());
  EXPECT_TRUE(jobs.tabDirty("job_1"));
  EXPECT_FALSE(jobs.tabDirty(second));
  EXPECT_EQ(jobs.projectOf("job_1"), first);

  ASSERT_TRUE(jobs.switchTo("job_1"));
  EXPECT_EQ(jobs.job(), first);
  EXPECT_TRUE(jobs.dirty());
  EXPECT_TRUE(sameSelection(jobs.store().selection(), sel));
  EXPECT_EQ(host.view, (TabView{2.5, 10, -4, ViewBounds{0, 1, 2, 3}}));
  // Each tab keeps its own undo steps.
  ASSERT_TRUE(jobs.store().canUndo());
  jobs.store().undo();
  EXPECT_FALSE(jobs.dirty());
  // Switching to the tab that is already active, or to an unknown id, returns false.
  EXPECT_FALSE(jobs.switchTo("job_1"));
  EXPECT_FALSE(jobs.switchTo("job_99"));
}

// duplicateTab inserts the copy right after its source and makes it active. The copy holds the
// source's job value but has no file and counts as dirty, so saving it can't write over the
// source's file.
TEST_F(OpenJobsTest, DuplicateIsDirtyAndNeverSavesOverTheSource) {
  files.saveAsAnswers.push_back(FakeFiles::savedAt("/w/src.vnproj"));
  edit();
  jobs.save();
  ASSERT_FALSE(jobs.dirty());
  jobs.newJob();
  const std::string dup = jobs.duplicateTab("job_1");
  EXPECT_EQ(ids(), (std::vector<std::string>{"job_1", dup, "job_2"}));
  EXPECT_EQ(jobs.activeId(), dup);
  EXPECT_EQ(jobs.job(), jobs.projectOf("job_1"));
  EXPECT_TRUE(jobs.dirty());
  EXPECT_FALSE(jobs.filePath().has_value());
  EXPECT_EQ(host.last(), "Duplicated the job into a new tab.");
  files.written.clear();
  // No Save As answer is queued, so the save stops and writes nothing.
  jobs.save();  // no file: Save As, which we cancel
  EXPECT_TRUE(files.written.empty());
  EXPECT_EQ(host.last(), "Save cancelled.");
}

TEST_F(OpenJobsTest, Reorder) {
  jobs.newJob();
  jobs.newJob();
  // reorder(a, b) moves a into b's position. Moving job_3 onto job_1 puts it first, and moving it
  // onto job_2 puts it last again. A move onto itself or onto an unknown id is refused.
  ASSERT_TRUE(jobs.reorder("job_3", "job_1"));
  EXPECT_EQ(ids(), (std::vector<std::string>{"job_3", "job_1", "job_2"}));
  ASSERT_TRUE(jobs.reorder("job_3", "job_2"));
  EXPECT_EQ(ids(), (std::vector<std::string>{"job_1", "job_2", "job_3"}));
  EXPECT_FALSE(jobs.reorder("job_1", "job_1"));
  EXPECT_FALSE(jobs.reorder("job_1", "nope"));
}

TEST_F(OpenJobsTest, RenameIsOneUndoableStep) {
  // Names are trimmed. An unchanged name records no step and returns false. A blank name becomes
  // "Untitled" and still counts as a change. Two undos reach the clean start, which shows that
  // each rename was a single step.
  EXPECT_TRUE(jobs.renameActive("  Lot 12  "));
  EXPECT_EQ(jobs.job()->name, "Lot 12");
  EXPECT_TRUE(jobs.dirty());
  EXPECT_FALSE(jobs.renameActive("Lot 12"));
  EXPECT_TRUE(jobs.renameActive("   "));
  EXPECT_EQ(jobs.job()->name, "Untitled");
  jobs.store().undo();
  jobs.store().undo();
  EXPECT_FALSE(jobs.dirty());
}

TEST_F(OpenJobsTest, SaveWritesToTheFileAndReports) {
  edit("1");
  // markSaved gives the job a file and a clean baseline. The next edit makes it dirty, so save
  // writes the two-point job to that file.
  jobs.markSaved("/w/job.vnproj");
  edit("2");
  settings.set(AUTOSAVE_KEY, "x");
  ASSERT_TRUE(jobs.save());
  // The message counts the saved job's points, strings and layers.
  EXPECT_EQ(host.last(), "Saved job.vnproj (2 pt, 0 string, 1 layer).");
  EXPECT_FALSE(jobs.dirty());
  EXPECT_FALSE(settings.get(AUTOSAVE_KEY));  // the snapshot is cleared
  auto opened = deserializeProject(files.written.at("/w/job.vnproj")).project;
  EXPECT_EQ(opened.points.size(), 2u);
  // The written file carries a savedAt time taken from the fake clock in ISO form.
  EXPECT_NE(files.written.at("/w/job.vnproj").find("\"savedAt\": \"" + isoTimestamp(clock.now) + "\""),
            std::string::npos);
}

TEST_F(OpenJobsTest, AFailedWriteFallsBackToSaveAsAndACancelKeepsEverything) {
  edit();
  jobs.markSaved("/ro/job.vnproj");
  edit("q");
  // The current file fails to write, so save falls back to Save As. With no answer queued that is
  // cancelled, and the job stays dirty with the autosave snapshot kept.
  files.failing.insert("/ro/job.vnproj");
  settings.set(AUTOSAVE_KEY, "snap");
  EXPECT_FALSE(jobs.save());
  ASSERT_GE(host.statuses.size(), 2u);
  EXPECT_EQ(host.statuses[host.statuses.size() - 2], "Couldn't write to the current file \u2014 choose a location.");
  EXPECT_EQ(host.last(), "Save cancelled.");
  EXPECT_TRUE(jobs.dirty());
  EXPECT_EQ(settings.get(AUTOSAVE_KEY), "snap");

  files.saveAsAnswers.push_back(FakeFiles::savedAt("/w/elsewhere.vnproj"));
  EXPECT_TRUE(jobs.save());
  EXPECT_EQ(jobs.filePath(), "/w/elsewhere.vnproj");
  EXPECT_FALSE(jobs.dirty());
}

TEST_F(OpenJobsTest, AnUnconfirmedWriteNeverMarksTheJobSaved) {
  edit();
  settings.set(AUTOSAVE_KEY, "snap");
  // An outcome of delivered with an empty path is not taken as saved: no file path is set and the
  // snapshot is kept. A failed outcome likewise leaves the job unsaved and names the file in the
  // message.
  files.saveAsAnswers.push_back({SaveAsOutcome::delivered, "survey.vnproj", ""});
  EXPECT_FALSE(jobs.saveAs());
  EXPECT_TRUE(jobs.dirty());
  EXPECT_FALSE(jobs.filePath());
  EXPECT_EQ(settings.get(AUTOSAVE_KEY), "snap");
  files.saveAsAnswers.push_back({SaveAsOutcome::failed, "x.vnproj", "/ro/x.vnproj"});
  EXPECT_FALSE(jobs.saveAs());
  EXPECT_EQ(host.last(), "Couldn't write x.vnproj \u2014 the job is still marked unsaved.");
  EXPECT_TRUE(jobs.dirty());
  EXPECT_FALSE(jobs.filePath());
}

TEST_F(OpenJobsTest, SaveAsOffersTheJobNameAsAFileName) {
  edit();
  // The suggested file name is built from the job name. "Untitled" gives Untitled.vnproj, and / :
  // and " each become '-'. An empty name falls back to survey.vnproj.
  jobs.saveAs();
  jobs.renameActive("Lot 1/DP 1234: \"east\"");
  jobs.saveAs();
  jobs.renameActive(" ");
  Project p = *jobs.job();
  p.name = Str("");
  jobs.store().loadJob(makeJob(p));
  jobs.saveAs();
  EXPECT_EQ(files.saveAsOffered,
            (std::vector<std::string>{"Untitled.vnproj", "Lot 1-DP 1234- -east-.vnproj", "survey.vnproj"}));
}

TEST_F(OpenJobsTest, SavingAParkedTabWritesItsOwnJob) {
  edit("a");
  jobs.markSaved("/w/a.vnproj");
  edit("b");
  const Job parked = jobs.job();
  jobs.newJob();
  edit("c");
  settings.set(AUTOSAVE_KEY, "snap");
  // saveTab writes the parked job_1 to its own file without switching to it. The active job_2
  // stays dirty, and the autosave snapshot is kept, unlike a save of the active job.
  ASSERT_TRUE(jobs.saveTab("job_1"));
  EXPECT_EQ(host.last(), "Saved \u201ca\u201d.");  // the job is untitled: its file names it
  EXPECT_FALSE(jobs.tabDirty("job_1"));
  EXPECT_TRUE(jobs.dirty());  // the active job is untouched
  EXPECT_EQ(deserializeProject(files.written.at("/w/a.vnproj")).project.points.size(), parked->points.size());
  EXPECT_EQ(settings.get(AUTOSAVE_KEY), "snap");  // saving a tab leaves the snapshot
  // A tab without a file goes through Save As with its own default name.
  jobs.renameActive("Second");
  files.saveAsAnswers.push_back(FakeFiles::savedAt("/w/second.vnproj"));
  ASSERT_TRUE(jobs.saveTabAs(jobs.activeId()));
  EXPECT_EQ(host.last(), "Saved second.vnproj.");
  EXPECT_EQ(files.saveAsOffered.back(), "Second.vnproj");
}

TEST_F(OpenJobsTest, AWriteFinishingAfterASwitchMarksTheTabItWasFor) {
  edit();
  const Job written = jobs.job();
  jobs.newJob();
  edit("other");
  // markSavedFor marks a given tab saved against the job value that was written, even after
  // another tab has become active. Once that tab is closed, the call returns false.
  ASSERT_TRUE(jobs.markSavedFor("job_1", "/w/late.vnproj", written));
  EXPECT_FALSE(jobs.tabDirty("job_1"));
  EXPECT_EQ(jobs.filePathOf("job_1"), "/w/late.vnproj");
  EXPECT_TRUE(jobs.dirty());
  EXPECT_FALSE(jobs.filePath());
  jobs.closeTab("job_1");
  EXPECT_FALSE(jobs.markSavedFor("job_1", "/w/late.vnproj"));  // closed meanwhile
}

TEST_F(OpenJobsTest, SaveAll) {
  // With nothing dirty, saveAll saves nothing and says so.
  jobs.saveAll();
  EXPECT_EQ(host.last(), "Every job is already saved.");
  edit();
  jobs.markSaved("/w/1.vnproj");
  edit("x");
  jobs.newJob();
  edit();
  jobs.newJob();  // clean, skipped
  settings.set(AUTOSAVE_KEY, "snap");
  // saveAll skips clean tabs and saves the rest in tab order. It stops at the first cancelled Save
  // As and reports how many were saved. The snapshot is cleared only once every job is saved.
  EXPECT_FALSE(jobs.saveAll());  // the second needs a dialog, which is cancelled
  EXPECT_EQ(host.last(), "Save all stopped \u2014 1 of 2 job(s) saved.");
  EXPECT_FALSE(jobs.tabDirty("job_1"));
  EXPECT_TRUE(jobs.tabDirty("job_2"));
  EXPECT_EQ(settings.get(AUTOSAVE_KEY), "snap");
  files.saveAsAnswers.push_back(FakeFiles::savedAt("/w/2.vnproj"));
  EXPECT_TRUE(jobs.saveAll());
  EXPECT_EQ(host.last(), "Saved 1 job(s).");
  EXPECT_FALSE(jobs.anyDirty());
  EXPECT_FALSE(settings.get(AUTOSAVE_KEY));
}

TEST_F(OpenJobsTest, ClosingADirtyParkedTabAsksFirst) {
  edit();
  jobs.newJob();  // job_1 is parked and dirty
  // The dirty parked tab is made active before the question is asked. Cancel, a dismissed dialog,
  // or a Save whose Save As is cancelled each keep the tab.
  dialogs.answers = {std::string("Cancel")};
  EXPECT_FALSE(jobs.closeTab("job_1"));
  EXPECT_EQ(dialogs.asked.back(), "Save changes to \u201cUntitled 1\u201d before closing the job?");
  EXPECT_EQ(dialogs.lastButtons, (std::vector<std::string>{"Cancel", "Don't save", "Save"}));
  EXPECT_EQ(jobs.activeId(), "job_1");  // made active for the question
  EXPECT_EQ(jobs.tabs().size(), 2u);

  dialogs.answers = {std::nullopt};  // dismissed counts as Cancel
  EXPECT_FALSE(jobs.closeTab("job_1"));

  dialogs.answers = {std::string("Save")};  // the save is cancelled: the tab stays
  EXPECT_FALSE(jobs.closeTab("job_1"));
  EXPECT_EQ(jobs.tabs().size(), 2u);

  dialogs.answers = {std::string("Save")};
  files.saveAsAnswers.push_back(FakeFiles::savedAt("/w/one.vnproj"));
  EXPECT_TRUE(jobs.closeTab("job_1"));
  EXPECT_EQ(ids(), std::vector<std::string>{"job_2"});
  EXPECT_EQ(jobs.activeId(), "job_2");
  EXPECT_TRUE(files.written.count("/w/one.vnproj"));
}

TEST_F(OpenJobsTest, ClosingTheActiveTabActivatesTheOneAtItsPlace) {
  jobs.newJob();
  jobs.newJob();
  jobs.switchTo("job_2");
  // After job_2 closes, job_3, now at its index, becomes active. When job_3, the last tab, closes,
  // the one before it takes over. Only the dirty job_2 needed a question.
  edit();
  dialogs.answers = {std::string("Don't save")};
  ASSERT_TRUE(jobs.closeTab("job_2"));
  EXPECT_EQ(jobs.activeId(), "job_3");
  ASSERT_TRUE(jobs.closeTab("job_3"));
  EXPECT_EQ(jobs.activeId(), "job_1");  // the last tab
  ASSERT_TRUE(jobs.closeTab("job_1"));  // a clean tab closes at once
  EXPECT_EQ(dialogs.asked.size(), 1u);
}

TEST_F(OpenJobsTest, ClosingSeveralAsksOnceAndStopsAtTheFirstUnsavedSave) {
  jobs.newJob();
  edit();
  jobs.newJob();
  edit();
  jobs.newJob();
  jobs.switchTo("job_3");
  dialogs.answers = {std::string("Save")};
  files.saveAsAnswers.push_back(FakeFiles::savedAt("/w/2.vnproj"));  // the second save is cancelled
  // closeAllBut asks one question covering every dirty tab among those closing. Save then saves
  // them in turn and stops at the first cancelled one, leaving every tab open, while job_2,
  // already written, stays saved.
  EXPECT_FALSE(jobs.closeAllBut("job_4"));
  EXPECT_EQ(dialogs.asked.back(), "2 of these jobs have unsaved changes. Save before closing?");
  EXPECT_EQ(host.last(), "Close cancelled \u2014 a save was cancelled.");
  EXPECT_EQ(jobs.tabs().size(), 4u);
  EXPECT_FALSE(jobs.tabDirty("job_2"));
  EXPECT_TRUE(jobs.tabDirty("job_3"));

  dialogs.answers = {std::string("Cancel")};
  EXPECT_FALSE(jobs.closeTabsToLeft("job_4"));
  // With only one dirty tab among those closing, the question names that tab.
  EXPECT_EQ(dialogs.asked.back(), "\u201cUntitled 3\u201d has unsaved changes. Save before closing?");

  dialogs.answers = {std::string("Don't save")};
  EXPECT_TRUE(jobs.closeTabsToLeft("job_4"));
  EXPECT_EQ(host.last(), "Closed 3 job(s).");
  EXPECT_EQ(ids(), std::vector<std::string>{"job_4"});
  EXPECT_EQ(jobs.activeId(), "job_4");

  EXPECT_FALSE(jobs.closeTabsToLeft("job_4"));  // nothing to the left
  // Every tab is clean now, so closeAll needs no question and leaves a fresh job_5 labelled
  // Untitled 1.
  EXPECT_TRUE(jobs.closeAll());
  EXPECT_EQ(ids(), std::vector<std::string>{"job_5"});
  EXPECT_EQ(jobs.tabName("job_5"), "Untitled 1");
}

TEST_F(OpenJobsTest, ClosingSeveralActivatesTheFirstSurvivorAfterTheActiveOne) {
  for (int i = 0; i < 4; ++i) jobs.newJob();  // job_1..job_5
  jobs.switchTo("job_2");
  // Closing several tabs that include the active one activates the first remaining tab after it.
  // If none follows, the one before it becomes active.
  ASSERT_TRUE(jobs.closeTabs({"job_2", "job_3"}));
  EXPECT_EQ(jobs.activeId(), "job_4");
  ASSERT_TRUE(jobs.closeTabs({"job_4", "job_5"}));
  EXPECT_EQ(jobs.activeId(), "job_1");
}

TEST_F(OpenJobsTest, OpeningAndImporting) {
  Job opened = withPoint(emptyJob(clock, "Boundary"), "1");
  // openProject makes the opened job active and clean, with one undoable step. The tab is named
  // from the job and the file is added to recent files. markImported later drops the file path,
  // and the edited job stays dirty.
  jobs.openProject(opened, "/w/boundary.vnproj");
  EXPECT_FALSE(jobs.dirty());
  EXPECT_TRUE(jobs.store().canUndo());  // one undoable step
  EXPECT_EQ(jobs.tabName(jobs.activeId()), "Boundary");
  ASSERT_EQ(jobs.recentFiles().size(), 1u);
  EXPECT_EQ(jobs.recentFiles()[0].name, "boundary.vnproj");
  EXPECT_TRUE(jobs.activeHasWork());

  edit("csv");
  jobs.markImported();
  EXPECT_FALSE(jobs.filePath());
  EXPECT_TRUE(jobs.dirty());
}

TEST_F(OpenJobsTest, PinningATabsFile) {
  // Pinning needs a file, so the unsaved tab is refused with a message. Once saved, pinning marks
  // the recent entry for its path and the message uses the tab name. revealTabInFolder fails with
  // these fakes and reports it.
  jobs.togglePinForTab("job_1");
  EXPECT_EQ(host.last(), "Save this job first \u2014 a pinned job is remembered by its file.");
  edit();
  files.saveAsAnswers.push_back(FakeFiles::savedAt("/w/lot.vnproj"));
  jobs.save();
  jobs.renameActive("Lot");
  ASSERT_TRUE(jobs.togglePinForTab("job_1"));
  EXPECT_EQ(host.last(), "Pinned \u201cLot\u201d \u2014 it stays at the top of Open.");
  EXPECT_TRUE(isPinned(jobs.recentFiles(), "/w/lot.vnproj"));
  ASSERT_TRUE(jobs.togglePinForTab("job_1"));
  EXPECT_EQ(host.last(), "Unpinned \u201cLot\u201d.");
  EXPECT_FALSE(jobs.revealTabInFolder("job_1"));
  EXPECT_EQ(host.last(), "Couldn't open the folder for that job.");
}

}  // namespace
}  // namespace varnel
