/*
 * Writes text files for the store: any exception while writing becomes false, and save-as asks the
 * chooser for a path, treating a throwing, missing or empty choice as a cancel.
 */
#include "model/fileio.h"
#include "store/recent.h"
#include "store/services.h"

namespace varnel {

bool DiskFileLayer::writeTextToPath(const std::string& path, const std::string& text) {
  if (path.empty()) return false;
  try {
    writeFileAtomic(path, text);
    return true;
  } catch (...) {
    return false;
  }
}

SaveAsResult DiskFileLayer::saveTextFileAs(const std::string& defaultName, const std::string& text) {
  std::optional<std::string> path;
  try {
    if (choose_) path = choose_(defaultName);
  } catch (...) {
    path.reset();
  }
  // A cancel returns a default-built result.
  if (!path || path->empty()) return {};
  SaveAsResult r;
  r.name = baseName(*path);
  r.path = *path;
  r.outcome = writeTextToPath(*path, text) ? SaveAsOutcome::saved : SaveAsOutcome::failed;
  return r;
}

}  // namespace varnel
