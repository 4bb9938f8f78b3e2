/*
 * Tests the clipboard and block operations in edit/clip.h on a small hand-built job. copySelection
 * gathers points, lines and text into a clip with a base point and a status message. pasteClip
 * drops the clip at a target under fresh ids. pasteToOriginal puts it back at its copied
 * coordinates after a callback decides how clashing ids are handled. Each operation takes a Job
 * and returns a result holding a new Job, or the same one when nothing changes, so the tests
 * compare the result against the input. Block creation and insertion, and single-point coordinate
 * copying, are checked for geometry, naming and status text.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "edit/clip.h"
#include "fixture.h"

namespace varnel::edit {
namespace {
using namespace fx;
using ::testing::ElementsAre;

// Points 1 and 2 form line L. Aligned dimension T1 has its ends on those two points, and leader T2
// is anchored at point 1's position. Point 7 stands apart. Only point 1 has a height and the code
// PEG.
Job sample() {
  Point a = pt("1", 100, 200, 5.0), b = pt("2", 110, 200), c = pt("7", 200, 300);
  a.code = Str("PEG");
  Job j = job({a, b, c}, {line("L", {"1", "2"})});
  Project p = *j;
  TextAnnotation dim;
  dim.id = Str("T1"), dim.text = Str("10.000"), dim.n = 105, dim.e = 202;
  dim.dim = DimensionSpec{Str("aligned"), {100, 200, {}}, {110, 200, {}}, {105, 203, {}}, {}};
  TextAnnotation lead;
  lead.id = Str("T2"), lead.text = Str("note"), lead.n = 90, lead.e = 190;
  lead.leader = TextLeader{100, 200, {}, {}, {}, {}};
  p.annotations = {dim, lead};
  return makeJob(std::move(p));
}

TEST(Copy, BaseAndStatus) {
  Job j = sample();
  Selection s;
  s.strings = {Str("0")};
  s.annotations = {Str("T1")};
  CopyResult c = copySelection(*j, s);
  ASSERT_FALSE(c.clip.empty());
  // The base is the mean of the selected line's points: (105, 200).
  EXPECT_DOUBLE_EQ(c.clip.base.n, 105);
  EXPECT_DOUBLE_EQ(c.clip.base.e, 200);
  // Two points come with the line, and T1 is counted as text.
  EXPECT_EQ(c.status, "Copied 2 point(s), 1 line(s), 1 text. Ctrl+V to paste.");
  EXPECT_EQ(copySelection(*j, {}).status, "Select something to copy.");
  Selection hatchOnly;
  hatchOnly.hatches = std::vector<Str>{Str("H1")};
  // A selection holding only a hatch is refused with an exception instead of a status message.
  EXPECT_THROW(copySelection(*j, hatchOnly), OperationError);
  Selection textOnly;
  textOnly.annotations = {Str("T2")};
  // With no points selected, the base comes from the annotation's own position, northing 90.
  PlanePoint b = selectionBase(*j, textOnly);
  EXPECT_DOUBLE_EQ(b.n, 90);
}

TEST(Paste, FreshIdsAndDimensionPointsMove) {
  Job j = sample();
  Selection s;
  s.strings = {Str("0")};
  s.annotations = {Str("T1"), Str("T2")};
  CopyResult c = copySelection(*j, s);
  auto r = pasteClip(j, c.clip, {1105, 1200});  // 1000 m north-east of the base
  // The status gives the target as easting then northing.
  EXPECT_EQ(r.status, "Pasted 2 point(s) at E 1200.000 N 1105.000.");
  // The pasted copies of points 1 and 2 get ids 3 and 4, which are not yet used in the job. They
  // are appended after the existing points.
  EXPECT_THAT(pointIdsOf(*r.job), ElementsAre("1", "2", "7", "3", "4"));
  EXPECT_EQ(r.job->strings.back().id, "__clip#1");
  EXPECT_THAT(idsOf(r.job->strings.back()), ElementsAre("3", "4"));
  const TextAnnotation& d = r.job->annotations[2];
  EXPECT_EQ(d.id, "__clip-t1");
  ASSERT_TRUE(d.dim);
  // Dimension ends and text position move by the same +1000 offset: 100 → 1100, 110 → 1110, 203 →
  // 1203.
  EXPECT_DOUBLE_EQ(d.dim->a.n, 1100);
  EXPECT_DOUBLE_EQ(d.dim->b.n, 1110);
  EXPECT_DOUBLE_EQ(d.dim->pos.e, 1203);
  const TextAnnotation& l = r.job->annotations[3];
  // The leader's anchor moves with the paste, from 100 to 1100.
  EXPECT_DOUBLE_EQ(l.leader->n, 1100);
  // After a paste the selection holds the new points, not the originals.
  EXPECT_THAT(std::vector<std::string>({r.selection.points[0].str(), r.selection.points[1].str()}),
              ElementsAre("3", "4"));
  // An empty clip has nothing to paste and throws.
  EXPECT_THROW(pasteClip(j, {}, {0, 0}), OperationError);
}

TEST(PasteToOriginal, IntoTheSameJobOverwritesInPlace) {
  Job j = sample();
  Selection s;
  s.points = {Str("1"), Str("2")};
  CopyResult c = copySelection(*j, s);
  // The point moved since the copy; pasting back puts it where it was.
  Project p = *j;
  Point moved = p.points[0];
  moved.n = 0;
  moved.desc = Str("kept");
  p.points = p.points.set(0, moved);
  Job k = makeJob(std::move(p));
  int asked = 0;
  // The callback is asked once, with every clashing id. Returning overwrite lets the copied points
  // replace the existing ones.
  auto r = pasteToOriginal(k, c.clip, [&](const std::vector<std::string>& ids) {
    ++asked;
    EXPECT_THAT(ids, ElementsAre("1", "2"));
    return std::optional<CollisionChoice>(CollisionChoice{PointIdCollisionStrategy::overwrite, ""});
  });
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(r.job->points.size(), 3u);
  // Overwriting restores the copied northing of 100, but the description set after the copy
  // survives.
  EXPECT_DOUBLE_EQ(r.job->points[0].n, 100);
  EXPECT_EQ(r.job->points[0].desc, "kept");
  EXPECT_EQ(r.status,
            "Pasted to original coordinates (E 200.000 N 105.000) \xE2\x80\x94 overwrote 2 existing points at the same id.");
  // Returning no choice cancels: the very same Job comes back with a cancel status.
  auto cancelled = pasteToOriginal(k, c.clip, [](const std::vector<std::string>&) { return std::nullopt; });
  EXPECT_EQ(cancelled.job, k);
  EXPECT_EQ(cancelled.status, "Paste cancelled.");
}

TEST(PasteToOriginal, StrategiesAndLinesLosingPoints) {
  Job j = sample();
  Selection s;
  s.strings = {Str("0")};
  CopyResult c = copySelection(*j, s);
  // The target job already has a point 1, at the origin, which clashes with the clip.
  Job other = job({pt("1", 0, 0)});
  auto answer = [](PointIdCollisionStrategy st) {
    return [st](const std::vector<std::string>&) { return std::optional<CollisionChoice>(CollisionChoice{st, ""}); };
  };
  // Under skip, point 1 keeps its existing position in the target. Only point 2 is added.
  auto skip = pasteToOriginal(other, c.clip, answer(PointIdCollisionStrategy::skip));
  // Point 1 skipped: the line keeps one point and is dropped; point 2 is new.
  EXPECT_THAT(pointIdsOf(*skip.job), ElementsAre("1", "2"));
  EXPECT_EQ(skip.job->strings.size(), 0u);
  EXPECT_EQ(skip.status, "Pasted to original coordinates (E 200.000 N 105.000) \xE2\x80\x94 added 1 new point.");
  // Under continue_, the clashing point gets a new id and the pasted line refers to that new id
  // instead of 1.
  auto cont = pasteToOriginal(other, c.clip, answer(PointIdCollisionStrategy::continue_));
  EXPECT_EQ(cont.job->points.size(), 3u);
  ASSERT_EQ(cont.job->strings.size(), 1u);
  EXPECT_NE(cont.job->strings[0].pts[0], "1");
  EXPECT_NE(cont.status.find("renamed 1 clashing id"), std::string::npos);
  Selection one;
  one.points = {Str("1")};
  CopyResult c1 = copySelection(*j, one);
  // When every copied point clashes and is skipped, the original Job comes back untouched.
  auto none = pasteToOriginal(other, c1.clip, answer(PointIdCollisionStrategy::skip));
  EXPECT_EQ(none.status, "Nothing left to paste \xE2\x80\x94 every copied point was skipped.");
  EXPECT_EQ(none.job, other);
}

TEST(Blocks, InsertRotatesAndScales) {
  BlockDef b;
  b.name = Str("tree");
  b.points.push_back(pt("a", 1, 0));
  TextAnnotation t;
  t.id = Str("x"), t.text = Str("T"), t.height = 2;
  b.annotations.push_back(t);
  TextAnnotation t30 = t;
  t30.rot = 30;
  b.annotations.push_back(t30);
  Job j = job({pt("1", 0, 0)});
  // Arguments after the target job are block, insertion point, rotation in degrees and scale.
  auto r = insertBlock(j, b, {100, 100}, 90, 2);
  // (1, 0) scaled to (2, 0), turned 90 degrees clockwise: due east of the insertion point.
  EXPECT_NEAR(r.job->points[1].n, 100, 1e-12);
  EXPECT_NEAR(r.job->points[1].e, 102, 1e-12);
  EXPECT_EQ(r.job->points[1].pt, "2");
  // Text height scales with the block: 2 × 2 = 4.
  EXPECT_DOUBLE_EQ(r.job->annotations[0].height, 4);
  EXPECT_DOUBLE_EQ(r.job->annotations[0].rot.value(), 180);
  // A text turned 30° within the block ends up at 30 + 90 = 120.
  EXPECT_DOUBLE_EQ(r.job->annotations[1].rot.value(), 120);
  // A non-finite insertion point is refused.
  EXPECT_THROW(insertBlock(j, b, {NAN, 0}), OperationError);
  auto plain = insertBlock(j, b, {0, 0});
  // Inserting with default rotation leaves an unset text rotation unset.
  EXPECT_FALSE(plain.job->annotations[0].rot.has());
}

TEST(Blocks, CreateReplacesSameNameWithoutCase) {
  Job j = sample();
  Selection s;
  s.points = {Str("1")};
  // Block names match without regard to case. The second create replaces the first and takes its
  // spelling, so one block remains.
  Job k = createBlockFromSelection(j, s, "TREE", {0, 0});
  Job m = createBlockFromSelection(k, s, "tree", {0, 0});
  ASSERT_EQ(m->blocks.size(), 1u);
  EXPECT_EQ(m->blocks[0].name, "tree");
  // A blank name or a non-finite base point is refused.
  EXPECT_THROW(createBlockFromSelection(j, s, "  ", {0, 0}), OperationError);
  EXPECT_THROW(createBlockFromSelection(j, s, "x", {INFINITY, 0}), OperationError);
}

TEST(CopyCoordinates, EastingFirst) {
  Job j = sample();
  auto c = coordinatesOfSelection(*j, [] { Selection s; s.points = {Str("1")}; return s; }());
  // Coordinates come as easting, northing, height, each to three decimals.
  EXPECT_EQ(c.text, "200.000, 100.000, 5.000");
  EXPECT_EQ(coordinateCopyStatus(c, true), "Copied 1 coordinates: 200.000, 100.000, 5.000");
  // The bool says whether the clipboard write worked. When it fails, the coordinates are shown in
  // the status instead.
  EXPECT_EQ(coordinateCopyStatus(c, false), "Clipboard blocked \xE2\x80\x94 1: 200.000, 100.000, 5.000");
  // Point 2 has no height, so only two values are given.
  EXPECT_EQ(coordinatesOfSelection(*j, [] { Selection s; s.points = {Str("2")}; return s; }()).text, "200.000, 110.000");
  Selection two;
  two.points = {Str("1"), Str("2")};
  // More than one point selected gives a prompt instead of coordinates.
  EXPECT_EQ(coordinateCopyStatus(coordinatesOfSelection(*j, two), true),
            "Select a single point to copy its coordinates.");
}

}  // namespace
}  // namespace varnel::edit
