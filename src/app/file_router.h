// The file-open router: every file the user opens (Open dialog, recent list, launch argument,
// second launch, drop) comes here and goes to the reader for its extension. Project files are
// handled here; the import readers register their extensions as they arrive.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QString>

#include "host/file_layer.h"

class QWidget;

namespace varnel {

class OpenJobs;

struct OpenContext {
  bool fromDrop = false;  // a drop opens a new tab first when the file would replace work
  bool merge = false;     // Merge file: the content joins the open job instead of replacing it
};

class FileOpenRouter {
 public:
  using Context = OpenContext;
  // Handles one opened file; the file's text is already read (or `needsConverter` is set).
  using Handler = std::function<void(const OpenedTextFile&, const Context&)>;

  FileOpenRouter(OpenJobs& jobs, HostFileLayer& files, std::function<void(const QString&)> status,
                 std::function<void()> fitView = {});

  // `ext` without the dot, any case. A later registration of the same extension replaces it.
  void registerHandler(const QString& ext, Handler handler);
  bool handles(const QString& fileName) const;
  // The reader of every file whose extension has no handler of its own (the point-file path).
  void setFallback(Handler handler) { fallback_ = std::move(handler); }

  // The Open dialog's filters.
  std::vector<FileFilter> openFilters() const;
  // The Open dialog, then the route; false when cancelled.
  bool openWithDialog();
  // Reads the file and routes it; the file is recorded in the recent list. False when nothing
  // was opened.
  bool openByPath(const QString& path, const Context& context = {});
  // Merge file: its own dialog filters, then the route with `merge` set.
  std::vector<FileFilter> mergeFilters() const;
  bool mergeWithDialog();
  // A dropped file: as `openByPath`, but a file that replaces the job opens in a new tab when the
  // active job holds work.
  bool openDropped(const QString& path);

  void route(const OpenedTextFile& file, const Context& context = {});

  // The window over which a large file's read and project parse run behind the busy overlay;
  // unset: they run in place (no window to cover).
  void setBusyHost(QWidget* host) { busyHost_ = host; }

 private:
  void openProjectFile(const OpenedTextFile& file, const Context& context);
  // The file, mapped; none (the status said) when it cannot be read.
  std::optional<OpenedTextFile> readByPath(const QString& path);

  OpenJobs& jobs_;
  HostFileLayer& files_;
  std::function<void(const QString&)> status_;
  std::function<void()> fitView_;
  std::map<QString, Handler> handlers_;
  Handler fallback_;
  bool lastOk_ = false;
  QWidget* busyHost_ = nullptr;
};

}  // namespace varnel
