// Blocks made from a selection and stamped back as geometry, and the copy and paste of geometry
// through the in-memory block "__clip" (shared by every open job for the run of the program).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edit/common.h"
#include "geom/plane.h"
#include "model/merge.h"

namespace varnel::edit {

inline constexpr const char* CLIP_BLOCK_NAME = "__clip";

// The insertion handle of a selection: the mean of the selected points, the points of the
// selected lines and the centres of selected circles; else the mean of the selected text anchors;
// else 0, 0.
PlanePoint selectionBase(const Project& job, const Selection& s);
// The block of the selected points, each selected line with every point it uses, and the selected
// text, all relative to `base` (circle centres, leader tips and dimension points too). Throws the
// user's message for a blank name, a non-finite base or nothing usable selected.
BlockDef blockFromSelection(const Project& job, const Selection& s, std::string_view name, const PlanePoint& base);
// The job with that block added, replacing one of the same name compared without case.
Job createBlockFromSelection(const Job& job, const Selection& s, std::string_view name, const PlanePoint& base);

// A block-local (n, e) in the world: scaled about the origin, turned clockwise, moved to `at`.
PlanePoint blockXform(const PlanePoint& local, const PlanePoint& at, double rotationDeg, double scale);

struct InsertResult {
  Job job;
  std::vector<Str> points;  // the new points' ids, in block order
  std::size_t lines = 0, texts = 0;
};
// Stamps a copy of the block as ordinary geometry: points take the lowest free integer ids, lines
// "{block}#{k}" and text "{block}-t{k}" (k from 1, skipping ids in use).
InsertResult insertBlock(const Job& job, const BlockDef& block, const PlanePoint& at, double rotationDeg = 0,
                         double scale = 1);

// What Copy keeps: the block and the base it was taken about.
struct Clipboard {
  std::optional<BlockDef> block;
  PlanePoint base;
  bool empty() const { return !block.has_value(); }
};

struct CopyResult {
  Clipboard clip;  // empty when refused
  std::string status;
};
// Copy: "Select something to copy." for an empty selection; the job never changes.
CopyResult copySelection(const Project& job, const Selection& s);
// Paste at a picked point (with fresh ids); the pasted points become the selection.
ActionResult pasteClip(const Job& job, const Clipboard& clip, const PlanePoint& at);
// The collision question of Paste to original coordinates: the clashing ids in, the choice out
// (nothing when the user cancels).
using CollisionAsk = std::function<std::optional<CollisionChoice>(const std::vector<std::string>& clashing)>;
// Paste to original coordinates: the copied ids kept unless the user resolves a clash otherwise.
ActionResult pasteToOriginal(const Job& job, const Clipboard& clip, const CollisionAsk& ask);

// Copy coordinates: the text "{E}, {N}[, {Z}]" of the one selected point (3 decimals).
struct CoordinateCopy {
  std::string id, text;
  std::string error;  // "Select a single point to copy its coordinates." when not exactly one point
};
CoordinateCopy coordinatesOfSelection(const Project& job, const Selection& s);
// The status after putting the text on the system clipboard (or failing to).
std::string coordinateCopyStatus(const CoordinateCopy& c, bool clipboardAccepted);

}  // namespace varnel::edit
