/*
 * Holds the table of command names, usage texts and handlers, and dispatches to them. run matches
 * the first argument against the table, calls the handler with the remaining arguments, and turns
 * any exception into a one-line failure. usage prints each entry's usage text. cmdInfo and
 * cmdConvert share the option parsing and loadFile path: info prints a JSON summary to io.out,
 * while convert writes the output file and sends the reader's notes to io.err. Results are kOk,
 * kFailed or kUsage.
 */
#include "cli/cli.h"

#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "cli/dispatch.h"
#include "cli/interchange.h"
#include "model/import_warnings.h"
#include "model/json_text.h"
#include "model/types.h"

namespace varnel::cli {

// Built once. Usage prints entries in this order, and each continuation line is pre-indented to
// sit under the description column.
const std::vector<Command>& commands() {
  static const std::vector<Command> list = {
      {"info", "info [--csv-format F] FILE\n"
               "                            print a JSON summary of FILE (.vnproj, or .csv/.txt points)", cmdInfo},
      {"convert", "convert [--csv-format F] IN OUT\n"
                  "                            read IN and write OUT, formats by extension (.vnproj, .csv; .txt in)\n"
                  "                            --csv-format F: the column order of CSV points, one of PENZD (point,\n"
                  "                            easting, northing, height, code; the default), PNEZD, NEZ, ENZ, PNE,\n"
                  "                            PEN, or auto when reading (from a header row, else PENZD)",
       cmdConvert},
      {"geo",
       "geo fwd [--zone Z] [--wgs84]\n"
       "                            lines \"LAT LON\" (degrees) to \"E N ZONE\" on MGA (GRS80), or UTM on WGS84;\n"
       "                            the zone of each longitude unless --zone\n"
       "  geo inv --zone Z [--north] [--wgs84]\n"
       "                            lines \"E N\" to \"LAT LON\"; southern hemisphere unless --north\n"
       "  geo datum --from GDA94|GDA2020 --to GDA2020|GDA94 [--grid FILE.gsb]\n"
       "                            lines \"LAT LON\" to the other datum, by the 7-parameter transformation\n"
       "                            or an NTv2 grid (7-parameter outside it)\n"
       "  geo factors --zone Z      lines \"E N [RL]\" (MGA) to point scale factor, grid convergence\n"
       "                            (degrees) and combined scale factor\n"
       "  geo inverse               lines \"LAT1 LON1 LAT2 LON2\" to geodesic distance (m) and the\n"
       "                            forward azimuths at both ends (Vincenty, GRS80)",
       cmdGeo},
      {"formats", "formats                     print the formats Open reads and Export writes, as JSON", cmdFormats},
      {"merge", "merge JOB.vnproj FILE OUT.vnproj [--collisions MODE]\n"
                "                            merge FILE's data into the job and write OUT; MODE is overwrite,\n"
                "                            prefix, suffix, continue or skip (needed when point ids collide)",
       cmdMerge},
      {"surface",
       "surface FILE [--contours INTERVAL]\n"
       "                            print the job's surface (and contour) summary as JSON",
       cmdSurface},
      {"reduce",
       "reduce JOB [--no-curvature] [--k K] [--apply OUT.vnproj]\n"
       "                            reduce the job's raw fieldbook to coordinates (JSON rows and errors);\n"
       "                            --apply writes the reduced points into a copy of the job",
       cmdReduce},
      {"level",
       "level [--start RL] [--close RL] [--km K] [--c C]\n"
       "                            lines \"BS|IS|FS READING [STATION]\" reduced by height of collimation, with\n"
       "                            rise and fall, the misclose and the allowable C*sqrt(K) mm",
       cmdLevel},
      {"traverse",
       "traverse adjust [--start N,E] [--close N,E] [--rule compass|transit|crandall] [--dms]\n"
       "                            lines \"BEARING DISTANCE\" (degrees, or packed DDD.MMSS with --dms);\n"
       "                            a loop unless --close\n"
       "  traverse field --start N,E --bearing B [--close N,E] [--deflection] [--dms] [--name S]\n"
       "                            lines \"ANGLE DISTANCE [ZENITH|-] [NAME]\": angles right (or deflections)\n"
       "  traverse resect [--dms]   three lines \"N E DIRECTION\": the resected station",
       cmdTraverse},
      {"adjust",
       "adjust NET.json [--json] [--robust] [--no-curvature] [--k K] [--report OUT.html|OUT.md]\n"
       "                [--job IN.vnproj --out OUT.vnproj]\n"
       "                            least-squares network adjustment (docs/net-file.md); --job writes the\n"
       "                            adjusted stations into a copy of the job",
       cmdAdjust},
  };
  return list;
}

// Returns kFailed, so handlers can write `return failure(...)`. The message goes to stderr behind
// the program name.
int failure(Streams& io, const std::string& reason) {
  io.err << "varnel-cli: " << reason << "\n";
  return kFailed;
}

// Prints to stderr and returns kUsage, so a handler rejecting its arguments can return it
// directly.
int usage(Streams& io) {
  io.err << "usage: varnel-cli COMMAND [ARGS]\n\ncommands:\n";
  for (const auto& c : commands()) io.err << "  " << c.usage << "\n";
  return kUsage;
}

int run(const std::vector<std::string>& args, Streams& io) {
  // With no arguments, usage exits with kUsage; an explicit help request prints the same text but
  // exits with kOk.
  if (args.empty() || args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
    if (!args.empty()) {
      usage(io);
      return kOk;
    }
    return usage(io);
  }
  // The name must match exactly, and the first matching entry runs.
  for (const auto& c : commands()) {
    if (args[0] != c.name) continue;
    try {
      return c.run(std::vector<std::string>(args.begin() + 1, args.end()), io);
    } catch (const std::bad_alloc&) {
      return failure(io, "out of memory");
    } catch (const std::exception& e) {
      return failure(io, e.what());
    }
  }
  // The unknown name is reported first, then the full usage, exiting with kUsage.
  io.err << "varnel-cli: unknown command \"" << args[0] << "\"\n";
  return usage(io);
}

int cmdInfo(const std::vector<std::string>& argv, Streams& io) {
  FileOptions options;
  std::vector<std::string> args;
  if (!parseFileOptions(argv, options, args, io.err) || args.size() != 1) return usage(io);
  // Set after option parsing, so info always asks the loader for a summary whatever flags were
  // given.
  options.summaryOnly = true;
  LoadedFile f = loadFile(args[0], options);
  std::string s = "{\"format\":";
  appendJsonString(s, f.format);
  if (f.hasJob) {
    const Project& p = f.project;
    s += ",\"name\":";
    appendJsonString(s, p.name.view());
    s += ",\"schemaVersion\":" + std::to_string(p.schemaVersion);
    s += ",\"migrated\":" + std::to_string(f.migrated);
    // Counts from the loader are kept when present; otherwise they are computed from the loaded
    // project.
    if (f.counts.empty()) f.counts = jobCounts(p);
  }
  // Counts become number members and facts become string members, both after the name fields.
  for (const auto& [key, n] : f.counts) s += ",\"" + key + "\":" + std::to_string(n);
  for (const auto& [key, value] : f.facts) {
    s += ',';
    appendJsonString(s, key);
    s += ':';
    appendJsonString(s, value);
  }
  // The warnings array is written only when there is at least one warning.
  if (!f.warnings.empty()) {
    s += ",\"warnings\":[";
    for (std::size_t i = 0; i < f.warnings.size(); ++i) {
      if (i) s += ',';
      appendJsonString(s, f.warnings[i]);
    }
    s += ']';
  }
  s += "}\n";
  io.out << s;
  return kOk;
}

int cmdConvert(const std::vector<std::string>& argv, Streams& io) {
  FileOptions options;
  std::vector<std::string> args;
  if (!parseFileOptions(argv, options, args, io.err) || args.size() != 2) return usage(io);
  LoadedFile f = loadFile(args[0], options);
  // Conversion proceeds when the file gave either a job or imported data.
  if (!f.hasJob && !f.imported) return failure(io, "Converting " + f.format + " files into a job is not supported yet: " + args[0]);
  const std::string name = std::filesystem::path(args[0]).filename().string();
  // The reader's notes go to stderr as the program's notice would show them; a file that gave no
  // point at all is a failure, not an empty job.
  if (auto notice = importWarningNotice(name, f.warnings)) io.err << *notice << "\n";
  // A CSV that gave no points fails here, before the output file is written.
  if (f.format == "csv" && f.project.points.empty()) return failure(io, "no points read from " + args[0]);
  std::string note;
  // saveFile may leave a note through this pointer; a non-empty note is printed to stderr.
  options.exportNote = &note;
  saveFile(args[1], f.project, options);
  if (!note.empty()) io.err << note << "\n";
  return kOk;
}

}  // namespace varnel::cli
