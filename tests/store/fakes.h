// Fixed time, files, dialogs and window for the store's tests.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/rules.h"
#include "store/services.h"

namespace varnel::test {

// prefix + n (built in two steps: GCC 12 warns falsely on "text" + std::to_string(n)).
inline std::string numbered(std::string_view prefix, long long n) {
  std::string s(prefix);
  s += std::to_string(n);
  return s;
}

class FakeClock final : public Clock {
 public:
  std::int64_t now = 1'765'000'000'000;  // a fixed day in December 2025
  std::int64_t nowMs() const override { return now; }
};

class FakeFiles final : public FileLayer {
 public:
  std::map<std::string, std::string> written;  // path -> text
  std::set<std::string> failing;               // paths whose writes fail
  std::deque<SaveAsResult> saveAsAnswers;      // what the next dialogs come to (empty: cancelled)
  std::vector<std::string> saveAsOffered;      // default names the dialogs offered

  bool writeTextToPath(const std::string& path, const std::string& text) override {
    if (failing.count(path)) return false;
    written[path] = text;
    return true;
  }
  SaveAsResult saveTextFileAs(const std::string& defaultName, const std::string& text) override {
    saveAsOffered.push_back(defaultName);
    if (saveAsAnswers.empty()) return {};
    SaveAsResult r = saveAsAnswers.front();
    saveAsAnswers.pop_front();
    if (r.outcome == SaveAsOutcome::saved) written[r.path] = text;
    return r;
  }
  static SaveAsResult savedAt(const std::string& path) {
    return {SaveAsOutcome::saved, path.substr(path.find_last_of('/') + 1), path};
  }
};

class FakeDialogs final : public Dialogs {
 public:
  std::deque<std::optional<std::string>> answers;  // empty: dismissed
  std::vector<std::string> asked;
  std::optional<std::string> choice(const std::string& message, const std::vector<std::string>& buttons) override {
    asked.push_back(message);
    lastButtons = buttons;
    if (answers.empty()) return std::nullopt;
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
  std::vector<std::string> lastButtons;
};

class FakeHost final : public WorkspaceHost {
 public:
  std::vector<std::string> statuses;
  std::optional<TabView> view;  // the view on screen
  int fits = 0, changes = 0;
  void status(const std::string& text) override { statuses.push_back(text); }
  void jobChanged() override { ++changes; }
  std::optional<TabView> currentView() override { return view; }
  void showView(const std::optional<TabView>& v) override { view = v; }
  void fitView() override { ++fits; }
  std::string last() const { return statuses.empty() ? std::string() : statuses.back(); }
};

}  // namespace varnel::test
