// What the program does with its launch arguments: the file to open, if any, and the start-up slot
// that holds it until the application layer asks for it once.
#pragma once

#include <mutex>
#include <optional>

#include <QString>
#include <QStringList>

namespace varnel {

// Skips the program path, then takes the first argument that is not empty, does not begin with "-"
// and names an existing regular file. A relative path is taken against `workingFolder` (the folder
// the launch was made from, which for a forwarded launch is not ours). The answer is absolute.
std::optional<QString> launchFile(const QStringList& args, const QString& workingFolder);

// The file named at launch, kept for the application layer. Filled at most once during set-up and
// emptied by the first `take`, so a reloaded application layer does not open it twice.
class StartupSlot {
 public:
  void fill(std::optional<QString> path);
  // The host command `startup_file`.
  std::optional<QString> take();

 private:
  std::mutex mutex_;
  std::optional<QString> path_;
  bool filled_ = false;
};

}  // namespace varnel
