// The compare view: a second, read-only plan beside the active job's, showing another open job.
// It opens from the tab strip's split button, by dragging a tab onto that button or onto the pane,
// and from "Compare beside" in the tab menu. The compared job can be promoted to the editable one,
// which swaps the two panes.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace varnel {

class OpenJobs;
class PlanCanvas;

class ComparePane : public QWidget {
  Q_OBJECT
 public:
  explicit ComparePane(QWidget* parent = nullptr);

  // Shows the job of tab `id` beside the active one; false (and nothing shown) when the id is not
  // open, is the active tab, or fewer than two jobs are open.
  bool compare(const OpenJobs& jobs, const QString& id);
  // Follows the open jobs after any change: the compared job's new value and name; the pane closes
  // when its tab is gone or has become the active one.
  void sync(const OpenJobs& jobs);
  void close();
  bool comparing() const { return !id_.isEmpty(); }
  const QString& comparedId() const { return id_; }
  PlanCanvas* canvas() const { return canvas_; }
  QPushButton* promoteButton() const { return promote_; }

  // The job a split button press compares with: the tab after the active one, else the one before.
  static QString partnerOf(const OpenJobs& jobs);

 signals:
  // Make the compared job the editable one (the window switches tabs and compares the old one).
  void promoteRequested(const QString& id);
  void closed();

 private:
  QString id_;
  QLabel* title_;
  QPushButton* promote_;
  QPushButton* close_;
  PlanCanvas* canvas_;
};

}  // namespace varnel
