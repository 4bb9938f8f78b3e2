/*
 * Builds, queries, writes and reads NTv2 datum-shift grids, whose bounds and shifts are in seconds
 * of arc with longitude positive west. subGridDims and makeSubGrid check that bounds, increments
 * and node arrays agree. findSubGrid picks the finest subgrid containing a point, interpolateShift
 * interpolates bilinearly within it, and ntv2Forward and ntv2Inverse apply or undo the shift.
 * encodeNtv2 writes the 16-byte-record binary layout in little-endian order. parseFrom reads that
 * layout in either byte order through a fetch callback, so parseNtv2 (bytes in memory) and
 * loadNtv2File (a file read piece by piece) share one parser that throws Ntv2Error on bad input.
 */
#include "geodesy/ntv2.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>

#include "geodesy/ellipsoid.h"

namespace varnel {

namespace {

// Every header record is 16 bytes, an 8-byte name and an 8-byte value; each node record is four
// 4-byte floats, also 16 bytes.
constexpr std::size_t kRec = 16;
// Overview and subgrid headers are both 11 records, 176 bytes.
constexpr std::size_t kHeader = 11 * kRec;

}  // namespace

std::optional<Ntv2Dims> subGridDims(double sLat, double nLat, double eLong, double wLong, double latInc,
                                    double longInc) {
  for (double v : {sLat, nLat, eLong, wLong, latInc, longInc})
    if (!std::isfinite(v)) return std::nullopt;
  // Increments must be positive and north and west bounds no smaller than south and east; equal
  // bounds give a single row or column.
  if (latInc <= 0 || longInc <= 0 || nLat < sLat || wLong < eLong) return std::nullopt;
  // Counts include both edges and are rounded, so bounds that are not an exact multiple of the
  // increment still give a whole count; sLat 0, nLat 3600 and latInc 60 give 61 rows.
  const double rows = std::round((nLat - sLat) / latInc) + 1;
  const double cols = std::round((wLong - eLong) / longInc) + 1;
  // Rows, columns and their product must each fit a 32-bit int, the width of GS_COUNT and of the
  // returned dimensions.
  if (rows > 2147483647.0 || cols > 2147483647.0 || rows * cols > 2147483647.0) return std::nullopt;
  return Ntv2Dims{static_cast<int>(rows), static_cast<int>(cols)};
}

Ntv2SubGrid makeSubGrid(std::string name, std::string parent, double sLat, double nLat, double eLong, double wLong,
                        double latInc, double longInc, std::vector<float> latShift, std::vector<float> lonShift,
                        std::vector<float> latAcc, std::vector<float> lonAcc) {
  const auto dims = subGridDims(sLat, nLat, eLong, wLong, latInc, longInc);
  if (!dims) throw Ntv2Error("NTv2 subgrid " + name + ": bounds and increments describe no grid");
  // Interpolation needs a cell of four nodes, so fewer than 2 rows or 2 columns is refused.
  if (dims->rows < 2 || dims->cols < 2)
    throw Ntv2Error("NTv2 subgrid " + name + ": needs at least 2 rows and 2 columns of nodes");
  const std::size_t count = static_cast<std::size_t>(dims->rows) * static_cast<std::size_t>(dims->cols);
  // Missing accuracy arrays become zeros of the right length, while accuracy arrays that are given
  // must match the node count exactly.
  if (latAcc.empty()) latAcc.assign(count, 0.0f);
  if (lonAcc.empty()) lonAcc.assign(count, 0.0f);
  const auto mismatch = [&](std::size_t a, std::size_t b) {
    throw Ntv2Error("NTv2 subgrid node count mismatch: expected " + std::to_string(count) + " (=" +
                    std::to_string(dims->rows) + "\xC3\x97" + std::to_string(dims->cols) + "), got " +
                    std::to_string(a) + "/" + std::to_string(b));
  };
  if (latShift.size() != count || lonShift.size() != count) mismatch(latShift.size(), lonShift.size());
  if (latAcc.size() != count || lonAcc.size() != count) mismatch(latAcc.size(), lonAcc.size());
  Ntv2SubGrid g;
  g.name = std::move(name);
  g.parent = std::move(parent);
  g.sLat = sLat;
  g.nLat = nLat;
  g.eLong = eLong;
  g.wLong = wLong;
  g.latInc = latInc;
  g.longInc = longInc;
  g.nRows = dims->rows;
  g.nCols = dims->cols;
  g.latShift = std::move(latShift);
  g.lonShift = std::move(lonShift);
  g.latAcc = std::move(latAcc);
  g.lonAcc = std::move(lonAcc);
  return g;
}

Ntv2Grid gdaGrid(std::vector<Ntv2SubGrid> subGrids) {
  Ntv2Grid g;
  // Sets the grid's own direction to GDA94 to GDA2020, with GRS80 axes on both sides.
  g.fromDatum = "GDA94";
  g.toDatum = "GDA2020";
  g.majorFrom = g.majorTo = GRS80.a;
  g.minorFrom = g.minorTo = GRS80.b();
  g.subGrids = std::move(subGrids);
  return g;
}

const Ntv2SubGrid* findSubGrid(const Ntv2Grid& grid, double lat, double lon) {
  if (!std::isfinite(lat) || !std::isfinite(lon)) return nullptr;
  // Converts to NTv2 seconds, with longitude positive west, to match the subgrid bounds.
  const double latSec = lat * 3600.0, lonWestSec = -lon * 3600.0;
  const Ntv2SubGrid* best = nullptr;
  for (const auto& s : grid.subGrids) {
    // Bounds are inclusive, so a point on a shared edge lies in every subgrid touching it.
    if (latSec < s.sLat || latSec > s.nLat || lonWestSec < s.eLong || lonWestSec > s.wLong) continue;
    // The finest latitude spacing wins; among equal spacings the earliest subgrid in the list is
    // kept.
    if (!best || s.latInc < best->latInc) best = &s;
  }
  return best;
}

std::optional<Ntv2Shift> interpolateShift(const Ntv2Grid& grid, double lat, double lon) {
  const Ntv2SubGrid* best = findSubGrid(grid, lat, lon);
  if (!best) return std::nullopt;
  const double latSec = lat * 3600.0, lonWestSec = -lon * 3600.0;
  const Ntv2SubGrid& s = *best;
  // Gives the fractional row and column counted from the south and east edges; a point 195 seconds
  // north of sLat with latInc 60 gives fr 3.25, so r0 is 3 and dr is 0.25.
  const double fr = (latSec - s.sLat) / s.latInc, fc = (lonWestSec - s.eLong) / s.longInc;
  // Clamping to the last full cell lets a point exactly on the north or west bound use the cell
  // before it with a fraction of 1, so it never reads past the array.
  const int r0 = std::clamp(static_cast<int>(std::floor(fr)), 0, s.nRows - 2);
  const int c0 = std::clamp(static_cast<int>(std::floor(fc)), 0, s.nCols - 2);
  const double dr = fr - r0, dc = fc - c0;
  // Nodes are stored row by row from the south, and within a row from the east; i10 is the node
  // one row north of i00.
  const std::size_t i00 = static_cast<std::size_t>(r0) * static_cast<std::size_t>(s.nCols) + static_cast<std::size_t>(c0);
  const std::size_t i10 = i00 + static_cast<std::size_t>(s.nCols);
  // Interpolates along the row on both rows first and then between the rows, working in double
  // precision from the float nodes.
  const auto bilinear = [&](const std::vector<float>& a) {
    const double top = a[i00] + (static_cast<double>(a[i00 + 1]) - a[i00]) * dc;
    const double bottom = a[i10] + (static_cast<double>(a[i10 + 1]) - a[i10]) * dc;
    return top + (bottom - top) * dr;
  };
  return Ntv2Shift{bilinear(s.latShift), bilinear(s.lonShift)};
}

Geodetic ntv2Forward(const Ntv2Grid& grid, const Geodetic& g) {
  const auto s = interpolateShift(grid, g.lat, g.lon);
  // Outside every subgrid the position comes back unchanged.
  if (!s) return g;
  return {g.lat + s->latSec / 3600.0, g.lon - s->lonWestSec / 3600.0, g.h};
}

// Finds the source point whose forward shift lands on g by fixed-point iteration: each step
// subtracts, from g, the shift interpolated at the current estimate.
Geodetic ntv2Inverse(const Ntv2Grid& grid, const Geodetic& g, double toleranceSec, int iterations) {
  Geodetic est = g;
  for (int i = 0; i < iterations; ++i) {
    const auto s = interpolateShift(grid, est.lat, est.lon);
    // Leaving the grid stops the iteration at the last estimate; on the first step that is g
    // itself.
    if (!s) return est;
    const Geodetic next{g.lat - s->latSec / 3600.0, g.lon + s->lonWestSec / 3600.0, g.h};
    // Stops once both coordinates change by less than toleranceSec seconds of arc; otherwise the
    // latest estimate is returned after the given number of steps.
    const bool done = std::fabs(next.lat - est.lat) * 3600.0 < toleranceSec &&
                      std::fabs(next.lon - est.lon) * 3600.0 < toleranceSec;
    est = next;
    if (done) break;
  }
  return est;
}

// ---- Writing ----

namespace {

void putBytes(std::string& out, const void* p, std::size_t n) {
  const char* c = static_cast<const char*>(p);
  // Output is little-endian whatever the host: a big-endian host emits the bytes in reverse order.
  if constexpr (std::endian::native == std::endian::little) {
    out.append(c, n);
  } else {
    for (std::size_t i = n; i-- > 0;) out += c[i];
  }
}

void putName(std::string& out, const char* name) {
  char buf[8];
  std::memset(buf, ' ', 8);
  // Names are truncated or space-padded to exactly 8 bytes.
  std::memcpy(buf, name, std::min<std::size_t>(8, std::strlen(name)));
  out.append(buf, 8);
}

void recInt(std::string& out, const char* name, std::int32_t v) {
  putName(out, name);
  putBytes(out, &v, 4);
  // A 4-byte integer is followed by four zero bytes to fill its 8-byte value field.
  out.append(4, '\0');
}

void recDouble(std::string& out, const char* name, double v) {
  putName(out, name);
  putBytes(out, &v, 8);
}

void recText(std::string& out, const char* name, const std::string& v) {
  putName(out, name);
  char buf[8];
  std::memset(buf, ' ', 8);
  // Text values are likewise truncated or space-padded to 8 bytes.
  std::memcpy(buf, v.data(), std::min<std::size_t>(8, v.size()));
  out.append(buf, 8);
}

}  // namespace

std::string encodeNtv2(const Ntv2Grid& grid) {
  std::size_t nodes = 0;
  for (const auto& s : grid.subGrids) nodes += s.latShift.size();
  std::string out;
  // The reserve covers the overview, one header per subgrid, and 16 bytes per node.
  out.reserve(kHeader * (1 + grid.subGrids.size()) + nodes * kRec);
  // Both record counts are 11; the reader checks them and also uses the first one to detect byte
  // order.
  recInt(out, "NUM_OREC", 11);
  recInt(out, "NUM_SREC", 11);
  recInt(out, "NUM_FILE", static_cast<std::int32_t>(grid.subGrids.size()));
  recText(out, "GS_TYPE", "SECONDS");
  recText(out, "VERSION", "VN_v1.0");
  recText(out, "SYSTEM_F", grid.fromDatum);
  recText(out, "SYSTEM_T", grid.toDatum);
  recDouble(out, "MAJOR_F", grid.majorFrom);
  recDouble(out, "MINOR_F", grid.minorFrom);
  recDouble(out, "MAJOR_T", grid.majorTo);
  recDouble(out, "MINOR_T", grid.minorTo);
  for (const auto& s : grid.subGrids) {
    recText(out, "SUB_NAME", s.name);
    recText(out, "PARENT", s.parent);
    // Creation and update records carry fixed text; the parser here skips both.
    recText(out, "CREATED", "00000000");
    recText(out, "UPDATED", "00000000");
    recDouble(out, "S_LAT", s.sLat);
    recDouble(out, "N_LAT", s.nLat);
    recDouble(out, "E_LONG", s.eLong);
    recDouble(out, "W_LONG", s.wLong);
    recDouble(out, "LAT_INC", s.latInc);
    recDouble(out, "LONG_INC", s.longInc);
    // GS_COUNT and the node loop follow latShift.size(). lonShift must be at least as long, and
    // positions beyond the end of a shorter accuracy array are written as zeros.
    recInt(out, "GS_COUNT", static_cast<std::int32_t>(s.latShift.size()));
    for (std::size_t i = 0; i < s.latShift.size(); ++i) {
      const float v[4] = {s.latShift[i], s.lonShift[i], i < s.latAcc.size() ? s.latAcc[i] : 0.0f,
                          i < s.lonAcc.size() ? s.lonAcc[i] : 0.0f};
      for (float f : v) putBytes(out, &f, 4);
    }
  }
  return out;
}

// ---- Reading ----

namespace {

// Reads the file through `fetch` (bytes at an offset), so a file on disk is decoded in blocks
// straight into the node arrays without holding all of its bytes at once.
class Reader {
 public:
  using Fetch = std::function<void(std::size_t at, std::size_t n, char* dst)>;
  Reader(std::size_t size, Fetch fetch, bool bigEndian) : size_(size), fetch_(std::move(fetch)), big_(bigEndian) {}

  // Returns the bytes left from at, or 0 past the end, so callers never get a wrapped count.
  std::size_t remaining(std::size_t at) const { return at <= size_ ? size_ - at : 0; }

  void need(std::size_t at, std::size_t n) const {
    // Written as a subtraction so that at + n cannot overflow.
    if (at > size_ || size_ - at < n) throw Ntv2Error("NTv2 grid is truncated");
  }
  // Loads the 11-record header block at `at`; the rec* accessors read from it.
  void header(std::size_t at) {
    need(at, kHeader);
    fetch_(at, kHeader, hdr_);
  }
  // Record k's value starts 8 bytes into the record, after its name.
  std::int32_t recInt(int k) const { return value<std::int32_t>(k * kRec + 8); }
  double recDouble(int k) const { return value<double>(k * kRec + 8); }
  std::string recText(int k) const {
    std::string s(hdr_ + k * kRec + 8, 8);
    // NUL bytes are treated as spaces and both ends are trimmed; an all-blank value gives an empty
    // string.
    for (char& c : s)
      if (c == '\0') c = ' ';
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
  }
  // Reads n node records starting at `at`; false when a shift is not a finite number (then `bad`
  // is its index).
  bool nodes(std::size_t at, std::size_t n, Ntv2SubGrid& s, std::size_t& bad) {
    s.latShift.resize(n);
    s.lonShift.resize(n);
    s.latAcc.resize(n);
    s.lonAcc.resize(n);
    // Swaps when the file's byte order differs from the host's.
    const bool swap = big_ == (std::endian::native == std::endian::little);
    // Nodes are fetched 16384 at a time (256 KiB), so the buffer stays small however large the
    // grid is.
    constexpr std::size_t kBlockNodes = 16384;
    std::vector<char> block(std::min(n, kBlockNodes) * kRec);
    for (std::size_t done = 0; done < n;) {
      const std::size_t m = std::min(n - done, kBlockNodes);
      fetch_(at + done * kRec, m * kRec, block.data());
      const char* p = block.data();
      for (std::size_t j = 0; j < m; ++j, p += kRec) {
        const std::size_t i = done + j;
        std::uint32_t u[4];
        std::memcpy(u, p, 16);
        if (swap)
          for (auto& w : u) w = __builtin_bswap32(w);
        float f[4];
        std::memcpy(f, u, 16);
        // Only the two shifts must be finite; accuracy values are stored as read.
        if (!std::isfinite(f[0]) || !std::isfinite(f[1])) {
          bad = i;
          return false;
        }
        s.latShift[i] = f[0];
        s.lonShift[i] = f[1];
        s.latAcc[i] = f[2];
        s.lonAcc[i] = f[3];
      }
      done += m;
    }
    return true;
  }

 private:
  template <class T>
  T value(std::size_t off) const {
    unsigned char buf[sizeof(T)];
    std::memcpy(buf, hdr_ + off, sizeof(T));
    // Reverses the bytes when the file's byte order differs from the host's, as for nodes.
    if (big_ == (std::endian::native == std::endian::little)) std::reverse(buf, buf + sizeof(T));
    T v;
    std::memcpy(&v, buf, sizeof(T));
    return v;
  }

  // Total byte length of the source; every range check measures against it.
  std::size_t size_;
  Fetch fetch_;
  bool big_;
  // Holds the most recently loaded header; the rec accessors read only from it.
  char hdr_[kHeader] = {};
};

std::string upper(std::string s) {
  // Casts to unsigned char before std::toupper, as that function requires for bytes above 127.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

namespace {

Ntv2Grid parseFrom(std::size_t size, const Reader::Fetch& fetch) {
  const char* notNtv2 = "Not an NTv2 grid (NUM_OREC \xE2\x89\xA0 11 in either byte order)";
  // Fewer than 12 bytes cannot hold the first record's value.
  if (size < 12) throw Ntv2Error(notNtv2);
  bool big;
  {
    char b[4];
    // Bytes 8 to 11 are NUM_OREC's value. Read as little-endian, 11 means a little-endian file,
    // and 11 after a byte swap means a big-endian one.
    fetch(8, 4, b);
    std::uint32_t le;
    std::memcpy(&le, b, 4);
    if constexpr (std::endian::native == std::endian::big) le = __builtin_bswap32(le);
    if (le == 11) big = false;
    else if (__builtin_bswap32(le) == 11) big = true;
    else throw Ntv2Error(notNtv2);
  }
  Reader r(size, fetch, big);
  r.header(0);
  // Checked again through the Reader, which has also confirmed that the whole 176-byte header is
  // present.
  if (r.recInt(0) != 11) throw Ntv2Error("NTv2 overview record count unexpected");
  if (r.recInt(1) != 11) throw Ntv2Error("NTv2 subgrid record count unexpected");
  const std::int32_t numFile = r.recInt(2);
  const std::string gsType = r.recText(3);
  // Only shifts in seconds are supported, compared without regard to case; record 4 is not read.
  if (upper(gsType) != "SECONDS") throw Ntv2Error("NTv2 GS_TYPE " + gsType + " unsupported (only SECONDS)");
  if (numFile < 1) throw Ntv2Error("NTv2 grid has no subgrids");
  // Each subgrid needs at least its own header after the overview, which bounds numFile before the
  // reserve below.
  if (static_cast<std::size_t>(numFile) > r.remaining(kHeader) / kHeader) throw Ntv2Error("NTv2 grid is truncated");

  Ntv2Grid g;
  g.fromDatum = r.recText(5);
  g.toDatum = r.recText(6);
  g.majorFrom = r.recDouble(7);
  g.minorFrom = r.recDouble(8);
  g.majorTo = r.recDouble(9);
  g.minorTo = r.recDouble(10);
  g.subGrids.reserve(static_cast<std::size_t>(numFile));

  std::size_t at = kHeader;
  for (std::int32_t k = 0; k < numFile; ++k) {
    r.header(at);
    Ntv2SubGrid s;
    // Records 2 and 3 (creation and update) are skipped.
    s.name = r.recText(0);
    s.parent = r.recText(1);
    s.sLat = r.recDouble(4);
    s.nLat = r.recDouble(5);
    s.eLong = r.recDouble(6);
    s.wLong = r.recDouble(7);
    s.latInc = r.recDouble(8);
    s.longInc = r.recDouble(9);
    const std::int32_t count = r.recInt(10);
    const std::string label = "NTv2 subgrid " + s.name + ": ";
    const auto dims = subGridDims(s.sLat, s.nLat, s.eLong, s.wLong, s.latInc, s.longInc);
    if (!dims) throw Ntv2Error(label + "bounds and increments describe no grid");
    // The product is formed in long long; a negative or wrong GS_COUNT fails here.
    if (static_cast<long long>(dims->rows) * dims->cols != count)
      throw Ntv2Error(label + "GS_COUNT " + std::to_string(count) + " \xE2\x89\xA0 " + std::to_string(dims->rows) +
                      "\xC3\x97" + std::to_string(dims->cols));
    if (dims->rows < 2 || dims->cols < 2) throw Ntv2Error(label + "needs at least 2 rows and 2 columns of nodes");
    at += kHeader;
    const auto n = static_cast<std::size_t>(count);
    // Compared by division so that count × 16 cannot overflow.
    if (n > r.remaining(at) / kRec) throw Ntv2Error("NTv2 grid is truncated");
    s.nRows = dims->rows;
    s.nCols = dims->cols;
    std::size_t bad = 0;
    // The bad node is reported counting from 1.
    if (!r.nodes(at, n, s, bad)) throw Ntv2Error(label + "node " + std::to_string(bad + 1) + " holds no number");
    at += n * kRec;
    g.subGrids.push_back(std::move(s));
  }
  return g;
}

}  // namespace

Ntv2Grid parseNtv2(std::string_view bytes) {
  // Every fetch stays in range, because parseFrom checks the size before each read it makes.
  return parseFrom(bytes.size(), [bytes](std::size_t at, std::size_t n, char* dst) {
    std::memcpy(dst, bytes.data() + at, n);
  });
}

Ntv2Grid loadNtv2File(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw Ntv2Error("Could not open " + path);
  // Closes the file on every exit, including a thrown Ntv2Error.
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{f};
  long size = -1;
  // The size comes from seeking to the end, which leaves the file position there.
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size < 0) throw Ntv2Error("Could not read " + path);
  // Sequential reads need no seek; a seek is done only when the reader jumps.
  long pos = -1;
  return parseFrom(static_cast<std::size_t>(size), [&](std::size_t at, std::size_t n, char* dst) {
    if (pos != static_cast<long>(at) && std::fseek(f, static_cast<long>(at), SEEK_SET) != 0)
      throw Ntv2Error("Could not read " + path);
    if (std::fread(dst, 1, n, f) != n) throw Ntv2Error("Could not read " + path);
    pos = static_cast<long>(at + n);
  });
}

}  // namespace varnel
