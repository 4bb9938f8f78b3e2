// varnel-cli edit [--strict] JOB OPS.json OUT: runs editing operations on a job, committing each
// through the store as the desktop does, writes the result to OUT and prints the report as JSON.
#include <iostream>

#include "cli/cli.h"
#include "cli/dispatch.h"
#include "edit/script.h"
#include "model/fileio.h"

namespace varnel::cli {

int cmdEdit(const std::vector<std::string>& args, Streams& io) {
  bool strict = false;
  std::vector<std::string> files;
  for (const auto& a : args) {
    if (a == "--strict") strict = true;
    else if (a.starts_with("--")) return usage(io);
    else files.push_back(a);
  }
  if (files.size() != 3) return usage(io);
  LoadedFile f = loadFile(files[0]);
  if (!f.hasJob) return failure(io, "\"" + files[0] + "\" holds no job to edit");
  std::string ops;
  try {
    ops = readWholeFile(files[1]);
  } catch (const std::exception& e) {
    return failure(io, "cannot read \"" + files[1] + "\": " + e.what());
  }
  edit::ScriptRun run = edit::runEditScript(makeJob(std::move(f.project)), ops, strict);
  if (!run.ok) return failure(io, run.error);
  saveFile(files[2], *run.job);
  io.out << run.report << "\n";
  return kOk;
}

}  // namespace varnel::cli
