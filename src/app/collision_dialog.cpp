/*
 * Asks how incoming point ids that already exist in the job are handled, through a two-page
 * pop-up: the first page offers Cancel and five strategies, the second asks for prefix or suffix
 * text. Overwrite, continue numbering and skip set choice_ and accept at once. Prefix and suffix
 * remember the strategy in pending_, switch pages, and confirmText completes the choice with the
 * typed text. Every reject path leaves choice_ empty, so resolveCollisionStrategy then returns
 * nothing.
 */
#include "app/collision_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace varnel {

QString collisionMessage(const std::vector<std::string>& ids) {
  const std::size_t n = ids.size();
  QStringList sample;
  // At most five ids are listed: with seven colliding ids the sample reads "A, B, C, D, E, +2
  // more".
  for (std::size_t i = 0; i < n && i < 5; ++i) sample << QString::fromStdString(ids[i]);
  QString s = sample.join(QStringLiteral(", "));
  if (n > 5) s += QStringLiteral(", +%1 more").arg(n - 5);
  return QStringLiteral("%1 incoming point ID%2 already exist in this job (%3).\n\nHow should they be handled?")
      .arg(n)
      .arg(n == 1 ? QString() : QStringLiteral("s"), s);
}

CollisionDialog::CollisionDialog(const std::vector<std::string>& ids, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("collisionDialog"));
  setWindowTitle(QStringLiteral("Duplicate point IDs"));
  // A pop-up: a press anywhere outside it closes it, which cancels the import like Cancel and
  // Escape do. (A modal window never hears of presses on the windows it blocks.)
  setWindowFlags(Qt::Popup);
  setStyleSheet(QStringLiteral("QDialog#collisionDialog { border: 1px solid palette(mid); }"));
  setModal(true);
  auto* col = new QVBoxLayout(this);
  // A pop-up has no title bar: the title heads the dialog instead.
  auto* heading = new QLabel(windowTitle(), this);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  col->addWidget(heading);
  pages_ = new QStackedWidget(this);
  col->addWidget(pages_);

  // First question: the strategy.
  auto* first = new QWidget(pages_);
  auto* fcol = new QVBoxLayout(first);
  fcol->setContentsMargins(0, 0, 0, 0);
  message_ = new QLabel(collisionMessage(ids), first);
  message_->setWordWrap(true);
  message_->setMinimumWidth(420);
  fcol->addWidget(message_);
  auto* row = new QHBoxLayout;
  // Each strategy button goes on the first page with auto-default off, so Return cannot choose a
  // strategy by itself.
  auto add = [&](const QString& label, auto fn) {
    auto* b = new QPushButton(label, first);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, fn);
    row->addWidget(b);
    return b;
  };
  using S = PointIdCollisionStrategy;
  add(QStringLiteral("Cancel"), [this] { reject(); });
  // The stretch keeps Cancel at the left, apart from the strategies.
  row->addStretch(1);
  add(QStringLiteral("Overwrite existing"), [this] { pick(S::overwrite); });
  add(QStringLiteral("Add prefix\u2026"), [this] { askText(S::prefix); });
  add(QStringLiteral("Add suffix\u2026"), [this] { askText(S::suffix); });
  add(QStringLiteral("Continue numbering"), [this] { pick(S::continue_); });
  add(QStringLiteral("Skip duplicates"), [this] { pick(S::skip); });
  fcol->addLayout(row);
  pages_->addWidget(first);

  // Second question: the prefix or suffix text.
  auto* second = new QWidget(pages_);
  auto* scol = new QVBoxLayout(second);
  scol->setContentsMargins(0, 0, 0, 0);
  textPrompt_ = new QLabel(second);
  scol->addWidget(textPrompt_);
  text_ = new QLineEdit(second);
  scol->addWidget(text_);
  scol->addStretch(1);
  auto* srow = new QHBoxLayout;
  srow->addStretch(1);
  auto* ok = new QPushButton(QStringLiteral("OK"), second);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), second);
  ok->setObjectName(QStringLiteral("textOk"));
  cancel->setObjectName(QStringLiteral("textCancel"));
  srow->addWidget(ok);
  srow->addWidget(cancel);
  scol->addLayout(srow);
  connect(ok, &QPushButton::clicked, this, &CollisionDialog::confirmText);
  // Return in the text field confirms, as OK does.
  connect(text_, &QLineEdit::returnPressed, this, &CollisionDialog::confirmText);
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  pages_->addWidget(second);
}

QPushButton* CollisionDialog::button(const QString& label) const {
  // Only the visible page is searched, because both pages carry a button labelled "Cancel".
  QWidget* page = pages_->currentWidget();
  for (QPushButton* b : page->findChildren<QPushButton*>())
    if (b->text() == label) return b;
  return nullptr;
}

QString CollisionDialog::questionText() const { return askingForText() ? textPrompt_->text() : message_->text(); }
// Page 1 is the prefix or suffix question, added second in the constructor.
bool CollisionDialog::askingForText() const { return pages_->currentIndex() == 1; }

void CollisionDialog::pick(PointIdCollisionStrategy s) {
  // Strategies that need no text carry an empty string.
  choice_ = CollisionChoice{s, {}};
  accept();
}

void CollisionDialog::askText(PointIdCollisionStrategy s) {
  pending_ = s;
  const bool prefix = s == PointIdCollisionStrategy::prefix;
  textPrompt_->setText(prefix ? QStringLiteral("Prefix to add to duplicate point IDs:")
                              : QStringLiteral("Suffix to append to duplicate point IDs:"));
  // The default prefix or suffix is filled in and selected, so typing replaces it.
  text_->setText(QString::fromLatin1(prefix ? DEFAULT_ID_PREFIX : DEFAULT_ID_SUFFIX));
  text_->selectAll();
  pages_->setCurrentIndex(1);
  text_->setFocus();
}

void CollisionDialog::confirmText() {
  // A blank answer aborts the import, like Cancel: renaming by nothing would be no renaming.
  const QString t = text_->text();
  if (t.trimmed().isEmpty()) {
    reject();
    return;
  }
  choice_ = CollisionChoice{pending_, t.toStdString()};  // used as typed
  accept();
}

std::optional<CollisionChoice> resolveCollisionStrategy(const std::vector<std::string>& ids, QWidget* parent) {
  CollisionDialog d(ids, parent);
  // Any result but Accepted, including Escape or a press outside the pop-up, gives no choice.
  if (d.exec() != QDialog::Accepted) return std::nullopt;
  return d.choice();
}

}  // namespace varnel
