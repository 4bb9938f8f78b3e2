// make-nsw-grid: writes the built-in NSW grid "GDA94_GDA2020_conformal_NSW.gsb".
//
// The grid is the conformal GDA94 -> GDA2020 grid over New South Wales: every node holds the shift
// of the national 7-parameter transformation (EPSG:8048) at that node, written with the program's
// own NTv2 writer. One sub-grid "EAST_C5" (parent "NONE"), latitude -39.15° to -27.0°, longitude
// 140.9° to 154.1° east, nodes every 54" (811 rows x 881 columns), both ellipsoids GRS80.
// Bilinear interpolation in it reproduces the 7-parameter transformation to far below a
// micrometre, which is why EPSG remarks that the conformal grid and the transformation agree.
//
// Usage: make-nsw-grid OUTPUT.gsb
#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

#include "geodesy/datum.h"
#include "geodesy/ntv2.h"
#include "model/fileio.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-nsw-grid OUTPUT.gsb\n");
    return 2;
  }
  using namespace varnel;
  constexpr double sLat = -140940, nLat = -97200, eLong = -554760, wLong = -507240, inc = 54;
  const auto dims = subGridDims(sLat, nLat, eLong, wLong, inc, inc);
  std::vector<float> latShift, lonShift;
  latShift.reserve(static_cast<std::size_t>(dims->rows) * dims->cols);
  lonShift.reserve(latShift.capacity());
  for (int r = 0; r < dims->rows; ++r) {
    for (int c = 0; c < dims->cols; ++c) {
      // Node positions are whole seconds, so they are exact in degrees to the last bit we need.
      const Geodetic g{(sLat + r * inc) / 3600.0, -(eLong + c * inc) / 3600.0, 0};
      const Geodetic t = gda94ToGda2020(g);
      latShift.push_back(static_cast<float>((t.lat - g.lat) * 3600.0));
      lonShift.push_back(static_cast<float>(-(t.lon - g.lon) * 3600.0));  // positive west
    }
  }
  try {
    Ntv2Grid grid = gdaGrid({makeSubGrid("EAST_C5", "NONE", sLat, nLat, eLong, wLong, inc, inc, std::move(latShift),
                                         std::move(lonShift))});
    writeFileAtomic(argv[1], encodeNtv2(grid));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-nsw-grid: %s\n", e.what());
    return 1;
  }
  return 0;
}
