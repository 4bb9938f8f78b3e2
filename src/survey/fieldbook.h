// The raw fieldbook kept in the job beside the coordinates: instrument setups, how each was
// oriented, and every shot taken from it; its reduction in setup order and applying the result.
//
// The job stores the fieldbook as JSON (`Project::rawFieldbook`); `readFieldbook` gives the typed
// view and `writeFieldbook` the JSON again. Members this program does not know are carried in each
// record's `extra` and written back, so a book from a newer program survives a round trip.
//
// An orientation shot (a sight to a known mark that placed or oriented the instrument) never moves
// a mark that is already known: the mark is the control the setup was placed on, so its shot is a
// check (the distance between where the shot puts it and where it is), not a new coordinate.
#pragma once

#include <map>
#include <unordered_map>
#include <optional>
#include <string>
#include <vector>

#include "model/num.h"
#include "model/types.h"
#include "survey/reduce.h"

namespace varnel::survey {

struct SetupResidual {
  std::string point, useKind;
  OptNum deltaHz, deltaHzDist, deltaHgt, deltaSlopeDist;
  RawJson extra;
};

struct SetupSolution {
  std::string kind, type;
  std::vector<SetupResidual> residuals;
  OptNum stdDevOrientation, orientationCorrection, stdDevNorth, stdDevEast, stdDevHeight;
  RawJson extra;
};

struct RawShot {
  std::string target, code;
  OptNum hdir, slope, horiz, zenith, vertical, targetHeight;
  std::string purpose;  // "orientation", "detail" or blank (detail)
  bool isOrientation() const { return purpose == "orientation"; }
  RawJson extra;
};

struct RawSetup {
  std::string station;
  OptNum hi;
  std::string backsight;
  OptNum backsightCircle, orientation;
  std::optional<bool> curvatureRefraction;
  std::string method;
  std::vector<std::string> controlPoints;
  std::optional<SetupSolution> setupSolution;
  std::optional<std::string> source;
  std::vector<RawShot> shots;
  RawJson extra;
};

struct RawFieldbook {
  std::vector<RawSetup> setups;
  RawJson extra;
};

// The typed fieldbook of a job's JSON; empty when absent. Malformed members are read as absent
// (a field of the wrong type is dropped, never guessed); nesting deeper than 64 levels is refused
// whole and gives an empty book.
RawFieldbook readFieldbook(const RawJson& json);
// The JSON text of a fieldbook (absent for a book with no setups and no extra members).
RawJson writeFieldbook(const RawFieldbook& book);

struct ReduceOptions {
  bool curvatureRefraction = true;
  double refractionCoefficient = REFRACTION_K;
};

struct Known {
  double n = 0, e = 0;
  OptNum z;
};
using KnownMap = std::unordered_map<std::string, Known>;

struct ReducedRow {
  std::size_t setup = 0;
  std::size_t shot = 0;  // the shot's index in its setup
  std::string station, target;
  std::optional<std::string> code;
  double n = 0, e = 0;
  OptNum z;
  double bearing = 0, horizontalDist = 0;
  std::string purpose;  // "orientation" or "detail"
  // An orientation shot to a mark already known: how far (m) the shot puts it from where it is.
  OptNum check;
};

struct FieldbookError {
  std::size_t setup = 0;
  std::optional<std::size_t> shot;
  std::string message;
};

struct FieldbookResult {
  std::vector<ReducedRow> rows;
  std::vector<FieldbookError> errors;
};

// The setup's grid orientation (degrees in [0, 360)) against the known marks; none when a named
// backsight is unknown, has no circle reading or coincides with the station.
std::optional<double> setupOrientation(const RawSetup& s, const KnownMap& known);

// Reduces the setups in order; every reduced detail target joins the working map so later setups
// may occupy or sight it. `known` is copied, never changed.
FieldbookResult reduceFieldbook(const KnownMap& known, const RawFieldbook& book, const ReduceOptions& options = {});

// The job's points as known marks (stored height as z).
KnownMap knownFromJob(const Project& job);

struct ApplyFieldbookResult {
  Job job;
  FieldbookResult result;
  std::size_t added = 0, updated = 0;
};
// Writes the reduced rows into the job: an existing point moves to its reduction (height and code
// taken when the shot has them), a new one is appended. A row of an orientation shot to an existing
// point is a check and leaves that point alone. The same job when no shot reduced.
ApplyFieldbookResult applyRawFieldbook(const Job& job, const RawFieldbook& book, const ReduceOptions& options = {});

// Reduces one shot and adds its target as a new point with its level. An empty id takes the next
// point id. Throws OperationError with the reason when the shot cannot be reduced or the id is taken.
struct ApplyObservationResult {
  Job job;
  std::string id;
  ReducedShot shot;
};
ApplyObservationResult applyObservationReduction(const Job& job, const Setup& setup, const RawObservation& obs,
                                                 const std::string& pointId = {});

// The raw data editor's method label of a setup ("Resection on 3 marks", "Known backsight", ...).
std::string methodLabel(const RawSetup& setup);

// "Reduced {n} shot{s}: {added} added, {updated} updated{skipped}." or the nothing-reduced text.
std::string fieldbookApplySummary(const ApplyFieldbookResult& r);

}  // namespace varnel::survey
