/*
 * Checks the level-book reduction against a worked run, the misclose test against the allowable,
 * and every warning the booking checks can raise. Each test builds readings with `run` and calls
 * `reduceLevelRun` with a starting level; the misclose test also passes a closing level and
 * `LevelLimits`. The results are read per row (`rl`, `collimation`, `rise`, `fall`) and as run
 * totals, flags and warnings.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "survey/level.h"

namespace varnel::survey {
namespace {

// Each tuple is (reading type, staff reading, station label), kept in the given order, which is
// the booking order the reduction walks.
std::vector<LevelReading> run(std::initializer_list<std::tuple<const char*, double, const char*>> rows) {
  std::vector<LevelReading> out;
  for (const auto& [t, r, s] : rows) out.push_back({t, r, s});
  return out;
}

// Traced with HC = RL + BS and RL = HC − sight: 100 + 1.5 = 101.5; A 99.3, B 100.5, CP1 99.0; the
// new BS gives 99.0 + 1.8 = 100.8; C 99.7, BM2 98.8.
TEST(LevelBooking, WorkedRunEndsAt98800) {
  const auto rd = run({{"BS", 1.5, "BM1"}, {"IS", 2.2, "A"}, {"IS", 1.0, "B"}, {"FS", 2.5, "CP1"},
                       {"BS", 1.8, "CP1"}, {"IS", 1.1, "C"}, {"FS", 2.0, "BM2"}});
  const auto r = reduceLevelRun(rd, 100.0);
  ASSERT_EQ(r.rows.size(), 7u);
  const double rls[] = {100.0, 99.3, 100.5, 99.0, 99.0, 99.7, 98.8};
  const double hcs[] = {101.5, 101.5, 101.5, 101.5, 100.8, 100.8, 100.8};
  for (int i = 0; i < 7; ++i) {
    EXPECT_NEAR(r.rows[i].rl, rls[i], 1e-9) << i;
    EXPECT_NEAR(r.rows[i].collimation, hcs[i], 1e-9) << i;
  }
  // Rise and fall come from consecutive staff readings: 2.2 − 1.5 = 0.7 fall to A, 2.2 − 1.0 = 1.2
  // rise to B.
  EXPECT_NEAR(r.rows[1].fall.value(), 0.7, 1e-9);
  EXPECT_NEAR(r.rows[2].rise.value(), 1.2, 1e-9);
  EXPECT_FALSE(r.rows[4].rise.has());  // the change point is no new point
  EXPECT_NEAR(r.sumBS, 3.3, 1e-12);
  EXPECT_NEAR(r.sumFS, 4.5, 1e-12);
  // The arithmetic check: ΣBS − ΣFS = 3.3 − 4.5 = −1.2 = Σrise − Σfall = last RL − first RL (98.8
  // − 100).
  EXPECT_NEAR(r.sumRise - r.sumFall, -1.2, 1e-9);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.valid);
  EXPECT_TRUE(r.warnings.empty());
}

TEST(LevelBooking, MiscloseAgainstAllowable) {
  struct Case {
    double close, km, c;
    bool within;
  };
  // The run ends on 98.800; 12 mm over 1 km at C = 12 is exactly the allowable and passes.
  const Case cases[] = {{98.812, 1, 12, true}, {98.788, 1, 12, true}, {98.8125, 1, 12, false},
                        {98.812, 1, 6, false}, {98.812, 4, 6, true}};
  // HC 101.5, so BM2 reduces to 98.8 whatever closing level each case supplies.
  const auto rd = run({{"BS", 1.5, "BM1"}, {"FS", 2.7, "BM2"}});
  for (const Case& c : cases) {
    LevelLimits l;
    l.runKm = c.km;
    l.c = c.c;
    const auto r = reduceLevelRun(rd, 100.0, c.close, 0.001, l);
    // The misclose is reduced minus known closing level: 98.8 − 98.812 = −0.012.
    EXPECT_NEAR(r.misclose.value(), 98.8 - c.close, 1e-9);
    // The allowable is C·√km millimetres, returned in metres: 6·√4 = 12 mm makes the last case
    // pass, while 98.8125 misses 12 mm by half a millimetre.
    EXPECT_NEAR(r.allowable.value(), c.c * std::sqrt(c.km) / 1000, 1e-15);
    EXPECT_EQ(r.within.value(), c.within) << c.close << " " << c.km << " " << c.c;
  }
  // No allowable without a positive run length and a nonzero C.
  LevelLimits none;
  EXPECT_FALSE(allowableMisclose(none).has());
  none.runKm = 0;
  EXPECT_FALSE(allowableMisclose(none).has());
  none.runKm = 1, none.c = 0;
  EXPECT_FALSE(allowableMisclose(none).has());
}

TEST(LevelBooking, EveryBookWarning) {
  struct Case {
    std::vector<LevelReading> readings;
    std::string message;
  };
  const double nan = std::nan("");
  const std::vector<Case> cases = {
      {{}, "No readings."},
      {run({{"IS", 1.0, "X"}, {"FS", 1.0, "Y"}}), "A run must open on a backsight; this one opens on IS."},
      {run({{"BS", 1.0, "A"}, {"FS", nan, "B"}}), "FS at B is not a number."},
      {run({{"BS", 5.2, "A"}, {"FS", 4.0, ""}}), "BS at A reads 5.200 m, beyond the 5.000 m staff — check the booking."},
      {run({{"BS", 1.0, "A"}, {"FS", -0.25, ""}}), "FS on row 2 is negative (-0.250 m) — an inverted staff, or a sign slip."},
      {run({{"BS", 1.0, "A"}, {"BS", 1.2, "B"}, {"FS", 1.0, "C"}}), "Two backsights in a row: BS at B has no change point before it."},
      {run({{"BS", 1.0, "A"}, {"FS", 1.1, "B"}, {"IS", 1.2, "C"}, {"FS", 1.0, "D"}}),
       "IS at C follows a foresight without a backsight — that instrument was already moved."},
      {run({{"BS", 1.0, "A"}, {"FS", 1.1, "B"}, {"BS", 1.2, "B"}}), "A run should close on a foresight; this one ends on BS."},
      {run({{"BS", 1.0, "A"}, {"IS", 1.1, "B"}}), "No foresight in the run, so nothing closes it."},
      {run({{"BS", 4.5, "A"}, {"FS", 0.5, "TOP"}}), "Rise of 4.000 m to TOP exceeds 3.000 m — check the staff reading."},
      {run({{"BS", 0.5, "A"}, {"FS", 4.0, ""}}), "Fall of 3.500 m to row 2 exceeds 3.000 m — check the staff reading."},
  };
  // Other warnings may appear too; each case only needs its own message among them.
  for (const Case& c : cases) {
    const auto r = reduceLevelRun(c.readings, 100.0);
    bool found = false;
    for (const auto& w : r.warnings) found = found || w.message == c.message;
    EXPECT_TRUE(found) << c.message;
  }
  // A run that does not open on a backsight is flagged and still reduced.
  const auto r = reduceLevelRun(run({{"IS", 1.0, "X"}, {"FS", 1.5, "Y"}}), 10.0);
  EXPECT_FALSE(r.valid);
  EXPECT_NEAR(r.rows.back().rl, 9.5, 1e-12);
  // Warnings never change a reading: a non-number is left out of the reduction.
  const auto skip = reduceLevelRun(run({{"BS", 1.0, "A"}, {"IS", nan, "B"}, {"FS", 2.0, "C"}}), 10.0);
  ASSERT_EQ(skip.rows.size(), 2u);
  EXPECT_NEAR(skip.rows[1].rl, 9.0, 1e-12);
}

}  // namespace
}  // namespace varnel::survey
