/*
 * Reads the MGA zone and GDA datum family from "EPSG:{code}" text, builds such codes back from the
 * two, and labels or trims codes entered for new jobs. Each function stands alone and keeps no
 * state.
 */
#include "geodesy/crs.h"

#include <cctype>

namespace varnel {

int mgaZoneFromCrs(std::string_view crs) {
  if (crs.size() >= 2) {
    const char a = crs[crs.size() - 2], b = crs[crs.size() - 1];
    // Only the last two characters count: "EPSG:28354" gives 54 and "EPSG:7855" gives 55. Text
    // ending in "53", or shorter than two characters, falls through to 56.
    if (a == '5' && b >= '4' && b <= '6') return 50 + (b - '0');
  }
  return 56;
}

std::optional<GdaDatum> datumFromCrs(std::string_view crs) {
  constexpr std::string_view prefix = "EPSG:";
  if (crs.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view code = crs.substr(prefix.size());
  for (char c : code)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  // Any non-digit, even a sign or a space, has already refused the text. "EPSG:7856" passes here,
  // "EPSG:28356" passes the next test, and "EPSG:4326" passes neither.
  if (code.size() == 4 && code.substr(0, 2) == "78") return GdaDatum::gda2020;
  if (code.size() == 5 && code.substr(0, 3) == "283") return GdaDatum::gda94;
  return std::nullopt;
}

std::string mgaCrs(GdaDatum datum, int zone) {
  return (datum == GdaDatum::gda2020 ? "EPSG:78" : "EPSG:283") + std::to_string(zone);
}

const char* datumName(GdaDatum datum) { return datum == GdaDatum::gda2020 ? "GDA2020" : "GDA94"; }

std::string crsChoiceLabel(std::string_view code) {
  for (const auto& c : NEW_JOB_CRS_CHOICES)
    if (code == c.code) return c.label;
  return std::string(code) + " (custom)";
}

std::string normaliseCrsEntry(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace varnel
