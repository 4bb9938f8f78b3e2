// The CSV import dialog: the surveyor tells the program which column is which. The preview is a
// table view over the split file read lazily row by row, so a detail survey of a hundred thousand
// rows opens at once; the mapping reader re-reads the whole file on every change.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QDialog>

#include "io/csv/csv_mapping.h"
#include "io/csv/csv_memory.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;

namespace varnel {

// The table of the preview: row i of the split file as row i, cells read from the file's text only
// when the view asks for them.
class CsvPreviewModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;
  // The table (owned by the caller, kept alive while set), its column count, the roles shown in the
  // column headings and whether row 1 is a header.
  void reset(const CsvTable* table, std::size_t columns, const std::vector<CsvRole>* roles, bool header);
  void setHeaderRow(bool header);
  void rolesChanged();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  const CsvTable* table_ = nullptr;
  const std::vector<CsvRole>* roles_ = nullptr;
  int columns_ = 0;
  bool header_ = false;
};

// What a committed import hands back.
struct CsvImportResult {
  PVec<Point> points;
  std::vector<std::string> warnings;
  CsvMappingEntry entry;  // the mapping to remember
};

class CsvImportDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int ROW_HEIGHT = 21;

  // `zone`: the MGA zone latitude and longitude are projected into (0: the file's own).
  CsvImportDialog(const QString& fileName, std::string text, const CsvMemory& memory, int zone = 0,
                  QWidget* parent = nullptr);

  // The state, and the controls as the user works them (for the program and for tests).
  CsvDelimiter delimiter() const { return delim_; }
  bool hasHeader() const { return hasHeader_; }
  const std::vector<CsvRole>& roles() const { return roles_; }
  bool fromMemory() const { return fromMemory_; }
  const ParsedCsv& preview() const { return preview_; }
  bool positionMapped() const;
  // Whether a column's role choice offers `role`: a role held by another column is not offered.
  bool roleSelectable(int column, CsvRole role) const;

  void setDelimiter(CsvDelimiter d);
  void setHasHeader(bool on);
  // Gives the column the role and takes it from every other column.
  void setRole(int column, CsvRole role);
  // Drops the remembered mapping and reads the file's own columns with the detected delimiter.
  void useThisFile();
  // The Import button: keeps the result and closes.
  void importNow();

  const std::optional<CsvImportResult>& result() const { return result_; }

  CsvPreviewModel* model() const { return model_; }
  QTableView* tableView() const { return view_; }
  QString statusText() const;
  QString warningText() const;
  QPushButton* importButton() const { return import_; }
  QPushButton* useThisFileButton() const { return useFile_; }
  bool memoryNoteVisible() const;
  bool emptyNoteVisible() const;

 private:
  void split(CsvDelimiter d);
  void fit();
  void reread();
  void showRoleMenu(int column);

  QString fileName_;
  std::string text_;
  CsvMemory memory_;
  int zone_ = 0;
  CsvDelimiter delim_ = CsvDelimiter::comma;
  CsvTable table_;
  std::size_t width_ = 0;
  bool hasHeader_ = false;
  std::vector<CsvRole> roles_;
  bool fromMemory_ = false;
  ParsedCsv preview_;
  std::optional<CsvImportResult> result_;

  QComboBox* delimBox_ = nullptr;
  QCheckBox* headerBox_ = nullptr;
  QFrame* memoryNote_ = nullptr;
  QPushButton* useFile_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* warning_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QTableView* view_ = nullptr;
  CsvPreviewModel* model_ = nullptr;
  QPushButton* import_ = nullptr;
  bool updating_ = false;
};

// The MGA zone latitude and longitude of a point file are projected into when it merges into `job`:
// the job's own, wherever the file happens to start.
int csvZoneForJob(const Project& job);

// Runs the dialog modally: the result, or none when the user cancelled.
std::optional<CsvImportResult> runCsvImportDialog(const QString& fileName, std::string text, const CsvMemory& memory,
                                                  int zone, QWidget* parent);

}  // namespace varnel
