// varnel-cli geo: projection, datum and geodesic filters over standard input.
#include <cctype>
#include <charconv>
#include <cmath>
#include <iostream>
#include <optional>
#include <string>

#include "cli/cli.h"
#include "cli/geo_lines.h"
#include "geodesy/datum.h"
#include "geodesy/factors.h"
#include "geodesy/geodesic.h"
#include "geodesy/ntv2.h"
#include "geodesy/tm.h"
#include "geom/fixed.h"

namespace varnel::cli {

namespace {

// Options shared by the geo subcommands.
struct GeoOptions {
  // Set by --zone. When it is empty, fwd takes the zone from each line's longitude, while inv and
  // factors refuse to run.
  std::optional<int> zone;
  bool wgs84 = false;
  // Set by --north, which only inv accepts; the default is the southern hemisphere.
  bool north = false;
};

// The whole text must be a decimal integer from 1 to 60: "56" gives 56, while "56a", " 56", "+56"
// and "0" give nullopt.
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
  // Starts at 1 because args[0] is the subcommand. A flag the caller does not allow, or --zone
  // with no following word, reaches the last branch and returns false without a message; only a
  // bad zone value writes one.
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

// Turns the count of refused lines into the exit status: 0 gives kOk, 1 gives "1 line could not be
// converted" and kFailed, and 3 gives "3 lines".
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
  // The callback returns an empty string for a converted line and a reason otherwise, and
  // filterLines's result goes to finish as the refused count. Without --zone each line gets the
  // zone of its own longitude; MGA is used unless --wgs84 is given, and the output is "E N ZONE".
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

// geo datum --from GDA94|GDA2020 --to GDA2020|GDA94 [--grid FILE.gsb]
int geoDatum(const std::vector<std::string>& args, Streams& io) {
  std::string from, to, gridPath;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Every option needs a value, so a trailing flag without one is a usage error.
    if (i + 1 >= args.size()) return usage(io);
    if (a == "--from") from = args[++i];
    else if (a == "--to") to = args[++i];
    else if (a == "--grid") gridPath = args[++i];
    else return usage(io);
  }
  // Only the two directions between GDA94 and GDA2020 are accepted. A missing --from or --to
  // leaves its string empty and fails here.
  const bool to2020 = from == "GDA94" && to == "GDA2020";
  if (!to2020 && !(from == "GDA2020" && to == "GDA94")) {
    io.err << "varnel-cli: geo datum takes --from GDA94 --to GDA2020 or --from GDA2020 --to GDA94\n";
    return usage(io);
  }
  std::optional<Ntv2Grid> grid;
  bool gridForward = true;
  if (!gridPath.empty()) {
    grid = loadNtv2File(gridPath);
    auto upper = [](std::string t) {
      for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return t;
    };
    // The grid's datum names are compared in upper case, so a grid labelled "gda94" to "gda2020"
    // still counts as forward.
    const std::string gf = upper(grid->fromDatum), gt = upper(grid->toDatum);
    if (gf == "GDA94" && gt == "GDA2020") gridForward = true;
    else if (gf == "GDA2020" && gt == "GDA94") gridForward = false;
    else return failure(io, "the grid shifts " + grid->fromDatum + " to " + grid->toDatum + ", not between GDA94 and GDA2020");
  }
  // The grid runs in its own direction when that matches the request, and in reverse otherwise: a
  // GDA94-to-GDA2020 grid with --from GDA2020 --to GDA94 gives false, so ntv2Inverse is used.
  const bool useForward = to2020 == gridForward;
  std::size_t fallback = 0;
  auto refused = filterLines(io.in, io.out, io.err, 2, 2, "LAT LON", [&](const double* v, int, std::string& out) {
    if (std::fabs(v[0]) > 90) return std::string("latitude beyond 90 degrees");
    const Geodetic g{v[0], v[1], 0};
    Geodetic t;
    // Points the grid does not cover fall back to the 7-parameter transformation and are counted
    // for the note. Without a grid, every point uses it and none are counted. Fallback lines are
    // converted, not refused.
    if (grid && interpolateShift(*grid, g.lat, g.lon)) {
      t = useForward ? ntv2Forward(*grid, g) : ntv2Inverse(*grid, g);
    } else {
      if (grid) ++fallback;
      t = to2020 ? gda94ToGda2020(g) : gda2020ToGda94(g);
    }
    appendShortest(out, t.lat);
    out += ' ';
    appendShortest(out, t.lon);
    return std::string();
  });
  if (fallback > 0)
    io.err << "varnel-cli: note: " << fallback << " line" << (fallback == 1 ? "" : "s")
           << " outside the grid used the 7-parameter transformation\n";
  return finish(refused, io);
}

// geo factors --zone Z: "E N [RL]" to "K CONVERGENCE COMBINED".
int geoFactors(const std::vector<std::string>& args, Streams& io) {
  GeoOptions o;
  if (!parseOptions(args, true, false, false, o, io)) return usage(io);
  if (!o.zone) {
    io.err << "varnel-cli: geo factors needs --zone\n";
    return usage(io);
  }
  const int zone = *o.zone;
  auto refused = filterLines(io.in, io.out, io.err, 2, 3, "E N [RL]", [&](const double* v, int count, std::string& out) {
    // mgaGridFactors is given the northing first and the easting second, the reverse of the input
    // order; RL defaults to 0 when the line has only two numbers.
    const GridFactors f = mgaGridFactors(v[1], v[0], zone, count > 2 ? v[2] : 0.0);
    if (!std::isfinite(f.scaleFactor) || !std::isfinite(f.combined)) return std::string("no factors at this position");
    appendShortest(out, f.scaleFactor);
    out += ' ';
    appendShortest(out, f.convergence);
    out += ' ';
    appendShortest(out, f.combined);
    return std::string();
  });
  return finish(refused, io);
}

// geo inverse: "LAT1 LON1 LAT2 LON2" to "DISTANCE AZIMUTH1 AZIMUTH2" (Vincenty on GRS80).
int geoGeodesicInverse(const std::vector<std::string>& args, Streams& io) {
  // Only the bare subcommand is allowed; this filter takes no options.
  if (args.size() != 1) return usage(io);
  auto refused = filterLines(io.in, io.out, io.err, 4, 4, "LAT1 LON1 LAT2 LON2", [&](const double* v, int, std::string& out) {
    if (std::fabs(v[0]) > 90 || std::fabs(v[2]) > 90) return std::string("latitude beyond 90 degrees");
    const auto r = vincentyInverse(v[0], v[1], v[2], v[3]);
    if (!r) return std::string("did not converge (nearly antipodal points)");
    appendShortest(out, r->distance);
    out += ' ';
    appendShortest(out, r->initialBearing);
    out += ' ';
    appendShortest(out, r->finalBearing);
    return std::string();
  });
  return finish(refused, io);
}

}  // namespace

// "inv" is the grid-to-geographic inverse and "inverse" is the geodesic inverse between two
// points. Any other subcommand, or none, prints the usage text.
int cmdGeo(const std::vector<std::string>& args, Streams& io) {
  if (args.empty()) return usage(io);
  const std::string& sub = args[0];
  if (sub == "fwd") return geoForward(args, io);
  if (sub == "inv") return geoInverse(args, io);
  if (sub == "datum") return geoDatum(args, io);
  if (sub == "factors") return geoFactors(args, io);
  if (sub == "inverse") return geoGeodesicInverse(args, io);
  return usage(io);
}

}  // namespace varnel::cli
