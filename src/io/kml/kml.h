// KML 2.2 (mapping viewers): placemark points, line strings and polygon outer rings in, the job's
// points and lines out. Longitude, latitude and optional altitude in decimal degrees and metres.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/geo/geographic.h"
#include "model/types.h"

namespace varnel {

struct ParsedKML {
  std::vector<GeoPoint> points;
  std::vector<GeoLine> lines;
  std::vector<std::string> warnings;
  std::optional<std::string> error;  // "Could not parse XML" or "Invalid XML"
};

// Every Placemark in document order; every Point, LineString and Polygon (outer ring) among its
// descendants gives a feature under the placemark's name (cut to 64 characters, never inside a
// UTF-8 sequence).
ParsedKML parseKML(std::string_view text);

// The document: one style per layer, the point style, folders "Points" and "Strings".
std::string buildKML(const std::vector<GeoPoint>& points, const std::vector<GeoLine>& lines,
                     const PVec<Layer>& layers, std::string_view name);
// buildKML of projectToGeographic, named after the job (else "Varnel export").
std::string projectToKml(const Project& job);

// The reading as a job (points "1".., then line vertices; lines by placemark name, else "L{k}").
Project kmlToProject(ParsedKML parsed, std::string_view jobName, std::vector<std::string>& warnings,
                     const std::optional<GeoGrid>& into = std::nullopt);

}  // namespace varnel
