// NMEA 0183 logs (a GNSS receiver's sentence stream): positions of GGA and RMC sentences, read only.
// A sentence whose checksum fails is never used for a position.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/geo/geographic.h"
#include "model/types.h"

namespace varnel {

struct ParsedNMEA {
  std::vector<GeoPoint> points;  // named "NMEA1", "NMEA2", ... in order
  std::vector<std::string> warnings;
};

// DDMM.MMMM (or DDDMM.MMMM) and its hemisphere letter to signed degrees; none for an empty or
// unreadable field.
std::optional<double> dmToDeg(std::string_view field, std::string_view hemisphere);
// False when the line ends in "*" and two hexadecimal digits that are not the exclusive-or of the
// characters between "$" and "*"; true otherwise (no checksum is read as given).
bool verifyChecksum(std::string_view sentence);

ParsedNMEA parseNMEA(std::string_view text);

// Points "1".. (code = the point's name), no lines.
Project nmeaToProject(ParsedNMEA parsed, std::string_view jobName, std::vector<std::string>& warnings,
                      const std::optional<GeoGrid>& into = std::nullopt);

}  // namespace varnel
