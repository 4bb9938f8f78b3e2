/*
 * Converts positions between degrees and a Transverse Mercator grid chosen per job, and carries
 * whole jobs across that boundary. gridFromCrs and gridCrs translate between an EPSG reference
 * string and a GeoGrid. gridForPosition and projectGrid pick the grid for incoming data or for an
 * existing job, and geoToGrid and gridToGeo run the forward or inverse projection of that grid's
 * kind. projectToGeographic inverse-projects a job's resolved points and strings for export.
 * geographicToProject settles on one grid, projects every position into it, builds a new job, and
 * appends warnings for skipped positions and for the grid used.
 */
#include "io/geo/geographic.h"

#include <charconv>
#include <cmath>

#include "geodesy/tm.h"
#include "io/common/import_job.h"
#include "model/rules.h"

namespace varnel {

namespace {

// A northing is shifted by this amount when the projection puts a point on the other side of the
// equator from the grid's hemisphere, so all of a job's points share one northing origin.
constexpr double FALSE_NORTHING_SOUTH = 10000000.0;

// Accepts only "EPSG:" followed by an integer that takes up the whole remainder, because
// from_chars must reach the end. "EPSG:7856" gives 7856, while "EPSG:7856x", "epsg:7856" and
// "EPSG:" give none.
std::optional<int> epsgNumber(std::string_view crs) {
  constexpr std::string_view prefix = "EPSG:";
  if (crs.substr(0, prefix.size()) != prefix) return std::nullopt;
  crs.remove_prefix(prefix.size());
  int v = 0;
  const auto r = std::from_chars(crs.data(), crs.data() + crs.size(), v);
  if (r.ec != std::errc() || r.ptr != crs.data() + crs.size()) return std::nullopt;
  return v;
}

// MGA applies only south of the equator and only in zones 46 to 59. Zone 50 north, or zone 60
// south, falls back to UTM.
bool mgaCovers(int zone, bool southern) { return southern && zone >= 46 && zone <= 59; }

}  // namespace

// For MGA this always writes the GDA2020 code: zone 55 gives "EPSG:7855", even when the grid was
// read from a GDA94 reference. UTM zone 33 north gives "EPSG:32633".
std::string gridCrs(const GeoGrid& g) {
  if (g.mga) return "EPSG:" + std::to_string(7800 + g.zone);
  return "EPSG:" + std::to_string((g.southern ? 32700 : 32600) + g.zone);
}

std::optional<GeoGrid> gridFromCrs(std::string_view crs) {
  const std::optional<int> code = epsgNumber(crs);
  if (!code) return std::nullopt;
  const int c = *code;
  // Each range gives the zone as the code minus its base. EPSG:28355 becomes zone 55 southern MGA,
  // and EPSG:32617 becomes zone 17 northern UTM.
  if (c >= 7846 && c <= 7859) return GeoGrid{c - 7800, true, true};
  if (c >= 28348 && c <= 28358) return GeoGrid{c - 28300, true, true};
  if (c >= 32701 && c <= 32760) return GeoGrid{c - 32700, true, false};
  if (c >= 32601 && c <= 32660) return GeoGrid{c - 32600, false, false};
  return std::nullopt;
}

GeoGrid gridForPosition(double lat, double lon) {
  const int zone = utmZoneFromLon(lon);
  const bool southern = lat < 0;
  // A non-positive zone from utmZoneFromLon yields the default GeoGrid, MGA zone 56 south.
  if (zone <= 0) return GeoGrid{};
  return GeoGrid{zone, southern, mgaCovers(zone, southern)};
}

GeoGrid projectGrid(const Project& job) {
  if (job.planMeta && job.planMeta->datumZone.has()) {
    const double zd = job.planMeta->datumZone.value();
    // The plan zone counts only as a whole number from 1 to 60. A value such as 55.5 or 61 is
    // ignored, and the reference alone decides.
    if (zd >= 1 && zd <= 60 && zd == std::floor(zd)) {
      const int z = static_cast<int>(zd);
      // The plan's zone, with the hemisphere and grid of the job's reference when that agrees.
      const std::optional<GeoGrid> g = gridFromCrs(job.crs.view());
      // When the reference names the same zone, its hemisphere and kind are kept, so a UTM 33N
      // reference with plan zone 33 stays UTM north. Otherwise the grid is taken as southern, and
      // MGA where covered.
      if (g && g->zone == z) return *g;
      return GeoGrid{z, true, mgaCovers(z, true)};
    }
  }
  if (const std::optional<GeoGrid> g = gridFromCrs(job.crs.view())) return *g;
  return GeoGrid{};
}

void geoToGrid(const GeoGrid& g, double lat, double lon, double& n, double& e) {
  const UtmCoord c = g.mga ? mgaForward(lat, lon, g.zone) : utmForward(lat, lon, g.zone);
  e = c.e;
  n = c.n;
  // A point just north of the equator on a southern grid comes back with a northing of about a
  // hundred metres. Adding the false northing makes it about 10,000,100, which is continuous with
  // the southern points.
  if (c.southern != g.southern) n += g.southern ? FALSE_NORTHING_SOUTH : -FALSE_NORTHING_SOUTH;
}

void gridToGeo(const GeoGrid& g, double n, double e, double& lat, double& lon) {
  // The inverse is given the grid's own hemisphere, matching the way geoToGrid shifted northings
  // into it.
  const GeoCoord c = g.mga ? mgaInverse(e, n, g.zone, g.southern) : utmInverse(e, n, g.zone, g.southern);
  lat = c.lat;
  lon = c.lon;
}

GeographicJob projectToGeographic(const Project& job) {
  const GeoGrid grid = projectGrid(job);
  GeographicJob out;
  // The resolved points feed both the exported points and resolveStrings below, so string vertices
  // carry the same resolved heights as the points.
  const PVec<Point> pts = resolveHeights(job.points, job.layers);
  out.points.reserve(pts.size());
  pts.forEach([&](const Point& p) {
    GeoPoint g;
    gridToGeo(grid, p.n, p.e, g.lat, g.lon);
    g.z = pointZ(p);
    g.name = p.pt.str();
    g.desc = p.code.str();
    out.points.push_back(std::move(g));
  });
  const std::vector<ResolvedString> lines = resolveStrings(pts, job.strings, false);
  for (const ResolvedString& r : lines) {
    // Strings resolved with a radius are left out. So are strings with fewer than two vertices,
    // since a GeoLine needs at least one segment.
    if (r.radius || r.vertices.size() < 2) continue;
    const SurveyString& s = job.strings[r.index];
    GeoLine l;
    l.name = s.id.str();
    l.closed = r.closed;
    l.layer = s.layer.str();
    l.verts.reserve(r.vertices.size());
    for (const ResolvedVertex& v : r.vertices) {
      GeoPoint g;
      gridToGeo(grid, v.n, v.e, g.lat, g.lon);
      g.z = v.z;
      l.verts.push_back(std::move(g));
    }
    out.lines.push_back(std::move(l));
  }
  return out;
}

Project geographicToProject(const GeographicImport& data, std::string_view jobName, std::vector<std::string>& warnings,
                            const std::optional<GeoGrid>& into, const std::optional<GeoGrid>& chosen) {
  GeoGrid grid;
  // A grid chosen by the reader ends the search before it starts. Otherwise the first position
  // with finite latitude and longitude decides, looking at points first and then line vertices.
  bool found = chosen.has_value();
  if (chosen) grid = *chosen;
  auto look = [&](const GeoPoint& p) {
    if (!found && std::isfinite(p.lon) && std::isfinite(p.lat)) {
      grid = gridForPosition(p.lat, p.lon);
      found = true;
    }
  };
  for (const GeoPoint& p : data.points) {
    if (found) break;
    look(p);
  }
  for (const auto& l : data.lines) {
    if (found) break;
    for (const GeoPoint& p : l.verts) look(p);
  }
  // Merging overrides any grid found above, so the whole search result is discarded.
  if (into) grid = *into;

  std::vector<Point> points;
  std::vector<SurveyString> lines;
  std::size_t next = 0, unusable = 0;
  // A latitude beyond the poles, or a position so far from the zone's meridian that the projection
  // has no finite answer, is no place on the grid: it is skipped and counted, never stored as NaN.
  auto add = [&](const GeoPoint& g) -> Str {
    Point p;
    // The negated comparison also rejects a NaN latitude, since any comparison with NaN is false.
    if (!(std::abs(g.lat) <= 90) || !std::isfinite(g.lon)) {
      ++unusable;
      return {};
    }
    geoToGrid(grid, g.lat, g.lon, p.n, p.e);
    if (!std::isfinite(p.n) || !std::isfinite(p.e) || std::abs(p.n) > 1e9 || std::abs(p.e) > 1e9) {
      ++unusable;
      return {};
    }
    // Ids count only stored points, so skipped positions leave no gaps. Line vertices continue the
    // numbering after the standalone points.
    p.pt = Str(std::to_string(++next));
    if (g.z.has() && std::isfinite(g.z.value())) p.z = g.z;
    if (!g.name.empty()) p.code = Str(g.name);
    points.push_back(std::move(p));
    // Returns the new id, or an empty Str when the position was skipped, so the caller drops that
    // vertex.
    return points.back().pt;
  };
  points.reserve(data.points.size());
  for (const GeoPoint& g : data.points) add(g);
  for (const auto& l : data.lines) {
    SurveyString s;
    s.id = Str(l.id);
    s.closed = l.closed;
    s.pts.reserve(l.verts.size());
    for (const GeoPoint& g : l.verts)
      if (Str id = add(g); id.has()) s.pts.push_back(std::move(id));
    // A line left with fewer than two usable vertices is dropped, but the vertices it did store
    // remain as points.
    if (s.pts.size() >= 2) lines.push_back(std::move(s));
  }
  if (unusable)
    warnings.push_back(std::to_string(unusable) + " position(s) lie outside the grid (latitude beyond \xC2\xB1" "90\xC2\xB0 or too "
                       "far from the zone's meridian) and were skipped.");
  Project job = newImportedJob(jobName, std::move(points), std::move(lines), "import:survey:points");
  job.crs = Str(gridCrs(grid));
  // Strips the five characters of "EPSG:", leaving only the number for the messages.
  const std::string code = gridCrs(grid).substr(5);
  if (into) {
    warnings.push_back("Projected to the open job's grid (" + gridCrs(grid) + ").");
  } else if (grid.mga) {
    warnings.push_back("Projected to MGA2020 zone " + std::to_string(grid.zone) + " (EPSG:" + code +
                       "), chosen from the data's longitude.");
  } else {
    warnings.push_back("Projected to WGS 84 / UTM zone " + std::to_string(grid.zone) + (grid.southern ? "S" : "N") +
                       " (EPSG:" + code + "), chosen from the data's longitude and hemisphere.");
  }
  return job;
}

}  // namespace varnel
