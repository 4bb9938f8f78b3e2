/*
 * Shows the reader-warning text in one modal information box with a single OK button and returns
 * only after the user dismisses it.
 */
#include "app/import_notice.h"

#include <QMessageBox>

namespace varnel {

void showImportNotice(QWidget* parent, const std::string& text) {
  QMessageBox box(parent);
  box.setObjectName(QStringLiteral("importNotice"));
  box.setWindowTitle(QStringLiteral("Import notes"));
  box.setIcon(QMessageBox::Information);
  // Plain text, so angle brackets in warning lines are never read as rich-text markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromStdString(text));
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

}  // namespace varnel
