// GPX 1.1 (handheld GPS): waypoints, track points and route points in; waypoints and one track per
// line out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/geo/geographic.h"
#include "model/types.h"

namespace varnel {

struct ParsedGPX {
  std::vector<GeoPoint> waypoints, trackPoints, routePoints;  // document order each
  std::vector<std::string> warnings;
  std::optional<std::string> error;  // "Could not parse XML" or "Invalid XML"
};

ParsedGPX parseGPX(std::string_view text);
// The two readings parseGPX chooses between: one pass over the bytes, none when the file is not
// of the common shape it reads (or is malformed); and the XML layer's tree, the reference.
std::optional<ParsedGPX> parseGPXSinglePass(std::string_view text);
ParsedGPX parseGPXTree(std::string_view text);

std::string buildGPX(const std::vector<GeoPoint>& waypoints, const std::vector<GeoLine>& tracks,
                     std::string_view name);
// buildGPX of projectToGeographic, named after the job (else "Varnel export").
std::string projectToGpx(const Project& job);

// Waypoints "1".., then all track points as one line "TRK", then all route points as "RTE"; a
// list of fewer than 2 gives neither points nor a line.
Project gpxToProject(ParsedGPX parsed, std::string_view jobName, std::vector<std::string>& warnings,
                     const std::optional<GeoGrid>& into = std::nullopt);

}  // namespace varnel
