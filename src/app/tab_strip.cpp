/*
 * Turns mouse activity on a QTabBar subclass into job-level requests, keyed by the id string each
 * tab stores as its tab data. JobTabBar sorts presses into two kinds: a press on the tab that is
 * already current emits renameClick, and any other press emits otherClick. A left press released
 * outside the bar reports the pressed id together with the tab that was current before the press.
 * TabStrip lets a rename start only if no second click arrives within RENAME_DELAY_MS, using a
 * single-shot timer; the inline RenameEditor then commits or abandons through finishRename.
 * setTabs rebuilds the tabs with updating_ set, so the bar's own currentChanged and tabMoved
 * signals are not sent back as requests.
 */
#include "app/tab_strip.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>

#include <utility>

namespace varnel {

namespace {
// Escape abandons the rename; Enter and leaving the field commit it.
class RenameEditor : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;
  // Set by beginRename to abandon the rename; while it is unset, Escape falls through to the
  // normal QLineEdit handling.
  std::function<void()> onEscape;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    // Returning without calling the base handler swallows the key, so the line edit never sees
    // this Escape.
    if (e->key() == Qt::Key_Escape && onEscape) {
      onEscape();
      return;
    }
    QLineEdit::keyPressEvent(e);
  }
};
}  // namespace

void JobTabBar::mousePressEvent(QMouseEvent* e) {
  const int i = tabAt(e->position().toPoint());
  // Only a left press on a tab records an id; the empty string means there is nothing to report on
  // release.
  pressedId_ = e->button() == Qt::LeftButton && i >= 0 ? tabData(i).toString() : QString();
  // Read before QTabBar::mousePressEvent runs, because the base handler makes the pressed tab
  // current and the earlier current tab would otherwise be lost.
  currentBeforePress_ = currentIndex() >= 0 ? tabData(currentIndex()).toString() : QString();
  if (inDoubleClick_) {
    // Qt hands a double-click on to the press handler; it is not a new click.
  } else if (e->button() == Qt::LeftButton && i >= 0 && i == currentIndex()) emit renameClick(i);
  else emit otherClick();
  // The base handler runs after the emits on purpose: a press on a tab that was not current fails
  // the currentIndex() test above, so it counts as otherClick, not as a rename.
  QTabBar::mousePressEvent(e);
}

void JobTabBar::mouseReleaseEvent(QMouseEvent* e) {
  // std::exchange clears pressedId_ on every release, so a later release is never paired with a
  // stale press.
  const QString id = std::exchange(pressedId_, QString());
  const QPoint local = e->position().toPoint();
  QTabBar::mouseReleaseEvent(e);
  // local is in bar coordinates; for example, a release 20 px above the bar has y = -20, lies
  // outside rect(), and the global point is passed on for the compare-drop test.
  if (e->button() == Qt::LeftButton && !id.isEmpty() && !rect().contains(local))
    emit releasedOutside(id, currentBeforePress_, mapToGlobal(local));
}

void JobTabBar::mouseDoubleClickEvent(QMouseEvent* e) {
  // The flag is raised only for the length of the base call, which is where the forwarded press
  // arrives.
  inDoubleClick_ = true;
  QTabBar::mouseDoubleClickEvent(e);
  inDoubleClick_ = false;
  // Emitted afterwards so that a rename timer started by the first click of the pair is stopped.
  emit otherClick();
}

TabStrip::TabStrip(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("tabStrip"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 2, 4, 0);
  row->setSpacing(2);
  bar_ = new JobTabBar(this);
  bar_->setTabsClosable(true);
  bar_->setMovable(true);
  bar_->setExpanding(false);
  bar_->setDocumentMode(true);
  bar_->setElideMode(Qt::ElideRight);
  bar_->setUsesScrollButtons(true);
  bar_->setContextMenuPolicy(Qt::CustomContextMenu);
  row->addWidget(bar_, 0);
  plus_ = new QToolButton(this);
  plus_->setText(QStringLiteral("+"));
  plus_->setToolTip(QStringLiteral("New job"));
  plus_->setAutoRaise(true);
  row->addWidget(plus_);
  row->addStretch(1);
  split_ = new QToolButton(this);
  split_->setObjectName(QStringLiteral("splitButton"));
  split_->setText(QStringLiteral("\u25EB"));
  split_->setToolTip(QStringLiteral("Compare two jobs side by side (drop a tab here)"));
  split_->setAutoRaise(true);
  split_->setCheckable(true);
  row->addWidget(split_);
  connect(split_, &QToolButton::clicked, this, [this] { emit splitRequested(); });
  connect(bar_, &JobTabBar::releasedOutside, this, [this](const QString& id, const QString& before, const QPoint& global) {
    // Releases outside the bar that land anywhere other than the split button or the compare pane
    // are ignored.
    if (!isCompareDrop(global)) return;
    // Pressing the tab made it the active one; the job that was on screen stays there and the
    // dragged one goes beside it.
    if (!before.isEmpty() && before != id) emit activateRequested(before);
    emit compareRequested(id);
  });

  renameTimer_.setSingleShot(true);
  renameTimer_.setInterval(RENAME_DELAY_MS);
  connect(&renameTimer_, &QTimer::timeout, this, &TabStrip::beginRename);
  // The index is ignored, because beginRename reads the bar's current tab when the timer fires.
  connect(bar_, &JobTabBar::renameClick, this, [this](int) {
    // A second click inside the wait is a double-click: no rename.
    if (renameTimer_.isActive()) renameTimer_.stop();
    else renameTimer_.start();
  });
  // A press on an inactive tab, or a double-click, cancels a pending rename.
  connect(bar_, &JobTabBar::otherClick, &renameTimer_, &QTimer::stop);
  connect(bar_, &QTabBar::currentChanged, this, [this](int i) {
    // i is -1 when the bar becomes empty, and no activation is requested then.
    if (!updating_ && i >= 0) emit activateRequested(idAt(i));
  });
  connect(bar_, &QTabBar::tabCloseRequested, this, [this](int i) { emit closeRequested(idAt(i)); });
  connect(bar_, &QTabBar::tabMoved, this, [this](int from, int to) {
    if (updating_) return;
    // The bar has already moved the tab; the job that held the slot now sits beside it.
    const int target = from < to ? to - 1 : to + 1;
    emit moveRequested(idAt(to), idAt(target));
    // The drag began with a press that may have started the rename timer.
    renameTimer_.stop();
  });
  connect(bar_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    // A right-click on empty bar space gives tabAt -1 and opens no menu.
    const int i = bar_->tabAt(p);
    if (i >= 0) emit menuRequested(idAt(i), bar_->mapToGlobal(p));
  });
  connect(plus_, &QToolButton::clicked, this, &TabStrip::newRequested);
}

bool TabStrip::isCompareDrop(const QPoint& globalPos) const {
  auto over = [&](const QWidget* w) {
    // Hidden widgets never count; the global point is mapped into each widget's own coordinates.
    return w && w->isVisible() && w->rect().contains(w->mapFromGlobal(globalPos));
  };
  // compareTarget_ is a QPointer, so data() yields null once the pane is destroyed, and over()
  // then returns false.
  return over(split_) || over(compareTarget_.data());
}

QString TabStrip::idAt(int index) const { return bar_->tabData(index).toString(); }

// Linear scan that returns -1 when no tab carries the id, for example an empty activeId.
int TabStrip::indexOf(const QString& id) const {
  for (int i = 0; i < bar_->count(); ++i)
    if (idAt(i) == id) return i;
  return -1;
}

void TabStrip::setTabs(const std::vector<TabEntry>& tabs, const QString& activeId) {
  // Existing tabs are kept and relabelled, and only the surplus is removed from the end, so a
  // rebuild does not clear and re-add every tab.
  updating_ = true;
  while (bar_->count() > static_cast<int>(tabs.size())) bar_->removeTab(bar_->count() - 1);
  for (std::size_t k = 0; k < tabs.size(); ++k) {
    const int i = static_cast<int>(k);
    const TabEntry& t = tabs[k];
    // The marker is two spaces plus a dot, which is why beginRename chops exactly 3 characters.
    const QString text = t.dirty ? t.name + QStringLiteral("  \u25CF") : t.name;
    if (i >= bar_->count()) bar_->addTab(text);
    else bar_->setTabText(i, text);
    bar_->setTabData(i, t.id);
    // A job with no path shows its name as the tooltip.
    QString tip = t.path.isEmpty() ? t.name : t.path;
    if (t.dirty) tip += QStringLiteral(" \u2014 unsaved changes");
    bar_->setTabToolTip(i, tip);
  }
  const int active = indexOf(activeId);
  // When activeId matches no tab, the current index stays wherever the bar left it.
  if (active >= 0) bar_->setCurrentIndex(active);
  updating_ = false;
}

void TabStrip::beginRename() {
  renameTimer_.stop();
  const int i = bar_->currentIndex();
  // Returns when there is no current tab or an editor is already open, so no second editor is
  // stacked.
  if (i < 0 || editor_) return;
  auto* ed = new RenameEditor(bar_);
  editor_ = ed;
  QString name = bar_->tabText(i);
  // Example: "Plot 4  ●" becomes "Plot 4", which is also what an unchanged commit is compared
  // against.
  if (name.endsWith(QStringLiteral("  \u25CF"))) name.chop(3);
  editingOriginal_ = name;
  ed->setText(name);
  ed->selectAll();
  // The editor is a child of the bar, placed 2 px inside the tab's rectangle so that it covers
  // only the label area.
  ed->setGeometry(bar_->tabRect(i).adjusted(2, 2, -2, -2));
  ed->onEscape = [this] { finishRename(false); };
  // editingFinished covers both Enter and leaving the field.
  connect(ed, &QLineEdit::editingFinished, this, [this] { finishRename(true); });
  ed->show();
  ed->setFocus();
}

void TabStrip::finishRename(bool commit) {
  // editor_ is cleared before anything else happens, so a second call, such as editingFinished
  // arriving while Escape is closing the field, returns here.
  if (!editor_) return;
  QLineEdit* ed = editor_;
  editor_ = nullptr;
  const QString name = ed->text().trimmed();
  ed->hide();
  // deleteLater, because this can run from inside the editor's own key handler or signal.
  ed->deleteLater();
  // A name that is empty after trimming, or unchanged, emits nothing; the signal carries only the
  // name, which applies to the active tab.
  if (commit && !name.isEmpty() && name != editingOriginal_) emit renameRequested(name);
}

}  // namespace varnel
