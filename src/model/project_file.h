// The project file: the whole job as indented JSON, lossless, with schema migrations on open.
//
// Numbers are written in the shortest text that reads back to the identical double (negative zero
// as "-0.0", which JSON readers keep as a double) and read with full precision, so a save and reopen
// gives back every coordinate bit for bit. Members this program does not know are carried through.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/types.h"

namespace varnel {

inline constexpr const char* PROJECT_FORMAT = "varnel-project";
inline constexpr const char* PROJECT_APP = "Varnel";

// A refusal to open: the message is the user-facing text.
class ProjectFileError : public std::runtime_error {
 public:
  ProjectFileError(const std::string& msg, int fromVersion = -1) : std::runtime_error(msg), fromVersion_(fromVersion) {}
  // The schema version at which a migration failed; -1 when the input had no usable version.
  int fromVersion() const { return fromVersion_; }
 private:
  int fromVersion_;
};

struct OpenedProject {
  Project project;
  std::vector<std::string> applied;  // labels of the migration rungs that ran, in order
};

// The wrapper object as text; `savedAt` is omitted when empty.
std::string serializeProject(const Project& job, std::string_view savedAt = {});
// Writes the project file atomically, streaming the text rather than holding it whole.
// Throws std::runtime_error with a user-facing message; an existing file is then untouched.
void writeProjectFile(const std::string& path, const Project& job, std::string_view savedAt = {});
// Parses, migrates and reads a project file (or a bare project object). Throws ProjectFileError.
OpenedProject deserializeProject(std::string_view text);
// True when the file name ends ".vnproj" in any case.
bool isProjectFile(std::string_view fileName);

// "Opened project {name}…" status text after a successful open.
std::string openedProjectStatus(const std::string& fileName, const OpenedProject& opened);

// Deepest nesting of arrays and objects a project file may have.
inline constexpr int MAX_JSON_DEPTH = 512;

}  // namespace varnel
