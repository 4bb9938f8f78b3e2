// Surface timings: triangulation beside CGAL on the same points, breakline insertion, contours with
// chaining, and levels for points.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "surface/contours.h"
#include "surface/tin.h"

#ifdef VARNEL_BENCH_CGAL
#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#endif

namespace {

using namespace varnel;
using namespace varnel::surface;

// Scattered points with MGA-sized coordinates over a square of about 1 km per 100 000 points.
std::vector<SurfaceVertex> scattered(std::size_t n, unsigned seed = 1) {
  std::mt19937_64 rng(seed);
  const double side = 1000.0 * std::sqrt(n / 100000.0);
  std::uniform_real_distribution<double> u(0, side);
  std::vector<SurfaceVertex> v(n);
  for (auto& p : v) {
    const double x = u(rng), y = u(rng);
    p = {6250000 + y, 334000 + x, OptNum(50 + 25 * std::sin(x / 90) * std::cos(y / 130))};
  }
  return v;
}

void BM_Triangulate(benchmark::State& st) {
  const auto v = scattered(static_cast<std::size_t>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(triangulate(v));
  st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_Triangulate)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

#ifdef VARNEL_BENCH_CGAL
void BM_CgalDelaunay(benchmark::State& st) {
  using K = CGAL::Exact_predicates_inexact_constructions_kernel;
  const auto v = scattered(static_cast<std::size_t>(st.range(0)));
  std::vector<K::Point_2> pts;
  pts.reserve(v.size());
  for (const auto& p : v) pts.emplace_back(p.e, p.n);
  for (auto _ : st) {
    CGAL::Delaunay_triangulation_2<K> dt(pts.begin(), pts.end());
    benchmark::DoNotOptimize(dt.number_of_faces());
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_CgalDelaunay)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
#endif

// 10 000 breakline segments, each spanning two columns of a jittered 200 000-point grid so that
// every one has to flip its way in.
void BM_Breaklines(benchmark::State& st) {
  const int side = 448;
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> jit(-0.3, 0.3);
  std::vector<SurfaceVertex> v;
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) v.push_back({6250000 + i + jit(rng), 334000 + j + jit(rng), OptNum(i * 0.1)});
  std::vector<Edge> edges;
  for (int k = 0; edges.size() < 10000; ++k) {
    const int row = 2 + (k / 200) * 4 % (side - 4), col = (k % 200) * 2;
    edges.push_back({row * side + col, row * side + col + 2});
  }
  for (auto _ : st) benchmark::DoNotOptimize(triangulateConstrained(v, edges));
}
BENCHMARK(BM_Breaklines)->Unit(benchmark::kMillisecond);

// The same without the breaklines: the difference is the cost of inserting them.
void BM_BreaklinesBaseline(benchmark::State& st) {
  const int side = 448;
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> jit(-0.3, 0.3);
  std::vector<SurfaceVertex> v;
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) v.push_back({6250000 + i + jit(rng), 334000 + j + jit(rng), OptNum(i * 0.1)});
  for (auto _ : st) benchmark::DoNotOptimize(triangulateConstrained(v, {}));
}
BENCHMARK(BM_BreaklinesBaseline)->Unit(benchmark::kMillisecond);

// Contours at 0.1 m over a 50 m range on a surface of about 1 000 000 triangles, chained: rolling
// ground of 2.2 km square with slopes up to about 10 %, some 1.5 million segments.
void BM_ContourSet(benchmark::State& st) {
  auto v = scattered(500000);
  for (auto& p : v) p.z = 50 + 25 * std::sin((p.e - 334000) / 350) * std::cos((p.n - 6250000) / 450);
  const auto tris = triangulate(v);
  st.counters["triangles"] = static_cast<double>(tris.size());
  for (auto _ : st) {
    auto segs = contourSet(v, tris, 0.1);
    auto lines = chainContours(segs);
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_ContourSet)->Unit(benchmark::kMillisecond);

// The same levels on steep, broken ground (slopes to 45 %): about 5.5 million segments.
void BM_ContourSetSteep(benchmark::State& st) {
  const auto v = scattered(500000);
  const auto tris = triangulate(v);
  for (auto _ : st) {
    auto segs = contourSet(v, tris, 0.1);
    st.counters["segments"] = static_cast<double>(segs.size());
    benchmark::DoNotOptimize(chainContours(segs));
  }
}
BENCHMARK(BM_ContourSetSteep)->Unit(benchmark::kMillisecond);

// Levels for 100 000 unheighted points on a 1 000 000-point surface (the whole operation).
void BM_InterpolateRl(benchmark::State& st) {
  const auto v = scattered(1000000);
  PVec<Point>::Builder b;
  for (std::size_t i = 0; i < v.size(); ++i) {
    Point p;
    p.pt = Str(std::to_string(i + 1));
    p.n = v[i].n, p.e = v[i].e, p.z = v[i].z;
    b.push_back(std::move(p));
  }
  const auto extra = scattered(100000, 9);
  for (std::size_t i = 0; i < extra.size(); ++i) {
    Point p;
    p.pt = Str("x" + std::to_string(i));
    p.n = extra[i].n, p.e = extra[i].e;
    b.push_back(std::move(p));
  }
  Project proj;
  proj.points = b.finish();
  const Job job = makeJob(std::move(proj));
  for (auto _ : st) benchmark::DoNotOptimize(interpolateRl(job, {}));
}
BENCHMARK(BM_InterpolateRl)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
