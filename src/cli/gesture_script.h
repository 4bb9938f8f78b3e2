// The gesture script of `varnel-cli gesture`: event lines replayed through the plan canvas's
// gesture controller, one JSON line per report. Exposed for the fuzz target.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "cli/cli.h"
#include "draw/pick_scene.h"

namespace varnel::cli {

// kOk, or kFailed with "varnel-cli: {name} line {n}: {reason}" for a bad line.
int replayGestureScript(std::shared_ptr<const draw::PickScene> scene, std::istream& in, const std::string& name,
                        Streams& io);

}  // namespace varnel::cli
