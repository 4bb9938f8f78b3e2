// The strip of open jobs: one tab per job with its name, a dot while it has unsaved changes and a
// close button; a trailing "+" for a new job; drag to reorder; a click on the active tab renames it
// in place 350 ms later unless a second click follows (a double-click starts nothing).
#pragma once

#include <QTabBar>
#include <QTimer>
#include <QWidget>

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

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  bool inDoubleClick_ = false;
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

 private:
  void finishRename(bool commit);

  JobTabBar* bar_;
  QToolButton* plus_;
  QTimer renameTimer_;
  QLineEdit* editor_ = nullptr;
  QString editingOriginal_;
  bool updating_ = false;
};

}  // namespace varnel
