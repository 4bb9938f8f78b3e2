/*
 * Tests Store, which holds the current job together with its undo history, selection, current
 * layer and current space, and the free functions that derive new jobs from old ones. The helper
 * with copies a job, applies a change and wraps the result as a new Job, so every edit reaches
 * Store as a whole new job through loadJob or resetTo. The checks cover how a committed job's
 * entity layers are normalised, how imports merge points by id and add an audit entry, and that
 * the incremental normaliser agrees with the full one.
 */
#include "store/store.h"

#include <gtest/gtest.h>

#include <random>

#include "fakes.h"
#include "store/job_ops.h"

namespace varnel {
namespace {

using test::numbered;

using test::FakeClock;

// A null layer leaves the point's layer unset, which lets Store assign the current layer.
Point pt(const char* id, double n, double e, const char* layer = nullptr) {
  Point p;
  p.pt = Str(id);
  p.n = n;
  p.e = e;
  if (layer) p.layer = Str(layer);
  return p;
}

// Every test layer gets the same colour, so only the name tells layers apart.
Layer layer(const char* name) {
  Layer l;
  l.name = Str(name);
  l.hex = Str("#123456");
  return l;
}

SurveyString line(const char* id, std::vector<const char*> ids) {
  SurveyString s;
  s.id = Str(id);
  for (auto* x : ids) s.pts.push_back(Str(x));
  return s;
}

// The original job is not modified; the change is applied to a copy of its project.
Job with(const Job& j, auto change) {
  Project p = *j;
  change(p);
  return makeJob(std::move(p));
}

class StoreTest : public ::testing::Test {
 protected:
  FakeClock clock;
  // Two layers A and B, with point 1 on A and point 2 on B; the starting current layer is A.
  Job base = with(emptyJob(clock), [](Project& p) {
    p.layers = PVec<Layer>{layer("A"), layer("B")};
    p.points = PVec<Point>{pt("1", 0, 0, "A"), pt("2", 10, 0, "B")};
  });
};

TEST_F(StoreTest, NewEntitiesLandOnTheCurrentLayerAndTheSelectionEmpties) {
  Store s(base, clock);
  EXPECT_EQ(s.currentLayer(), "A");
  ASSERT_TRUE(s.setCurrentLayer("B"));
  // Naming a layer the job lacks is refused and leaves B current.
  EXPECT_FALSE(s.setCurrentLayer("nope"));
  Selection sel;
  sel.points = {Str("1")};
  ASSERT_TRUE(s.setSelection(sel));
  EXPECT_FALSE(s.setSelection(sel));  // member for member the same

  ASSERT_TRUE(s.loadJob(with(base, [](Project& p) {
    p.points = p.points.push_back(pt("3", 5, 5));
    // Point 4 names a layer the job lacks, so, like point 3 with no layer, it is moved to the
    // current layer B.
    p.points = p.points.push_back(pt("4", 6, 6, "gone"));
    p.strings = p.strings.push_back(line("S1", {"1", "3"}));
  })));
  EXPECT_EQ(s.job()->points[2].layer, "B");
  EXPECT_EQ(s.job()->points[3].layer, "B");
  EXPECT_EQ(s.job()->strings[0].layer, "B");
  EXPECT_EQ(s.job()->points[0].layer, "A");  // untouched
  // Committing the new job empties the selection.
  EXPECT_TRUE(s.selection().empty());
}

TEST_F(StoreTest, AnUnchangedJobRecordsNothingButStillEmptiesTheSelection) {
  Store s(base, clock);
  Selection sel;
  sel.points = {Str("1")};
  s.setSelection(sel);
  // The same Job commits nothing and returns false, yet the selection is still cleared.
  EXPECT_FALSE(s.loadJob(base));
  EXPECT_FALSE(s.canUndo());
  EXPECT_TRUE(s.selection().empty());
}

TEST_F(StoreTest, UndoAndRedoLeaveTheSelectionAlone) {
  Store s(base, clock);
  s.loadJob(with(base, [](Project& p) { p.name = Str("x"); }));
  Selection sel;
  sel.points = {Str("2")};
  s.setSelection(sel);
  // Undo restores the earlier Job itself, compared by pointer, and keeps the selection made after
  // the edit.
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.job(), base);
  EXPECT_TRUE(sameSelection(s.selection(), sel));
  ASSERT_TRUE(s.redo());
  EXPECT_TRUE(sameSelection(s.selection(), sel));
}

TEST_F(StoreTest, PaperSpaceStampsOnlyNewEntities) {
  Store s(base, clock);
  // In paper space on a named sheet, entities new to the committed job get space "paper" and that
  // sheet.
  s.setCurrentSpace(true, Str("Sheet 2"));
  s.loadJob(with(base, [](Project& p) {
    p.points = p.points.set(0, pt("1", 99, 99, "A"));  // an existing point, moved
    p.points = p.points.push_back(pt("9", 1, 1));
    p.strings = p.strings.push_back(line("L", {"1", "9"}));
    TextAnnotation t;
    t.id = Str("T1");
    t.text = Str("hello");
    p.annotations = p.annotations.push_back(t);
  }));
  const Project& j = *s.job();
  // Point 1 was moved, not added, so it gets no space.
  EXPECT_FALSE(j.points[0].space.has());
  EXPECT_EQ(j.points[2].space, "paper");
  EXPECT_EQ(j.points[2].sheet, "Sheet 2");
  EXPECT_EQ(j.strings[0].space, "paper");
  EXPECT_EQ(j.annotations[0].sheet, "Sheet 2");

  // Back in model space nothing is stamped.
  s.setCurrentSpace(false);
  s.loadJob(with(s.job(), [](Project& p) { p.points = p.points.push_back(pt("10", 2, 2)); }));
  EXPECT_FALSE(s.job()->points[3].space.has());
}

TEST_F(StoreTest, TheCurrentLayerFollowsTheJobWhenItsLayerGoes) {
  Store s(base, clock);
  s.setCurrentLayer("B");
  s.loadJob(with(base, [](Project& p) {
    p.layers = PVec<Layer>{layer("A")};
    p.points = PVec<Point>{pt("1", 0, 0, "A")};
  }));
  EXPECT_EQ(s.currentLayer(), "A");
  // A job with no layers at all gets the default layer, which becomes current.
  s.loadJob(with(base, [](Project& p) {
    p.layers = {};
    p.points = PVec<Point>{pt("1", 0, 0, "X")};
  }));
  // With no layers left, the default layer is created and made current, and the point on the
  // unknown layer X is moved onto it.
  EXPECT_EQ(s.currentLayer(), DEFAULT_LAYER_NAME);
  EXPECT_EQ(s.job()->points[0].layer, DEFAULT_LAYER_NAME);
  // Undo back to a job whose layers do not include it repairs it too.
  s.undo();
  EXPECT_EQ(s.currentLayer(), "A");
}

TEST_F(StoreTest, ResetKeepsTheCurrentLayerWhenTheNewJobHasIt) {
  Store s(base, clock);
  s.setCurrentLayer("B");
  s.loadJob(with(base, [](Project& p) { p.name = Str("n"); }));
  // resetTo replaces the job and clears the undo history; B stays current because the new job
  // still has it.
  s.resetTo(with(base, [](Project& p) { p.layers = PVec<Layer>{layer("C"), layer("B")}; }));
  EXPECT_EQ(s.currentLayer(), "B");
  EXPECT_FALSE(s.canUndo());
  s.resetTo(with(base, [](Project& p) { p.layers = PVec<Layer>{layer("C")}; }));
  // Without B, the first layer, C, becomes current.
  EXPECT_EQ(s.currentLayer(), "C");
}

TEST_F(StoreTest, ImportPointsMergesByIdAndAudits) {
  Store s(base, clock);
  // An empty import changes nothing and returns false.
  EXPECT_FALSE(s.importPoints({}));
  clock.now += 60'000;
  // Point 2 replaces its old copy in place, 7 and 8 are new, and the second 7 replaces the first
  // one within the same import.
  ASSERT_TRUE(s.importPoints({pt("2", 20, 20, "NEW"), pt("7", 1, 1), pt("8", 2, 2), pt("7", 3, 3)}));
  const Project& j = *s.job();
  ASSERT_EQ(j.points.size(), 4u);
  EXPECT_EQ(j.points[1].n, 20);  // replaced in place
  EXPECT_EQ(j.points[1].layer, "NEW");
  EXPECT_EQ(j.points[2].pt, "7");
  EXPECT_EQ(j.points[2].n, 3);  // a repeated incoming id replaces its own earlier copy
  EXPECT_EQ(j.points[3].pt, "8");
  EXPECT_EQ(j.points[2].layer, "A");  // no layer named: the current layer
  ASSERT_EQ(j.layers.size(), 3u);
  EXPECT_EQ(j.layers[2].name, "NEW");
  // The new layer NEW, at index 2, gets the colour nextLayerHex gives for that index.
  EXPECT_EQ(j.layers[2].hex, nextLayerHex(2));
  ASSERT_EQ(j.audit.size(), 1u);
  EXPECT_EQ(j.audit[0].action, "import:points");
  // The counts: 7 and 8 are new (+2), point 2 and the repeated 7 are replacements (2), out of 4
  // incoming points.
  EXPECT_EQ(j.audit[0].detail, "+2 new, 2 replaced (4 imported)");
  EXPECT_EQ(j.modified, isoTimestamp(clock.now));
  EXPECT_EQ(j.audit[0].ts, isoTimestamp(clock.now));
}

TEST_F(StoreTest, ManyImportedPointsShareTheUntouchedParts) {
  std::vector<Point> many;
  // Ids run from "1" to "5000", so the point with id k sits at index k-1.
  for (int i = 0; i < 5000; ++i) many.push_back(pt(std::to_string(i + 1).c_str(), i, i, "A"));
  Job big = importPoints(base, many, clock);
  ASSERT_EQ(big->points.size(), 5000u);
  // Replace a few and add many: order and counts hold.
  std::vector<Point> more;
  // Ids 1, 101, up to 3901 are replaced with n = -1, and ids N0 to N299 are new and appended.
  for (int i = 0; i < 40; ++i) more.push_back(pt(std::to_string(i * 100 + 1).c_str(), -1, -1, "A"));
  for (int i = 0; i < 300; ++i) more.push_back(pt((numbered("N", i)).c_str(), 0, 0, "A"));
  Job next = importPoints(big, more, clock, "import:csv");
  ASSERT_EQ(next->points.size(), 5300u);
  // Index 100 holds id 101, which was replaced; index 101 holds id 102 and keeps its n of 101.
  EXPECT_EQ(next->points[100].n, -1);
  EXPECT_EQ(next->points[101].n, 101);
  EXPECT_EQ(next->points[5299].pt, "N299");
  EXPECT_EQ(next->audit.back().detail, "+300 new, 40 replaced (340 imported)");
  // The action passed in replaces the default import:points.
  EXPECT_EQ(next->audit.back().action, "import:csv");
}

TEST_F(StoreTest, SetPointsReplacesTheListOnceAndTheSameListIsNoChange) {
  // The same list gives back the same Job, with no audit entry.
  EXPECT_EQ(setPoints(base, base->points, clock), base);
  Job j = setPoints(base, PVec<Point>{pt("z", 0, 0)}, clock);
  ASSERT_NE(j, base);
  EXPECT_EQ(j->points.size(), 1u);
  EXPECT_EQ(j->audit.back().action, "edit:points");
  // Replacing the list adds one edit:points entry without detail text.
  EXPECT_FALSE(j->audit.back().detail.has());
}

TEST_F(StoreTest, NewJobDefaults) {
  // A whitespace-only CRS falls back to the default one, and with no surveyor given no plan
  // metadata is made.
  Job plain = newJobWithDefaults(clock, " ");
  EXPECT_EQ(plain->crs, "EPSG:7856");
  EXPECT_FALSE(plain->planMeta);
  EXPECT_EQ(plain->name, "Untitled");
  Job j = newJobWithDefaults(clock, "EPSG:7855", "A. Surveyor", "");
  EXPECT_EQ(j->crs, "EPSG:7855");
  ASSERT_TRUE(j->planMeta);
  EXPECT_EQ(j->planMeta->surveyor, "A. Surveyor");
  // An empty surveyor id is left unset rather than stored as empty text.
  EXPECT_FALSE(j->planMeta->surveyorId.has());
}

// The incremental normalisation must agree with the full rule whatever the edit.
TEST_F(StoreTest, IncrementalNormalisationAgreesWithTheFullRule) {
  // The fixed seed 7 keeps the 200 random rounds the same on every run.
  std::mt19937 rng(7);
  std::vector<Point> pts;
  for (int i = 0; i < 2000; ++i) pts.push_back(pt(std::to_string(i).c_str(), i, i, i % 2 ? "A" : "B"));
  Job present = with(base, [&](Project& p) { p.points = PVec<Point>::fromVector(pts); });
  // The starting job is normalised in full so each round starts from a normalised base.
  present = normalizeEntityLayers(present, "A");
  for (int round = 0; round < 200; ++round) {
    Job next = with(present, [&](Project& p) {
      // Kinds: 0 replaces one point; 1 appends one; 2 removes one and inserts a point at the
      // front, which shifts every index; 3 replaces 40 points and appends a string. Each new point
      // may name A, a missing layer or no layer.
      const int kind = static_cast<int>(rng() % 4);
      const std::size_t at = rng() % p.points.size();
      const char* lay = (rng() % 3 == 0) ? "ghost" : (rng() % 2 ? "A" : nullptr);
      if (kind == 0) p.points = p.points.set(at, pt("e", 1, 1, lay));
      else if (kind == 1) p.points = p.points.push_back(pt("n", 1, 1, lay));
      else if (kind == 2) {
        auto v = p.points.toVector();
        v.erase(v.begin() + static_cast<long>(at));
        v.insert(v.begin(), pt("f", 0, 0, lay));
        p.points = PVec<Point>::fromVector(v);
      } else {
        for (int k = 0; k < 40; ++k) p.points = p.points.set(rng() % p.points.size(), pt("m", 0, 0, lay));
        p.strings = p.strings.push_back(line("s", {"1", "2"}));
      }
    });
    // Half the rounds prefer a layer the job lacks, which exercises the fallback.
    const std::string preferred = rng() % 2 ? "B" : "missing";
    Job fast = normalizeAgainst(next, present, preferred);
    Job full = normalizeEntityLayers(next, preferred);
    // Both must agree on whether any change was needed, judged by whether they return the input
    // Job, as well as on every layer below.
    ASSERT_EQ(fast == next, full == next) << round;
    ASSERT_EQ(fast->points.size(), full->points.size());
    for (std::size_t i = 0; i < full->points.size(); ++i)
      ASSERT_EQ(fast->points[i].layer, full->points[i].layer) << round << " " << i;
    for (std::size_t i = 0; i < full->strings.size(); ++i)
      ASSERT_EQ(fast->strings[i].layer, full->strings[i].layer);
    // The full result becomes the next base, as a committed job would.
    present = full;
  }
}

TEST_F(StoreTest, AJobThatEnteredWithoutACommitIsNormalisedWhole) {
  // The initial job has a point on a missing layer; the first commit must fix it too.
  Job raw = with(base, [](Project& p) { p.points = p.points.push_back(pt("x", 0, 0, "missing")); });
  // Store starts with a point on a missing layer, and no commit has normalised it yet.
  Store s(raw, clock);
  s.loadJob(with(raw, [](Project& p) { p.name = Str("renamed"); }));
  // The later commit changes only the name, yet point x is moved to the current layer A, so the
  // first commit normalises the whole job rather than only what changed.
  EXPECT_EQ(s.job()->points[2].layer, "A");
}

}  // namespace
}  // namespace varnel
