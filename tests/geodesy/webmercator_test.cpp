/*
 * Tests spherical Web Mercator: its constants, forward and inverse projection, tile indexing by
 * zoom, column and row counted from the top-left, zoom choice from a ground resolution, tile
 * covering under a count limit, and ArcGIS tile URLs.
 */
#include "geodesy/webmercator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace varnel {
namespace {

TEST(WebMercator, ProjectionAndItsLimits) {
  // Half the world's width is π·6378137 m.
  EXPECT_NEAR(WEB_MERCATOR_HALF, 20037508.342789244, 1e-6);
  // atan(sinh π), about 85.05°, is the latitude where y reaches the half-width, which makes the
  // world square.
  EXPECT_NEAR(WEB_MERCATOR_MAX_LAT, std::atan(std::sinh(3.14159265358979323846)) * 180 / 3.14159265358979323846, 1e-12);
  EXPECT_EQ(lonLatToWebMercator(151.2, 0).y, 0.0);
  const MercatorXY top = lonLatToWebMercator(0, 89);  // clamped to the square world
  EXPECT_NEAR(top.y, WEB_MERCATOR_HALF, 1e-6);
  EXPECT_NEAR(lonLatToWebMercator(180, 0).x, WEB_MERCATOR_HALF, 1e-6);
  const MercatorXY syd = lonLatToWebMercator(151.2093, -33.8688);
  const MercatorXY back = webMercatorToLonLat(syd.x, syd.y);
  EXPECT_NEAR(back.x, 151.2093, 1e-12);
  EXPECT_NEAR(back.y, -33.8688, 1e-12);
}

TEST(WebMercator, TileGrid) {
  // At zoom 0 one 256-pixel tile spans 2·20037508.34 m, so each pixel covers 156543.03 m.
  EXPECT_NEAR(tileResolution(0), 156543.03392804097, 1e-8);
  EXPECT_NEAR(tileSpan(1), WEB_MERCATOR_HALF, 1e-6);
  // The top-left of the world is tile (0, 0); its far right/bottom edge belongs to the last tile.
  EXPECT_EQ(tileIndexAt(-WEB_MERCATOR_HALF, WEB_MERCATOR_HALF, 3), (TileIndex{3, 0, 0}));
  // Zoom 3 has 8 tiles a side, so the far edge maps to index 7 rather than 8.
  EXPECT_EQ(tileIndexAt(WEB_MERCATOR_HALF, -WEB_MERCATOR_HALF, 3), (TileIndex{3, 7, 7}));
  // The origin is the corner shared by four zoom-1 tiles and belongs to (1, 1).
  EXPECT_EQ(tileIndexAt(0, 0, 1), (TileIndex{1, 1, 1}));
  const TileIndex t{5, 29, 19};
  const MercatorBounds b = tileBounds(t);
  EXPECT_NEAR(b.maxX - b.minX, tileSpan(5), 1e-6);
  EXPECT_EQ(tileIndexAt((b.minX + b.maxX) / 2, (b.minY + b.maxY) / 2, 5), t);

  EXPECT_EQ(zoomForResolution(tileResolution(17), 19), 17);
  // A resolution 1.3 times zoom 17's is still coarser than zoom 17's but finer than zoom 16's
  // (twice zoom 17's), and zoom 17 is returned.
  EXPECT_EQ(zoomForResolution(tileResolution(17) * 1.3, 19), 17);
  EXPECT_EQ(zoomForResolution(0.001, 19), 19);
  // The third argument is the zoom returned for a resolution too coarse for any level, a negative
  // one, or NaN.
  EXPECT_EQ(zoomForResolution(1e9, 19, 3), 3);
  EXPECT_EQ(zoomForResolution(-1, 19, 2), 2);
  EXPECT_EQ(zoomForResolution(std::nan(""), 19, 4), 4);
}

TEST(WebMercator, TilesCoveringStopsAtTheLimit) {
  const MercatorBounds b = tileBounds({10, 100, 200});
  MercatorBounds wide = b;
  wide.maxX += tileSpan(10) * 0.5;  // reaches into the next column
  wide.minY += 1;                   // a bottom edge exactly on a row boundary would take the next row
  const auto two = tilesCovering(wide, 10);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], (TileIndex{10, 100, 200}));
  EXPECT_EQ(two[1], (TileIndex{10, 101, 200}));

  MercatorBounds big = b;
  // The grid is 32 columns by 16 rows, 512 tiles, which is within the default limit. Seventeen
  // rows give 544 tiles, which exceeds it and returns nothing unless a larger limit is passed.
  big.maxX = b.minX + 31.5 * tileSpan(10);  // 32 columns
  big.minY = b.maxY - 15.5 * tileSpan(10);  // 16 rows: exactly 512
  EXPECT_EQ(tilesCovering(big, 10).size(), 512u);
  big.minY = b.maxY - 16.5 * tileSpan(10);  // 17 rows: 544
  EXPECT_TRUE(tilesCovering(big, 10).empty());
  EXPECT_EQ(tilesCovering(big, 10, 1000).size(), 544u);
  MercatorBounds inverted{10, 10, -10, -10};
  EXPECT_TRUE(tilesCovering(inverted, 4).empty());
}

TEST(WebMercator, ArcgisTileUrl) {
  // Repeated trailing slashes collapse to one. The URL puts the row (80000) before the column
  // (120000).
  EXPECT_EQ(arcgisTileUrl("https://example.org/MapServer//", {17, 120000, 80000}),
            "https://example.org/MapServer/tile/17/80000/120000");
  EXPECT_EQ(arcgisTileUrl("https://example.org/MapServer", {0, 0, 0}), "https://example.org/MapServer/tile/0/0/0");
}

}  // namespace
}  // namespace varnel
