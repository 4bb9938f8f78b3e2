// Job-level operations the store itself performs: the empty job, point import and replacement with
// their audit entries, and the two passes every commit runs (layer normalisation and stamping new
// entities into the sheet on show). All are pure and return the very same job when nothing changes.
#pragma once

#include <string_view>
#include <vector>

#include "model/rules.h"
#include "model/types.h"

namespace varnel {

inline constexpr const char* DEFAULT_JOB_NAME = "Untitled";

// An empty job: the given name, `created` and `modified` now, the built-in coordinate system and the
// one default layer.
Job emptyJob(const Clock& clock, std::string_view name = DEFAULT_JOB_NAME);

// The job the New job command opens: an empty job with the settings' coordinate system (the built-in
// one when blank) and the profile's surveyor and surveyor id in its plan information when given.
Job newJobWithDefaults(const Clock& clock, std::string_view crs, std::string_view surveyor = {},
                       std::string_view surveyorId = {});

// Merges points by id: an incoming point whose id exists replaces it in place, new ids are appended
// in incoming order (a repeated incoming id replaces its own earlier copy). Layers the points name
// that the job lacks are added with palette colours; `modified` becomes now and one audit entry
// "+{added} new, {replaced} replaced ({total} imported)" is appended. An empty list: the same job.
Job importPoints(const Job& job, const std::vector<Point>& points, const Clock& clock,
                 std::string_view action = "import:points");

// Replaces the whole point list, sets `modified` and appends an audit entry {ts, action}. The same
// list (by identity) gives the same job.
Job setPoints(const Job& job, const PVec<Point>& points, const Clock& clock,
              std::string_view action = "edit:points");

// Appends a layer {name, colour or the palette colour, visible}; a blank or used name: the same job.
Job addLayer(const Job& job, std::string_view name, std::string_view hex = {});

// `normalizeEntityLayers` for a job about to replace `present`, which was itself normalised. When
// the layer list is the same value, only entities in the parts of the lists that differ from the
// present are inspected, so a small edit of a large job costs little; otherwise the full rule runs.
Job normalizeAgainst(const Job& next, const Job& present, std::string_view preferred);

// Stamps every entity of `next` that `present` does not have (points by `pt`; lines, text, hatches
// and block instances by `id`) with space "paper" and `sheet` (absent: the first sheet). Entities
// that already existed keep what they had.
Job stampNewOnPaper(const Job& next, const Job& present, const Str& sheet);

}  // namespace varnel
