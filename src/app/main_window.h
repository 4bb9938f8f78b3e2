// The program's one window: its own title strip and resize strips, the Open menu, the tab strip of
// open jobs, the crash-recovery banner, the plan area and the status line. It owns the open jobs
// (from the first job on) and the file-open router, and is the window the store reports to.
#pragma once

#include <functional>
#include <memory>

#include <QAction>
#include <QTimer>
#include <QWidget>

#include "app/file_router.h"
#include "host/file_layer.h"
#include "model/rules.h"
#include "store/kv_store.h"
#include "store/open_jobs.h"
#include "store/services.h"
#include "store/worker.h"

class QLabel;
class QMenu;
class QPushButton;
class QFrame;
class QToolButton;

namespace varnel {

class TitleStrip;
class ResizeStrips;
class ImportActions;
class InterchangeActions;
class CadastreActions;
class TabStrip;
class PlanCanvas;
class ComparePane;

struct AppServices {
  KeyValueStore& settings;
  KeyValueStore& large;
  FileDialogService& fileDialogs;
  Dialogs& dialogs;
  const Clock& clock = systemClock();
  QString windowStatePath;  // empty: the window state is neither read nor kept
  TaskRunner background = {};  // where autosave snapshots are written; empty: on the calling thread
};

// What the New job command puts into a new job: the settings' coordinate system (blank: the
// built-in one) and the profile's surveyor.
struct NewJobDefaults {
  std::string crs, surveyor, surveyorId;
};

// Where later parts of the program plug into the start-up; each may be empty.
struct StartupSeams {
  std::function<void()> registerHatchLibrary;    // before anything is drawn
  // Reads the settings and the profile, opening the profile dialog on a first run. Files forwarded
  // meanwhile are queued and opened once the start-up is through.
  std::function<void()> readSettingsAndProfile;
  std::function<bool()> autosaveEnabled;         // the settings' switch; empty: on
  std::function<NewJobDefaults()> newJobDefaults;  // empty: the built-in coordinate system, no surveyor
  std::function<void()> checkScheduledUpdate;    // at start and every 60 s
  // The host's `startup_file`; its path is opened through the router.
  std::function<std::optional<QString>()> startupFile;
  std::function<Job()> newJob;  // the job New job opens (settings' CRS, profile); empty: a bare one
};

class MainWindow : public QWidget, public WorkspaceHost {
  Q_OBJECT
 public:
  static constexpr int INITIAL_WIDTH = 1280, INITIAL_HEIGHT = 800;
  static constexpr int MIN_WIDTH = 900, MIN_HEIGHT = 600;

  explicit MainWindow(AppServices services, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The application layer's start, in order: hatch library, settings and profile, the first job,
  // the snapshot offer, the launch file (event first, then `startup_file`), the update check.
  void start(const StartupSeams& seams = {});

  OpenJobs& jobs() { return *jobs_; }
  FileOpenRouter& router() { return *router_; }
  ImportActions& imports() { return *imports_; }
  CadastreActions& cadastre() { return *cadastre_; }
  HostFileLayer& files() { return files_; }
  TabStrip* tabStrip() const { return tabs_; }
  TitleStrip* titleStrip() const { return title_; }
  PlanCanvas* canvas() const { return canvas_; }
  ComparePane* comparePane() const { return compare_; }
  // Shows tab `id` read-only beside the active job; false when that cannot be (see ComparePane).
  bool compareBeside(const QString& id);
  QString statusText() const;
  QString summaryText() const;
  bool bannerVisible() const;
  QString bannerText() const;
  QMenu* openMenu() const { return openMenu_; }
  QMenu* tabMenu(const QString& id);

  // The forwarded-file event (and the start-up file): non-empty paths open through the router, in a
  // new tab when the active job holds work; failures are swallowed. A file that arrives before the
  // start-up is through (a start-up dialog is open) waits for it, in order.
  void openForwardedFile(const QString& path);
  // The New job command: a new tab with the settings' coordinate system and the profile's surveyor.
  void newJobWithSettings();
  // An entry of the recent list: opened like a file picked in the Open dialog.
  void openRecent(const QString& path);
  // Opens the sample job shipped with the program.
  bool loadSample();

  // WorkspaceHost
  void status(const std::string& text) override;
  void jobChanged() override;
  void fitView() override;
  std::optional<TabView> currentView() override;
  void showView(const std::optional<TabView>& view) override;
  bool canRevealInFolder() override { return true; }
  bool revealInFolder(const std::string& path) override;

 signals:
  void statusChanged(const QString& text);

 public slots:
  void refresh();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  void buildUi();
  void buildActions();
  void rebuildOpenMenu();
  void showTabMenu(const QString& id, const QPoint& globalPos);
  std::vector<std::string> idsLeftOf(const QString& id) const;

  AppServices svc_;
  HostFileLayer files_;
  std::unique_ptr<OpenJobs> jobs_;
  std::unique_ptr<FileOpenRouter> router_;
  std::unique_ptr<ImportActions> imports_;
  std::unique_ptr<InterchangeActions> interchange_;
  std::unique_ptr<CadastreActions> cadastre_;
  StartupSeams seams_;

  TitleStrip* title_ = nullptr;
  std::unique_ptr<ResizeStrips> strips_;
  TabStrip* tabs_ = nullptr;
  QToolButton* fileButton_ = nullptr;
  QMenu* openMenu_ = nullptr;
  QFrame* banner_ = nullptr;
  QLabel* bannerLabel_ = nullptr;
  PlanCanvas* canvas_ = nullptr;
  ComparePane* compare_ = nullptr;
  QString summary_;  // the job in words, for tests and accessibility
  QLabel* status_ = nullptr;
  QTimer autosaveTimer_, updateTimer_;
  bool refreshQueued_ = false;
  bool closeConfirmed_ = false;
  bool started_ = false;
  QStringList forwardedWhileStarting_;

 public:
  QAction *newAction = nullptr, *openAction = nullptr, *saveAction = nullptr, *saveAsAction = nullptr,
          *saveAllAction = nullptr, *undoAction = nullptr, *redoAction = nullptr, *sampleAction = nullptr;
  QAction *mergeAction = nullptr, *exportDxfAction = nullptr;
};

}  // namespace varnel
