// A parsed drawing into a new job: coordinates become shared points, bulges arcs, referenced
// blocks blocks, and the drawing's layers the job's layers.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/dxf/dxf_types.h"
#include "model/merge.h"
#include "model/rules.h"
#include "model/types.h"

namespace varnel::dxf {

inline constexpr double BLOCK_TEXT_HEIGHT = 2.5;
inline constexpr const char* DEFAULT_IMPORT_HEX = "#9aa0a6";

struct DxfImportOptions {
  double tolerance = 0.001;  // metres; coordinates within it are one point
  std::string name = "Imported DXF";
};

// Pure: never fails. Adds its own warnings (height clashes) to the drawing's.
Project dxfToProject(ParsedDXF& drawing, const DxfImportOptions& options = {}, const Clock& clock = systemClock());

// ---- the open path

// The file name less a final ".dxf" (any case): the name of a job opened from a drawing.
std::string dxfJobName(std::string_view fileName);

// Open: "Imported {points} point(s), {lines} string(s) from {file name}{warn}{note}. Press “Check plan”
// when ready to audit.", {warn} being " · {k} warning(s)" when the reader warned and {note} the
// field-to-finish summary when there is one.
std::string dxfOpenStatus(std::string_view fileName, const Project& imported, std::size_t warnings,
                          std::string_view note = {});
// Merge: "Merged {file name}: {summary}{warn}{note}."
std::string dxfMergeStatus(std::string_view fileName, const MergeStats& stats, std::size_t warnings,
                           std::string_view note = {});
// "Merge cancelled ({file name})."
std::string dxfMergeCancelledStatus(std::string_view fileName);

// Asks how colliding point ids are resolved (the ids in incoming order); none cancels the merge.
using CollisionResolver = std::function<std::optional<CollisionChoice>(const std::vector<std::string>& collidingIds)>;

struct DxfMergeResult {
  Job job;                  // the job unchanged (the very same pointer) when cancelled or nothing came in
  MergeStats stats;
  bool cancelled = false;
  std::vector<std::string> collidingIds;
  std::string status;       // the status line to show
};

// Merge file: the drawing's points, lines and layers (never its text, fills, blocks or sheets, which
// a warning then names) join the open job through `mergeProjectInto`. Without a collision it merges
// with overwrite and does not ask; with collisions `resolve` decides, and a cancel leaves the job as
// it was. Adds its warnings to the drawing's. `note` is the field-to-finish summary, if any.
DxfMergeResult mergeDxfIntoJob(const Job& job, ParsedDXF& drawing, std::string_view fileName,
                               const CollisionResolver& resolve, const Clock& clock = systemClock(),
                               std::string_view note = {});
// The same, for a drawing already turned into a job (the field-to-finish offer runs in between).
DxfMergeResult mergeDxfProjectIntoJob(const Job& job, const Project& imported, std::vector<std::string>& warnings,
                                      std::string_view fileName, const CollisionResolver& resolve,
                                      const Clock& clock = systemClock(), std::string_view note = {});

}  // namespace varnel::dxf
