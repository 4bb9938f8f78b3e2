// Units of interchange files and typed distances.
//
// The program computes in metres and decimal degrees only; every other unit is converted at the
// edge (a file's unit declaration, a typed value). Each conversion factor has exactly one
// definition, here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnel {

enum class LinearUnit { metre, foot, usFoot, link };
enum class AngleUnit { dms, degree, gon, mil, radian };

// Metres per unit, exact by definition: the international foot (0.3048), the US survey foot
// (1200/3937, 2 ppm longer; the two are never merged) and Gunter's link (0.201168).
inline constexpr double LINEAR_TO_METRES[] = {1.0, 0.3048, 1200.0 / 3937.0, 0.201168};
inline constexpr double INCH_METRES = 0.0254;

inline constexpr double linearToMetres(LinearUnit u) { return LINEAR_TO_METRES[static_cast<int>(u)]; }

// The unit a file's declaration names ("US Survey Foot", "us_survey_feet", "FEET", "decimal
// dd.mm.ss", "Gons", ...), or empty when it names no unit known here, so the reader keeps its own
// default rather than guess. Case, blanks, underscores and hyphens are ignored.
std::optional<LinearUnit> linearUnitFromName(std::string_view text);
std::optional<AngleUnit> angleUnitFromName(std::string_view text);

double toMetres(double value, LinearUnit unit);
// dms through dmsToDeg; gon x 0.9; mil x 360/6400; radian x 180/pi; degree unchanged.
double toDegrees(double value, AngleUnit unit);
// True for every linear unit but the metre (a conversion took place and an import says so).
bool isNonMetric(LinearUnit unit);
// "international feet", "US survey feet", "links", otherwise "metres".
const char* linearUnitLabel(LinearUnit unit);

// A typed distance: the metres the model stores and how the entry was understood.
enum class DistanceEntryUnit { metre, link, imperial };
struct DistanceEntry {
  double metres = 0;
  DistanceEntryUnit unit = DistanceEntryUnit::metre;
};

// Reads "12.5", "12.5 m", "12L", "12 links", "6'", "6\"", "1'6\"", "1'-6\"", "1'1/2\"", "6 1/2\"",
// "-1'6\"". A leading sign applies to the whole total. Empty for anything that is not a distance,
// so that a caller never acts on a number it could not read.
std::optional<DistanceEntry> parseDistanceEntry(std::string_view text);

// The echo of an entry: metres in shortest round-trip form and " m" for a metre entry, metres to
// 4 places and " m" for a link or imperial entry.
std::string describeDistanceEntry(const DistanceEntry& entry);

}  // namespace varnel
