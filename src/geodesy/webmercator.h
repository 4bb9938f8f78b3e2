// Web Mercator and the square tile grid of web imagery services.
//
// Used only to decide which tile picture goes where on screen; no coordinate, distance or height
// of a job ever passes through it. Spherical Mercator on a sphere of radius 6 378 137 m; the
// square tile world stops at latitude ±atan(sinh π) = ±85.0511287798066°. Tile rows count down
// from the top-left corner of the world (−half, +half).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varnel {

inline constexpr double WEB_MERCATOR_R = 6378137.0;
inline constexpr double WEB_MERCATOR_HALF = WEB_MERCATOR_R * 3.14159265358979323846;
inline constexpr double WEB_MERCATOR_MAX_LAT = 85.0511287798066;  // atan(sinh π) in degrees
inline constexpr int TILE_SIZE = 256;

struct MercatorXY {
  double x = 0;
  double y = 0;
};
struct TileIndex {
  int z = 0;
  int x = 0;  // column
  int y = 0;  // row, counted downward from the top
  friend bool operator==(const TileIndex&, const TileIndex&) = default;
};
struct MercatorBounds {
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

// The latitude is clamped to ±WEB_MERCATOR_MAX_LAT; y = R·atanh(sin φ) (exact at the equator).
MercatorXY lonLatToWebMercator(double lon, double lat);
// x, y back to (lon, lat) in degrees, returned as {x = lon, y = lat}.
MercatorXY webMercatorToLonLat(double x, double y);

// Metres per pixel of zoom level z (level 0 is 156 543.033928... m) and the span of one tile.
double tileResolution(int z);
double tileSpan(int z);
// The tile holding (x, y); column and row clamped to [0, 2^z − 1], so the world's far edge
// belongs to the last tile.
TileIndex tileIndexAt(double x, double y, int z);
MercatorBounds tileBounds(const TileIndex& tile);
// The zoom whose resolution is nearest (in log2) to `metresPerPixel`, clamped to [minZoom,
// maxZoom]; minZoom for a non-finite or non-positive resolution.
int zoomForResolution(double metresPerPixel, int maxZoom, int minZoom = 0);
// Every tile of level z covering the bounds, row by row, left to right; empty when the rectangle
// of tiles is empty or holds more than `limit` tiles (the caller then falls back a level rather
// than queue a flood of requests).
std::vector<TileIndex> tilesCovering(const MercatorBounds& bounds, int z, int limit = 512);
// "{base without trailing slashes}/tile/{z}/{row}/{col}".
std::string arcgisTileUrl(std::string_view base, const TileIndex& tile);

}  // namespace varnel
