/*
 * Shows a dimming overlay over a host widget while a large file is read, and runs the reading on a
 * worker thread. The overlay follows the host's size through an event filter on the host, and its
 * Cancel button only sets a flag. runWhileOpening runs small work inline. Otherwise it paints the
 * overlay, starts a QThread over heap state shared with the worker, and spins a nested event loop
 * that a 50 ms poll or the thread's finish ends. During that loop an application-wide InputGate
 * swallows input aimed anywhere but the overlay.
 */
#include "app/busy_overlay.h"

#include <atomic>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "io/dispatch/formats.h"

namespace varnel {

BusyOverlay::BusyOverlay(QWidget* host, const QString& title, const QString& detail) : QWidget(host) {
  setObjectName(QStringLiteral("busyOverlay"));
  setAttribute(Qt::WA_StyledBackground);
  // WA_StyledBackground is what lets the stylesheet background paint on a plain QWidget. The
  // result is a translucent dark sheet with white labels.
  setStyleSheet(QStringLiteral("#busyOverlay { background: rgba(20, 24, 28, 150); } QLabel { color: white; }"));
  auto* box = new QVBoxLayout(this);
  box->addStretch();
  title_ = new QLabel(title, this);
  QFont f = title_->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.3);
  title_->setFont(f);
  title_->setAlignment(Qt::AlignCenter);
  detail_ = new QLabel(detail, this);
  detail_->setAlignment(Qt::AlignCenter);
  auto* bar = new QProgressBar(this);
  bar->setRange(0, 0);  // the readers report no fraction: the bar moves while the work runs
  bar->setMaximumWidth(320);
  cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancelButton_->setAutoDefault(false);
  box->addWidget(title_);
  box->addWidget(detail_);
  box->addWidget(bar, 0, Qt::AlignHCenter);
  box->addWidget(cancelButton_, 0, Qt::AlignHCenter);
  box->addStretch();
  connect(cancelButton_, &QPushButton::clicked, this, [this] { cancel(); });
  // Watching the host lets each later host resize refit the overlay. fit() then covers the host's
  // whole rect at once.
  if (host) host->installEventFilter(this);
  fit();
}

// Only the flag changes here. The 50 ms poll in runWhileOpening notices it and ends the wait.
void BusyOverlay::cancel() { cancelled_ = true; }
QString BusyOverlay::title() const { return title_->text(); }
QString BusyOverlay::detail() const { return detail_->text(); }

std::function<void(BusyOverlay&)>& BusyOverlay::shownHook() {
  // A single hook is shared by every overlay, and it stays empty unless a test sets it.
  static std::function<void(BusyOverlay&)> hook;
  return hook;
}

bool BusyOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent() && event->type() == QEvent::Resize) fit();
  return QWidget::eventFilter(watched, event);
}

void BusyOverlay::fit() {
  if (auto* p = parentWidget()) setGeometry(p->rect());
}

namespace {
// An application-wide filter that eats user input and Close events for every object outside the
// allowed widget, and lets every other event through.
class InputGate : public QObject {
 public:
  explicit InputGate(QWidget* allowed) : allowed_(allowed) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Shortcut:
      case QEvent::ShortcutOverride:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::Drop:
      case QEvent::Close: {
        // The filter walks up the parent chain, so the overlay and its children, such as the
        // Cancel button, still get input.
        for (QObject* o = watched; o; o = o->parent())
          if (o == allowed_) return false;
        return true;
      }
      default:
        return false;
    }
  }

 private:
  QWidget* allowed_;
};
}  // namespace

void runWhileOpening(QWidget* host, const QString& name, unsigned long long bytes, std::function<void()> work,
                     bool& cancelled) {
  // The flag is reset first, so every return path leaves it meaningful.
  cancelled = false;
  // Small files, or a call with no host, run inline on the calling thread. They get no overlay and
  // are never cancelled.
  if (bytes < BUSY_BYTES || !host) {
    work();
    return;
  }
  BusyOverlay overlay(host, QString::fromStdString(busyTitle(name.toStdString())),
                      QString::fromStdString(busyDetail(bytes)));
  overlay.show();
  overlay.raise();
  // The work starts only once the overlay is on screen: two frames later.
  for (int frame = 0; frame < 2; ++frame) {
    overlay.repaint();
    QEventLoop wait;
    // Each frame waits 16 ms in a local loop, so the paint events are actually processed.
    QTimer::singleShot(16, &wait, &QEventLoop::quit);
    wait.exec();
  }
  if (auto& hook = BusyOverlay::shownHook()) hook(overlay);

  // This state is owned jointly by this call and the worker lambda. A cancelled call can therefore
  // return while the worker still writes error and done.
  struct Shared {
    std::function<void()> work;
    std::exception_ptr error;
    std::atomic<bool> done{false};
  };
  auto shared = std::make_shared<Shared>();
  shared->work = std::move(work);
  QThread* thread = QThread::create([shared] {
    try {
      shared->work();
    } catch (...) {
      shared->error = std::current_exception();
    }
    // The atomic done flag is stored after error, so a reader that sees done also sees any error.
    shared->done = true;
  });
  // The thread object outlives a cancelled wait: it deletes itself once the work ends.
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  QEventLoop loop;
  QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
  QTimer poll;
  // Cancel only sets a flag, so this poll is what ends the loop on Cancel. It also ends the loop
  // when the work finished.
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (overlay.cancelled() || shared->done) loop.quit();
  });
  poll.start(50);
  thread->start();
  // While the work runs only the overlay takes input: no shortcut or click elsewhere can start
  // another command on a job that is about to change.
  InputGate gate(&overlay);
  qApp->installEventFilter(&gate);
  // The loop is skipped when the outcome is already known, for example when the shown hook
  // cancelled.
  if (!overlay.cancelled() && !shared->done) loop.exec();
  qApp->removeEventFilter(&gate);
  // Cancel pressed after the work finished does not count: the result is kept.
  cancelled = overlay.cancelled() && !shared->done;
  if (cancelled) return;
  while (!shared->done) QThread::msleep(1);
  // An exception thrown by the work is rethrown here, on the calling thread.
  if (shared->error) std::rethrow_exception(shared->error);
}

}  // namespace varnel
