/*
 * Maps file paths to the readers and writers varnel-cli supports, chosen by a project-file test
 * and then by lower-cased extension. loadFile tries a project file, then .csv or .txt points, then
 * .dxf, then the interchange readers, and throws std::runtime_error with a user-facing reason when
 * none applies. saveFile follows the same order for writing. Point files become a fresh job
 * through the same merge used for imports. parseFileOptions must run first, because loadFile and
 * saveFile use the CSV format name without checking it again.
 */
#include "cli/dispatch.h"

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <stdexcept>

#include "cli/interchange.h"
#include "geodesy/crs.h"
#include "io/csv/csv_points.h"
#include "io/dxf/export.h"
#include "io/dxf/import.h"
#include "io/dxf/reader.h"
#include "io/dxf/writer.h"
#include "model/fileio.h"
#include "model/merge.h"
#include "model/project_file.h"
#include "model/rules.h"

namespace varnel::cli {

// The extension keeps its dot and is lower-cased byte by byte through unsigned char, so
// "Site/PTS.CSV" gives ".csv" and a name without a dot gives "".
std::string extensionOf(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// The points entry must stay first, because the summary path in loadFile overwrites counts.front()
// with the CSV point count.
std::vector<std::pair<std::string, std::size_t>> jobCounts(const Project& p) {
  return {{"points", p.points.size()},           {"lines", p.strings.size()},  {"layers", p.layers.size()},
          {"annotations", p.annotations.size()}, {"hatches", p.hatches.size()}, {"blocks", p.blocks.size()},
          {"blockRefs", p.blockRefs.size()},     {"layouts", p.layouts.size()}, {"images", p.images.size()}};
}

// Accepts both "--csv-format NAME" and "--csv-format=NAME"; 13 is the length of "--csv-format=". A
// lone "-" is positional, because only words longer than one character count as options. Each
// value is checked with csvFormatFromName before it is stored, so a repeated option keeps the last
// one.
bool parseFileOptions(const std::vector<std::string>& args, FileOptions& options, std::vector<std::string>& positional,
                      std::ostream& err) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string value;
    if (a == "--csv-format") {
      if (i + 1 >= args.size()) {
        err << "varnel-cli: --csv-format needs a value\n";
        return false;
      }
      value = args[++i];
    } else if (a.rfind("--csv-format=", 0) == 0) {
      value = a.substr(13);
    } else if (a.size() > 1 && a[0] == '-') {
      err << "varnel-cli: unknown option \"" << a << "\"\n";
      return false;
    } else {
      positional.push_back(a);
      continue;
    }
    if (!csvFormatFromName(value)) {
      err << "varnel-cli: unknown CSV format \"" << value << "\" (PENZD, PNEZD, NEZ, ENZ, PNE, PEN or auto)\n";
      return false;
    }
    options.csvFormat = value;
  }
  return true;
}

namespace {

bool isPointFile(const std::string& ext) { return ext == ".csv" || ext == ".txt"; }

// A new job as the program starts one, holding what the file brought.
Job newJobFrom(const std::string& path, const PVec<Point>& points) {
  // Created and modified share one timestamp. The job starts with the default CRS and one default
  // layer before the points are merged in.
  const std::string now = isoTimestamp(systemClock().nowMs());
  Project p;
  p.name = Str(std::filesystem::path(path).stem().string());
  p.created = Str(now);
  p.modified = Str(now);
  p.crs = Str(DEFAULT_CRS);
  p.layers = PVec<Layer>{defaultLayer()};
  Job job = makeJob(std::move(p));
  IncomingData in;
  in.points = points;
  // Incoming layers come from layersNamedByPoints on the new job. Colliding point ids are resolved
  // with the overwrite strategy, and the source is tagged "import:csv:" plus the file name.
  in.layers = PVec<Layer>::fromVector(layersNamedByPoints(*job, points));
  const std::string fileName = std::filesystem::path(path).filename().string();
  return mergeProjectInto(job, in, PointIdCollisionStrategy::overwrite, std::nullopt, "import:csv:" + fileName).job;
}

}  // namespace

LoadedFile loadFile(const std::string& path, const FileOptions& options) {
  const std::string ext = extensionOf(path);
  // Folders are rejected before any reader runs, so a folder named like a project file still gets
  // this message.
  if (std::filesystem::is_directory(path)) throw std::runtime_error(path + " is a folder, not a file");
  if (isProjectFile(path)) {
    const FileBytes bytes(path);
    OpenedProject opened = deserializeProject(bytes.view());
    LoadedFile f;
    f.format = "vnproj";
    f.migrated = static_cast<int>(opened.applied.size());
    // The status is built before opened.project is moved out, because openedProjectStatus reads
    // the opened record.
    const std::string status = openedProjectStatus(std::filesystem::path(path).filename().string(), opened);
    f.project = std::move(opened.project);
    f.facts.emplace_back("crs", f.project.crs.str());
    f.facts.emplace_back("status", status);
    return f;
  }
  if (isPointFile(ext)) {
    // An empty name means automatic detection. A non-empty name must already have passed
    // parseFileOptions, because the optional is dereferenced unchecked.
    const CsvFormat format = options.csvFormat.empty() ? CsvFormat::auto_ : *csvFormatFromName(options.csvFormat);
    LoadedFile f;
    f.format = "csv";
    FileBytes bytes(path);
    // The summary path builds an empty job only for its counts and CRS, then puts the summary's
    // point count in the points slot. No points are parsed into the job.
    if (options.summaryOnly) {
      CsvPointSummary sum = summarizeCsvPoints(bytes.view(), format);
      f.facts.emplace_back("csvFormat", csvFormatName(sum.formatUsed));
      f.warnings = std::move(sum.warnings);
      f.project = *newJobFrom(path, {});
      f.counts = jobCounts(f.project);
      f.counts.front().second = sum.points;
      f.facts.emplace_back("crs", f.project.crs.str());
      f.facts.emplace_back("status", "Imported " + std::to_string(sum.points) + " point(s) from " +
                                         std::filesystem::path(path).filename().string() + ".");
      return f;
    }
    const ParsedCsv parsed = parseCsvPoints(bytes.view(), format);
    f.facts.emplace_back("csvFormat", csvFormatName(parsed.formatUsed));
    f.warnings = parsed.warnings;
    f.project = *newJobFrom(path, parsed.points);
    f.facts.emplace_back("crs", f.project.crs.str());
    f.facts.emplace_back("status", "Imported " + std::to_string(f.project.points.size()) + " point(s) from " +
                                       std::filesystem::path(path).filename().string() + ".");
    return f;
  }
  if (ext == ".dxf") {
    dxf::ParsedDXF d = dxf::readDxfFile(path);
    LoadedFile f;
    f.format = "dxf";
    // DXF counts come from the parsed drawing, in their own order, not from the imported job.
    f.hasJob = false;
    f.counts = {{"points", d.points.size()},   {"lines", d.strings.size()},    {"annotations", d.annotations.size()},
                {"hatches", d.hatches.size()}, {"blocks", d.blocks.size()},    {"blockRefs", d.blockRefs.size()},
                {"layers", d.layers.size()},   {"layouts", d.layouts.size()}};
    dxf::DxfImportOptions options;
    options.name = std::filesystem::path(path).stem().string();
    f.project = dxf::dxfToProject(d, options);
    f.imported = true;
    f.warnings = d.warnings;
    f.facts.emplace_back("crs", f.project.crs.str());
    f.facts.emplace_back("status", dxf::dxfOpenStatus(std::filesystem::path(path).filename().string(), f.project,
                                                      f.warnings.size(), ""));
    return f;
  }
  if (std::optional<LoadedFile> f = loadInterchange(path)) return std::move(*f);
  throw std::runtime_error("Unsupported file type" + (ext.empty() ? std::string() : " \"" + ext + "\"") + ": " + path);
}

void saveFile(const std::string& path, const Project& job, const FileOptions& options) {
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
  if (ext == ".csv") {
    if (job.points.empty()) throw std::runtime_error("No points to export.");
    CsvWriteOptions o;
    if (!options.csvFormat.empty()) {
      const CsvFormat f = *csvFormatFromName(options.csvFormat);
      if (f != CsvFormat::auto_) o.format = f;
    }
    // Only .csv is written here; .txt point files can be read but fall through to saveInterchange
    // when written. An empty or "auto" format keeps the writer's default.
    writeFileAtomic(path, buildCsvPoints(resolveHeights(job.points, job.layers), o));
    return;
  }
  if (std::string note; saveInterchange(path, job, note)) {
    if (options.exportNote) *options.exportNote = note;
    return;
  }
  throw std::runtime_error("Cannot write files of type" + (ext.empty() ? std::string() : " \"" + ext + "\"") + ": " + path);
}

}  // namespace varnel::cli
