// A plan and a job: the job that shows an imported plan, and the plan a drawing states.
//
// Showing: every point with finite coordinates becomes a point (its survey role its code), every
// parcel with two or more references a line on the layer of its class, coloured by class. Deriving:
// closed lines become parcels named by the lot label inside them (ray casting behind a bucket grid of
// the labels, so ten thousand lots do not test every label), stated areas come from area labels,
// observations only from stated dimensions (schedule rows and baked bearing-and-distance labels),
// never from coordinates, since a misclose computed from derived dimensions closes by construction.
// Derivation reads model space only; sheets are not part of the plan.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cadastre/cif_plan.h"
#include "model/rules.h"
#include "model/types.h"

namespace varnel::cadastre {

// The colour of a parcel class's layer ("#5A5A5A" for classes without their own).
std::string_view parcelClassColour(std::string_view klass);

// A new job showing the plan, named "{name} ({plan number})" when the plan has a number. Ids stay
// unique: a repeated point name keeps its first point, a repeated or missing parcel name takes the
// next free "S{k}"; each is reported in `warnings` when given.
Job cifPlanToProject(const CifPlan& plan, std::string_view name = "Imported CIF", const Clock& clock = systemClock(),
                     std::vector<std::string>* warnings = nullptr);

// The survey role of a point by name, none when unknown.
using PointRoleLookup = std::function<std::optional<std::string>(std::string_view)>;

// The observations the drawing states: a two-point line's schedule row, else the baked
// bearing-and-distance labels of each line matched to the nearest straight segment (a label whose
// segment is already claimed, or that lies exactly midway between two, states nothing). Only the
// first observation between any pair of points is kept; circles are skipped.
std::vector<Observation> statedObservations(const Project& job, const PointRoleLookup& roleOf);

// How a schedule row stands against the drawing. The drift test and the circled-number check belong
// to the plan tables; until they exist the default reports every row undrifted and marked.
struct ScheduleRowFlags {
  bool drifted = false;
  bool marked = true;
};
using ScheduleFlagsFn = std::function<ScheduleRowFlags(const Project&, const LineScheduleEntry&)>;

// The plan a drawing states (see the file comment); the line schedule's rows carry `flags`' answer.
CifPlan projectToCifPlan(const Project& job, const ScheduleFlagsFn& flags = {});

}  // namespace varnel::cadastre
