// A run of editing operations read from JSON, committed one by one through the store as the
// desktop commits them: the engine behind `varnel-cli edit`.
//
// The text is {"clock": ms, "currentLayer": name, "space": "model"|"paper", "sheet": name,
// "ops": [...]}, only "ops" required. Each op is {"op": NAME, ARGUMENTS...}, the arguments named as
// the operation names them (lower camel case). An argument the op does not know, a wrong type or a
// number that is not finite is an error that stops the run; a refusal of the operation itself (the
// user's message) is a result, unless `strict`.
#pragma once

#include <string>
#include <string_view>

#include "model/rules.h"
#include "model/types.h"

namespace varnel::edit {

struct ScriptRun {
  bool ok = false;     // false: `error` names the op's index; nothing is to be written
  std::string error;
  Job job;             // the job after the run
  std::string report;  // the JSON object to print
};

// Runs the ops on `job`. `clock` stamps minted ids unless the text gives "clock".
ScriptRun runEditScript(const Job& job, std::string_view text, bool strict, const Clock& clock = systemClock());

}  // namespace varnel::edit
