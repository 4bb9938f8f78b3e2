// The heavy paths of plane geometry on MGA-sized coordinates: the nesting pass of an area inquiry
// over a selection of rings (quadratic, capped at MAX_NESTING_RINGS), a long row of lots cut off a
// parcel, tessellating arcs for drawing, and offsetting a long string.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "geom/angles.h"
#include "geom/arc.h"
#include "geom/area.h"
#include "geom/offset.h"
#include "geom/subdivide.h"

namespace varnel {
namespace {

constexpr PlanePoint O{6250948.345489, 334368.633647};

std::vector<PlanePoint> ring(const PlanePoint& c, double r, int k) {
  std::vector<PlanePoint> v;
  for (int i = 0; i < k; ++i) {
    const double a = 2 * PI * i / k;
    v.push_back({c.n + r * (1 + 0.2 * std::sin(5 * a)) * std::sin(a), c.e + r * std::cos(a)});
  }
  return v;
}

// Concentric contour-like rings: every pair passes the bounding-box filter, the worst case.
void BM_MultiParcelAreaNested(benchmark::State& state) {
  const int rings = static_cast<int>(state.range(0));
  const int verts = static_cast<int>(state.range(1));
  std::vector<ParcelRing> in;
  for (int i = 0; i < rings; ++i) in.push_back({ring(O, 10.0 + i, verts), {}});
  for (auto _ : state) benchmark::DoNotOptimize(multiParcelArea(in));
  state.SetItemsProcessed(state.iterations() * rings);
}
BENCHMARK(BM_MultiParcelAreaNested)->Args({50, 200})->Args({200, 200})->Args({200, 2000})->Args({5000, 200})
    ->Unit(benchmark::kMillisecond);

void BM_LotLayoutByArea(benchmark::State& state) {
  const double lots = static_cast<double>(state.range(0));
  const std::vector<PlanePoint> parcel{O, {O.n, O.e + 20 * lots}, {O.n + 30, O.e + 20 * lots}, {O.n + 30, O.e}};
  for (auto _ : state) benchmark::DoNotOptimize(lotLayoutByArea(parcel, 0, 600));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LotLayoutByArea)->Arg(20)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_TessellateArcForDrawing(benchmark::State& state) {
  const Arc arc{O, 350, 10, 250, true};
  for (auto _ : state) benchmark::DoNotOptimize(tessellateArc(arc, ARC_SAGITTA_DRAW));
}
BENCHMARK(BM_TessellateArcForDrawing);

void BM_OffsetLongString(benchmark::State& state) {
  const auto v = ring(O, 5000, static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(offsetPolyline(v, true, 2.5));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OffsetLongString)->Arg(100000);

}  // namespace
}  // namespace varnel

BENCHMARK_MAIN();
