// Autosave on a 1,000,000-point job, as the interface thread sees it: one point edited, committed
// through the open jobs, and the snapshot handed over once its wait has passed. Goal: the interface
// thread busy under 5 ms per change. `Worker` is how the program runs (the snapshot is serialised and
// written to the settings and large stores on the writer thread); `OnThisThread` is the same work
// done on the interface thread, for comparison.
//
//   build/release/bench/store/bench_autosave
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "store/job_ops.h"
#include "store/kv_store.h"
#include "store/open_jobs.h"
#include "store/worker.h"

namespace varnel {
namespace {

class StepClock final : public Clock {
 public:
  std::int64_t now = 1'765'000'000'000;
  std::int64_t nowMs() const override { return now; }
};

class NoFiles final : public FileLayer {
 public:
  bool writeTextToPath(const std::string&, const std::string&) override { return false; }
  SaveAsResult saveTextFileAs(const std::string&, const std::string&) override { return {}; }
};
class NoDialogs final : public Dialogs {
 public:
  std::optional<std::string> choice(const std::string&, const std::vector<std::string>&) override { return {}; }
};

Job bigJob(std::size_t count) {
  Project p = *emptyJob(systemClock(), "autosave bench");
  PVec<Point>::Builder b;
  b.reserve(count);
  const Str code("TB"), layer("DEFAULT");
  for (std::size_t i = 0; i < count; ++i) {
    Point q;
    q.pt = Str(std::to_string(i + 1));
    q.n = 6250000.0 + static_cast<double>(i % 1000) * 0.731;
    q.e = 334000.0 + static_cast<double>(i / 1000) * 0.917;
    q.z = 20.0 + static_cast<double>(i % 97) * 0.01;
    q.code = code;
    q.layer = layer;
    b.push_back(std::move(q));
  }
  p.points = b.finish();
  return makeJob(std::move(p));
}

Job movedPoint(const Job& j, std::size_t i) {
  Project p = *j;
  Point q = p.points[i];
  q.n += 0.001;
  p.points = p.points.set(i, std::move(q));
  return makeJob(std::move(p));
}

void run(benchmark::State& state, bool worker) {
  const std::string home = (std::filesystem::temp_directory_path() / "varnel-autosave-bench").string();
  std::filesystem::remove_all(home);
  FileSettingsStore settings(home + "/config");
  SqliteStore large(home + "/data/varnel.sqlite3");
  StepClock clock;
  NoFiles files;
  NoDialogs dialogs;
  SerialWorker writer;
  OpenJobs jobs(nullptr, OpenJobsServices{files, dialogs, settings, large, clock, nullptr,
                                          worker ? writer.runner() : TaskRunner{}});
  jobs.store().loadJob(bigJob(1'000'000));
  std::size_t i = 0, written = 0;
  for (auto _ : state) {
    i = (i + 7919) % 1'000'000;
    jobs.store().loadJob(movedPoint(jobs.job(), i));  // the change
    clock.now += Autosave::DELAY_MS;                   // its wait passes
    written += jobs.autosave().poll() ? 1 : 0;         // the snapshot is handed over (or written)
  }
  state.counters["snapshots"] = static_cast<double>(written);
  writer.drain();
  const auto payload = large.get(AUTOSAVE_KEY);
  state.counters["payload_MB"] = payload ? static_cast<double>(payload->size()) / 1e6 : 0;
  std::filesystem::remove_all(home);
}

void BM_ChangeAndSnapshot_Worker(benchmark::State& state) { run(state, true); }
void BM_ChangeAndSnapshot_OnThisThread(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_ChangeAndSnapshot_Worker)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_ChangeAndSnapshot_OnThisThread)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace varnel

BENCHMARK_MAIN();
