#include "geodesy/ntv2.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "geodesy/ellipsoid.h"

namespace varnel {

namespace {

constexpr std::size_t kRec = 16;
constexpr std::size_t kHeader = 11 * kRec;

}  // namespace

std::optional<Ntv2Dims> subGridDims(double sLat, double nLat, double eLong, double wLong, double latInc,
                                    double longInc) {
  for (double v : {sLat, nLat, eLong, wLong, latInc, longInc})
    if (!std::isfinite(v)) return std::nullopt;
  if (latInc <= 0 || longInc <= 0 || nLat < sLat || wLong < eLong) return std::nullopt;
  const double rows = std::round((nLat - sLat) / latInc) + 1;
  const double cols = std::round((wLong - eLong) / longInc) + 1;
  if (rows > 2147483647.0 || cols > 2147483647.0 || rows * cols > 2147483647.0) return std::nullopt;
  return Ntv2Dims{static_cast<int>(rows), static_cast<int>(cols)};
}

Ntv2SubGrid makeSubGrid(std::string name, std::string parent, double sLat, double nLat, double eLong, double wLong,
                        double latInc, double longInc, std::vector<float> latShift, std::vector<float> lonShift,
                        std::vector<float> latAcc, std::vector<float> lonAcc) {
  const auto dims = subGridDims(sLat, nLat, eLong, wLong, latInc, longInc);
  if (!dims) throw Ntv2Error("NTv2 subgrid " + name + ": bounds and increments describe no grid");
  if (dims->rows < 2 || dims->cols < 2)
    throw Ntv2Error("NTv2 subgrid " + name + ": needs at least 2 rows and 2 columns of nodes");
  const std::size_t count = static_cast<std::size_t>(dims->rows) * static_cast<std::size_t>(dims->cols);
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
  g.fromDatum = "GDA94";
  g.toDatum = "GDA2020";
  g.majorFrom = g.majorTo = GRS80.a;
  g.minorFrom = g.minorTo = GRS80.b();
  g.subGrids = std::move(subGrids);
  return g;
}

const Ntv2SubGrid* findSubGrid(const Ntv2Grid& grid, double lat, double lon) {
  if (!std::isfinite(lat) || !std::isfinite(lon)) return nullptr;
  const double latSec = lat * 3600.0, lonWestSec = -lon * 3600.0;
  const Ntv2SubGrid* best = nullptr;
  for (const auto& s : grid.subGrids) {
    if (latSec < s.sLat || latSec > s.nLat || lonWestSec < s.eLong || lonWestSec > s.wLong) continue;
    if (!best || s.latInc < best->latInc) best = &s;
  }
  return best;
}

std::optional<Ntv2Shift> interpolateShift(const Ntv2Grid& grid, double lat, double lon) {
  const Ntv2SubGrid* best = findSubGrid(grid, lat, lon);
  if (!best) return std::nullopt;
  const double latSec = lat * 3600.0, lonWestSec = -lon * 3600.0;
  const Ntv2SubGrid& s = *best;
  const double fr = (latSec - s.sLat) / s.latInc, fc = (lonWestSec - s.eLong) / s.longInc;
  const int r0 = std::clamp(static_cast<int>(std::floor(fr)), 0, s.nRows - 2);
  const int c0 = std::clamp(static_cast<int>(std::floor(fc)), 0, s.nCols - 2);
  const double dr = fr - r0, dc = fc - c0;
  const std::size_t i00 = static_cast<std::size_t>(r0) * static_cast<std::size_t>(s.nCols) + static_cast<std::size_t>(c0);
  const std::size_t i10 = i00 + static_cast<std::size_t>(s.nCols);
  const auto bilinear = [&](const std::vector<float>& a) {
    const double top = a[i00] + (static_cast<double>(a[i00 + 1]) - a[i00]) * dc;
    const double bottom = a[i10] + (static_cast<double>(a[i10 + 1]) - a[i10]) * dc;
    return top + (bottom - top) * dr;
  };
  return Ntv2Shift{bilinear(s.latShift), bilinear(s.lonShift)};
}

Geodetic ntv2Forward(const Ntv2Grid& grid, const Geodetic& g) {
  const auto s = interpolateShift(grid, g.lat, g.lon);
  if (!s) return g;
  return {g.lat + s->latSec / 3600.0, g.lon - s->lonWestSec / 3600.0, g.h};
}

Geodetic ntv2Inverse(const Ntv2Grid& grid, const Geodetic& g, double toleranceSec, int iterations) {
  Geodetic est = g;
  for (int i = 0; i < iterations; ++i) {
    const auto s = interpolateShift(grid, est.lat, est.lon);
    if (!s) return est;
    const Geodetic next{g.lat - s->latSec / 3600.0, g.lon + s->lonWestSec / 3600.0, g.h};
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
  if constexpr (std::endian::native == std::endian::little) {
    out.append(c, n);
  } else {
    for (std::size_t i = n; i-- > 0;) out += c[i];
  }
}

void putName(std::string& out, const char* name) {
  char buf[8];
  std::memset(buf, ' ', 8);
  std::memcpy(buf, name, std::min<std::size_t>(8, std::strlen(name)));
  out.append(buf, 8);
}

void recInt(std::string& out, const char* name, std::int32_t v) {
  putName(out, name);
  putBytes(out, &v, 4);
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
  std::memcpy(buf, v.data(), std::min<std::size_t>(8, v.size()));
  out.append(buf, 8);
}

}  // namespace

std::string encodeNtv2(const Ntv2Grid& grid) {
  std::size_t nodes = 0;
  for (const auto& s : grid.subGrids) nodes += s.latShift.size();
  std::string out;
  out.reserve(kHeader * (1 + grid.subGrids.size()) + nodes * kRec);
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
    recText(out, "CREATED", "00000000");
    recText(out, "UPDATED", "00000000");
    recDouble(out, "S_LAT", s.sLat);
    recDouble(out, "N_LAT", s.nLat);
    recDouble(out, "E_LONG", s.eLong);
    recDouble(out, "W_LONG", s.wLong);
    recDouble(out, "LAT_INC", s.latInc);
    recDouble(out, "LONG_INC", s.longInc);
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

class Reader {
 public:
  Reader(std::string_view bytes, bool bigEndian) : b_(bytes), big_(bigEndian) {}

  std::size_t remaining(std::size_t at) const { return at <= b_.size() ? b_.size() - at : 0; }

  void need(std::size_t at, std::size_t n) const {
    if (at > b_.size() || b_.size() - at < n) throw Ntv2Error("NTv2 grid is truncated");
  }
  template <class T>
  T value(std::size_t at) const {
    need(at, sizeof(T));
    unsigned char buf[sizeof(T)];
    std::memcpy(buf, b_.data() + at, sizeof(T));
    const bool swap = big_ == (std::endian::native == std::endian::little);
    if (swap) std::reverse(buf, buf + sizeof(T));
    T v;
    std::memcpy(&v, buf, sizeof(T));
    return v;
  }
  // Record k (0-based) of the header block starting at `base`.
  std::int32_t recInt(std::size_t base, int k) const { return value<std::int32_t>(base + k * kRec + 8); }
  double recDouble(std::size_t base, int k) const { return value<double>(base + k * kRec + 8); }
  std::string recText(std::size_t base, int k) const {
    const std::size_t at = base + k * kRec + 8;
    need(at, 8);
    std::string s(b_.data() + at, 8);
    for (char& c : s)
      if (c == '\0') c = ' ';
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
  }
  // Reads n node records starting at `at` in one pass; false when a shift is not a finite number
  // (then `bad` is its index).
  bool nodes(std::size_t at, std::size_t n, Ntv2SubGrid& s, std::size_t& bad) const {
    s.latShift.resize(n);
    s.lonShift.resize(n);
    s.latAcc.resize(n);
    s.lonAcc.resize(n);
    const char* p = b_.data() + at;
    const bool swap = big_ == (std::endian::native == std::endian::little);
    for (std::size_t i = 0; i < n; ++i, p += kRec) {
      std::uint32_t u[4];
      std::memcpy(u, p, 16);
      if (swap)
        for (auto& w : u) w = __builtin_bswap32(w);
      float f[4];
      std::memcpy(f, u, 16);
      if (!std::isfinite(f[0]) || !std::isfinite(f[1])) {
        bad = i;
        return false;
      }
      s.latShift[i] = f[0];
      s.lonShift[i] = f[1];
      s.latAcc[i] = f[2];
      s.lonAcc[i] = f[3];
    }
    return true;
  }

 private:
  std::string_view b_;
  bool big_;
};

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

Ntv2Grid parseNtv2(std::string_view bytes) {
  if (bytes.size() < 12) throw Ntv2Error("Not an NTv2 grid (NUM_OREC \xE2\x89\xA0 11 in either byte order)");
  bool big;
  {
    std::uint32_t le;
    std::memcpy(&le, bytes.data() + 8, 4);
    if constexpr (std::endian::native == std::endian::big) le = __builtin_bswap32(le);
    if (le == 11) big = false;
    else if (__builtin_bswap32(le) == 11) big = true;
    else throw Ntv2Error("Not an NTv2 grid (NUM_OREC \xE2\x89\xA0 11 in either byte order)");
  }
  const Reader r(bytes, big);
  r.need(0, kHeader);
  if (r.recInt(0, 0) != 11) throw Ntv2Error("NTv2 overview record count unexpected");
  if (r.recInt(0, 1) != 11) throw Ntv2Error("NTv2 subgrid record count unexpected");
  const std::int32_t numFile = r.recInt(0, 2);
  const std::string gsType = r.recText(0, 3);
  if (upper(gsType) != "SECONDS") throw Ntv2Error("NTv2 GS_TYPE " + gsType + " unsupported (only SECONDS)");
  if (numFile < 1) throw Ntv2Error("NTv2 grid has no subgrids");
  if (static_cast<std::size_t>(numFile) > r.remaining(kHeader) / kHeader) throw Ntv2Error("NTv2 grid is truncated");

  Ntv2Grid g;
  g.fromDatum = r.recText(0, 5);
  g.toDatum = r.recText(0, 6);
  g.majorFrom = r.recDouble(0, 7);
  g.minorFrom = r.recDouble(0, 8);
  g.majorTo = r.recDouble(0, 9);
  g.minorTo = r.recDouble(0, 10);
  g.subGrids.reserve(static_cast<std::size_t>(numFile));

  std::size_t at = kHeader;
  for (std::int32_t k = 0; k < numFile; ++k) {
    r.need(at, kHeader);
    Ntv2SubGrid s;
    s.name = r.recText(at, 0);
    s.parent = r.recText(at, 1);
    s.sLat = r.recDouble(at, 4);
    s.nLat = r.recDouble(at, 5);
    s.eLong = r.recDouble(at, 6);
    s.wLong = r.recDouble(at, 7);
    s.latInc = r.recDouble(at, 8);
    s.longInc = r.recDouble(at, 9);
    const std::int32_t count = r.recInt(at, 10);
    const std::string label = "NTv2 subgrid " + s.name + ": ";
    const auto dims = subGridDims(s.sLat, s.nLat, s.eLong, s.wLong, s.latInc, s.longInc);
    if (!dims) throw Ntv2Error(label + "bounds and increments describe no grid");
    if (static_cast<long long>(dims->rows) * dims->cols != count)
      throw Ntv2Error(label + "GS_COUNT " + std::to_string(count) + " \xE2\x89\xA0 " + std::to_string(dims->rows) +
                      "\xC3\x97" + std::to_string(dims->cols));
    if (dims->rows < 2 || dims->cols < 2) throw Ntv2Error(label + "needs at least 2 rows and 2 columns of nodes");
    at += kHeader;
    const auto n = static_cast<std::size_t>(count);
    if (n > r.remaining(at) / kRec) throw Ntv2Error("NTv2 grid is truncated");
    s.nRows = dims->rows;
    s.nCols = dims->cols;
    std::size_t bad = 0;
    if (!r.nodes(at, n, s, bad)) throw Ntv2Error(label + "node " + std::to_string(bad + 1) + " holds no number");
    at += n * kRec;
    g.subGrids.push_back(std::move(s));
  }
  return g;
}

Ntv2Grid loadNtv2File(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw Ntv2Error("Could not open " + path);
  std::string bytes;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(f) : -1;
  ok = ok && size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(size));
    ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  }
  std::fclose(f);
  if (!ok) throw Ntv2Error("Could not read " + path);
  return parseNtv2(bytes);
}

}  // namespace varnel
