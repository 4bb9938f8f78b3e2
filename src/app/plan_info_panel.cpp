/*
 * Builds a tool window with one editor per plan-information field: a single-line edit for plain
 * fields and a multi-line edit for list fields. Line edits commit on editingFinished, and
 * multi-line edits commit on focus out through the event filter. commit runs the field's text
 * through setPlanMetaField with the clock and loads the result into the store only when the job
 * changed. It then rewrites the field from the job, so a refused value shows the job's value again
 * and its error goes to the status callback. reload refreshes every field except the one that has
 * focus.
 */
#include "app/plan_info_panel.h"

#include <QEvent>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "cadastre/plan_meta.h"
#include "model/operation_error.h"
#include "store/open_jobs.h"

namespace varnel {

PlanInfoPanel::PlanInfoPanel(OpenJobs& jobs, const Clock& clock, QWidget* parent,
                             std::function<void(const QString&)> status)
    : QWidget(parent, Qt::Tool), jobs_(jobs), clock_(clock), status_(std::move(status)) {
  setObjectName(QStringLiteral("planInfoPanel"));
  setWindowTitle(QStringLiteral("Plan information"));
  auto* form = new QFormLayout(this);
  for (const auto& f : cadastre::planMetaFields()) {
    const std::string key = f.key;
    QWidget* w = nullptr;
    if (f.list) {
      auto* e = new QPlainTextEdit(this);
      e->setTabChangesFocus(true);
      // Four text lines plus 12 px of margin: a 15 px line spacing gives 72 px.
      e->setFixedHeight(fontMetrics().lineSpacing() * 4 + 12);
      // A QPlainTextEdit has no editingFinished signal, so its commit comes from eventFilter on
      // focus out.
      e->installEventFilter(this);
      w = e;
    } else {
      auto* e = new QLineEdit(this);
      connect(e, &QLineEdit::editingFinished, this, [this, key] { commit(key); });
      w = e;
    }
    w->setObjectName(QString::fromLatin1(f.key));
    w->setAccessibleName(QString::fromLatin1(f.label));
    editors_[key] = w;
    form->addRow(QString::fromLatin1(f.label), w);
  }
  reload();
}

QWidget* PlanInfoPanel::editor(const std::string& key) const {
  const auto it = editors_.find(key);
  return it == editors_.end() ? nullptr : it->second;
}

QString PlanInfoPanel::textOf(const std::string& key) const {
  QWidget* w = editor(key);
  if (auto* l = qobject_cast<QLineEdit*>(w)) return l->text();
  if (auto* p = qobject_cast<QPlainTextEdit*>(w)) return p->toPlainText();
  return {};
}

void PlanInfoPanel::setText(const std::string& key) {
  QWidget* w = editor(key);
  const QString v = QString::fromStdString(cadastre::planMetaFieldText(*jobs_.job(), key));
  if (auto* l = qobject_cast<QLineEdit*>(w)) {
    // Writes only when the text differs, so an unchanged field keeps its cursor.
    if (l->text() != v) l->setText(v);
  } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
    if (p->toPlainText() != v) p->setPlainText(v);
  }
}

void PlanInfoPanel::reload() {
  for (const auto& [key, w] : editors_) {
    if (w->hasFocus()) continue;  // the field being typed in keeps what is typed
    const QString v = QString::fromStdString(cadastre::planMetaFieldText(*jobs_.job(), key));
    if (auto* l = qobject_cast<QLineEdit*>(w)) {
      if (l->text() != v) l->setText(v);
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
      if (p->toPlainText() != v) p->setPlainText(v);
    }
  }
}

bool PlanInfoPanel::commit(const std::string& key) {
  const Job job = jobs_.job();
  try {
    const Job next = cadastre::setPlanMetaField(job, key, textOf(key).toStdString(), clock_);
    // Committing an unedited field leaves the store untouched.
    if (next != job) jobs_.store().loadJob(next);
    // Shows the value as the job now holds it, whatever form setPlanMetaField stored it in.
    setText(key);
    return true;
  } catch (const OperationError& e) {
    if (status_) status_(QString::fromStdString(e.what()));
    setText(key);
    return false;
  }
}

bool PlanInfoPanel::eventFilter(QObject* watched, QEvent* event) {
  // Maps the watched editor back to its key by a scan; only multi-line editors install this
  // filter, and the event still goes on to the base class.
  if (event->type() == QEvent::FocusOut)
    for (const auto& [key, w] : editors_)
      if (w == watched) commit(key);
  return QWidget::eventFilter(watched, event);
}

}  // namespace varnel
