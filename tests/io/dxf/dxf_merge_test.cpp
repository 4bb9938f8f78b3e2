// Merge file for drawings: the collision question is asked only on a clash, each answer resolves
// the clash through the one merge, a cancel changes nothing, and the status texts of Open and Merge.
#include <gtest/gtest.h>

#include "dxf_test_util.h"
#include "io/dxf/import.h"
#include "io/dxf/reader.h"

using namespace varnel;
using namespace varnel::dxf;
using varnel::dxf::test::P;

namespace {

// Returns one constant instant, so every merge and conversion below sees the same time on each
// run.
struct FixedClock : Clock {
  std::int64_t nowMs() const override { return 1'700'000'000'000; }
};

// A kerb through a labelled mark 17 (E 10, N 0) and a note.
const std::string DRAWING = test::entities({
    {0, "LWPOLYLINE"}, {8, "KERB"}, {90, "3"}, {70, "0"}, {10, "0"}, {20, "0"}, {10, "10"}, {20, "0"}, {10, "10"}, {20, "10"},
    {0, "POINT"}, {8, "PTS"}, {10, "10"}, {20, "0"}, {30, "4.5"},
    {0, "TEXT"}, {8, "PT-TEXT"}, {10, "10.15"}, {20, "0.15"}, {40, "0.4"}, {1, "17"},
    {0, "TEXT"}, {8, "NOTES"}, {10, "50"}, {20, "50"}, {40, "2"}, {1, "Fence line approx."},
});

// Builds a one-point job in project "Site" with a single DEFAULT layer. The first test gives the
// point id 1, which the drawing never uses. The others give it 17, the id the drawing's label
// assigns to the kerb's middle corner, so the merge meets a clash.
Job jobWithMark(const char* id, double n, double e) {
  Project p;
  p.name = Str("Site");
  Point q;
  q.pt = Str(id);
  q.n = n;
  q.e = e;
  p.points = PVec<Point>::fromVector({q});
  Layer l;
  l.name = Str("DEFAULT");
  l.hex = Str("#000000");
  p.layers = PVec<Layer>::fromVector({l});
  return makeJob(std::move(p));
}

// Searches the points in order and returns a pointer into p.points, or nullptr when no point has
// that id. The pointer is only good while p lives and its points are unchanged.
const Point* byId(const Project& p, std::string_view id) {
  for (const Point& q : p.points)
    if (q.pt == id) return &q;
  return nullptr;
}

}  // namespace

TEST(DxfMerge, WithoutClashMergesWithoutAskingAndNamesWhatWasLeftOut) {
  const Job job = jobWithMark("1", 500, 500);
  ParsedDXF d = parseDXF(DRAWING);
  bool asked = false;
  // Returning std::nullopt is how the callback cancels (see the cancel test), so a stray question
  // here would also show up as a cancelled merge.
  const auto r = mergeDxfIntoJob(job, d, "kerb.dxf", [&](const auto&) { asked = true; return std::nullopt; }, FixedClock());
  EXPECT_FALSE(asked);
  EXPECT_FALSE(r.cancelled);
  // A merge that adds anything hands back a different job, not the one passed in.
  ASSERT_NE(r.job, job);
  // Four and not five: the POINT at E 10, N 0 sits on the kerb's middle corner and yields no
  // separate point.
  EXPECT_EQ(r.job->points.size(), 4u);  // 1, then the kerb's three corners (17 among them)
  EXPECT_EQ(r.job->strings.size(), 1u);
  EXPECT_TRUE(r.job->annotations.empty());  // a foreign job's text is never merged ...
  ASSERT_FALSE(d.warnings.empty());          // ... and the user is told so
  // The drawing has two TEXT entities but only one is counted: the one on PT-TEXT names mark 17
  // and so is used, not left out.
  EXPECT_NE(d.warnings.back().find("1 text(s)"), std::string::npos) << d.warnings.back();
  // d is passed by non-const reference and the merge appends its own warning to it, so the count
  // is read after the call.
  EXPECT_EQ(r.status, "Merged kerb.dxf: 3 new \xC2\xB7 " + std::to_string(d.warnings.size()) + " warning(s).");
  // The drawing's layers join the job's.
  bool kerb = false;
  for (const Layer& l : r.job->layers) kerb |= l.name == std::string_view("KERB");
  EXPECT_TRUE(kerb);
  // Exactly one audit entry, naming the source kind and the file.
  EXPECT_EQ(r.job->audit.size(), 1u);
  EXPECT_EQ(r.job->audit[0].action, std::string_view("import:dxf:kerb.dxf"));
}

TEST(DxfMerge, EachAnswerToTheClashResolvesIt) {
  struct Case {
    std::optional<CollisionChoice> answer;
    const char* kerbCorner;  // the id the kerb's middle vertex ends up naming
    double n17;              // where the job's point 17 ends up
    // As dxfMergeStatus shows, the first, second and fourth fields count new, replaced and
    // renumbered points; the skip case puts its one count in the third.
    MergeStats stats;
  };
  using S = PointIdCollisionStrategy;
  // Overwrite moves job point 17 to the drawing's N 0 and counts the two other corners as new.
  // Skip keeps 17 at N 900 and the kerb reuses it. The three renaming answers add all three
  // corners, with 17 becoming 17-dxf, K17, or 18, the next number after 17 and free in this job.
  const Case cases[] = {
      {CollisionChoice{S::overwrite, ""}, "17", 0, {2, 1, 0, 0}},
      {CollisionChoice{S::skip, ""}, "17", 900, {2, 0, 1, 0}},
      {CollisionChoice{S::suffix, "-dxf"}, "17-dxf", 900, {3, 0, 0, 1}},
      {CollisionChoice{S::prefix, "K"}, "K17", 900, {3, 0, 0, 1}},
      {CollisionChoice{S::continue_, ""}, "18", 900, {3, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    const Job job = jobWithMark("17", 900, 900);
    ParsedDXF d = parseDXF(DRAWING);
    std::vector<std::string> seen;
    const auto r = mergeDxfIntoJob(
        job, d, "kerb.dxf", [&](const std::vector<std::string>& ids) { seen = ids; return c.answer; }, FixedClock());
    SCOPED_TRACE(c.kerbCorner);
    EXPECT_EQ(seen, std::vector<std::string>{"17"});
    EXPECT_EQ(r.stats, c.stats);
    ASSERT_EQ(r.job->strings.size(), 1u);
    // pts[1] is the middle vertex, the one the label 17 names.
    EXPECT_EQ(r.job->strings[0].pts[1], std::string_view(c.kerbCorner));
    ASSERT_NE(byId(*r.job, "17"), nullptr);
    EXPECT_EQ(byId(*r.job, "17")->n, c.n17);
    EXPECT_NE(byId(*r.job, c.kerbCorner), nullptr);
    // rfind at position 0 tests that the status starts with the summary; the warning count that
    // follows is not checked here.
    EXPECT_EQ(r.status.rfind("Merged kerb.dxf: " + mergeStatsSummary(c.stats), 0), 0u) << r.status;
  }
}

TEST(DxfMerge, CancelLeavesTheJobAndAnEmptyDrawingChangesNothing) {
  const Job job = jobWithMark("17", 900, 900);
  ParsedDXF d = parseDXF(DRAWING);
  // Captured so the test can show that a cancel appends no warning, unlike the successful merge
  // above.
  const std::size_t warningsBefore = d.warnings.size();
  const auto r = mergeDxfIntoJob(job, d, "kerb.dxf", [](const auto&) { return std::nullopt; }, FixedClock());
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(r.job, job);
  EXPECT_EQ(r.status, "Merge cancelled (kerb.dxf).");
  EXPECT_EQ(d.warnings.size(), warningsBefore);

  ParsedDXF empty = parseDXF(test::entities({}));
  // An empty callback is passed: with no entities there is no id to clash, and the test depends on
  // the merge not asking.
  const auto e = mergeDxfIntoJob(job, empty, "empty.dxf", {}, FixedClock());
  EXPECT_EQ(e.job, job);  // the very same job: no undo step
  EXPECT_EQ(e.stats, MergeStats{});
}

TEST(DxfOpenStatus, TextsOfOpenAndMerge) {
  ParsedDXF d = parseDXF(DRAWING);
  DxfImportOptions o;
  o.name = dxfJobName("Kerb Survey.DXF");
  // An upper-case .DXF extension is dropped, while a .txt extension is kept.
  EXPECT_EQ(o.name, "Kerb Survey");
  EXPECT_EQ(dxfJobName("notes.txt"), "notes.txt");
  const Project p = dxfToProject(d, o, FixedClock());
  // With a warning count of 0 the status has no warning part.
  EXPECT_EQ(dxfOpenStatus("Kerb Survey.DXF", p, 0),
            "Imported 3 point(s), 1 string(s) from Kerb Survey.DXF. Press \xE2\x80\x9C" "Check plan\xE2\x80\x9D when ready to audit.");
  // A non-zero count adds its own segment, and the fourth argument is appended as given, ahead of
  // the closing full stop.
  EXPECT_EQ(dxfOpenStatus("k.dxf", p, 2, " \xC2\xB7 field-to-finish (Detail): 1 line(s) strung"),
            "Imported 3 point(s), 1 string(s) from k.dxf \xC2\xB7 2 warning(s) \xC2\xB7 field-to-finish (Detail): 1 line(s) "
            "strung. Press \xE2\x80\x9C" "Check plan\xE2\x80\x9D when ready to audit.");
  // Zero counts are left out of the summary, so the zero third field adds nothing, and 0 warnings
  // adds no warning part.
  EXPECT_EQ(dxfMergeStatus("k.dxf", MergeStats{2, 1, 0, 3}, 0), "Merged k.dxf: 2 new, 1 replaced, 3 renumbered.");
}
