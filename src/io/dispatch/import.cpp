/*
 * Decides what the open path does with a file, and reads the survey-router and LandXML formats
 * into projects. routeOpenedFile only classifies by extension. importSurveyFile and
 * importLandXmlFile take the already-read text for their routes. The cadastral reader is an
 * optional hook kept in a process-wide function object behind a mutex: setCadastralReader replaces
 * it, and each LandXML import copies it under the lock before calling it. The remaining functions
 * build the one-line status messages shown after an open or merge.
 */
#include "io/dispatch/import.h"

#include <mutex>
#include <stdexcept>

#include "io/ascii12d/ascii12d.h"
#include "io/dispatch/formats.h"
#include "io/genio/genio.h"
#include "io/gpx/gpx.h"
#include "io/kml/kml.h"
#include "io/landxml/landxml.h"
#include "io/common/import_job.h"
#include "io/nmea/nmea.h"

namespace varnel {

namespace {

std::mutex& hookMutex() {
  static std::mutex m;
  return m;
}
CadastralReader& hook() {
  static CadastralReader r;
  return r;
}

}  // namespace

OpenRoute routeOpenedFile(std::string_view fileName, bool merge) {
  OpenRoute r;
  // Guidance is checked first, so a binary format such as .job or .dwf is refused on Open and
  // Merge alike and never falls through to the CSV path.
  if (std::optional<std::string> g = unreadableGuidance(fileName)) {
    r.kind = OpenRouteKind::guidance;
    r.status = std::move(*g);
    r.refused = true;
    return r;
  }
  const std::string ext = fileExtension(fileName);
  // On Merge a project file is refused, but the kind stays project.
  if (ext == "vnproj") {
    r.kind = OpenRouteKind::project;
    if (merge) {
      r.refused = true;
      r.status = "\"Merge file\" works with data formats (CSV/DXF/CIF/GSI/\xE2\x80\xA6) \xE2\x80\x94 use Open to load a "
                 "saved project (" + std::string(fileName) + ").";
    }
    return r;
  }
  // .xml routes to LandXML before the survey router is asked. Any extension matched by none of
  // these rules, including none at all, takes the CSV path.
  if (ext == "xml" || ext == "landxml") r.kind = OpenRouteKind::landxml;
  else if (ext == "dxf" || ext == "dwg" || ext == "dwt") r.kind = OpenRouteKind::dxf;
  else if (isSurveyImportFile(fileName)) r.kind = OpenRouteKind::survey;
  else r.kind = OpenRouteKind::csv;
  return r;
}

std::optional<SurveyImport> importSurveyFile(std::string_view fileName, std::string_view text,
                                             const std::optional<GeoGrid>& into, const Clock& clock) {
  // An unknown extension gives nullopt; an unavailable reader instead gives an import with error
  // set.
  const SurveyImportFormat* f = surveyImportFormat(fileName);
  if (!f) return std::nullopt;
  SurveyImport out;
  out.format = f->label;
  const std::string name = fileStem(fileName);
  const std::string_view reader = f->reader;
  // Even with the error, the result carries an empty imported job named after the file stem.
  if (!f->available) {
    out.error = std::string(f->label) + " files cannot be read yet: the " + f->label + " reader is not available yet.";
    out.project = newImportedJob(name, {}, {}, "import:survey:points", clock);
    return out;
  }
  if (reader == "kml") {
    out.project = kmlToProject(parseKML(text), name, out.warnings, into);
  } else if (reader == "gpx") {
    out.project = gpxToProject(parseGPX(text), name, out.warnings, into);
  } else if (reader == "nmea") {
    out.project = nmeaToProject(parseNMEA(text), name, out.warnings, into);
  } else if (reader == "12da" || reader == "genio") {
    // 12D ASCII and GENIO share one path. The parser's warnings replace the still-empty list
    // instead of being appended to it.
    ParsedStrings p = reader == "12da" ? parse12da(text) : parseGenio(text);
    out.warnings = std::move(p.warnings);
    out.project = newImportedJob(name, std::move(p.points), std::move(p.lines), "import:survey:points", clock);
  }
  return out;
}

void setCadastralReader(CadastralReader reader) {
  std::lock_guard<std::mutex> lock(hookMutex());
  hook() = std::move(reader);
}

LandXmlImport importLandXmlFile(std::string_view fileName, std::string_view text, const Clock& clock) {
  LandXmlImport out;
  const std::string name = fileStem(fileName);
  // The hook is copied under the lock and called outside it, so a slow reader does not hold the
  // mutex, and a concurrent setCadastralReader cannot swap it mid-call.
  CadastralReader cadastral;
  {
    std::lock_guard<std::mutex> lock(hookMutex());
    cadastral = hook();
  }
  std::optional<CadastralReading> cif;
  if (cadastral) {
    // Only exceptions derived from std::exception are caught. One ends the import at once with its
    // reason, before the general reader runs.
    try {
      cif = cadastral(text);
    } catch (const std::exception& e) {
      out.error = "Could not read CIF " + std::string(fileName) + ": " + e.what();
      return out;
    }
  }
  const ParsedLandXML parsed = parseLandXML(text);
  // General parse errors end the import only when there is no cadastral reading; with one, the
  // import goes on.
  if (!parsed.errors.empty() && !cif) {
    out.error = "Could not read " + std::string(fileName) + ": " + parsed.errors.front();
    return out;
  }
  const LandXmlSurvey survey = parseLandXmlSurvey(text);
  std::map<std::string, std::string> roles;
  if (cif) roles = cif->surveyRoles;
  Project general = landxmlToProject(parsed, name, roles, &survey, clock);
  // The cadastral job wins only with strictly more strings: 12 against 10 picks it, while 10
  // against 10 keeps the general job.
  if (cif && cif->job.strings.size() > general.strings.size()) {
    out.project = std::move(cif->job);
    out.cadastral = true;
  } else {
    out.project = std::move(general);
  }
  // Warnings go in a fixed order: cadastral, general parse, survey, discarded records, then the
  // summary notes below.
  if (cif) out.warnings.insert(out.warnings.end(), cif->warnings.begin(), cif->warnings.end());
  out.warnings.insert(out.warnings.end(), parsed.warnings.begin(), parsed.warnings.end());
  out.warnings.insert(out.warnings.end(), survey.warnings.begin(), survey.warnings.end());
  for (std::string& w : discardedByImport(parsed)) out.warnings.push_back(std::move(w));
  out.qualityPoints = 0;
  // A point counts only when its sigma is present, so 5 extras with 3 sigmas give 3.
  for (const auto& [id, x] : survey.pointExtras) out.qualityPoints += x.sigma.has() ? 1 : 0;
  if (survey.observations)
    out.warnings.push_back("Raw fieldbook read: " + std::to_string(survey.observations) + " observation(s) over " +
                           std::to_string(survey.setups) +
                           " instrument setup(s). Open Survey \xE2\x96\xB8 Reduce \xE2\x96\xB8 Raw data to review or "
                           "re-reduce them.");
  if (out.qualityPoints)
    out.warnings.push_back("Coordinate quality read for " + std::to_string(out.qualityPoints) + " point(s).");
  if (!survey.instrument.empty()) out.warnings.push_back("Instrument: " + survey.instrument + ".");
  out.alignments = parsed.summary.alignments;
  out.parcels = parsed.summary.parcelsImported;
  out.planFeatures = parsed.summary.planFeatures;
  out.setups = survey.setups;
  out.observations = survey.observations;
  out.instrument = survey.instrument;
  return out;
}

// A count of zero yields an empty string, so callers can always concatenate the result.
std::string warningSuffix(std::size_t count, std::string_view noun) {
  if (!count) return {};
  return " \xC2\xB7 " + std::to_string(count) + " " + std::string(noun);
}

// The note follows the warning suffix with no separator added, so it must carry its own leading
// space; the full stop is added here.
std::string surveyOpenStatus(std::string_view format, std::string_view fileName, const Project& job,
                             std::size_t warnings, std::string_view note) {
  return "Imported " + std::string(format) + ": " + std::to_string(job.points.size()) + " point(s), " +
         std::to_string(job.strings.size()) + " string(s) from " + std::string(fileName) + warningSuffix(warnings) +
         std::string(note) + ".";
}

std::string surveyMergeStatus(std::string_view format, std::string_view fileName, std::string_view summary,
                              std::size_t warnings) {
  return "Merged " + std::string(format) + " " + std::string(fileName) + ": " + std::string(summary) +
         warningSuffix(warnings) + ".";
}

std::string landxmlOpenStatus(std::string_view fileName, const Project& job, std::size_t warnings,
                              std::string_view note) {
  return "Read " + std::string(fileName) + ": " + std::to_string(job.points.size()) + " pt(s), " +
         std::to_string(job.strings.size()) + " line(s), " + std::to_string(job.layers.size()) + " layer(s)" +
         warningSuffix(warnings, "reader warning(s)") + std::string(note) +
         ". Press \xE2\x80\x9C" "Check plan\xE2\x80\x9D when ready to audit.";
}

std::string landxmlMergeStatus(std::string_view fileName, std::string_view summary, std::size_t warnings) {
  return "Merged CIF " + std::string(fileName) + ": " + std::string(summary) + warningSuffix(warnings) + ".";
}

std::string surveyMergeUnreadStatus(std::string_view fileName) {
  return "Couldn't read " + std::string(fileName) + " as a survey format \xE2\x80\x94 try Merge file again once it's "
         "exported to CSV.";
}

}  // namespace varnel
