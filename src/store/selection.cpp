/*
 * Compares two selections member by member, treating an absent list of block instances or hatches
 * like an empty one.
 */
#include "store/selection.h"

namespace varnel {

namespace {
// Absent and empty match in either mix, for example none and {}. Otherwise the ids are compared in
// order.
bool sameList(const std::optional<std::vector<Str>>& a, const std::optional<std::vector<Str>>& b) {
  const bool ea = !a || a->empty(), eb = !b || b->empty();
  if (ea || eb) return ea == eb;
  return *a == *b;
}
}  // namespace

bool sameSelection(const Selection& a, const Selection& b) {
  return a.points == b.points && a.strings == b.strings && a.annotations == b.annotations &&
         sameList(a.blockRefs, b.blockRefs) && sameList(a.hatches, b.hatches);
}

}  // namespace varnel
