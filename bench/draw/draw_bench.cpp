// Rendering cost on a large job: 1,000,000 points strung into 100,000 ten-vertex lines on MGA
// coordinates, painted at 1920 x 1080 into a sink that only counts calls.
// GCC 12 reports a false -Wrestrict inside std::string's operator+ (GCC bug 105329).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <random>
#include <string>

#include "draw/scene.h"

namespace {

using namespace varnel;
using namespace varnel::draw;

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

std::size_t heapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

struct Big {
  Job job;
  std::shared_ptr<const Scene> scene;
  std::size_t jobBytes = 0, sceneBytes = 0;
};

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
      s.pts.push_back(q.pt);
      n += step(rng);
      e += step(rng);
    }
    strs.push_back(std::move(s));
  }
  p.points = pts.finish();
  p.strings = strs.finish();
  return makeJob(std::move(p));
}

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

FrameInputs frameFor(const Scene& sc, double zoom, double panX, double panY) {
  FrameInputs in;
  const Projection base = fitProjection(sc.liveBounds(), draw::Viewport{1920, 1080, PADDING});
  in.projection = transformProjection(base, zoom, panX, panY);
  return in;
}

void BM_SceneBuild(benchmark::State& state) {
  Big& b = big();
  for (auto _ : state) {
    auto sc = Scene::build(b.job, {});
    benchmark::DoNotOptimize(sc);
  }
  state.counters["jobMB"] = static_cast<double>(b.jobBytes) / 1e6;
  state.counters["sceneMB"] = static_cast<double>(b.sceneBytes) / 1e6;
  state.counters["sceneOverJob"] = static_cast<double>(b.sceneBytes) / static_cast<double>(b.jobBytes);
}
BENCHMARK(BM_SceneBuild)->Unit(benchmark::kMillisecond)->Iterations(2);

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
      in.projection = transformProjection(start, 1, shift, shift * 0.5);
    }
    CountingSink sink;
    st = paintFrame(*b.scene, in, sink);
    calls = sink.calls;
  }
  state.counters["points"] = static_cast<double>(st.pointsStamped);
  state.counters["lines"] = static_cast<double>(st.linesDrawn);
  state.counters["calls"] = static_cast<double>(calls);
}

void BM_FrameFullExtent(benchmark::State& s) { frameBench(s, 1, false); }
void BM_FramePanFullExtent(benchmark::State& s) { frameBench(s, 1, true); }
void BM_FrameZoomedOnePercent(benchmark::State& s) { frameBench(s, 10, false); }
void BM_FramePanZoomed(benchmark::State& s) { frameBench(s, 10, true); }
BENCHMARK(BM_FrameFullExtent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramePanFullExtent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameZoomedOnePercent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramePanZoomed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
