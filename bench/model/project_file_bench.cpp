// Project file throughput and the memory of a large job.
//
//   bench_project_file                 # a generated job of 1,000,000 points
//   VARNEL_BENCH_POINTS=200000 bench_project_file
//
// Counters: bytes_per_second of project-file text for load and save; the resident memory of a loaded
// job and of 100 job values that each move one point (structural sharing).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "model/project_file.h"
#include "model/rules.h"

namespace {

std::size_t pointCount() {
  const char* v = std::getenv("VARNEL_BENCH_POINTS");
  return v ? std::strtoull(v, nullptr, 10) : 1000000;
}

varnel::Project bigJob(std::size_t n) {
  using namespace varnel;
  Project p;
  p.name = Str("Big");
  p.created = Str("2026-01-01T00:00:00.000Z");
  p.modified = p.created;
  p.crs = Str("EPSG:7856");
  const Str codes[] = {Str("SH"), Str("KB"), Str("TR"), Str("FC"), Str("PEG")};
  const Str layers[] = {Str("DETAIL"), Str("BOUNDARY"), Str("SURFACE"), Str("STRUCTURES")};
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  PVec<Point>::Builder b;
  b.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    Point q;
    q.pt = Str(std::to_string(i + 1));
    q.n = 6250000 + u(rng) * 5000;
    q.e = 330000 + u(rng) * 5000;
    q.z = 20 + u(rng) * 30;
    q.code = codes[i % 5];
    q.layer = layers[i % 4];
    b.push_back(q);
  }
  p.points = b.finish();
  PVec<Layer>::Builder lb;
  for (const auto& l : layers) {
    Layer x;
    x.name = l;
    x.hex = Str("#2563eb");
    lb.push_back(x);
  }
  p.layers = lb.finish();
  return p;
}

const std::string& bigText() {
  static const std::string text = varnel::serializeProject(bigJob(pointCount()));
  return text;
}

// Heap bytes in use (glibc), in KiB: unlike the resident size it does not count memory the allocator
// keeps after the parser's buffers are freed.
long residentKb() { return static_cast<long>(mallinfo2().uordblks / 1024); }

void BM_Load(benchmark::State& state) {
  const std::string& text = bigText();
  for (auto _ : state) {
    auto opened = varnel::deserializeProject(text);
    benchmark::DoNotOptimize(opened.project.points.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_Save(benchmark::State& state) {
  const auto job = varnel::deserializeProject(bigText()).project;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string s = varnel::serializeProject(job, "2026-01-01T00:00:00.000Z");
    bytes += s.size();
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->MinTime(2);

// Heap memory of one loaded job, then of 100 undo-like values that each move one point.
void BM_Memory(benchmark::State& state) {
  for (auto _ : state) {
    const long before = residentKb();
    std::vector<varnel::Job> history;
    {
      std::string text = varnel::serializeProject(bigJob(pointCount()));
      const long withText = residentKb();
      history.push_back(varnel::makeJob(varnel::deserializeProject(text).project));
      text.clear();
      text.shrink_to_fit();
      state.counters["text_MB"] = static_cast<double>(withText - before) / 1024.0;
    }
    const long one = residentKb();
    std::mt19937 rng(1);
    for (int k = 0; k < 100; ++k) {
      const varnel::Job& last = history.back();
      const std::size_t i = rng() % last->points.size();
      varnel::Point moved = last->points[i];
      moved.n += 0.001;
      varnel::Project next = *last;
      next.points = last->points.set(i, moved);
      history.push_back(varnel::makeJob(std::move(next)));
    }
    const long hundred = residentKb();
    state.counters["job_MB"] = static_cast<double>(one - before) / 1024.0;
    state.counters["plus100_MB"] = static_cast<double>(hundred - one) / 1024.0;
    state.counters["plus100_pct"] = 100.0 * static_cast<double>(hundred - one) / static_cast<double>(one - before);
  }
}
BENCHMARK(BM_Memory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// An old (version 19) file of 1,000,000 points with 10,000 circles naming their centre points and
// 10,000 traced hatches on "BND" lines: the migration looks every reference up by id, so this opens
// in time proportional to the file rather than circles x points.
std::string oldFileWithReferences() {
  std::string s = "{\"schemaVersion\": 19, \"layers\": [], \"points\": [";
  const int points = 1'000'000, circles = 10'000, hatches = 10'000;
  for (int i = 0; i < points; ++i) {
    if (i) s += ',';
    s += "{\"pt\":\"" + std::to_string(i) + "\",\"n\":\"" + std::to_string(6250000 + i % 1000) + ".5\",\"e\":" +
         std::to_string(334000 + i / 1000) + "}";
  }
  s += "], \"strings\": [";
  for (int c = 0; c < circles; ++c) {
    if (c) s += ',';
    s += "{\"id\":\"C" + std::to_string(c) + "\",\"pts\":[\"" + std::to_string(points - 1 - c * 7) +
         "\"],\"closed\":true,\"circle\":{\"radius\":2}}";
  }
  for (int h = 0; h < hatches; ++h)
    s += ",{\"id\":\"BND" + std::to_string(h) + "\",\"pts\":[\"" + std::to_string(h * 3) + "\",\"" +
         std::to_string(h * 3 + 1) + "\",\"" + std::to_string(h * 3 + 2) + "\"],\"closed\":true}";
  s += "], \"hatches\": [";
  for (int h = 0; h < hatches; ++h) {
    if (h) s += ',';
    s += "{\"id\":\"H" + std::to_string(h) + "\",\"boundary\":\"BND" + std::to_string(h) + "\",\"pattern\":\"solid\"}";
  }
  s += "]}";
  return s;
}

void BM_MigrateOldMillionPointFile(benchmark::State& state) {
  static const std::string text = oldFileWithReferences();
  for (auto _ : state) {
    varnel::OpenedProject o = varnel::deserializeProject(text);
    benchmark::DoNotOptimize(o.project.points.size());
  }
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_MigrateOldMillionPointFile)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
