/*
 * Tests open and closed traverse adjustment by the compass, transit and Crandall rules, along with
 * field traverses built from angles, zeniths and deflections. It also covers writing adjusted
 * stations and a string into a Job, and three-point resection from observed directions, including
 * the geometries where resection has no answer.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "geom/plane.h"
#include "model/operation_error.h"
#include "survey/traverse.h"

namespace varnel::survey {
namespace {

// A constant time keeps applyTraverseAdjustment independent of the real clock.
struct FixedClock : Clock {
  std::int64_t nowMs() const override { return 1700000000000; }
};

// The legs run north, east, south and west, 100 m each. Changing the last length introduces a
// misclose.
std::vector<TraverseLeg> square(double last = 100) {
  return {{0, 100}, {90, 100}, {180, 100}, {270, last}};
}

TEST(Traverse, SquareLoopClosesExactly) {
  const auto m = traverseMisclose({1000, 1000}, square());
  EXPECT_NEAR(m.miscloseMagnitude, 0, 1e-9);
  // A zero misclose makes the precision ratio infinite, and the summary then says "exact".
  EXPECT_TRUE(std::isinf(m.precisionRatio));
  const auto a = adjustTraverse({1000, 1000}, square());
  EXPECT_TRUE(std::isinf(a.precisionRatio));
  for (const auto& l : a.legs) EXPECT_NEAR(std::hypot(l.cE, l.cN), 0, 1e-12);
  EXPECT_EQ(traverseSummary(a).substr(traverseSummary(a).size() - 16), "precision exact.");
}

TEST(Traverse, LongLastLegEveryRule) {
  // The last leg 100.04 m: misclose 0.04 m toward 270, 1 in 10001, compass 0.01 m east per leg.
  const PlanePoint start{1000, 1000};
  const auto m = traverseMisclose(start, square(100.04));
  EXPECT_NEAR(m.miscloseMagnitude, 0.04, 1e-9);
  EXPECT_NEAR(m.miscloseBearing, 270, 1e-6);
  // 400.04 / 0.04 = 10001.
  EXPECT_NEAR(m.precisionRatio, 10001, 1e-3);
  // Under every rule the final station lands back on the start and the adjusted components sum to
  // zero.
  for (AdjustRule rule : {AdjustRule::compass, AdjustRule::transit, AdjustRule::crandall}) {
    const auto a = adjustTraverse(start, square(100.04), std::nullopt, rule);
    EXPECT_NEAR(a.stations.back().n, 1000, 1e-9) << ruleName(rule);
    EXPECT_NEAR(a.stations.back().e, 1000, 1e-9) << ruleName(rule);
    double sumE = 0, sumN = 0;
    for (const auto& l : a.legs) sumE += l.adjE, sumN += l.adjN;
    EXPECT_NEAR(sumE, 0, 1e-9) << ruleName(rule);
    EXPECT_NEAR(sumN, 0, 1e-9) << ruleName(rule);
  }
  const auto c = adjustTraverse(start, square(100.04));
  // A compass correction is misclose × leg / perimeter, 0.04·100/400.04 ≈ 0.0099990 m.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(c.legs[i].cE, 0.04 * 100 / 400.04, 1e-12);
  EXPECT_NEAR(c.legs[3].cE, 0.04 * 100.04 / 400.04, 1e-12);
  EXPECT_EQ(traverseSummary(c),
            "Traverse adjusted (compass): misclose 0.040 m (ΔE -0.040, ΔN 0.000), perimeter 400.040 m, precision 1:10001.");
}

TEST(Traverse, TransitWithoutDeparturesUsesLengths) {
  // North-south only, closing 0.03 m east of the expected end: the east axis falls back to L/P.
  const std::vector<TraverseLeg> legs = {{0, 100}, {0, 50}};
  const auto a = adjustTraverse({0, 0}, legs, PlanePoint{150, -0.03}, AdjustRule::transit);
  // 0.03·100/150 = 0.02 m.
  EXPECT_NEAR(a.legs[0].cE, -0.03 * 100 / 150, 1e-12);
  EXPECT_NEAR(a.legs[1].cE, -0.03 * 50 / 150, 1e-12);
}

TEST(Traverse, CrandallHoldsBearingsAndFallsBackWhenCollinear) {
  const std::vector<TraverseLeg> legs = {{30, 120}, {100, 80}, {200, 90}, {290, 60.5}};
  const PlanePoint start{500, 500};
  // Crandall changes only lengths, so each adjusted leg keeps its observed bearing.
  const auto a = adjustTraverse(start, legs, std::nullopt, AdjustRule::crandall);
  for (std::size_t i = 0; i < legs.size(); ++i) {
    double b = std::atan2(a.legs[i].adjE, a.legs[i].adjN) * 180 / 3.14159265358979323846;
    if (b < 0) b += 360;
    EXPECT_NEAR(b, legs[i].bearing, 1e-9) << i;
  }
  // All these legs lie on one line, so bearings cannot absorb the error and the result matches
  // compass.
  const std::vector<TraverseLeg> line = {{45, 10}, {45, 20}, {225, 29.9}};
  const auto col = adjustTraverse(start, line, std::nullopt, AdjustRule::crandall);
  const auto cmp = adjustTraverse(start, line, std::nullopt, AdjustRule::compass);
  for (std::size_t i = 0; i < line.size(); ++i) EXPECT_NEAR(col.legs[i].cE, cmp.legs[i].cE, 1e-12);
}

// An empty leg list and a zero perimeter are rejected with fixed messages.
TEST(Traverse, Refusals) {
  try {
    adjustTraverse({0, 0}, {});
    FAIL();
  } catch (const OperationError& e) {
    EXPECT_STREQ(e.what(), "A traverse needs at least one leg.");
  }
  try {
    adjustTraverse({0, 0}, {{0, 0}});
    FAIL();
  } catch (const OperationError& e) {
    EXPECT_STREQ(e.what(), "Traverse perimeter must be positive.");
  }
}

TEST(FieldTraverse, ZenithAndDeflection) {
  std::vector<FieldLeg> legs(4);
  for (auto& l : legs) l.distance = 100, l.angleRight = 270;  // turning left each time around a square
  legs[1].zenith = 90;
  // The closing point equals the start, so the misclose is zero and no ratio can be formed. A
  // zenith of 90 leaves leg 1 at full length.
  const auto t = computeTraverse({0, 0}, "", 90, legs, PlanePoint{0, 0});
  EXPECT_EQ(t.stations[0].name, "START");
  EXPECT_EQ(t.stations[4].name, "T4");
  ASSERT_TRUE(t.misclose);
  EXPECT_NEAR(t.misclose->linear, 0, 1e-9);
  EXPECT_FALSE(t.misclose->ratio.has());

  std::vector<FieldLeg> d(4);
  for (auto& l : d) l.distance = 100, l.deflectionDeg = 90, l.angleRight = 10;  // deflection wins
  const auto s = computeTraverse({0, 0}, "A", 0, d, PlanePoint{0, 0});
  EXPECT_NEAR(s.misclose->linear, 0, 1e-9);
  // With deflection set on every leg, leg 1 still gets bearing 90.
  EXPECT_NEAR(s.legs[1].bearing, 90, 1e-12);

  std::vector<FieldLeg> z(1);
  z[0].distance = 100, z[0].zenith = 80;
  const auto zz = computeTraverse({0, 0}, "A", 0, z);
  // 100·sin 80° ≈ 98.48 m. With no closing point, no misclose is computed.
  EXPECT_NEAR(zz.legs[0].distance, 100 * std::sin(80 * 3.14159265358979323846 / 180), 1e-12);
  EXPECT_FALSE(zz.misclose);
}

TEST(Traverse, ApplyWritesStationsAndString) {
  Project p;
  Point s0;
  s0.pt = Str("1");
  s0.n = 1000, s0.e = 1000;
  p.points = {s0};
  const Job job = makeJob(p);
  FixedClock clock;
  TraverseInput in;
  in.start = {1000, 1000};
  in.startPtId = "1";
  in.legs = square(100.04);
  // The start reuses point "1" and the square closes on it, so three new points give four stations
  // and a closed four-point string.
  auto r = applyTraverseAdjustment(job, in, clock);
  EXPECT_EQ(r.stationIds, (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(r.job->points.size(), 4u);
  ASSERT_EQ(r.job->strings.size(), 1u);
  EXPECT_TRUE(r.job->strings[0].closed);
  EXPECT_EQ(r.job->strings[0].pts.size(), 4u);

  // With no start id a new station is created. The closing point differs from the start, so the
  // string stays open and its last point is adjusted onto E 1100.
  in.startPtId.clear();
  in.closeTo = PlanePoint{1000, 1100};
  in.legs = {{0, 50}, {90, 100}, {180, 50.02}};
  r = applyTraverseAdjustment(job, in, clock);
  EXPECT_EQ(r.stationIds.size(), 4u);  // a new station 0 and every further station
  EXPECT_FALSE(r.job->strings[0].closed);
  EXPECT_NEAR(r.job->points.back().e, 1100, 1e-9);
}

// Directions observed from a known station to three known points, in any orientation.
void directionsFrom(const PlanePoint& s, const PlanePoint c[3], double orient, double d[3]) {
  // Adding 360 before fmod keeps the sum non-negative for the orientations used here.
  for (int i = 0; i < 3; ++i) d[i] = std::fmod(bearing(s, c[i]) + orient + 360, 360);
}

// Only differences between directions matter, so an arbitrary orientation offset still recovers
// each station to 1e-6.
TEST(Resection, InsideOutsideAndDangerCircle) {
  const PlanePoint c[3] = {{1000, 1000}, {1200, 1100}, {950, 1300}};
  const PlanePoint stations[] = {{1050, 1120}, {700, 900}, {1500, 1600}, {1100, 900}};
  for (const auto& s : stations)
    for (double orient : {0.0, 123.456}) {
      double d[3];
      directionsFrom(s, c, orient, d);
      const auto r = resectFromDirections(c, d);
      ASSERT_TRUE(r) << s.n << " " << s.e;
      EXPECT_NEAR(r->n, s.n, 1e-6);
      EXPECT_NEAR(r->e, s.e, 1e-6);
      // The same with the known points listed the other way round.
      const PlanePoint rc[3] = {c[2], c[1], c[0]};
      const double rd[3] = {d[2], d[1], d[0]};
      const auto r2 = resectFromDirections(rc, rd);
      ASSERT_TRUE(r2);
      EXPECT_NEAR(r2->n, s.n, 1e-6);
    }
  // A station on the circle through the three knowns: indeterminate.
  const PlanePoint sq[3] = {{0, 0}, {0, 100}, {100, 100}};
  double d[3];
  directionsFrom({100, 0}, sq, 0, d);
  EXPECT_FALSE(resectFromDirections(sq, d));
  // Collinear knowns.
  const PlanePoint line[3] = {{0, 0}, {0, 100}, {0, 200}};
  directionsFrom({100, 50}, line, 0, d);
  EXPECT_FALSE(resectFromDirections(line, d));
}

TEST(Resection, ApplyAddsStationOrRefuses) {
  Project p;
  const Job job = makeJob(p);
  const PlanePoint c[3] = {{1000, 1000}, {1200, 1100}, {950, 1300}};
  double d[3];
  directionsFrom({1050, 1120}, c, 10, d);
  // The id is trimmed to "RS1" and the station becomes the first point of the empty project. An
  // indeterminate geometry throws with the RESECTION_INDETERMINATE text.
  const auto r = applyResection(job, c, d, "  RS1 ");
  EXPECT_EQ(r.id, "RS1");
  EXPECT_NEAR(r.job->points[0].n, 1050, 1e-6);
  const PlanePoint sq[3] = {{0, 0}, {0, 100}, {100, 100}};
  directionsFrom({100, 0}, sq, 0, d);
  try {
    applyResection(job, sq, d);
    FAIL();
  } catch (const OperationError& e) {
    EXPECT_STREQ(e.what(), RESECTION_INDETERMINATE);
  }
}

}  // namespace
}  // namespace varnel::survey
