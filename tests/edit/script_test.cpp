/*
 * Tests runEditScript, which reads a JSON object holding an ops array and optional clock and
 * currentLayer members. It applies each op to the starting job in turn and returns a ScriptRun
 * with ok, error, the final job and a JSON report. The report counts the ops, the ops that changed
 * the job, the refused ops and the undo steps, and it lists one result per op with its status,
 * error, created ids or query result. A refused op is recorded and the run goes on, unless strict
 * mode turns the refusal into the run's error.
 */
#include <gtest/gtest.h>

#include <random>
#include <rapidjson/document.h>
#include <set>

#include "edit/script.h"
#include "fixture.h"
#include "model/json_parse.h"

namespace varnel::edit {
namespace {
using namespace fx;

// Four points forming the closed square P, plus the diagonal Q. The second layer, ROAD, can serve
// as the current layer.
Job base() {
  return job({pt("1", 0, 0), pt("2", 0, 10), pt("3", 10, 10), pt("4", 10, 0)},
             {line("P", {"1", "2", "3", "4"}, true), line("Q", {"1", "3"})}, {layer("DEFAULT"), layer("ROAD")});
}

// A parse failure is recorded as a test failure that shows the report text. The document is
// returned either way, so callers must not rely on it after such a failure.
rapidjson::Document report(const ScriptRun& r) {
  rapidjson::Document d;
  EXPECT_TRUE(parseJson(d, r.report)) << r.report;
  return d;
}

TEST(Script, OpsCommitAndReport) {
  auto r = runEditScript(base(), R"({"clock": 1000, "currentLayer": "ROAD", "ops": [
      {"op": "addPoint", "n": 5, "e": 5},
      {"op": "select", "selection": {"points": ["1", "2"], "strings": [1]}},
      {"op": "setPointCode", "code": "PEG"},
      {"op": "movePoint", "id": "1", "n": 1, "e": 1, "z": null},
      {"op": "undo"},
      {"op": "redo"},
      {"op": "movePoint", "id": "nope", "n": 1, "e": 1},
      {"op": "traverse", "fromId": "1", "bearing": 90, "distance": 0},
      {"op": "batchCommon", "selection": {"points": ["1", "2"]}}
    ]})",
                         false);
  // Nine ops run. Select, the move of the unknown id, the zero-distance traverse and the
  // batchCommon query change nothing. Only the traverse counts as refused, because moving a
  // missing id returns the job unchanged instead of throwing. There are three undo steps because
  // the redo puts back the undone move.
  ASSERT_TRUE(r.ok) << r.error;
  auto d = report(r);
  EXPECT_EQ(d["ops"].GetInt(), 9);
  EXPECT_EQ(d["changed"].GetInt(), 5);  // add, code, move, undo, redo
  EXPECT_EQ(d["refused"].GetInt(), 1);
  EXPECT_EQ(d["undoSteps"].GetInt(), 3);
  const auto& res = d["results"];
  // The new point takes id 5, the next after the existing ids 1 to 4.
  EXPECT_STREQ(res[0]["created"]["points"][0].GetString(), "5");
  EXPECT_STREQ(res[7]["error"].GetString(), "Distance must not be zero.");
  EXPECT_FALSE(res[6]["changed"].GetBool());
  // batchCommon reads the selection given in its own op, points 1 and 2. Both were given the code
  // PEG, so the code does not vary.
  EXPECT_FALSE(res[8]["result"]["code"]["varies"].GetBool());
  EXPECT_STREQ(res[8]["result"]["code"]["value"].GetString(), "PEG");
  EXPECT_STREQ(d["currentLayer"].GetString(), "ROAD");
  EXPECT_EQ(d["counts"]["points"].GetInt(), 5);
  // The added point took the current layer through the commit path.
  EXPECT_EQ(r.job->points[4].layer, "ROAD");
}

TEST(Script, SelectionIsLeftAsOnTheDesktop) {
  auto r = runEditScript(base(), R"({"ops": [
      {"op": "selectAll"},
      {"op": "copy"},
      {"op": "paste", "at": {"n": 100, "e": 100}}
    ]})",
                         false);
  ASSERT_TRUE(r.ok) << r.error;
  auto d = report(r);
  // After a paste the selection holds the pasted items. The two lines P and Q had all their points
  // copied, so both were pasted too.
  EXPECT_EQ(d["selection"]["points"].Size(), 4u);  // the pasted points
  EXPECT_STREQ(d["results"][2]["status"].GetString(), "Pasted 4 point(s) at E 100.000 N 100.000.");
  EXPECT_EQ(d["results"][2]["created"]["strings"].Size(), 2u);
}

TEST(Script, StrictTurnsARefusalIntoAFailure) {
  const char* text = R"({"ops": [{"op": "addString", "ids": ["1"]}]})";
  // Without strict, the refused addString is only reported and the run is ok. With strict, the run
  // fails and the error begins with the op's index and name.
  EXPECT_TRUE(runEditScript(base(), text, false).ok);
  auto r = runEditScript(base(), text, true);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "op 0 (addString): A line needs at least two existing points.");
}

TEST(Script, BadFilesOpsAndArguments) {
  struct Case {
    std::string text, error;
  };
  // Each case gives a substring the error must contain. The file as a whole, its top-level
  // members, each op's shape, its argument types and names, and the nesting depth are all checked.
  // 1e999 overflows a double and is reported as invalid JSON. The leading undo with an empty
  // history is not an error, since the failure reported is at op 1.
  const Case cases[] = {
      {"", "not valid JSON"},
      {"[]", "must hold one JSON object"},
      {"{}", "needs \"ops\""},
      {R"({"ops": [], "extra": 1})", "unknown member \"extra\""},
      {R"({"ops": [{"op": "movePoint", "id": "1", "n": 1e999, "e": 0}]})", "not valid JSON"},
      {R"({"ops": [{"op": "frobnicate"}]})", "op 0 (frobnicate): unknown operation"},
      {R"({"ops": [{"op": "movePoint", "id": "1", "n": "x", "e": 0}]})", "op 0 (movePoint): argument \"n\" must be a number"},
      {R"({"ops": [{"op": "movePoint", "id": "1", "n": 1, "e": 0, "zz": 1}]})", "unknown argument \"zz\""},
      {R"({"ops": [{"op": "undo"}, {"op": "deleteStrings", "indexes": [-1]}]})", "op 1 (deleteStrings): argument"},
      {R"({"ops": [{"op": "select", "selection": {"lines": []}}]})", "unknown member \"lines\""},
      {R"({"ops": [5]})", "op 0: each op must be an object"},
      {R"({"clock": -1, "ops": []})", "\"clock\""},
      {R"({"currentLayer": "NOPE", "ops": []})", "no layer \"NOPE\""},
      {R"({"ops": [{"op": "pasteToOriginal", "strategy": "maybe"}]})", "strategy"},
      {std::string(200, '['), "nests too deeply"},
  };
  for (const auto& c : cases) {
    auto r = runEditScript(base(), c.text, false);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_NE(r.error.find(c.error), std::string::npos) << c.text << " -> " << r.error;
  }
}

// A job validator: unique ids, arcs in range, finite numbers, hatches resolving.
void validate(const Project& p) {
  // Point and line ids must be unique. Every line except a circle needs at least two vertices.
  // Each arc's at must index a vertex, and its bulge must be finite and nonzero. A hatch with no
  // ring of its own that names a boundary must name a line that still exists.
  std::set<std::string> pts, lines;
  p.points.forEach([&](const Point& q) {
    EXPECT_TRUE(pts.insert(q.pt.str()).second) << "repeated point " << q.pt.str();
    EXPECT_TRUE(std::isfinite(q.n) && std::isfinite(q.e));
    if (q.z.has()) EXPECT_TRUE(std::isfinite(q.z.value()));
  });
  p.strings.forEach([&](const SurveyString& s) {
    EXPECT_TRUE(lines.insert(s.id.str()).second) << "repeated line " << s.id.str();
    if (!s.circle) EXPECT_GE(s.pts.size(), 2u);
    for (const auto& a : s.arcs) {
      EXPECT_TRUE(std::isfinite(a.bulge) && a.bulge != 0);
      EXPECT_GE(a.at, 0);
      EXPECT_LT(static_cast<std::size_t>(a.at), s.pts.size());
    }
  });
  p.hatches.forEach([&](const Hatch& h) {
    if (!h.ring && !h.boundary.empty()) EXPECT_TRUE(lines.count(h.boundary.str())) << "hatch on a missing line";
  });
}

TEST(Script, RandomOperationSequencesKeepTheJobValid) {
  // The fixed seed makes every round replay the same way.
  std::mt19937 rng(11);
  // Ids 5 and 9 may not exist, numbers range from -10 to 29 (zero and negative radii included),
  // and line indexes 0 to 3 may point past the remaining lines. Many ops are therefore refused,
  // yet the run must still be ok because strict is off.
  const char* ids[] = {"1", "2", "3", "4", "5", "9"};
  auto id = [&] { return std::string("\"") + ids[rng() % 6] + "\""; };
  auto num = [&] { return std::to_string(static_cast<int>(rng() % 40) - 10); };
  auto idx = [&] { return std::to_string(rng() % 4); };
  for (int round = 0; round < 40; ++round) {
    std::string ops;
    for (int k = 0; k < 25; ++k) {
      std::string op;
      switch (rng() % 14) {
        case 0: op = R"({"op":"addPoint","n":)" + num() + R"(,"e":)" + num() + "}"; break;
        case 1: op = R"({"op":"movePoint","id":)" + id() + R"(,"n":)" + num() + R"(,"e":)" + num() + "}"; break;
        case 2: op = R"({"op":"mergePoints","from":)" + id() + R"(,"into":)" + id() + "}"; break;
        case 3: op = R"({"op":"deletePoints","ids":[)" + id() + "]}"; break;
        case 4: op = R"({"op":"addString","ids":[)" + id() + "," + id() + "," + id() + "]}"; break;
        case 5: op = R"({"op":"arcBetween","idA":)" + id() + R"(,"idB":)" + id() + R"(,"radius":)" + num() + "}"; break;
        case 6: op = R"({"op":"deleteSelectionAll","selection":{"strings":[)" + idx() + "]}}"; break;
        case 7: op = R"({"op":"extendTrimToString","targetIndex":)" + idx() + R"(,"cuttingIndex":)" + idx() + "}"; break;
        case 8: op = R"({"op":"deleteInsideBoundary","boundaryIndex":)" + idx() + "}"; break;
        case 9: op = R"({"op":"insertPointInString","lineIndex":)" + idx() + R"(,"afterIndex":0,"n":1,"e":2})"; break;
        case 10: op = R"({"op":"undo"})"; break;
        case 11: op = R"({"op":"subdivideStringByArea","stringIndex":)" + idx() + R"(,"cutBearing":30,"targetArea":20})"; break;
        case 12: op = R"({"op":"offsetString","stringIndex":)" + idx() + R"(,"distance":1.5})"; break;
        default: op = R"({"op":"swapPoints","idA":)" + id() + R"(,"idB":)" + id() + "}"; break;
      }
      ops += (k ? "," : "") + op;
    }
    Project p = *base();
    // The hatch on line P lets validate check that a hatch does not outlive its boundary line when
    // ops remove P.
    Hatch h;
    h.id = Str("H1"), h.boundary = Str("P"), h.pattern = Str("solid");
    p.hatches = {h};
    auto r = runEditScript(makeJob(std::move(p)), "{\"clock\":5,\"ops\":[" + ops + "]}", false);
    ASSERT_TRUE(r.ok) << r.error;
    validate(*r.job);
  }
}

// Every op here changes nothing: moving point 1 to where it already is, setting contourable to its
// default, deleting an unknown id, using the open line Q as a boundary, merging a point into
// itself and renaming a layer to its own name. The result must equal the input job, and no op may
// count as changed.
TEST(Script, NoOpsLeaveTheVerySameJob) {
  Job j = base();
  auto r = runEditScript(j, R"({"ops": [
      {"op": "movePoint", "id": "1", "n": 0, "e": 0},
      {"op": "setLayerContourable", "name": "ROAD", "value": true},
      {"op": "deletePoints", "ids": ["zz"]},
      {"op": "deleteInsideBoundary", "boundaryIndex": 1},
      {"op": "mergePoints", "from": "1", "into": "1"},
      {"op": "renameLayer", "oldName": "ROAD", "newName": "ROAD"}
    ]})",
                         false);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.job, j);
  EXPECT_EQ(report(r)["changed"].GetInt(), 0);
}

}  // namespace
}  // namespace varnel::edit
