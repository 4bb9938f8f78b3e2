/*
 * Builds the Edit, Layers and COGO drop-down buttons on the window's title strip together with
 * their actions. Each action calls an edit:: function on the active job's store and feeds the
 * returned job, selection, status and current layer through apply, which commits the change and
 * refreshes the window. run turns an OperationError into a status message, so menu actions report
 * failures instead of throwing out of Qt's signal handling. Panels and dialogs receive an EditHost
 * of callbacks into the same window. Paste takes two steps: paste arms an application-wide event
 * filter, and the next left click on the canvas places the copied geometry, while Escape cancels.
 */
#include "app/edit_actions.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>

#include "app/batch_properties.h"
#include "app/cogo_panels.h"
#include "app/collision_dialog.h"
#include "app/layer_panels.h"
#include "app/main_window.h"
#include "app/plan_canvas.h"
#include "app/window_frame.h"
#include "draw/view.h"
#include "edit/ops.h"
#include "edit/selection.h"

namespace varnel {

edit::Clipboard& EditActions::clipboard() {
  // A function-local static shared by every EditActions and outliving any one job, so geometry
  // copied in one job can be pasted into another.
  static edit::Clipboard clip;
  return clip;
}

EditHost EditActions::host() const {
  EditHost h;
  MainWindow* w = &w_;
  // Every callback reads the window's store when called, so a panel holding this host always works
  // on the job active at that moment.
  h.job = [w] { return w->jobs().job(); };
  h.selection = [w] { return w->jobs().store().selection(); };
  h.currentLayer = [w] { return w->jobs().store().currentLayer(); };
  h.apply = [this](const Job& j, const std::optional<Selection>& s, const std::string& st,
                   const std::optional<std::string>& cur) { const_cast<EditActions*>(this)->apply(j, s, st, cur); };
  h.status = [w](const std::string& s) { w->status(s); };
  return h;
}

void EditActions::apply(const Job& job, const std::optional<Selection>& sel, const std::string& status,
                        const std::optional<std::string>& current) {
  Store& store = w_.jobs().store();
  // The commit path empties the selection, so it runs only for a real change.
  if (job && job != store.job()) store.loadJob(job);
  // The selection is pruned against the job now loaded, dropping entries that no longer exist in
  // it.
  if (sel) store.setSelection(edit::pruneSelection(*store.job(), *sel));
  if (current) store.setCurrentLayer(*current);
  if (!status.empty()) w_.status(status);
  // The window refreshes even when nothing was committed, so status and selection changes show.
  w_.refresh();
}

void EditActions::run(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const OperationError& e) {
    w_.status(e.what());
  }
}

void EditActions::layerCommand(const std::function<edit::LayerCommandResult()>& fn) {
  // The command runs inside run, so a thrown OperationError means apply never runs and the job
  // stays as it was.
  run([&] {
    auto r = fn();
    apply(r.job, r.selection, r.status, r.currentLayer);
  });
}

EditActions::EditActions(MainWindow& window, QObject* parent) : QObject(parent), w_(window) {
  // Each action is added to the window with a window-wide shortcut context, so its keys work
  // wherever focus is in the window and also when it sits in no menu.
  auto make = [this](QMenu* menu, const QString& text, QList<QKeySequence> keys, std::function<void()> fn) {
    auto* a = new QAction(text, &w_);
    a->setShortcuts(keys);
    a->setShortcutContext(Qt::WindowShortcut);
    w_.addAction(a);
    if (menu) menu->addAction(a);
    connect(a, &QAction::triggered, this, [this, fn] { run(fn); });
    return a;
  };
  // The menu pointer is taken by reference and filled in, so edit_, layers_ and cogo_ are set by
  // these three calls.
  auto button = [this](const QString& text, QMenu*& menu) {
    auto* b = new QToolButton(w_.titleStrip());
    b->setObjectName(text.toLower() + QStringLiteral("Button"));
    // The look of the title strip's Open button.
    b->setStyleSheet(QStringLiteral("QToolButton { padding: 0 10px; height: 30px; }"
                                    "QToolButton::menu-indicator { image: none; width: 0; }"));
    b->setText(text + QStringLiteral(" \u25BE"));
    // A press opens the menu at once; the button has no action of its own.
    b->setPopupMode(QToolButton::InstantPopup);
    menu = new QMenu(b);
    b->setMenu(menu);
    w_.titleStrip()->leftArea()->addWidget(b);
  };
  button(QStringLiteral("Edit"), edit_);
  button(QStringLiteral("Layers"), layers_);
  button(QStringLiteral("COGO"), cogo_);

  make(edit_, QStringLiteral("Select all"), {QKeySequence(QStringLiteral("Ctrl+A"))}, [this] { selectAll(); });
  make(edit_, QStringLiteral("Delete"), {QKeySequence(QKeySequence::Delete)}, [this] { deleteSelection(); });
  make(edit_, QStringLiteral("Copy"), {QKeySequence(QStringLiteral("Ctrl+C"))}, [this] { copy(); });
  make(edit_, QStringLiteral("Paste"), {QKeySequence(QStringLiteral("Ctrl+V"))}, [this] { paste(); });
  make(edit_, QStringLiteral("Paste to original coordinates"), {QKeySequence(QStringLiteral("Ctrl+Shift+V"))},
       [this] { pasteToOriginal(); });
  make(edit_, QStringLiteral("Copy coordinates"), {}, [this] { copyCoordinates(); });
  QMenu* similar = edit_->addMenu(QStringLiteral("Select similar"));
  // The submenu is rebuilt each time it opens, from the criteria that fit the selection at that
  // moment; each criterion is copied into a string so its action keeps it after the list is gone.
  connect(similar, &QMenu::aboutToShow, this, [this, similar] {
    similar->clear();
    for (const auto& [crit, label] : edit::similarCriteriaFor(w_.jobs().store().selection())) {
      const std::string c = crit;
      similar->addAction(QString::fromStdString(label), this, [this, c] { run([&] { selectSimilar(c); }); });
    }
  });
  QMenu* iso = edit_->addMenu(QStringLiteral("Isolate the selection to"));
  // The numbers 0, 1 and 2 become point, string and annotation in isolateKind.
  iso->addAction(QStringLiteral("Points"), this, [this] { isolateKind(0); });
  iso->addAction(QStringLiteral("Lines"), this, [this] { isolateKind(1); });
  iso->addAction(QStringLiteral("Text"), this, [this] { isolateKind(2); });
  // A window of its own, closed and gone when the user closes it.
  auto open = [](QDialog* d) {
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->show();
  };
  make(edit_, QStringLiteral("Properties\u2026"), {}, [this, open] { open(new BatchPropertiesPanel(host(), &w_)); });

  // The layer list is a panel, so it is wrapped in a dialog of its own here.
  make(layers_, QStringLiteral("Layer list\u2026"), {}, [this] {
    auto* d = new QDialog(&w_);
    d->setWindowTitle(QStringLiteral("Layers"));
    auto* l = new QVBoxLayout(d);
    l->addWidget(new LayerListPanel(host(), d));
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->resize(320, 420);
    d->show();
  });
  make(layers_, QStringLiteral("Layer manager\u2026"), {}, [this, open] { open(new LayerManagerDialog(host(), &w_)); });
  layers_->addSeparator();
  // These read the store when an action fires, not when the menu is built.
  auto sel = [this] { return w_.jobs().store().selection(); };
  auto job = [this] { return w_.jobs().job(); };
  auto cur = [this] { return w_.jobs().store().currentLayer(); };
  // The outer lambda copies sel, job and cur; the inner [&] is safe because layerCommand calls it
  // before returning.
  make(layers_, QStringLiteral("Make current from selection"), {},
       [=, this] { layerCommand([&] { return edit::makeCurrentFromSelection(job(), sel()); }); });
  make(layers_, QStringLiteral("Match to current layer"), {},
       [=, this] { layerCommand([&] { return edit::matchToCurrent(job(), sel(), cur()); }); });
  make(layers_, QStringLiteral("Isolate layers of selection"), {},
       [=, this] { layerCommand([&] { return edit::isolateSelectionLayers(job(), sel(), isolate_); }); });
  make(layers_, QStringLiteral("Un-isolate"), {}, [=, this] { layerCommand([&] { return edit::unisolateLayers(job(), isolate_); }); });
  for (const char* what : {"off", "freeze", "lock"}) {
    // Copied into a std::string so each action keeps its own word after the loop moves on.
    const std::string w = what;
    const QString label = w == "off" ? QStringLiteral("Turn off selected layers")
                          : w == "freeze" ? QStringLiteral("Freeze selected layers")
                                          : QStringLiteral("Lock selected layers");
    make(layers_, label, {}, [=, this] { layerCommand([&] { return edit::switchSelectionLayers(job(), sel(), w); }); });
  }
  layers_->addSeparator();
  for (const char* what : {"on", "off", "thaw", "unlock"}) {
    const std::string w = what;
    const QString label = w == "on" ? QStringLiteral("All layers on")
                          : w == "off" ? QStringLiteral("All layers off")
                          : w == "thaw" ? QStringLiteral("Thaw all")
                                        : QStringLiteral("Unlock all");
    make(layers_, label, {}, [=, this] { layerCommand([&] { return edit::allLayersCommand(job(), w); }); });
  }
  make(layers_, QStringLiteral("Reset to By Layer"), {},
       [=, this] { layerCommand([&] { return edit::resetToByLayerCommand(job(), sel()); }); });
  layers_->addSeparator();
  // Purge runs modally on the stack and blocks until closed.
  make(layers_, QStringLiteral("Purge\u2026"), {}, [this] {
    PurgeDialog d(host(), &w_);
    d.exec();
  });

  make(cogo_, QStringLiteral("COGO panel\u2026"), {}, [this, open] { open(new CogoPanel(host(), &w_)); });
  make(cogo_, QStringLiteral("Lot layout\u2026"), {}, [this, open] { open(new LotLayoutPanel(host(), &w_)); });
  make(cogo_, QStringLiteral("Curve solver\u2026"), {}, [this, open] { open(new CurveSolverWindow(&w_)); });
}

void EditActions::selectAll() {
  Store& s = w_.jobs().store();
  const Str sheet = s.currentSheet();
  // The scope is paper or model by the store's current view, with the current sheet.
  auto r = edit::selectAll(s.job(), s.onPaper() ? "paper" : "model", sheet);
  apply(r.job, r.selection, r.status);
}

void EditActions::deleteSelection() {
  Store& s = w_.jobs().store();
  auto r = edit::deleteSelectionCommand(s.job(), s.selection());
  apply(r.job, r.selection, r.status);
}

void EditActions::copy() {
  Store& s = w_.jobs().store();
  edit::CopyResult r = edit::copySelection(*s.job(), s.selection());
  // An empty copy leaves the earlier clipboard as it was; the status is shown in both cases.
  if (!r.clip.empty()) clipboard() = std::move(r.clip);
  w_.status(r.status);
}

void EditActions::paste() {
  if (clipboard().empty())
    throw OperationError("Nothing copied yet \xE2\x80\x94 select geometry and press Ctrl+C.");
  // On the application, installed last so it sees Escape before the plan's own key handling.
  if (!pastePending_) qApp->installEventFilter(this);
  pastePending_ = true;
  w_.status("Click where the copied geometry goes (Escape cancels).");
}

void EditActions::pasteAt(const PlanePoint& at) {
  Store& s = w_.jobs().store();
  auto r = edit::pasteClip(s.job(), clipboard(), at);
  apply(r.job, r.selection, r.status);
}

bool EditActions::eventFilter(QObject* watched, QEvent* e) {
  // While no paste waits, every event passes through untouched.
  if (!pastePending_) return QObject::eventFilter(watched, e);
  // Escape cancels from anywhere in the application and is consumed so nothing else acts on it.
  if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
    pastePending_ = false;
    qApp->removeEventFilter(this);
    w_.status("Paste cancelled.");
    return true;
  }
  // Only a left press on the canvas places the clip; other events, clicks elsewhere included, pass
  // through and leave the paste waiting.
  if (watched == w_.canvas() && e->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
    // The filter is disarmed before pasting, so a failing paste does not leave it installed.
    pastePending_ = false;
    qApp->removeEventFilter(this);
    const QPointF p = static_cast<QMouseEvent*>(e)->position();
    // The click's screen position becomes a world point, passed on as northing then easting.
    const draw::WorldPt world = w_.canvas()->projection().screenToWorld({p.x(), p.y()});
    run([&] { pasteAt({world.n, world.e}); });
    // The click is consumed so the canvas does not also treat it as a selection click.
    return true;
  }
  return QObject::eventFilter(watched, e);
}

void EditActions::pasteToOriginal() {
  Store& s = w_.jobs().store();
  // A hook set by the caller answers id collisions; otherwise a dialog over the window asks the
  // user.
  auto ask = askCollision ? askCollision : [this](const std::vector<std::string>& ids) {
    return resolveCollisionStrategy(ids, &w_);
  };
  auto r = edit::pasteToOriginal(s.job(), clipboard(), ask);
  // The selection changes only when the paste produced a new job; an unchanged job keeps the
  // current selection.
  apply(r.job, r.job == s.job() ? std::nullopt : std::optional<Selection>(r.selection), r.status);
}

void EditActions::copyCoordinates() {
  Store& s = w_.jobs().store();
  auto c = edit::coordinatesOfSelection(*s.job(), s.selection());
  if (!c.error.empty()) {
    w_.status(c.error);
    return;
  }
  const QString text = QString::fromStdString(c.text);
  bool ok;
  // A caller-set hook may place the text; otherwise the system clipboard is written and read back
  // to tell whether the copy took.
  if (putOnClipboard) {
    ok = putOnClipboard(text);
  } else {
    QClipboard* cb = QGuiApplication::clipboard();
    cb->setText(text);
    ok = cb->text() == text;
  }
  // The status message reflects whether the clipboard actually took the text.
  w_.status(edit::coordinateCopyStatus(c, ok));
}

void EditActions::selectSimilar(const std::string& criterion) {
  Store& s = w_.jobs().store();
  auto r = edit::selectSimilarCommand(s.job(), s.selection(), criterion, s.onPaper() ? "paper" : "model",
                                      s.currentSheet());
  apply(r.job, r.selection, r.status);
}

void EditActions::isolateKind(int kind) {
  Store& s = w_.jobs().store();
  auto r = edit::isolateKind(s.job(), s.selection(),
                             kind == 0 ? edit::Kind::point : kind == 1 ? edit::Kind::string : edit::Kind::annotation);
  apply(r.job, r.selection, r.status);
}

// Parented to the window, so Qt deletes it with the window.
EditActions* installEditActions(MainWindow& window) { return new EditActions(window, &window); }

}  // namespace varnel
