// Reduction of a differential levelling run by height of collimation, with the rise-and-fall
// columns beside it (both give the same levels), the arithmetic checks, the misclose on a closing
// benchmark against the allowable C * sqrt(K) millimetres, and warnings about the booking itself.
//
// A backsight after the first is a change point: the same physical point as the foresight before
// it, so it takes that level and resets the collimation height. Warnings report and never change a
// reading.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/num.h"

namespace varnel::survey {

struct LevelReading {
  std::string type;   // "BS", "IS" or "FS"
  double reading = 0; // metres; NaN for a booking that is not a number
  std::string station;
};

struct LevelLimits {
  double staffLength = 5;  // m
  double maxStep = 3;      // the largest believable rise or fall, m
  OptNum runKm;            // run length, km (above 0) for the allowable misclose
  double c = 12;           // mm per sqrt(km); 12 ordinary levelling, 6 higher order
};

struct LevelRow {
  std::string type, station;
  double reading = 0;
  double collimation = 0;
  double rl = 0;
  OptNum rise, fall;
  std::size_t index = 0;  // the reading's position in the booking, from 0
};

struct LevelWarning {
  std::optional<std::size_t> row;  // the reading it concerns (from 0), when one
  std::string message;
};

struct LevelBookingResult {
  std::vector<LevelRow> rows;
  double sumBS = 0, sumFS = 0, sumRise = 0, sumFall = 0;
  double bsMinusFs = 0, riseMinusFall = 0, lastMinusStart = 0;
  bool ok = true;
  OptNum misclose, allowable;
  std::optional<bool> within;
  bool valid = true;  // opens on a backsight
  std::vector<LevelWarning> warnings;
};

// C * sqrt(K) millimetres, in metres; absent without a run length above 0 or with C not above 0.
OptNum allowableMisclose(const LevelLimits& limits);

// The booking warnings of the readings (all of them) and the reduced rows.
std::vector<LevelWarning> bookWarnings(const std::vector<LevelReading>& readings, const std::vector<LevelRow>& rows,
                                       const LevelLimits& limits = {});

// Reduces the numeric readings in order from `startRl`.
LevelBookingResult reduceLevelRun(const std::vector<LevelReading>& readings, double startRl,
                                  OptNum closingRl = {}, double checkTolerance = 0.001,
                                  const LevelLimits& limits = {});

}  // namespace varnel::survey
