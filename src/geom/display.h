// Display formatters: the text of every distance, bearing, angle and area a person reads.
//
// The formatters read the current display preferences (set once at start-up and whenever the
// settings change, through setDisplayFormat); each also takes an explicit precision so a caller
// can be deterministic. Display precision is display only: nothing here changes a stored value.
// All fixed-point text goes through formatFixed (exact value, ties away from zero).
#pragma once

#include <optional>
#include <string>

namespace varnel {

enum class AreaUnit { autoUnit, sqm, ha, acre };
enum class AngleFormat { dms, decimal };

struct DisplayFormat {
  int distanceDecimals = 3;  // 0 to 6
  int bearingDecimals = 0;   // decimal places on the seconds of a DMS readout, 0 or 1
  AreaUnit areaUnit = AreaUnit::autoUnit;
  AngleFormat angleFormat = AngleFormat::dms;
};

// Sets the preferences the formatters read; decimals are clamped (distance 0..6, bearing 0..1).
// An absent bearing precision keeps the current one.
void setDisplayFormat(int distanceDecimals, AreaUnit areaUnit, AngleFormat angleFormat,
                      std::optional<int> bearingDecimals = std::nullopt);
const DisplayFormat& displayFormat();
int distanceDecimals();
int bearingDecimals();
AreaUnit areaUnitPref();

// Square metres per acre (the international acre, 43 560 international square feet).
inline constexpr double ACRE_SQM = 4046.8564224;

// A distance, length or coordinate with `decimals` places; "—" for a non-finite value.
std::string fmtDist(double x, int decimals);
std::string fmtDist(double x);

// A bearing per the angle format: DMS at the bearing decimals, or decimal degrees to 4 places with
// a degree sign. A bearing a whisker under a full turn that rounds up to 360 shows as north (0).
std::string fmtBrg(double deg);

// Any angle as DMS at the given (or current) seconds precision, whatever the angle format: turned
// angles, arc sweeps, convergences. A full 360° turn is a real measurement and is shown as such.
std::string fmtAng(double deg, int decimals);
std::string fmtAng(double deg);

// The plan's written form of an angle (line schedules): fmtAng with prime and double prime marks,
// D°MM′SS″.
std::string fmtAngPlan(double deg, int decimals);

// An area per the unit: "9.877 m²" (3 places below 10 m², 1 below 1000 m², else whole),
// "1.2346 ha", "1.0000 ac"; auto shows m² alone below 10 000 m², and from there "12346 m² (1.2346 ha)".
std::string formatArea(double m2, AreaUnit unit);
std::string formatArea(double m2);

}  // namespace varnel
