// The one place that knows which file formats varnel-cli reads and writes, by file extension.
// Readers and writers of new formats register here.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/types.h"

namespace varnel::cli {

// A file read into a job, with what the reader wants `info` to say about it.
struct LoadedFile {
  std::string format;             // "vnproj", "csv", "dxf", ...
  bool hasJob = true;             // false for formats read into their own record (no job yet)
  bool imported = false;          // `project` holds the drawing imported as a new job (for convert)
  Project project;
  int migrated = 0;               // migration rungs applied (project files)
  // What `info` reports, in order; filled from the job when the reader leaves it empty.
  std::vector<std::pair<std::string, std::size_t>> counts;
  std::vector<std::string> warnings;
  // Further facts for `info`, as JSON string members in this order (the CSV column order read, ...).
  std::vector<std::pair<std::string, std::string>> facts;
};

// The counts `info` reports for a job, in order.
std::vector<std::pair<std::string, std::size_t>> jobCounts(const Project& job);

// Options of `info` and `convert` that steer a reader or writer.
struct FileOptions {
  std::string csvFormat;  // a CSV column order ("PNEZD", ...); empty: the reader's automatic choice
  bool summaryOnly = false;  // `info`: readers that can count without building the job may do so
  std::string* exportNote = nullptr;  // receives what the written format could not carry
};

// Takes the options out of a command's arguments and leaves the rest in `positional`. False (after
// writing the reason to `err`) for an unknown option or a bad value: a usage error.
bool parseFileOptions(const std::vector<std::string>& args, FileOptions& options,
                      std::vector<std::string>& positional, std::ostream& err);

// Reads a file by its extension; throws std::runtime_error with the user-facing reason.
LoadedFile loadFile(const std::string& path, const FileOptions& options = {});
// Writes a job to a file by its extension (atomically); throws std::runtime_error.
void saveFile(const std::string& path, const Project& job, const FileOptions& options = {});

// Lower-case extension with its dot (".vnproj"), "" when none.
std::string extensionOf(const std::string& path);

}  // namespace varnel::cli
