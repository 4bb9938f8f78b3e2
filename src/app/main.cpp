// varnel: the desktop program. One running program per user: a second launch hands its file to
// the first and ends.
#include <cstdio>
#include <exception>

#include <QApplication>
#include <QDir>

#include "app/host_ui.h"
#include "app/main_window.h"
#include "app/packaged.h"
#include "app/qt_dialogs.h"
#include "app/render_command.h"
#include "host/file_layer.h"
#include "host/host_command.h"
#include "host/launch.h"
#include "host/single_instance.h"
#include "model/huge_pages.h"
#include "host/window_state.h"
#include "store/kv_store.h"
#include "store/worker.h"

using namespace varnel;

namespace {
int run(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Varnel"));
  QApplication::setStartDragDistance(4);  // a press that moves 4 px becomes a drag
  QApplication::setWindowIcon(programIcon());
  const QStringList args = QApplication::arguments();
  const QString cwd = QDir::currentPath();

  SingleInstance instance;
  if (!instance.elect()) {
    if (instance.forward(args, cwd)) return 0;
    // The running program holds the lock but does not answer: run on our own rather than refuse.
    std::fprintf(stderr, "varnel: another Varnel is running but did not answer; starting anyway\n");
  }

  StartupSlot startup;
  startup.fill(launchFile(args, cwd));

  const std::string config = userConfigFolder(), data = userDataFolder();
  MemoryStore memorySettings, memoryLarge;  // without a home folder nothing outlives the run
  FileSettingsStore fileSettings(config);
  SqliteStore sqlite(data.empty() ? std::string() : largeStorePath(data));
  KeyValueStore& settings = config.empty() ? static_cast<KeyValueStore&>(memorySettings) : fileSettings;
  KeyValueStore& large = data.empty() ? static_cast<KeyValueStore&>(memoryLarge) : sqlite;

  QtFileDialogService fileDialogs;
  QtDialogs dialogs;
  // Snapshots are serialised and written here, never on the interface thread; it outlives the
  // window so a snapshot under way is finished at exit.
  SerialWorker snapshotWriter;
  MainWindow window(
      AppServices{settings, large, fileDialogs, dialogs, systemClock(), windowStatePath(), snapshotWriter.runner()});
  fileDialogs.setParent(&window);
  dialogs.setParent(&window);
  QObject::connect(&instance, &SingleInstance::openFileRequested, &window, &MainWindow::openForwardedFile);
  QObject::connect(&instance, &SingleInstance::activated, &window, [&window] {
    if (window.isMinimized()) window.showNormal();
    window.raise();
    window.activateWindow();
  });
  window.show();
  StartupSeams seams;
  seams.startupFile = [&startup] { return startup.take(); };
  installDesktopServices(window, seams, settings, fileDialogs, dialogs);
  window.start(seams);
  return QApplication::exec();
}
}  // namespace

int main(int argc, char** argv) {
  // The host's headless commands handle no large data: they start without the large-page restart.
  if (isHostCommand(argc, argv)) {
    try {
      return runHostCommand(argc, argv);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "varnel --host: %s\n", e.what());
      return 1;
    }
  }
  varnel::preferLargePageHeap(argv);
  try {
    // Pictures of a job for previews and checks: no window, no hand-over to a running program.
    if (isRenderCommand(argc, argv)) return runRenderCommand(argc, argv);
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error while running Varnel: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "error while running Varnel\n");
  }
  return 1;
}
