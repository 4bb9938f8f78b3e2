// The coordinate-geometry windows: the COGO panel (point constructions and intersections), the lot
// layout panel with its live preview, and the curve-solver window.
#pragma once

#include <QDialog>
#include <QWidget>

#include "app/edit_host.h"
#include "edit/geometry.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;

namespace varnel {

// One construction at a time: its input fields change with the choice. Bearings and angles are
// typed as packed DDD.MMSS.
class CogoPanel : public QDialog {
  Q_OBJECT
 public:
  explicit CogoPanel(EditHost host, QWidget* parent = nullptr);
  QComboBox* construction() const { return kind_; }
  // The input field `i` (0-based) of the construction on show.
  QLineEdit* field(int i) const;
  // Runs the construction; the status line reports the new point or the refusal.
  void compute();

 private:
  void relabel();
  EditHost host_;
  QComboBox* kind_;
  std::vector<QLabel*> labels_;
  std::vector<QLineEdit*> fields_;
};

class LotLayoutPanel : public QDialog {
  Q_OBJECT
 public:
  explicit LotLayoutPanel(EditHost host, QWidget* parent = nullptr);
  QSpinBox* parent() const { return parent_; }
  QRadioButton* byArea() const { return byArea_; }
  QRadioButton* byCount() const { return byCount_; }
  QLineEdit* value() const { return value_; }
  QLineEdit* bearing() const { return bearing_; }
  QLabel* preview() const { return preview_; }
  QPushButton* applyButton() const { return apply_; }
  // Fills the bearing with the side-boundary direction of the parcel (longest edge + 90°).
  void suggest();
  void updatePreview();
  void apply();
  edit::LotLayoutInput input(bool* ok = nullptr) const;

 private:
  EditHost host_;
  QSpinBox* parent_;
  QRadioButton *byArea_, *byCount_;
  QLineEdit *value_, *bearing_;
  QLabel* preview_;
  QPushButton* apply_;
};

class CurveSolverWindow : public QDialog {
  Q_OBJECT
 public:
  explicit CurveSolverWindow(QWidget* parent = nullptr);
  // Radius, deflection, arc length, chord, tangent, mid-ordinate.
  QLineEdit* entry(int i) const { return entries_[static_cast<std::size_t>(i)]; }
  QTableWidget* results() const { return table_; }
  QLabel* message() const { return message_; }
  void solve();

 private:
  std::vector<QLineEdit*> entries_;
  QTableWidget* table_;
  QLabel* message_;
};

}  // namespace varnel
