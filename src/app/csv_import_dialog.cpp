/*
 * The dialog splits the file text with one delimiter, recalls or guesses a column mapping, and
 * shows the split table through CsvPreviewModel, which reads each cell only when the view paints
 * it. Changes of delimiter, the header box, a column role or "Use this file" pass through split,
 * fit and reread in that order: split rebuilds the table and its guessed mapping, fit sizes the
 * roles to the table width and resets the model, and reread parses the points and refreshes every
 * control. The model keeps pointers to the dialog's table_ and roles_, so fit must follow any
 * split. importNow keeps the parsed points and mapping as the result that runCsvImportDialog
 * returns.
 */
#include "app/csv_import_dialog.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

#include "geodesy/crs.h"

namespace varnel {

namespace {
// Combo box items are added in this order, so box index i and DELIMITERS[i] name the same
// delimiter in both directions: the box handler indexes this array, and reread looks delim_ up in
// it.
constexpr CsvDelimiter DELIMITERS[] = {CsvDelimiter::comma, CsvDelimiter::semicolon, CsvDelimiter::tab,
                                       CsvDelimiter::whitespace};
// A limit in bytes, not characters; the cut point is then moved back to a UTF-8 character
// boundary.
constexpr std::size_t MAX_CELL_BYTES = 400;
// Appended to every displayed cell of row 0 while that row is taken as a header.
const QString HEADER_MARK = QStringLiteral(" \u27E8header\u27E9");

// Converts with an explicit length, because a view into the file text is not null-terminated.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

// ---- the preview table

void CsvPreviewModel::reset(const CsvTable* table, std::size_t columns, const std::vector<CsvRole>* roles, bool header) {
  // The view drops its cached indexes before the table, roles and width change underneath it.
  beginResetModel();
  table_ = table;
  roles_ = roles;
  columns_ = static_cast<int>(columns);
  header_ = header;
  endResetModel();
}

void CsvPreviewModel::setHeaderRow(bool header) {
  // An unchanged flag needs no repaint.
  if (header == header_) return;
  header_ = header;
  // Only row 0 changes its look, so only that row is repainted; with no rows or no columns
  // index(0, 0) would be invalid, so nothing is emitted.
  if (rowCount() > 0 && columns_ > 0) emit dataChanged(index(0, 0), index(0, columns_ - 1));
}

void CsvPreviewModel::rolesChanged() {
  // The roles vector is the same object with new contents, so only the column headings need
  // repainting.
  if (columns_ > 0) emit headerDataChanged(Qt::Horizontal, 0, columns_ - 1);
}

int CsvPreviewModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() || !table_) return 0;
  // Qt counts rows in int, so a table with more rows than INT_MAX shows only the first INT_MAX of
  // them.
  return static_cast<int>(std::min<std::size_t>(table_->rowCount(), INT_MAX));
}

int CsvPreviewModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant CsvPreviewModel::data(const QModelIndex& index, int role) const {
  if (!table_ || !index.isValid()) return {};
  const bool headerRow = header_ && index.row() == 0;
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
      const auto row = table_->row(static_cast<std::size_t>(index.row()));
      // Rows shorter than the widest row leave their trailing cells empty.
      if (static_cast<std::size_t>(index.column()) >= row.size()) return {};
      // A cell is shown up to a screenful: a file that is one enormous line must not be turned into
      // a text of hundreds of megabytes every time the cell is painted.
      std::string_view v = row[static_cast<std::size_t>(index.column())];
      const bool cut = v.size() > MAX_CELL_BYTES;
      if (cut) {
        std::size_t end = MAX_CELL_BYTES;  // back to a character boundary
        while (end > 0 && (static_cast<unsigned char>(v[end]) & 0xC0) == 0x80) --end;
        v = v.substr(0, end);
      }
      QString cell = qs(v);
      // The ellipsis tells the user the cell was shortened.
      if (cut) cell += QStringLiteral("\u2026");
      if (headerRow) cell += HEADER_MARK;
      return cell;
    }
    case Qt::ForegroundRole:
      // The header row is drawn grey and italic so it reads as not being data.
      if (headerRow) return QColor(0x8a, 0x91, 0x99);
      return {};
    case Qt::FontRole:
      if (headerRow) {
        QFont f;
        f.setItalic(true);
        return f;
      }
      return {};
    default:
      return {};
  }
}

QVariant CsvPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Vertical) {
    // Row headings are 1-based row numbers of the split table.
    if (role == Qt::DisplayRole) return section + 1;
    return {};
  }
  // A column past the end of the roles, or any column before the first reset, shows as skipped.
  const CsvRole r = roles_ && section < static_cast<int>(roles_->size()) ? (*roles_)[static_cast<std::size_t>(section)]
                                                                        : CsvRole::skip;
  switch (role) {
    case Qt::DisplayRole:
      return QStringLiteral("Column %1\n%2 \u25BE").arg(section + 1).arg(QString::fromLatin1(csvRoleLabel(r)));
    case Qt::ToolTipRole:
      return QStringLiteral("Click to choose what column %1 holds").arg(section + 1);
    case Qt::ForegroundRole:
      // Skipped columns are grey, assigned columns blue.
      if (r == CsvRole::skip) return QColor(0x8a, 0x91, 0x99);
      return QColor(0x0b, 0x57, 0xd0);
    default:
      return {};
  }
}

// ---- the dialog

CsvImportDialog::CsvImportDialog(const QString& fileName, std::string text, const CsvMemory& memory, int zone,
                                 QWidget* parent)
    : QDialog(parent), fileName_(fileName), text_(std::move(text)), memory_(memory), zone_(zone) {
  setObjectName(QStringLiteral("csvImportDialog"));
  setWindowTitle(QStringLiteral("Import CSV points \u2014 assign columns"));
  setModal(true);
  resize(920, 600);
  setStyleSheet(QStringLiteral(
      "#csvTitle { font-size: 15px; font-weight: bold; }"
      "#csvSubtitle { color: #555; }"
      "#memoryNote { background: #e8f0fe; border: 1px solid #b6ccf5; border-radius: 4px; }"
      "#csvWarning { color: #8a5300; }"
      "#emptyNote { color: #666; font-size: 14px; }"));

  auto* col = new QVBoxLayout(this);
  auto* title = new QLabel(windowTitle(), this);
  title->setObjectName(QStringLiteral("csvTitle"));
  col->addWidget(title);
  // Plain text, so a file name is never read as rich-text markup.
  auto* sub = new QLabel(QStringLiteral("%1 \u2014 tell Varnel which column is which, then Import.").arg(fileName_), this);
  sub->setObjectName(QStringLiteral("csvSubtitle"));
  sub->setTextFormat(Qt::PlainText);
  col->addWidget(sub);

  auto* controls = new QHBoxLayout;
  controls->addWidget(new QLabel(QStringLiteral("Delimiter"), this));
  delimBox_ = new QComboBox(this);
  for (CsvDelimiter d : DELIMITERS) delimBox_->addItem(QString::fromLatin1(csvDelimiterLabel(d)));
  controls->addWidget(delimBox_);
  controls->addSpacing(16);
  headerBox_ = new QCheckBox(QStringLiteral("First row is a header"), this);
  controls->addWidget(headerBox_);
  controls->addSpacing(16);
  memoryNote_ = new QFrame(this);
  memoryNote_->setObjectName(QStringLiteral("memoryNote"));
  auto* mrow = new QHBoxLayout(memoryNote_);
  mrow->setContentsMargins(8, 2, 4, 2);
  mrow->addWidget(new QLabel(QStringLiteral("From your last import"), memoryNote_));
  useFile_ = new QPushButton(QStringLiteral("Use this file"), memoryNote_);
  useFile_->setToolTip(QStringLiteral("Ignore the remembered mapping and read this file's own columns instead"));
  // Without this the button could take Enter from the dialog; Enter is meant for Import, the
  // default button.
  useFile_->setAutoDefault(false);
  mrow->addWidget(useFile_);
  controls->addWidget(memoryNote_);
  controls->addStretch(1);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("csvStatus"));
  controls->addWidget(status_);
  col->addLayout(controls);

  stack_ = new QStackedWidget(this);
  view_ = new QTableView(stack_);
  view_->setObjectName(QStringLiteral("csvPreview"));
  model_ = new CsvPreviewModel(this);
  view_->setModel(model_);
  view_->setSelectionMode(QAbstractItemView::NoSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setWordWrap(false);
  view_->setAlternatingRowColors(true);
  // Fixed row heights and widths: the view never measures the rows it does not draw.
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view_->verticalHeader()->setDefaultSectionSize(ROW_HEIGHT);
  view_->verticalHeader()->setMinimumSectionSize(ROW_HEIGHT);
  view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  view_->horizontalHeader()->setDefaultSectionSize(140);
  view_->horizontalHeader()->setSectionsClickable(true);
  view_->horizontalHeader()->setHighlightSections(false);
  view_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  view_->setMinimumHeight(340);
  stack_->addWidget(view_);
  auto* empty = new QLabel(QStringLiteral("No rows found \u2014 try a different delimiter."), stack_);
  empty->setObjectName(QStringLiteral("emptyNote"));
  empty->setAlignment(Qt::AlignCenter);
  stack_->addWidget(empty);
  col->addWidget(stack_, 1);

  warning_ = new QLabel(this);
  warning_->setObjectName(QStringLiteral("csvWarning"));
  warning_->setTextFormat(Qt::PlainText);
  warning_->setWordWrap(true);
  col->addWidget(warning_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setAutoDefault(false);
  import_ = new QPushButton(this);
  import_->setObjectName(QStringLiteral("importButton"));
  import_->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(import_);
  col->addLayout(buttons);

  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(import_, &QPushButton::clicked, this, &CsvImportDialog::importNow);
  connect(useFile_, &QPushButton::clicked, this, &CsvImportDialog::useThisFile);
  // reread sets the box itself while updating_ is true; without the guard that would call
  // setDelimiter and split the file again. An index of -1 or past the array is ignored.
  connect(delimBox_, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (!updating_ && i >= 0 && i < 4) setDelimiter(DELIMITERS[i]);
  });
  // The same guard keeps reread's own setChecked from calling setHasHeader.
  connect(headerBox_, &QCheckBox::toggled, this, [this](bool on) {
    if (!updating_) setHasHeader(on);
  });
  // Clicking a column heading opens the role menu for that column.
  connect(view_->horizontalHeader(), &QHeaderView::sectionClicked, this, &CsvImportDialog::showRoleMenu);

  // The remembered mapping for this file's shape, if any, else a guess from the file itself.
  const CsvDelimiter detected = detectDelimiter(text_);
  // Nothing remembered: no need to measure the file under each delimiter.
  const CsvPick pick = memory_.empty() ? CsvPick{detected, std::nullopt}
                                       : pickForFile(memory_, detected, [this](CsvDelimiter d) { return csvColumnCount(text_, d); });
  // split installs the guessed mapping and clears fromMemory_, so a remembered entry must be
  // applied after it; its roles may differ in count from the table width, which fit then corrects.
  split(pick.delimiter);
  if (pick.entry) {
    hasHeader_ = pick.entry->hasHeader;
    roles_ = pick.entry->roles;
    fromMemory_ = true;
  }
  fit();
  reread();
}

void CsvImportDialog::split(CsvDelimiter d) {
  delim_ = d;
  // The table is replaced in place, so the model's pointer keeps its address but the rows behind
  // it change, which is why fit resets the model afterwards.
  table_ = splitCsvTable(std::string_view(text_), d);
  width_ = table_.width();
  // A new split always discards the current mapping, whether remembered or chosen by the user, for
  // the guess from the new table.
  const CsvMapping guess = guessCsvMapping(table_);
  hasHeader_ = guess.hasHeader;
  roles_ = guess.roles;
  fromMemory_ = false;
}

// The roles in force: one per column of the widest row.
void CsvImportDialog::fit() {
  // Pads with skip for new columns or drops roles past the widest row, so each column has exactly
  // one role.
  roles_.resize(width_, CsvRole::skip);
  model_->reset(&table_, width_, &roles_, hasHeader_);
  // After a reset the old scroll position may lie past the new rows.
  view_->scrollToTop();
}

bool CsvImportDialog::positionMapped() const {
  auto has = [this](CsvRole r) { return std::find(roles_.begin(), roles_.end(), r) != roles_.end(); };
  // A position needs both members of one pair: Northing with Latitude alone gives false.
  return (has(CsvRole::n) && has(CsvRole::e)) || (has(CsvRole::lat) && has(CsvRole::lon));
}

bool CsvImportDialog::roleSelectable(int column, CsvRole role) const {
  if (role == CsvRole::skip) return true;
  // The first column holding the role decides; setRole keeps every non-skip role in at most one
  // column. With roles {e, n, skip}, column 2 asking for n gets false and column 1 gets true.
  for (std::size_t i = 0; i < roles_.size(); ++i)
    if (roles_[i] == role) return static_cast<int>(i) == column;
  return true;
}

void CsvImportDialog::reread() {
  CsvMappedOptions options;
  options.zone = zone_;
  // The whole table is parsed again on every change, so the point count and warnings always match
  // the controls.
  preview_ = parseCsvMapped(table_, CsvMapping{hasHeader_, roles_}, options);

  // Setting the controls here would otherwise re-enter setDelimiter and setHasHeader through their
  // signals.
  updating_ = true;
  const int di = static_cast<int>(std::find(std::begin(DELIMITERS), std::end(DELIMITERS), delim_) - std::begin(DELIMITERS));
  delimBox_->setCurrentIndex(di);
  headerBox_->setChecked(hasHeader_);
  updating_ = false;

  memoryNote_->setVisible(fromMemory_);
  // Page 1 of the stack is the "No rows found" note.
  stack_->setCurrentIndex(table_.rowCount() == 0 ? 1 : 0);
  const bool mapped = positionMapped();
  const std::size_t count = preview_.points.size();
  if (mapped) {
    status_->setText(QStringLiteral("%1 point(s) ready").arg(count));
    status_->setStyleSheet(QStringLiteral("color: #1d6b2c; font-weight: bold;"));
  } else {
    status_->setText(QStringLiteral("Assign Easting + Northing (or Latitude + Longitude)"));
    status_->setStyleSheet(QStringLiteral("color: #c42b1c; font-weight: bold;"));
  }
  // Only the first warning is shown, and only once a position is mapped.
  warning_->setText(mapped && !preview_.warnings.empty() ? QString::fromStdString(preview_.warnings.front()) : QString());
  warning_->setVisible(!warning_->text().isEmpty());
  import_->setText(QStringLiteral("Import %1 point(s)").arg(count));
  // Import needs a position mapping and at least one parsed point.
  import_->setEnabled(mapped && count > 0);
}

void CsvImportDialog::setDelimiter(CsvDelimiter d) {
  split(d);
  fit();
  reread();
}

void CsvImportDialog::setHasHeader(bool on) {
  // The table is not split again: only row 0 changes how it is read, and the model repaints just
  // that row.
  hasHeader_ = on;
  fromMemory_ = false;
  model_->setHeaderRow(on);
  reread();
}

void CsvImportDialog::setRole(int column, CsvRole role) {
  if (column < 0 || static_cast<std::size_t>(column) >= roles_.size()) return;
  // Taking the role from every other column first keeps each non-skip role unique. With roles {n,
  // e, skip}, giving column 2 the role n leaves {skip, e, n}.
  if (role != CsvRole::skip)
    for (CsvRole& r : roles_)
      if (r == role) r = CsvRole::skip;
  roles_[static_cast<std::size_t>(column)] = role;
  fromMemory_ = false;
  model_->rolesChanged();
  reread();
}

void CsvImportDialog::useThisFile() {
  split(detectDelimiter(text_));
  fit();
  reread();
}

void CsvImportDialog::importNow() {
  // The same test as the button's enabled state, repeated because importNow can be called
  // directly.
  if (!positionMapped() || preview_.points.empty()) return;
  // The remembered entry keeps the delimiter with the roles and header flag, so the next file of
  // this shape can be read the same way.
  result_ = CsvImportResult{preview_.points, preview_.warnings, CsvMappingEntry{roles_, hasHeader_, delim_}};
  accept();
}

QString CsvImportDialog::statusText() const { return status_->text(); }
QString CsvImportDialog::warningText() const { return warning_->text(); }
// isHidden reflects setVisible on the note itself, while isVisible would stay false until the
// dialog is shown.
bool CsvImportDialog::memoryNoteVisible() const { return !memoryNote_->isHidden(); }
bool CsvImportDialog::emptyNoteVisible() const { return stack_->currentIndex() == 1; }

void CsvImportDialog::showRoleMenu(int column) {
  if (column < 0 || static_cast<std::size_t>(column) >= roles_.size()) return;
  QMenu menu(this);
  // Each role is a checkable action; the current role is checked and roles held by another column
  // are disabled.
  for (CsvRole r : CSV_ROLES) {
    QAction* a = menu.addAction(QString::fromLatin1(csvRoleLabel(r)));
    a->setCheckable(true);
    a->setChecked(roles_[static_cast<std::size_t>(column)] == r);
    a->setEnabled(roleSelectable(column, r));
    connect(a, &QAction::triggered, this, [this, column, r] { setRole(column, r); });
  }
  QHeaderView* h = view_->horizontalHeader();
  // The menu opens below the clicked heading, at its left edge as currently scrolled.
  const QPoint at = h->mapToGlobal(QPoint(h->sectionViewportPosition(column), h->height()));
  // exec blocks until the menu closes, so the stack-held menu and its actions outlive every
  // triggered slot.
  menu.exec(at);
}

// A job without a CRS passes an empty view.
int csvZoneForJob(const Project& job) { return mgaZoneFromCrs(job.crs.has() ? job.crs.view() : std::string_view()); }

std::optional<CsvImportResult> runCsvImportDialog(const QString& fileName, std::string text, const CsvMemory& memory,
                                                  int zone, QWidget* parent) {
  CsvImportDialog d(fileName, std::move(text), memory, zone, parent);
  // importNow stores the result before calling accept(), so an accepted dialog hands back the
  // points and mapping.
  if (d.exec() != QDialog::Accepted) return std::nullopt;
  return d.result();
}

}  // namespace varnel
