// Reading and writing the interchange formats at survey scale: GPX reading, KML writing and NMEA
// reading of a million points, and LandXML of 100,000 CgPoints and 10,000 PlanFeatures both ways.
// Inputs are made in memory first, so only the reader or writer is timed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "io/gpx/gpx.h"
#include "io/kml/kml.h"
#include "io/landxml/landxml.h"
#include "io/nmea/nmea.h"

using namespace varnel;

namespace {

// One count shared by the GPX, KML and NMEA inputs.
constexpr int MILLION = 1000000;

const std::string& gpxText() {
  // The static lambda builds the text on first use, before the timed loop, and every later
  // iteration reuses it.
  static const std::string s = [] {
    std::string t = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
    char buf[160];
    for (int i = 0; i < MILLION; ++i) {
      // Per point, latitude falls and longitude rises by 1e-7 degree, and elevation cycles through
      // 10.00 to 10.99 every 100 points. For example, i = 150 gives lat -33.80001500, lon
      // 151.10001500 and ele 10.500.
      std::snprintf(buf, sizeof buf, "<wpt lat=\"%.8f\" lon=\"%.8f\"><ele>%.3f</ele><name>P%d</name></wpt>\n",
                    -33.8 - i * 1e-7, 151.1 + i * 1e-7, 10 + (i % 100) * 0.01, i);
      t += buf;
    }
    return t + "</gpx>\n";
  }();
  return s;
}

const std::string& nmeaText() {
  static const std::string s = [] {
    std::string t;
    char body[128], line[160];
    for (int i = 0; i < MILLION; ++i) {
      // Latitude cycles every 60,000 points from 3351.0000 to 3356.9999, and longitude every
      // 70,000 points from 15112.0000 upward. The time field is i % 240000, zero-padded to six
      // digits.
      const double lat = 3351.0 + (i % 60000) * 1e-4, lon = 15112.0 + (i % 70000) * 1e-4;
      std::snprintf(body, sizeof body, "GPGGA,%06d,%.4f,S,%.4f,E,1,08,0.9,%.1f,M,22.1,M,,", i % 240000, lat, lon,
                    25.0 + (i % 50) * 0.1);
      unsigned x = 0;
      // The NMEA checksum is the XOR of every character between '$' and '*'. The body holds
      // neither, so it is XORed whole and printed as two uppercase hex digits.
      for (const char* c = body; *c; ++c) x ^= static_cast<unsigned char>(*c);
      std::snprintf(line, sizeof line, "$%s*%02X\r\n", body, x);
      t += line;
    }
    return t;
  }();
  return s;
}

// Only points are filled, so g.lines stays empty when KML is written.
GeographicJob bigGeographic() {
  GeographicJob g;
  g.points.reserve(MILLION);
  for (int i = 0; i < MILLION; ++i) {
    GeoPoint p;
    p.lat = -33.8 - i * 1e-7;
    p.lon = 151.1 + i * 1e-7;
    p.z = 10 + (i % 100) * 0.01;
    p.name = std::to_string(i + 1);
    p.desc = "PEG";
    g.points.push_back(std::move(p));
  }
  return g;
}

// The points form a grid of 300 columns at 2.5 m spacing. For example, i = 301 is row 1, column 1:
// n 6250002.5, e 330002.5. Odd i get KERB and even i get FENCE.
Project bigLandXmlJob() {
  Project job;
  job.name = Str("bench");
  std::vector<Point> pts;
  pts.reserve(100000);
  for (int i = 0; i < 100000; ++i) {
    Point p;
    p.pt = Str(std::to_string(i + 1));
    p.n = 6250000 + (i / 300) * 2.5;
    p.e = 330000 + (i % 300) * 2.5;
    p.z = 10 + (i % 97) * 0.01;
    p.code = Str(i % 2 ? "KERB" : "FENCE");
    p.layer = Str(i % 2 ? "KERB" : "FENCE");
    pts.push_back(std::move(p));
  }
  job.points = PVec<Point>::fromVector(std::move(pts));
  std::vector<SurveyString> lines;
  for (int k = 0; k < 10000; ++k) {
    SurveyString s;
    s.id = Str("L" + std::to_string(k + 1));
    // String k names points 10k+1 to 10k+10, so the 10,000 strings cover all 100,000 points
    // exactly once.
    for (int j = 0; j < 10; ++j) s.pts.push_back(Str(std::to_string(k * 10 + j + 1)));
    s.layer = Str("KERB");
    s.code = Str("KERB");
    lines.push_back(std::move(s));
  }
  job.strings = PVec<SurveyString>::fromVector(std::move(lines));
  return job;
}

void BM_GpxRead1M(benchmark::State& state) {
  const std::string& t = gpxText();
  for (auto _ : state) {
    ParsedGPX g = parseGPX(t);
    benchmark::DoNotOptimize(g.waypoints.data());
  }
  // Only the GPX read reports a byte rate.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
}
// The count is fixed at three because each pass handles a million points.
BENCHMARK(BM_GpxRead1M)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_KmlWrite1M(benchmark::State& state) {
  const GeographicJob g = bigGeographic();
  for (auto _ : state) {
    std::string s = buildKML(g.points, g.lines, {}, "bench");
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_KmlWrite1M)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NmeaRead1M(benchmark::State& state) {
  const std::string& t = nmeaText();
  for (auto _ : state) {
    ParsedNMEA n = parseNMEA(t);
    benchmark::DoNotOptimize(n.points.data());
  }
}
BENCHMARK(BM_NmeaRead1M)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LandXmlWrite100k(benchmark::State& state) {
  const Project job = bigLandXmlJob();
  for (auto _ : state) {
    LandXmlExport x = projectToLandXML(job);
    benchmark::DoNotOptimize(x.text.data());
  }
}
BENCHMARK(BM_LandXmlWrite100k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LandXmlRead100k(benchmark::State& state) {
  // The reader's input is the writer's own output, made once before the loop.
  const std::string text = projectToLandXML(bigLandXmlJob()).text;
  for (auto _ : state) {
    ParsedLandXML p = parseLandXML(text);
    // Conversion into a Project is timed along with the parse.
    Project job = landxmlToProject(p, "bench");
    benchmark::DoNotOptimize(job.points.size());
  }
}
BENCHMARK(BM_LandXmlRead100k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
