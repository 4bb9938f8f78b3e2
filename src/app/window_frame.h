// The window's own frame: the title strip (drag area, menu button, window buttons) and the
// invisible resize strips along the edges, both using the window system's own move and resize.
#pragma once

#include <QWidget>

class QLabel;
class QToolButton;
class QHBoxLayout;

namespace varnel {

class TitleStrip : public QWidget {
  Q_OBJECT
 public:
  explicit TitleStrip(QWidget* window);
  // Space for the menu button and anything else left of the drag area.
  QHBoxLayout* leftArea() { return left_; }
  // Re-read on every resize: the middle button says "Restore down" while maximised.
  void updateMaximised(bool maximised);
  QToolButton* minimiseButton() const { return min_; }
  QToolButton* maximiseButton() const { return max_; }
  QToolButton* closeButton() const { return close_; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  QWidget* window_;
  QHBoxLayout* left_;
  QToolButton *min_, *max_, *close_;
};

// One resize strip; a press starts the window system's resize in its direction.
class ResizeStrip : public QWidget {
 public:
  ResizeStrip(QWidget* window, Qt::Edges edges);
  Qt::Edges edges() const { return edges_; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  Qt::Edges edges_;
};

// Keeps the eight strips along the window's edges (4 px sides inset 6 px from the corners, 8 × 8
// corners), above everything else, and hides them while the window is maximised or full screen.
class ResizeStrips {
 public:
  explicit ResizeStrips(QWidget* window);
  void layout();

 private:
  QWidget* window_;
  std::vector<ResizeStrip*> strips_;
};

}  // namespace varnel
