// varnel-cli reduce JOB: the job's raw fieldbook reduced to coordinates (and applied with --apply);
// varnel-cli level: a levelling run booked on standard input, reduced by height of collimation.
#include <iostream>
#include <sstream>

#include "cli/cli.h"
#include "cli/dispatch.h"
#include "cli/survey_json.h"
#include "survey/fieldbook.h"
#include "survey/level.h"

namespace varnel::cli {

namespace {

// Writes one reduced row. code is null when the row has none, and z and check become null through
// opt when absent.
void appendRow(std::string& s, const survey::ReducedRow& r) {
  JsonObject o(s);
  o.integer("setup", static_cast<long long>(r.setup)).str("station", r.station).str("target", r.target);
  if (r.code) o.str("code", *r.code);
  else o.null("code");
  o.num("n", r.n).num("e", r.e).opt("z", r.z).num("bearing", r.bearing).num("horizontalDist", r.horizontalDist);
  o.str("purpose", r.purpose).opt("check", r.check);
  o.close();
}

}  // namespace

int cmdReduce(const std::vector<std::string>& args, Streams& io) {
  std::string file, out;
  survey::ReduceOptions opt;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--no-curvature") {
      opt.curvatureRefraction = false;
    } else if (args[i] == "--k") {
      if (++i >= args.size()) return usage(io);
      auto k = wholeNumber(args[i]);
      // This is the same rule as in adjust: at least 0 and below 1.
      if (!k || *k < 0 || *k >= 1) return failure(io, "the refraction coefficient must be a number from 0 to below 1");
      opt.refractionCoefficient = *k;
    } else if (args[i] == "--apply") {
      if (++i >= args.size()) return usage(io);
      out = args[i];
    } else if (file.empty() && !args[i].starts_with("--")) {
      file = args[i];
    } else {
      return usage(io);
    }
  }
  if (file.empty()) return usage(io);
  LoadedFile f = loadFile(file);
  if (!f.hasJob) return failure(io, "not a job: " + file);
  const survey::RawFieldbook book = survey::readFieldbook(f.project.rawFieldbook);
  // A fieldbook with no setups is treated as no raw fieldbook at all.
  if (book.setups.empty()) return failure(io, "the job has no raw fieldbook: " + file);
  std::size_t shots = 0;
  // The shots are counted over all setups and reported next to the number of setups.
  for (const auto& s : book.setups) shots += s.shots.size();
  const Job job = makeJob(f.project);
  survey::ApplyFieldbookResult applied;
  // The fieldbook is always reduced first against the coordinates already known in the job. With
  // --apply this result is replaced by the applied run, so rows and errors then come from
  // applyRawFieldbook.
  applied.result = survey::reduceFieldbook(survey::knownFromJob(*job), book, opt);
  if (!out.empty()) {
    applied = survey::applyRawFieldbook(job, book, opt);
    // An apply that gives no rows fails with the apply summary as its message, and no job is
    // saved.
    if (applied.result.rows.empty()) return failure(io, survey::fieldbookApplySummary(applied));
  }
  std::string s;
  JsonObject o(s);
  o.integer("setups", static_cast<long long>(book.setups.size())).integer("shots", static_cast<long long>(shots));
  o.key("rows");
  s += '[';
  for (std::size_t i = 0; i < applied.result.rows.size(); ++i) {
    if (i) s += ',';
    appendRow(s, applied.result.rows[i]);
  }
  s += ']';
  o.key("errors");
  s += '[';
  for (std::size_t i = 0; i < applied.result.errors.size(); ++i) {
    const auto& e = applied.result.errors[i];
    if (i) s += ',';
    JsonObject eo(s);
    eo.integer("setup", static_cast<long long>(e.setup));
    // An error that belongs to a whole setup rather than one shot has a null shot.
    if (e.shot) eo.integer("shot", static_cast<long long>(*e.shot));
    else eo.null("shot");
    eo.str("message", e.message);
    eo.close();
  }
  s += ']';
  // added, updated and status are written, and the job saved, only with --apply. The save happens
  // before the JSON is printed.
  if (!out.empty()) {
    o.integer("added", static_cast<long long>(applied.added)).integer("updated", static_cast<long long>(applied.updated));
    o.str("status", survey::fieldbookApplySummary(applied));
    saveFile(out, *applied.job);
  }
  o.close();
  io.out << s << "\n";
  return kOk;
}

int cmdLevel(const std::vector<std::string>& args, Streams& io) {
  // The starting reduced level is 100 unless --start is given.
  double start = 100;
  OptNum close;
  survey::LevelLimits limits;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Every argument must be one of the four options followed by its value; no positional argument
    // is accepted.
    if (a != "--start" && a != "--close" && a != "--km" && a != "--c") return usage(io);
    if (++i >= args.size()) return usage(io);
    auto v = wholeNumber(args[i]);
    if (!v) return failure(io, a + " needs a number, not \"" + args[i] + "\"");
    if (a == "--start") start = *v;
    else if (a == "--close") close = *v;
    else if (a == "--km") {
      // The negated comparisons refuse zero and negative values for the run length and for C.
      if (!(*v > 0)) return failure(io, "the run length must be above 0 km");
      limits.runKm = *v;
    } else {
      if (!(*v > 0)) return failure(io, "C must be above 0");
      limits.c = *v;
    }
  }
  std::vector<survey::LevelReading> readings;
  std::string line;
  std::size_t lineNo = 0;
  // Each input line is TYPE READING STATION, where the station is the rest of the line.
  while (std::getline(io.in, line)) {
    ++lineNo;
    std::istringstream ls(line);
    std::string type, reading, station, more;
    // A blank line is skipped, but it still counts towards lineNo, so the line numbers in messages
    // match the input.
    if (!(ls >> type)) continue;
    // The type is upper-cased, so "bs" is read as BS.
    for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (type != "BS" && type != "IS" && type != "FS")
      return failure(io, "line " + std::to_string(lineNo) + ": a reading is BS, IS or FS, not \"" + type + "\"");
    ls >> reading;
    std::getline(ls, station);
    const auto b = station.find_first_not_of(" \t");
    station = b == std::string::npos ? std::string() : station.substr(b);
    while (!station.empty() && (station.back() == ' ' || station.back() == '\t' || station.back() == '\r')) station.pop_back();
    const auto v = wholeNumber(reading);
    // A reading that is not a number is not refused here; it is passed on as NaN to
    // reduceLevelRun.
    readings.push_back({type, v ? *v : std::nan(""), station});
  }
  const auto r = survey::reduceLevelRun(readings, start, close, 0.001, limits);
  std::string s;
  JsonObject o(s);
  o.key("rows");
  s += '[';
  for (std::size_t i = 0; i < r.rows.size(); ++i) {
    const auto& row = r.rows[i];
    if (i) s += ',';
    JsonObject ro(s);
    ro.str("type", row.type).str("station", row.station).num("reading", row.reading).num("collimation", row.collimation);
    ro.num("rl", row.rl).opt("rise", row.rise).opt("fall", row.fall);
    ro.close();
  }
  s += ']';
  o.num("sumBS", r.sumBS).num("sumFS", r.sumFS).num("sumRise", r.sumRise).num("sumFall", r.sumFall).boolean("ok", r.ok);
  o.opt("misclose", r.misclose).opt("allowable", r.allowable);
  // within is true or false, or null when the run has no value for it.
  if (r.within) o.boolean("within", *r.within);
  else o.null("within");
  o.boolean("valid", r.valid);
  o.key("warnings");
  s += '[';
  for (std::size_t i = 0; i < r.warnings.size(); ++i) {
    if (i) s += ',';
    // Warning rows are counted from 0 and shown from 1, so row 2 is printed as "Row 3: ".
    std::string text = r.warnings[i].row ? "Row " + std::to_string(*r.warnings[i].row + 1) + ": " : "";
    appendJsonString(s, text + r.warnings[i].message);
  }
  s += ']';
  o.close();
  io.out << s << "\n";
  return kOk;
}

}  // namespace varnel::cli
