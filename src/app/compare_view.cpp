/*
 * Shows a second open job read-only beside the one being edited, with buttons to swap the two or
 * close. The pane is shown only while id_ names an open tab other than the active one and at least
 * two tabs are open. compare sets it, sync re-checks it and refreshes the canvas after the tabs
 * change, and close clears it.
 */
#include "app/compare_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/plan_canvas.h"
#include "store/open_jobs.h"

namespace varnel {

ComparePane::ComparePane(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("comparePane"));
  setAcceptDrops(false);  // tab drags are told apart by the tab strip, which knows the pane
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* head = new QWidget(this);
  head->setObjectName(QStringLiteral("compareHead"));
  auto* row = new QHBoxLayout(head);
  row->setContentsMargins(8, 3, 4, 3);
  title_ = new QLabel(head);
  title_->setObjectName(QStringLiteral("compareTitle"));
  promote_ = new QPushButton(QStringLiteral("Edit this job"), head);
  promote_->setObjectName(QStringLiteral("promoteButton"));
  promote_->setToolTip(QStringLiteral("Make this job the one you edit; the other moves here"));
  close_ = new QPushButton(QStringLiteral("Close compare"), head);
  close_->setObjectName(QStringLiteral("closeCompareButton"));
  row->addWidget(title_, 1);
  row->addWidget(promote_);
  row->addWidget(close_);
  col->addWidget(head);
  canvas_ = new PlanCanvas(this);
  canvas_->setEmptyHint(QStringLiteral("This job has nothing to draw yet."));
  col->addWidget(canvas_, 1);
  connect(promote_, &QPushButton::clicked, this, [this] {
    // With no job on show the promote button does nothing.
    if (!id_.isEmpty()) emit promoteRequested(id_);
  });
  connect(close_, &QPushButton::clicked, this, &ComparePane::close);
  hide();
}

bool ComparePane::compare(const OpenJobs& jobs, const QString& id) {
  const std::string key = id.toStdString();
  if (jobs.tabs().size() < 2 || !jobs.hasTab(key) || key == jobs.activeId()) return false;
  // The view is refitted only when a different job is shown, so comparing the same id again keeps
  // the zoom.
  const bool fresh = id != id_;
  id_ = id;
  if (fresh) canvas_->requestFit();
  sync(jobs);
  show();
  return true;
}

void ComparePane::sync(const OpenJobs& jobs) {
  if (id_.isEmpty()) return;
  const std::string key = id_.toStdString();
  // A compared tab that has closed or become the active one closes the pane.
  if (!jobs.hasTab(key) || key == jobs.activeId() || jobs.tabs().size() < 2) {
    close();
    return;
  }
  title_->setText(QStringLiteral("Compare (read only): ") + QString::fromStdString(jobs.tabName(key)));
  canvas_->setJob(jobs.projectOf(key));
}

void ComparePane::close() {
  // A pane already closed emits nothing, so closed fires once per compare.
  if (id_.isEmpty()) return;
  id_.clear();
  hide();
  emit closed();
}

// The partner is the tab after the active one, or the one before when the active tab is last. With
// tabs a, b, c and c active it is b; a single tab, or no active tab among them, gives an empty id.
QString ComparePane::partnerOf(const OpenJobs& jobs) {
  const auto& tabs = jobs.tabs();
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    if (tabs[i].id != jobs.activeId()) continue;
    if (i + 1 < tabs.size()) return QString::fromStdString(tabs[i + 1].id);
    if (i > 0) return QString::fromStdString(tabs[i - 1].id);
  }
  return {};
}

}  // namespace varnel
