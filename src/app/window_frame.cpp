/*
 * Draws a title strip and eight invisible edge strips for a frameless window, and hands every move
 * and resize to the window system through QWindow's startSystemMove and startSystemResize.
 * TitleStrip's buttons act on the window passed to its constructor. The strip does not watch that
 * window, so its owner must call updateMaximised whenever the window's state changes. ResizeStrips
 * creates its strips as children of the window, and layout() must run again after each resize or
 * state change to place, show or hide, and raise them.
 */
#include "app/window_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QWindow>

namespace varnel {

namespace {
// The object name lets style sheets and tests find each button, and the tooltip doubles as the
// accessible name. NoFocus stops a click from pulling keyboard focus away from the content.
QToolButton* windowButton(QWidget* parent, const QString& text, const QString& tip, const char* name) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setText(text);
  b->setToolTip(tip);
  b->setAccessibleName(tip);
  // The 30 px height matches the fixed height of the strip.
  b->setFixedSize(44, 30);
  b->setAutoRaise(true);
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}
}  // namespace

TitleStrip::TitleStrip(QWidget* window) : QWidget(window), window_(window) {
  setObjectName(QStringLiteral("titleStrip"));
  setFixedHeight(30);
  setAttribute(Qt::WA_StyledBackground);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 0, 0, 0);
  row->setSpacing(4);
  auto* title = new QLabel(QStringLiteral("Varnel"), this);
  title->setObjectName(QStringLiteral("windowTitle"));
  row->addWidget(title);
  // Added before the stretch, so anything placed here sits just right of the title and left of the
  // drag area.
  left_ = new QHBoxLayout;
  left_->setSpacing(2);
  row->addLayout(left_);
  row->addStretch(1);
  // Minimise, maximise/restore and close, drawn with plain glyphs every font has.
  min_ = windowButton(this, QStringLiteral("\u2013"), QStringLiteral("Minimise"), "minimiseButton");
  max_ = windowButton(this, QStringLiteral("\u25A1"), QStringLiteral("Maximise"), "maximiseButton");
  close_ = windowButton(this, QStringLiteral("\u2715"), QStringLiteral("Close"), "closeButton");
  row->addWidget(min_);
  row->addWidget(max_);
  row->addWidget(close_);
  connect(min_, &QToolButton::clicked, window_, &QWidget::showMinimized);
  // One button both maximises and restores, depending on the window's state at the time of the
  // click.
  connect(max_, &QToolButton::clicked, this, [this] {
    if (window_->isMaximized()) window_->showNormal();
    else window_->showMaximized();
  });
  connect(close_, &QToolButton::clicked, window_, &QWidget::close);
}

void TitleStrip::updateMaximised(bool maximised) {
  const QString label = maximised ? QStringLiteral("Restore down") : QStringLiteral("Maximise");
  max_->setToolTip(label);
  max_->setAccessibleName(label);
  // The glyph changes together with the tooltip and the accessible name, so all three describe the
  // same action.
  max_->setText(maximised ? QStringLiteral("\u2750") : QStringLiteral("\u25A1"));
}

void TitleStrip::mousePressEvent(QMouseEvent* e) {
  // windowHandle() is null until the native window exists; in that case the press goes to the base
  // handler.
  if (e->button() == Qt::LeftButton && window_->windowHandle()) {
    window_->windowHandle()->startSystemMove();
    e->accept();
    return;
  }
  QWidget::mousePressEvent(e);
}

void TitleStrip::mouseDoubleClickEvent(QMouseEvent* e) {
  // Non-left double-clicks are dropped without reaching the base handler.
  if (e->button() != Qt::LeftButton) return;
  if (window_->isMaximized()) window_->showNormal();
  else window_->showMaximized();
}

ResizeStrip::ResizeStrip(QWidget* window, Qt::Edges edges) : QWidget(window), edges_(edges) {
  setAttribute(Qt::WA_NoSystemBackground);
  // ns is set when the strip touches the top or bottom edge, and we when it touches the left or
  // right edge; corners have both.
  const bool ns = edges & (Qt::TopEdge | Qt::BottomEdge), we = edges & (Qt::LeftEdge | Qt::RightEdge);
  if (ns && we) {
    // The top-left and bottom-right corners take the down-right diagonal cursor, and the other two
    // corners take the other diagonal.
    const bool diag = (edges == (Qt::TopEdge | Qt::LeftEdge)) || (edges == (Qt::BottomEdge | Qt::RightEdge));
    setCursor(diag ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
  } else {
    setCursor(ns ? Qt::SizeVerCursor : Qt::SizeHorCursor);
  }
}

void ResizeStrip::mousePressEvent(QMouseEvent* e) {
  // Non-left presses are neither accepted nor passed to the base handler.
  if (e->button() == Qt::LeftButton && window()->windowHandle()) {
    window()->windowHandle()->startSystemResize(edges_);
    e->accept();
  }
}

// The four sides are created first, then the four corners.
ResizeStrips::ResizeStrips(QWidget* window) : window_(window) {
  for (Qt::Edges e : {Qt::Edges(Qt::TopEdge), Qt::Edges(Qt::BottomEdge), Qt::Edges(Qt::LeftEdge),
                      Qt::Edges(Qt::RightEdge), Qt::TopEdge | Qt::LeftEdge, Qt::TopEdge | Qt::RightEdge,
                      Qt::BottomEdge | Qt::LeftEdge, Qt::BottomEdge | Qt::RightEdge})
    strips_.push_back(new ResizeStrip(window, e));
}

void ResizeStrips::layout() {
  const int w = window_->width(), h = window_->height();
  // Strips are hidden while maximised or full screen, because there is no edge to drag then.
  const bool show = !(window_->isMaximized() || window_->isFullScreen());
  constexpr int side = 4, inset = 6, corner = 8;
  for (ResizeStrip* s : strips_) {
    const Qt::Edges e = s->edges();
    const bool top = e & Qt::TopEdge, bottom = e & Qt::BottomEdge, left = e & Qt::LeftEdge, right = e & Qt::RightEdge;
    QRect r;
    // Example: in an 800 × 600 window, the bottom-right corner becomes QRect(792, 592, 8, 8).
    if ((top || bottom) && (left || right))
      r = QRect(left ? 0 : w - corner, top ? 0 : h - corner, corner, corner);
    else if (top || bottom)
      r = QRect(inset, top ? 0 : h - side, w - 2 * inset, side);
    else
      r = QRect(left ? 0 : w - side, inset, side, h - 2 * inset);
    s->setGeometry(r);
    s->setVisible(show);
    // Raised each time so that children added after the strips cannot cover them and catch the
    // press.
    if (show) s->raise();
  }
}

}  // namespace varnel
