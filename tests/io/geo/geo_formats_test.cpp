// KML, GPX and NMEA: the readers' rules on small hand-made texts, the projection into the grid the
// data came from (and into the open job's grid on a merge), the writers, and the outside oracles:
// GDAL's ogr2ogr and ogrinfo, PROJ's cs2cs, xmllint with the GPX 1.1 schema, gpsbabel.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "geodesy/tm.h"
#include "io/dispatch/import.h"
#include "io/gpx/gpx.h"
#include "io/kml/kml.h"
#include "io/nmea/nmea.h"
#include "model/fileio.h"
#include "support/tool.h"

namespace varnel {
namespace {

// A single GGA sentence whose checksum passes, as the first case below expects. It gives latitude
// 3351.000 S and longitude 15112.000 E in degrees and minutes, and several tests reuse it or alter
// it.
const char* GGA = "$GPGGA,123519,3351.000,S,15112.000,E,1,08,0.9,25.4,M,22.1,M,,*63";

// Puts the process id in the name so that test processes running at the same time write separate
// files in the shared temporary directory.
std::filesystem::path tempPath(const std::string& name) {
  return std::filesystem::temp_directory_path() / ("varnel_geo_" + std::to_string(::getpid()) + "_" + name);
}

TEST(Nmea, AnglesChecksumsAndSentences) {
  // The leading digits before the last two whole-minute digits are degrees: 33 + 51.000/60 =
  // 33.85. A south hemisphere turns it negative.
  EXPECT_DOUBLE_EQ(*dmToDeg("3351.000", "S"), -33.85);
  EXPECT_DOUBLE_EQ(*dmToDeg("15112.000", "E"), 151.2);
  // 000 degrees plus 30/60 minutes is 0.5, and west negates it to -0.5.
  EXPECT_DOUBLE_EQ(*dmToDeg("00030.000", "W"), -0.5);
  // An empty field yields no value rather than zero.
  EXPECT_FALSE(dmToDeg("", "N"));
  EXPECT_TRUE(verifyChecksum(GGA));
  // Swapping the two hex digits after '*' for "64" makes the stated checksum disagree with the
  // sentence.
  EXPECT_FALSE(verifyChecksum(std::string(GGA).replace(std::string(GGA).size() - 2, 2, "64")));

  struct Case {
    const char* name;
    std::string text;
    std::size_t points;
    std::vector<std::string> warnings;
  };
  const std::string bad = std::string(GGA).replace(std::string(GGA).size() - 2, 2, "64");
  // Dropping the last three characters removes the '*' and both hex digits. The parser still reads
  // such a sentence rather than rejecting it.
  const std::string noSum = std::string(GGA).substr(0, std::string(GGA).size() - 3);
  // Each case gives the number of positions expected and the exact warnings in order. A failing
  // checksum adds its own count line after the "no valid position" line.
  const Case cases[] = {
      {"good checksum", GGA, 1, {}},
      {"failing checksum",
       bad,
       0,
       {"No GGA or RMC sentences with valid position found.", "1 sentence(s) had failing checksums and were skipped."}},
      {"no checksum is read", noSum, 1, {}},
      {"fix quality 0 and RMC status V give nothing",
       "$GPGGA,123519,3351.000,S,15112.000,E,0,08,0.9,25.4,M,22.1,M,,\n"
       "$GPRMC,123519,V,3351.000,S,15112.000,E,0.0,0.0,010190,,\n",
       0,
       {"No GGA or RMC sentences with valid position found."}},
      {"RMC status A, any talker", "$GNRMC,123519,A,3351.000,S,15112.000,E,0.0,0.0,010190,,\r\n", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each text is parsed fresh, so no case's warnings carry into another.
    const ParsedNMEA p = parseNMEA(c.text);
    EXPECT_EQ(p.points.size(), c.points);
    EXPECT_EQ(p.warnings, c.warnings);
  }
}

// The worked GGA line: zone 56, E 333471.815, N 6253018.169, height 25.4, code NMEA1.
TEST(Nmea, WorkedLineProjectsIntoZone56) {
  // The ".nmea" extension routes the text to the NMEA reader. The zone comes from the data's
  // longitude because no grid is passed.
  const std::optional<SurveyImport> imp = importSurveyFile("log.nmea", GGA);
  ASSERT_TRUE(imp && !imp->error);
  const Project& p = imp->project;
  EXPECT_EQ(p.crs.view(), "EPSG:7856");
  ASSERT_EQ(p.points.size(), 1u);
  // With no name in the sentence, the point gets numbered id "1" and a code built from the format
  // and that number.
  EXPECT_EQ(p.points[0].pt.view(), "1");
  EXPECT_EQ(p.points[0].code.view(), "NMEA1");
  EXPECT_NEAR(p.points[0].e, 333471.815, 0.0005);
  EXPECT_NEAR(p.points[0].n, 6253018.169, 0.0005);
  EXPECT_DOUBLE_EQ(p.points[0].z.value(), 25.4);
  // The zone explanation is the last warning, after any reader warnings.
  EXPECT_EQ(imp->warnings.back(), "Projected to MGA2020 zone 56 (EPSG:7856), chosen from the data's longitude.");
}

TEST(Gpx, WaypointsTracksRoutesAndNames) {
  const std::string text =
      "<?xml version=\"1.0\"?><gpx xmlns=\"http://www.topografix.com/GPX/1/1\" version=\"1.1\">"
      "<wpt lat=\"-33.85\" lon=\"145.3\"><ele>10.5</ele></wpt>"
      "<wpt lat=\"x\" lon=\"151\"/>"
      "<trk><trkseg><trkpt lat=\"-33.86\" lon=\"151.2\"/><trkpt lat=\"-33.87\" lon=\"151.21\"/></trkseg></trk>"
      "<trk><trkseg><trkpt lat=\"-33.88\" lon=\"151.22\"><ele>1</ele></trkpt></trkseg></trk>"
      "<rte><rtept lat=\"-33.9\" lon=\"151.3\"><name>R</name></rtept></rte></gpx>";
  // The second waypoint's lat "x" is unusable, so only one waypoint survives. The warning counts
  // positions among the wpt elements from 1.
  const ParsedGPX g = parseGPX(text);
  ASSERT_EQ(g.waypoints.size(), 1u);
  // A waypoint with no name element gets "WPT" plus its ordinal.
  EXPECT_EQ(g.waypoints[0].name, "WPT1");
  EXPECT_EQ(g.trackPoints.size(), 3u);
  EXPECT_EQ(g.routePoints.size(), 1u);
  EXPECT_EQ(g.warnings, std::vector<std::string>{"<wpt> at position 2 missing valid lat/lon attribute"});
  std::vector<std::string> w;
  // Waypoints are numbered first, so the track points take ids 2 to 4.
  const Project p = gpxToProject(g, "g", w);
  // The zone is that of the first waypoint (145.3: zone 55), though the rest lies in zone 56.
  EXPECT_EQ(p.crs.view(), "EPSG:7855");
  ASSERT_EQ(p.points.size(), 4u);  // the waypoint and three track points; a lone route point gives nothing
  EXPECT_EQ(p.points[0].code.view(), "WPT1");
  ASSERT_EQ(p.strings.size(), 1u);
  // The points of both trk elements join one string, as the single-string assertion and the ids 2,
  // 3, 4 show.
  EXPECT_EQ(p.strings[0].id.view(), "TRK");
  EXPECT_EQ(p.strings[0].pts, (std::vector<Str>{Str("2"), Str("3"), Str("4")}));
  // An unclosed wpt makes the whole document invalid rather than yielding a partial result.
  EXPECT_EQ(parseGPX("<gpx><wpt lat=\"1\" lon=\"2\"></gpx>").error, "Invalid XML");
}

// The shapes a GPX file takes around its points: what is read (first ele, first name, direct
// children only; nothing inside an unusable point), and what is refused.
TEST(Gpx, NestingEntitiesCommentsPrefixesAndRefusals) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> wpts;  // "name|lat|lon|z" (z "-" when none)
    std::vector<std::string> warnings;
    bool invalid;
  };
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\">";
  // In "text of nested elements", the ele value is its direct text " " plus "7", so the nested 9
  // is ignored. The name is trimmed, and the name inside x is not a direct child.
  const Case cases[] = {
      {"inside an unusable point", head + "<wpt><wpt lat=\"1\" lon=\"2\"/></wpt><wpt lat=\"-33\" lon=\"151\"><name>A</name></wpt></gpx>",
       {"A|-33|151|-"}, {"<wpt> at position 1 missing valid lat/lon attribute"}, false},
      {"an empty first ele", head + "<wpt lat=\"1\" lon=\"2\"><ele/><ele>5</ele></wpt></gpx>", {"WPT1|1|2|-"}, {}, false},
      {"text of nested elements", head + "<wpt lat=\"1\" lon=\"2\"><ele> <b>9</b>7</ele><name> N </name><x><name>no</name></x></wpt></gpx>",
       {"N|1|2|7"}, {}, false},
      {"entity", head + "<wpt lat=\"1\" lon=\"2\"><name>A&amp;B&#x41;</name></wpt></gpx>", {"A&BA|1|2|-"}, {}, false},
      {"comment and CDATA", head + "<wpt lat=\"1\" lon=\"2\"><!-- c --><name><![CDATA[<X>]]></name></wpt></gpx>", {"<X>|1|2|-"}, {}, false},
      {"quotes and spaces", head + "<wpt lon = '151.5' lat='-33.5' ><name>Q</name ></wpt ><wpt lat=\"3\" lon=\"4\"/></gpx>",
       {"Q|-33.5|151.5|-", "WPT2|3|4|-"}, {}, false},
      {"prefixed", "<g:gpx xmlns:g=\"http://www.topografix.com/GPX/1/1\"><g:wpt g:lat=\"1\" lon=\"2\"><g:ele>3</g:ele></g:wpt></g:gpx>",
       {"WPT1|1|2|3"}, {}, false},
      {"Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><gpx><wpt lat=\"1\" lon=\"2\"><name>Caf\xE9</name></wpt></gpx>",
       {"Caf\xC3\xA9|1|2|-"}, {}, false},
      {"truncated", head + "<wpt lat=\"1\" lon=\"2\">", {}, {}, true},
      {"crossed tags", head + "<wpt lat=\"1\" lon=\"2\"></trkpt></gpx>", {}, {}, true},
      {"unquoted attribute", head + "<wpt lat=1 lon=\"2\"/></gpx>", {}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedGPX g = parseGPX(c.text);
    EXPECT_EQ(g.error.has_value(), c.invalid);
    // Whichever reading answered, the XML layer's tree reads the same.
    const ParsedGPX tree = parseGPXTree(c.text);
    EXPECT_EQ(tree.error.has_value(), c.invalid);
    EXPECT_EQ(tree.waypoints.size(), g.waypoints.size());
    EXPECT_EQ(tree.warnings, g.warnings);
    // Invalid documents have nothing more to compare.
    if (c.invalid) continue;
    std::vector<std::string> got;
    for (const GeoPoint& p : g.waypoints) {
      std::ostringstream o;
      o << p.name << '|' << p.lat << '|' << p.lon << '|';
      // A missing height is written as "-", so an invented 0 would show up in the comparison.
      if (p.z.has()) o << p.z.value();
      else o << '-';
      got.push_back(o.str());
    }
    EXPECT_EQ(got, c.wpts);
    EXPECT_EQ(g.warnings, c.warnings);
  }
}

TEST(Kml, PlacemarksPolygonsAndWarnings) {
  const std::string text =
      "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>"
      "<Placemark><name> Peg </name><Point><coordinates>151.2,-33.85,12</coordinates></Point></Placemark>"
      "<Placemark><name>Lot</name><Polygon><outerBoundaryIs><LinearRing><coordinates>"
      "151.2,-33.85 151.201,-33.85 151.201,-33.851 151.2,-33.851 151.2,-33.85</coordinates></LinearRing>"
      "</outerBoundaryIs><innerBoundaryIs><LinearRing><coordinates>1,1 2,2 3,3</coordinates></LinearRing>"
      "</innerBoundaryIs></Polygon></Placemark>"
      "<Placemark><LineString><coordinates>151.2,-33.85</coordinates></LineString></Placemark>"
      "<Placemark><name>M</name><MultiGeometry><LineString><coordinates>151.2,-33.85 151.3,-33.85</coordinates>"
      "</LineString><LineString><coordinates>151.2,-33.86 151.3,-33.86</coordinates></LineString></MultiGeometry>"
      "</Placemark></Document></kml>";
  // The single-vertex LineString is skipped with a warning. The polygon's inner ring is dropped,
  // and each MultiGeometry member becomes its own line, which makes three lines.
  const ParsedKML k = parseKML(text);
  ASSERT_EQ(k.points.size(), 1u);
  EXPECT_EQ(k.points[0].name, "Peg");
  EXPECT_DOUBLE_EQ(k.points[0].z.value(), 12);
  ASSERT_EQ(k.lines.size(), 3u);
  // The outer ring repeats its first vertex at the end, giving 5 vertices, and it is marked
  // closed.
  EXPECT_TRUE(k.lines[0].closed);
  EXPECT_EQ(k.lines[0].verts.size(), 5u);
  // A placemark without a name is reported as "(unnamed)".
  EXPECT_EQ(k.warnings,
            (std::vector<std::string>{"Polygon \"Lot\" had inner boundary rings \xE2\x80\x94 dropped (not supported)",
                                      "LineString in \"(unnamed)\" has only one vertex; skipped"}));
  std::vector<std::string> w;
  const Project p = kmlToProject(k, "k", w);
  ASSERT_EQ(p.strings.size(), 3u);
  EXPECT_EQ(p.strings[0].pts.size(), 5u);
  // Two members of one placemark: ids stay unique.
  EXPECT_EQ(p.strings[1].id.view(), "M");
  // The second LineString of placemark "M" must not reuse the id "M".
  EXPECT_NE(p.strings[2].id.view(), "M");
  // A truncated document gives an error string, not an empty result.
  EXPECT_EQ(parseKML("<kml><Placemark>").error, "Invalid XML");
}

TEST(Geographic, PositionsOffTheGridAreSkippedNotStoredAsNaN) {
  std::vector<std::string> w;
  // The inputs are a usable point, a point at latitude -95, and a line whose middle vertex (63, 0)
  // lies far from the zone chosen by the first position.
  const Project p = kmlToProject(parseKML("<kml><Placemark><Point><coordinates>151,-33</coordinates></Point></Placemark>"
                                          "<Placemark><Point><coordinates>151,-95</coordinates></Point></Placemark>"
                                          "<Placemark><LineString><coordinates>151,-33 63,0 151.1,-33</coordinates>"
                                          "</LineString></Placemark></kml>"),
                                 "k", w);
  ASSERT_EQ(p.points.size(), 3u);  // the first point and the two usable vertices
  for (const Point& q : p.points) EXPECT_TRUE(std::isfinite(q.n) && std::isfinite(q.e));
  ASSERT_EQ(p.strings.size(), 1u);
  // The line keeps its two usable vertices.
  EXPECT_EQ(p.strings[0].pts.size(), 2u);
  // One warning counts both skipped positions, the -95 point and the (63, 0) vertex, giving 2.
  EXPECT_EQ(w.front(), "2 position(s) lie outside the grid (latitude beyond \xC2\xB1" "90\xC2\xB0 or too far from the "
                       "zone's meridian) and were skipped.");
}

TEST(Kml, NamesAreCutOnCharacters) {
  std::string name;
  // 70 two-byte characters make 140 bytes, more than the 64-character limit.
  for (int i = 0; i < 70; ++i) name += "\xC3\xA9";  // é, two bytes each
  const ParsedKML k = parseKML("<kml><Placemark><name>" + name +
                               "</name><Point><coordinates>151,-33</coordinates></Point></Placemark></kml>");
  ASSERT_EQ(k.points.size(), 1u);
  EXPECT_EQ(k.points[0].name.size(), 128u);  // 64 characters, no split sequence
}

// Builds a job of two points, the second 10 m north with no height, joined by one string. The
// string id and layer name contain a double quote to test writer escaping, and the layer colour is
// red.
Project gridJob(const char* crs, double n, double e, OptNum z) {
  Project p;
  p.name = Str("J");
  p.crs = Str(crs);
  Point a;
  a.pt = Str("1");
  a.n = n;
  a.e = e;
  a.z = z;
  a.code = Str("PEG");
  Point b = a;
  b.pt = Str("2");
  b.n += 10;
  b.z = {};
  p.points = PVec<Point>{a, b};
  SurveyString s;
  s.id = Str("L\"1");
  s.pts = {Str("1"), Str("2")};
  s.layer = Str("Q\"UOTE");
  p.strings = PVec<SurveyString>{s};
  Layer l;
  l.name = Str("Q\"UOTE");
  l.hex = Str("#FF0000");
  p.layers = PVec<Layer>{l};
  return p;
}

// A job goes out where it came from: Perth (zone 50), Lord Howe Island (zone 57) and abroad, read
// back into the same grid to the millimetre.
TEST(Geographic, ExportAndReimportStayInTheirOwnGrid) {
  struct Case {
    const char* crs;
    double n, e;
    double lonNear;
  };
  // Each case pairs a grid with a northing and easting and the rough longitude they lie at,
  // checked to 0.05 degrees.
  const Case cases[] = {
      {"EPSG:7850", 6465000, 392000, 115.86},   // Perth
      {"EPSG:28357", 6511000, 508000, 159.08},  // Lord Howe Island on GDA94 / MGA 57
      {"EPSG:32630", 5710000, 699000, -0.12},   // London, WGS 84 / UTM 30N
      {"EPSG:7856", 6250000, 330000, 151.18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.crs);
    const Project job = gridJob(c.crs, c.n, c.e, 5.5);
    // Converting to latitude and longitude must land near the expected longitude before any file
    // is written.
    const GeographicJob g = projectToGeographic(job);
    ASSERT_EQ(g.points.size(), 2u);
    EXPECT_NEAR(g.points[0].lon, c.lonNear, 0.05);
    // Each job goes out as KML and as GPX and comes back through the extension-based dispatcher.
    for (const std::string& name : {std::string("x.kml"), std::string("x.gpx")}) {
      const std::string text = name == "x.kml" ? projectToKml(job) : projectToGpx(job);
      const std::optional<SurveyImport> back = importSurveyFile(name, text);
      ASSERT_TRUE(back);
      const Project& p = back->project;
      // The grids that gridFromCrs derives are compared, not the CRS strings.
      const std::optional<GeoGrid> want = gridFromCrs(c.crs);
      EXPECT_EQ(gridFromCrs(p.crs.view()), want) << p.crs.view();
      ASSERT_GE(p.points.size(), 2u);
      // A millimetre tolerance covers the round trip through the text files.
      EXPECT_NEAR(p.points[0].n, c.n, 0.001);
      EXPECT_NEAR(p.points[0].e, c.e, 0.001);
      EXPECT_NEAR(p.points[0].z.value(), 5.5, 0.0005);
      EXPECT_FALSE(p.points[1].z.has());  // never an invented 0
    }
  }
}

TEST(Geographic, MergeProjectsIntoTheOpenJobsGrid) {
  const std::string gpx = "<gpx><wpt lat=\"-33.85\" lon=\"145.3\"/></gpx>";
  const std::optional<SurveyImport> own = importSurveyFile("a.gpx", gpx);
  // A grid for zone 56 is passed in, so the point is projected into it even though its longitude
  // alone gives zone 55.
  const std::optional<SurveyImport> merged = importSurveyFile("a.gpx", gpx, GeoGrid{56, true, true});
  ASSERT_TRUE(own && merged);
  EXPECT_EQ(own->project.crs.view(), "EPSG:7855");
  // The expected coordinates come from mgaForward into zone 56, to a micrometre.
  const UtmCoord z56 = mgaForward(-33.85, 145.3, 56);
  EXPECT_NEAR(merged->project.points[0].e, z56.e, 1e-6);
  EXPECT_NEAR(merged->project.points[0].n, z56.n, 1e-6);
}

TEST(Geographic, WritersEscapeAndAreReadByOutsideTools) {
  const Project job = gridJob("EPSG:7856", 6250000, 330000, 5.5);
  const std::string kml = projectToKml(job);
  // The quote in the layer name is escaped as &quot; in the style id and in its reference.
  EXPECT_NE(kml.find("<Style id=\"lyr_Q&quot;UOTE\">"), std::string::npos);
  EXPECT_NE(kml.find("<styleUrl>#lyr_Q&quot;UOTE</styleUrl>"), std::string::npos);
  // KML colours run alpha, blue, green, red, so opaque "#FF0000" becomes ff0000ff.
  EXPECT_NE(kml.find("<color>ff0000ff</color>"), std::string::npos);
  const std::string gpx = projectToGpx(job);
  const auto kf = tempPath("w.kml"), gf = tempPath("w.gpx");
  writeFileAtomic(kf.string(), kml);
  writeFileAtomic(gf.string(), gpx);
  // Each outside-tool check runs only when that tool is installed; otherwise it is skipped without
  // failing.
  if (testtool::haveTool("xmllint")) {
    EXPECT_EQ(testtool::runCapture("xmllint --noout '" + kf.string() + "' 2>&1"), "");
    // Schema validation also needs the GPX 1.1 schema file among the samples.
    const std::string xsd = std::string(VARNEL_SAMPLES_DIR) + "/gpx/gpx-1.1.xsd";
    if (std::filesystem::exists(xsd)) {
      // On success xmllint reports that the file "validates".
      const std::string v = testtool::runCapture("xmllint --noout --schema '" + xsd + "' '" + gf.string() + "' 2>&1");
      EXPECT_NE(v.find("validates"), std::string::npos) << v;
    }
  }
  if (testtool::haveTool("ogrinfo")) {
    const std::string k = testtool::runCapture("ogrinfo -ro -al -so '" + kf.string() + "' 2>/dev/null");
    EXPECT_NE(k.find("Feature Count: 2"), std::string::npos) << k;  // the points folder
    EXPECT_NE(k.find("Feature Count: 1"), std::string::npos) << k;  // the strings folder
    // The waypoints and tracks layers are summarised, and at least one must hold 2 features.
    const std::string g = testtool::runCapture("ogrinfo -ro -so '" + gf.string() + "' waypoints tracks 2>/dev/null");
    EXPECT_NE(g.find("Feature Count: 2"), std::string::npos) << g;
  }
  // The files are removed here, so a failed ASSERT earlier would leave them behind.
  std::filesystem::remove(kf);
  std::filesystem::remove(gf);
}

// NSW points written by GDAL as KML and GPX, read by us and projected, against GDAL's own
// projection of the same points to MGA zone 56 (GDA2020).
TEST(Geographic, OgrWrittenFilesAgreeWithOgrProjection) {
  // The whole test needs ogr2ogr.
  if (!testtool::haveTool("ogr2ogr")) GTEST_SKIP() << "gdal-bin not installed";
  const auto csv = tempPath("pts.csv"), kml = tempPath("pts.kml"), gpx = tempPath("pts.gpx"), out = tempPath("grid.csv");
  // Three named longitude and latitude points with heights.
  writeFileAtomic(csv.string(),
                  "name,lon,lat,ele\nA,151.2093,-33.8688,21.5\nB,151.0,-33.7,40.25\nC,150.91,-34.42,3.0\n");
  // CSV open options tell GDAL which columns hold X and Y, and drop them from the attributes.
  const std::string open = "-oo X_POSSIBLE_NAMES=lon -oo Y_POSSIBLE_NAMES=lat -oo KEEP_GEOM_COLUMNS=NO '" +
                           csv.string() + "'";
  // The points are declared to be in EPSG:7844 when written as KML and GPX.
  const std::string src = open + " -a_srs EPSG:7844";
  testtool::runCapture("ogr2ogr -f KML '" + kml.string() + "' " + src + " 2>/dev/null");
  // GPX output needs point geometry and only the name and ele fields.
  testtool::runCapture("ogr2ogr -f GPX -nlt POINT '" + gpx.string() + "' " + src + " -sql \"SELECT name, ele FROM " +
                       csv.stem().string() + "\" 2>/dev/null");
  // GDAL's own projection to EPSG:7856, written as CSV with X and Y as the first two columns.
  testtool::runCapture("ogr2ogr -f CSV -lco GEOMETRY=AS_XY -s_srs EPSG:7844 -t_srs EPSG:7856 '" + out.string() + "' " +
                       open + " 2>/dev/null");
  std::istringstream rows(readWholeFile(out.string()));
  std::string row;
  std::getline(rows, row);  // X,Y,name,ele
  std::vector<std::pair<double, double>> want;
  while (std::getline(rows, row)) {
    double x = 0, y = 0;
    // Stored as (Y, X), that is northing then easting, to match the n and e compared below.
    if (std::sscanf(row.c_str(), "%lf,%lf", &x, &y) == 2) want.emplace_back(y, x);
  }
  ASSERT_EQ(want.size(), 3u);
  for (const auto& file : {kml, gpx}) {
    SCOPED_TRACE(file.string());
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::optional<SurveyImport> imp = importSurveyFile(file.string(), readWholeFile(file.string()));
    ASSERT_TRUE(imp);
    ASSERT_EQ(imp->project.points.size(), 3u);
    EXPECT_EQ(imp->project.crs.view(), "EPSG:7856");
    const char* names[] = {"A", "B", "C"};
    for (std::size_t i = 0; i < 3; ++i) {
      // Each point's name becomes its code, in file order.
      EXPECT_EQ(imp->project.points[i].code.view(), names[i]);
      // Our projection must match GDAL's to a millimetre in both formats.
      EXPECT_NEAR(imp->project.points[i].n, want[i].first, 0.001);
      EXPECT_NEAR(imp->project.points[i].e, want[i].second, 0.001);
    }
  }
  for (const auto& f : {csv, kml, gpx, out}) std::filesystem::remove(f);
}

// Every position gpsbabel reads from a receiver log is one of ours.
TEST(Nmea, AgreesWithGpsbabel) {
  if (!testtool::haveTool("gpsbabel")) GTEST_SKIP() << "gpsbabel not installed";
  for (const char* name : {"gpsd_garmin-geko201.log", "pynmea2_data.log"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(VARNEL_SAMPLES_DIR) + "/nmea/" + name;
    // A missing sample log is skipped, not failed.
    if (!std::filesystem::exists(path)) continue;
    const ParsedNMEA ours = parseNMEA(readWholeFile(path));
    // The date option gives dates to sentences that lack them, and the transform turns waypoints
    // into track points. unicsv goes to stdout with a header row.
    const std::string out = testtool::runCapture("gpsbabel -t -i nmea,date=20200101 -f '" + path + "' -x transform,wpt=trk -o unicsv -F - 2>/dev/null");
    std::istringstream rows(out);
    std::string row;
    std::getline(rows, row);
    std::size_t checked = 0;
    while (std::getline(rows, row)) {
      double a = 0, b = 0;
      int no = 0;
      // Only rows that begin with a number, a latitude and a longitude are checked.
      if (std::sscanf(row.c_str(), "%d,%lf,%lf", &no, &a, &b) != 3) continue;
      bool found = false;
      // A match within 2e-6 degrees of any of our positions counts.
      for (const GeoPoint& p : ours.points) found = found || (std::abs(p.lat - a) < 2e-6 && std::abs(p.lon - b) < 2e-6);
      EXPECT_TRUE(found) << row;
      ++checked;
    }
    // At least one row must have been compared, so an empty or unparsed output cannot pass.
    EXPECT_GT(checked, 0u);
  }
}

}  // namespace
}  // namespace varnel
