/*
 * Qt views that show and edit the layers of the active job through an EditHost, whose callbacks
 * supply the job, the current layer, the selection, apply and status. LayerTableModel copies the
 * layers into layers_ and keeps rows_ as filtered, sorted indices into that copy; edits run edit::
 * commands, hand the new job to apply and re-read the layers. LayerManagerDialog puts that model
 * in a searchable, sortable table and adds named layer states. LayerListPanel rebuilds one row of
 * widgets per layer on every reload. PurgeDialog lists unused items once and purges the checked
 * groups. No view changes the job in place; each change is a new Job passed to apply.
 */
#include "app/layer_panels.h"

#include <algorithm>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "edit/ops.h"

namespace varnel {

namespace {
// Converts with an explicit length, so a view that is not null-terminated still converts exactly.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// The value a column sorts by: texts compared without case, flags and numbers as numbers.
QVariant sortKey(const Layer& l, int column, const std::string& current) {
  switch (column) {
    // The current layer gets 0, so an ascending Cur sort puts it first.
    case LayerTableModel::Cur: return l.name.view() == current ? 0 : 1;
    case LayerTableModel::Name: return qs(l.name.view()).toLower();
    case LayerTableModel::On: return l.visible ? 1 : 0;
    // Missing flags use the same defaults as data(): off for freeze, lock, break and height, on
    // for contour; line type "continuous"; weight 1. The order therefore matches what the table
    // shows.
    case LayerTableModel::Freeze: return l.frozen.value_or(false) ? 1 : 0;
    case LayerTableModel::Lock: return l.locked.value_or(false) ? 1 : 0;
    case LayerTableModel::Colour: return qs(l.hex.view()).toLower();
    case LayerTableModel::LineType: return l.defaultStyle.has() ? qs(l.defaultStyle.view()).toLower() : QStringLiteral("continuous");
    case LayerTableModel::Weight: return l.defaultWeight.valueOr(1);
    case LayerTableModel::Contour: return l.contourable.value_or(true) ? 1 : 0;
    case LayerTableModel::Break: return l.breakline.value_or(false) ? 1 : 0;
    case LayerTableModel::Height: return l.heightOff.value_or(false) ? 1 : 0;
  }
  // An unknown column yields an invalid QVariant, which compareKeys treats as 0 on both sides, so
  // every row ties and falls back to name order.
  return {};
}

int compareKeys(const QVariant& a, const QVariant& b) {
  // Only the first key's type is checked; both keys come from the same column and so share a type.
  if (a.typeId() == QMetaType::QString) return QString::compare(a.toString(), b.toString());
  const double x = a.toDouble(), y = b.toDouble();
  return x < y ? -1 : x > y ? 1 : 0;
}

// Does nothing when the host has no apply; the selection is always passed as none.
void applyJob(const EditHost& h, const Job& next, const std::string& status,
              const std::optional<std::string>& current = std::nullopt) {
  if (h.apply) h.apply(next, std::nullopt, status, current);
}
}  // namespace

// ---- LayerTableModel ----

LayerTableModel::LayerTableModel(EditHost host, QObject* parent) : QAbstractTableModel(parent), host_(std::move(host)) {
  // Filled at once, so the view sees rows before any signal arrives.
  reload();
}

void LayerTableModel::reload() {
  beginResetModel();
  layers_.clear();
  // The layers are copied, so later job changes show only after another reload; with no job
  // callback the table is empty.
  if (host_.job) host_.job()->layers.forEach([&](const Layer& l) { layers_.push_back(l); });
  rebuildRows();
  endResetModel();
}

// rows_ holds indices into layers_ and is rebuilt whole on every filter, sort or reload change.
void LayerTableModel::rebuildRows() {
  rows_.clear();
  for (int i = 0; i < static_cast<int>(layers_.size()); ++i)
    if (filter_.isEmpty() || qs(layers_[i].name.view()).contains(filter_, Qt::CaseInsensitive)) rows_.push_back(i);
  // A negative sort column keeps the job's own layer order.
  if (sortColumn_ < 0) return;
  const std::string current = host_.currentLayer ? host_.currentLayer() : std::string();
  // Stable, so names equal without case keep the job's order. The name tie-break stays ascending
  // even when the column is sorted descending.
  std::stable_sort(rows_.begin(), rows_.end(), [&](int a, int b) {
    int c = compareKeys(sortKey(layers_[a], sortColumn_, current), sortKey(layers_[b], sortColumn_, current));
    if (c != 0) return ascending_ ? c < 0 : c > 0;
    // Ties by name without regard to case, whichever way the column runs.
    return QString::compare(qs(layers_[a].name.view()), qs(layers_[b].name.view()), Qt::CaseInsensitive) < 0;
  });
}

void LayerTableModel::sortBy(int column, bool ascending) {
  // Sorting reorders rows_, which rows map to, so the whole model is reset rather than moved row
  // by row.
  beginResetModel();
  sortColumn_ = column;
  ascending_ = ascending;
  rebuildRows();
  endResetModel();
}

void LayerTableModel::setFilter(const QString& text) {
  beginResetModel();
  filter_ = text;
  rebuildRows();
  endResetModel();
}

// The row counts in the filtered, sorted order, not in the job's order; out of range gives an
// empty string.
QString LayerTableModel::layerAt(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
  return qs(layers_[rows_[row]].name.view());
}

int LayerTableModel::rowCount(const QModelIndex& parent) const {
  // A flat table: only the invalid root index has children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}
int LayerTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant LayerTableModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // The order must follow the column enum; any section outside 0..ColumnCount-1 gets no header.
  static const char* names[] = {"Cur", "Name", "On", "Freeze", "Lock", "Colour", "Line type", "Weight", "Contour", "Break", "Height"};
  return section >= 0 && section < ColumnCount ? QString::fromUtf8(names[section]) : QVariant();
}

// Only Name is text-editable and the six flag columns are checkable; Cur, Colour, Line type and
// Weight are read-only.
Qt::ItemFlags LayerTableModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  switch (index.column()) {
    case Name: return f | Qt::ItemIsEditable;
    case On: case Freeze: case Lock: case Contour: case Break: case Height: return f | Qt::ItemIsUserCheckable;
    default: return f;
  }
}

QVariant LayerTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const Layer& l = layers_[rows_[index.row()]];
  // Read on every call, so the marker follows a change of current layer without a reload.
  const std::string current = host_.currentLayer ? host_.currentLayer() : std::string();
  auto check = [&](bool b) { return QVariant(b ? Qt::Checked : Qt::Unchecked); };
  if (role == Qt::CheckStateRole) {
    switch (index.column()) {
      case On: return check(l.visible);
      case Freeze: return check(l.frozen.value_or(false));
      case Lock: return check(l.locked.value_or(false));
      case Contour: return check(l.contourable.value_or(true));
      case Break: return check(l.breakline.value_or(false));
      case Height: return check(l.heightOff.value_or(false));
      default: return {};
    }
  }
  if (role == Qt::DecorationRole && index.column() == Colour) return QColor(qs(l.hex.view()));
  // Display and Edit share values, so the name editor opens on the plain name.
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  switch (index.column()) {
    // A filled dot marks the current layer; other rows show nothing.
    case Cur: return l.name.view() == current ? QStringLiteral("\u25CF") : QString();
    case Name: return qs(l.name.view());
    case Colour: return qs(l.hex.view());
    case LineType: return l.defaultStyle.has() ? qs(l.defaultStyle.view()) : QStringLiteral("continuous");
    case Weight: return l.defaultWeight.valueOr(1);
    default: return {};
  }
}

bool LayerTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()) || !host_.job) return false;
  // The name is taken from the copy before any edit, so the command finds the layer under its old
  // name.
  const std::string name = layers_[rows_[index.row()]].name.str();
  Job job = host_.job();
  const std::string current = host_.currentLayer ? host_.currentLayer() : std::string();
  try {
    if (index.column() == Name && role == Qt::EditRole) {
      const std::string next = value.toString().trimmed().toStdString();
      // Trimmed first, so "  Roads " renames to "Roads".
      if (next.empty() || next == name) return false;  // a blank or unchanged name commits nothing
      auto r = edit::renameLayerCommand(job, name, next, current);
      // An unchanged Job from the rename command is taken to mean the name is already used;
      // nothing is applied.
      if (r.job == job) {
        if (host_.status) host_.status("A layer named \"" + next + "\" already exists.");
        return false;
      }
      // The command's current layer is passed on, so renaming the current layer keeps it current
      // under the new name.
      applyJob(host_, r.job, r.status, r.currentLayer);
    } else if (role == Qt::CheckStateRole) {
      const bool on = value.toInt() == Qt::Checked;
      Job next = job;
      switch (index.column()) {
        case On: next = edit::setLayerVisible(job, name, on); break;
        case Freeze: next = edit::setLayerFrozen(job, name, on); break;
        case Lock: next = edit::setLayerLocked(job, name, on); break;
        case Contour: next = edit::setLayerContourable(job, name, on); break;
        case Break: next = edit::setLayerBreakline(job, name, on); break;
        case Height: next = edit::setLayerHeightOff(job, name, on); break;
        default: return false;
      }
      // Flag toggles apply with an empty status text.
      applyJob(host_, next, "");
    } else {
      return false;
    }
  } catch (const OperationError& e) {
    if (host_.status) host_.status(e.what());
    return false;
  }
  // Re-reads host_.job() after apply, so the next edit starts from the new layers.
  reload();
  return true;
}

// ---- LayerManagerDialog ----

LayerManagerDialog::LayerManagerDialog(EditHost host, QWidget* parent) : QDialog(parent), host_(host) {
  setWindowTitle(QStringLiteral("Layer manager"));
  auto* col = new QVBoxLayout(this);
  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("layerSearch"));
  search_->setPlaceholderText(QStringLiteral("Search layers"));
  col->addWidget(search_);
  // The model gets its own copy of host_, so its callbacks reach the same job as the dialog's.
  model_ = new LayerTableModel(host_, this);
  table_ = new QTableView(this);
  table_->setModel(model_);
  // Name edits start only by double click or the edit key.
  table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  table_->horizontalHeader()->setSectionsClickable(true);
  table_->horizontalHeader()->setSortIndicatorShown(true);
  col->addWidget(table_, 1);
  // Each keystroke re-filters the rows.
  connect(search_, &QLineEdit::textChanged, model_, &LayerTableModel::setFilter);
  connect(table_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
    // Clicking the sorted column while it runs ascending flips it to descending; any other click
    // sorts ascending. By Name ascending, a click on Name gives descending, another gives
    // ascending, and a click on Colour gives Colour ascending.
    const bool asc = model_->sortColumn() != section || !model_->ascending();
    model_->sortBy(section, asc);
    table_->horizontalHeader()->setSortIndicator(section, asc ? Qt::AscendingOrder : Qt::DescendingOrder);
  });
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Layer states:"), this));
  states_ = new QComboBox(this);
  // Editable, so a new state name can be typed before Save.
  states_->setEditable(true);
  states_->setObjectName(QStringLiteral("layerStates"));
  row->addWidget(states_, 1);
  auto* save = new QPushButton(QStringLiteral("Save"), this);
  auto* restore = new QPushButton(QStringLiteral("Restore"), this);
  auto* del = new QPushButton(QStringLiteral("Delete"), this);
  // None of these buttons becomes the dialog's default, so Enter in the search field or the combo
  // presses none of them.
  for (auto* b : {save, restore, del}) b->setAutoDefault(false), row->addWidget(b);
  col->addLayout(row);
  // Each button acts on the combo's current text, typed or picked.
  connect(save, &QPushButton::clicked, this, [this] { saveState(states_->currentText()); });
  connect(restore, &QPushButton::clicked, this, [this] { restoreState(states_->currentText()); });
  connect(del, &QPushButton::clicked, this, [this] { deleteState(states_->currentText()); });
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setAutoDefault(false);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  col->addWidget(close, 0, Qt::AlignRight);
  resize(760, 420);
  reload();
}

void LayerManagerDialog::reload() {
  model_->reload();
  // The typed text is kept across the clear, so a name just typed is not lost when the list is
  // rebuilt.
  const QString keep = states_->currentText();
  states_->clear();
  if (host_.job)
    for (const auto& s : host_.job()->layerStates) states_->addItem(qs(s.name.view()));
  states_->setCurrentText(keep);
}

namespace {
using StateCommand = edit::LayerCommandResult (*)(const Job&, std::string_view);
// Runs one state command on the host's job; a refusal is reported through status and leaves the
// job as it was.
void runStateCommand(const EditHost& host, StateCommand cmd, const QString& name) {
  try {
    auto r = cmd(host.job(), name.toStdString());
    applyJob(host, r.job, r.status);
  } catch (const OperationError& e) {
    if (host.status) host.status(e.what());
  }
}
}  // namespace

void LayerManagerDialog::saveState(const QString& name) {
  // Each state action reloads afterwards, so the combo lists the states of the job as it now is.
  runStateCommand(host_, &edit::saveLayerStateCommand, name);
  reload();
}

void LayerManagerDialog::restoreState(const QString& name) {
  runStateCommand(host_, &edit::restoreLayerStateCommand, name);
  reload();
}

void LayerManagerDialog::deleteState(const QString& name) {
  runStateCommand(host_, &edit::deleteLayerStateCommand, name);
  reload();
}

// ---- LayerListPanel ----

LayerListPanel::LayerListPanel(EditHost host, QWidget* parent) : QWidget(parent), host_(std::move(host)) {
  auto* col = new QVBoxLayout(this);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  // The rows live in an inner widget inside the scroll area, so a long layer list scrolls while
  // the add row stays in view.
  auto* inner = new QWidget(scroll);
  rows_ = new QVBoxLayout(inner);
  rows_->setContentsMargins(2, 2, 2, 2);
  scroll->setWidget(inner);
  col->addWidget(scroll, 1);
  auto* add = new QHBoxLayout;
  name_ = new QLineEdit(this);
  name_->setPlaceholderText(QStringLiteral("New layer name"));
  swatch_ = new QToolButton(this);
  swatch_->setObjectName(QStringLiteral("newLayerSwatch"));
  swatch_->setToolTip(QStringLiteral("Colour of the new layer"));
  auto* addButton = new QPushButton(QStringLiteral("Add"), this);
  add->addWidget(name_, 1);
  add->addWidget(swatch_);
  add->addWidget(addButton);
  col->addLayout(add);
  // The Add button and Enter in the name field do the same thing.
  connect(addButton, &QPushButton::clicked, this, &LayerListPanel::addFromField);
  connect(name_, &QLineEdit::returnPressed, this, &LayerListPanel::addFromField);
  connect(swatch_, &QToolButton::clicked, this, [this] {
    QColor c = QColorDialog::getColor(QColor(chosen_.isEmpty() ? swatch_->toolTip() : chosen_), this);
    // A valid pick becomes the chosen colour and repaints the swatch; cancelling the dialog keeps
    // the previous choice.
    if (c.isValid()) setChosenColour(c.name());
  });
  reload();
}

void LayerListPanel::setChosenColour(const QString& hex) {
  // Reloads so the swatch previews the new choice.
  chosen_ = hex;
  reload();
}

void LayerListPanel::addFromField() {
  const std::string name = name_->text().trimmed().toStdString();
  try {
    auto r = edit::addLayerCommand(host_.job(), name,
                                   chosen_.isEmpty() ? std::nullopt : std::optional<std::string>(chosen_.toStdString()));
    applyJob(host_, r.job, r.status, r.currentLayer);
    // Cleared only on success; after a refusal the typed name and colour stay for correction.
    name_->clear();
    chosen_.clear();
  } catch (const OperationError& e) {
    if (host_.status) host_.status(e.what());
  }
  reload();
}

QCheckBox* LayerListPanel::onSwitch(const QString& layer) const {
  // Found by object name ("on:", "assign:" or "delete:" followed by the layer name); findChild
  // searches all descendants.
  return findChild<QCheckBox*>(QStringLiteral("on:") + layer);
}
QPushButton* LayerListPanel::assignButton(const QString& layer) const {
  return findChild<QPushButton*>(QStringLiteral("assign:") + layer);
}
QPushButton* LayerListPanel::deleteButton(const QString& layer) const {
  return findChild<QPushButton*>(QStringLiteral("delete:") + layer);
}

void LayerListPanel::reload() {
  while (QLayoutItem* it = rows_->takeAt(0)) {
    // Deletion is deferred, so the object name is cleared now; otherwise a lookup by name could
    // find a row that is waiting to be deleted.
    if (it->widget()) it->widget()->deleteLater(), it->widget()->setObjectName(QString());
    delete it;
  }
  // With no job callback the rows stay empty and the swatch keeps its previous colour.
  if (!host_.job) return;
  const Job job = host_.job();
  // The swatch previews the colour the next layer takes.
  const QString next = chosen_.isEmpty() ? QString::fromStdString(nextLayerHex(job->layers.size())) : chosen_;
  swatch_->setStyleSheet(QStringLiteral("background: %1; min-width: 18px;").arg(next));
  const std::string current = host_.currentLayer ? host_.currentLayer() : std::string();
  // Assign buttons are offered only while something is selected.
  const bool selected = host_.selection && !host_.selection().empty();
  job->layers.forEach([&](const Layer& l) {
    const QString name = qs(l.name.view());
    const std::string n = l.name.str();
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto* on = new QCheckBox(row);
    on->setObjectName(QStringLiteral("on:") + name);
    on->setChecked(l.visible);
    on->setToolTip(QStringLiteral("On"));
    auto* colour = new QLabel(row);
    colour->setFixedSize(14, 14);
    colour->setStyleSheet(QStringLiteral("background: %1; border: 1px solid #666;").arg(qs(l.hex.view())));
    auto* label = new QLabel((n == current ? QStringLiteral("\u25CF ") : QString()) + name, row);
    h->addWidget(on);
    h->addWidget(colour);
    h->addWidget(label, 1);
    connect(on, &QCheckBox::toggled, this, [this, n](bool v) {
      applyJob(host_, edit::setLayerVisible(host_.job(), n, v), "");
      // The rebuild is queued so this check box is not torn down while its own toggled signal is
      // still running.
      QMetaObject::invokeMethod(this, &LayerListPanel::reload, Qt::QueuedConnection);
    });
    if (selected) {
      auto* assign = new QPushButton(QStringLiteral("Assign"), row);
      assign->setObjectName(QStringLiteral("assign:") + name);
      assign->setToolTip(QStringLiteral("Move the selection onto this layer"));
      h->addWidget(assign);
      connect(assign, &QPushButton::clicked, this, [this, n] {
        try {
          // The selection is read when the button is clicked, not when the row was built; the new
          // selection from the command goes to apply.
          auto r = edit::assignSelectionCommand(host_.job(), host_.selection(), n);
          if (host_.apply) host_.apply(r.job, r.selection, r.status, std::nullopt);
        } catch (const OperationError& e) {
          if (host_.status) host_.status(e.what());
        }
      });
    }
    auto* del = new QPushButton(QStringLiteral("\u2715"), row);
    del->setObjectName(QStringLiteral("delete:") + name);
    del->setToolTip(QStringLiteral("Delete this layer (its entities move to the first remaining layer)"));
    // Disabled while only one layer exists, so this panel never deletes the last layer.
    del->setEnabled(job->layers.size() > 1);
    h->addWidget(del);
    connect(del, &QPushButton::clicked, this, [this, n] {
      // The current layer is passed, and the command's current layer goes to apply, in case the
      // deleted layer was current.
      auto r = edit::deleteLayerCommand(host_.job(), n, host_.currentLayer ? host_.currentLayer() : std::string());
      applyJob(host_, r.job, r.status, r.currentLayer);
      QMetaObject::invokeMethod(this, &LayerListPanel::reload, Qt::QueuedConnection);
    });
    rows_->addWidget(row);
  });
  // The stretch keeps the rows packed at the top.
  rows_->addStretch(1);
}

// ---- PurgeDialog ----

PurgeDialog::PurgeDialog(EditHost host, QWidget* parent) : QDialog(parent), host_(std::move(host)) {
  setWindowTitle(QStringLiteral("Purge"));
  const Job job = host_.job();
  const std::string current = host_.currentLayer ? host_.currentLayer() : std::string();
  // The report is built once here; the dialog does not change if the job changes while it is open.
  const edit::UnusedReport r = edit::findUnused(*job, current);
  auto* col = new QVBoxLayout(this);
  auto list = [](const std::vector<std::string>& names) {
    QStringList q;
    for (const auto& n : names) q << QString::fromStdString(n);
    return q.join(QStringLiteral(", "));
  };
  std::vector<std::string> symbolNames;
  for (const auto& id : r.symbols) {
    std::string label = id;
    // A custom symbol with a non-empty label is listed by that label, otherwise by its id; if
    // several symbols share an id, the last one's label wins.
    for (const auto& c : job->customSymbols)
      if (c.id.view() == id && c.label.has() && !c.label.empty()) label = c.label.str();
    symbolNames.push_back(label);
  }
  auto box = [&](const QString& title, const std::vector<std::string>& names, const char* object) {
    // The count goes in the title, as "Empty layers (2)"; an empty group is unchecked and disabled
    // and has no list line below it.
    auto* b = new QCheckBox(QStringLiteral("%1 (%2)").arg(title).arg(names.size()), this);
    b->setObjectName(QString::fromUtf8(object));
    b->setChecked(!names.empty());
    b->setEnabled(!names.empty());
    col->addWidget(b);
    if (!names.empty()) {
      auto* l = new QLabel(list(names), this);
      l->setWordWrap(true);
      l->setIndent(24);
      col->addWidget(l);
    }
    return b;
  };
  layers_ = box(QStringLiteral("Empty layers"), r.layers, "purgeLayers");
  blocks_ = box(QStringLiteral("Unused blocks"), r.blocks, "purgeBlocks");
  symbols_ = box(QStringLiteral("Unused symbols"), symbolNames, "purgeSymbols");
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  purge_ = new QPushButton(QStringLiteral("Purge"), this);
  // Removing things is never the default of the dialog.
  purge_->setAutoDefault(false);
  cancel->setDefault(true);
  // Purge stays disabled when the report found nothing to remove.
  purge_->setEnabled(!edit::isEmptyPurge(r));
  row->addWidget(cancel);
  row->addWidget(purge_);
  col->addLayout(row);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(purge_, &QPushButton::clicked, this, &PurgeDialog::purge);
}

void PurgeDialog::purge() {
  edit::PurgeOptions o;
  o.layers = layers_->isChecked(), o.blocks = blocks_->isChecked(), o.symbols = symbols_->isChecked();
  o.currentLayer = host_.currentLayer ? host_.currentLayer() : std::string();
  // The purge runs on the job as it is at click time, with the current layer passed in the
  // options.
  auto r = edit::purgeUnused(host_.job(), o);
  // Applied only when something was actually removed; the dialog closes either way.
  if (!edit::isEmptyPurge(r.removed)) applyJob(host_, r.job, edit::purgeStatus(r.removed));
  accept();
}

}  // namespace varnel
