// The interchange formats on the desktop: Open, Merge file and drops of LandXML and of the survey
// router's formats (geographic, string and instrument files), the guidance for binary formats
// that cannot be read, and the one Export… Save-As in which the file type picks the format.
#pragma once

#include <functional>

#include <QString>

class QWidget;

#include "app/file_router.h"
#include "app/import_actions.h"
#include "model/rules.h"

namespace varnel {

class OpenJobs;
class HostFileLayer;

class InterchangeActions {
 public:
  // `ui` supplies the collision question, the warning notice and the field-to-finish offer (the
  // point-file actions' answers, so tests script both alike).
  InterchangeActions(OpenJobs& jobs, HostFileLayer& files, ImportUi& ui, std::function<void(const QString&)> status,
                     std::function<void()> fitView, const Clock& clock, QWidget* host = nullptr);

  // Registers .xml/.landxml, every survey-router extension and the unreadable binary formats.
  void install(FileOpenRouter& router);

  void openLandXml(const OpenedTextFile& file, const OpenContext& context);
  void openSurvey(const OpenedTextFile& file, const OpenContext& context);
  void showGuidance(const OpenedTextFile& file);

  // Export…: the Save-As of every format "{label} (*.{ext})", default "{base}.dxf"; an unknown
  // extension writes DXF. False when nothing was written.
  bool exportAny();

 private:
  // Replaces the job (Open) or merges into it (Merge file); returns false when cancelled.
  bool commit(const QString& fileName, Project imported, const OpenContext& context,
              const std::function<std::string(const Project& job, const std::string& note)>& openStatus,
              const std::function<std::string(const std::string& summary)>& mergeStatus,
              const std::vector<std::string>& warnings);

  OpenJobs& jobs_;
  HostFileLayer& files_;
  ImportUi& ui_;
  std::function<void(const QString&)> status_;
  std::function<void()> fitView_;
  const Clock& clock_;
  QWidget* host_;  // carries the busy overlay of large files
};

}  // namespace varnel
