// Scripted dialogs for the window's tests.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "host/file_layer.h"
#include "store/services.h"

namespace varnel::test {

// Each open or save returns the next scripted answer from its queue; an empty queue is also
// answered as a cancel.
class ScriptedFileDialogs final : public FileDialogService {
 public:
  std::deque<std::optional<QString>> opens, saves;  // empty: cancelled
  std::vector<QString> offered;                     // default names of the save dialogs
  std::optional<QString> openFile(const std::vector<FileFilter>&) override { return next(opens); }
  // The offered name is recorded before the answer is taken, so tests also see saves that were
  // cancelled.
  std::optional<QString> saveFile(const QString& name, const std::vector<FileFilter>&) override {
    offered.push_back(name);
    return next(saves);
  }

 private:
// GCC 12 warns wrongly about a moved-from optional<QString> here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  static std::optional<QString> next(std::deque<std::optional<QString>>& q) {
    if (q.empty()) return std::nullopt;
    std::optional<QString> r = std::move(q.front());
    q.pop_front();
    return r;
  }
#pragma GCC diagnostic pop
};

// Each question's message and button labels are recorded, then the next scripted answer is
// returned; once the answers run out, every question reads as dismissed.
class ScriptedChoices final : public Dialogs {
 public:
  std::deque<std::optional<std::string>> answers;  // empty: dismissed
  std::vector<std::string> asked;
  std::vector<std::vector<std::string>> buttons;
  std::optional<std::string> choice(const std::string& message, const std::vector<std::string>& b) override {
    asked.push_back(message);
    buttons.push_back(b);
    if (answers.empty()) return std::nullopt;
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
};

}  // namespace varnel::test
