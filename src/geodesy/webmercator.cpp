/*
 * Converts longitude and latitude to spherical Web Mercator metres and back, and maps metres onto
 * a square world of 2^z × 2^z tiles of 256 pixels. tileIndexAt and tileBounds are inverse views of
 * one grid anchored at the world's top-left corner; tilesCovering turns two tileIndexAt calls into
 * a rectangle of indices, and arcgisTileUrl turns one index into a request path.
 */
#include "geodesy/webmercator.h"

#include <algorithm>
#include <cmath>

#include "geom/angles.h"

namespace varnel {

MercatorXY lonLatToWebMercator(double lon, double lat) {
  // The clamp keeps atanh finite, since at ±90° sin φ is 1; longitude is not wrapped.
  const double phi = std::clamp(lat, -WEB_MERCATOR_MAX_LAT, WEB_MERCATOR_MAX_LAT) * D2R;
  return {lon * D2R * WEB_MERCATOR_R, WEB_MERCATOR_R * std::atanh(std::sin(phi))};
}

MercatorXY webMercatorToLonLat(double x, double y) {
  return {x / WEB_MERCATOR_R * R2D, std::asin(std::tanh(y / WEB_MERCATOR_R)) * R2D};
}

// World width 2·half over 256·2^z pixels; ldexp forms 2^z exactly.
double tileResolution(int z) { return 2 * WEB_MERCATOR_HALF / (TILE_SIZE * std::ldexp(1.0, z)); }
double tileSpan(int z) { return tileResolution(z) * TILE_SIZE; }

namespace {
int clampIndex(double v, int z) {
  const double last = std::ldexp(1.0, z) - 1;
  // Negative values and NaN both compare false with v >= 0 and land in column or row 0.
  if (!(v >= 0)) return 0;  // also NaN
  return static_cast<int>(std::min(std::floor(v), last));
}
}  // namespace

TileIndex tileIndexAt(double x, double y, int z) {
  const double span = tileSpan(z);
  // Rows are measured downward from +half, so larger y gives a smaller row.
  return {z, clampIndex((x + WEB_MERCATOR_HALF) / span, z), clampIndex((WEB_MERCATOR_HALF - y) / span, z)};
}

MercatorBounds tileBounds(const TileIndex& t) {
  const double span = tileSpan(t.z);
  MercatorBounds b;
  b.minX = -WEB_MERCATOR_HALF + t.x * span;
  b.maxY = WEB_MERCATOR_HALF - t.y * span;
  b.maxX = b.minX + span;
  b.minY = b.maxY - span;
  return b;
}

int zoomForResolution(double mpp, int maxZoom, int minZoom) {
  if (!std::isfinite(mpp) || mpp <= 0) return minZoom;
  // Inverts tileResolution: z = log2(world width / (256·mpp)), rounded to the nearest level.
  const double z = std::round(std::log2(2 * WEB_MERCATOR_HALF / (TILE_SIZE * mpp)));
  if (z < minZoom) return minZoom;
  if (z > maxZoom) return maxZoom;
  return static_cast<int>(z);
}

std::vector<TileIndex> tilesCovering(const MercatorBounds& bounds, int z, int limit) {
  const TileIndex tl = tileIndexAt(bounds.minX, bounds.maxY, z);
  const TileIndex br = tileIndexAt(bounds.maxX, bounds.minY, z);
  // The top-left and bottom-right corners give the first and last tile; 64-bit counts keep
  // cols·rows from overflowing int.
  const long long cols = static_cast<long long>(br.x) - tl.x + 1;
  const long long rows = static_cast<long long>(br.y) - tl.y + 1;
  if (cols <= 0 || rows <= 0 || cols * rows > limit) return {};
  std::vector<TileIndex> out;
  out.reserve(static_cast<std::size_t>(cols * rows));
  for (int r = tl.y; r <= br.y; ++r)
    for (int c = tl.x; c <= br.x; ++c) out.push_back({z, c, r});
  return out;
}

std::string arcgisTileUrl(std::string_view base, const TileIndex& t) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string s(base);
  s += "/tile/" + std::to_string(t.z) + "/" + std::to_string(t.y) + "/" + std::to_string(t.x);
  return s;
}

}  // namespace varnel
