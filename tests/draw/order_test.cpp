/*
 * Tests the draw-order rules: how drawables sort by kind rank and stored order, how they group
 * into runs, the reorder operations that return order changes, and the job-level wrappers. The
 * seqText helper applies a list of changes, sorts, and spells the result out as space-separated
 * ordering keys. Each expectation therefore reads as the full paint sequence, first painted (back)
 * to last (front). The job tests build sampleJob, with three points, one line, one solid hatch and
 * three annotations. They compare Job pointers: the same pointer means nothing changed.
 */
#include <gtest/gtest.h>

#include "draw/order.h"

namespace varnel::draw {
namespace {

// The index is the item's position within its own kind's list, and it is what changes are matched
// on, not the id.
Drawable d(DrawKind k, const char* id, std::size_t i, OptNum o = OptNum()) { return {k, Str(id), i, o}; }

std::string seqText(std::vector<Drawable> items, const std::vector<OrderChange>& changes = {}) {
  // Matching on kind and index together lets point 0 and string 0 share an index without one
  // change landing on both.
  for (const OrderChange& c : changes)
    for (Drawable& x : items)
      if (x.kind == c.kind && x.index == c.index) x.drawOrder = c.drawOrder;
  sortDrawables(items);
  std::string s;
  for (const Drawable& x : items) s += (s.empty() ? "" : " ") + orderingKey(x);
  return s;
}

TEST(DrawOrder, UnorderedDrawingPaintsByKindRankWithOneRunPerKind) {
  const std::vector<Drawable> items = {
      d(DrawKind::Point, "1", 0), d(DrawKind::Block, "ins1", 0), d(DrawKind::Hatch, "H1", 0),
      d(DrawKind::String, "S", 0), d(DrawKind::Point, "2", 1), d(DrawKind::Wipeout, "H2", 1),
      d(DrawKind::RasterOver, "IMG2", 1), d(DrawKind::RasterUnder, "IMG1", 0)};
  // With no stored orders, kind rank alone decides, and within a kind the input order holds (point
  // 1 before point 2).
  EXPECT_EQ(seqText(items),
            "rasterUnder:IMG1 hatch:H1 string:S point:1 point:2 wipeout:H2 block:ins1 rasterOver:IMG2");
  std::vector<Drawable> sorted = items;
  sortDrawables(sorted);
  const auto runs = drawRuns(sorted);
  // Eight items of seven kinds give seven runs; the two points share the fourth run, holding their
  // indices 0 and 1.
  ASSERT_EQ(runs.size(), 7u);
  EXPECT_EQ(runs[3].kind, DrawKind::Point);
  EXPECT_EQ(runs[3].indices, (std::vector<std::uint32_t>{0, 1}));
  // A non-finite order counts as 0.
  EXPECT_EQ(orderOf(d(DrawKind::Point, "x", 0, OptNum(INFINITY))), 0);
}

TEST(DrawOrder, OperationsMoveTheSelectionAndKeepItsRelativeOrder) {
  const std::vector<Drawable> items = {d(DrawKind::Hatch, "H", 0), d(DrawKind::String, "A", 0),
                                       d(DrawKind::String, "B", 1), d(DrawKind::Point, "1", 0),
                                       d(DrawKind::Point, "2", 1)};
  struct Case {
    std::vector<std::string> moving;
    DrawOrderOp op;
    const char* want;  // empty: no change
  };
  // From the sorted start "hatch:H string:A string:B point:1 point:2": Backward on point:1 swaps
  // it with string:B directly behind it, and Forward on string:A swaps it with string:B directly
  // in front.
  const Case cases[] = {
      {{"point:2", "string:A"}, {OrderOp::Back, {}, {}}, "string:A point:2 hatch:H string:B point:1"},
      {{"hatch:H"}, {OrderOp::Front, {}, {}}, "string:A string:B point:1 point:2 hatch:H"},
      {{"point:1"}, {OrderOp::Backward, {}, {}}, "hatch:H string:A point:1 string:B point:2"},
      {{"string:A"}, {OrderOp::Forward, {}, {}}, "hatch:H string:B string:A point:1 point:2"},
      {{"hatch:H"}, {OrderOp::Above, DrawKind::Point, "1"}, "string:A string:B point:1 hatch:H point:2"},
      {{"point:2"}, {OrderOp::Below, DrawKind::String, "A"}, "hatch:H point:2 string:A string:B point:1"},
      // Already at the back, already in front: no change.
      {{"hatch:H"}, {OrderOp::Back, {}, {}}, ""},
      {{"point:2"}, {OrderOp::Front, {}, {}}, ""},
      // A target that is itself moving, or absent; nothing present; everything selected.
      {{"point:1", "string:A"}, {OrderOp::Above, DrawKind::String, "A"}, ""},
      {{"point:1"}, {OrderOp::Above, DrawKind::String, "nope"}, ""},
      {{"point:99"}, {OrderOp::Front, {}, {}}, ""},
      {{"hatch:H", "string:A", "string:B", "point:1", "point:2"}, {OrderOp::Front, {}, {}}, ""},
      {{}, {OrderOp::Front, {}, {}}, ""},
  };
  for (const Case& c : cases) {
    const auto changes = applyDrawOrder(items, c.moving, c.op);
    // An empty want means applyDrawOrder must report no change at all.
    if (*c.want == 0) {
      EXPECT_TRUE(changes.empty()) << c.moving.front();
      continue;
    }
    EXPECT_EQ(seqText(items, changes), c.want);
    // Dense renumbering: every new order is a whole position.
    for (const OrderChange& ch : changes) EXPECT_EQ(ch.drawOrder, std::floor(ch.drawOrder));
  }
}

TEST(DrawOrder, HatchesToBackLeavesWipeoutsAndIsIdempotent) {
  const std::vector<Drawable> items = {d(DrawKind::String, "A", 0, 0), d(DrawKind::Hatch, "H1", 0, 5),
                                       d(DrawKind::Wipeout, "W", 1, -1), d(DrawKind::Hatch, "H2", 2, 3)};
  // H1 (order 5) and H2 (order 3) both go behind the wipeout at -1 and keep their relative order,
  // H2 then H1; the wipeout is not moved with them.
  const auto changes = hatchesToBack(items);
  EXPECT_EQ(seqText(items, changes), "hatch:H2 hatch:H1 wipeout:W string:A");
  std::vector<Drawable> after = items;
  for (const OrderChange& c : changes)
    for (Drawable& x : after)
      if (x.kind == c.kind && x.index == c.index) x.drawOrder = c.drawOrder;
  // Once the changes are applied, asking again yields nothing, so a repeated send-to-back is a
  // no-op.
  EXPECT_TRUE(hatchesToBack(after).empty());
}

Job sampleJob() {
  Project p;
  p.name = Str("t");
  for (const char* id : {"1", "2", "3"}) {
    Point pt;
    pt.pt = Str(id);
    // push_back returns a new list, so the result must be assigned back to p.points.
    p.points = p.points.push_back(pt);
  }
  SurveyString s;
  s.id = Str("S1");
  s.pts = {Str("1"), Str("2")};
  p.strings = p.strings.push_back(s);
  Hatch h;
  h.id = Str("H1");
  h.pattern = Str("solid");
  h.ring = std::vector<NE>{{0, 0, {}}, {0, 1, {}}, {1, 1, {}}};
  p.hatches = p.hatches.push_back(h);
  for (const char* id : {"T1", "T2", "T3"}) {
    TextAnnotation t;
    t.id = Str(id);
    t.text = Str(id);
    p.annotations = p.annotations.push_back(t);
  }
  return makeJob(std::move(p));
}

TEST(DrawOrderJob, SameJobWhenNothingChangesAndStoredOrdersOtherwise) {
  const Job job = sampleJob();
  Selection sel;
  sel.points = {Str("3")};
  EXPECT_EQ(setDrawOrder(job, sel, {OrderOp::Front, {}, {}}), job);  // already on top of the points
  // The hatch already paints first by kind rank, so the very same Job comes back.
  EXPECT_EQ(sendHatchesToBack(job), job);

  sel.points = {Str("1")};
  const Job moved = setDrawOrder(job, sel, {OrderOp::Front, {}, {}});
  ASSERT_NE(moved, job);
  // Positions count densely from 0, so 4 is the fifth place, in front of the hatch, the line and
  // points 2 and 3.
  EXPECT_EQ(moved->points[0].drawOrder.value(), 4);
  EXPECT_EQ(job->points[0].drawOrder.has(), false);  // the old value is untouched

  Selection lines;
  lines.strings = {Str("0")};
  const Job back = setDrawOrder(job, lines, {OrderOp::Back, {}, {}});
  ASSERT_NE(back, job);
  // A line is selected by its list index written as text; sent to the back it takes position 0,
  // and the hatch moves up to 1.
  EXPECT_EQ(back->strings[0].drawOrder.valueOr(0), 0);
  EXPECT_EQ(back->hatches[0].drawOrder.value(), 1);
  // An out-of-range line index selects nothing.
  lines.strings = {Str("7")};
  EXPECT_EQ(setDrawOrder(job, lines, {OrderOp::Back, {}, {}}), job);
}

TEST(DrawOrderJob, TextOrderMovesSelectedAnnotationsKeepingTheirOrder) {
  const Job job = sampleJob();
  Selection sel;
  sel.annotations = {Str("T3"), Str("T1")};
  // The selected annotations go to the end of the list in their existing order, T1 before T3,
  // whatever order they were selected in.
  const Job front = setTextOrder(job, sel, true);
  ASSERT_NE(front, job);
  EXPECT_EQ(front->annotations[0].id, "T2");
  EXPECT_EQ(front->annotations[1].id, "T1");
  EXPECT_EQ(front->annotations[2].id, "T3");
  // They are already at the end, so the same job is returned. Likewise T1 is already first when
  // sent back, and an unknown id selects nothing.
  EXPECT_EQ(setTextOrder(front, sel, true), front);
  sel.annotations = {Str("T1")};
  EXPECT_EQ(setTextOrder(job, sel, false), job);
  sel.annotations = {Str("missing")};
  EXPECT_EQ(setTextOrder(job, sel, true), job);
}

}  // namespace
}  // namespace varnel::draw
