/*
 * Implements the job store: an undo history whose present is the active job, plus the selection,
 * the current layer and the drawing space. Every change to the job value ends in changed(), which
 * bumps the revision, repairs the current layer and fires onChange. unchecked_ holds a present
 * that did not come through loadJob, and loadJob normalises against an empty job while the present
 * is still that one. repairCurrentLayer runs after every history move, so currentLayer_ names a
 * layer of the present job, or DEFAULT_LAYER_NAME when the job has no layers.
 */
#include "store/store.h"

#include <utility>

#include "store/job_ops.h"

namespace varnel {

namespace {
bool hasLayer(const Project& p, std::string_view name) {
  bool found = false;
  // forEach has no early exit, so the flag is ORed over every layer.
  p.layers.forEach([&](const Layer& l) { found = found || l.name == name; });
  return found;
}
}  // namespace

Store::Store(Job initial, const Clock& clock) : clock_(&clock), history_(createHistory(std::move(initial))) {
  unchecked_ = history_.present;
  repairCurrentLayer();
}

void Store::repairCurrentLayer() {
  const Project& p = *history_.present;
  if (hasLayer(p, currentLayer_)) return;
  currentLayer_ = p.layers.empty() ? std::string(DEFAULT_LAYER_NAME) : p.layers.front().name.str();
}

void Store::changed() {
  ++revision_;
  repairCurrentLayer();
  if (onChange) onChange();
}

bool Store::loadJob(const Job& next) {
  if (!next) return false;
  const Job& present = history_.present;
  // While the present is still unchecked_, next is normalised against an empty Job rather than
  // against the present.
  Job j = normalizeAgainst(next, present == unchecked_ ? Job() : present, currentLayer_);
  if (onPaper_ && j != present) j = stampNewOnPaper(j, present, sheet_);
  const bool committed = commit(history_, std::move(j));
  // The selection is cleared even when commit records no frame.
  selection_ = emptySelection();
  if (committed) changed();
  return committed;
}

bool Store::importPoints(const std::vector<Point>& points, std::string_view action) {
  if (points.empty()) return false;
  return loadJob(varnel::importPoints(job(), points, *clock_, action));
}

void Store::resetTo(const Job& job) {
  const bool moved = resetHistory(history_, job);
  unchecked_ = job;
  selection_ = emptySelection();
  if (moved) changed();
  else repairCurrentLayer();
}

void Store::resume(Parked parked, Selection selection) {
  // This is compared before the move, because afterwards both sides would be the same history.
  const bool moved = parked.history.present != history_.present;
  history_ = std::move(parked.history);
  unchecked_ = std::move(parked.unchecked);
  selection_ = std::move(selection);
  if (moved) changed();
  else repairCurrentLayer();
}

bool Store::setSelection(Selection selection) {
  if (sameSelection(selection, selection_)) return false;
  selection_ = std::move(selection);
  return true;
}

bool Store::setCurrentLayer(std::string_view name) {
  if (name == currentLayer_ || !hasLayer(*job(), name)) return false;
  currentLayer_ = std::string(name);
  return true;
}

void Store::setCurrentSpace(bool paper, Str sheet) {
  onPaper_ = paper;
  sheet_ = paper ? std::move(sheet) : Str();
}

bool Store::undo() {
  if (!varnel::undo(history_)) return false;
  changed();
  return true;
}

bool Store::redo() {
  if (!varnel::redo(history_)) return false;
  changed();
  return true;
}

}  // namespace varnel
