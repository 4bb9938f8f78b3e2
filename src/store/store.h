// The store of the active job: its undo history, the selection, the current drafting layer and the
// drawing space new geometry belongs to. Every change to the job passes through `loadJob`, the one
// commit path.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/rules.h"
#include "model/types.h"
#include "store/history.h"
#include "store/selection.h"

namespace varnel {

class Store {
 public:
  // The job becomes the present of a fresh history; the current layer is its first layer.
  explicit Store(Job initial, const Clock& clock = systemClock());

  const Job& job() const { return history_.present; }
  const History& history() const { return history_; }
  const Selection& selection() const { return selection_; }
  const std::string& currentLayer() const { return currentLayer_; }
  bool onPaper() const { return onPaper_; }
  const Str& currentSheet() const { return sheet_; }

  // The commit path: layer normalisation onto the current layer, stamping of new entities when a
  // sheet is on show, one undo frame (none when the job is unchanged), the selection emptied, and
  // the current layer repaired when the committed job no longer has it. Answers whether a frame was
  // recorded.
  bool loadJob(const Job& next);
  // `importPoints` then the commit path; an empty list changes nothing.
  bool importPoints(const std::vector<Point>& points, std::string_view action = "import:points");
  // A fresh history at `job` (no undo back into the previous job), an empty selection, and the
  // current layer kept when the job has it, else its first layer.
  void resetTo(const Job& job);
  // Ignored (false) when equal member for member to the current selection.
  bool setSelection(Selection selection);
  // Ignored (false) when the job has no layer of that name.
  bool setCurrentLayer(std::string_view name);
  // Told by the plan view when the model or a sheet is chosen; `sheet` absent is the first sheet.
  void setCurrentSpace(bool paper, Str sheet = {});
  // Step the history; the selection is left as it is.
  bool undo();
  bool redo();
  bool canUndo() const { return varnel::canUndo(history_); }
  bool canRedo() const { return varnel::canRedo(history_); }

  // The history as it stands, to park with a tab and resume later, so switching tabs keeps each
  // job's undo steps.
  struct Parked {
    History history;
    Job unchecked;
  };
  Parked parked() const { return {history_, unchecked_}; }
  // Resumes a parked history with the given selection; the current layer is repaired as on reset.
  void resume(Parked parked, Selection selection);

  // Monotonic count of changes to the job value (commits, undo, redo, reset): a cheap way for views
  // and the autosave to tell that something moved.
  std::uint64_t revision() const { return revision_; }
  // Called after every change of the job value.
  std::function<void()> onChange;

 private:
  void repairCurrentLayer();
  void changed();

  const Clock* clock_;
  History history_;
  Selection selection_;
  std::string currentLayer_;
  bool onPaper_ = false;
  Str sheet_;
  Job unchecked_;  // a present that did not come through the commit path (normalised fully next time)
  std::uint64_t revision_ = 0;
};

}  // namespace varnel
