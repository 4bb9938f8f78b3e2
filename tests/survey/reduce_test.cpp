/*
 * Exercises the survey reduction chain from raw readings to coordinates. A single RawObservation
 * is reduced against a Setup into a shot with a horizontal distance, an optional height difference
 * and a position. A RawFieldbook is reduced setup by setup against a KnownMap, and points reduced
 * earlier can serve as stations later. applyRawFieldbook and applyObservationReduction write the
 * results into a Job, while the JSON reader and writer must keep members they do not model.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model/operation_error.h"
#include "survey/fieldbook.h"
#include "survey/reduce.h"

namespace varnel::survey {
namespace {

// Wraps the given points in a project named "t" so apply tests can compare the returned job
// against an untouched starting job.
Job jobWith(std::vector<Point> pts) {
  Project p;
  p.name = Str("t");
  p.points = PVec<Point>::fromVector(std::move(pts));
  return makeJob(std::move(p));
}

// The level is left empty unless given, so tests can tell whether a reduction wrote a height.
Point pt(const char* id, double n, double e, OptNum z = {}) {
  Point p;
  p.pt = Str(id);
  p.n = n, p.e = e, p.z = z;
  return p;
}

// Zenith 90 makes the sight horizontal and the equal instrument and target heights cancel, so the
// curvature-refraction term is the whole height difference. Direction 90 sends the 100 m due east,
// giving E 2000+100 = 2100 with N unchanged.
TEST(ReduceObservation, LevelShotGetsOnlyTheCurvatureCorrection) {
  survey::Setup s;
  s.n = 1000, s.e = 2000, s.level = 50, s.instrumentHeight = 1.5, s.curvatureRefraction = true;
  RawObservation o;
  o.horizontalDir = 90, o.slopeDist = 100, o.zenith = 90, o.targetHeight = 1.5;
  const auto r = reduceObservation(s, o);
  ASSERT_TRUE(r.shot);
  EXPECT_NEAR(r.shot->horizontalDist, 100, 1e-12);
  // (1 - 0.13) * 100^2 / (2 * 6371000) = 0.000682781...
  EXPECT_NEAR(r.shot->curvRefr, 0.87 * 10000 / 12742000.0, 1e-15);
  EXPECT_NEAR(r.shot->heightDiff.value(), 0.000682781, 1e-9);
  EXPECT_NEAR(r.shot->e, 2100, 1e-9);
  EXPECT_NEAR(r.shot->n, 1000, 1e-9);
  EXPECT_NEAR(r.shot->level.value(), 50.000682781, 1e-9);
}

// Each case sets which of slope distance, horizontal distance, zenith and vertical angle are
// present. A slope needs an angle to become horizontal, and a height difference needs a slope.
TEST(ReduceObservation, DistanceAndAngleCombinations) {
  struct Case {
    const char* what;
    OptNum slope, horiz, zenith, vertical;
    bool ok;
    double hd;
    bool hasDh;
  };
  // A zenith of 60 and a vertical angle of 30 describe the same sight, so both give 100·sin 60° ≈
  // 86.6025 m.
  const Case cases[] = {
      {"slope and zenith", 100, {}, 60, {}, true, 100 * std::sin(60 * 3.14159265358979323846 / 180), true},
      {"slope and vertical angle", 100, {}, {}, 30, true, 100 * std::sin(60 * 3.14159265358979323846 / 180), true},
      {"horizontal with zenith but no slope: position, no level", {}, 80, 85, {}, true, 80, false},
      {"horizontal only", {}, 80, {}, {}, true, 80, false},
      {"slope without an angle", 100, {}, {}, {}, false, 0, false},
      {"nothing", {}, {}, 90, {}, false, 0, false},
  };
  for (const Case& c : cases) {
    survey::Setup s;
    s.level = 10;
    RawObservation o;
    o.slopeDist = c.slope, o.horizontalDist = c.horiz, o.zenith = c.zenith, o.vertical = c.vertical;
    const auto r = reduceObservation(s, o);
    // On failure the shot is empty and only the error code is checked.
    ASSERT_EQ(r.shot.has_value(), c.ok) << c.what;
    if (!c.ok) {
      EXPECT_EQ(r.error, REDUCE_NEEDS_DISTANCE) << c.what;
      continue;
    }
    EXPECT_NEAR(r.shot->horizontalDist, c.hd, 1e-9) << c.what;
    // A level is written only when a height difference could be derived.
    EXPECT_EQ(r.shot->level.has(), c.hasDh) << c.what;
  }
}

// 0.87·1000²/12742000 = 0.0682781, and 500 m gives a quarter of that. Non-finite distances yield 0
// rather than NaN or infinity. Passing 0 as the second argument leaves d²/12742000, the term
// without the 0.87 factor.
TEST(CurvatureRefraction, KnownValues) {
  EXPECT_NEAR(curvatureRefractionCorrection(1000), 0.0682781, 1e-7);
  EXPECT_NEAR(curvatureRefractionCorrection(500), 0.01707, 1e-5);
  EXPECT_EQ(curvatureRefractionCorrection(std::nan("")), 0);
  EXPECT_EQ(curvatureRefractionCorrection(INFINITY), 0);
  EXPECT_NEAR(curvatureRefractionCorrection(1000, 0), 1e6 / 12742000.0, 1e-12);
}

TEST(Fieldbook, BacksightOrientsTheSetup) {
  // Station S (N 1000, E 1000), backsight B due north with circle 90: orientation 270; a shot at
  // circle 90 then lies due north.
  RawFieldbook book;
  RawSetup s;
  s.station = "S", s.backsight = "B", s.backsightCircle = 90;
  RawShot shot;
  shot.target = "X", shot.hdir = 90, shot.horiz = 50;
  s.shots = {shot};
  book.setups = {s};
  KnownMap known{{"S", {1000, 1000, {}}}, {"B", {1100, 1000, {}}}};
  // The bearing from S to B is 0 and the circle reads 90, so the orientation is 0 − 90 = −90,
  // which wraps to 270. The shot at circle 90 then has bearing 360, which is 0, and lies at N
  // 1000+50.
  EXPECT_NEAR(*setupOrientation(s, known), 270, 1e-12);
  const auto r = reduceFieldbook(known, book);
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_NEAR(r.rows[0].n, 1050, 1e-9);
  EXPECT_NEAR(r.rows[0].e, 1000, 1e-9);
  EXPECT_NEAR(r.rows[0].bearing, 0, 1e-9);
  EXPECT_EQ(known.size(), 2u);  // the caller's map is not changed
}

// Setup a is oriented directly and fixes T 10 m north of S. Setup b stands on T with no
// orientation, so its direction 90 is the bearing and puts U at N 10, E 5. Setups c and d cannot
// orient. Errors collect per shot and per setup while the remaining setups still reduce.
TEST(Fieldbook, ErrorsAndChaining) {
  RawSetup a;
  a.station = "S";
  a.orientation = 0;
  RawShot toT;
  toT.target = "T", toT.hdir = 0, toT.horiz = 10;
  RawShot blank;
  blank.target = "  ";
  RawShot bad;
  bad.target = "Q", bad.slope = 5;  // no angle
  a.shots = {toT, blank, bad};
  RawSetup b;  // occupies T, which only the first setup establishes
  b.station = "T";
  RawShot u;
  u.target = "U", u.hdir = 90, u.horiz = 5;
  b.shots = {u};
  RawSetup c;
  c.station = "S", c.backsight = "NOPE", c.backsightCircle = 0;
  RawSetup d;
  d.station = "S", d.backsight = "T";  // no circle reading

  KnownMap known{{"S", {0, 0, {}}}};
  RawFieldbook ok;
  ok.setups = {a, b, c, d};
  auto r = reduceFieldbook(known, ok);
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.rows[1].target, "U");
  EXPECT_NEAR(r.rows[1].n, 10, 1e-12);
  EXPECT_NEAR(r.rows[1].e, 5, 1e-12);
  ASSERT_EQ(r.errors.size(), 3u);  // the blank target is skipped silently
  EXPECT_EQ(r.errors[0].message, "Setup 1, shot 3 (Q): " + std::string(REDUCE_NEEDS_DISTANCE));
  EXPECT_EQ(r.errors[1].message,
            "Setup 3: cannot orient on backsight \"NOPE\" (unknown point or missing circle reading).");
  // The messages number setup c as "Setup 3", while d's error carries setup 3, so this field
  // counts from zero.
  EXPECT_EQ(r.errors[2].setup, 3u);

  // With b first, T is not known yet when b is reduced, so chaining depends on setup order.
  RawFieldbook reversed;
  reversed.setups = {b, a};
  r = reduceFieldbook(known, reversed);
  ASSERT_FALSE(r.errors.empty());
  EXPECT_EQ(r.errors[0].message, "Setup 1: station \"T\" has no coordinate.");
}

TEST(Fieldbook, OrientationSightChecksControlAndNeverMovesIt) {
  // The backsight to B reads 7 mm long: B must stay where it is, the row reports the check, and a
  // detail shot reduces normally.
  Job job = jobWith({pt("S", 1000, 1000, 20), pt("B", 1100, 1000, 21)});
  RawSetup s;
  s.station = "S", s.backsight = "B", s.backsightCircle = 0, s.hi = 1.5;
  RawShot bs;
  bs.target = "B", bs.hdir = 0, bs.horiz = 100.007, bs.purpose = "orientation";
  RawShot det;
  det.target = "D", det.hdir = 90, det.slope = 30, det.zenith = 90, det.targetHeight = 1.5, det.code = " FENCE ";
  s.shots = {bs, det};
  RawFieldbook book;
  book.setups = {s};
  // The orientation shot only yields a check of 100.007 − 100 = 0.007 against B. D goes 30 m on
  // bearing 90 to E 1030, and the equal heights leave only the curvature term on its level. The
  // code is stored trimmed.
  const auto res = applyRawFieldbook(job, book);
  ASSERT_EQ(res.result.rows.size(), 2u);
  EXPECT_EQ(res.result.rows[0].purpose, "orientation");
  EXPECT_NEAR(res.result.rows[0].check.value(), 0.007, 1e-9);
  EXPECT_EQ(res.added, 1u);
  EXPECT_EQ(res.updated, 0u);
  const Project& p = *res.job;
  EXPECT_EQ(p.points[1].n, 1100);  // control untouched
  ASSERT_EQ(p.points.size(), 3u);
  EXPECT_EQ(p.points[2].pt, "D");
  EXPECT_EQ(p.points[2].code, "FENCE");
  EXPECT_NEAR(p.points[2].e, 1030, 1e-9);
  EXPECT_NEAR(p.points[2].z.value(), 20 + curvatureRefractionCorrection(30), 1e-12);
  // Both rows count as reduced shots even though only one point was added.
  EXPECT_EQ(fieldbookApplySummary(res), "Reduced 2 shots: 1 added, 0 updated.");
}

// P already exists, so it is updated in place. Bearing 45 and √8 m from S give 2 north and 2 east,
// moving P from (1, 1) to (2, 2).
TEST(Fieldbook, ApplyUpdatesDetailAndLeavesJobWhenNothingReduces) {
  Job job = jobWith({pt("S", 0, 0, 5), pt("P", 1, 1)});
  RawSetup s;
  s.station = "S";
  RawShot sh;
  sh.target = "P", sh.hdir = 45, sh.horiz = std::sqrt(8.0), sh.code = "TREE";
  s.shots = {sh};
  RawFieldbook book;
  book.setups = {s};
  auto res = applyRawFieldbook(job, book);
  EXPECT_EQ(res.updated, 1u);
  EXPECT_NEAR(res.job->points[1].n, 2, 1e-12);
  EXPECT_EQ(res.job->points[1].code, "TREE");
  EXPECT_FALSE(res.job->points[1].z.has());  // no slope, so no level

  RawSetup lost;
  lost.station = "NOWHERE";
  lost.shots = {sh};
  book.setups = {lost};
  // The station is unknown, so no shot reduces.
  res = applyRawFieldbook(job, book);
  // Comparing the raw pointers checks that the same job object comes back.
  EXPECT_EQ(res.job.get(), job.get());
  EXPECT_EQ(fieldbookApplySummary(res), "No shots reduced — check station / backsight / distances.");
}

// The numeric station 101 is read as the string "101". One orientation shot gives the singular
// "mark".
TEST(Fieldbook, JsonRoundTripKeepsUnknownMembers) {
  RawJson in;
  in.text = Str(
      R"({"setups":[{"station":101,"hi":1.55,"backsight":"BM","backsightCircle":0.5,"method":"Resection",)"
      R"("future":{"x":[1,2]},"setupSolution":{"kind":"resection","type":"3D","residuals":[{"point":"A","deltaHz":0.001,"why":1}],)"
      R"("stdDevNorth":0.002},"source":"a.rw5","shots":[{"target":"7","zenith":90,"slope":12.5,"purpose":"orientation","tag":true}]}],"version":3})");
  const RawFieldbook b = readFieldbook(in);
  ASSERT_EQ(b.setups.size(), 1u);
  EXPECT_EQ(b.setups[0].station, "101");
  EXPECT_EQ(methodLabel(b.setups[0]), "Resection on 1 mark");
  ASSERT_TRUE(b.setups[0].setupSolution);
  EXPECT_EQ(b.setups[0].setupSolution->residuals[0].deltaHz.value(), 0.001);
  const RawFieldbook again = readFieldbook(writeFieldbook(b));
  // The text is compared with another writer pass rather than with the input, so the test checks
  // stable output, not the input's formatting.
  EXPECT_EQ(writeFieldbook(again).text, writeFieldbook(b).text);
  const std::string out = writeFieldbook(b).text.str();
  // Unknown members at the top level, setup, residual and shot levels must all survive writing.
  for (const char* kept : {R"("future":{"x":[1,2]})", R"("why":1)", R"("tag":true)", R"("version":3)"})
    EXPECT_NE(out.find(kept), std::string::npos) << kept;
}

TEST(Fieldbook, MethodLabels) {
  // Aliases match regardless of case and spacing. An unrecognised method such as "FreeStation" is
  // returned unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"RESECTION", "Resection"},          {"backsight", "Known backsight"},  {"KnownBacksight", "Known backsight"},
      {"known backsight", "Known backsight"}, {"azimuth", "Known azimuth"}, {"Known Azimuth", "Known azimuth"},
      {"setline", "Set line to orientation"}, {"set line", "Set line to orientation"},
      {"orientline", "Set line to orientation"}, {"localization", "Localisation"}, {"Localisation", "Localisation"},
      {"FreeStation", "FreeStation"},
  };
  for (const auto& [method, label] : cases) {
    RawSetup s;
    s.method = method;
    EXPECT_EQ(methodLabel(s), label) << method;
  }
  RawSetup r;
  r.method = "resection";
  r.shots.resize(3);
  for (auto& s : r.shots) s.purpose = "orientation";
  // With three orientation shots the resection label counts its marks in the plural.
  EXPECT_EQ(methodLabel(r), "Resection on 3 marks");
}

TEST(Fieldbook, SingleObservationApply) {
  Job job = jobWith({pt("1", 0, 0, 10)});
  survey::Setup s;
  s.level = 10, s.curvatureRefraction = true;
  RawObservation o;
  o.slopeDist = 20, o.zenith = 90, o.horizontalDir = 180;
  // With no id given, the new point gets "2", following the existing "1". Bearing 180 over a
  // horizontal 20 m puts it at N −20.
  const auto r = applyObservationReduction(job, s, o);
  EXPECT_EQ(r.id, "2");
  EXPECT_NEAR(r.job->points[1].n, -20, 1e-9);
  // Asking for the existing id "1", or giving an observation with no distance, throws instead of
  // changing the job.
  EXPECT_THROW(applyObservationReduction(job, s, o, "1"), OperationError);
  RawObservation none;
  EXPECT_THROW(applyObservationReduction(job, s, none), OperationError);
}

}  // namespace
}  // namespace varnel::survey
