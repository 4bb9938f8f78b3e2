// Earthwork timings: surface against surface and against a plane on a million points, and
// long- and cross-sections along a 5 km line.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <random>

#include "surface/section.h"
#include "surface/volume.h"

namespace {

using namespace varnel;
using namespace varnel::surface;

// Independent random points on one square kilometre at MGA with a gentle curved surface.
struct Surface {
  std::vector<SurfaceVertex> verts;
  std::vector<Triangle> tris;
};
const Surface& km2(unsigned seed) {
  static std::map<unsigned, Surface> cache;
  auto it = cache.find(seed);
  if (it != cache.end()) return it->second;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0, 1000);
  Surface s;
  s.verts.resize(1000000);
  for (auto& p : s.verts) {
    const double x = u(rng), y = u(rng);
    p = {6250000 + y, 334000 + x, OptNum(50 + 10 * std::sin(x / 90 + seed) * std::cos(y / 130))};
  }
  s.tris = triangulate(s.verts);
  return cache.emplace(seed, std::move(s)).first->second;
}

void BM_SurfaceToSurface(benchmark::State& st) {
  const Surface &a = km2(1), &b = km2(2);
  for (auto _ : st) benchmark::DoNotOptimize(surfaceToSurfaceVolume(a.verts, a.tris, b.verts, b.tris));
}
BENCHMARK(BM_SurfaceToSurface)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SurfaceToPlane(benchmark::State& st) {
  const Surface& a = km2(1);
  for (auto _ : st) benchmark::DoNotOptimize(surfaceToPlaneVolume(a.verts, a.tris, 50));
}
BENCHMARK(BM_SurfaceToPlane)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 5 km line zigzagging across the square kilometre.
std::vector<PlanXY> zigzag() {
  std::vector<PlanXY> line;
  for (int i = 0; i <= 5; ++i) line.push_back({6250000 + 50 + 180.0 * i, 334000 + (i % 2 ? 990.0 : 10.0)});
  const double len = alignmentLength(line);
  // Stretch the last leg so the whole is 5 km.
  const PlanXY a = line[line.size() - 2], b = line.back();
  const double last = std::hypot(b.n - a.n, b.e - a.e), want = last + (5000 - len);
  line.back() = {a.n + (b.n - a.n) * want / last, a.e + (b.e - a.e) * want / last};
  return line;
}

void BM_ProfileAlong(benchmark::State& st) {
  const Surface& a = km2(1);
  const auto line = zigzag();
  for (auto _ : st) benchmark::DoNotOptimize(profileAlong(a.verts, a.tris, line, 0.1));
}
BENCHMARK(BM_ProfileAlong)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CrossSections(benchmark::State& st) {
  const Surface& a = km2(1);
  CrossSectionInput in;
  in.alignment = zigzag();
  in.surface = a.verts;
  in.tris = a.tris;
  in.stationInterval = 10, in.halfWidth = 50, in.offsetStep = 1;
  for (auto _ : st) benchmark::DoNotOptimize(crossSections(in));
}
BENCHMARK(BM_CrossSections)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
