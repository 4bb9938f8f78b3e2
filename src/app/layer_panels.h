// The layer windows: the layer list (on switch, colour swatch, current marker, assign and delete
// per layer, a name field with a colour swatch to add one), the layer manager (sortable columns,
// search, rename in place, layer states) and the Purge dialog.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QWidget>

#include "app/edit_host.h"
#include "edit/layers.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QToolButton;
class QVBoxLayout;

namespace varnel {

// One row per layer of the job, in an order of its own: sorting and filtering never touch the
// job's layer order. Names are edited in place (a changed non-blank name commits a rename); the
// switches are checkable cells.
class LayerTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { Cur, Name, On, Freeze, Lock, Colour, LineType, Weight, Contour, Break, Height, ColumnCount };
  explicit LayerTableModel(EditHost host, QObject* parent = nullptr);

  // Re-reads the job's layers, keeping the sort and the filter.
  void reload();
  // Sorts by a column (equal values by name without regard to case).
  void sortBy(int column, bool ascending);
  int sortColumn() const { return sortColumn_; }
  bool ascending() const { return ascending_; }
  // Shows only names containing the text (without regard to case).
  void setFilter(const QString& text);
  QString layerAt(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 private:
  void rebuildRows();
  EditHost host_;
  std::vector<Layer> layers_;
  std::vector<int> rows_;  // indexes into layers_
  int sortColumn_ = -1;
  bool ascending_ = true;
  QString filter_;
};

class LayerManagerDialog : public QDialog {
  Q_OBJECT
 public:
  explicit LayerManagerDialog(EditHost host, QWidget* parent = nullptr);
  LayerTableModel* model() const { return model_; }
  QTableView* table() const { return table_; }
  QLineEdit* search() const { return search_; }
  QComboBox* states() const { return states_; }
  void reload();
  // Layer states.
  void saveState(const QString& name);
  void restoreState(const QString& name);
  void deleteState(const QString& name);

 private:
  EditHost host_;
  LayerTableModel* model_;
  QTableView* table_;
  QLineEdit* search_;
  QComboBox* states_;
};

// The layer list beside the plan.
class LayerListPanel : public QWidget {
  Q_OBJECT
 public:
  explicit LayerListPanel(EditHost host, QWidget* parent = nullptr);
  void reload();
  QLineEdit* nameField() const { return name_; }
  QToolButton* swatch() const { return swatch_; }
  // The colour the next layer will take ("" = automatic).
  QString chosenColour() const { return chosen_; }
  void setChosenColour(const QString& hex);
  void addFromField();
  // The row widgets of a layer, by name (for tests): its on switch, assign and delete buttons.
  QCheckBox* onSwitch(const QString& layer) const;
  QPushButton* assignButton(const QString& layer) const;
  QPushButton* deleteButton(const QString& layer) const;

 private:
  EditHost host_;
  QVBoxLayout* rows_;
  QLineEdit* name_;
  QToolButton* swatch_;
  QString chosen_;
};

// Purge: the unused layers, blocks and symbols, each category tickable with its count and names.
class PurgeDialog : public QDialog {
  Q_OBJECT
 public:
  explicit PurgeDialog(EditHost host, QWidget* parent = nullptr);
  QCheckBox* layers() const { return layers_; }
  QCheckBox* blocks() const { return blocks_; }
  QCheckBox* symbols() const { return symbols_; }
  QPushButton* purgeButton() const { return purge_; }
  // Purges what is ticked and closes.
  void purge();

 private:
  EditHost host_;
  QCheckBox *layers_, *blocks_, *symbols_;
  QPushButton* purge_;
};

}  // namespace varnel
