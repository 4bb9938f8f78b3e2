// The per-machine settings at start-up and the configuration bundle:
// - start-up reads: what the desktop reads before its first job, the settings and the profile's
//   first-run marker, from a settings store on disk that also holds a profile with two 1.5 MB images
//   (logo and signature as data URIs); goal: under 5 ms. The profile itself is read on first use
//   (New job, the profile dialog): BM_ProfileFirstUse times that;
// - export: a bundle holding a 5 MB font library, built and written (goal: under 100 ms);
// - import: that bundle read and written into a fresh store (goal: under 100 ms).
//
//   build/release/bench/store/bench_settings
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "model/fileio.h"
#include "store/kv_store.h"
#include "store/settings.h"

namespace {

using namespace varnel;

std::string base64Noise(std::size_t bytes, unsigned seed) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 rng(seed);
  std::string s;
  s.reserve(bytes);
  for (std::size_t i = 0; i < bytes; ++i) s += abc[rng() & 63];
  return s;
}

std::filesystem::path freshDir(const char* name) {
  auto d = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  return d;
}

void BM_StartupReads(benchmark::State& state) {
  const auto dir = freshDir("varnel-bench-settings-start");
  FileSettingsStore store(dir.string());
  AppSettings s;
  s.distanceDecimals = 4;
  saveSettings(store, s);
  Profile p;
  p.surveyorName = "Jane Surveyor";
  p.firmName = "Acme Surveys";
  // 1.5 MB images are 2 MB of base64 each.
  p.logo = "data:image/png;base64," + base64Noise(2'000'000, 1);
  p.signature = "data:image/png;base64," + base64Noise(2'000'000, 2);
  if (!saveProfile(store, p)) state.SkipWithError("profile not stored");
  markProfileSetupDone(store);
  const bool full = state.range(0) == 1;
  for (auto _ : state) {
    FileSettingsStore fresh(dir.string());
    if (full) {
      Profile q = loadProfile(fresh);
      benchmark::DoNotOptimize(q);
    } else {
      AppSettings a = loadSettings(fresh);
      bool done = profileSetupDone(fresh);
      benchmark::DoNotOptimize(a);
      benchmark::DoNotOptimize(done);
    }
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StartupReads)->Arg(0)->Name("BM_StartupReads")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupReads)->Arg(1)->Name("BM_ProfileFirstUse")->Unit(benchmark::kMillisecond);

void fillStore(KeyValueStore& store) {
  store.set("varnel.fontLibrary", "{\"fonts\":[{\"id\":\"f1\",\"name\":\"Survey Sans\",\"data\":\"data:font/ttf;base64," +
                                      base64Noise(5'000'000, 3) + "\"}]}");
  store.set("varnel.symbolLibrary", "{\"symbols\":[{\"id\":\"custom:tree\",\"src\":\"data:image/png;base64," +
                                        base64Noise(200'000, 4) + "\"}]}");
  store.set("varnel.settings", settingsToJson(AppSettings{}));
  store.set("varnel.osnaps", R"({"end":true,"mid":true,"cen":false,"int":true,"node":true})");
  store.set("varnel.keybindings.v1", R"({"i-line":"L","i-point":"P","inverse":"I"})");
}

void BM_BundleExport(benchmark::State& state) {
  const auto dir = freshDir("varnel-bench-settings-export");
  FileSettingsStore store((dir / "store").string());
  fillStore(store);
  const std::string out = (dir / "Varnel-settings.vnconfig").string();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = serializeSettings(store, std::string("2026-12-14T03:00:00.000Z"));
    writeFileAtomic(out, text);
    bytes = text.size();
  }
  state.counters["bundleMB"] = double(bytes) / 1e6;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_BundleExport)->Unit(benchmark::kMillisecond);

void BM_BundleImport(benchmark::State& state) {
  const auto dir = freshDir("varnel-bench-settings-import");
  {
    MemoryStore source;
    fillStore(source);
    writeFileAtomic((dir / "in.vnconfig").string(), serializeSettings(source));
  }
  const std::string in = (dir / "in.vnconfig").string();
  std::size_t written = 0;
  for (auto _ : state) {
    const std::string text = readWholeFile(in);
    FileSettingsStore target((dir / "store").string());
    const BundleImport r = applySettingsBundle(text, target);
    written = r.written.size();
  }
  if (written != 5) state.SkipWithError("not every section was written");
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_BundleImport)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
