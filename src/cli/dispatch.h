// The one place that knows which file formats varnel-cli reads and writes, by file extension.
// Readers and writers of new formats register here.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "model/types.h"

namespace varnel::cli {

// A file read into a job, with what the reader wants `info` to say about it.
struct LoadedFile {
  std::string format;             // "vnproj", "dxf", ...
  bool hasJob = true;             // false for formats read into their own record (no job yet)
  bool imported = false;          // `project` holds the drawing imported as a new job (for convert)
  Project project;
  int migrated = 0;               // migration rungs applied (project files)
  // What `info` reports, in order; filled from the job when the reader leaves it empty.
  std::vector<std::pair<std::string, std::size_t>> counts;
  std::vector<std::string> warnings;
};

// Reads a file by its extension; throws std::runtime_error with the user-facing reason.
LoadedFile loadFile(const std::string& path);
// Writes a job to a file by its extension (atomically); throws std::runtime_error.
void saveFile(const std::string& path, const Project& job);

// Lower-case extension with its dot (".vnproj"), "" when none.
std::string extensionOf(const std::string& path);

}  // namespace varnel::cli
