// The cadastral plan in the window: LandXML Open and Merge file (the plan reading kept as the tab's
// current plan for the checker), Export CIF, and the "Plan information" panel.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QString>

#include "app/file_router.h"
#include "app/import_actions.h"
#include "cadastre/cif_plan.h"
#include "model/rules.h"
#include "model/types.h"

class QMenu;
class QWidget;

namespace varnel {

class OpenJobs;
class HostFileLayer;
class PlanInfoPanel;

class CadastreActions {
 public:
  CadastreActions(OpenJobs& jobs, HostFileLayer& files, ImportUi& ui, std::function<void(const QString&)> status,
                  std::function<void()> fitView, const Clock& clock, QWidget* parent);
  ~CadastreActions();

  // Registers .xml and .landxml with the router.
  void install(FileOpenRouter& router);
  // "Export CIF…" and "Plan information…" in the file menu.
  void addMenuEntries(QMenu* menu);

  void openLandXml(const OpenedTextFile& file, const OpenContext& context);
  // Export CIF: the tab's current plan when one was opened, else the plan the drawing states.
  // False when nothing was written.
  bool exportCif();
  // Shows the panel (created on first use) and returns it.
  PlanInfoPanel* showPlanInfo();
  // The panel shows the active job again (after any change, undo or tab switch).
  void refresh();

  // The plan opened into the active tab, if any.
  const cadastre::CifPlan* currentPlan() const;

  // The general survey reading of a LandXML file, which the plan reading is chosen against. Unset
  // until that reader exists: the plan reading is then the only one.
  std::function<std::optional<Project>(const std::string& text, const std::string& fileName,
                                       std::vector<std::string>& warnings)>
      generalReading;
  // Where a file that is no readable plan goes (the general reading, with its own messages); unset:
  // the plan reader's error is shown.
  std::function<void(const OpenedTextFile& file, const OpenContext& context)> notAPlan;

 private:
  OpenJobs& jobs_;
  HostFileLayer& files_;
  ImportUi& ui_;
  std::function<void(const QString&)> status_;
  std::function<void()> fitView_;
  const Clock& clock_;
  QWidget* parent_;
  std::map<std::string, cadastre::CifPlan> plans_;  // by tab id
  QPointer<PlanInfoPanel> panel_;
};

}  // namespace varnel
