/*
 * Routes files by name to the LandXML or survey importers and turns each result into a LoadedFile
 * with warnings, counts and status facts. It also writes a job through the export registry and
 * implements the `formats` and `merge` commands. Import errors come back as std::runtime_error
 * carrying the importer's message. cmdMerge reads a project file and imports the second file into
 * it; survey formats are imported into the job's grid. Colliding point ids are refused unless a
 * --collisions mode is given. It then merges, writes a new project file and prints a one-line JSON
 * summary.
 */
#include "cli/interchange.h"

#include <filesystem>
#include <ostream>
#include <stdexcept>

#include "cli/cli.h"
#include "io/dispatch/export.h"
#include "io/dispatch/formats.h"
#include "io/dispatch/import.h"
#include "model/fileio.h"
#include "model/json_text.h"
#include "model/merge.h"
#include "model/project_file.h"

namespace varnel::cli {

namespace {

std::string baseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Throws the import's error text; otherwise the format is the registry reader for the path, while
// the status text uses the format name the importer reports.
LoadedFile fromSurvey(const std::string& path, SurveyImport imp, const FileOptions&) {
  if (imp.error) throw std::runtime_error(*imp.error);
  LoadedFile f;
  f.format = surveyImportFormat(path)->reader;
  f.project = std::move(imp.project);
  f.imported = true;
  f.warnings = std::move(imp.warnings);
  f.facts.emplace_back("crs", f.project.crs.str());
  f.facts.emplace_back("status", surveyOpenStatus(imp.format, baseName(path), f.project, f.warnings.size()));
  return f;
}

// Always writes a leading comma, so the object must already hold at least one member.
void appendJsonBool(std::string& s, const char* key, bool v) {
  s += ",\"";
  s += key;
  s += v ? "\":true" : "\":false";
}

}  // namespace

std::optional<LoadedFile> loadInterchange(const std::string& path) {
  const std::string name = baseName(path);
  const OpenRoute route = routeOpenedFile(name, false);
  // Formats the router only gives guidance for become an exception with that guidance as its
  // message.
  if (route.kind == OpenRouteKind::guidance) throw std::runtime_error(route.status);
  if (route.kind == OpenRouteKind::landxml) {
    const FileBytes bytes(path);
    LandXmlImport imp = importLandXmlFile(name, bytes.view());
    if (imp.error) throw std::runtime_error(*imp.error);
    LoadedFile f;
    f.format = "landxml";
    f.imported = true;
    f.project = std::move(imp.project);
    f.warnings = std::move(imp.warnings);
    // The LandXML counts are the job's own counts followed by the importer's per-kind tallies.
    f.counts = jobCounts(f.project);
    f.counts.insert(f.counts.end(), {{"alignments", imp.alignments},
                                     {"parcels", imp.parcels},
                                     {"planFeatures", imp.planFeatures},
                                     {"setups", imp.setups},
                                     {"observations", imp.observations},
                                     {"qualityPoints", imp.qualityPoints}});
    f.facts.emplace_back("crs", f.project.crs.str());
    f.facts.emplace_back("status", landxmlOpenStatus(name, f.project, f.warnings.size()));
    f.facts.emplace_back("instrument", imp.instrument);
    return f;
  }
  if (route.kind == OpenRouteKind::survey) {
    const FileBytes bytes(path);
    std::optional<SurveyImport> imp = importSurveyFile(name, bytes.view());
    return fromSurvey(path, std::move(*imp), {});
  }
  // Any other route is left to the caller's own readers.
  return std::nullopt;
}

bool saveInterchange(const std::string& path, const Project& job, std::string& note) {
  const std::string ext = fileExtension(path);
  const ExportFormat* f = exportFormatByExt(ext);
  // An extension with no export entry returns false and writes nothing, so the caller can try its
  // own writers.
  if (!f) return false;
  ExportBuild b = buildExport(job, ext);
  if (b.error) throw std::runtime_error(*b.error);
  // A build gives either text or bytes; bytes go through the same atomic writer, viewed as chars.
  if (b.text) writeFileAtomic(path, *b.text);
  else if (b.bytes)
    writeFileAtomic(path, std::string_view(reinterpret_cast<const char*>(b.bytes->data()), b.bytes->size()));
  note = b.note;
  return true;
}

// Prints one JSON object with three arrays: the open formats, the export formats and the
// extensions that are refused with guidance.
int cmdFormats(const std::vector<std::string>& args, Streams& io) {
  if (!args.empty()) return usage(io);
  std::string s = "{\"open\":[";
  bool first = true;
  auto member = [&s](const char* key, std::string_view value) {
    // The first member of an object follows its '{' directly and later ones get a comma, so ext
    // must come first, as it does in each loop.
    s += s.back() == '{' ? "\"" : ",\"";
    s += key;
    s += "\":";
    appendJsonString(s, value);
  };
  for (const OpenFormat& f : OPEN_FORMATS) {
    s += first ? "{" : ",{";
    first = false;
    member("ext", f.ext);
    member("reader", f.reader);
    member("label", f.label);
    // openReplacesJob and unreadableGuidance take a file name, so a name made of "x." plus the
    // extension is built.
    appendJsonBool(s, "replacesJob", openReplacesJob(std::string("x.") + f.ext));
    appendJsonBool(s, "available", f.available);
    s += '}';
  }
  s += "],\"export\":[";
  first = true;
  for (const ExportFormat& f : EXPORT_FORMATS) {
    s += first ? "{" : ",{";
    first = false;
    member("ext", f.ext);
    member("label", f.label);
    member("group", f.group);
    appendJsonBool(s, "binary", f.binary);
    appendJsonBool(s, "desktopOnly", f.desktopOnly);
    appendJsonBool(s, "available", f.available);
    s += '}';
  }
  s += "],\"unreadable\":[";
  first = true;
  for (const char* ext : UNREADABLE_EXTENSIONS) {
    s += first ? "{" : ",{";
    first = false;
    member("ext", ext);
    member("guidance", *unreadableGuidance(std::string("x.") + ext));
    s += '}';
  }
  s += "]}\n";
  io.out << s;
  return kOk;
}

int cmdMerge(const std::vector<std::string>& argv, Streams& io) {
  std::vector<std::string> args;
  std::optional<PointIdCollisionStrategy> mode;
  // Options may stand anywhere among the three paths. --collisions takes its value from the next
  // argument or after '=', and a later one replaces an earlier one. A lone "-" counts as a path.
  for (std::size_t i = 0; i < argv.size(); ++i) {
    std::string v;
    if (argv[i] == "--collisions" && i + 1 < argv.size()) v = argv[++i];
    else if (argv[i].rfind("--collisions=", 0) == 0) v = argv[i].substr(13);
    else if (argv[i].size() > 1 && argv[i][0] == '-') return usage(io);
    else {
      args.push_back(argv[i]);
      continue;
    }
    // An unknown mode name is a usage error (kUsage), not a run failure.
    mode = collisionStrategyFromName(v);
    if (!mode) {
      io.err << "varnel-cli: unknown collision mode \"" << v << "\" (overwrite, prefix, suffix, continue or skip)\n";
      return kUsage;
    }
  }
  if (args.size() != 3) return usage(io);
  const std::string& jobPath = args[0];
  const std::string& filePath = args[1];
  const std::string& outPath = args[2];
  // Both the job and the output must be project files; the incoming file may be any openable
  // format.
  if (!isProjectFile(jobPath)) return failure(io, "the job to merge into must be a project file (.vnproj): " + jobPath);
  if (!isProjectFile(outPath)) return failure(io, "the merged job is written as a project file (.vnproj): " + outPath);
  const FileBytes jobBytes(jobPath);
  const Job job = makeJob(deserializeProject(jobBytes.view()).project);

  const std::string name = baseName(filePath);
  const OpenRoute route = routeOpenedFile(name, true);
  if (route.refused) return failure(io, route.status);
  Project incoming;
  std::vector<std::string> warnings;
  std::string format;
  if (route.kind == OpenRouteKind::survey) {
    const FileBytes bytes(filePath);
    // Geographic data lands in the job's own grid, not the zone of the data.
    std::optional<SurveyImport> imp = importSurveyFile(name, bytes.view(), projectGrid(*job));
    if (imp->error) return failure(io, surveyMergeUnreadStatus(name) + " (" + *imp->error + ")");
    incoming = std::move(imp->project);
    warnings = std::move(imp->warnings);
    format = imp->format;
  } else {
    LoadedFile f = loadFile(filePath);
    incoming = std::move(f.project);
    warnings = std::move(f.warnings);
    // Format labels for the status: LandXML is shown as CIF, csv and dxf in capitals, any other
    // reader name as it is.
    format = f.format == "landxml" ? "CIF" : f.format == "csv" ? "CSV" : f.format == "dxf" ? "DXF" : f.format;
  }
  // Only points, strings, layers and the raw fieldbook of the incoming project are merged.
  IncomingData in;
  in.points = incoming.points;
  in.strings = incoming.strings;
  in.layers = incoming.layers;
  in.rawFieldbook = incoming.rawFieldbook;
  const std::vector<std::string> colliding = findCollidingIds(job->points, in.points);
  // Without --collisions, any colliding id stops the merge before anything is written, naming the
  // count and the first id.
  if (!colliding.empty() && !mode)
    return failure(io, std::to_string(colliding.size()) + " point id(s) of " + name +
                           " are already in the job (first: " + colliding.front() +
                           "); choose --collisions overwrite, prefix, suffix, continue or skip");
  // The overwrite default is reached only when no ids collided, because collisions without a mode
  // have already returned.
  const MergeResult m = mergeProjectInto(job, in, mode.value_or(PointIdCollisionStrategy::overwrite), std::nullopt,
                                         "import:merge:" + name);
  for (const std::string& w : warnings) io.err << w << "\n";
  // Warnings go to the error stream before the file is written; the file is stamped with the
  // current time.
  writeProjectFile(outPath, *m.job, isoTimestamp(systemClock().nowMs()));
  // LandXML merges use their own status message, every other route the survey one.
  const std::string status = route.kind == OpenRouteKind::landxml
                                 ? landxmlMergeStatus(name, mergeStatsSummary(m.stats), warnings.size())
                                 : surveyMergeStatus(format, name, mergeStatsSummary(m.stats), warnings.size());
  std::string s = "{\"status\":";
  appendJsonString(s, status);
  s += ",\"points\":" + std::to_string(m.job->points.size());
  s += ",\"lines\":" + std::to_string(m.job->strings.size());
  s += ",\"layers\":" + std::to_string(m.job->layers.size());
  s += "}\n";
  io.out << s;
  return kOk;
}

}  // namespace varnel::cli
