// What the editing windows ask of the program: the job on show, its selection and drafting layer,
// and one way back in (a commit through the store, the selection an action leaves, the status
// line). The window implements it over the open jobs; tests implement it over a bare Store.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "model/types.h"
#include "store/selection.h"

namespace varnel {

struct EditHost {
  std::function<Job()> job;
  std::function<Selection()> selection;
  std::function<std::string()> currentLayer;
  // Commits `job` (nothing when it is the job on show), then sets the selection and the current
  // layer when given, and shows the status line when not empty.
  std::function<void(const Job& job, const std::optional<Selection>& selection, const std::string& status,
                     const std::optional<std::string>& currentLayer)>
      apply;
  // Shows a status line alone (refusals).
  std::function<void(const std::string&)> status;
};

}  // namespace varnel
