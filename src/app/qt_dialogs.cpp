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
  QPushButton *save = nullptr, *cancel = nullptr;
  for (const std::string& b : buttons) {
    const QString label = QString::fromStdString(b);
    // Roles only order the buttons; the answer is the label pressed. Anything but Save and Cancel
    // gives something up, so it is marked destructive and never becomes the default by role.
    const auto role = label == u"Cancel" ? QMessageBox::RejectRole
                      : label == u"Save" ? QMessageBox::AcceptRole
                                         : QMessageBox::DestructiveRole;
    QPushButton* p = box.addButton(label, role);
    p->setAutoDefault(false);
    if (label == u"Save") save = p;
    if (label == u"Cancel") cancel = p;
    pushed.push_back(p);
  }
  // Enter keeps the work: Save when offered, else Cancel; a destructive choice takes a deliberate
  // click.
  if (QPushButton* def = save ? save : cancel) {
    def->setAutoDefault(true);
    box.setDefaultButton(def);
  }
  if (cancel) box.setEscapeButton(cancel);
  box.exec();
  for (std::size_t i = 0; i < pushed.size(); ++i)
    if (box.clickedButton() == pushed[i]) return buttons[i];
  return std::nullopt;
}

}  // namespace varnel
