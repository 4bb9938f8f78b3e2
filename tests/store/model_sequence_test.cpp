// A long random run of commits, undos, redos, new tabs, switches, saves and closes, checked step by
// step against a plain model of what the open jobs should be.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "fakes.h"
#include "store/job_ops.h"
#include "store/open_jobs.h"

namespace varnel {
namespace {

using namespace test;

// One tab as the model sees it. A job is reduced to a name token, and baseline is the token last
// saved, or the initial one. A tab is dirty exactly when present differs from baseline.
struct ModelTab {
  std::string id;
  std::vector<std::string> past, future;  // future: next redo first
  std::string present, baseline;
  bool hasFile = false;
};

// The plain model: tabs in display order, the index of the active one, and the highest id number
// handed out so far.
struct Model {
  std::vector<ModelTab> tabs;
  std::size_t active = 0;
  int counter = 0;

  // Ids are "job_" plus a number, and substr(4) reads that number. The counter is raised past
  // every open id before it is incremented, so a closed tab's id is never handed out again.
  std::string mintId() {
    for (const auto& t : tabs) counter = std::max(counter, std::stoi(t.id.substr(4)));
    return numbered("job_", ++counter);
  }
  ModelTab& cur() { return tabs[active]; }
  void commit(const std::string& token) {
    auto& t = cur();
    // Mirrors the store's history capacity: when past is full, the oldest step is dropped before
    // the present is pushed.
    if (t.past.size() == DEFAULT_HISTORY_CAPACITY) t.past.erase(t.past.begin());
    t.past.push_back(t.present);
    t.present = token;
    t.future.clear();
  }
  // If no tab remains, a new clean tab with a fresh id takes the place of the removed one. If the
  // active tab went, the tab now at its index becomes active, or the last tab if it was at the
  // end. Removing a tab before the active one shifts the active index down.
  void removeAt(std::size_t i, const std::string& freshToken) {
    const bool wasActive = i == active;
    tabs.erase(tabs.begin() + static_cast<long>(i));
    if (tabs.empty()) {
      tabs.push_back({mintId(), {}, {}, freshToken, freshToken, false});
      active = 0;
      return;
    }
    if (wasActive) active = std::min(i, tabs.size() - 1);
    else if (i < active) --active;
  }
};

TEST(OpenJobsModel, RandomSequencesMatchAPlainModel) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    FakeClock clock;
    FakeFiles files;
    FakeDialogs dialogs;
    MemoryStore settings, large;
    // The real store starts from an empty job named "t0" with the fakes wired in. The model starts
    // the same way, as a clean tab with no file.
    OpenJobs jobs(emptyJob(clock, "t0"), {files, dialogs, settings, large, clock, nullptr});
    Model m;
    m.tabs.push_back({m.mintId(), {}, {}, "t0", "t0", false});
    int next = 1;
    const auto token = [&] { return numbered("t", next++); };

    for (int step = 0; step < 3000; ++step) {
      // Ranges of op: 0–39 commit, 40–41 reload the same job, 42–54 undo, 55–64 redo, 65–69 new
      // tab, 70–79 switch, 80–87 save, and the rest close. With 8 tabs open, 65–69 falls through
      // to switch.
      const int op = static_cast<int>(rng() % 100);
      if (op < 40) {
        const std::string t = token();
        Project p = *jobs.job();
        p.name = Str(t);
        jobs.store().loadJob(makeJob(std::move(p)));
        m.commit(t);
      } else if (op < 42) {
        // Loading the present job itself must record no step, so the model is left untouched.
        jobs.store().loadJob(jobs.job());  // nothing changed
      } else if (op < 55) {
        jobs.store().undo();
        auto& t = m.cur();
        if (!t.past.empty()) {
          t.future.insert(t.future.begin(), t.present);
          t.present = t.past.back();
          t.past.pop_back();
        }
      } else if (op < 65) {
        jobs.store().redo();
        auto& t = m.cur();
        if (!t.future.empty()) {
          t.past.push_back(t.present);
          t.present = t.future.front();
          t.future.erase(t.future.begin());
        }
      } else if (op < 70 && m.tabs.size() < 8) {
        const std::string t = token();
        jobs.newJob(emptyJob(clock, t));
        m.tabs.push_back({m.mintId(), {}, {}, t, t, false});
        m.active = m.tabs.size() - 1;
      } else if (op < 80) {
        const std::size_t i = rng() % m.tabs.size();
        jobs.switchTo(m.tabs[i].id);
        m.active = i;
      } else if (op < 88) {
        const bool answer = rng() % 2;
        // A tab without a file saves through Save As, which succeeds only when an answer is
        // queued. The answers are cleared after each save so none carries over.
        if (answer) files.saveAsAnswers.push_back(FakeFiles::savedAt(numbered("/w/f", step)));
        auto& t = m.cur();
        const bool ok = jobs.save();
        const bool expect = t.hasFile || answer;
        ASSERT_EQ(ok, expect) << seed << ":" << step;
        if (ok) {
          t.baseline = t.present;
          t.hasFile = true;
        }
        files.saveAsAnswers.clear();
      } else {
        const std::size_t i = rng() % m.tabs.size();
        ModelTab& t = m.tabs[i];
        const bool dirty = t.present != t.baseline;
        const bool discard = rng() % 2;
        // Closing a dirty tab asks first. "Don't save" closes it and "Cancel" keeps it open. A
        // clean tab closes without asking.
        dialogs.answers = {std::string(discard ? "Don't save" : "Cancel")};
        const bool closed = jobs.closeTab(t.id);
        // The store makes a dirty tab active to ask about it, whatever the answer turns out to be.
        if (dirty) m.active = i;
        ASSERT_EQ(closed, !dirty || discard) << seed << ":" << step;
        if (closed) {
          // Closing the last tab leaves a fresh job named "Untitled" with a new id. Otherwise the
          // token isn't used.
          const std::string fresh = m.tabs.size() == 1 ? std::string("Untitled") : std::string();
          m.removeAt(i, fresh);
        }
        dialogs.answers.clear();
      }

      // Compare.
      ASSERT_EQ(jobs.tabs().size(), m.tabs.size()) << seed << ":" << step;
      for (std::size_t i = 0; i < m.tabs.size(); ++i) {
        const auto& t = m.tabs[i];
        ASSERT_EQ(jobs.tabs()[i].id, t.id) << seed << ":" << step;
        // The store's job name must match the model's token for every tab, active or parked.
        ASSERT_EQ(jobs.projectOf(t.id)->name, t.present) << seed << ":" << step;
        ASSERT_EQ(jobs.tabDirty(t.id), t.present != t.baseline) << seed << ":" << step << " " << t.id;
        ASSERT_EQ(jobs.filePathOf(t.id).has_value(), t.hasFile);
      }
      ASSERT_EQ(jobs.activeId(), m.cur().id) << seed << ":" << step;
      // The undo depth and the presence of redo steps are checked for the active tab only, since
      // only its history is in the store.
      ASSERT_EQ(jobs.store().history().past.size(), m.cur().past.size()) << seed << ":" << step;
      ASSERT_EQ(jobs.store().canRedo(), !m.cur().future.empty());
    }
  }
}

}  // namespace
}  // namespace varnel
