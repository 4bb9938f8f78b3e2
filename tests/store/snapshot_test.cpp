#include "store/snapshot.h"

#include <gtest/gtest.h>

#include "fakes.h"
#include "model/project_file.h"
#include "store/job_ops.h"
#include "store/open_jobs.h"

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

  // A later small snapshot goes to the settings store and the stale large copy is removed.
  jobs->store().loadJob(makeJob([&] {
    Project p = *withPoints(emptyJob(clock), 1);
    return p;
  }()));
  clock.now += 1200;
  ASSERT_TRUE(jobs->autosave().poll());
  EXPECT_TRUE(settings.get(AUTOSAVE_KEY));
  EXPECT_FALSE(large.get(AUTOSAVE_KEY));
  EXPECT_EQ(parseHeadline(*settings.get(AUTOSAVE_META_KEY))->loc, "ls");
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
  clock.now += 1200;
  ASSERT_TRUE(jobs->autosave().poll());
  EXPECT_EQ(parseHeadline(*settings.get(AUTOSAVE_META_KEY))->name, "Second");
}

}  // namespace
}  // namespace varnel
