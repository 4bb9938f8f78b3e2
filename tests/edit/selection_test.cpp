/*
 * Tests edit/selection.h. It covers gating a selection by layer visibility, space and sheet;
 * pruning stale entries; set-like operations on Selection; selecting similar items by a criterion;
 * reading the values common to a selection; and the commands built on these. A Selection refers to
 * points, annotations and hatches by id, and to lines by their index in the job's line list
 * written as a string, so gating and pruning must resolve both forms against the job.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "edit/selection.h"
#include "fixture.h"

namespace varnel::edit {
namespace {
using namespace fx;
using ::testing::ElementsAre;

// Converts Str values to std::string so gmock matchers can compare them.
std::vector<std::string> texts(const std::vector<Str>& v) {
  std::vector<std::string> o;
  for (const auto& s : v) o.push_back(s.str());
  return o;
}

TEST(SelectionGate, SwitchedOffLayerIsNeverSelected) {
  Layer off = layer("OFF");
  off.visible = false;
  Layer frozen = layer("FRZ");
  frozen.frozen = true;
  // Line L is on OFF, so selectAll keeps only line index 1, M, and point 1. Line M is kept even
  // though its vertex 3 is on the frozen layer, because the line's own layer is what is checked.
  Job j = job({pt("1", 0, 0), pt("2", 1, 1, {}, "OFF"), pt("3", 2, 2, {}, "FRZ")},
              {line("L", {"1", "2"}, false, "OFF"), line("M", {"1", "3"})}, {layer("DEFAULT"), off, frozen});
  auto all = selectAll(j);
  EXPECT_THAT(texts(all.selection.points), ElementsAre("1"));
  EXPECT_THAT(texts(all.selection.strings), ElementsAre("1"));
  EXPECT_EQ(all.status, "Selected all.");
  // A rubber band over the off layer's points selects none of them.
  Selection band;
  band.points = {Str("2"), Str("3")};
  EXPECT_TRUE(gateSelection(*j, band).empty());
}

TEST(SelectionGate, SpaceAndSheet) {
  Point paper1 = pt("P1", 0, 0), paper2 = pt("P2", 0, 0);
  paper1.space = paper2.space = Str("paper");
  paper2.sheet = Str("Sheet 2");
  Job j = job({pt("M", 0, 0), paper1, paper2});
  Project p = *j;
  Layout a, b;
  a.name = Str("Sheet 1"), b.name = Str("Sheet 2");
  p.layouts = {a, b};
  j = makeJob(std::move(p));
  Selection s;
  s.points = {Str("M"), Str("P1"), Str("P2")};
  // Model space passes only M. With Sheet 1 given, P1, which names no sheet, passes and P2 on
  // Sheet 2 does not. With no sheet given, both paper points pass.
  EXPECT_THAT(texts(gateSelection(*j, s, "model").points), ElementsAre("M"));
  EXPECT_THAT(texts(gateSelection(*j, s, "paper", Str("Sheet 1")).points), ElementsAre("P1"));
  EXPECT_THAT(texts(gateSelection(*j, s, "paper").points), ElementsAre("P1", "P2"));
}

TEST(SelectionGate, PruneDropsStaleIndexes) {
  Job j = job({pt("1", 0, 0), pt("2", 1, 1)}, {line("a", {"1", "2"}), line("b", {"1", "2"})});
  Selection s;
  // Line entries must be in-range decimal indexes: 5 is past the two lines, 01x is not a number
  // and -1 is negative. Point 9 does not exist.
  s.strings = {Str("5"), Str("1"), Str("01x"), Str("-1")};
  s.points = {Str("1"), Str("9")};
  Selection r = pruneSelection(*j, s);
  EXPECT_THAT(texts(r.strings), ElementsAre("1"));
  EXPECT_THAT(texts(r.points), ElementsAre("1"));
  Selection ok;
  ok.points = {Str("2")};
  // A selection with nothing stale prunes to an equal selection.
  EXPECT_TRUE(sameSelection(pruneSelection(*j, ok), ok));
}

TEST(SelectionOps, AddToggleRemoveAndEquality) {
  Selection s = selectPoint(Str("1"));
  // Duplicates are dropped both within the added list and against what is already selected, and
  // first-seen order is kept.
  s = addMany(s, Kind::point, {Str("2"), Str("1"), Str("3"), Str("2")});
  EXPECT_THAT(texts(s.points), ElementsAre("1", "2", "3"));
  EXPECT_TRUE(sameSelection(addOne(s, Kind::point, Str("2")), s));
  s = toggleOne(s, Kind::point, Str("2"));
  EXPECT_THAT(texts(s.points), ElementsAre("1", "3"));
  // Adding a hatch creates the optional hatch list. Removing points leaves that list alone, so the
  // size counts one point and one hatch.
  s = addOne(s, Kind::hatch, Str("H1"));
  Selection what;
  what.points = {Str("3")};
  Selection r = removeFromSelection(s, what);
  EXPECT_THAT(texts(r.points), ElementsAre("1"));
  ASSERT_TRUE(r.hatches);
  EXPECT_EQ(selectionSize(r), 2u);
  Selection x, y;
  x.points = {Str("a"), Str("b")};
  y.points = {Str("b"), Str("a")};
  // Order does not matter, and an empty hatch list counts as equal to none.
  y.hatches = std::vector<Str>{};
  EXPECT_TRUE(selectionsEqual(x, y));
  EXPECT_FALSE(selectionsEqual(x, selectPoint(Str("a"))));
}

TEST(SelectSimilar, CriteriaTable) {
  // Layer DEFAULT is #FF6B35. Point 2 is By Layer; point 3 carries that colour itself.
  Point p1 = pt("1", 0, 0), p2 = pt("2", 0, 0), p3 = pt("3", 0, 0), p4 = pt("4", 0, 0, {}, "OTHER");
  p1.code = Str("FENCE"), p2.code = Str(" fence "), p3.code = Str("TREE"), p4.code = Str("FENCE");
  p1.color = Str("#ff6b35");
  p3.color = Str("#FF6B35");
  p1.symbol = Str("dot"), p4.symbol = Str("DOT");
  // The table shows the rules. Code ignores case and surrounding spaces. Colour compares the
  // resolved colour without regard to case, so By Layer point 2 and point 3's explicit value both
  // match point 1. Symbol ignores case. Under all, point 3 fails on its code and point 4 on its
  // layer. Style and block return only the seed.
  Job j = job({p1, p2, p3, p4}, {}, {layer("DEFAULT", "#FF6B35"), layer("OTHER", "#000000")});
  struct Case {
    const char* crit;
    std::vector<std::string> expect;
  };
  const Case cases[] = {
      {"all", {"1", "2"}},
      {"layer", {"1", "2", "3"}},
      {"color", {"1", "2", "3"}},
      {"code", {"1", "2", "4"}},
      {"symbol", {"1", "4"}},
      {"style", {"1"}},
      {"block", {"1"}},
  };
  for (const auto& c : cases) {
    Selection r = selectSimilar(*j, selectPoint(Str("1")), c.crit);
    auto got = texts(r.points);
    // The results are sorted before comparing, so the order selectSimilar returns them in is not
    // tested.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.expect) << c.crit;
  }
  // An empty selection has no seed to compare against, and the command throws.
  EXPECT_THROW(selectSimilarCommand(j, {}, "all"), OperationError);
  auto cmd = selectSimilarCommand(j, selectPoint(Str("1")), "color");
  EXPECT_EQ(cmd.status, "Selected 3 similar item(s) by same colour.");
  EXPECT_EQ(selectSimilarCommand(j, selectPoint(Str("1")), "all").status,
            "Selected 2 similar item(s) by matching properties.");
}

TEST(BatchCommon, ExactValuesAndDefaults) {
  Point a = pt("1", 0, 0), b = pt("2", 0, 0);
  a.code = Str("FENCE"), b.code = Str("fence");
  Job j = job({a, b}, {line("L", {"1", "2"})});
  Project p = *j;
  TextAnnotation t1, t2;
  t1.id = Str("T1"), t2.id = Str("T2");
  t1.text = t2.text = Str("x");
  t2.widthFactor = 1.0;  // the default, written out
  p.annotations = {t1, t2};
  j = makeJob(std::move(p));
  Selection s;
  s.points = {Str("1"), Str("2")};
  // FENCE and fence count as different here, so batchCommon compares exact values, unlike the code
  // criterion in selectSimilar.
  BatchCommon c = batchCommon(*j, s);
  ASSERT_TRUE(c.code);
  EXPECT_TRUE(c.code->varies);
  ASSERT_TRUE(c.layer);
  EXPECT_FALSE(c.layer->varies);
  EXPECT_EQ(std::get<std::string>(c.layer->value), "DEFAULT");
  ASSERT_TRUE(c.color);
  EXPECT_FALSE(c.color->varies);  // both By Layer: absent equals absent
  EXPECT_FALSE(c.lineStyle.has_value());
  Selection t;
  t.annotations = {Str("T1"), Str("T2")};
  t.strings = {Str("0"), Str("7")};  // a missing line is skipped
  BatchCommon d = batchCommon(*j, t);
  ASSERT_TRUE(d.widthFactor);
  // An absent width factor and an explicit 1.0 count as the same value.
  EXPECT_FALSE(d.widthFactor->varies);
  EXPECT_FALSE(d.code->varies);  // only the line carries a code: absent
  EXPECT_FALSE(d.symbol.has_value());
}

TEST(SelectionCommands, IsolateKindAndMenuCriteria) {
  Job j = job({pt("1", 0, 0)});
  Selection s;
  s.points = {Str("1")};
  s.strings = {Str("0")};
  // Isolating to lines clears the points from the selection.
  auto r = isolateKind(j, s, Kind::string);
  EXPECT_EQ(r.status, "Isolated the selection to lines.");
  EXPECT_TRUE(r.selection.points.empty());
  // For a point seed the menu lists these five criteria in this order. Style and block, which
  // selectSimilar accepts, are not offered.
  auto menu = similarCriteriaFor(selectPoint(Str("1")));
  std::vector<std::string> labels;
  for (auto& m : menu) labels.push_back(m.second);
  EXPECT_THAT(labels, ElementsAre("All matching properties", "Same layer", "Same colour", "Same code", "Same symbol"));
}

}  // namespace
}  // namespace varnel::edit
