// Reading an opened file into a job: the routing decision of the open path, the survey-file router
// (instrument and interchange formats by extension), the LandXML open (general and survey readers,
// with the cadastral reading asked through a hook), and the status lines of each.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/geo/geographic.h"
#include "model/rules.h"
#include "model/types.h"

namespace varnel {

// ---- routing

enum class OpenRouteKind {
  guidance,  // an unreadable binary format: `status` says what to do instead
  project,   // a project file (on Merge file refused: `status` holds the refusal)
  landxml,   // .xml, .landxml
  dxf,
  survey,    // an extension of the survey-file router
  csv,       // everything else: the point-file path, which always merges
};
struct OpenRoute {
  OpenRouteKind kind = OpenRouteKind::csv;
  std::string status;  // set for guidance and for a refused merge of a project file
  bool refused = false;
};
// The first matching rule: unreadable binary formats, project files, LandXML, DXF, the survey
// router, else the CSV path.
OpenRoute routeOpenedFile(std::string_view fileName, bool merge);

// ---- the survey-file router

struct SurveyImport {
  Project project;
  std::vector<std::string> warnings;
  std::string format;                // the label of the format read
  std::optional<std::string> error;  // a format whose reader is not available yet
};
// None when the extension is not the router's. `into`: the open job's grid when the data merges
// into it, so geographic data lands in that job's zone rather than its own.
std::optional<SurveyImport> importSurveyFile(std::string_view fileName, std::string_view text,
                                             const std::optional<GeoGrid>& into = std::nullopt,
                                             const Clock& clock = systemClock());

// ---- LandXML

// What the cadastral (CIF) reader gives: the plan as a job, its warnings and each mark's survey
// role (used as the code of points the general reading leaves uncoded). It throws
// std::runtime_error with the reason when the file is not a readable CIF.
struct CadastralReading {
  Project job;
  std::vector<std::string> warnings;
  std::map<std::string, std::string> surveyRoles;
};
using CadastralReader = std::function<std::optional<CadastralReading>(std::string_view text)>;
// The hook the cadastral module installs; unset, every .xml is read as general LandXML only.
void setCadastralReader(CadastralReader reader);

struct LandXmlImport {
  Project project;
  std::vector<std::string> warnings;  // cadastral, general, survey, alignment notes, record notes
  std::optional<std::string> error;   // nothing usable: the reason
  bool cadastral = false;             // the cadastral job had more lines and was chosen
  // For `info`.
  std::size_t alignments = 0, parcels = 0, planFeatures = 0, setups = 0, observations = 0, qualityPoints = 0;
  std::string instrument;
};
LandXmlImport importLandXmlFile(std::string_view fileName, std::string_view text, const Clock& clock = systemClock());

// ---- status lines

// " · {k} warning(s)" when k > 0.
std::string warningSuffix(std::size_t count, std::string_view noun = "warning(s)");
// "Imported {format}: {points} point(s), {lines} string(s) from {file}{warn}{note}."
std::string surveyOpenStatus(std::string_view format, std::string_view fileName, const Project& job,
                             std::size_t warnings, std::string_view note = {});
// "Merged {format} {file}: {summary}{warn}."
std::string surveyMergeStatus(std::string_view format, std::string_view fileName, std::string_view summary,
                              std::size_t warnings);
// "Read {file}: {points} pt(s), {lines} line(s), {layers} layer(s){warn}{note}. Press “Check plan” when ready to audit."
std::string landxmlOpenStatus(std::string_view fileName, const Project& job, std::size_t warnings,
                              std::string_view note = {});
// "Merged CIF {file}: {summary}{warn}."
std::string landxmlMergeStatus(std::string_view fileName, std::string_view summary, std::size_t warnings);
// "Couldn't read {name} as a survey format — try Merge file again once it's exported to CSV."
std::string surveyMergeUnreadStatus(std::string_view fileName);

}  // namespace varnel
