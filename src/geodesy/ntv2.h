// NTv2 distortion grids (.gsb): the model, bilinear interpolation, forward and inverse shifts, and
// the binary file format (read in either byte order, written little-endian).
//
// Format: Natural Resources Canada, "NTv2 Developer's Guide" (1995). A file is an overview header
// of 11 16-byte records, then per sub-grid an 11-record header and GS_COUNT 16-byte node records
// (latitude shift, longitude shift positive west, and their accuracies, single precision, seconds
// of arc), rows south to north, each row east to west. Longitudes in the file are positive WEST.
//
// Interpolation: among the sub-grids whose bounds contain the position (inclusive), the one with
// the smallest latitude increment wins (the finest nested grid; the first listed on a tie); the
// shift is bilinear in the four surrounding nodes. A position on a north or west edge uses the last
// row or column pair. Sub-grids of fewer than two rows or two columns have no cell to interpolate
// in and are refused.
//
// Reading checks every count, increment and extent against the size of the file before
// allocating, so a hostile file is refused with a message and never makes the reader allocate
// more than the file could hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "geodesy/geocentric.h"

namespace varnel {

// A grid that cannot be read or built; the message is for the user.
class Ntv2Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Ntv2SubGrid {
  std::string name;
  std::string parent = "NONE";
  double sLat = 0, nLat = 0;    // seconds, south < north
  double eLong = 0, wLong = 0;  // seconds, positive west, so eLong < wLong
  double latInc = 0, longInc = 0;
  int nRows = 0, nCols = 0;
  // nRows·nCols each, row-major, row 0 at sLat, column 0 at eLong.
  std::vector<float> latShift, lonShift, latAcc, lonAcc;  // seconds; lonShift positive west
};

struct Ntv2Grid {
  std::string fromDatum, toDatum;
  double majorFrom = 0, minorFrom = 0, majorTo = 0, minorTo = 0;
  std::vector<Ntv2SubGrid> subGrids;
};

struct Ntv2Dims {
  int rows = 0, cols = 0;
};
// round((nLat − sLat)/latInc) + 1 rows and round((wLong − eLong)/longInc) + 1 columns; empty for
// non-finite values, non-positive increments, inverted bounds or more than 2^31 nodes.
std::optional<Ntv2Dims> subGridDims(double sLat, double nLat, double eLong, double wLong, double latInc,
                                    double longInc);

// A sub-grid from its bounds, increments and node arrays (accuracies default to 0). Throws
// Ntv2Error "NTv2 subgrid node count mismatch: expected {count} (={rows}×{cols}), got {a}/{b}"
// when an array's length is wrong, and for bounds that give no grid of at least 2 × 2 nodes.
Ntv2SubGrid makeSubGrid(std::string name, std::string parent, double sLat, double nLat, double eLong, double wLong,
                        double latInc, double longInc, std::vector<float> latShift, std::vector<float> lonShift,
                        std::vector<float> latAcc = {}, std::vector<float> lonAcc = {});

// A grid from GDA94 to GDA2020 with GRS80 axes for both.
Ntv2Grid gdaGrid(std::vector<Ntv2SubGrid> subGrids);

// A shift in seconds of arc: latitude, and longitude positive WEST.
struct Ntv2Shift {
  double latSec = 0;
  double lonWestSec = 0;
};
// The sub-grid that interpolates at (lat, lon) in degrees (longitude east positive), or null
// outside every sub-grid.
const Ntv2SubGrid* findSubGrid(const Ntv2Grid& grid, double lat, double lon);

// The shift at (lat, lon) in degrees (longitude east positive), or empty outside every sub-grid.
std::optional<Ntv2Shift> interpolateShift(const Ntv2Grid& grid, double lat, double lon);

// The position moved by the grid (FROM datum to TO datum); outside coverage the input unchanged,
// so that a caller can fall back. Height unchanged.
Geodetic ntv2Forward(const Ntv2Grid& grid, const Geodetic& g);
// The position on the FROM datum that ntv2Forward moves to `g`, by fixed-point iteration until
// both coordinates change by less than `toleranceSec` (at most `iterations` steps). Height
// unchanged.
Geodetic ntv2Inverse(const Ntv2Grid& grid, const Geodetic& g, double toleranceSec = 1e-6, int iterations = 10);

// The file bytes, little-endian, VERSION "VN_v1.0", CREATED/UPDATED "00000000", no end record.
std::string encodeNtv2(const Ntv2Grid& grid);
// The grid of a .gsb file's bytes. Throws Ntv2Error with the reason.
Ntv2Grid parseNtv2(std::string_view bytes);
// Reads and parses a .gsb file; throws Ntv2Error ("Could not open {path}", "Could not read {path}",
// or the reader's message).
Ntv2Grid loadNtv2File(const std::string& path);

}  // namespace varnel
