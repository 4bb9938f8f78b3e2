// varnel-cli cif dump|export|import: the cadastral plan of a CIF or of a job, a plan written as a
// CIF, and a CIF shown as a job.
#include <charconv>
#include <cmath>
#include <ostream>

#include "cadastre/cif_json.h"
#include "cadastre/cif_landxml.h"
#include "cadastre/cif_project.h"
#include "cli/cli.h"
#include "cli/dispatch.h"
#include "model/fileio.h"
#include "model/json_text.h"
#include "model/project_file.h"
#include "model/rules.h"

namespace varnel::cli {
namespace {

using namespace varnel::cadastre;

// Only these two extensions are read as a CIF; any other path goes through loadFile as a job.
bool isCifPath(const std::string& path) {
  const std::string ext = extensionOf(path);
  return ext == ".xml" || ext == ".landxml";
}

// Splits on either slash so both path styles show just the file name; a path with no slash is
// returned whole.
std::string fileNameOf(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The plan of a CIF, or the plan a job's drawing states. Throws with the user-facing reason.
struct SourcePlan {
  // Tells dump whether to report "cif" or "drawing".
  bool cif = false;
  CifPlan plan;
  std::vector<std::string> warnings, errors;
  // Filled only on the job path.
  std::string jobName;
};

// Throws runtime_error with the file name alone. The first reader error aborts the read, while
// warnings are carried along.
SourcePlan readPlan(const std::string& path) {
  SourcePlan s;
  if (isCifPath(path)) {
    s.cif = true;
    std::string bytes;
    try {
      bytes = readWholeFile(path);
    } catch (const std::exception& e) {
      throw std::runtime_error("Could not read CIF " + fileNameOf(path) + ": " + e.what());
    }
    CifReadResult r = landxmlToCifPlan(std::move(bytes));
    if (!r.errors.empty()) throw std::runtime_error("Could not read CIF " + fileNameOf(path) + ": " + r.errors[0]);
    s.plan = std::move(r.plan);
    s.warnings = std::move(r.warnings);
    return s;
  }
  LoadedFile f = loadFile(path);
  if (!f.hasJob) throw std::runtime_error("Could not read CIF " + fileNameOf(path) + ": not a plan or a job");
  s.plan = projectToCifPlan(f.project);
  s.warnings = std::move(f.warnings);
  s.jobName = f.project.name.str();
  return s;
}

void appendStrings(std::string& out, const std::vector<std::string>& v) {
  out += '[';
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += ',';
    appendJsonString(out, v[i]);
  }
  out += ']';
}

// "2026-01-02", "2026-01-02T03:04", "2026-01-02T03:04:05Z" as milliseconds since 1970 (UTC).
std::optional<std::int64_t> parseIso(const std::string& t) {
  // Defaults for an omitted month, day and time, so "2026-01-02" means midnight of that day.
  int v[6] = {0, 1, 1, 0, 0, 0};
  const char seps[] = {'-', '-', 'T', ':', ':'};
  std::size_t i = 0;
  int k = 0;
  // Each component is an integer read by from_chars and must be followed by the next separator in
  // seps; between date and time a space may replace 'T'.
  for (; k < 6 && i < t.size(); ++k) {
    const char* b = t.data() + i;
    const auto r = std::from_chars(b, t.data() + t.size(), v[k]);
    if (r.ec != std::errc() || r.ptr == b) return std::nullopt;
    i = static_cast<std::size_t>(r.ptr - t.data());
    // The end of the text, or a 'Z' as its last character, finishes parsing. k then counts the
    // components read, for example 3 for "2026-01-02".
    if (i == t.size() || (t[i] == 'Z' && i + 1 == t.size())) {
      ++k;
      break;
    }
    // Any text after the seconds, or a wrong separator, refuses the whole string.
    if (k == 5 || (t[i] != seps[k] && !(k == 2 && t[i] == ' '))) return std::nullopt;
    ++i;
  }
  // At least year, month and day are needed, so "2026-01" is refused. Seconds may reach 60.
  if (k < 3 || v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31 || v[3] > 23 || v[4] > 59 || v[5] > 60 || v[0] < 1 ||
      v[0] > 9999)
    return std::nullopt;
  // Days from the civil date (Howard Hinnant's algorithm).
  const int y = v[0] - (v[1] <= 2);
  const int era = y / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (v[1] + (v[1] > 2 ? -3 : 9)) + 2) / 5 + v[2] - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
  // Days become hours, then minutes, then milliseconds. Example: 1970-01-01T00:00:05Z gives 5000.
  return ((days * 24 + v[3]) * 60 + v[4]) * 60000 + static_cast<std::int64_t>(v[5]) * 1000;
}

// Takes exactly one path and prints the source kind, the plan as JSON, the warnings and the errors
// as one JSON line.
int dump(const std::vector<std::string>& args, Streams& io) {
  if (args.size() != 1) return usage(io);
  const SourcePlan s = readPlan(args[0]);
  std::string out = "{\"source\":";
  out += s.cif ? "\"cif\"" : "\"drawing\"";
  out += ",\"plan\":";
  appendCifPlanJson(out, s.plan);
  out += ",\"warnings\":";
  appendStrings(out, s.warnings);
  out += ",\"errors\":";
  appendStrings(out, s.errors);
  out += "}\n";
  io.out << out;
  return kOk;
}

// --now fixes the time written into the CIF, with the system clock as the fallback. Exactly two
// positionals are needed: the input and the output path.
int exportCif(const std::vector<std::string>& args, Streams& io) {
  std::vector<std::string> pos;
  std::optional<std::int64_t> now;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--now") {
      if (++i >= args.size()) return usage(io);
      now = parseIso(args[i]);
      if (!now) return failure(io, "--now wants a UTC date and time such as 2026-01-02T03:04:05Z, not \"" + args[i] + "\"");
    } else if (args[i].starts_with("--")) {
      return usage(io);
    } else {
      pos.push_back(args[i]);
    }
  }
  if (pos.size() != 2) return usage(io);
  const SourcePlan s = readPlan(pos[0]);
  // An empty plan is refused before any file is written.
  if (s.plan.points.empty() && s.plan.parcels.empty())
    return failure(io, "Nothing to export \xE2\x80\x94 open or draw something first.");
  const std::string text = buildCifLandXML(s.plan, now ? *now : systemClock().nowMs());
  writeFileAtomic(pos[1], text);
  const std::string status = "Exported CIF (" + std::to_string(s.plan.points.size()) + " pts, " +
                             std::to_string(s.plan.parcels.size()) + " parcel(s)).";
  std::string out = "{\"file\":";
  appendJsonString(out, pos[1]);
  out += ",\"points\":" + std::to_string(s.plan.points.size());
  out += ",\"parcels\":" + std::to_string(s.plan.parcels.size());
  out += ",\"observations\":" + std::to_string(s.plan.observations.size());
  out += ",\"status\":";
  appendJsonString(out, status);
  out += "}\n";
  io.out << out;
  return kOk;
}

// The input must be a CIF path. The converter appends its own warnings to the reader's through the
// pointer.
int importCif(const std::vector<std::string>& args, Streams& io) {
  if (args.size() != 2) return usage(io);
  if (!isCifPath(args[0])) return failure(io, "cif import reads a .xml or .landxml plan, not " + fileNameOf(args[0]));
  SourcePlan s = readPlan(args[0]);
  std::vector<std::string> warnings = s.warnings;
  const Job job = cifPlanToProject(s.plan, "Imported CIF", systemClock(), &warnings);
  s.plan = CifPlan{};  // its memory serves the project text
  saveFile(args[1], *job);
  const std::size_t p = job->points.size(), l = job->strings.size(), y = job->layers.size();
  std::string status = "Read " + fileNameOf(args[0]) + ": " + std::to_string(p) + " pt(s), " + std::to_string(l) +
                       " line(s), " + std::to_string(y) + " layer(s)";
  // The warning count appears in the status only when there are warnings.
  if (!warnings.empty()) status += " \xC2\xB7 " + std::to_string(warnings.size()) + " reader warning(s)";
  status += ". Press \xE2\x80\x9C" "Check plan\xE2\x80\x9D when ready to audit.";
  // Each warning is also printed to stderr, one per line, besides being listed in the JSON.
  for (const auto& w : warnings) io.err << w << "\n";
  std::string out = "{\"file\":";
  appendJsonString(out, args[1]);
  out += ",\"points\":" + std::to_string(p);
  out += ",\"strings\":" + std::to_string(l);
  out += ",\"layers\":" + std::to_string(y);
  out += ",\"warnings\":";
  appendStrings(out, warnings);
  out += ",\"status\":";
  appendJsonString(out, status);
  out += "}\n";
  io.out << out;
  return kOk;
}

}  // namespace

// The first argument picks the subcommand, which receives the rest. A missing or unknown
// subcommand prints usage.
int cmdCif(const std::vector<std::string>& args, Streams& io) {
  if (args.empty()) return usage(io);
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "dump") return dump(rest, io);
  if (args[0] == "export") return exportCif(rest, io);
  if (args[0] == "import") return importCif(rest, io);
  return usage(io);
}

}  // namespace varnel::cli
