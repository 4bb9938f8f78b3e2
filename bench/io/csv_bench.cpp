// Reading and writing point files in memory: the direct reader, the table splitter with the
// mapping reader, and the writer, on a generated detail survey.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "io/csv/csv_mapping.h"
#include "io/csv/csv_points.h"

namespace {

// Rows of id,E,N,Z,code to 3 decimals: E from 330000 to 340000, N from 6245000 to 6255000, Z from
// 10 to 70. The code follows i % 5. The fixed seed gives every run the same file.
std::string makeFile(std::size_t rows) {
  std::mt19937_64 rng(8);
  std::uniform_real_distribution<double> u(0, 1);
  const char* codes[] = {"PEG", "FENCE", "TREE", "KERB", "BOUNDARY"};
  std::string s;
  char line[128];
  for (std::size_t i = 1; i <= rows; ++i) {
    std::snprintf(line, sizeof line, "%zu,%.3f,%.3f,%.3f,%s\n", i, 330000 + u(rng) * 10000, 6245000 + u(rng) * 10000,
                  10 + u(rng) * 60, codes[i % 5]);
    s += line;
  }
  return s;
}

void BM_ParseCsvPoints(benchmark::State& state) {
  // The text is built before timing, so only parsing is timed.
  const std::string text = makeFile(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(varnel::parseCsvPoints(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseCsvPoints)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ParseCsvMapped(benchmark::State& state) {
  const std::string text = makeFile(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // Both the split and the mapping guess run inside the timed loop, so their cost is included.
    auto table = varnel::splitCsvTable(text);
    benchmark::DoNotOptimize(varnel::parseCsvMapped(table, varnel::guessCsvMapping(table)));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseCsvMapped)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_BuildCsvPoints(benchmark::State& state) {
  // Parsed once, outside the timing, so only the writer is timed.
  const auto points = varnel::parseCsvPoints(makeFile(static_cast<std::size_t>(state.range(0)))).points;
  for (auto _ : state) benchmark::DoNotOptimize(varnel::buildCsvPoints(points));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildCsvPoints)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
