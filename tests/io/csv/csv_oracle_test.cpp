// Independent readers check our files and numbers: GDAL's CSV driver reads the writer's output to
// the same texts and values, and PROJ's cs2cs agrees with the latitude/longitude projection.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <rapidjson/document.h>
#include <unistd.h>

#include "../../support/tool.h"
#include "io/csv/csv_mapping.h"
#include "io/csv/csv_points.h"
#include "io/csv/csv_text.h"

namespace varnel {
namespace {

using testtool::haveTool;
using testtool::runTool;

// Builds a test point. A null code leaves the code unset rather than empty.
Point pt(const char* id, double n, double e, OptNum z, const char* code) {
  Point p;
  p.pt = Str(id);
  p.n = n;
  p.e = e;
  p.z = z;
  if (code) p.code = Str(code);
  return p;
}

TEST(CsvOracle, GdalReadsTheWrittenFileToTheSameValues) {
  if (!haveTool("ogr2ogr")) GTEST_SKIP() << "ogr2ogr (gdal-bin) not installed";
  // The values test the writer's escaping and rounding: quotes, an embedded semicolon and comma,
  // tiny and negative numbers, digits that end in 5 past the third decimal, a missing height, no
  // code, and non-ASCII bytes.
  PVec<Point> points{pt("1", 6250000.0, 334000.0, 12.5, "PEG"),
                     pt("STN 2", 6250001.23456, 334001.98765, {}, "say \"hi\""),
                     pt("3;x", -0.0004, 1e-7, -1.2345, "a,b"),
                     pt("TS0739", 6251234.5675, 335678.1235, 99.9995, nullptr),
                     pt("\xC3\x85" "1", 6250002.0, 334002.0, 0.0, "\xE2\x80\x94 dash")};
  const std::string text = buildCsvPoints(points);
  // The process id in the name keeps concurrent runs from sharing one file.
  const auto file = std::filesystem::temp_directory_path() / ("varnel_oracle_" + std::to_string(::getpid()) + ".csv");
  { std::ofstream(file, std::ios::binary) << text; }
  // ogr2ogr writes GeoJSON to standard output and its stderr is discarded. The CSV columns come
  // back as string properties named after the writer's header.
  auto out = runTool("ogr2ogr -f GeoJSON /vsistdout/ '" + file.string() + "' 2>/dev/null", "");
  std::filesystem::remove(file);
  ASSERT_TRUE(out) << "ogr2ogr failed";
  rapidjson::Document d;
  d.Parse<rapidjson::kParseFullPrecisionFlag>(out->c_str());
  ASSERT_FALSE(d.HasParseError());
  const auto& features = d["features"];
  ASSERT_EQ(features.Size(), points.size());
  const auto ours = parseCsvPoints(text);
  ASSERT_EQ(ours.points.size(), points.size());
  for (rapidjson::SizeType i = 0; i < features.Size(); ++i) {
    const auto& prop = features[i]["properties"];
    auto field = [&](const char* k) -> std::string {
      const auto& v = prop[k];
      return v.IsString() ? std::string(v.GetString(), v.GetStringLength()) : std::string();
    };
    const Point& p = points[i];
    EXPECT_EQ(field("Point"), p.pt.view());
    EXPECT_EQ(field("Description"), p.code.view());
    // The same numbers as our own reader takes from the file.
    EXPECT_EQ(*readLeadingNumber(field("Easting")), ours.points[i].e);
    EXPECT_EQ(*readLeadingNumber(field("Northing")), ours.points[i].n);
    // The tolerance allows rounding by up to half a millimetre relative to the original value.
    EXPECT_NEAR(*readLeadingNumber(field("Easting")), p.e, 0.0005 + 1e-9);
    // A point without a height must come out as an empty Elevation cell.
    EXPECT_EQ(field("Elevation").empty(), !p.z.has());
    if (p.z.has()) { EXPECT_NEAR(*readLeadingNumber(field("Elevation")), p.z.value(), 0.0005 + 1e-9); }
  }
}

// Projected latitude/longitude against cs2cs from GDA2020 geographic to the MGA zone.
void checkAgainstCs2cs(const std::vector<std::pair<double, double>>& latLon, int jobZone) {
  // The csv text goes to our reader, and `in` holds the same coordinates as "lat lon" lines for
  // cs2cs.
  std::string csv = "Name,Latitude,Longitude\n", in;
  for (std::size_t i = 0; i < latLon.size(); ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "P%zu,%.10f,%.10f\n", i, latLon[i].first, latLon[i].second);
    csv += line;
    std::snprintf(line, sizeof line, "%.10f %.10f\n", latLon[i].first, latLon[i].second);
    in += line;
  }
  auto table = splitCsvTable(csv);
  auto r = parseCsvMapped(table, guessCsvMapping(table), CsvMappedOptions{jobZone});
  ASSERT_EQ(r.points.size(), latLon.size());
  // The target code is built as "EPSG:78" followed by the zone number. Each point must agree with
  // cs2cs to within a millimetre.
  auto out = runTool("cs2cs -f %.6f EPSG:7844 EPSG:78" + std::to_string(jobZone), in);
  ASSERT_TRUE(out);
  auto rows = testtool::numberRows(*out);
  ASSERT_GE(rows.size(), latLon.size());
  for (std::size_t i = 0; i < latLon.size(); ++i) {
    ASSERT_GE(rows[i].size(), 2u);
    EXPECT_NEAR(r.points[i].e, rows[i][0], 0.001) << latLon[i].first << " " << latLon[i].second;
    EXPECT_NEAR(r.points[i].n, rows[i][1], 0.001) << latLon[i].first << " " << latLon[i].second;
  }
}

TEST(CsvOracle, ProjectedLatitudeLongitudeAgreesWithCs2cs) {
  if (!haveTool("cs2cs")) GTEST_SKIP() << "cs2cs (proj-bin) not installed";
  std::vector<std::pair<double, double>> nsw;
  // Every longitude here is at least 150.05, so the whole grid lies in zone 56.
  for (double lat = -28.25; lat >= -37.5; lat -= 1.37)
    for (double lon = 150.05; lon <= 153.6; lon += 0.71) nsw.emplace_back(lat, lon);
  checkAgainstCs2cs(nsw, 56);
  // Merged into a zone-55 job: projected into zone 55, not the zone of the file's first longitude.
  checkAgainstCs2cs({{-33.8688, 151.2093}, {-35.3, 149.1}, {-31.9, 147.25}}, 55);
  // Points in zone 54, projected into that zone.
  checkAgainstCs2cs({{-34.1, 141.5}, {-32.0, 143.9}}, 54);
}

}  // namespace
}  // namespace varnel
