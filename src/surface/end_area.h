// Earthwork volumes from cross-section areas: the average end area and Simpson's prismoidal rule.
//
// Average end area: V = (A1 + A2) / 2 * L per interval, cut and fill separately. Prismoidal
// (Simpson): V = h / 3 * (A0 + 4 * odd + 2 * even interior + An), exact for areas varying as a
// quadratic in chainage; it needs an odd count of sections (at least three) at one spacing.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::surface {

struct SectionArea {
  double chainage = 0, cut = 0, fill = 0;  // m, m2, m2
};
struct EndAreaInterval {
  double from = 0, to = 0, length = 0, cut = 0, fill = 0;
};
struct EndAreaResult {
  double cutVolume = 0, fillVolume = 0, netVolume = 0, length = 0;
  std::vector<EndAreaInterval> intervals;
};
struct PrismoidalResult {
  double cutVolume = 0, fillVolume = 0, netVolume = 0;
};

// Sections with a non-finite chainage are dropped; the rest are taken in chainage order.
EndAreaResult averageEndArea(std::span<const SectionArea> sections);
// None unless there are at least three sections, an odd count, and every interval is within 1e-6 m
// of the first (which must be positive).
std::optional<PrismoidalResult> prismoidalVolume(std::span<const SectionArea> sections);

// One row of the end-area window or of varnel-cli's input: a chainage and two areas as typed.
struct EndAreaRow {
  std::string chainage, cut, fill;
};
// The rows' sections: a row whose chainage is not a number is ignored; a blank or invalid area is 0.
std::vector<SectionArea> sectionsFromRows(std::span<const EndAreaRow> rows);
// "CHAINAGE CUT FILL" lines (blanks, commas, tabs or semicolons between; "#" starts a comment
// line): a line whose chainage is not a number is skipped and a bad or negative area taken as 0,
// each with a note naming the line.
struct EndAreaText {
  std::vector<SectionArea> sections;
  std::vector<std::string> notes;
};
EndAreaText parseEndAreaText(std::string_view text);
// The texts the window shows: "Average end area: ..." and the prismoidal line (empty when it does
// not apply), volumes with 2 decimals and comma thousands separators.
struct EndAreaTexts {
  std::string averageEndArea, prismoidal;
};
EndAreaTexts endAreaTexts(std::span<const SectionArea> sections);
inline constexpr const char* END_AREA_TITLE = "Earthwork volume \xE2\x80\x94 average end area";

}  // namespace varnel::surface
