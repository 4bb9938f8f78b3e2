/*
 * Reduces a differential levelling run by height of collimation and checks its booking.
 * reduceLevelRun walks the numeric readings once, carrying the collimation height and the current
 * level and filling the rise or fall of each reading that is not a backsight. It then forms the
 * arithmetic checks, the misclose against a closing level and the allowable misclose, and finally
 * has bookWarnings inspect every reading and the reduced rows, which refer back to their readings
 * by index.
 */
#include "survey/level.h"

#include <cmath>

#include "geom/fixed.h"

namespace varnel::survey {
namespace {

// A reading is named by its station when one is booked, else by its row counted from 1, e.g. "FS
// on row 4".
std::string naming(const LevelReading& r, std::size_t i) {
  if (!r.station.empty()) return r.type + " at " + r.station;
  return r.type + " on row " + std::to_string(i + 1);
}

std::string f3(double x) { return formatFixed(x, 3); }

}  // namespace

OptNum allowableMisclose(const LevelLimits& l) {
  if (!l.runKm.has() || !(l.runKm.value() > 0) || !std::isfinite(l.runKm.value()) || !(l.c > 0) || !std::isfinite(l.c))
    return {};
  // E.g. c 12 and a 4 km run give 12 × 2 / 1000 = 0.024 m; the !(x > 0) tests above also refuse
  // NaN.
  return l.c * std::sqrt(l.runKm.value()) / 1000.0;
}

std::vector<LevelWarning> bookWarnings(const std::vector<LevelReading>& readings, const std::vector<LevelRow>& rows,
                                       const LevelLimits& limits) {
  std::vector<LevelWarning> w;
  if (readings.empty()) {
    w.push_back({std::nullopt, "No readings."});
    return w;
  }
  if (readings.front().type != "BS")
    w.push_back({std::size_t{0}, "A run must open on a backsight; this one opens on " + readings.front().type + "."});
  bool anyFs = false;
  for (std::size_t i = 0; i < readings.size(); ++i) {
    const LevelReading& r = readings[i];
    const std::string name = naming(r, i);
    if (r.type == "FS") anyFs = true;
    // A non-finite reading is warned about here and skipped by the reduction, so there may be
    // fewer rows than readings.
    if (!std::isfinite(r.reading)) {
      w.push_back({i, name + " is not a number."});
    } else {
      if (r.reading > limits.staffLength)
        w.push_back({i, name + " reads " + f3(r.reading) + " m, beyond the " + f3(limits.staffLength) +
                            " m staff — check the booking."});
      if (r.reading < 0)
        w.push_back({i, name + " is negative (" + f3(r.reading) + " m) — an inverted staff, or a sign slip."});
    }
    // Order checks compare each reading's type with the one booked before it, non-numeric readings
    // included.
    if (i > 0) {
      const std::string& prev = readings[i - 1].type;
      if (r.type == "BS" && prev == "BS")
        w.push_back({i, "Two backsights in a row: " + name + " has no change point before it."});
      if (r.type == "IS" && prev == "FS")
        w.push_back({i, name + " follows a foresight without a backsight — that instrument was already moved."});
    }
  }
  if (readings.back().type != "FS")
    w.push_back({readings.size() - 1, "A run should close on a foresight; this one ends on " + readings.back().type + "."});
  if (!anyFs) w.push_back({std::nullopt, "No foresight in the run, so nothing closes it."});
  // Each row carries its index into readings, so a step warning points at the booked position even
  // when earlier readings were skipped.
  for (const LevelRow& row : rows) {
    const LevelReading& r = readings[row.index];
    const std::string where = r.station.empty() ? "row " + std::to_string(row.index + 1) : r.station;
    if (row.rise.has() && row.rise.value() > limits.maxStep)
      w.push_back({row.index, "Rise of " + f3(row.rise.value()) + " m to " + where + " exceeds " + f3(limits.maxStep) +
                                  " m — check the staff reading."});
    if (row.fall.has() && row.fall.value() > limits.maxStep)
      w.push_back({row.index, "Fall of " + f3(row.fall.value()) + " m to " + where + " exceeds " + f3(limits.maxStep) +
                                  " m — check the staff reading."});
  }
  return w;
}

LevelBookingResult reduceLevelRun(const std::vector<LevelReading>& readings, double startRl, OptNum closingRl,
                                  double tol, const LevelLimits& limits) {
  LevelBookingResult res;
  res.valid = !readings.empty() && readings.front().type == "BS";
  double hc = startRl, level = startRl;
  bool first = true;
  for (std::size_t i = 0; i < readings.size(); ++i) {
    const LevelReading& r = readings[i];
    if (!std::isfinite(r.reading)) continue;
    LevelRow row;
    row.type = r.type;
    row.station = r.station;
    row.reading = r.reading;
    row.index = i;
    // The first numeric reading sets the collimation from startRl; when the booked first reading
    // was not a number, a later reading opens the run.
    if (first) {
      // The opening reading stands on the starting benchmark whatever its type.
      level = startRl;
      hc = startRl + r.reading;
      if (r.type == "BS") res.sumBS += r.reading;
      else if (r.type == "FS") res.sumFS += r.reading;
      if (r.type != "BS") hc = startRl + r.reading;
      first = false;
    } else if (r.type == "BS") {
      hc = level + r.reading;
      res.sumBS += r.reading;
    } else {
      // Each IS or FS lies its reading below the collimation; e.g. collimation 101.500 and FS
      // 2.000 give a level of 99.500, a fall of 0.500 from 100.000.
      const double next = hc - r.reading;
      const double d = next - level;
      if (d >= 0) {
        row.rise = d;
        res.sumRise += d;
      } else {
        row.fall = -d;
        res.sumFall += -d;
      }
      level = next;
      if (r.type == "FS") res.sumFS += r.reading;
    }
    row.collimation = hc;
    row.rl = level;
    res.rows.push_back(std::move(row));
  }
  res.bsMinusFs = res.sumBS - res.sumFS;
  res.riseMinusFall = res.sumRise - res.sumFall;
  res.lastMinusStart = level - startRl;
  // ok needs both BS minus FS and rise minus fall to match last minus start within tol.
  res.ok = std::fabs(res.bsMinusFs - res.lastMinusStart) <= tol && std::fabs(res.riseMinusFall - res.lastMinusStart) <= tol;
  // The misclose stays absent when no reading was numeric or the closing level is not finite.
  if (closingRl.has() && std::isfinite(closingRl.value()) && !res.rows.empty()) res.misclose = level - closingRl.value();
  res.allowable = allowableMisclose(limits);
  if (res.misclose.has() && res.allowable.has())
    res.within = std::fabs(res.misclose.value()) <= res.allowable.value() + 1e-9;
  res.warnings = bookWarnings(readings, res.rows, limits);
  return res;
}

}  // namespace varnel::survey
