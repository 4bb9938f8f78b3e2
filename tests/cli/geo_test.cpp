#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <sstream>

#include "cli/cli.h"
#include "geodesy/tm.h"

namespace varnel::cli {
namespace {

struct GeoRun {
  int status;
  std::string out, err;
};

GeoRun geo(std::vector<std::string> args, const std::string& input) {
  args.insert(args.begin(), "geo");
  std::istringstream in(input);
  std::ostringstream out, err;
  Streams io{in, out, err};
  const int s = run(args, io);
  return {s, out.str(), err.str()};
}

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
  EXPECT_EQ(v[0], (std::vector<double>{syd.e, syd.n, 56}));  // the text reads back to the same doubles
  EXPECT_EQ(r.out.substr(r.out.find('\n') + 1, 7), "500000 ");
  EXPECT_EQ(v[2][2], 54);  // zone of the longitude
  EXPECT_EQ(v[3], (std::vector<double>{500000, 0, 56}));
}

TEST(CliGeo, ForwardInAGivenZoneAndOnWgs84) {
  const auto mga = geo({"fwd", "--zone", "55"}, "-33.8688 151.2093\n");
  ASSERT_EQ(mga.status, 0);
  const UtmCoord g = mgaForward(-33.8688, 151.2093, 55);
  EXPECT_EQ(rows(mga.out)[0], (std::vector<double>{g.e, g.n, 55}));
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
  EXPECT_NE(r.err.find("6 lines could not be converted"), std::string::npos);
}

TEST(CliGeo, InverseSouthernUnlessNorth) {
  const UtmCoord s = mgaForward(-33.8688, 151.2093, 56);
  std::ostringstream in;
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
  const auto r2 = geo({"inv", "--zone", "18", "--north", "--wgs84"}, in2.str());
  ASSERT_EQ(r2.status, 0) << r2.err;
  EXPECT_NEAR(rows(r2.out)[0][0], 40.5, 1e-12);
  EXPECT_NEAR(rows(r2.out)[0][1], -74.2, 1e-12);
}

TEST(CliGeo, WrongUsage) {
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
