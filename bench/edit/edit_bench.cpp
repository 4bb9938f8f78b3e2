// The editing operations on a large job: 1,000,000 points and 100,000 lines.
//   deleteSelectionAll of 50,000 points, selectSimilar of everything, batchCommon of 100,000
//   entities (goal: each under 100 ms); deleteInsideBoundary with a 1,000-vertex boundary (goal:
//   as fast as shapely's vectorized.contains on the same points, bench/edit/contains-vs-shapely.sh);
//   applyLotLayout of 500 lots (goal: under 1 s).
//
//   build/release/bench/edit/bench_edit --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <string>

#include "edit/geometry.h"
#include "edit/ops.h"
#include "edit/selection.h"
#include "model/huge_pages.h"
#include "store/job_ops.h"

namespace varnel::edit {
namespace {

// 1,000,000 points on a 1 m grid of 1000 × 1000. Point i + 1 sits at N 6250000 + i % 1000, E
// 334000 + i / 1000, so i = 1234 gives point 1235 at N 6250234, E 334001. Codes follow i % 5 and
// layers i % 4.
Job bigJob() {
  Project p = *emptyJob(systemClock(), "bench");
  const Str layers[4] = {Str("DETAIL"), Str("BOUNDARY"), Str("SURFACE"), Str("STRUCTURES")};
  const Str codes[5] = {Str("SH"), Str("KB"), Str("TR"), Str("FC"), Str("PEG")};
  for (const auto& name : layers) {
    Layer l;
    l.name = name;
    l.hex = Str("#00ff00");
    p.layers = p.layers.push_back(l);
  }
  PVec<Point>::Builder b;
  b.reserve(1'000'000);
  for (std::size_t i = 0; i < 1'000'000; ++i) {
    Point q;
    q.pt = Str(std::to_string(i + 1));
    q.n = 6250000.0 + static_cast<double>(i % 1000);
    q.e = 334000.0 + static_cast<double>(i / 1000);
    q.z = 20.0;
    q.code = codes[i % 5];
    q.layer = layers[i % 4];
    b.push_back(std::move(q));
  }
  p.points = b.finish();
  PVec<SurveyString>::Builder s;
  // Line k strings points k × 10 + 1 to k × 10 + 10, so every point sits on exactly one line.
  for (std::size_t k = 0; k < 100'000; ++k) {
    SurveyString l;
    l.id = Str("L" + std::to_string(k));
    for (std::size_t j = 0; j < 10; ++j) l.pts.push_back(Str(std::to_string(k * 10 + j + 1)));
    l.layer = layers[k % 4];
    l.code = codes[k % 5];
    s.push_back(std::move(l));
  }
  p.strings = s.finish();
  return makeJob(std::move(p));
}

// Built once as a function-local static and shared by all the benchmarks in this file.
const Job& big() {
  static const Job j = bigJob();
  return j;
}

void BM_DeleteSelectionAll50k(benchmark::State& st) {
  Selection s;
  // Points 7, 27, 47, … 999987: every 20th point, 50,000 in all.
  for (std::size_t i = 0; i < 50'000; ++i) s.points.push_back(Str(std::to_string(i * 20 + 7)));
  big();  // built before the timing starts
  for (auto _ : st) {
    Job j = deleteSelectionAll(big(), s);
    benchmark::DoNotOptimize(j);
  }
}
BENCHMARK(BM_DeleteSelectionAll50k)->Unit(benchmark::kMillisecond);

void BM_SelectSimilarEverything(benchmark::State& st) {
  Selection seed;
  seed.points = {Str("1"), Str("2"), Str("3")};
  seed.strings = {Str("0"), Str("1")};
  std::size_t n = 0;
  big();
  for (auto _ : st) {
    Selection r = selectSimilar(*big(), seed, "layer");
    n = selectionSize(r);
    benchmark::DoNotOptimize(r);
  }
  // Size of the last selection returned.
  st.counters["selected"] = static_cast<double>(n);
}
BENCHMARK(BM_SelectSimilarEverything)->Unit(benchmark::kMillisecond);

void BM_BatchCommon100k(benchmark::State& st) {
  Selection s;
  // 50,000 points (1, 21, 41, …) plus 50,000 strings make the 100,000 entities.
  for (std::size_t i = 0; i < 50'000; ++i) s.points.push_back(Str(std::to_string(i * 20 + 1)));
  for (std::size_t i = 0; i < 50'000; ++i) s.strings.push_back(Str(std::to_string(i * 2)));
  big();
  for (auto _ : st) {
    BatchCommon c = batchCommon(*big(), s);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_BatchCommon100k)->Unit(benchmark::kMillisecond);

void BM_DeleteInsideBoundary1000(benchmark::State& st) {
  // A 1,000-vertex star-shaped boundary over the middle of the point grid.
  Project p = *big();
  SurveyString b;
  b.id = Str("BND");
  b.closed = true;
  for (int i = 0; i < 1000; ++i) {
    // Odd vertices sit at radius 300 and even ones at 420, around N 6250500, E 334500, the middle
    // of the grid. Even the 420 m points stay inside the grid's 1000 m extent.
    const double a = 2 * std::numbers::pi * i / 1000, r = (i % 2 ? 300.0 : 420.0);
    Point q;
    q.pt = Str("B" + std::to_string(i));
    q.n = 6250500 + r * std::cos(a), q.e = 334500 + r * std::sin(a);
    // Boundary vertices are added to the job's points, so they are counted in the point totals
    // too.
    p.points = p.points.push_back(q);
    b.pts.push_back(q.pt);
  }
  p.strings = p.strings.push_back(b);
  const Job j = makeJob(std::move(p));
  // The boundary is the last string appended.
  const std::size_t idx = j->strings.size() - 1;
  std::size_t removed = 0;
  for (auto _ : st) {
    Job k = deleteInsideBoundary(j, idx, false);
    // Points removed in the last iteration: the input count less the result's.
    removed = j->points.size() - k->points.size();
    benchmark::DoNotOptimize(k);
  }
  st.counters["removed"] = static_cast<double>(removed);
}
BENCHMARK(BM_DeleteInsideBoundary1000)->Unit(benchmark::kMillisecond);

void BM_ApplyLotLayout500(benchmark::State& st) {
  Project p = *emptyJob(systemClock(), "lots");
  // The parcel is 10,000 m by 30 m, which is 300,000 m². At 600 each, that fits the 500 lots in
  // the name.
  const double w = 500 * 20, h = 30;
  const char* ids[4] = {"1", "2", "3", "4"};
  const double ns[4] = {6250000, 6250000, 6250000 + h, 6250000 + h}, es[4] = {334000, 334000 + w, 334000 + w, 334000};
  SurveyString s;
  s.id = Str("P");
  s.closed = true;
  for (int i = 0; i < 4; ++i) {
    Point q;
    q.pt = Str(ids[i]);
    q.n = ns[i], q.e = es[i];
    p.points = p.points.push_back(q);
    s.pts.push_back(q.pt);
  }
  p.strings = p.strings.push_back(s);
  const Job j = makeJob(std::move(p));
  std::size_t lots = 0;
  for (auto _ : st) {
    auto r = applyLotLayout(j, {0, 0, LotMode::area, 600});
    lots = r.lots;
    benchmark::DoNotOptimize(r);
  }
  st.counters["lots"] = static_cast<double>(lots);
}
BENCHMARK(BM_ApplyLotLayout500)->Unit(benchmark::kMillisecond);

void BM_OnePointEdit(benchmark::State& st) {
  Job j = big();
  double n = 0;
  for (auto _ : st) {
    // Each edit starts from the previous result and moves point 500000 a further 1 mm north.
    j = movePoint(j, "500000", 6250000 + (n += 0.001), 334500);
    benchmark::DoNotOptimize(j);
  }
}
BENCHMARK(BM_OnePointEdit)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace varnel::edit

// As varnel and varnel-cli do: the heap on large pages, so rebuilding a million-point list is not
// paid for in small-page faults.
int main(int argc, char** argv) {
  varnel::preferLargePageHeap(argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
