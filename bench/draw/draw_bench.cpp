// Rendering cost on a large job: 1,000,000 points strung into 100,000 ten-vertex lines on MGA
// coordinates, painted at 1920 x 1080 into a sink that only counts calls.
// GCC 12 reports a false -Wrestrict inside std::string's operator+ (GCC bug 105329).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>

#include "draw/pick_scene.h"
#include "draw/scene.h"

namespace {

using namespace varnel;
using namespace varnel::draw;

// Stands in for a painter and only counts calls. Each call adds one, except polyline, which adds
// one plus one per 64 points, so longer runs weigh more: a 10-vertex line counts 1 and a 130-point
// run counts 3.
class CountingSink final : public DrawSink {
 public:
  std::size_t calls = 0;
  void save() override { ++calls; }
  void restore() override { ++calls; }
  void transform(const Affine&) override { ++calls; }
  void clipRect(const RectPx&) override { ++calls; }
  void setOpacity(double) override { ++calls; }
  void fill(const Path&, const Brush&, FillRule) override { ++calls; }
  void stroke(const Path&, const Pen&) override { ++calls; }
  void polyline(std::span<const Pt> pts, bool, const Pen&) override { calls += 1 + pts.size() / 64; }
  void text(Pt, std::string_view, const draw::TextStyle&) override { ++calls; }
  void image(const RectPx&, std::string_view, double) override { ++calls; }
  void defineSymbol(SymbolId, const SymbolShape&) override { ++calls; }
  void symbol(SymbolId, Pt, double, double, Rgba) override { ++calls; }
};

// Takes glibc's mallinfo2 and adds uordblks, the bytes in allocated chunks, to hblkhd, the bytes
// in mmap'd blocks, so that large allocations served by mmap are counted too. Differences between
// two calls are used as the heap growth of whatever ran between them.
std::size_t heapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Holds the shared job and its scene, with the heap growth measured while each was built.
struct Big {
  Job job;
  std::shared_ptr<const Scene> scene;
  std::size_t jobBytes = 0, sceneBytes = 0;
};

// The fixed seed 7 gives every run the same job. Each line starts at a random spot in a 5000 m
// square offset to N 6250000, E 330000 and walks up to 3 m per axis per vertex. Point names run
// from 1 to lines × perLine across all lines, so line k = 2 with perLine 10 holds points 21 to 30.
Job makeBigJob(std::size_t lines, std::size_t perLine) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> where(0, 5000), step(-3, 3);
  const char* codes[] = {"SH", "KB", "TR", "FC", "PEG", "BLD", "EOB", "TOB", "FH", "PP"};
  const char* layers[] = {"DETAIL", "BOUNDARY", "SURFACE", "STRUCTURES"};
  const char* symbols[] = {"dot", "circle", "cross", "tree", "pit"};
  Project p;
  p.name = Str("Big job");
  for (const char* l : layers) {
    Layer layer;
    layer.name = Str(l);
    layer.hex = Str("#2563eb");
    p.layers = p.layers.push_back(layer);
  }
  PVec<Point>::Builder pts;
  PVec<SurveyString>::Builder strs;
  std::size_t id = 1;
  for (std::size_t k = 0; k < lines; ++k) {
    // Start of this line: somewhere in the 5000 m square.
    double n = 6250000 + where(rng), e = 330000 + where(rng);
    SurveyString s;
    s.id = Str("L" + std::to_string(k));
    s.layer = Str(layers[k % 4]);
    s.code = Str(codes[k % 10]);
    for (std::size_t j = 0; j < perLine; ++j, ++id) {
      Point q;
      q.pt = Str(std::to_string(id));
      q.n = n;
      q.e = e;
      q.z = 20 + step(rng);
      q.code = s.code;
      q.layer = s.layer;
      q.symbol = Str(symbols[id % 5]);
      pts.push_back(q);
      // The line refers to its points by name, so the names above must be unique.
      s.pts.push_back(q.pt);
      // The step comes after the point is stored, so the next vertex lies up to 3 m away on each
      // axis.
      n += step(rng);
      e += step(rng);
    }
    strs.push_back(std::move(s));
  }
  p.points = pts.finish();
  p.strings = strs.finish();
  return makeJob(std::move(p));
}

// Built once, on the first call, as a function-local static and shared by every benchmark below.
// The job's heap growth is read first. The scene's growth is read from a second mark taken after
// the job exists, so sceneBytes leaves out the job.
Big& big() {
  static Big b = [] {
    Big x;
    const std::size_t before = heapInUse();
    x.job = makeBigJob(100000, 10);
    x.jobBytes = heapInUse() - before;
    const std::size_t mid = heapInUse();
    x.scene = Scene::build(x.job, {});
    x.sceneBytes = heapInUse() - mid;
    return x;
  }();
  return b;
}

// Fits the scene's live bounds into a 1920 × 1080 viewport with PADDING, then applies zoom and pan
// to that fitted view.
FrameInputs frameFor(const Scene& sc, double zoom, double panX, double panY) {
  FrameInputs in;
  const Projection base = fitProjection(sc.liveBounds(), draw::Viewport{1920, 1080, PADDING});
  in.projection = transformProjection(base, zoom, panX, panY);
  return in;
}

// Two fixed iterations, since each one rebuilds the whole scene. The memory counters come from the
// one-time measurement in big(), not from these iterations.
void BM_SceneBuild(benchmark::State& state) {
  Big& b = big();
  for (auto _ : state) {
    auto sc = Scene::build(b.job, {});
    benchmark::DoNotOptimize(sc);
  }
  state.counters["jobMB"] = static_cast<double>(b.jobBytes) / 1e6;
  state.counters["sceneMB"] = static_cast<double>(b.sceneBytes) / 1e6;
  // Scene memory as a fraction of job memory; for example, 300 MB of scene over 600 MB of job
  // reports 0.5.
  state.counters["sceneOverJob"] = static_cast<double>(b.sceneBytes) / static_cast<double>(b.jobBytes);
}
BENCHMARK(BM_SceneBuild)->Unit(benchmark::kMillisecond)->Iterations(2);

// One frame per iteration. The counters report the stats and call count of the last frame only.
void frameBench(benchmark::State& state, double zoom, bool pan) {
  Big& b = big();
  FrameInputs in = frameFor(*b.scene, zoom, 0, 0);
  const Projection start = in.projection;
  FrameStats st;
  std::size_t calls = 0;
  double shift = 0;
  for (auto _ : state) {
    if (pan) {
      // Back and forth over a few hundred pixels, so the view stays on the job however long it runs.
      shift = shift >= 370 ? -370 : shift + 37;
      // Each pan starts from the fitted start view, so shifts never pile up. From 0 the shift
      // climbs by 37 to 370, then jumps to −370, so x stays within ±370 and y, at half of x,
      // within ±185.
      in.projection = transformProjection(start, 1, shift, shift * 0.5);
    }
    // A fresh sink for each frame, so calls counts one frame and not a running total.
    CountingSink sink;
    st = paintFrame(*b.scene, in, sink);
    calls = sink.calls;
  }
  state.counters["points"] = static_cast<double>(st.pointsStamped);
  state.counters["lines"] = static_cast<double>(st.linesDrawn);
  state.counters["calls"] = static_cast<double>(calls);
}

// Zoom 1 is the fitted extent; zoom 10 is the view the one-percent benchmarks use.
void BM_FrameFullExtent(benchmark::State& s) { frameBench(s, 1, false); }
void BM_FramePanFullExtent(benchmark::State& s) { frameBench(s, 1, true); }
void BM_FrameZoomedOnePercent(benchmark::State& s) { frameBench(s, 10, false); }
void BM_FramePanZoomed(benchmark::State& s) { frameBench(s, 10, true); }
BENCHMARK(BM_FrameFullExtent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramePanFullExtent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameZoomedOnePercent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramePanZoomed)->Unit(benchmark::kMillisecond);

// ---- Picking: hover moves, typed snaps, bands and the snap sources --------------------------
// The same job, and the same job with one stray point at (0, 0) (a job whose extent then spans the
// state), at 1920 x 1080: zoomed out to the extent, in on about 1 % of it, and on 100 m.

std::shared_ptr<const PickScene> pickOf(bool stray) {
  // One cached pick scene per variant, each built on the first call that asks for it.
  static std::shared_ptr<const PickScene> plain, withStray;
  auto& slot = stray ? withStray : plain;
  if (!slot) {
    Job job = big().job;
    if (stray) {
      // The stray variant copies the project and appends a point with only its name set, so its
      // coordinates stay at Point's defaults. The job is then rebuilt, while the plain variant
      // reuses the shared job.
      Project p = *job;
      Point q;
      q.pt = Str("STRAY");
      p.points = p.points.push_back(q);
      job = makeJob(std::move(p));
    }
    // Builds a scene for this job first, then the pick scene over it.
    slot = PickScene::build(Scene::build(job, {}));
  }
  return slot;
}

// The view over the bulk of the job (the stray point left out of the framing, as a surveyor would
// zoom to the work), `span` metres across.
Projection pickView(double span, double n, double e) {
  // The view is centred on (n, e), with span metres across the 1920 px width and no padding. For a
  // span of 100 the scale is 19.2 px/m, and the 1080 px height covers 56.25 m.
  Projection p;
  p.centreN = n;
  p.centreE = e;
  p.scale = 1920 / span;
  p.viewport = {1920, 1080, 0};
  return p;
}

void hoverBench(benchmark::State& state, double span, bool stray) {
  const auto ps = pickOf(stray);
  std::mt19937_64 rng(3);
  // Centres are kept at least span/2 inside the 5000 m square, so the view stays on the job. At a
  // span of 5000 both ends meet at the middle.
  std::uniform_real_distribution<double> un(6250000 + span / 2, 6255000 - span / 2), ue(330000 + span / 2, 335000 - span / 2);
  std::uniform_real_distribution<double> sx(0, 1920), sy(0, 1080);
  std::vector<double> us;
  SnapOptions o;
  for (auto _ : state) {
    const Projection v = pickView(span, un(rng), ue(rng));
    const ScreenPt c{sx(rng), sy(rng)};
    // Each iteration times its own hit test and snap, so that percentiles can be taken afterwards.
    const auto t0 = std::chrono::steady_clock::now();
    auto hits = ps->hitTest(c, v);
    auto snap = ps->snap(c, v, o);
    benchmark::DoNotOptimize(hits);
    benchmark::DoNotOptimize(snap);
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  // Indexes the sorted samples: with 1000 iterations the median is us[500] and p99 is us[990].
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
  state.counters["max_us"] = us.back();
}

void BM_HoverExtent(benchmark::State& s) { hoverBench(s, 5000, false); }
void BM_HoverOnePercent(benchmark::State& s) { hoverBench(s, 500, false); }
void BM_Hover100m(benchmark::State& s) { hoverBench(s, 100, false); }
void BM_HoverExtentStray(benchmark::State& s) { hoverBench(s, 5000, true); }
void BM_Hover100mStray(benchmark::State& s) { hoverBench(s, 100, true); }
BENCHMARK(BM_HoverExtent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HoverOnePercent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Hover100m)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HoverExtentStray)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Hover100mStray)->Unit(benchmark::kMicrosecond);

// Typed snaps at random world points anywhere in the job's square. Every typed benchmark uses the
// job with the stray point.
void typedBench(benchmark::State& state, OsnapMode mode, bool stray) {
  const auto ps = pickOf(stray);
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> un(6250000, 6255000), ue(330000, 335000);
  std::vector<double> us;
  for (auto _ : state) {
    const WorldPt w{un(rng), ue(rng)};
    const auto t0 = std::chrono::steady_clock::now();
    auto r = ps->typed(mode, w);
    benchmark::DoNotOptimize(r);
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["max_us"] = us.back();
}
void BM_TypedNod(benchmark::State& s) { typedBench(s, OsnapMode::Nod, true); }
void BM_TypedNea(benchmark::State& s) { typedBench(s, OsnapMode::Nea, true); }
void BM_TypedInt(benchmark::State& s) { typedBench(s, OsnapMode::Int, true); }
void BM_TypedCen(benchmark::State& s) { typedBench(s, OsnapMode::Cen, true); }
BENCHMARK(BM_TypedNod)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypedNea)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypedInt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypedCen)->Unit(benchmark::kMicrosecond);

void BM_BandQuarter(benchmark::State& state) {
  const auto ps = pickOf(true);
  const Projection v = pickView(5200, 6252500, 332500);
  // The band runs from N 6252500, E 330000 to N 6250000, E 332500, which is the south-west quarter
  // of the square, seen in a 5200 m view centred on it.
  const ScreenPt a = v.worldToScreen({6252500, 330000}), b = v.worldToScreen({6250000, 332500});
  std::size_t taken = 0;
  for (auto _ : state) {
    const BoxResult r = ps->box(normalisedRect(a, b), MarqueeMode::Crossing, v);
    // Counts points plus lines taken by the crossing band in the last iteration.
    taken = r.points.size() + r.lines.size();
    benchmark::DoNotOptimize(taken);
  }
  state.counters["taken"] = static_cast<double>(taken);
}
BENCHMARK(BM_BandQuarter)->Unit(benchmark::kMillisecond);

void BM_SnapSourcesBuild(benchmark::State& state) {
  Big& b = big();
  for (auto _ : state) {
    // Times the pick scene built over the existing scene alone, without the scene build.
    auto ps = PickScene::build(b.scene);
    benchmark::DoNotOptimize(ps);
  }
}
BENCHMARK(BM_SnapSourcesBuild)->Unit(benchmark::kMillisecond);

void BM_GridWithin(benchmark::State& state) {
  const auto ps = pickOf(false);
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> un(6250000, 6255000), ue(330000, 335000);
  std::size_t found = 0;
  for (auto _ : state) {
    const double n = un(rng), e = ue(rng);
    // A 20 m × 20 m box around a random point. The counter gives the average number of points
    // found per query.
    found += ps->pointIndex().within({n - 10, n + 10, e - 10, e + 10}).size();
  }
  state.counters["found_per_query"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GridWithin)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
