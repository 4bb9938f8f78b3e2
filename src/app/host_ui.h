// The host's services in the desktop: DWG drawings opened and exported through the outside
// converter (run off the interface thread), and program updates (the check, the choice, the
// reminder schedule and its re-offers at start and every minute).
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include "host/dwg_converter.h"
#include "host/updates.h"
#include "store/kv_store.h"
#include "host/file_layer.h"
#include "store/services.h"

class QAction;
class QMenu;

namespace varnel {

class MainWindow;
struct StartupSeams;

class DwgActions : public QObject {
  Q_OBJECT
 public:
  DwgActions(MainWindow& window, ConverterSearch search = ConverterSearch::system());
  // Opening a DWG or DWT through the file layer converts it; the Open menu gains "Export DWG…".
  void install();
  // Export DWG: the job's DXF converted to the chosen path.
  bool exportDwg();
  QAction* exportAction() const { return exportAction_; }
  ConverterSearch search;

 private:
  MainWindow& window_;
  QAction* exportAction_ = nullptr;
};

class UpdateController : public QObject {
  Q_OBJECT
 public:
  UpdateController(MainWindow& window, KeyValueStore& store, Dialogs& dialogs);

  // The release feed; none in this build, so every check is "unavailable".
  std::optional<QUrl> feed;
  QString currentVersion;
  int timeoutMs = UPDATE_TIMEOUT_MS;
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
  // The custom reminder question; none when backed out.
  std::function<std::optional<QString>(const QString& prompt)> askText;
  // Installs a verified package; empty when it worked, else why not.
  std::function<QString(const QString& package)> installPackage;
  // Closes the program for the installer to reopen it.
  std::function<void()> relaunch;

  // Answers the start-up's update seam and adds "Check for Updates…" to the menu.
  void install(StartupSeams& seams, QMenu* menu);
  // Help ▸ Check for Updates.
  void checkNow();
  // At start and every 60 s: a reminder whose time has come asks the feed again.
  void checkScheduled();
  bool offering() const { return offering_; }

 signals:
  // A check, download or install finished (tests wait on it).
  void settled();

 private:
  void offer(const UpdateInfo& info, bool scheduled);
  void schedule(const UpdateInfo& info, bool scheduled);
  void installNow(const UpdateInfo& info);
  void forget();
  void report(const QString& text);

  MainWindow& window_;
  KeyValueStore& store_;
  Dialogs& dialogs_;
  QNetworkAccessManager net_;
  std::unique_ptr<QTemporaryDir> downloads_;
  bool offering_ = false;
};

}  // namespace varnel

namespace varnel {
// The settings, the profile, DWG conversion and updates, added to the window before it starts.
void installDesktopServices(MainWindow& window, StartupSeams& seams, KeyValueStore& settings,
                            FileDialogService& fileDialogs, Dialogs& dialogs);
}  // namespace varnel
