// Getting data into the open job and drawings out of it: the point-file path (the column dialog,
// the collision question, the commit and the warning notice), DXF Open and Merge file, and Export
// DXF. The dialogs sit behind `ImportUi` so that tests can answer them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "app/csv_import_dialog.h"
#include "app/file_router.h"
#include "model/merge.h"
#include "model/rules.h"
#include "model/types.h"

class QWidget;

namespace varnel {

class OpenJobs;
class HostFileLayer;
class KeyValueStore;

struct ImportUi {
  // The column dialog; none when cancelled.
  std::function<std::optional<CsvImportResult>(const QString& fileName, std::string text, const CsvMemory& memory,
                                               int zone)>
      csvDialog;
  // The collision question; none when cancelled.
  std::function<std::optional<CollisionChoice>(const std::vector<std::string>& collidingIds)> resolveCollisions;
  // The reader-warning notice; returns once dismissed.
  std::function<void(const std::string& text)> showNotice;
  // The field-to-finish offer for a drawing about to be opened or merged: may restyle the job and
  // returns the status note (" · field-to-finish (...): ..."), empty for raw data. Unset: never offered.
  std::function<std::string(Project& imported)> offerFieldToFinish;
};

class ImportActions {
 public:
  // `parent` owns the real dialogs (none in tests that script every answer).
  ImportActions(OpenJobs& jobs, HostFileLayer& files, KeyValueStore& settings, std::function<void(const QString&)> status,
                std::function<void()> fitView, const Clock& clock, QWidget* parent);

  ImportUi& ui() { return ui_; }

  // Registers the point files (.csv, .txt and every extension no other reader claims) and .dxf, and
  // the drawing decoder of the file layer.
  void install(FileOpenRouter& router);

  void openPointFile(const OpenedTextFile& file, const OpenContext& context);
  void openDrawing(const OpenedTextFile& file, const OpenContext& context);
  // Commits points read from a file into the open job (the collision question when ids clash).
  // False when nothing was committed.
  bool commitPoints(const QString& fileName, const PVec<Point>& points);

  // Export DXF: the save dialog with "{base}.dxf", then the write; false when nothing was written.
  bool exportDxf();

 private:
  void notice(const QString& fileName, const std::vector<std::string>& warnings);

  OpenJobs& jobs_;
  HostFileLayer& files_;
  KeyValueStore& settings_;
  std::function<void(const QString&)> status_;
  std::function<void()> fitView_;
  const Clock& clock_;
  ImportUi ui_;
  QWidget* host_;  // covered by the busy overlay while a large drawing is read
};

// The base of the export's file name: the plan number, else the job name, else "survey".
QString exportBaseName(const Project& job);

}  // namespace varnel
