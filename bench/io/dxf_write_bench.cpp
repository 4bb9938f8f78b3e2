// Writing a large job as DXF (bytes per second), and importing our own output back into a job.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "io/dxf/export.h"
#include "io/dxf/import.h"
#include "io/dxf/reader.h"
#include "io/dxf/writer.h"

namespace {

// `points` survey points with ids, codes and heights, and one open line per ten points.
varnel::dxf::BuildDXFInput bigInput(std::size_t points) {
  using namespace varnel::dxf;
  // The fixed seed makes every run build the same coordinates, so timings and byte counts compare
  // across runs.
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> n(6.2e6, 6.3e6), e(3e5, 4e5), z(0, 900);
  BuildDXFInput in;
  in.points.reserve(points);
  for (std::size_t i = 0; i < points; ++i) {
    DXFPointInput p;
    // Ids are the decimal text of 1 to points, so every id is unique.
    p.pt = std::to_string(i + 1);
    p.code = "KB";
    p.layer = "DETAIL";
    p.n = n(rng);
    p.e = e(rng);
    p.z = z(rng);
    in.points.push_back(std::move(p));
  }
  // The test i + 10 <= points leaves out a tail of fewer than ten points. With 25 points, lines
  // start only at 0 and 10, and points 20 to 24 belong to no line.
  for (std::size_t i = 0; i + 10 <= points; i += 10) {
    DXFStringInput s;
    s.layer = "KERB";
    // Each line copies the coordinates of ten consecutive points, so its vertices lie exactly on
    // survey points.
    for (std::size_t k = i; k < i + 10; ++k) s.verts.push_back({in.points[k].n, in.points[k].e, in.points[k].z});
    in.strings.push_back(std::move(s));
  }
  // Only DETAIL gets a layer entry. KERB, which the lines use, has none here.
  in.layers.push_back({"DETAIL", "#FF6B35", "", true, false, false, {}, varnel::dxf::kNone});
  return in;
}

void BM_BuildDxf(benchmark::State& state) {
  // The input is built once outside the loop, so only buildDXF is timed.
  const auto in = bigInput(static_cast<std::size_t>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = varnel::dxf::buildDXF(in);
    // Only the last output's size is kept. Every iteration builds from the same input, so it is
    // multiplied by the iteration count below.
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_BuildDxf)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Our own output back into a job: the whole path, then its two halves.
const std::string& ownDxf(std::size_t points) {
  // Only the most recent point count is cached. A call with another count rebuilds the text in
  // place, and that also changes the string an earlier caller still refers to.
  static std::size_t made = 0;
  static std::string text;
  if (made != points) {
    text = varnel::dxf::buildDXF(bigInput(points));
    made = points;
  }
  return text;
}

// This times parsing plus conversion, the whole path whose two halves the next two benchmarks time
// separately.
void BM_ReadOwnDxfIntoJob(benchmark::State& state) {
  const std::string& text = ownDxf(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    varnel::dxf::ParsedDXF d = varnel::dxf::readDxfBytes(text);
    varnel::Project p = varnel::dxf::dxfToProject(d);
    benchmark::DoNotOptimize(p.points.size());
  }
  // The rate is given in DXF input bytes per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_ReadOwnDxfIntoJob)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseOwnDxf(benchmark::State& state) {
  const std::string& text = ownDxf(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    varnel::dxf::ParsedDXF d = varnel::dxf::readDxfBytes(text);
    benchmark::DoNotOptimize(d.points.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_ParseOwnDxf)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportParsedDxf(benchmark::State& state) {
  // Parsing happens once, outside the loop, so only dxfToProject is timed below.
  const varnel::dxf::ParsedDXF parsed = varnel::dxf::readDxfBytes(ownDxf(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    // Each iteration converts a fresh copy of the parsed data. The copy is made while the timer is
    // paused, so it is not counted.
    state.PauseTiming();
    varnel::dxf::ParsedDXF d = parsed;
    state.ResumeTiming();
    varnel::Project p = varnel::dxf::dxfToProject(d);
    benchmark::DoNotOptimize(p.points.size());
  }
}
BENCHMARK(BM_ImportParsedDxf)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
