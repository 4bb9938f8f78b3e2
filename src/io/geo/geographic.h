// Geographic features (latitude and longitude in degrees) and the grid they are projected onto:
// the shared ground of the KML, GPX and NMEA readers and the KML and GPX writers.
//
// Geographic data never enters a job as degrees. On import every position is projected into one
// grid chosen from the data (or, when merging, the open job's grid); on export the job's grid is
// inverse-projected. The grid is MGA (GDA2020, GRS80 Transverse Mercator, EPSG:78zz) for the zones
// and hemisphere MGA covers (zones 46 to 59, south of the equator), and WGS 84 / UTM (EPSG:327zz
// south, 326zz north) everywhere else, so a job from Perth, Lord Howe Island or abroad goes out
// where it came from. Projections: geodesy/tm.h (Krüger series, nanometre agreement with
// GeographicLib).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/num.h"
#include "model/types.h"

namespace varnel {

struct GeoPoint {
  double lat = 0, lon = 0;  // degrees, south and west negative
  OptNum z;                 // metres
  std::string name, desc;
};

struct GeoLine {
  std::string name;
  bool closed = false;
  std::vector<GeoPoint> verts;
  std::string layer;  // on export
};

// A Transverse Mercator grid of the job.
struct GeoGrid {
  int zone = 56;
  bool southern = true;
  bool mga = true;  // GRS80 MGA; else WGS 84 UTM
  friend bool operator==(const GeoGrid&, const GeoGrid&) = default;
};

// "EPSG:78zz" for MGA, "EPSG:327zz"/"EPSG:326zz" for UTM.
std::string gridCrs(const GeoGrid& grid);
// The grid a reference names: every MGA code (EPSG:7846-7859 GDA2020, EPSG:28348-28358 GDA94) and
// every WGS 84 / UTM code (EPSG:32601-32660, 32701-32760). None for anything else.
std::optional<GeoGrid> gridFromCrs(std::string_view crs);
// The grid for data starting at (lat, lon): MGA where MGA reaches, else UTM.
GeoGrid gridForPosition(double lat, double lon);
// The job's export grid: the plan information's zone when set (MGA, south), else its reference's
// grid, else MGA zone 56.
GeoGrid projectGrid(const Project& job);

// Grid (n, e) of a position, in the grid's zone and hemisphere whatever side of the equator the
// point lies.
void geoToGrid(const GeoGrid& grid, double lat, double lon, double& n, double& e);
void gridToGeo(const GeoGrid& grid, double n, double e, double& lat, double& lon);

// The job's points and lines as geographic features, inverse-projected from its export grid. Points
// keep their usable heights (a switched-off height never leaves the job), id as name and code as
// desc; lines with at least 2 vertices keep id, closure and layer, arcs go as chords, circles are
// left out.
struct GeographicJob {
  std::vector<GeoPoint> points;
  std::vector<GeoLine> lines;
};
GeographicJob projectToGeographic(const Project& job);

// A geographic reading as a new job (or as data to merge into `into`'s grid when given): every
// point becomes a job point in order, ids from "1", name as code; lines follow as new points and
// lines with the given ids. The grid: `into` when merging into a job; else `chosen` when the reader
// chose it; else that of the first finite position (points, then line vertices); MGA zone 56 when
// there is none. Adds the projection note to `warnings`.
struct GeographicImport {
  std::vector<GeoPoint> points;
  struct Line {
    std::string id;
    bool closed = false;
    std::vector<GeoPoint> verts;
  };
  std::vector<Line> lines;
};
Project geographicToProject(const GeographicImport& data, std::string_view jobName, std::vector<std::string>& warnings,
                            const std::optional<GeoGrid>& into = std::nullopt,
                            const std::optional<GeoGrid>& chosen = std::nullopt);

}  // namespace varnel
