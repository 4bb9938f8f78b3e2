/*
 * Drives the `geo` subcommand of varnel-cli in-process through run(), feeding coordinate lines on
 * stdin and reading back the whitespace-separated numbers it prints. Most expected values come
 * from calling the geodesy functions directly (mgaForward, utmForward, gda94ToGda2020,
 * mgaGridFactors), so exact equality checks that the printed text reads back to the very same
 * doubles. Input errors are checked line by line: a bad line is named on stderr with its line
 * number, good lines still print, a summary counts the failures, and the status is 1. Usage
 * mistakes give status 2 and a usage text.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <sstream>

#include "cli/cli.h"
#include "geodesy/datum.h"
#include "geodesy/factors.h"
#include "geodesy/ntv2.h"
#include "geodesy/tm.h"
#include "model/fileio.h"

#include <filesystem>

namespace varnel::cli {
namespace {

// Exit status plus everything the run wrote to stdout and stderr.
struct GeoRun {
  int status;
  std::string out, err;
};

// args is taken by value so prepending "geo" leaves the caller's vector alone; callers pass only
// the subcommand and its options.
GeoRun geo(std::vector<std::string> args, const std::string& input) {
  args.insert(args.begin(), "geo");
  std::istringstream in(input);
  std::ostringstream out, err;
  Streams io{in, out, err};
  const int s = run(args, io);
  return {s, out.str(), err.str()};
}

// One row per output line, blank lines included as empty rows; a word that from_chars cannot parse
// leaves its value at 0.
std::vector<std::vector<double>> rows(const std::string& text) {
  std::vector<std::vector<double>> r;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<double> v;
    std::istringstream words(line);
    std::string w;
    while (words >> w) {
      double x = 0;
      // from_chars parses "nan" and reads shortest round-trip text back to the identical double,
      // which the EXPECT_EQ checks on doubles below depend on.
      std::from_chars(w.data(), w.data() + w.size(), x);
      v.push_back(x);
    }
    r.push_back(v);
  }
  return r;
}

TEST(CliGeo, ForwardWritesShortestRoundTripText) {
  const auto r = geo({"fwd"}, "-33.8688 151.2093\n-33.85 153\n-31.5\t141.2\n0 153\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto v = rows(r.out);
  ASSERT_EQ(v.size(), 4u);
  const UtmCoord syd = mgaForward(-33.8688, 151.2093, 56);
  // Exact equality holds only if the CLI prints enough digits for the text to read back to the
  // same doubles.
  EXPECT_EQ(v[0], (std::vector<double>{syd.e, syd.n, 56}));  // the text reads back to the same doubles
  // Longitude 153 is the central meridian of zone 56, so the second line's easting is exactly
  // 500000 and prints with no decimals before the space.
  EXPECT_EQ(r.out.substr(r.out.find('\n') + 1, 7), "500000 ");
  // The tab-separated line at longitude 141.2 gets zone floor((141.2 + 180) / 6) + 1 = 54.
  EXPECT_EQ(v[2][2], 54);  // zone of the longitude
  // On the equator at the central meridian the output is easting 500000 and northing 0.
  EXPECT_EQ(v[3], (std::vector<double>{500000, 0, 56}));
}

TEST(CliGeo, ForwardInAGivenZoneAndOnWgs84) {
  // --zone 55 forces that zone even though 151.2 lies in zone 56.
  const auto mga = geo({"fwd", "--zone", "55"}, "-33.8688 151.2093\n");
  ASSERT_EQ(mga.status, 0);
  const UtmCoord g = mgaForward(-33.8688, 151.2093, 55);
  EXPECT_EQ(rows(mga.out)[0], (std::vector<double>{g.e, g.n, 55}));
  // --wgs84 switches to utmForward; the zone is still taken from the longitude.
  const auto wgs = geo({"fwd", "--wgs84"}, "-33.8688 151.2093\n");
  const UtmCoord w = utmForward(-33.8688, 151.2093, 56);
  EXPECT_EQ(rows(wgs.out)[0], (std::vector<double>{w.e, w.n, 56}));
}

TEST(CliGeo, BadLinesAreReportedAndTheRestConverted) {
  const std::string input =
      "-33.8688 151.2093\n"
      "abc def\n"
      "\n"
      "-33.1\n"
      "-33.1 151 7\n"
      "95 151\n"
      "nan 151\n"
      "-33.2,151.3\r\n"
      "-33.3 151.4x\n"
      "+12.5 -75";  // no final line end
  const auto r = geo({"fwd"}, input);
  EXPECT_EQ(r.status, 1);
  const auto v = rows(r.out);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[1][2], 56);
  EXPECT_EQ(v[2][2], 18);
  for (const char* line : {"line 2: ", "line 4: ", "line 5: ", "line 6: latitude beyond", "line 7: ", "line 9: "})
    EXPECT_NE(r.err.find(std::string("varnel-cli: ") + line), std::string::npos) << line << "\n" << r.err;
  EXPECT_EQ(r.err.find("line 3"), std::string::npos);  // a blank line is no error
  EXPECT_EQ(r.err.find("line 8"), std::string::npos);
  // The summary counts the six failed lines, not the blank one.
  EXPECT_NE(r.err.find("6 lines could not be converted"), std::string::npos);
}

TEST(CliGeo, InverseSouthernUnlessNorth) {
  const UtmCoord s = mgaForward(-33.8688, 151.2093, 56);
  std::ostringstream in;
  // Seventeen digits feed the exact easting and northing back, so the inverse must land within
  // 1e-12 degrees of the start.
  in.precision(17);
  in << s.e << ' ' << s.n << '\n';
  const auto r = geo({"inv", "--zone", "56"}, in.str());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto v = rows(r.out);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_NEAR(v[0][0], -33.8688, 1e-12);
  EXPECT_NEAR(v[0][1], 151.2093, 1e-12);

  const UtmCoord n = utmForward(40.5, -74.2, 18);
  std::ostringstream in2;
  in2.precision(17);
  in2 << n.e << ' ' << n.n << '\n';
  // Inverse assumes the southern hemisphere unless --north is given; this point is at latitude
  // 40.5 on WGS84.
  const auto r2 = geo({"inv", "--zone", "18", "--north", "--wgs84"}, in2.str());
  ASSERT_EQ(r2.status, 0) << r2.err;
  EXPECT_NEAR(rows(r2.out)[0][0], 40.5, 1e-12);
  EXPECT_NEAR(rows(r2.out)[0][1], -74.2, 1e-12);
}

TEST(CliGeo, DatumBothWaysAndByGrid) {
  const auto r = geo({"datum", "--from", "GDA94", "--to", "GDA2020"}, "-33.87 151.21\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const Geodetic t = gda94ToGda2020({-33.87, 151.21, 0});
  EXPECT_EQ(rows(r.out)[0], (std::vector<double>{t.lat, t.lon}));
  // The GDA94 direction is fed the first run's own output text, testing that it round-trips within
  // 1e-11 degrees.
  const auto back = geo({"datum", "--from", "GDA2020", "--to", "GDA94"}, r.out);
  ASSERT_EQ(back.status, 0);
  EXPECT_NEAR(rows(back.out)[0][0], -33.87, 1e-11);

  // A small grid written to a file: inside it the grid, outside the 7-parameter transformation.
  const auto dims = *subGridDims(-122400, -121680, -544680, -543600, 60, 60);
  // Every node carries the same shift, 0.05 arc-seconds in latitude and -0.02 in longitude, so any
  // point inside shifts by exactly that.
  std::vector<float> la(static_cast<std::size_t>(dims.rows * dims.cols), 0.05f), lo(la.size(), -0.02f);
  const std::string path = (std::filesystem::temp_directory_path() / "varnel_cli_grid.gsb").string();
  writeFileAtomic(path, encodeNtv2(gdaGrid({makeSubGrid("T", "NONE", -122400, -121680, -544680, -543600, 60, 60, la, lo)})));
  const auto g = geo({"datum", "--from", "GDA94", "--to", "GDA2020", "--grid", path}, "-33.87 151.21\n-30 150\n");
  ASSERT_EQ(g.status, 0) << g.err;
  const auto v = rows(g.out);
  // The latitude shift is added as 0.05 / 3600 degrees.
  EXPECT_NEAR(v[0][0], -33.87 + 0.05 / 3600, 1e-9);
  // NTv2 longitude shifts are positive west, so the -0.02 arc-second shift moves the point east by
  // 0.02 / 3600 degrees.
  EXPECT_NEAR(v[0][1], 151.21 + 0.02 / 3600, 1e-9);
  // Outside the grid the line falls back to the 7-parameter transformation, equal to the direct
  // call, and only a note goes to stderr while the status stays 0.
  const Geodetic far = gda94ToGda2020({-30, 150, 0});
  EXPECT_EQ(v[1], (std::vector<double>{far.lat, far.lon}));
  EXPECT_NE(g.err.find("note: 1 line outside the grid"), std::string::npos);
  const auto inv = geo({"datum", "--from", "GDA2020", "--to", "GDA94", "--grid", path}, g.out);
  EXPECT_NEAR(rows(inv.out)[0][0], -33.87, 1e-9);
  std::filesystem::remove(path);

  // The grid file was removed just above, so the same path now fails to open; rfind at position 0
  // checks that the error text starts the stream.
  const auto missing = geo({"datum", "--from", "GDA94", "--to", "GDA2020", "--grid", path}, "-33 151\n");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err.rfind("varnel-cli: Could not open ", 0), 0u) << missing.err;
  // Converting a datum to itself and leaving out --to are both usage errors.
  EXPECT_EQ(geo({"datum", "--from", "GDA94", "--to", "GDA94"}, "").status, 2);
  EXPECT_EQ(geo({"datum", "--from", "GDA94"}, "").status, 2);
}

TEST(CliGeo, FactorsAndGeodesics) {
  // The first point sits on the central meridian, so scale is the zone's 0.9996 and convergence 0;
  // the second line carries a height as a third value.
  const auto f = geo({"factors", "--zone", "56"}, "500000 6250000\n334368.633647 6250948.345489 637.1\n");
  ASSERT_EQ(f.status, 0) << f.err;
  const auto v = rows(f.out);
  EXPECT_NEAR(v[0][0], 0.9996, 1e-15);
  EXPECT_EQ(v[0][1], 0);
  // mgaGridFactors takes northing before easting, the reverse of the input line's order.
  const GridFactors expect = mgaGridFactors(6250948.345489, 334368.633647, 56, 637.1);
  EXPECT_EQ(v[1], (std::vector<double>{expect.scaleFactor, expect.convergence, expect.combined}));
  EXPECT_LT(v[1][1], 0);  // west of the central meridian: true north is west of grid north
  EXPECT_EQ(geo({"factors"}, "").status, 2);

  // Each line holds two latitude/longitude pairs; the first gives a distance near 7223.74 and an
  // azimuth near 39.86.
  const auto g = geo({"inverse"}, "-33.85 151.2 -33.8 151.25\n0 0 0.5 179.7\n1 2 1 2\n");
  EXPECT_EQ(g.status, 1);  // the near-antipodal line
  const auto w = rows(g.out);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_NEAR(w[0][0], 7223.742675, 1e-6);
  EXPECT_NEAR(w[0][1], 39.862482133, 1e-8);
  EXPECT_EQ(g.out.substr(g.out.find('\n') + 1), "0 nan nan\n");
  EXPECT_NE(g.err.find("line 2: did not converge"), std::string::npos);
}

TEST(CliGeo, WrongUsage) {
  // inv without a zone, --zone with no value, zone 61, a zone with trailing letters, --north on
  // fwd, an unknown subcommand and no subcommand all give status 2.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"inv"}, {"fwd", "--zone"}, {"fwd", "--zone", "61"}, {"fwd", "--zone", "5x"}, {"fwd", "--north"},
           {"sideways"}, {}}) {
    const auto r = geo(args, "");
    EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(r.err.find("usage:"), std::string::npos);
  }
}

}  // namespace
}  // namespace varnel::cli
