// The "Plan information" panel: every field of the job's plan information (plan number, surveyor,
// heads of power and purposes one per line, dates, zone, administrative areas). A field is committed
// when it loses focus or Enter is pressed, as one undo step; a refused value (a zone out of range) is
// reported on the status line and the field shows the job's value again.
#pragma once

#include <functional>
#include <map>
#include <string>

#include <QWidget>

#include "model/rules.h"

class QLineEdit;
class QPlainTextEdit;

namespace varnel {

class OpenJobs;

class PlanInfoPanel : public QWidget {
  Q_OBJECT
 public:
  PlanInfoPanel(OpenJobs& jobs, const Clock& clock, QWidget* parent = nullptr,
                std::function<void(const QString&)> status = {});

  // Shows the active job's values.
  void reload();
  // Commits the field's current text (what leaving it does). False when refused.
  bool commit(const std::string& key);
  // The editor of a field, for tests: a QLineEdit or, for lists, a QPlainTextEdit.
  QWidget* editor(const std::string& key) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString textOf(const std::string& key) const;
  void setText(const std::string& key);

  OpenJobs& jobs_;
  const Clock& clock_;
  std::function<void(const QString&)> status_;
  std::map<std::string, QWidget*> editors_;
};

}  // namespace varnel
