#include "host/launch.h"

#include <QDir>
#include <QFileInfo>

namespace varnel {

std::optional<QString> launchFile(const QStringList& args, const QString& workingFolder) {
  const QDir base(workingFolder.isEmpty() ? QDir::currentPath() : workingFolder);
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a.isEmpty() || a.startsWith(u'-')) continue;
    const QFileInfo info(base, a);  // an absolute `a` ignores the base
    if (info.exists() && info.isFile()) return QDir::cleanPath(info.absoluteFilePath());
  }
  return std::nullopt;
}

void StartupSlot::fill(std::optional<QString> path) {
  std::lock_guard lock(mutex_);
  if (filled_) return;
  filled_ = true;
  path_ = std::move(path);
}

std::optional<QString> StartupSlot::take() {
  std::lock_guard lock(mutex_);
  filled_ = true;  // a fill after the first ask would reopen a file the program already had
  return std::exchange(path_, std::nullopt);
}

}  // namespace varnel
