#include "cli/dispatch.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "model/fileio.h"
#include "model/project_file.h"
#include "model/rules.h"

namespace varnel::cli {

std::string extensionOf(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

LoadedFile loadFile(const std::string& path) {
  const std::string ext = extensionOf(path);
  if (std::filesystem::is_directory(path)) throw std::runtime_error(path + " is a folder, not a file");
  if (isProjectFile(path)) {
    const FileBytes bytes(path);
    OpenedProject opened = deserializeProject(bytes.view());
    LoadedFile f;
    f.format = "vnproj";
    f.migrated = static_cast<int>(opened.applied.size());
    f.project = std::move(opened.project);
    return f;
  }
  throw std::runtime_error("Unsupported file type" + (ext.empty() ? std::string() : " \"" + ext + "\"") + ": " + path);
}

void saveFile(const std::string& path, const Project& job) {
  const std::string ext = extensionOf(path);
  if (isProjectFile(path)) {
    writeProjectFile(path, job, isoTimestamp(systemClock().nowMs()));
    return;
  }
  throw std::runtime_error("Cannot write files of type" + (ext.empty() ? std::string() : " \"" + ext + "\"") + ": " + path);
}

}  // namespace varnel::cli
