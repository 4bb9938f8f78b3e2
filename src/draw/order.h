// Which entity paints over which: the ordering model of the content layer and its editing
// operations. Text is not part of it: annotations always paint above the content, in list order.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/types.h"
#include "store/selection.h"

namespace varnel::draw {

enum class DrawKind : std::uint8_t { RasterUnder, Hatch, String, Point, Wipeout, Block, RasterOver };
inline constexpr std::array<int, 7> KIND_RANK = {0, 1, 2, 3, 4, 5, 6};
inline constexpr int DRAW_KIND_COUNT = 7;
inline int kindRank(DrawKind k) { return KIND_RANK[static_cast<int>(k)]; }
// "rasterUnder", "hatch", "string", "point", "wipeout", "block", "rasterOver".
std::string_view kindName(DrawKind k);
bool parseKind(std::string_view name, DrawKind& out);

struct Drawable {
  DrawKind kind = DrawKind::Point;
  Str id;                 // unique within its kind
  std::size_t index = 0;  // position in its own list
  OptNum drawOrder;
};

struct DrawRun {
  DrawKind kind = DrawKind::Point;
  std::vector<std::uint32_t> indices;  // positions in that kind's list, in painting order
};

// The drawOrder used for sorting: absent or non-finite is 0.
double orderOf(const Drawable& d);
// "kind:id".
std::string orderingKey(const Drawable& d);
std::string orderingKey(DrawKind kind, std::string_view id);

// Ascending by orderOf, then kind rank, then index: a total and stable order.
void sortDrawables(std::vector<Drawable>& items);
// Consecutive entries of one kind grouped; expects sorted input.
std::vector<DrawRun> drawRuns(const std::vector<Drawable>& sorted);

enum class OrderOp : std::uint8_t { Front, Back, Forward, Backward, Above, Below };
struct DrawOrderOp {
  OrderOp op = OrderOp::Front;
  DrawKind targetKind = DrawKind::Point;  // for Above and Below
  std::string targetId;
};

struct OrderChange {
  DrawKind kind;
  std::size_t index;
  double drawOrder;
};
// The changes that carry out `op` on the entries whose ordering keys are in `moving`; empty when
// the painted sequence would not change (nothing present, everything moving, a target that is
// absent or itself moving, or the same sequence).
std::vector<OrderChange> applyDrawOrder(const std::vector<Drawable>& items,
                                        const std::vector<std::string>& moving, const DrawOrderOp& op);
// Every hatch (not wipeouts) to the back.
std::vector<OrderChange> hatchesToBack(const std::vector<Drawable>& items);

// The drawables of a job's entities ordered by the job-level commands: hatches, lines, points and
// block instances (pictures are ordered on screen but not moved by the commands).
std::vector<Drawable> jobDrawables(const Project& p, bool withPictures);

// Job operations: the same job when the painted sequence would not change.
Job setDrawOrder(const Job& job, const Selection& selection, const DrawOrderOp& op);
Job sendHatchesToBack(const Job& job);
// The selected annotations to the end (front) or start (back) of the list, keeping their order.
Job setTextOrder(const Job& job, const Selection& selection, bool toFront);

}  // namespace varnel::draw
