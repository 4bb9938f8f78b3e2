// The strip of open jobs: one tab per job with its name, a dot while it has unsaved changes and a
// close button; a trailing "+" for a new job; drag to reorder; a click on the active tab renames it
// in place 350 ms later unless a second click follows (a double-click starts nothing). The split
// button compares two jobs side by side; a tab dragged onto it (or onto the compare pane) is shown
// there.
#pragma once

#include <QPointer>
#include <QTabBar>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLineEdit;
class QToolButton;

namespace varnel {

struct TabEntry {
  QString id, name, path;
  bool dirty = false;
};

class JobTabBar : public QTabBar {
  Q_OBJECT
 public:
  using QTabBar::QTabBar;
 signals:
  void renameClick(int index);   // a press on the tab that was already active
  void otherClick();             // any other press, or a double-click
  // A tab pressed here was released at a point outside the bar; `before` is the tab that was
  // current before the press made this one current.
  void releasedOutside(const QString& id, const QString& before, const QPoint& globalPos);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  bool inDoubleClick_ = false;
  QString pressedId_, currentBeforePress_;
};

class TabStrip : public QWidget {
  Q_OBJECT
 public:
  static constexpr int RENAME_DELAY_MS = 350;

  explicit TabStrip(QWidget* parent = nullptr);
  void setTabs(const std::vector<TabEntry>& tabs, const QString& activeId);
  QString idAt(int index) const;
  int indexOf(const QString& id) const;
  JobTabBar* bar() const { return bar_; }
  QToolButton* newButton() const { return plus_; }
  QToolButton* splitButton() const { return split_; }
  // A widget (the compare pane) that takes a tab dropped on it like the split button does.
  void setCompareTarget(QWidget* w) { compareTarget_ = w; }
  // Whether the global point lies on the split button or the compare pane.
  bool isCompareDrop(const QPoint& globalPos) const;
  // The inline editor, while a rename is in progress.
  QLineEdit* renameEditor() const { return editor_; }
  // Starts the inline rename of the active tab now (the 350 ms wait is over).
  void beginRename();

 signals:
  void activateRequested(const QString& id);
  void closeRequested(const QString& id);
  void newRequested();
  void moveRequested(const QString& draggedId, const QString& targetId);
  void renameRequested(const QString& name);
  void menuRequested(const QString& id, const QPoint& globalPos);
  void splitRequested();                      // the split button: compare or stop comparing
  void compareRequested(const QString& id);   // a tab dropped on the split button or the pane

 private:
  void finishRename(bool commit);

  JobTabBar* bar_;
  QToolButton* plus_;
  QToolButton* split_;
  QPointer<QWidget> compareTarget_;
  QTimer renameTimer_;
  QLineEdit* editor_ = nullptr;
  QString editingOriginal_;
  bool updating_ = false;
};

}  // namespace varnel
