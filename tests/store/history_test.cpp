/*
 * Checks the undo history of jobs. createHistory starts it at one job, and commit pushes the
 * present onto past and clears future. undo and redo move jobs between past, present and future.
 * updatePresent, clearHistory and resetHistory change it without recording a step. The tests read
 * the past, present and future fields directly, so they also fix that future.front() is the next
 * redo.
 */
#include "store/history.h"

#include <gtest/gtest.h>

#include <vector>

namespace varnel {
namespace {

// Builds a fresh job whose name is the given number, so two calls with the same number give equal
// contents but separate values.
Job named(int i) {
  Project p;
  p.name = Str(std::to_string(i));
  return makeJob(std::move(p));
}

TEST(History, KeepsAtMostCapacityUndoStepsAndDropsTheOldest) {
  std::vector<Job> jobs;
  // Index 0 is the starting state and indices 1 to 101 are 101 commits, one more than the 100
  // steps the expected past size shows are kept.
  for (int i = 0; i <= 101; ++i) jobs.push_back(named(i));
  History h = createHistory(jobs[0]);
  for (int i = 1; i <= 101; ++i) ASSERT_TRUE(commit(h, jobs[i]));
  EXPECT_EQ(h.past.size(), 100u);
  int steps = 0;
  while (undo(h)) ++steps;
  EXPECT_EQ(steps, 100);
  // With room for 100 steps and 101 commits, the step back to jobs[0] was dropped, so undoing
  // stops at jobs[1].
  EXPECT_EQ(h.present, jobs[1]);  // the initial state is gone
  int redone = 0;
  while (redo(h)) ++redone;
  EXPECT_EQ(redone, 100);
  EXPECT_EQ(h.present, jobs[101]);
}

// Committing the present itself is refused and records nothing. A separately made job with the
// same contents counts as a change.
TEST(History, CommitIsDecidedByIdentity) {
  Job a = named(1);
  History h = createHistory(a);
  EXPECT_FALSE(commit(h, a));
  EXPECT_FALSE(canUndo(h));
  Job b = named(2), equalToB = named(2);  // same contents, another value
  EXPECT_TRUE(commit(h, b));
  EXPECT_FALSE(commit(h, b));  // the same value twice records one step
  EXPECT_TRUE(commit(h, equalToB));
  EXPECT_EQ(h.past.size(), 2u);
}

// Undo moves the present to the front of future, and redo takes it back. A commit made after an
// undo empties future, so c can no longer be redone.
TEST(History, UndoRedoAndACommitAfterUndoDropsTheRedoSteps) {
  Job a = named(1), b = named(2), c = named(3), d = named(4);
  History h = createHistory(a);
  commit(h, b);
  commit(h, c);
  EXPECT_TRUE(undo(h));
  EXPECT_EQ(h.present, b);
  ASSERT_TRUE(canRedo(h));
  EXPECT_EQ(h.future.front(), c);
  EXPECT_TRUE(undo(h));
  EXPECT_FALSE(undo(h));
  EXPECT_EQ(h.present, a);
  EXPECT_TRUE(redo(h));
  EXPECT_EQ(h.present, b);
  EXPECT_TRUE(commit(h, d));
  EXPECT_FALSE(canRedo(h));
  EXPECT_TRUE(undo(h));
  EXPECT_EQ(h.present, b);
}

// updatePresent swaps the present without adding a step and returns false when given the present
// itself. clearHistory drops the steps but keeps the present. resetHistory does the same with a
// new present. Each returns false when it changes nothing.
TEST(History, ResetUpdateAndClear) {
  Job a = named(1), b = named(2), c = named(3);
  History h = createHistory(a);
  commit(h, b);
  EXPECT_TRUE(updatePresent(h, c));
  EXPECT_EQ(h.past.size(), 1u);
  EXPECT_EQ(h.present, c);
  EXPECT_FALSE(updatePresent(h, c));
  EXPECT_TRUE(clearHistory(h));
  EXPECT_FALSE(canUndo(h));
  EXPECT_EQ(h.present, c);
  EXPECT_FALSE(clearHistory(h));
  commit(h, a);
  EXPECT_TRUE(resetHistory(h, b));
  EXPECT_FALSE(canUndo(h));
  EXPECT_EQ(h.present, b);
  EXPECT_FALSE(resetHistory(h, b));
}

TEST(History, CapacityOfOneKeepsOneStep) {
  Job a = named(1), b = named(2), c = named(3);
  // With capacity 1, committing c pushes b out as the oldest step, so only one undo works.
  History h = createHistory(a, 1);
  commit(h, b);
  commit(h, c);
  EXPECT_TRUE(undo(h));
  EXPECT_EQ(h.present, b);
  EXPECT_FALSE(undo(h));
}

}  // namespace
}  // namespace varnel
