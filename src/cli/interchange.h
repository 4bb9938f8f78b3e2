// varnel-cli's side of the interchange formats: reading LandXML and the survey-router formats for
// `info`, `convert` and `merge`, and writing every format of the export registry.
#pragma once

#include <optional>
#include <string>

#include "cli/cli.h"
#include "cli/dispatch.h"
#include "model/types.h"

namespace varnel::cli {

// The file read when it is LandXML, a survey-router format or an unreadable binary format (which
// throws its guidance); none for the formats dispatch.cpp reads itself.
std::optional<LoadedFile> loadInterchange(const std::string& path);
// Writes the job when the extension is an export format other than those dispatch.cpp writes;
// false when it is not. Throws std::runtime_error with the refusal or failure.
bool saveInterchange(const std::string& path, const Project& job, std::string& note);

int cmdFormats(const std::vector<std::string>& args, Streams& io);
int cmdMerge(const std::vector<std::string>& args, Streams& io);

}  // namespace varnel::cli
