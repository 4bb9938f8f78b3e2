#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cmath>

#include "../geom/python_oracle.h"
#include "edit/ops.h"
#include "fixture.h"

namespace varnel::edit {
namespace {
using namespace fx;
using ::testing::ElementsAre;

Job fourLines() {
  return job({pt("A", 0, 0), pt("B", 0, 10), pt("C", 10, 10), pt("D", 10, 0), pt("E", 20, 0)},
             {line("L0", {"A", "B"}), line("L1", {"B", "C"}), line("L2", {"C", "D", "E"}), line("L3", {"D", "A"})});
}

TEST(DeleteSelection, LinesByIndexThenPointsKeepTheRightLines) {
  // Lines 1 and 2 selected, and point E, whose removal shortens L2 (already going) — L0 and L3 stay.
  Selection s;
  s.strings = {Str("1"), Str("2")};
  s.points = {Str("E")};
  Job j = deleteSelectionAll(fourLines(), s);
  EXPECT_THAT(lineIdsOf(*j), ElementsAre("L0", "L3"));
  EXPECT_THAT(pointIdsOf(*j), ElementsAre("A", "B", "C", "D"));
  // A point that collapses a line below two vertices removes it too.
  Selection s2;
  s2.strings = {Str("0")};
  s2.points = {Str("C")};
  Job k = deleteSelectionAll(fourLines(), s2);
  EXPECT_THAT(lineIdsOf(*k), ElementsAre("L2", "L3"));
  EXPECT_THAT(idsOf(k->strings[0]), ElementsAre("D", "E"));
}

TEST(DeleteSelection, HatchesAndScheduleFollowTheirLines) {
  Job j = job({pt("A", 0, 0), pt("B", 0, 10), pt("C", 10, 10)}, {line("P", {"A", "B", "C"}, true)});
  Project p = *j;
  Hatch onLine;
  onLine.id = Str("H1"), onLine.boundary = Str("P"), onLine.pattern = Str("solid");
  Hatch traced;
  traced.id = Str("H2"), traced.boundary = Str(""), traced.pattern = Str("solid");
  traced.ring = std::vector<NE>{{0, 0, {}}, {0, 5, {}}, {5, 5, {}}};
  p.hatches = {onLine, traced};
  LineSchedule ls;
  LineScheduleEntry e;
  e.ref = 1, e.string = Str("P");
  ls.entries.push_back(e);
  p.lineSchedule = ls;
  j = makeJob(std::move(p));
  Selection s;
  s.strings = {Str("0")};
  Job k = deleteSelectionAll(j, s);
  ASSERT_EQ(k->hatches.size(), 1u);
  EXPECT_EQ(k->hatches[0].id, "H2");
  EXPECT_FALSE(k->lineSchedule.has_value());
  // The same when the line goes because its points go (deletePoints and mergePoints alike).
  Job m = deletePoints(j, {Str("A"), Str("B")});
  EXPECT_EQ(m->strings.size(), 0u);
  EXPECT_EQ(m->hatches.size(), 1u);
  EXPECT_FALSE(m->lineSchedule.has_value());
}

TEST(DeleteSelection, BakedLabelBecomesTextWhenItsLineGoes) {
  Job j = job({pt("A", 0, 0), pt("B", 0, 10)}, {line("L", {"A", "B"})});
  Project p = *j;
  TextAnnotation t;
  t.id = Str("T1"), t.text = Str("90°00'00\"  10.000"), t.srcString = Str("L"), t.n = 0, t.e = 5;
  p.annotations = {t};
  j = makeJob(std::move(p));
  Selection s;
  s.strings = {Str("0")};
  Job k = deleteSelectionAll(j, s);
  ASSERT_EQ(k->annotations.size(), 1u);
  EXPECT_FALSE(k->annotations[0].srcString.has());
}

TEST(MergePoints, Cases) {
  struct Case {
    std::vector<const char*> ids;
    bool closed;
    std::vector<std::string> expect;  // empty: the line is removed
  };
  const Case cases[] = {
      {{"A", "B", "C"}, false, {"A", "C"}},
      {{"A", "B"}, false, {}},
      {{"A", "C", "D", "B"}, true, {"A", "C", "D"}},  // the last becomes equal to the first
  };
  for (const auto& c : cases) {
    SurveyString s;
    s.id = Str("S");
    for (auto x : c.ids) s.pts.push_back(Str(x));
    s.closed = c.closed;
    ArcSegment a;
    a.at = 0, a.bulge = 0.2;
    s.arcs.push_back(a);
    Job j = job({pt("A", 0, 0), pt("B", 0, 10), pt("C", 10, 10), pt("D", 5, 5)}, {s});
    Job k = mergePoints(j, "B", "A");
    if (c.expect.empty()) {
      EXPECT_EQ(k->strings.size(), 0u);
    } else {
      ASSERT_EQ(k->strings.size(), 1u);
      EXPECT_EQ(idsOf(k->strings[0]), c.expect);
      EXPECT_TRUE(k->strings[0].arcs.empty());
    }
    EXPECT_EQ(k->points.size(), 3u);
  }
  Job j = fourLines();
  EXPECT_EQ(mergePoints(j, "A", "A"), j);
  EXPECT_EQ(mergePoints(j, "A", "Z"), j);
}

TEST(Points, DeleteKeepsArcsOfLinesThatDidNotUseTheId) {
  SurveyString s = line("S", {"A", "B"});
  ArcSegment a;
  a.bulge = 0.3;
  s.arcs.push_back(a);
  Job j = job({pt("A", 0, 0), pt("B", 0, 10), pt("X", 3, 3)}, {s});
  Job k = deletePoints(j, {Str("X")});
  ASSERT_EQ(k->strings.size(), 1u);
  EXPECT_EQ(k->strings[0].arcs.size(), 1u);
  EXPECT_EQ(deletePoints(j, {Str("nope")}), j);
}

TEST(Points, MoveThreeStateHeight) {
  Job j = job({pt("A", 0, 0, 12.5)});
  EXPECT_EQ(movePoint(j, "A", 1, 2)->points[0].z, OptNum(12.5));
  EXPECT_FALSE(movePoint(j, "A", 1, 2, std::optional<double>())->points[0].z.has());
  EXPECT_EQ(movePoint(j, "A", 0, 0, std::optional<double>(12.5)), j);
  EXPECT_EQ(movePoint(j, "Q", 1, 1), j);
  EXPECT_THROW(movePoint(j, "A", NAN, 1), OperationError);
  EXPECT_THROW(movePoint(j, "A", 1, 1, std::optional<double>(INFINITY)), OperationError);
}

TEST(Points, SwapDoesNotHandOverASwitchedOffHeight) {
  Point b = pt("B", 5, 5, 7.0);
  b.heightOff = true;
  Job j = job({pt("A", 0, 0, 3.0), b});
  Job k = swapPoints(j, "A", "B");
  EXPECT_EQ(k->points[0].n, 5);
  EXPECT_FALSE(k->points[0].z.has());
  EXPECT_EQ(k->points[1].z, OptNum(3.0));
  EXPECT_EQ(swapPoints(j, "A", "A"), j);
}

TEST(Points, AddAndTraverseRefusals) {
  Job j = job({pt("1", 0, 0)});
  EXPECT_EQ(addPointWithId(j, 1, 1).id, "2");
  EXPECT_EQ(addPointWithId(j, 1, 1, "  X ").id, "X");
  try {
    addPoint(j, 1, 1, "1");
    FAIL();
  } catch (const OperationError& e) {
    EXPECT_STREQ(e.what(), "A point named \"1\" already exists.");
  }
  EXPECT_THROW(addPoint(j, NAN, 1), OperationError);
  FixedClock clock(1000);
  auto t = traverse(j, "1", 90, -10, "", true, clock);
  EXPECT_NEAR(t.job->points[1].e, -10, 1e-12);
  EXPECT_EQ(t.job->strings.size(), 1u);
  EXPECT_THROW(traverse(j, "1", 90, 0), OperationError);
  EXPECT_THROW(traverse(j, "nope", 90, 5), OperationError);
  EXPECT_THROW(traverse(j, "1", NAN, 5), OperationError);
}

TEST(Lines, MintedIdsNeverRepeat) {
  // With the clock standing still, a line deleted and another added would reuse "S{t}-{count}".
  FixedClock clock(123456);
  Job j = job({pt("A", 0, 0), pt("B", 0, 10), pt("C", 5, 5)});
  j = addString(j, {Str("A"), Str("B")}, false, clock);
  j = addString(j, {Str("B"), Str("C")}, false, clock);
  j = deleteStrings(j, {0});
  j = addString(j, {Str("A"), Str("C")}, false, clock);
  ASSERT_EQ(j->strings.size(), 2u);
  EXPECT_NE(j->strings[0].id, j->strings[1].id);
  EXPECT_THROW(addString(j, {Str("A"), Str("zz")}, false, clock), OperationError);
}

TEST(ArcBetween, FirstLineOnlyAndRefusals) {
  Job j = job({pt("A", 0, 0), pt("B", 0, 10)}, {line("L1", {"A", "B"}), line("L2", {"B", "A"})});
  Job k = arcBetween(j, "B", "A", 10, true);
  ASSERT_EQ(k->strings[0].arcs.size(), 1u);
  EXPECT_TRUE(k->strings[1].arcs.empty());
  // The bulge is for the stored direction A->B: counter-clockwise, minor arc of radius 10 on a 10 m
  // chord: included angle 60 degrees, bulge tan(15 degrees).
  EXPECT_NEAR(k->strings[0].arcs[0].bulge, std::tan(15 * M_PI / 180), 1e-12);
  try {
    arcBetween(j, "A", "B", 4.9, true);
    FAIL();
  } catch (const OperationError& e) {
    EXPECT_STREQ(e.what(), "Radius 4.9 m is too small for the 10.000 m chord (needs \xE2\x89\xA5 half the chord).");
  }
  EXPECT_THROW(arcBetween(j, "A", "B", NAN, true), OperationError);
  EXPECT_THROW(arcBetween(j, "A", "Q", 10, true), OperationError);
  // Not neighbours anywhere: a new two-point line with one arc.
  Job m = job({pt("A", 0, 0), pt("B", 0, 10)});
  Job n = arcBetween(m, "A", "B", 5, false);
  ASSERT_EQ(n->strings.size(), 1u);
  EXPECT_NEAR(n->strings[0].arcs[0].bulge, -1.0, 1e-12);  // a half circle, clockwise
}

TEST(ArcBetween, StoredBulgeAgreesWithEzdxf) {
  if (!oracle::havePythonModule("ezdxf")) GTEST_SKIP() << "python3-ezdxf is not installed";
  // MGA-sized coordinates: the arc's centre and radius from the stored bulge, by ezdxf.
  Job j = job({pt("A", 6250000.125, 334000.5), pt("B", 6250031.75, 334012.25)});
  Job k = arcBetween(j, "A", "B", 40, true);
  const double b = k->strings[0].arcs[0].bulge;
  std::string in;
  oracle::put(in, {334000.5, 6250000.125, 334012.25, 6250031.75, b});
  auto out = oracle::runPython(
      "import sys\nfrom ezdxf.math import bulge_to_arc\n"
      "for l in sys.stdin:\n  x1,y1,x2,y2,b=map(float,l.split())\n  c,s,e,r=bulge_to_arc((x1,y1),(x2,y2),b)\n"
      "  print(repr(r))\n",
      in);
  ASSERT_TRUE(out);
  EXPECT_NEAR(oracle::rows(*out)[0][0], 40, 1e-8);
}

TEST(Setters, SameJobWhenNothingDiffersAndCodesetEntries) {
  Job j = job({pt("1", 0, 0), pt("2", 1, 1)}, {line("L", {"1", "2"})});
  Job k = setPointCode(j, {Str("1")}, "  fence ");
  EXPECT_EQ(k->points[0].code, "fence");
  EXPECT_EQ(setPointCode(k, {Str("1")}, "fence"), k);
  EXPECT_FALSE(setPointCode(k, {Str("1")}, "   ")->points[0].code.has());
  ListCodeset cs({{"FENCE", "FENCES", "", "tree", "dashed", 2.0, false}});
  Job m = setPointCode(j, {Str("2")}, "fence", &cs);
  EXPECT_EQ(m->points[1].layer, "FENCES");
  EXPECT_EQ(m->points[1].symbol, "tree");
  EXPECT_EQ(m->points[1].contourable, std::optional<bool>(false));
  ASSERT_EQ(m->layers.size(), 2u);
  EXPECT_EQ(m->layers[1].hex, "#8a8a8a");
  Job n = setStringCode(j, {0}, "FENCE", &cs);
  EXPECT_EQ(n->strings[0].style, "dashed");
  EXPECT_EQ(n->strings[0].weight, OptNum(2.0));
  EXPECT_EQ(setSelectionColor(j, {}, {}, "#ff0000"), j);
  EXPECT_EQ(setPointHeightOff(j, {Str("1")}, std::nullopt), j);
  EXPECT_EQ(setPointHeightOff(j, {Str("1")}, false)->points[0].heightOff, std::optional<bool>(false));
  EXPECT_EQ(setStringStyle(j, {0}, std::nullopt, NAN), j);
  EXPECT_EQ(setPointSymbol(j, {Str("1")}, std::nullopt, -3), j);
}

// Many ids go through the whole-list path; the result must equal the few-id path.
TEST(Setters, ManyIdsChangeOnlyThoseNamed) {
  std::vector<Point> pts;
  std::vector<Str> ids;
  for (int i = 1; i <= 1000; ++i) {
    pts.push_back(pt(std::to_string(i).c_str(), i, i));
    if (i % 3 == 0) ids.push_back(Str(std::to_string(i)));
  }
  Job j = job(pts);
  Job k = setPointContourable(j, ids, false);
  std::size_t changed = 0;
  for (std::size_t i = 0; i < k->points.size(); ++i) {
    const bool want = (i + 1) % 3 == 0;
    EXPECT_EQ(k->points[i].contourable.has_value(), want);
    changed += want;
  }
  EXPECT_EQ(changed, ids.size());
  EXPECT_EQ(setPointContourable(k, ids, false), k);
}

TEST(ExtendTrim, OnlyTheEndWithTheSmallerReachMoves) {
  // Target runs east along n = 0 from e = 1 to e = 4. Cutter K at e = 6 is 2 m ahead of the last
  // end; cutter K2 at e = 0.5 is 0.5 m behind the first end.
  Job j = job({pt("A", 0, 1), pt("B", 0, 4), pt("C", -5, 6), pt("D", 5, 6), pt("E", -5, 0.5), pt("F", 5, 0.5)},
              {line("T", {"A", "B"}), line("K", {"C", "D"}), line("K2", {"E", "F"})});
  Job k = extendTrimToString(j, 0, 1);
  EXPECT_DOUBLE_EQ(k->points[1].e, 6);
  EXPECT_DOUBLE_EQ(k->points[0].e, 1);
  Job m = extendTrimToString(j, 0, 2);
  EXPECT_DOUBLE_EQ(m->points[0].e, 0.5);
  EXPECT_DOUBLE_EQ(m->points[1].e, 4);
  EXPECT_EQ(extendTrimToString(j, 0, 0), j);
  EXPECT_EQ(extendTrimToString(j, 0, 9), j);
}

TEST(ExtendTrim, DrawnSegmentsBeforeExtensions) {
  // Target along n = 5 heading east to e = 8. The cutter's drawn leg at e = 12 (n 0..30) is 4 m
  // ahead; its last leg at e = 9 is drawn only from n = 30 to 40, and extending it back past its
  // interior start would reach the target 1 m ahead, where there is nothing.
  Job j = job({pt("A", 5, 0), pt("B", 5, 8), pt("C", 0, 12), pt("D", 30, 12), pt("E", 30, 9), pt("F", 40, 9)},
              {line("T", {"A", "B"}), line("K", {"C", "D", "E", "F"})});
  EXPECT_DOUBLE_EQ(extendTrimToString(j, 0, 1)->points[1].e, 12);
  // Nothing drawn is reached: the cutter's first segment may be extended beyond its start.
  Job m = job({pt("A", 5, 0), pt("B", 5, 8), pt("C", 10, 10), pt("D", 20, 10), pt("E", 20, 30)},
              {line("T", {"A", "B"}), line("K", {"C", "D", "E"})});
  EXPECT_DOUBLE_EQ(extendTrimToString(m, 0, 1)->points[1].e, 10);
  // Only an interior end's extension would be met (the last segment behind its start): nothing.
  Job p = job({pt("A", 0, 5), pt("B", 8, 5), pt("C", 10, 10), pt("D", 20, 10), pt("E", 20, 30)},
              {line("T", {"A", "B"}), line("K", {"C", "D", "E"})});
  EXPECT_EQ(extendTrimToString(p, 0, 1), p);
}

TEST(DeleteInsideBoundary, KeepsVerticesOfCrossingLinesAndStaysInItsSpace) {
  // Square boundary 0..10. P1 inside alone; P2 inside but a vertex of a line crossing out to P3.
  Point paperPt = pt("PP", 5, 5);
  paperPt.space = Str("paper");
  Job j = job({pt("B1", 0, 0), pt("B2", 0, 10), pt("B3", 10, 10), pt("B4", 10, 0), pt("P1", 5, 5), pt("P2", 6, 6),
               pt("P3", 20, 20), pt("Q1", 2, 2), pt("Q2", 3, 3), paperPt},
              {line("BND", {"B1", "B2", "B3", "B4"}, true), line("X", {"P2", "P3"}), line("IN", {"Q1", "Q2"})});
  Job k = deleteInsideBoundary(j, 0, false);
  EXPECT_THAT(pointIdsOf(*k), ElementsAre("B1", "B2", "B3", "B4", "P2", "P3", "PP"));
  EXPECT_THAT(lineIdsOf(*k), ElementsAre("BND", "X"));
  Job m = deleteInsideBoundary(j, 0, true);
  EXPECT_THAT(lineIdsOf(*m), ElementsAre("BND", "X", "IN"));  // X keeps P2 inside
  EXPECT_EQ(deleteInsideBoundary(j, 1, false), j);            // an open line is no boundary
}

TEST(Drag, RefusedOnBlockedLayersMovedOrMerged) {
  Layer off = layer("OFF");
  off.visible = false;
  Layer lk = layer("LK");
  lk.locked = true;
  Job j = job({pt("1", 0, 0, 4.0), pt("2", 5, 5), pt("3", 1, 1, {}, "OFF"), pt("4", 2, 2, {}, "LK")}, {},
              {layer("DEFAULT"), off, lk});
  auto r = dropDraggedPoint(j, "1", 10.1234, 20.5);
  EXPECT_EQ(r.status, "Moved 1 to E 20.500, N 10.123.");
  EXPECT_EQ(r.job->points[0].z, OptNum(4.0));
  ASSERT_EQ(r.selection.points.size(), 1u);
  auto m = dropDraggedPoint(j, "1", 5, 5, "2");
  EXPECT_EQ(m.status, "Merged 1 into 2.");
  EXPECT_EQ(m.selection.points[0], "2");
  try {
    dropDraggedPoint(j, "3", 0, 0);
    FAIL();
  } catch (const OperationError& e) {
    EXPECT_STREQ(e.what(), "Point 3 is on hidden layer \"OFF\" \xE2\x80\x94 turn it back on to edit.");
  }
  EXPECT_THROW(dropDraggedPoint(j, "4", 0, 0), OperationError);
}

}  // namespace
}  // namespace varnel::edit
