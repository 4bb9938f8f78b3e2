#include "store/snapshot.h"

#include <gtest/gtest.h>

#include "fakes.h"
#include "model/project_file.h"
#include "store/job_ops.h"
#include "store/open_jobs.h"
#include "store/worker.h"

#include <mutex>

namespace varnel {
namespace {

using namespace test;

Job withPoints(const Job& j, int count) {
  Project p = *j;
  for (int i = 0; i < count; ++i) {
    Point q;
    q.pt = Str(numbered("P", p.points.size() + 1));
    q.n = 6250000 + i;
    q.e = 334000 + i;
    p.points = p.points.push_back(q);
  }
  return makeJob(std::move(p));
}

class SnapshotTest : public ::testing::Test {
 protected:
  FakeClock clock;
  FakeFiles files;
  FakeDialogs dialogs;
  FakeHost host;
  MemoryStore settings{4096}, large;

  std::unique_ptr<OpenJobs> start() {
    return std::make_unique<OpenJobs>(nullptr, OpenJobsServices{files, dialogs, settings, large, clock, &host});
  }
};

TEST_F(SnapshotTest, WritesOnce1200MsAfterTheLastChange) {
  auto jobs = start();
  jobs->store().loadJob(withPoints(jobs->job(), 1));
  EXPECT_EQ(jobs->autosave().dueAt(), clock.now + 1200);
  clock.now += 1000;
  jobs->store().loadJob(withPoints(jobs->job(), 1));  // restarts the wait
  clock.now += 1199;
  EXPECT_FALSE(jobs->autosave().poll());
  EXPECT_FALSE(settings.get(AUTOSAVE_KEY));
  clock.now += 1;
  EXPECT_TRUE(jobs->autosave().poll());
  EXPECT_FALSE(jobs->autosave().dueAt());
  auto h = parseHeadline(*settings.get(AUTOSAVE_META_KEY));
  ASSERT_TRUE(h);
  EXPECT_EQ(*h, (SnapshotHeadline{"Untitled", isoTimestamp(clock.now), 2, 0, "ls"}));
  EXPECT_EQ(deserializeProject(*settings.get(AUTOSAVE_KEY)).project.points.size(), 2u);
}

TEST_F(SnapshotTest, AJobWithOnlyTextWritesNoSnapshot) {
  auto jobs = start();
  Project p = *jobs->job();
  TextAnnotation t;
  t.id = Str("T1");
  t.text = Str("note");
  p.annotations = p.annotations.push_back(t);
  jobs->store().loadJob(makeJob(p));
  clock.now += 5000;
  EXPECT_FALSE(jobs->autosave().poll());
  EXPECT_TRUE(settings.values.empty());
}

TEST_F(SnapshotTest, AutosaveOffWritesNothingNewButStillOffers) {
  {
    auto jobs = start();
    jobs->store().loadJob(withPoints(jobs->job(), 3));
    clock.now += 2000;
    ASSERT_TRUE(jobs->autosave().poll());
  }
  auto jobs = start();
  ASSERT_TRUE(jobs->snapshotOffer());
  EXPECT_EQ(jobs->snapshotOffer()->points, 3u);
  jobs->autosave().setEnabled(false);
  const std::string before = *settings.get(AUTOSAVE_KEY);
  jobs->store().loadJob(withPoints(jobs->job(), 1));
  clock.now += 2000;
  EXPECT_FALSE(jobs->autosave().poll());
  EXPECT_EQ(*settings.get(AUTOSAVE_KEY), before);
}

TEST_F(SnapshotTest, ALargeSnapshotGoesToTheLargeStoreAndRestoresFromThere) {
  {
    auto jobs = start();
    jobs->renameActive("Big job");
    jobs->store().loadJob(withPoints(jobs->job(), 200));  // far above the 4 KiB settings limit
    clock.now += 1200;
    ASSERT_TRUE(jobs->autosave().poll());
    EXPECT_FALSE(settings.get(AUTOSAVE_KEY));
    EXPECT_TRUE(large.get(AUTOSAVE_KEY));
    EXPECT_EQ(parseHeadline(*settings.get(AUTOSAVE_META_KEY))->loc, "idb");
  }
  auto jobs = start();  // the next run
  ASSERT_TRUE(jobs->snapshotOffer());
  EXPECT_TRUE(jobs->showSnapshotBanner());
  EXPECT_EQ(jobs->snapshotOffer()->name, "Big job");
  EXPECT_EQ(jobs->snapshotOffer()->points, 200u);
  ASSERT_TRUE(jobs->restoreSnapshot());
  EXPECT_FALSE(jobs->snapshotOffer());
  EXPECT_EQ(host.last(), "Restored unsaved work from the autosave snapshot.");
  EXPECT_EQ(host.fits, 1);
  EXPECT_EQ(jobs->job()->points.size(), 200u);
  EXPECT_EQ(jobs->job()->name, "Big job");
  EXPECT_TRUE(jobs->store().canUndo());  // restoring is one undoable step
  EXPECT_TRUE(jobs->dirty());

  // A later small snapshot goes beside the restored one, to the settings store.
  jobs->store().loadJob(withPoints(emptyJob(clock), 1));
  clock.now += 1200;
  ASSERT_TRUE(jobs->autosave().poll());
  EXPECT_TRUE(settings.get(AUTOSAVE_BESIDE_KEY));
  EXPECT_FALSE(large.get(AUTOSAVE_BESIDE_KEY));
  EXPECT_EQ(parseHeadline(*settings.get(std::string(AUTOSAVE_BESIDE_KEY) + ".meta"))->loc, "ls");
}

TEST_F(SnapshotTest, ASmallSnapshotRemovesTheStaleLargeCopyAfterItsHeadline) {
  SnapshotStore slot(settings, large);
  Job big = withPoints(emptyJob(clock, "Big"), 200), small = withPoints(emptyJob(clock, "Small"), 1);
  ASSERT_TRUE(slot.write(serializeProject(*big), headlineOf(*big, "")));
  ASSERT_TRUE(large.get(AUTOSAVE_KEY));
  ASSERT_TRUE(slot.write(serializeProject(*small), headlineOf(*small, "")));
  EXPECT_FALSE(large.get(AUTOSAVE_KEY));
  EXPECT_EQ(slot.peek()->name, "Small");
  EXPECT_EQ(deserializeProject(*slot.read()).project.name, "Small");
}

// A snapshot that neither store takes must not leave an older payload to be restored as current.
TEST_F(SnapshotTest, ASnapshotNoStoreTakesLeavesNoOlderOneBehind) {
  MemoryStore roomy(64 * 1024);  // a large store that refuses what outgrows it (a full disk)
  SnapshotStore slot(settings, roomy);
  Job older = withPoints(emptyJob(clock, "Older"), 200);
  ASSERT_TRUE(slot.write(serializeProject(*older), headlineOf(*older, "")));  // in the large store
  ASSERT_TRUE(roomy.get(AUTOSAVE_KEY));
  Job newer = withPoints(emptyJob(clock, "Newer"), 2000);
  EXPECT_FALSE(slot.write(serializeProject(*newer), headlineOf(*newer, "")));
  EXPECT_FALSE(slot.peek());
  EXPECT_FALSE(slot.read());
  EXPECT_FALSE(roomy.get(AUTOSAVE_KEY));
  // Nor is a payload without its headline ever taken from the large store.
  large.set(AUTOSAVE_KEY, serializeProject(*older));
  EXPECT_FALSE(SnapshotStore(settings, large).read());
  auto jobs = start();
  EXPECT_FALSE(jobs->snapshotOffer());
  EXPECT_FALSE(jobs->restoreSnapshot());
  EXPECT_EQ(host.last(), "No autosave snapshot to restore.");
}

// After a crash the program starts with a file: the snapshot offered stays as it was until the
// user answers, whatever is opened and edited meanwhile, and Restore brings back that snapshot.
TEST_F(SnapshotTest, AnOfferedSnapshotIsKeptUntilAnswered) {
  {
    auto crashed = start();
    crashed->renameActive("Lost work");
    crashed->store().loadJob(withPoints(crashed->job(), 7));
    clock.now += 1200;
    ASSERT_TRUE(crashed->autosave().poll());
  }
  const std::string offeredText = *settings.get(AUTOSAVE_KEY);
  auto jobs = start();
  ASSERT_TRUE(jobs->snapshotOffer());
  EXPECT_EQ(jobs->snapshotOffer()->name, "Lost work");

  // The launch file opens clean: nothing is snapshotted for it.
  jobs->openProject(withPoints(emptyJob(clock, "Launched"), 3), "/w/launched.vnproj");
  clock.now += 5000;
  EXPECT_FALSE(jobs->autosave().poll());
  // Editing it snapshots beside the offer, never over it.
  jobs->store().loadJob(withPoints(jobs->job(), 1));
  clock.now += 1200;
  ASSERT_TRUE(jobs->autosave().poll());
  EXPECT_EQ(*settings.get(AUTOSAVE_KEY), offeredText);
  EXPECT_EQ(deserializeProject(*settings.get(AUTOSAVE_BESIDE_KEY)).project.name, "Launched");
  // Saving the launched job clears its own snapshot but not the unanswered offer.
  files.saveAsAnswers.clear();
  ASSERT_TRUE(jobs->save());
  EXPECT_EQ(*settings.get(AUTOSAVE_KEY), offeredText);
  EXPECT_FALSE(settings.get(AUTOSAVE_BESIDE_KEY));
  ASSERT_TRUE(jobs->snapshotOffer());

  // Restore brings back the offered job, in its own tab since the launched job is on screen.
  jobs->store().loadJob(withPoints(jobs->job(), 1));  // unsaved work again
  ASSERT_TRUE(jobs->restoreSnapshot());
  EXPECT_FALSE(jobs->snapshotOffer());
  EXPECT_EQ(jobs->tabs().size(), 2u);
  EXPECT_EQ(jobs->job()->name, "Lost work");
  EXPECT_EQ(jobs->job()->points.size(), 7u);
  EXPECT_EQ(jobs->projectOf("job_1")->points.size(), 5u);  // the launched job keeps its edits
  EXPECT_EQ(host.last(), "Restored unsaved work from the autosave snapshot.");
  // Once answered, a save clears every snapshot.
  files.saveAsAnswers.push_back(FakeFiles::savedAt("/w/lost.vnproj"));
  ASSERT_TRUE(jobs->save());
  for (const std::string key : {"varnel.autosave", "varnel.autosave.meta", "varnel.autosave.beside",
                                "varnel.autosave.beside.meta"})
    EXPECT_FALSE(settings.get(key)) << key;
}

TEST_F(SnapshotTest, DismissRemovesOnlyTheOfferAndTheNewerOfTwoIsOffered) {
  SnapshotStore first(settings, large), second(settings, large, AUTOSAVE_BESIDE_KEY);
  Job a = withPoints(emptyJob(clock, "A"), 2), b = withPoints(emptyJob(clock, "B"), 3);
  ASSERT_TRUE(first.write(serializeProject(*a), headlineOf(*a, "2026-01-01T10:00:00.000Z")));
  ASSERT_TRUE(second.write(serializeProject(*b), headlineOf(*b, "2026-01-02T10:00:00.000Z")));
  auto jobs = start();
  ASSERT_TRUE(jobs->snapshotOffer());
  EXPECT_EQ(jobs->snapshotOffer()->name, "B");
  EXPECT_EQ(jobs->snapshotTarget().key(), AUTOSAVE_KEY);  // new snapshots go over the older one
  jobs->dismissSnapshot();
  EXPECT_FALSE(jobs->snapshotOffer());
  EXPECT_FALSE(second.peek());
  EXPECT_EQ(first.peek()->name, "A");
}

// The interface thread hands the work over; writes and clears happen on the worker in order, and a
// write still waiting is replaced by a newer one.
TEST_F(SnapshotTest, WritesRunOnTheWorkerInOrder) {
  SerialWorker worker;
  std::mutex gate;
  std::unique_lock hold(gate);
  worker.post([&] { std::lock_guard wait(gate); });  // keeps the worker busy until released
  auto jobs = std::make_unique<OpenJobs>(
      nullptr, OpenJobsServices{files, dialogs, settings, large, clock, &host, worker.runner()});
  jobs->store().loadJob(withPoints(jobs->job(), 1));
  clock.now += 1200;
  EXPECT_TRUE(jobs->autosave().poll());
  jobs->store().loadJob(withPoints(jobs->job(), 1));
  clock.now += 1200;
  EXPECT_TRUE(jobs->autosave().poll());  // replaces the waiting job
  hold.unlock();
  worker.drain();
  EXPECT_EQ(parseHeadline(*settings.get(AUTOSAVE_META_KEY))->points, 2u);
  // A save's clear lands after the write handed over before it.
  jobs->store().loadJob(withPoints(jobs->job(), 1));
  clock.now += 1200;
  EXPECT_TRUE(jobs->autosave().poll());
  files.saveAsAnswers.push_back(FakeFiles::savedAt("/w/b.vnproj"));
  ASSERT_TRUE(jobs->save());
  worker.drain();
  EXPECT_TRUE(settings.values.empty());
}

TEST_F(SnapshotTest, AMissingOrMalformedHeadlineFallsBackToThePayload) {
  SnapshotStore snaps(settings, large);
  Job j = withPoints(emptyJob(clock, "Fallback"), 2);
  settings.set(AUTOSAVE_KEY, serializeProject(*j, "2026-01-02T03:04:05.000Z"));
  for (const char* meta : {"", "{\"loc\":\"elsewhere\",\"points\":9}", "not json", "[1]"}) {
    if (*meta) settings.set(AUTOSAVE_META_KEY, meta);
    else settings.remove(AUTOSAVE_META_KEY);
    auto h = snaps.peek();
    ASSERT_TRUE(h) << meta;
    EXPECT_EQ(*h, (SnapshotHeadline{"Fallback", "2026-01-02T03:04:05.000Z", 2, 0, "ls"})) << meta;
    EXPECT_TRUE(snaps.read());
  }
  // Nothing usable at all: no offer.
  settings.set(AUTOSAVE_KEY, "{broken");
  EXPECT_FALSE(snaps.peek());
}

TEST(SnapshotBanner, Text) {
  SnapshotBanner one = snapshotBanner({"Lot 7", "2026-01-02T03:04:05.678Z", 1, 0, "ls"});
  EXPECT_EQ(one.before + one.name + one.after, "Unsaved work found \u2014 Lot 7 (1 pt, saved 2026-01-02 03:04).");
  SnapshotBanner many = snapshotBanner({"Untitled", "", 12, 3, "idb"});
  EXPECT_EQ(many.name, "Untitled");
  EXPECT_EQ(many.after, " (12 pts).");
}

TEST_F(SnapshotTest, RestoreAndDismissFailures) {
  auto jobs = start();
  EXPECT_FALSE(jobs->restoreSnapshot());
  EXPECT_EQ(host.last(), "No autosave snapshot to restore.");
  settings.set(AUTOSAVE_KEY, "{\"format\":\"varnel-project\",\"project\":7}");
  EXPECT_FALSE(jobs->restoreSnapshot());
  EXPECT_EQ(host.last(), "Could not restore the autosave snapshot (it may be corrupt).");
  EXPECT_FALSE(jobs->dirty());

  large.set(AUTOSAVE_KEY, "x");
  settings.set(AUTOSAVE_META_KEY, "{\"loc\":\"idb\"}");
  jobs->dismissSnapshot();
  EXPECT_TRUE(settings.values.empty());
  EXPECT_TRUE(large.values.empty());
}

TEST_F(SnapshotTest, StoreFailuresAreSilent) {
  settings.failing = true;
  large.failing = true;
  auto jobs = start();
  EXPECT_FALSE(jobs->snapshotOffer());
  jobs->store().loadJob(withPoints(jobs->job(), 1));
  clock.now += 1200;
  EXPECT_FALSE(jobs->autosave().poll());
  jobs->dismissSnapshot();
  EXPECT_FALSE(jobs->restoreSnapshot());
}

TEST_F(SnapshotTest, SavingClearsTheSnapshotAndThePendingWrite) {
  auto jobs = start();
  jobs->store().loadJob(withPoints(jobs->job(), 1));
  clock.now += 1200;
  ASSERT_TRUE(jobs->autosave().poll());
  jobs->store().loadJob(withPoints(jobs->job(), 1));
  files.saveAsAnswers.push_back(FakeFiles::savedAt("/w/a.vnproj"));
  ASSERT_TRUE(jobs->save());
  clock.now += 5000;
  EXPECT_FALSE(jobs->autosave().poll());
  EXPECT_TRUE(settings.values.empty());
}

TEST_F(SnapshotTest, TheNewlyActiveJobIsTheOneSnapshotted) {
  auto jobs = start();
  jobs->store().loadJob(withPoints(jobs->job(), 1));
  jobs->newJob(withPoints(emptyJob(clock, "Second"), 4));
  jobs->store().loadJob(withPoints(jobs->job(), 1));
  clock.now += 1200;
  ASSERT_TRUE(jobs->autosave().poll());
  EXPECT_EQ(parseHeadline(*settings.get(AUTOSAVE_META_KEY))->name, "Second");
  // A clean job is never snapshotted: switching to one leaves the snapshot of the last dirty job.
  jobs->newJob(withPoints(emptyJob(clock, "Third"), 9));
  clock.now += 5000;
  EXPECT_FALSE(jobs->autosave().poll());
  EXPECT_EQ(parseHeadline(*settings.get(AUTOSAVE_META_KEY))->name, "Second");
}

}  // namespace
}  // namespace varnel
