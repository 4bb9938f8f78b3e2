// Network adjustment of the job's points and the report of an adjustment.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "model/types.h"
#include "survey/network.h"

namespace varnel::survey {

inline constexpr const char* NETWORK_SINGULAR =
    "Network is singular or under-constrained — every free station needs fixed control and enough observations to "
    "fix each dimension it carries (≥2 for horizontal position, ≥1 for height).";

struct NetworkInput {
  std::vector<std::string> fixedIds;
  std::vector<Net3Obs> observations;
  bool robust = false;
  std::map<std::string, double> fixedHeights;  // stated levels of held stations
  bool curvatureRefraction = true;
  double refractionCoefficient = REFRACTION_K;
};

struct ApplyNetworkResult {
  Job job;
  Network3DAdjustment adjustment;
  std::vector<std::string> updated, datumSet;
};

// Adjusts the stations the observations name, held ones from `fixedIds` at the points' positions
// (height the stated level, else the stored height, else none: held in plan only), the others
// from their current positions, and writes the result: free stations take the adjusted position,
// the solved height and `sigma`; a held station takes its stated level when that differs from its
// stored height (and a solved height when it had none). Throws OperationError(NETWORK_SINGULAR)
// when the adjustment gives none. One new job value; every other point untouched.
ApplyNetworkResult applyNetworkAdjustment(const Job& job, const NetworkInput& input);

// The report as an HTML page and as Markdown; `timeMs` is written as UTC year-month-day hh:mm.
std::string formatNetworkReportHtml(const Network3DAdjustment& a, const std::string& planName, std::int64_t timeMs);
std::string formatNetworkReportMarkdown(const Network3DAdjustment& a, const std::string& planName, std::int64_t timeMs);
// "{job name, else survey}-network-adjustment.html"
std::string networkReportFileName(const std::string& jobName);

}  // namespace varnel::survey
