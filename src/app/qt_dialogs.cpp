#include "app/qt_dialogs.h"

#include <QMessageBox>
#include <QPushButton>

namespace varnel {

std::optional<std::string> QtDialogs::choice(const std::string& message, const std::vector<std::string>& buttons) {
  QMessageBox box(parent_);
  box.setWindowTitle(QStringLiteral("Varnel"));
  box.setText(QString::fromStdString(message));
  box.setIcon(QMessageBox::Question);
  std::vector<QPushButton*> pushed;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const QString label = QString::fromStdString(buttons[i]);
    // Roles only order the buttons; the answer is the label pressed.
    const auto role = (label == u"Cancel") ? QMessageBox::RejectRole
                      : (i + 1 == buttons.size()) ? QMessageBox::AcceptRole
                                                  : QMessageBox::DestructiveRole;
    pushed.push_back(box.addButton(label, role));
  }
  if (!pushed.empty()) box.setDefaultButton(pushed.back());
  for (QPushButton* b : pushed)
    if (b->text() == u"Cancel") box.setEscapeButton(b);
  box.exec();
  for (std::size_t i = 0; i < pushed.size(); ++i)
    if (box.clickedButton() == pushed[i]) return buttons[i];
  return std::nullopt;
}

}  // namespace varnel
