// Datum shifts: reading the built-in NSW grid (11 MB), the NTv2 forward shift per point, and whole
// jobs of a million points shifted by the grid and by the 7-parameter transformation.
//
//   bench_datum
//   VARNEL_BENCH_POINTS=200000 bench_datum
//
// PROJ's hgridshift is compared whole-process by bench/geodesy/cli-datum.sh.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "geodesy/job_shift.h"
#include "geodesy/ntv2.h"
#include "geodesy/tm.h"

namespace {

using namespace varnel;

std::size_t pointCount() {
  const char* v = std::getenv("VARNEL_BENCH_POINTS");
  // Parsed as base 10. When the variable is unset the count is 1,000,000; text that is not a
  // number gives 0.
  return v ? std::strtoull(v, nullptr, 10) : 1000000;
}

const Ntv2Grid& nswGrid() {
  // Loaded once from the path VARNEL_NSW_GRID names and shared by the shift benchmarks.
  static const Ntv2Grid g = loadNtv2File(VARNEL_NSW_GRID);
  return g;
}

const Job& bigJob() {
  // The seed 21 gives every run the same points. Random latitudes and longitudes inside this box
  // are projected into zone 56, matching the EPSG:28356 set below. Heights cycle from 10 to 109.
  static const Job job = [] {
    std::mt19937_64 rng(21);
    std::uniform_real_distribution<double> lat(-37.5, -28.5), lon(150.0, 153.6);
    PVec<Point>::Builder b;
    const std::size_t n = pointCount();
    b.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      const UtmCoord g = mgaForward(lat(rng), lon(rng), 56);
      Point p;
      p.pt = Str(std::to_string(i + 1));
      p.n = g.n;
      p.e = g.e;
      p.z = 10.0 + static_cast<double>(i % 100);
      b.push_back(std::move(p));
    }
    Project p;
    p.name = Str("bench");
    p.crs = Str("EPSG:28356");
    p.points = b.finish();
    return makeJob(std::move(p));
  }();
  return job;
}

void BM_LoadNswGrid(benchmark::State& state) {
  for (auto _ : state) {
    Ntv2Grid g = loadNtv2File(VARNEL_NSW_GRID);
    benchmark::DoNotOptimize(g.subGrids.data());
  }
  // Throughput counts this fixed byte count for each load, not the bytes actually read.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 11432208);
}

void BM_Ntv2ForwardPerPoint(benchmark::State& state) {
  const Ntv2Grid& g = nswGrid();
  std::mt19937_64 rng(22);
  std::uniform_real_distribution<double> lat(-39, -27.1), lon(141, 154);
  // 4096 random positions reused on every iteration, so items processed are iterations × 4096.
  std::vector<Geodetic> pts(4096);
  for (auto& p : pts) p = {lat(rng), lon(rng), 0};
  for (auto _ : state)
    for (const auto& p : pts) benchmark::DoNotOptimize(ntv2Forward(g, p));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pts.size()));
}

void BM_ShiftJobNtv2(benchmark::State& state) {
  const Job& job = bigJob();
  const Ntv2Grid& g = nswGrid();
  for (auto _ : state) benchmark::DoNotOptimize(shiftProjectDatumNtv2(job, g, DatumDirection::to2020).project.get());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * job->points.size()));
}

void BM_ShiftJobConformal(benchmark::State& state) {
  const Job& job = bigJob();
  for (auto _ : state) benchmark::DoNotOptimize(shiftProjectDatum(job, DatumDirection::to2020).project.get());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * job->points.size()));
}

BENCHMARK(BM_LoadNswGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ntv2ForwardPerPoint);
// Three iterations, since each one shifts the whole million-point job.
BENCHMARK(BM_ShiftJobNtv2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ShiftJobConformal)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
