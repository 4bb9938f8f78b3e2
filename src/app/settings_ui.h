// The per-machine settings, the surveyor's profile and the configuration transfer in the desktop:
// reading both stores at start-up (with the first-run profile dialog), the Settings window, the
// profile dialog, the "Settings & Migration" dialog, the theme button, and what New job takes from
// them. Every change is written to the store at once, field by field on top of what the store
// holds, so an imported value is never overwritten by an older copy kept in memory.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QObject>
#include <QString>

#include "host/file_layer.h"
#include "model/rules.h"
#include "store/kv_store.h"
#include "store/services.h"
#include "store/settings.h"

class QToolButton;
class QLabel;
class QMenu;

namespace varnel {

class MainWindow;
struct StartupSeams;

// The values commands start from; seeded from the settings at start and changed freely while the
// program runs without changing the stored settings.
struct WorkingValues {
  double textHeight = 2.5, gridStep = 0, polarStep = 0;
  std::string pickFilter = "all";
  bool showPointLabels = true;
};

class SettingsController : public QObject {
  Q_OBJECT
 public:
  SettingsController(MainWindow& window, KeyValueStore& store, FileDialogService& files, Dialogs& dialogs,
                     const Clock& clock = systemClock());
  ~SettingsController() override;

  // Fills the start-up seams this controller answers (settings and profile, the autosave switch,
  // New job's template) and adds its menu and theme button to the window.
  void install(StartupSeams& seams);

  // Start-up: reads the settings and the profile, applies them, and opens the profile dialog in
  // first-run mode when it has never been closed.
  void readAtStart();
  // Re-reads every per-machine store in place (after an import): the open jobs, their tabs and
  // their history stay as they are.
  void reload();

  const AppSettings& settings() const { return settings_; }
  // Read from the store on first use (New job, the profile dialog), not at start-up: its images
  // can be megabytes that nothing needs before then.
  const Profile& profile() const;
  const WorkingValues& working() const { return working_; }
  // The job New job opens: the default CRS and the profile's surveyor.
  Job newJobTemplate() const;

  // One change: applied to the stored record field by field, then to the running program.
  void change(const std::function<void(AppSettings&)>& edit);
  // Stores the profile as it stands; false when the store refused.
  bool setProfile(const Profile& p);

  void openSettings();
  void openProfile(bool firstRun);
  void openTransfer();
  // The theme button: white -> cream -> dark, frame and plan together.
  void cycleTheme();
  QToolButton* themeButton() const { return themeButton_; }
  QMenu* setupMenu() const { return setupMenu_; }

  // Seams for tests and for the transfer's two working lanes.
  std::function<int(QDialog&)> runDialog;  // default: exec()
  // The export checklist: the chosen keys, or none when cancelled.
  std::function<std::optional<std::vector<std::string>>(const std::vector<std::string>& present)> chooseExportKeys;
  std::function<void()> importCodeLibrary, importTitleBlock;

 signals:
  void settingsApplied();

 private:
  void apply();
  void applyTheme();
  void report(const QString& text);
  void exportBundle(QLabel* note);
  void importBundle(QLabel* note);

  MainWindow& window_;
  KeyValueStore& store_;
  FileDialogService& files_;
  Dialogs& dialogs_;
  const Clock& clock_;
  AppSettings settings_;
  mutable std::optional<Profile> profile_;
  WorkingValues working_;
  QString baseStyle_;
  QToolButton* themeButton_ = nullptr;
  QToolButton* setupButton_ = nullptr;
  QMenu* setupMenu_ = nullptr;
};

// The tooltip of the theme button: "Theme: Cream — click for Dark".
QString themeTooltip(const std::string& theme);

// An image file for a profile slot as a data URI, or the message why not.
struct ImageLoad {
  std::string dataUri;
  QString error;
};
inline constexpr qint64 PROFILE_IMAGE_LIMIT = 1'500'000;
ImageLoad loadProfileImage(const QString& path);

}  // namespace varnel
