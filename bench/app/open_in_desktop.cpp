// Opens one file the way the desktop program does (the file layer's bytes, the file-open router,
// the open jobs, the window's refresh and the plan canvas drawing one frame), prints the status line
// and ends. bench/open-memory runs it beside `varnel-cli info` to compare their peak memory.
//
//   QT_QPA_PLATFORM=offscreen build/release/bench/app/open-in-desktop FILE
#include <cstdio>

#include <QApplication>
#include <QImage>

#include "app/main_window.h"
#include "app/plan_canvas.h"
#include "model/huge_pages.h"
#include "store/kv_store.h"

namespace {
class NoFileDialogs final : public varnel::FileDialogService {
 public:
  std::optional<QString> openFile(const std::vector<varnel::FileFilter>&) override { return std::nullopt; }
  std::optional<QString> saveFile(const QString&, const std::vector<varnel::FileFilter>&) override { return std::nullopt; }
};
class NoDialogs final : public varnel::Dialogs {
 public:
  std::optional<std::string> choice(const std::string&, const std::vector<std::string>&) override { return {}; }
};
}  // namespace

int main(int argc, char** argv) {
  varnel::preferLargePageHeap(argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: open-in-desktop FILE\n");
    return 2;
  }
  QApplication app(argc, argv);
  varnel::MemoryStore settings, large;
  NoFileDialogs files;
  NoDialogs dialogs;
  varnel::MainWindow window(varnel::AppServices{settings, large, files, dialogs, varnel::systemClock(), {}});
  window.start();
  window.resize(1920, 1080);
  const bool ok = window.router().openByPath(QString::fromLocal8Bit(argv[1]));
  window.refresh();
  QImage frame = window.canvas()->renderFrame();
  std::printf("%s\n", window.statusText().toUtf8().constData());
  return ok && !frame.isNull() ? 0 : 1;
}
