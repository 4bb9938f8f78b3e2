// The one point-id collision resolver: how incoming points, lines, layers and raw fieldbook setups
// join a populated job. Every import that merges into the open job, and "Paste to original
// coordinates", resolve a clash of point ids here, so they all resolve it the same way.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/rules.h"
#include "model/types.h"

namespace varnel {

enum class PointIdCollisionStrategy { overwrite, prefix, suffix, continue_, skip };
// "overwrite", "prefix", "suffix", "continue", "skip".
const char* collisionStrategyName(PointIdCollisionStrategy s);
std::optional<PointIdCollisionStrategy> collisionStrategyFromName(std::string_view name);

inline constexpr const char* DEFAULT_ID_PREFIX = "2-";
inline constexpr const char* DEFAULT_ID_SUFFIX = "-2";

// What a reader hands to a merge. Blocks, hatches, annotations and schedules of a foreign job are
// never merged.
struct IncomingData {
  PVec<Point> points;
  PVec<SurveyString> strings;  // vertices by point id
  PVec<Layer> layers;          // matched by name
  RawJson rawFieldbook;        // {"setups": [...]} or absent
};

// What the collision dialog answers: the strategy and, for prefix and suffix, the text as typed.
struct CollisionChoice {
  PointIdCollisionStrategy strategy = PointIdCollisionStrategy::overwrite;
  std::string text;
  friend bool operator==(const CollisionChoice&, const CollisionChoice&) = default;
};

struct MergeStats {
  std::size_t added = 0;     // new points, renamed ones included
  std::size_t replaced = 0;  // colliding points that replaced the job's point (overwrite)
  std::size_t skipped = 0;   // colliding ids dropped (skip)
  std::size_t renamed = 0;   // colliding ids given a new id (continue, prefix, suffix)
  friend bool operator==(const MergeStats&, const MergeStats&) = default;
};

struct PointIdRemap {
  std::unordered_map<std::string, std::string> rename;  // old id to new id
  std::unordered_set<std::string> drop;                 // ids whose incoming points are left out
};

// The incoming ids that exist in the job, in incoming order, each once.
std::vector<std::string> findCollidingIds(const PVec<Point>& jobPoints, const PVec<Point>& incoming);

// The renames and drops that resolve the collisions under a strategy. `text` is the prefix or
// suffix (the defaults when absent or empty). A minted id is never an id of the job, of the
// incoming points, or one minted before it.
PointIdRemap buildPointIdRemap(const PVec<Point>& jobPoints, const PVec<Point>& incoming,
                               PointIdCollisionStrategy strategy, std::optional<std::string_view> text = std::nullopt);

struct MergeResult {
  Job job;  // the very same job when nothing was incoming
  MergeStats stats;
};

// Merges incoming data into the job: points replace same-id points in place or are appended in
// incoming order (an id repeated among the incoming points keeps its first place and takes the last
// row's values), lines follow their points through the renames, layers the job lacks are added
// after its own, raw fieldbook setups are appended. Stamps `modified` and appends an audit entry
// with `action`.
MergeResult mergeProjectInto(const Job& job, const IncomingData& incoming, PointIdCollisionStrategy strategy,
                             std::optional<std::string_view> text = std::nullopt,
                             std::string_view action = "import:merge", const Clock& clock = systemClock());

// "{added} new", then ", {replaced} replaced", ", {skipped} skipped", ", {renamed} renumbered",
// each only when non-zero.
std::string mergeStatsSummary(const MergeStats& stats);

// The layers an import must create for its points: each layer name the points carry that neither
// the job nor `incomingLayers` has, in the order the names first appear, visible, coloured by the
// layer palette at the job's layer count at that moment.
std::vector<Layer> layersNamedByPoints(const Project& job, const PVec<Point>& points,
                                       const PVec<Layer>& incomingLayers = {});

// True when `id` is a whole number without leading zeros greater than `prev` (such a number too, or
// empty): the test for ids that arrive in rising order, which lets a reader skip its collision table.
bool idRisesFrom(std::string_view prev, std::string_view id);

}  // namespace varnel
