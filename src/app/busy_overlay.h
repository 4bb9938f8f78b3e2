// The "working" overlay of large opens: a file of at least BUSY_BYTES is announced before it is
// read, the reading runs on a worker thread while the window keeps repainting, and Cancel leaves
// every tab as it was (the worker's result, when it comes, is dropped).
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace varnel {

class BusyOverlay : public QWidget {
 public:
  BusyOverlay(QWidget* host, const QString& title, const QString& detail);
  void cancel();
  bool cancelled() const { return cancelled_; }
  QString title() const;
  QString detail() const;

  // Tests observe (and may cancel) the overlay once it is painted.
  static std::function<void(BusyOverlay&)>& shownHook();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fit();
  QLabel* title_;
  QLabel* detail_;
  QPushButton* cancelButton_;
  bool cancelled_ = false;
};

// Runs `work` (which must touch nothing of the interface) for a file of `bytes` bytes named
// `name`. Below BUSY_BYTES it simply runs. From BUSY_BYTES it shows the overlay over `host`, waits
// until the overlay has been painted, runs the work on a worker thread and keeps the event loop
// turning until it ends; none when the user pressed Cancel. The work's exception is rethrown.
void runWhileOpening(QWidget* host, const QString& name, unsigned long long bytes, std::function<void()> work,
                     bool& cancelled);

template <class T>
std::optional<T> whileOpening(QWidget* host, const QString& name, unsigned long long bytes, std::function<T()> work) {
  auto result = std::make_shared<std::optional<T>>();
  bool cancelled = false;
  runWhileOpening(host, name, bytes, [result, work] { *result = work(); }, cancelled);
  if (cancelled) return std::nullopt;
  return std::move(*result);
}

}  // namespace varnel
