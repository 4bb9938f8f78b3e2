// Survey timings: the network adjustment of generated MGA-sized nets (a lattice of stations about
// 400 m apart, each observing directions and distances to its neighbours, four held corners),
// with every statistic and ellipse; and the reduction of a million-shot fieldbook.
//
// Goals: 1,000 stations in 0.2 s, 10,000 in 3 s (under 300 MB: run the 10,000 case alone under
// /usr/bin/time -v, e.g. bench_survey --benchmark_filter='Network/10000'), a million shots in 1 s.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>

#include "survey/fieldbook.h"
#include "survey/network.h"

namespace {

using namespace varnel;
using namespace varnel::survey;

// The generated net: fixed holds the four held corner stations at their true positions, approx the
// free stations with shaken coordinates, and obs every observation from a station to a neighbour.
struct Net {
  std::vector<NetStation> fixed, approx;
  std::vector<Net3Obs> obs;
};

// Stations are laid row by row on a side by side grid, with side = ceil(sqrt(stations)), so the
// last row may be partial. 1,000 stations give side 32, 31 full rows and 8 stations in row 31. The
// fixed seed builds the same net on every run.
Net lattice(int stations, bool threeD) {
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(stations))));
  std::mt19937_64 rng(42);
  // Direction noise is 2 seconds of arc in degrees, and distance and height noise 3 mm. shake
  // moves the free stations 5 cm off the truth, and ground spreads heights around 50.
  std::normal_distribution<double> dirNoise(0, 2.0 / 3600), distNoise(0, 0.003), shake(0, 0.05), ground(0, 20);
  std::vector<NetPoint3> truth;
  std::vector<std::string> ids;
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side && static_cast<int>(truth.size()) < stations; ++j) {
      // Small sine and cosine offsets keep the lattice from being perfectly regular.
      truth.push_back({6250000 + 400.0 * i + 30 * std::sin(j), 334000 + 400.0 * j + 30 * std::cos(i), 50 + ground(rng)});
      ids.push_back("S" + std::to_string(truth.size()));
    }
  const int n = static_cast<int>(truth.size());
  auto idx = [&](int i, int j) { return i * side + j; };
  // The held corners are the first and last stations of row 0, the first of the last row, and the
  // last station. For 1,000 stations these are 0, 31, 992 and 999.
  const int corners[4] = {idx(0, 0), idx(0, side - 1), idx((n - 1) / side, 0), n - 1};
  Net net;
  for (int k = 0; k < n; ++k) {
    bool held = false;
    for (int c : corners) held = held || c == k;
    NetPoint3 p = truth[k];
    // In 2D the free stations carry no height, while the held corners keep theirs.
    if (!threeD && !held) p.h.reset();
    if (held) {
      net.fixed.push_back({ids[k], p});
    } else {
      p.n += shake(rng), p.e += shake(rng);
      if (p.h.has()) p.h = p.h.value() + shake(rng);
      net.approx.push_back({ids[k], p});
    }
  }
  for (int k = 0; k < n; ++k) {
    const int i = k / side, j = k % side;
    const int nb[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
    for (const auto& d : nb) {
      const int a = i + d[0], b = j + d[1];
      // Skips neighbours off the grid and cells past the last station of a partial row. A row at
      // or beyond side also lands at an index of n or more.
      if (a < 0 || b < 0 || b >= side || idx(a, b) >= n) continue;
      const int m = idx(a, b);
      const double dN = truth[m].n - truth[k].n, dE = truth[m].e - truth[k].e;
      Net3Obs o;
      o.from = ids[k];
      o.to = ids[m];
      o.kind = ObsKind::direction;
      // atan2(dE, dN) gives the bearing clockwise from north. Adding 360 before fmod keeps it in
      // [0, 360).
      o.value = std::fmod(std::atan2(dE, dN) * 180 / 3.14159265358979323846 + 360 + dirNoise(rng), 360.0);
      net.obs.push_back(o);
      // Every station observes a direction to each neighbour, but distances, and in 3D height
      // differences, are taken once per pair, from the lower-numbered station.
      if (m > k) {
        // truth always carries heights, even in 2D, since only the copies lost theirs.
        const double dh = truth[m].h.value() - truth[k].h.value();
        o.kind = threeD ? ObsKind::slope : ObsKind::distance;
        o.value = (threeD ? std::sqrt(dN * dN + dE * dE + dh * dh) : std::hypot(dN, dE)) + distNoise(rng);
        net.obs.push_back(o);
        if (threeD) {
          o.kind = ObsKind::height;
          o.value = dh + distNoise(rng);
          net.obs.push_back(o);
        }
      }
    }
  }
  return net;
}

void Network(benchmark::State& state) {
  // The net is built once, outside the timed loop. range(0) is the station count and range(1)
  // selects 3D.
  const Net net = lattice(static_cast<int>(state.range(0)), state.range(1) != 0);
  std::size_t ellipses = 0;
  for (auto _ : state) {
    const auto a = adjustNetwork3D(net.fixed, net.approx, net.obs);
    if (!a) state.SkipWithError("singular");
    else ellipses = a->ellipses.size();
    benchmark::DoNotOptimize(a);
  }
  state.counters["observations"] = static_cast<double>(net.obs.size());
  // The ellipse count is the one from the last successful adjustment.
  state.counters["ellipses"] = static_cast<double>(ellipses);
}
// Four cases run: 1,000 and 10,000 stations, each in 2D and in 3D.
BENCHMARK(Network)->ArgsProduct({{1000, 10000}, {0, 1}})->ArgNames({"", "3d"})->Unit(benchmark::kMillisecond)->UseRealTime();

void ReduceMillionShots(benchmark::State& state) {
  RawFieldbook book;
  KnownMap known;
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0, 360), d(5, 300), z(80, 100);
  // The shots are split evenly over 1,000 setups, so the argument 1,000,000 gives 1,000 shots
  // each. A remainder would be dropped.
  const int setups = 1000, shots = static_cast<int>(state.range(0)) / setups;
  for (int s = 0; s < setups; ++s) {
    const std::string st = "STN" + std::to_string(s);
    known[st] = {6250000 + 50.0 * s, 334000 + 25.0 * s, 40.0};
    RawSetup setup;
    setup.station = st;
    setup.hi = 1.55;
    setup.orientation = u(rng);
    for (int k = 0; k < shots; ++k) {
      RawShot sh;
      // Targets are numbered from 1 across all setups, so every name is unique.
      sh.target = std::to_string(s * shots + k + 1);
      sh.code = "TREE";
      sh.hdir = u(rng);
      sh.slope = d(rng);
      sh.zenith = z(rng);
      sh.targetHeight = 1.6;
      setup.shots.push_back(std::move(sh));
    }
    book.setups.push_back(std::move(setup));
  }
  for (auto _ : state) {
    const auto r = reduceFieldbook(known, book);
    benchmark::DoNotOptimize(r.rows.data());
  }
  // Items are shots, so the reported rate is in shots per second.
  state.SetItemsProcessed(state.iterations() * setups * shots);
}
BENCHMARK(ReduceMillionShots)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
