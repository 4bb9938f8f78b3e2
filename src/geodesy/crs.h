// The job's coordinate reference: zone and datum family from its "EPSG:{code}" text, and the list
// of references offered for new jobs.
//
// MGA codes: GDA2020 / MGA zone z is EPSG:78zz (7854, 7855, 7856); GDA94 / MGA zone z is
// EPSG:283zz (28354 ...). Both are the same GRS80 Transverse Mercator; only the datum differs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/rules.h"  // DEFAULT_CRS

namespace varnel {


// The MGA zone of a job: the last two characters of the text read as a number; 54, 55 or 56 are
// taken, anything else (an absent, empty or non-MGA reference) gives 56, so a job on another grid
// must carry a matching reference.
int mgaZoneFromCrs(std::string_view crs);

enum class GdaDatum { gda94, gda2020 };
// The datum family of an MGA code (EPSG:78xx is GDA2020, EPSG:283xx GDA94), or empty.
std::optional<GdaDatum> datumFromCrs(std::string_view crs);
// "EPSG:78{zone}" or "EPSG:283{zone}".
std::string mgaCrs(GdaDatum datum, int zone);
const char* datumName(GdaDatum datum);  // "GDA94" or "GDA2020"

struct CrsChoice {
  const char* code;
  const char* label;
};
// The references offered for the default of new jobs, in the order shown.
inline constexpr CrsChoice NEW_JOB_CRS_CHOICES[] = {
    {"EPSG:7854", "MGA2020 Zone 54 (GDA2020)"},
    {"EPSG:7855", "MGA2020 Zone 55 (GDA2020)"},
    {"EPSG:7856", "MGA2020 Zone 56 (GDA2020) \xE2\x80\x94 NSW default"},
    {"EPSG:28354", "MGA94 Zone 54 (GDA94)"},
    {"EPSG:28355", "MGA94 Zone 55 (GDA94)"},
    {"EPSG:28356", "MGA94 Zone 56 (GDA94)"},
};
// The label of a code: its entry in the list, else "{code} (custom)".
std::string crsChoiceLabel(std::string_view code);
// A free entry as the settings take it: trimmed; empty (to be ignored) when nothing is left.
std::string normaliseCrsEntry(std::string_view text);

}  // namespace varnel
