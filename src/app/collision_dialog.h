// The question asked when incoming point ids already exist in the job: overwrite, add a prefix or
// suffix, continue the numbering, or skip them. Cancel (also Escape, or cancelling the prefix or
// suffix question, or leaving its text blank, or a press outside the dialog) aborts the whole import.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include "model/merge.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace varnel {

// "{n} incoming point ID{s} already exist in this job ({sample}).", a blank line, "How should they be
// handled?". The sample is the first five ids, then ", +{n − 5} more".
QString collisionMessage(const std::vector<std::string>& collidingIds);

class CollisionDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CollisionDialog(const std::vector<std::string>& collidingIds, QWidget* parent = nullptr);

  // The answer once the dialog is accepted; none when it was cancelled.
  const std::optional<CollisionChoice>& choice() const { return choice_; }
  // The buttons by label ("Cancel", "Overwrite existing", "Add prefix…", ...; on the second
  // question "OK" and "Cancel").
  QPushButton* button(const QString& label) const;
  QLineEdit* textEdit() const { return text_; }
  QString questionText() const;
  bool askingForText() const;

 private:
  void pick(PointIdCollisionStrategy s);
  void askText(PointIdCollisionStrategy s);
  void confirmText();

  QStackedWidget* pages_ = nullptr;
  QLabel* message_ = nullptr;
  QLabel* textPrompt_ = nullptr;
  QLineEdit* text_ = nullptr;
  PointIdCollisionStrategy pending_ = PointIdCollisionStrategy::prefix;
  std::optional<CollisionChoice> choice_;
};

// Runs the dialog modally.
std::optional<CollisionChoice> resolveCollisionStrategy(const std::vector<std::string>& collidingIds,
                                                        QWidget* parent = nullptr);

}  // namespace varnel
