// Angles: the packed DDD.MMSS notation, DMS splitting for display, and normalisation of bearings
// and turning angles.
//
// Conventions used throughout the program: angles are decimal degrees; a bearing is measured
// clockwise from grid north and normalised to [0, 360); a turning angle (an angle difference, a
// deflection) is normalised to (-180, +180], positive clockwise.
//
// The packed notation ("DDD.MMSS") is how surveyors type bearings and angles: the integer part is
// whole degrees, the first two decimals are minutes, the next two whole seconds and any further
// decimals fractions of a second (123.4507 is 123°45'07"; 90.000001 is 90°00'00.01"). It carries
// ten-thousandths of a second at most.
//
// Accuracy: degToDms and dmsToDeg are exact to the ten-thousandth of a second; the DMS split is
// done once, in integers, on the rounded total, so a display can never show 60 seconds or 60
// minutes (231.3400 typed is 231.5666...°, which naive splitting shows as 231°33'60").
//
// All functions are pure; non-finite input gives NaN (or an empty optional, or "—" as text).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace varnel {

inline constexpr double PI = 3.14159265358979323846;
inline constexpr double D2R = PI / 180.0;
inline constexpr double R2D = 180.0 / PI;

// Decimal degrees to packed DDD.MMSS, sign kept. The packed value is built from its decimal text,
// so 45°30' is exactly 45.3 and 45°30'00.5" exactly 45.30005.
double degToDms(double deg);

// Packed DDD.MMSS to decimal degrees, sign kept. Minutes or seconds of 60 or more carry
// (45.7000 reads as 46°10').
double dmsToDeg(double dms);

// Whole degrees, minutes and seconds of |deg|, already carried for a display of `decimals` places
// of seconds. `secTicks` is the seconds in units of 10^-decimals (exact); `sec` the same as a
// double.
struct DmsParts {
  std::int64_t deg = 0;
  int min = 0;
  double sec = 0;
  std::int64_t secTicks = 0;
  int decimals = 0;
};
// Empty for non-finite input. `decimals` is clamped to [0, 6].
std::optional<DmsParts> dmsParts(double deg, int decimals = 1);

// The seconds of `parts` as text with parts.decimals places (exact, from the integer ticks), not
// zero-padded: 7.05 -> "7.05".
std::string dmsSecondsText(const DmsParts& parts);

// "5°03'07.0"": sign, degrees, degree sign, two-digit minutes, apostrophe, seconds with `decimals`
// places zero-filled to two integer digits, double quote. "—" for non-finite input.
std::string fmtDms(double deg, int decimals = 1);

// A bearing brought into [0, 360): -360 gives +0, 725 gives 5; never returns 360 or -0.
double normaliseBearing(double b);

// An angle brought into (-180, +180]: -180 gives +180, 181 gives -179; never returns -0.
double normaliseAngle180(double a);

// Three typed fields (degrees, minutes, seconds) combined as d + m/60 + s/3600 and normalised to
// [0, 360).
double bearingFromFields(double d, double m, double s);

}  // namespace varnel
