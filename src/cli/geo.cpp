// varnel-cli geo: projection, datum and geodesic filters over standard input.
#include <charconv>
#include <cmath>
#include <iostream>
#include <optional>
#include <string>

#include "cli/cli.h"
#include "cli/geo_lines.h"
#include "geodesy/tm.h"
#include "geom/fixed.h"

namespace varnel::cli {

namespace {

// Options shared by the geo subcommands.
struct GeoOptions {
  std::optional<int> zone;
  bool wgs84 = false;
  bool north = false;
};

std::optional<int> parseZone(const std::string& text) {
  int z = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), z);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || z < 1 || z > 60) return std::nullopt;
  return z;
}

// Reads the options of a subcommand; returns false (after writing the usage text) on anything not
// allowed here.
bool parseOptions(const std::vector<std::string>& args, bool allowZone, bool allowWgs84, bool allowNorth,
                  GeoOptions& o, Streams& io) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--zone" && allowZone && i + 1 < args.size()) {
      o.zone = parseZone(args[++i]);
      if (!o.zone) {
        io.err << "varnel-cli: --zone takes a zone number from 1 to 60, not \"" << args[i] << "\"\n";
        return false;
      }
    } else if (a == "--wgs84" && allowWgs84) {
      o.wgs84 = true;
    } else if (a == "--north" && allowNorth) {
      o.north = true;
    } else {
      return false;
    }
  }
  return true;
}

int finish(std::size_t refused, Streams& io) {
  if (refused == 0) return kOk;
  io.err << "varnel-cli: " << refused << " line" << (refused == 1 ? "" : "s") << " could not be converted\n";
  return kFailed;
}

int geoForward(const std::vector<std::string>& args, Streams& io) {
  GeoOptions o;
  if (!parseOptions(args, true, true, false, o, io)) return usage(io);
  const bool wgs84 = o.wgs84;
  const std::optional<int> fixedZone = o.zone;
  auto refused = filterLines(io.in, io.out, io.err, 2, 2, "LAT LON", [&](const double* v, int, std::string& out) {
    const double lat = v[0], lon = v[1];
    if (std::fabs(lat) > 90) return std::string("latitude beyond 90 degrees");
    const int zone = fixedZone ? *fixedZone : utmZoneFromLon(lon);
    const UtmCoord g = wgs84 ? utmForward(lat, lon, zone) : mgaForward(lat, lon, zone);
    if (!std::isfinite(g.e) || !std::isfinite(g.n)) return std::string("no grid position");
    appendShortest(out, g.e);
    out += ' ';
    appendShortest(out, g.n);
    out += ' ';
    out += std::to_string(zone);
    return std::string();
  });
  return finish(refused, io);
}

int geoInverse(const std::vector<std::string>& args, Streams& io) {
  GeoOptions o;
  if (!parseOptions(args, true, true, true, o, io)) return usage(io);
  if (!o.zone) {
    io.err << "varnel-cli: geo inv needs --zone\n";
    return usage(io);
  }
  const int zone = *o.zone;
  const bool southern = !o.north, wgs84 = o.wgs84;
  auto refused = filterLines(io.in, io.out, io.err, 2, 2, "E N", [&](const double* v, int, std::string& out) {
    const GeoCoord g = wgs84 ? utmInverse(v[0], v[1], zone, southern) : mgaInverse(v[0], v[1], zone, southern);
    if (!std::isfinite(g.lat) || !std::isfinite(g.lon)) return std::string("no geographic position");
    appendShortest(out, g.lat);
    out += ' ';
    appendShortest(out, g.lon);
    return std::string();
  });
  return finish(refused, io);
}

}  // namespace

int cmdGeo(const std::vector<std::string>& args, Streams& io) {
  if (args.empty()) return usage(io);
  const std::string& sub = args[0];
  if (sub == "fwd") return geoForward(args, io);
  if (sub == "inv") return geoInverse(args, io);
  return usage(io);
}

}  // namespace varnel::cli
