// The commit path on a large job: a one-point edit committed through `loadJob` on a 1,000,000-point
// job (time, and the memory each undo frame keeps), and undo/redo on that history.
//
//   build/bench/store/bench_store --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "store/job_ops.h"
#include "store/store.h"

// Live heap bytes, for the memory an undo frame keeps.
static std::atomic<long long> g_live{0};
// The size added is malloc_usable_size rather than n, so the delete below, which subtracts the
// same measure for the same pointer, keeps g_live balanced. A zero-byte request asks for 1 byte,
// so a null result always means failure.
void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  g_live += static_cast<long long>(malloc_usable_size(p));
  return p;
}
// Deleting null must do nothing, so it neither touches the count nor frees.
void operator delete(void* p) noexcept {
  if (!p) return;
  g_live -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}
// The sized form forwards here, so every deallocation through it also lowers g_live.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace varnel {
namespace {

Job bigJob(std::size_t count) {
  const Str layer("TOPO"), code("TB");
  Project p = *emptyJob(systemClock(), "bench");
  Layer l;
  l.name = layer;
  l.hex = Str("#00ff00");
  p.layers = p.layers.push_back(l);
  PVec<Point>::Builder b;
  b.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    Point q;
    q.pt = Str(std::to_string(i + 1));
    q.n = 6250000.0 + static_cast<double>(i % 1000);
    // The points form a 1000 by 1000 grid at 1 m spacing. For example, i = 1234 gives n 6250234, e
    // 334001.
    q.e = 334000.0 + static_cast<double>(i / 1000);
    q.z = 20.0;
    q.code = code;
    q.layer = layer;
    b.push_back(std::move(q));
  }
  p.points = b.finish();
  return makeJob(std::move(p));
}

const Job& million() {
  // Built once and shared by every benchmark, so each Store starts from the same job.
  static const Job j = bigJob(1'000'000);
  return j;
}

// The job is copied, one point is replaced through set, and the result becomes a new job. The
// input job is left unchanged.
Job movedPoint(const Job& j, std::size_t i, double dn) {
  Project p = *j;
  Point q = p.points[i];
  q.n += dn;
  p.points = p.points.set(i, std::move(q));
  return makeJob(std::move(p));
}

void BM_OnePointEditThroughLoadJob(benchmark::State& state) {
  // A nonzero argument passes true as setCurrentSpace's first parameter, so both settings are
  // timed.
  const bool paper = state.range(0) != 0;
  Store store(million());
  store.setCurrentSpace(paper, Str());
  store.loadJob(movedPoint(store.job(), 0, 0.001));  // past the first full normalisation
  std::size_t i = 0;
  for (auto _ : state) {
    // 7919 is prime and does not divide 1,000,000, so the index visits every point before
    // repeating: 0, 7919, 15838, and so on.
    i = (i + 7919) % 1'000'000;
    Job next = movedPoint(store.job(), i, 0.001);
    benchmark::DoNotOptimize(store.loadJob(next));
  }
  // Memory one frame keeps: commits into a history that is not yet full.
  Store fresh(million());
  fresh.setCurrentSpace(paper, Str());
  fresh.loadJob(movedPoint(fresh.job(), 0, 0.001));
  // The baseline is taken after the first commit, so that commit's one-time cost is not counted.
  const long long before = g_live.load();
  constexpr int kFrames = 50;
  // The indices k * 19997 reach at most 979,853, so all 50 are distinct and in range.
  for (int k = 0; k < kFrames; ++k) fresh.loadJob(movedPoint(fresh.job(), static_cast<std::size_t>(k) * 19997, 0.5));
  // This is the growth in live heap over the 50 commits, divided by 50. It includes everything the
  // store keeps per commit.
  state.counters["bytes_per_frame"] = static_cast<double>(g_live.load() - before) / kFrames;
}
BENCHMARK(BM_OnePointEditThroughLoadJob)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_UndoRedo(benchmark::State& state) {
  Store store(million());
  // 100 commits give undo and redo a history to work on.
  for (int k = 0; k < 100; ++k) store.loadJob(movedPoint(store.job(), static_cast<std::size_t>(k) * 9973, 0.5));
  for (auto _ : state) {
    // Each undo is followed by a redo, so every iteration returns to the same state and the
    // history never runs out.
    store.undo();
    store.redo();
  }
}
BENCHMARK(BM_UndoRedo)->Unit(benchmark::kNanosecond);

void BM_AddOnePointThroughLoadJob(benchmark::State& state) {
  Store store(million());
  store.setCurrentSpace(state.range(0) != 0, Str("Sheet"));
  int n = 0;
  for (auto _ : state) {
    Project p = *store.job();
    Point q;
    // Ids new1, new2 and so on stay unique. The job grows by one point on every iteration.
    q.pt = Str("new" + std::to_string(++n));
    p.points = p.points.push_back(std::move(q));
    benchmark::DoNotOptimize(store.loadJob(makeJob(std::move(p))));
  }
}
BENCHMARK(BM_AddOnePointThroughLoadJob)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace varnel

BENCHMARK_MAIN();
