// Transverse Mercator per point, ours against GeographicLib's TransverseMercator (the same sixth-
// order Krüger series) on the same points of zone 56 out to 3.5° from the central meridian.
// The "nm_vs_exact" counters give the largest difference, in nanometres, from GeographicLib's
// TransverseMercatorExact (forward: grid distance; inverse: distance on the ground of the
// position difference).
#include <benchmark/benchmark.h>

#include <GeographicLib/TransverseMercator.hpp>
#include <GeographicLib/TransverseMercatorExact.hpp>
#include <cmath>
#include <random>
#include <vector>

#include "geodesy/tm.h"

namespace {

// Central meridian of MGA zone 56.
constexpr double kLon0 = 153.0;
// GRS80 flattening, used with the 6378137 m semi-major axis and 0.9996 scale below.
constexpr double kFlat = 1 / 298.257222101;

struct Pt {
  double lat, lon, x, y;
};

const std::vector<Pt>& points() {
  // 4096 points within 3.5° of the central meridian, with the seed 99 giving every run the same
  // points. Their x and y come from the exact projection, with no false easting or northing.
  static const std::vector<Pt> pts = [] {
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> lat(-44, -9), dlon(-3.5, 3.5);
    GeographicLib::TransverseMercatorExact exact(6378137, kFlat, 0.9996);
    std::vector<Pt> v(4096);
    for (auto& p : v) {
      p.lat = lat(rng);
      p.lon = kLon0 + dlon(rng);
      exact.Forward(kLon0, p.lat, p.lon, p.x, p.y);
    }
    return v;
  }();
  return pts;
}

void BM_VarnelForward(benchmark::State& state) {
  const auto& pts = points();
  const auto& tm = varnel::mgaSeries();
  double worst = 0;
  // The accuracy check runs once, outside the timing, on the series itself. The timed loop goes
  // through mgaForward.
  for (const auto& p : pts) {
    double x, y;
    tm.forward(p.lat, p.lon, kLon0, x, y);
    worst = std::max(worst, std::hypot(x - p.x, y - p.y));
  }
  for (auto _ : state) {
    for (const auto& p : pts) {
      const varnel::UtmCoord g = varnel::mgaForward(p.lat, p.lon, 56);
      benchmark::DoNotOptimize(g);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pts.size()));
  state.counters["nm_vs_exact"] = worst * 1e9;
}

void BM_GeographicLibForward(benchmark::State& state) {
  const auto& pts = points();
  GeographicLib::TransverseMercator tm(6378137, kFlat, 0.9996);
  for (auto _ : state) {
    for (const auto& p : pts) {
      double x, y;
      tm.Forward(kLon0, p.lat, p.lon, x, y);
      benchmark::DoNotOptimize(x);
      benchmark::DoNotOptimize(y);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pts.size()));
}

void BM_VarnelInverse(benchmark::State& state) {
  const auto& pts = points();
  const auto& tm = varnel::mgaSeries();
  double worst = 0;
  for (const auto& p : pts) {
    double lat, lon;
    tm.inverse(p.x, p.y, kLon0, lat, lon);
    // Turns degree differences into metres at about 111 km per degree, with east scaled by
    // cos(lat). At 30° S, 1e-9° of longitude is about 96 nm.
    const double dn = (lat - p.lat) * 111000.0, de = (lon - p.lon) * 111000.0 * std::cos(p.lat * M_PI / 180);
    worst = std::max(worst, std::hypot(dn, de));
  }
  for (auto _ : state) {
    for (const auto& p : pts) {
      // Adds the 500 km false easting and the 10,000 km false northing, since the reference x and
      // y carry neither.
      const varnel::GeoCoord g = varnel::mgaInverse(p.x + 500000.0, p.y + 10000000.0, 56);
      benchmark::DoNotOptimize(g);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pts.size()));
  state.counters["nm_vs_exact"] = worst * 1e9;
}

void BM_GeographicLibInverse(benchmark::State& state) {
  const auto& pts = points();
  GeographicLib::TransverseMercator tm(6378137, kFlat, 0.9996);
  for (auto _ : state) {
    for (const auto& p : pts) {
      double lat, lon;
      tm.Reverse(kLon0, p.x, p.y, lat, lon);
      benchmark::DoNotOptimize(lat);
      benchmark::DoNotOptimize(lon);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pts.size()));
}

BENCHMARK(BM_VarnelForward);
BENCHMARK(BM_GeographicLibForward);
BENCHMARK(BM_VarnelInverse);
BENCHMARK(BM_GeographicLibInverse);

}  // namespace

BENCHMARK_MAIN();
