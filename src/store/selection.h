// What the user has selected in a job. The selection is not part of the job and not part of the
// undo history: undo never changes it, and every commit empties it.
#pragma once

#include <optional>
#include <vector>

#include "model/str.h"

namespace varnel {

// Each list holds ids in the order they were picked (commands such as a join report depend on that
// order) without repeats. Lines are held by their index in `Project::strings`, as decimal text,
// because indexes shift when an earlier line is deleted and stale ones must be recognisable.
struct Selection {
  std::vector<Str> points;       // point ids (`pt`)
  std::vector<Str> strings;      // line indexes as decimal text
  std::vector<Str> annotations;  // text ids
  std::optional<std::vector<Str>> blockRefs;  // block-instance ids; absent means none
  std::optional<std::vector<Str>> hatches;    // hatch ids; absent means none

  bool empty() const {
    return points.empty() && strings.empty() && annotations.empty() && (!blockRefs || blockRefs->empty()) &&
           (!hatches || hatches->empty());
  }
};

// Member for member, in order; an absent list equals an empty one.
bool sameSelection(const Selection& a, const Selection& b);

// Empty points, lines and text; no block instances or hatches.
inline Selection emptySelection() { return {}; }

}  // namespace varnel
