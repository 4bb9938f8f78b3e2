/*
 * Tests for merging imported points, lines, layers and fieldbook into a job, and for the notice
 * that sums up import warnings. Each merge test builds a job with jobWith or makeJob and fills an
 * IncomingData. It calls mergeProjectInto with a collision strategy and the fixed clock, then
 * checks the new job's point order, its stats and its audit entry, and that the old job is left as
 * it was. The collision tests call findCollidingIds and buildPointIdRemap directly and check the
 * renames and drops for each strategy. The warning tests check how importWarningNotice merges
 * repeats and caps its lines, and whether reportImportWarnings calls back.
 */
#include "model/merge.h"

#include <gtest/gtest.h>

#include "model/import_warnings.h"

namespace varnel {
namespace {

// Always returns the same millisecond count, so the modified stamp and the audit timestamp a merge
// writes can be compared with fixed texts.
class FixedClock final : public Clock {
 public:
  std::int64_t nowMs() const override { return 1765584000000; }  // 2025-12-13T00:00:00.000Z
};
const FixedClock kClock;

// Sets the layer only when one is passed; otherwise the point keeps whatever layer a default Point
// has.
Point pt(const char* id, double n = 0, double e = 0, const char* layer = nullptr) {
  Point p;
  p.pt = Str(id);
  p.n = n;
  p.e = e;
  if (layer) p.layer = Str(layer);
  return p;
}

// Points with ids only, every coordinate zero and no layer, for tests that look at ids alone.
PVec<Point> points(std::initializer_list<const char*> ids) {
  std::vector<Point> v;
  for (const char* id : ids) v.push_back(pt(id));
  return PVec<Point>::fromVector(std::move(v));
}

SurveyString line(const char* id, std::vector<const char*> pts) {
  SurveyString s;
  s.id = Str(id);
  for (const char* p : pts) s.pts.push_back(Str(p));
  return s;
}

// Holds only the default layer, and modified equals created, so a merge that restamps modified
// shows up in the result.
Job jobWith(PVec<Point> pts, PVec<SurveyString> strings = {}) {
  Project p;
  p.name = Str("Job");
  p.created = Str("2025-01-01T00:00:00.000Z");
  p.modified = p.created;
  p.points = std::move(pts);
  p.strings = std::move(strings);
  p.layers = PVec<Layer>{defaultLayer()};
  return makeJob(std::move(p));
}

// Point ids in stored order, collected through forEach over the persistent vector.
std::vector<std::string> ids(const PVec<Point>& p) {
  std::vector<std::string> out;
  p.forEach([&](const Point& x) { out.push_back(x.pt.str()); });
  return out;
}

// Collisions come in the order the incoming list first names them, each once: the second incoming
// 7 adds nothing. stn1 does not match STN1, so ids are compared case for case. An empty job has
// nothing to collide with.
TEST(Collisions, FoundInIncomingOrderOnce) {
  auto c = findCollidingIds(points({"1", "5", "7", "STN1"}), points({"7", "9", "5", "7", "stn1"}));
  EXPECT_EQ(c, (std::vector<std::string>{"7", "5"}));
  EXPECT_TRUE(findCollidingIds({}, points({"1"})).empty());
}

TEST(Collisions, RemapForEveryStrategy) {
  using S = PointIdCollisionStrategy;
  const auto job = points({"1", "5", "7", "10", "STN12", "5-2", "2-7", "0099"});
  const auto in = points({"5", "11", "7", "12", "5", "X"});
  // One row per strategy and text: the renames expected for the colliding incoming ids and the ids
  // expected to be dropped. The incoming 11, 12 and X collide with nothing and never appear.
  struct Case {
    S strategy;
    std::optional<std::string_view> text;
    std::vector<std::pair<std::string, std::string>> rename;
    std::vector<std::string> drop;
  } cases[] = {
      {S::overwrite, {}, {}, {}},
      {S::skip, {}, {}, {"5", "7"}},
      // The highest id made only of digits is 0099 (STN12 does not count): 100, then 101.
      {S::continue_, {}, {{"5", "100"}, {"7", "101"}}, {}},
      // "5-2" is taken, so the digits 2, 3, ... are appended: "5-22".
      {S::suffix, {}, {{"5", "5-22"}, {"7", "7-2"}}, {}},
      {S::suffix, std::string_view(""), {{"5", "5-22"}, {"7", "7-2"}}, {}},
      {S::prefix, {}, {{"5", "2-5"}, {"7", "2-72"}}, {}},
      {S::prefix, std::string_view("B"), {{"5", "B5"}, {"7", "B7"}}, {}},
  };
  // The size check catches an extra rename that the pair checks alone would miss. The strategy
  // name marks the failing row.
  for (const auto& c : cases) {
    auto r = buildPointIdRemap(job, in, c.strategy, c.text);
    EXPECT_EQ(r.rename.size(), c.rename.size()) << collisionStrategyName(c.strategy);
    for (const auto& [from, to] : c.rename) EXPECT_EQ(r.rename[from], to) << collisionStrategyName(c.strategy);
    EXPECT_EQ(r.drop, std::unordered_set<std::string>(c.drop.begin(), c.drop.end()));
  }
}

// Continue numbers past both the job's highest all-digit id (10) and the incoming ids (11, 12). So
// 5 becomes 13 and 7 becomes 14, in incoming order.
TEST(Collisions, ContinueNumbersPastTheJobAndTheIncomingIds) {
  // Colliding 5 and 7 in a job whose highest numeric id is 10, with 11 and 12 also incoming.
  auto r = buildPointIdRemap(points({"1", "5", "7", "10"}), points({"5", "7", "11", "12"}),
                             PointIdCollisionStrategy::continue_);
  EXPECT_EQ(r.rename.at("5"), "13");
  EXPECT_EQ(r.rename.at("7"), "14");
  // Ids longer than any integer keep counting.
  auto big = buildPointIdRemap(points({"99999999999999999999999"}), points({"99999999999999999999999"}),
                               PointIdCollisionStrategy::continue_);
  // The count runs on digit strings, not a machine integer: 23 nines plus one carries over to a 1
  // followed by 23 zeros.
  EXPECT_EQ(big.rename.at("99999999999999999999999"), "100000000000000000000000");
  // No numeric id at all: from 1.
  auto none = buildPointIdRemap(points({"A"}), points({"A", "1"}), PointIdCollisionStrategy::continue_);
  // The job has no all-digit id, but the incoming 1 counts, so A takes 2.
  EXPECT_EQ(none.rename.at("A"), "2");
}

TEST(Collisions, TwoCollidingIdsAreNeverRenamedOntoEachOther) {
  // "a" + "-2" = "a-2", which is itself colliding and would rename to "a-2-2"; "a-2"'s rename must
  // not meet "a"'s.
  auto r = buildPointIdRemap(points({"a", "a-2"}), points({"a", "a-2"}), PointIdCollisionStrategy::suffix);
  // "a-2" is taken in both lists, so a digit is appended as in the suffix rows. That gives "a-22",
  // while "a-2" itself becomes "a-2-2" and the two never meet.
  EXPECT_EQ(r.rename.at("a"), "a-22");
  EXPECT_EQ(r.rename.at("a-2"), "a-2-2");
}

// With no points and no lines incoming, the result holds the very same Job pointer and zero stats.
// No new project was built, so nothing was restamped or audited.
TEST(Merge, EmptyIncomingReturnsTheSameJob) {
  Job job = jobWith(points({"1"}));
  IncomingData in;
  in.layers = PVec<Layer>{defaultLayer()};
  auto r = mergeProjectInto(job, in, PointIdCollisionStrategy::overwrite, {}, "import:csv:x.csv", kClock);
  EXPECT_EQ(r.job.get(), job.get());
  EXPECT_EQ(r.stats, MergeStats{});
}

TEST(Merge, OverwriteReplacesInPlaceAndAppendsTheRest) {
  Job job = jobWith(PVec<Point>{pt("1", 1, 1), pt("2", 2, 2), pt("3", 3, 3)});
  IncomingData in;
  in.points = PVec<Point>{pt("9", 9, 9), pt("2", 20, 20), pt("8", 8, 8), pt("9", 90, 90)};
  auto r = mergeProjectInto(job, in, PointIdCollisionStrategy::overwrite, {}, "import:csv:a.csv", kClock);
  // The incoming 2 is replaced in place at index 1. The new ids 9 and 8 are appended in the order
  // they first appear, and the repeated 9 is placed only once.
  EXPECT_EQ(ids(r.job->points), (std::vector<std::string>{"1", "2", "3", "9", "8"}));
  EXPECT_EQ(r.job->points[1].n, 20.0);
  EXPECT_EQ(r.job->points[3].n, 90.0);  // a repeated incoming id keeps its place, takes the last row
  // The MergeStats order, as the summary texts show, is new, replaced, skipped, renumbered. The
  // audit detail also counts the repeated incoming row among the 4 points.
  EXPECT_EQ(r.stats, (MergeStats{2, 1, 0, 0}));
  EXPECT_EQ(r.job->modified, "2025-12-13T00:00:00.000Z");
  ASSERT_EQ(r.job->audit.size(), 1u);
  EXPECT_EQ(r.job->audit[0].action, "import:csv:a.csv");
  EXPECT_EQ(r.job->audit[0].ts, "2025-12-13T00:00:00.000Z");
  EXPECT_EQ(r.job->audit[0].detail, "+2 new, 1 replaced (4 point(s), 0 line(s) incoming)");
  // The old job is untouched.
  EXPECT_EQ(job->points[1].n, 2.0);
  EXPECT_EQ(job->points.size(), 3u);
  // The summary leaves out zero counts, whereas the audit detail always gives new and replaced.
  EXPECT_EQ(mergeStatsSummary(r.stats), "2 new, 1 replaced");
}

TEST(Merge, SkipKeepsTheJobsPointAndLinesAttachToIt) {
  Job job = jobWith(PVec<Point>{pt("1", 1, 1), pt("2", 2, 2)}, PVec<SurveyString>{line("L1", {"1", "2"})});
  IncomingData in;
  in.points = PVec<Point>{pt("2", 99, 99), pt("3", 3, 3)};
  in.strings = PVec<SurveyString>{line("L1", {"2", "3"}), line("L2", {"3", "2"})};
  auto r = mergeProjectInto(job, in, PointIdCollisionStrategy::skip, {}, "import:merge", kClock);
  // Skip drops the incoming 2, so the job's point keeps n = 2, and only 3 is new.
  EXPECT_EQ(ids(r.job->points), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(r.job->points[1].n, 2.0);
  ASSERT_EQ(r.job->strings.size(), 3u);
  // The clashing line id is minted afresh; vertices naming the skipped id keep it.
  EXPECT_EQ(r.job->strings[1].id, "IMPmj3j4lc0-0");
  // The incoming line's first vertex still names 2, which now means the job's own point.
  EXPECT_EQ(r.job->strings[1].pts[0], "2");
  EXPECT_EQ(r.job->strings[2].id, "L2");
  EXPECT_EQ(r.stats, (MergeStats{1, 0, 1, 0}));
  EXPECT_EQ(r.job->audit[0].detail, "+1 new, 0 replaced, 1 skipped (2 point(s), 2 line(s) incoming)");
  EXPECT_EQ(mergeStatsSummary(r.stats), "1 new, 1 skipped");
}

TEST(Merge, RenamedPointsCarryTheirLinesAndFieldbook) {
  Job base = jobWith(PVec<Point>{pt("1"), pt("2")});
  Project withBook = *base;
  withBook.rawFieldbook.text = Str(R"({"setups":[{"station":"1","shots":[{"target":"2"}]}],"note":"kept"})");
  Job job = makeJob(withBook);
  IncomingData in;
  in.points = PVec<Point>{pt("1", 5, 5), pt("3", 3, 3)};
  in.strings = PVec<SurveyString>{line("A", {"1", "3"})};
  in.rawFieldbook.text = Str(
      R"({"setups":[{"station":"1","backsight":"3","controlPoints":["1","3"],"hi":1.5,"shots":[{"target":"1","hdir":0.1},{"target":"3"}]}]})");
  // Continue starts after the highest all-digit id across both lists, 3, so the colliding incoming
  // 1 becomes 4. It keeps its incoming place ahead of 3.
  auto r = mergeProjectInto(job, in, PointIdCollisionStrategy::continue_, {}, "import:merge", kClock);
  EXPECT_EQ(ids(r.job->points), (std::vector<std::string>{"1", "2", "4", "3"}));
  EXPECT_EQ(r.job->strings[0].pts[0], "4");
  EXPECT_EQ(r.stats, (MergeStats{2, 0, 0, 1}));
  // The incoming setups are appended after the job's own, and the job's "note" member is kept.
  // Every reference to the renamed 1 becomes 4 (station, controlPoints, shot targets), while 3 and
  // the other members pass through unchanged.
  EXPECT_EQ(r.job->rawFieldbook.text,
            R"({"setups":[{"station":"1","shots":[{"target":"2"}]},{"station":"4","backsight":"3","controlPoints":["4","3"],"hi":1.5,"shots":[{"target":"4","hdir":0.1},{"target":"3"}]}],"note":"kept"})");
  EXPECT_EQ(mergeStatsSummary(r.stats), "2 new, 1 renumbered");
}

TEST(Merge, LayersTheJobLacksAreAddedAfterItsOwn) {
  Job job = jobWith(PVec<Point>{pt("1", 0, 0, "DEFAULT")});
  PVec<Point> incoming{pt("2", 0, 0, "ROAD"), pt("3", 0, 0, "DEFAULT"), pt("4", 0, 0, "FENCE"), pt("5", 0, 0, "ROAD")};
  // Returns the layers that incoming points name but the job lacks, once each, in first-seen
  // order: DEFAULT is skipped and the second ROAD adds nothing. Colours are taken from
  // nextLayerHex counted from 1.
  auto layers = layersNamedByPoints(*job, incoming);
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[0].name, "ROAD");
  EXPECT_EQ(layers[0].hex, nextLayerHex(1));
  EXPECT_EQ(layers[1].name, "FENCE");
  EXPECT_EQ(layers[1].hex, nextLayerHex(2));
  Layer ownDefault = defaultLayer();
  // The incoming copy of DEFAULT gets a different colour, to prove that the merge keeps the job's
  // own styling.
  ownDefault.hex = Str("#000000");
  IncomingData in;
  in.points = incoming;
  std::vector<Layer> all{ownDefault};
  all.insert(all.end(), layers.begin(), layers.end());
  in.layers = PVec<Layer>::fromVector(all);
  auto r = mergeProjectInto(job, in, PointIdCollisionStrategy::overwrite, {}, "import:merge", kClock);
  ASSERT_EQ(r.job->layers.size(), 3u);
  EXPECT_EQ(r.job->layers[0].hex, defaultLayer().hex);  // an existing layer is never restyled
  EXPECT_EQ(r.job->layers[2].name, "FENCE");
}

TEST(Merge, ManyPointsIntoABigJobKeepTheirOrder) {
  PVec<Point>::Builder jb, ib;
  // The job holds 0 to 4999, and the incoming points run from 4990 to 8999 with negated
  // coordinates. So 4990 to 4999 (10 ids) are replaced and 4000 are new, and ids and indices line
  // up.
  for (int i = 0; i < 5000; ++i) jb.push_back(pt(std::to_string(i).c_str(), i, i));
  for (int i = 4990; i < 9000; ++i) ib.push_back(pt(std::to_string(i).c_str(), -i, -i));
  Job job = jobWith(jb.finish());
  IncomingData in;
  in.points = ib.finish();
  auto r = mergeProjectInto(job, in, PointIdCollisionStrategy::overwrite, {}, "import:merge", kClock);
  ASSERT_EQ(r.job->points.size(), 9000u);
  EXPECT_EQ(r.stats, (MergeStats{4000, 10, 0, 0}));
  for (int i = 0; i < 9000; ++i) EXPECT_EQ(r.job->points[i].pt, std::to_string(i));
  // 4995 was replaced, so it carries the incoming value; 10 was never incoming, so it keeps the
  // job's.
  EXPECT_EQ(r.job->points[4995].n, -4995.0);
  EXPECT_EQ(r.job->points[10].n, 10.0);
  // A small merge shares every chunk it does not touch with the old job.
  IncomingData few;
  few.points = PVec<Point>{pt("100", -1, -1), pt("X1"), pt("X2")};
  auto s = mergeProjectInto(job, few, PointIdCollisionStrategy::overwrite, {}, "import:merge", kClock);
  // 100 is replaced in place and X1, X2 are appended, taking 5000 points to 5002.
  EXPECT_EQ(s.job->points.size(), 5002u);
  EXPECT_EQ(s.job->points[100].n, -1.0);
  EXPECT_EQ(s.job->points.sharedChunks(job->points), 18u);
}

TEST(ImportWarnings, EqualWarningsCollapseWithACount) {
  std::vector<std::string> w(200, "Row has no position");
  // 200 equal warnings become one line with their count. A single distinct line takes the singular
  // header.
  EXPECT_EQ(importWarningNotice("pts.csv", w), "Note on pts.csv:\n\n\xE2\x80\xA2 Row has no position  (\xC3\x97" "200)");
  EXPECT_FALSE(importWarningNotice("pts.csv", {}));
  // Blank or whitespace-only warnings count as none, so no notice is made.
  EXPECT_FALSE(importWarningNotice("pts.csv", {"  ", "\n"}));
  // Texts are trimmed before they are compared, so " B " and "B" merge into one counted line, and
  // the empty text is dropped. The header counts distinct lines (2), and lines keep the order in
  // which they first appear.
  EXPECT_EQ(importWarningNotice("a.csv", {" B ", "A", "B", ""}),
            "2 notes on a.csv:\n\n\xE2\x80\xA2 B  (\xC3\x97" "2)\n\xE2\x80\xA2 A");
}

TEST(ImportWarnings, AtMostTenDistinctLines) {
  std::vector<std::string> w;
  for (int i = 0; i < 13; ++i) w.push_back("w" + std::to_string(i));
  auto text = importWarningNotice("f.txt", w);
  ASSERT_TRUE(text);
  // The header counts all 13 distinct lines, but only w0 to w9 are listed, followed by a line for
  // the remaining 3.
  EXPECT_EQ(text->rfind("13 notes on f.txt:\n\n\xE2\x80\xA2 w0\n", 0), 0u);
  EXPECT_NE(text->find("\xE2\x80\xA2 w9\n\xE2\x80\xA2 \xE2\x80\xA6" "and 3 more."), std::string::npos);
  EXPECT_EQ(text->find("w10"), std::string::npos);
  std::string shown;
  // reportImportWarnings passes the callback exactly the text importWarningNotice builds.
  reportImportWarnings("f.txt", w, [&](const std::string& t) { shown = t; });
  EXPECT_EQ(shown, *text);
  bool called = false;
  // With nothing to report, the callback is never called.
  reportImportWarnings("f.txt", {}, [&](const std::string&) { called = true; });
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace varnel
