// The printable surface, long-section and cross-section reports (HTML pages).
//
// Each builds the job's surface exactly as the plan shows it (layer rules, breaklines and hand
// edits), so the figures match the screen. Every text from the job passes through the one escaper
// (geom/html.h); numbers carry comma thousands separators; the only time written (the
// cross-section report's) comes from the caller, so the pages are reproducible.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/types.h"
#include "surface/section.h"

namespace varnel::surface {

struct HtmlReport {
  std::string fileName;  // a bare file name, safe on every file system
  std::string title;
  std::string html;
};

// "{base}{suffix}" as a file name: path separators, characters Windows reserves, control
// characters, trailing dots and spaces, and device names (CON, LPT1, ...) are replaced, so a plan
// number such as "DP 1234/5" cannot send the report into another folder or fail to save.
std::string reportFileName(std::string_view base, std::string_view suffix, std::string_view fallback);
// The plan number, else the job's name, else `fallback`.
std::string reportBaseName(const Project& job, std::string_view fallback);

struct SurfaceReportOptions {
  std::string planName;          // empty: the plan number, else the job's name, else "surface"
  std::optional<double> datum;   // the extra datum's cut / fill rows
};
HtmlReport buildSurfaceReport(const Project& job, const SurfaceReportOptions& options = {});

struct SectionReportOptions {
  std::string name;  // empty: the plan number, else the job's name, else "section"
  double step = 5;
};
HtmlReport buildSectionReport(const Project& job, std::span<const PlanXY> line,
                              const SectionReportOptions& options = {});
// The same page from a profile already sampled (of any surface).
HtmlReport buildSectionReport(const std::string& name, const SectionProfile& profile);
// The drawing of a long-section as the report draws it (an SVG element 720 x 240 units).
std::string profileSvg(std::span<const ProfileStation> stations, double length);
// Runs of consecutive stations off the surface.
std::size_t offSurfaceGaps(std::span<const ProfileStation> stations);

// `jobName` empty: "survey". `timeMs`: the generation time (UTC milliseconds since 1970).
HtmlReport formatCrossSectionHtml(std::string_view alignmentName, std::span<const CrossSection> sections,
                                  std::string_view jobName, std::int64_t timeMs);

// "2024-05-01 09:30" (UTC).
std::string reportTime(std::int64_t ms);

}  // namespace varnel::surface
