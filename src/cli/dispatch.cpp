#include "cli/dispatch.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "io/dxf/export.h"
#include "io/dxf/import.h"
#include "io/dxf/reader.h"
#include "io/dxf/writer.h"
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
  if (ext == ".dxf") {
    dxf::ParsedDXF d = dxf::readDxfBytes(readWholeFile(path));
    LoadedFile f;
    f.format = "dxf";
    f.hasJob = false;
    f.counts = {{"points", d.points.size()},   {"lines", d.strings.size()},    {"annotations", d.annotations.size()},
                {"hatches", d.hatches.size()}, {"blocks", d.blocks.size()},    {"blockRefs", d.blockRefs.size()},
                {"layers", d.layers.size()},   {"layouts", d.layouts.size()}};
    dxf::DxfImportOptions options;
    options.name = std::filesystem::path(path).stem().string();
    f.project = dxf::dxfToProject(d, options);
    f.imported = true;
    f.warnings = d.warnings;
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
  if (ext == ".dxf") {
    if (job.points.empty()) throw std::runtime_error("Nothing to export yet — add or open some points first.");
    writeFileAtomic(path, dxf::buildDXF(dxf::toDXFInput(job)));
    return;
  }
  throw std::runtime_error("Cannot write files of type" + (ext.empty() ? std::string() : " \"" + ext + "\"") + ": " + path);
}

}  // namespace varnel::cli
