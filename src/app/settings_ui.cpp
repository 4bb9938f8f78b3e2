/*
 * Builds the Setup menu, the theme button and the Settings, Profile and Settings & Migration
 * windows, and keeps the program's settings and profile in step with the key-value store.
 * SettingsController hooks startup through install; readAtStart and reload load the record, and
 * apply pushes the number formats, canvas appearance and frame theme out, then emits
 * settingsApplied. Every control commits through change, which writes the edit to the store first
 * and then makes the same edit to the in-memory copy, so only the touched fields move in memory.
 * The profile is read lazily into a cache, and setProfile updates that cache before saving.
 * Settings bundles go out to and come in from files, and an import offers a reload to take effect.
 */
#include "app/settings_ui.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "app/main_window.h"
#include "app/plan_canvas.h"
#include "app/window_frame.h"
#include "draw/display.h"
#include "geom/display.h"
#include "model/fileio.h"
#include "store/job_ops.h"

namespace varnel {

namespace {

// Builds the QString from pointer and length, so the view need not end in a null byte.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A number field: commits on Enter or when focus leaves; keeps the previous value when the typed
// text is not a finite number at or above the minimum; Up and Down step it.
class NumberField : public QLineEdit {
 public:
  // value_ is the last committed value. show only displays it, and every commit goes through set.
  // editingFinished fires on Enter and on focus loss, and both go to take.
  NumberField(double value, double minimum, double step, std::function<void(double)> commit, QWidget* parent)
      : QLineEdit(parent), value_(value), min_(minimum), step_(step), commit_(std::move(commit)) {
    show(value_);
    connect(this, &QLineEdit::editingFinished, this, [this] { take(); });
  }

 protected:
  // Up and Down are consumed here and not passed on to QLineEdit. Any other key edits the text as
  // usual and commits later through editingFinished.
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) {
      // The snap only applies when the sum lands within a millionth of a step of the grid. With
      // step 0.1, 0.3 + 0.1 gives 0.39999999999999997, which is stored as 0.4. From 0.25 the sum
      // 0.35 is far from any grid point, so it stays 0.35. With minimum 0.01, Down from 0.05 gives
      // -0.05, and std::max lifts it to 0.01.
      const double next = value_ + (e->key() == Qt::Key_Up ? step_ : -step_);
      // Stepping lands on the step grid, as a spin box would, and never below the minimum.
      const double snapped = std::round(next / step_) * step_;
      set(std::max(min_, std::abs(snapped - next) < step_ * 1e-6 ? snapped : next));
      return;
    }
    QLineEdit::keyPressEvent(e);
  }

 private:
  // Twelve significant digits in 'g' form hide floating-point noise, so 0.1 + 0.2 shows as 0.3 and
  // whole numbers show without a decimal point.
  void show(double v) { setText(QString::number(v, 'g', 12)); }
  void take() {
    bool ok = false;
    const double v = text().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < min_) {
      show(value_);
      return;
    }
    set(v);
  }
  // The text is always rewritten, so " 2.50 " is shown back as "2.5". commit_ runs only when the
  // value really differs, so leaving a field unchanged never writes the store.
  void set(double v) {
    show(v);
    if (v == value_) return;
    value_ = v;
    commit_(v);
  }
  // min_ bounds both typed and stepped values. step_ is the Up/Down increment.
  double value_, min_, step_;
  std::function<void(double)> commit_;
};

// A choice of (label, value) items; a current value none of them offers is added, so opening the
// window never changes a stored setting.
QComboBox* choiceBox(QWidget* parent, const std::vector<std::pair<QString, QString>>& items, const QString& current,
                     const QString& extraLabelFormat, std::function<void(const QString&)> commit) {
  // Each item keeps the stored value as its data and the label as its text. The lookup below
  // matches on data, not on label.
  auto* box = new QComboBox(parent);
  for (const auto& [label, value] : items) box->addItem(label, value);
  // When the stored value is not offered, it gets its own item, labelled through extraLabelFormat.
  // For example, a stored polar step "60" with format "%1°" adds an item "60°" whose data is "60",
  // and that item is selected.
  int at = box->findData(current);
  if (at < 0) {
    box->addItem(extraLabelFormat.arg(current), current);
    at = box->count() - 1;
  }
  box->setCurrentIndex(at);
  // activated is emitted only on user choice, not on the setCurrentIndex above, so building the
  // box never commits. commit is moved into the lambda, which lives as long as the box's
  // connection.
  QObject::connect(box, &QComboBox::activated, box, [box, commit = std::move(commit)](int i) {
    commit(box->itemData(i).toString());
  });
  return box;
}

// Uses the same 'g', 12-digit form as NumberField, so a stored polar step of 15.0 becomes "15" and
// matches the item data. A value of 22.5 becomes "22.5" and is added as an extra item.
QString numberText(double v) { return QString::number(v, 'g', 12); }

// The function-local static is built once on first call and returned by reference. The label is
// shown, and only the "EPSG:nnnn" code is stored.
const std::vector<std::pair<QString, QString>>& crsChoices() {
  static const std::vector<std::pair<QString, QString>> list = {
      {QStringLiteral("EPSG:7854 \u2014 MGA2020 zone 54 (GDA2020)"), QStringLiteral("EPSG:7854")},
      {QStringLiteral("EPSG:7855 \u2014 MGA2020 zone 55 (GDA2020)"), QStringLiteral("EPSG:7855")},
      {QStringLiteral("EPSG:7856 \u2014 MGA2020 zone 56 (GDA2020) \u00b7 NSW default"), QStringLiteral("EPSG:7856")},
      {QStringLiteral("EPSG:28354 \u2014 MGA94 zone 54 (GDA94)"), QStringLiteral("EPSG:28354")},
      {QStringLiteral("EPSG:28355 \u2014 MGA94 zone 55 (GDA94)"), QStringLiteral("EPSG:28355")},
      {QStringLiteral("EPSG:28356 \u2014 MGA94 zone 56 (GDA94)"), QStringLiteral("EPSG:28356")},
  };
  return list;
}

// The frame's colours per theme; the plan background is the canvas's own.
QString themeSheet(const std::string& theme) {
  // Selectors match widget object names. Any theme name other than "white" or "dark" falls through
  // to the cream sheet below.
  if (theme == "white")
    return QStringLiteral("#main { background: #ffffff; } #tabStrip { background: #f1f3f5; }"
                          "#statusLine { background: #f1f3f5; color: #222; }");
  if (theme == "dark")
    return QStringLiteral("#main { background: #1d1a16; } #tabStrip { background: #2b2620; color: #ece7dd; }"
                          "#statusLine { background: #2b2620; color: #ece7dd; border-top: 1px solid #3a342c; }"
                          "#tabStrip QLabel, #tabStrip QToolButton { color: #ece7dd; }");
  return QStringLiteral("#main { background: #f6f1e7; } #tabStrip { background: #ebe4d6; }"
                        "#statusLine { background: #ebe4d6; color: #2a251e; }");
}

// Other theme names, including "cream", get the half-filled circle.
QString themeGlyph(std::string_view theme) {
  if (theme == "white") return QStringLiteral("\u2600");  // sun
  if (theme == "dark") return QStringLiteral("\u263E");   // moon
  return QStringLiteral("\u25D0");                        // half-filled circle
}

}  // namespace

// When draw::themeLabel knows no label for the current theme, "Cream" is shown in its place. The
// second half names the theme a click on the button moves to, as cycleTheme uses the same
// draw::nextTheme.
QString themeTooltip(const std::string& theme) {
  std::string_view shown = draw::themeLabel(theme);
  if (shown.empty()) shown = "Cream";
  return QStringLiteral("Theme: ") + qs(shown) + QStringLiteral(" \u2014 click for ") + qs(draw::themeLabel(draw::nextTheme(theme)));
}

// Returns either an error text for the user or a data URI holding the whole file. It never returns
// both.
ImageLoad loadProfileImage(const QString& path) {
  ImageLoad r;
  QFile f(path);
  const QFileInfo info(path);
  // A directory, a missing path or an unreadable file all give the same read error.
  if (!info.isFile() || !f.open(QIODevice::ReadOnly)) {
    r.error = QStringLiteral("Couldn't read that image.");
    return r;
  }
  // The size is checked before reading, so a huge file is never loaded to be refused.
  if (f.size() > PROFILE_IMAGE_LIMIT) {
    r.error = QStringLiteral("That image is too large \u2014 please use one under 1.5 MB.");
    return r;
  }
  // Reads at most one byte past the limit. A file that grew after the size check is still caught
  // by the next test, and the read stays bounded.
  const QByteArray bytes = f.read(PROFILE_IMAGE_LIMIT + 1);
  if (bytes.size() > PROFILE_IMAGE_LIMIT) {
    r.error = QStringLiteral("That image is too large \u2014 please use one under 1.5 MB.");
    return r;
  }
  // The format is sniffed from the bytes themselves through an in-memory buffer, so a file's
  // extension plays no part.
  QBuffer buf;
  buf.setData(bytes);
  buf.open(QIODevice::ReadOnly);
  // Lower-cased so the mapping below compares against one spelling.
  const QByteArray format = QImageReader::imageFormat(&buf).toLower();
  if (format.isEmpty()) {
    r.error = QStringLiteral("Please choose an image file.");
    return r;
  }
  // Reader format names become MIME subtypes: "jpg" becomes "jpeg", "svg" becomes "svg+xml", and
  // others such as "png" pass as they are. That gives, for example, "data:image/png;base64,…".
  QByteArray mime = format == "jpg" ? QByteArray("jpeg") : format;
  if (mime == "svg") mime = "svg+xml";
  r.dataUri = "data:image/" + mime.toStdString() + ";base64," + bytes.toBase64().toStdString();
  return r;
}

// The window is the QObject parent, so the controller is deleted with the window. runDialog is a
// replaceable member that every dialog here, except the export picker, runs through. Its default
// is a modal exec.
SettingsController::SettingsController(MainWindow& window, KeyValueStore& store, FileDialogService& files,
                                       Dialogs& dialogs, const Clock& clock)
    : QObject(&window), window_(window), store_(store), files_(files), dialogs_(dialogs), clock_(clock) {
  runDialog = [](QDialog& d) { return d.exec(); };
}

SettingsController::~SettingsController() = default;

// Hands three hooks to startup: reading settings and profile, the autosave switch, and the new-job
// template. It then adds the Setup menu and, when a status line exists, the theme button.
void SettingsController::install(StartupSeams& seams) {
  seams.readSettingsAndProfile = [this] { readAtStart(); };
  seams.autosaveEnabled = [this] { return settings_.autosave; };
  seams.newJob = [this] { return newJobTemplate(); };

  // The window's own sheet is saved before any theme is added. applyTheme can then rebuild base
  // plus theme each time instead of stacking sheets.
  baseStyle_ = window_.styleSheet();
  // setupButton_ being set is also what applyTheme checks to know install has run.
  setupButton_ = new QToolButton(window_.titleStrip());
  setupButton_->setObjectName(QStringLiteral("setupButton"));
  setupButton_->setText(QStringLiteral("Setup \u25BE"));
  setupButton_->setToolTip(QStringLiteral("Settings, your profile, and moving a setup between computers"));
  // InstantPopup opens the menu on the first click, with no separate arrow.
  setupButton_->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(setupButton_);
  menu->addAction(QStringLiteral("Settings\u2026"), this, &SettingsController::openSettings);
  menu->addAction(QStringLiteral("Profile\u2026"), this, [this] { openProfile(false); });
  menu->addAction(QStringLiteral("Settings & Migration\u2026"), this, &SettingsController::openTransfer);
  setupButton_->setMenu(menu);
  setupMenu_ = menu;
  window_.titleStrip()->leftArea()->addWidget(setupButton_);

  // The theme button sits at the right end of the status line.
  if (auto* line = window_.findChild<QLabel*>(QStringLiteral("statusLine"))) {
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    themeButton_ = new QToolButton(line);
    themeButton_->setObjectName(QStringLiteral("themeButton"));
    themeButton_->setAutoRaise(true);
    row->addWidget(themeButton_);
    connect(themeButton_, &QToolButton::clicked, this, &SettingsController::cycleTheme);
  }
}

// Clearing profile_ makes the next profile() call read the store again. working_ starts out equal
// to the stored drafting values.
void SettingsController::readAtStart() {
  settings_ = loadSettings(store_);
  profile_.reset();
  working_ = WorkingValues{settings_.textHeight, settings_.gridStep, settings_.polarStep, settings_.pickFilter,
                           settings_.showPointLabels};
  apply();
  // Offered as soon as the window is up rather than in the middle of its start: a file forwarded
  // by a second launch while the dialog is open then finds the first job there to open beside.
  if (!profileSetupDone(store_))
    QTimer::singleShot(0, this, [this] {
      // The check is repeated when the timer fires, so the dialog is not shown if setup was marked
      // done in the meantime.
      if (!profileSetupDone(store_)) openProfile(true);
    });
}

// Does what readAtStart does, but never offers the profile dialog. It also refreshes the canvas's
// store-backed switches and the autosave state, which apply leaves alone.
void SettingsController::reload() {
  settings_ = loadSettings(store_);
  profile_.reset();
  working_ = WorkingValues{settings_.textHeight, settings_.gridStep, settings_.polarStep, settings_.pickFilter,
                           settings_.showPointLabels};
  // The canvas reads its display switches and appearance from the store again.
  if (window_.canvas()) window_.canvas()->setSettingsStore(&store_);
  apply();
  window_.jobs().autosave().setEnabled(settings_.autosave);
  report(QStringLiteral("Settings reloaded."));
}

// Uses the cached profile, so a profile edited in the dialog reaches the next new job without a
// store read.
Job SettingsController::newJobTemplate() const {
  const Profile& p = profile();
  return newJobWithDefaults(clock_, settings_.defaultCrs, p.surveyorName, p.regNo);
}

// profile_ is a cache filled on first use, including from const members. readAtStart, reload and
// setProfile reset or replace it.
const Profile& SettingsController::profile() const {
  if (!profile_) profile_ = loadProfile(store_);
  return *profile_;
}

void SettingsController::apply() {
  // Only "sqm", "ha" and "acre" pick a fixed unit, and any other string means automatic. Only
  // "decimal" picks decimal angles, and anything else means DMS.
  setDisplayFormat(settings_.distanceDecimals,
                   settings_.areaUnit == "sqm"    ? AreaUnit::sqm
                   : settings_.areaUnit == "ha"   ? AreaUnit::ha
                   : settings_.areaUnit == "acre" ? AreaUnit::acre
                                                  : AreaUnit::autoUnit,
                   settings_.angleFormat == "decimal" ? AngleFormat::decimal : AngleFormat::dms,
                   settings_.bearingDecimals);
  // Without a canvas, only the number formats and the theme are applied.
  if (window_.canvas())
    window_.canvas()->setAppearance(draw::makeAppearance(settings_.planBackground, settings_.pointSize,
                                                         settings_.labelSize, settings_.showPointLabels));
  applyTheme();
  // Emitted last, so listeners see the formats, the appearance and the theme already in place.
  emit settingsApplied();
}

void SettingsController::applyTheme() {
  if (!setupButton_) return;  // not installed (tests of the pieces)
  // Each call rebuilds the sheet from baseStyle_, so cycling themes never piles up rules.
  window_.setStyleSheet(baseStyle_ + themeSheet(settings_.backgroundTheme));
  // The theme button may be absent even after install, when no status line was found.
  if (themeButton_) {
    themeButton_->setText(themeGlyph(settings_.backgroundTheme));
    themeButton_->setToolTip(themeTooltip(settings_.backgroundTheme));
  }
}

void SettingsController::change(const std::function<void(AppSettings&)>& edit) {
  // The pre-edit copy lets each field be compared afterwards to see what this edit changed.
  const AppSettings before = settings_;
  // The stored record is the base, so a field this program has not applied yet (an import the user
  // chose not to reload) keeps its stored value.
  (void)updateSettings(store_, edit);
  // In memory only the fields this change touched move; the rest waits for a reload.
  AppSettings mine = before;
  // The same edit runs twice, once inside updateSettings on the stored record and once here on the
  // in-memory copy. For example, if an import left pickFilter "points" in the store while memory
  // still holds "all", a later grid change keeps "points" in the store and "all" in memory.
  edit(mine);
  mine = normalizeSettings(std::move(mine));
  settings_ = mine;
  // working_ fields follow only when this edit changed them, so a working value is not overwritten
  // by an unrelated setting change.
  if (mine.textHeight != before.textHeight) working_.textHeight = mine.textHeight;
  if (mine.gridStep != before.gridStep) working_.gridStep = mine.gridStep;
  if (mine.polarStep != before.polarStep) working_.polarStep = mine.polarStep;
  if (mine.pickFilter != before.pickFilter) working_.pickFilter = mine.pickFilter;
  if (mine.showPointLabels != before.showPointLabels) working_.showPointLabels = mine.showPointLabels;
  // The settings window and the theme button exist only once the window has started, so the open
  // jobs are there.
  if (mine.autosave != before.autosave) window_.jobs().autosave().setEnabled(mine.autosave);
  apply();
}

// The cache is replaced before the save, so the new profile is in use for this session even when
// saveProfile fails. The return value reports only the save.
bool SettingsController::setProfile(const Profile& p) {
  profile_ = p;
  return saveProfile(store_, p);
}

void SettingsController::cycleTheme() {
  // Both the frame theme and the plan background move to the same next theme in one change, which
  // means a single store write and a single apply.
  const std::string next(draw::nextTheme(settings_.backgroundTheme));
  change([&](AppSettings& s) {
    s.backgroundTheme = next;
    s.planBackground = next;
  });
}

void SettingsController::report(const QString& text) { window_.status(text.toStdString()); }

// ---- The Settings window ----

void SettingsController::openSettings() {
  // Every widget below is owned by dlg on this stack frame. build and dlg are captured by
  // reference, which holds only while runDialog has not returned.
  QDialog dlg(&window_);
  dlg.setObjectName(QStringLiteral("settingsWindow"));
  dlg.setWindowTitle(QStringLiteral("Settings"));
  auto* outer = new QVBoxLayout(&dlg);
  auto* columns = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  auto* right = new QVBoxLayout;
  columns->addLayout(left, 1);
  columns->addLayout(right, 1);
  outer->addLayout(columns);

  // Built afresh from the record on every Reset, so every control shows the value in force.
  std::function<void()> build;
  // Adds a titled group box holding a form to the given column, and returns the form so rows can
  // be added.
  auto section = [](QVBoxLayout* col, const QString& title) {
    auto* box = new QGroupBox(title);
    auto* form = new QFormLayout(box);
    col->addWidget(box);
    return form;
  };
  // The object names match the setting names. The widget comes back as QWidget*, ready for addRow.
  auto named = [](QWidget* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
  };
  // Empties both columns before rebuilding. Deleting item->widget() removes each group box with
  // all its fields. Stretch items have no widget, so deleting null does nothing. The stretches
  // from the previous build are taken out as well.
  build = [&] {
    for (auto* col : {left, right})
      while (auto* item = col->takeAt(0)) {
        delete item->widget();
        delete item;
      }
    const AppSettings& s = settings_;
    QFormLayout* f = section(left, QStringLiteral("Drafting defaults"));
    // Text height accepts 0.01 and above and steps by 0.1. Grid spacing below accepts 0 and steps
    // by 0.5.
    f->addRow(QStringLiteral("Default text height"),
              named(new NumberField(s.textHeight, 0.01, 0.1, [this](double v) { change([v](AppSettings& x) { x.textHeight = v; }); }, &dlg), "textHeight"));
    f->addRow(QStringLiteral("Snap grid spacing"),
              named(new NumberField(s.gridStep, 0, 0.5, [this](double v) { change([v](AppSettings& x) { x.gridStep = v; }); }, &dlg), "gridStep"));
    f->addRow(QStringLiteral("Polar tracking increment"),
              named(choiceBox(&dlg,
                              {{QStringLiteral("Off"), QStringLiteral("0")},
                               {QStringLiteral("15\u00b0"), QStringLiteral("15")},
                               {QStringLiteral("30\u00b0"), QStringLiteral("30")},
                               {QStringLiteral("45\u00b0"), QStringLiteral("45")},
                               {QStringLiteral("90\u00b0"), QStringLiteral("90")}},
                              numberText(s.polarStep), QStringLiteral("%1\u00b0"),
                              [this](const QString& v) { change([v](AppSettings& x) { x.polarStep = v.toDouble(); }); }),
                    "polarStep"));
    f->addRow(QStringLiteral("Selection filter"),
              named(choiceBox(&dlg,
                              {{QStringLiteral("Points and lines"), QStringLiteral("all")},
                               {QStringLiteral("Points only"), QStringLiteral("points")},
                               {QStringLiteral("Lines only"), QStringLiteral("strings")}},
                              qs(s.pickFilter), QStringLiteral("%1"),
                              [this](const QString& v) { change([v](AppSettings& x) { x.pickFilter = v.toStdString(); }); }),
                    "pickFilter"));
    {
      auto* row = new QHBoxLayout;
      std::vector<std::pair<QString, QString>> items;
      // Each symbol name serves as both label and stored value. A stored symbol not in SYMBOLS is
      // kept as an extra item.
      for (auto sym : SYMBOLS) items.emplace_back(qs(sym), qs(sym));
      row->addWidget(named(choiceBox(&dlg, items, qs(s.defaultSymbol), QStringLiteral("%1"),
                                     [this](const QString& v) { change([v](AppSettings& x) { x.defaultSymbol = v.toStdString(); }); }),
                           "defaultSymbol"));
      // Symbol size has a minimum of 0.2 and steps by 0.1. Line weight below has a minimum of 0.5
      // and steps by 0.5.
      row->addWidget(named(new NumberField(s.defaultSymbolSize, 0.2, 0.1,
                                           [this](double v) { change([v](AppSettings& x) { x.defaultSymbolSize = v; }); }, &dlg),
                           "defaultSymbolSize"));
      f->addRow(QStringLiteral("New point symbol"), row);
    }
    {
      auto* row = new QHBoxLayout;
      std::vector<std::pair<QString, QString>> items;
      for (auto st : LINE_STYLES) items.emplace_back(qs(st), qs(st));
      row->addWidget(named(choiceBox(&dlg, items, qs(s.defaultLineStyle), QStringLiteral("%1"),
                                     [this](const QString& v) { change([v](AppSettings& x) { x.defaultLineStyle = v.toStdString(); }); }),
                           "defaultLineStyle"));
      row->addWidget(named(new NumberField(s.defaultLineWeight, 0.5, 0.5,
                                           [this](double v) { change([v](AppSettings& x) { x.defaultLineWeight = v; }); }, &dlg),
                           "defaultLineWeight"));
      f->addRow(QStringLiteral("New line style"), row);
    }

    f = section(left, QStringLiteral("Number formatting"));
    // The decimals are stored as ints and carried as text in the box, for example "3", which
    // QString::number(3) matches.
    f->addRow(QStringLiteral("Distance precision"),
              named(choiceBox(&dlg,
                              {{QStringLiteral("0 \u2014 whole metres"), QStringLiteral("0")},
                               {QStringLiteral("1 \u2014 100 mm"), QStringLiteral("1")},
                               {QStringLiteral("2 \u2014 10 mm (centimetre)"), QStringLiteral("2")},
                               {QStringLiteral("3 \u2014 1 mm (millimetre) \u00b7 default"), QStringLiteral("3")},
                               {QStringLiteral("4 \u2014 0.1 mm (sub-millimetre)"), QStringLiteral("4")}},
                              QString::number(s.distanceDecimals), QStringLiteral("%1 decimal places"),
                              [this](const QString& v) { change([v](AppSettings& x) { x.distanceDecimals = v.toInt(); }); }),
                    "distanceDecimals"));
    f->addRow(QStringLiteral("Bearing seconds"),
              named(choiceBox(&dlg,
                              {{QStringLiteral("Whole seconds \u2014 123\u00b045\u203207\u2033 \u00b7 default"), QStringLiteral("0")},
                               {QStringLiteral("One decimal \u2014 123\u00b045\u203207.0\u2033"), QStringLiteral("1")}},
                              QString::number(s.bearingDecimals), QStringLiteral("%1"),
                              [this](const QString& v) { change([v](AppSettings& x) { x.bearingDecimals = v.toInt(); }); }),
                    "bearingDecimals"));
    f->addRow(QStringLiteral("Area units"),
              named(choiceBox(&dlg,
                              {{QStringLiteral("Auto (m\u00b2 / ha)"), QStringLiteral("auto")},
                               {QStringLiteral("Square metres (m\u00b2)"), QStringLiteral("sqm")},
                               {QStringLiteral("Hectares (ha)"), QStringLiteral("ha")},
                               {QStringLiteral("Acres (ac)"), QStringLiteral("acre")}},
                              qs(s.areaUnit), QStringLiteral("%1"),
                              [this](const QString& v) { change([v](AppSettings& x) { x.areaUnit = v.toStdString(); }); }),
                    "areaUnit"));
    f->addRow(QStringLiteral("Angle format"),
              named(choiceBox(&dlg,
                              {{QStringLiteral("DMS (123\u00b045'30\")"), QStringLiteral("dms")},
                               {QStringLiteral("Decimal degrees"), QStringLiteral("decimal")}},
                              qs(s.angleFormat), QStringLiteral("%1"),
                              [this](const QString& v) { change([v](AppSettings& x) { x.angleFormat = v.toStdString(); }); }),
                    "angleFormat"));

    f = section(left, QStringLiteral("Display"));
    // toggled also fires when setChecked changes the state, but the connection is only made after
    // setChecked has run.
    auto* labels = new QCheckBox(&dlg);
    labels->setObjectName(QStringLiteral("showPointLabels"));
    labels->setChecked(s.showPointLabels);
    connect(labels, &QCheckBox::toggled, this, [this](bool on) { change([on](AppSettings& x) { x.showPointLabels = on; }); });
    f->addRow(QStringLiteral("Show point ID labels"), labels);
    {
      // Read from the live canvas. Without a canvas the box shows blinking.
      const bool blink = window_.canvas() ? window_.canvas()->display().blinkSelection : true;
      f->addRow(QStringLiteral("Selected entities"),
                named(choiceBox(&dlg,
                                {{QStringLiteral("Blinking highlight"), QStringLiteral("1")},
                                 {QStringLiteral("Steady highlight"), QStringLiteral("0")}},
                                blink ? QStringLiteral("1") : QStringLiteral("0"), QStringLiteral("%1"),
                                [this](const QString& v) {
                                  if (!window_.canvas()) return;
                                  // On top of the stored display switches, like every other change.
                                  const auto stored = store_.get(draw::DISPLAY_KEY);
                                  // The base is the stored display record, passed through
                                  // draw::sanitizeDisplay. The canvas's current display is used
                                  // only when nothing is stored.
                                  draw::DisplaySettings d = stored ? draw::sanitizeDisplay(*stored) : window_.canvas()->display();
                                  const auto& live = window_.canvas()->display();
                                  // The basemap, scimsMarks, cadastre and roadNames switches come
                                  // from the live canvas, not the store. Only blinkSelection comes
                                  // from this choice.
                                  d.basemap = live.basemap, d.scimsMarks = live.scimsMarks, d.cadastre = live.cadastre,
                                  d.roadNames = live.roadNames;
                                  d.blinkSelection = v == QStringLiteral("1");
                                  window_.canvas()->setDisplay(d);
                                }),
                      "blinkSelection"));
    }

    f = section(right, QStringLiteral("Coordinate system"));
    f->addRow(QStringLiteral("Default CRS for new projects"),
              named(choiceBox(&dlg, crsChoices(), qs(s.defaultCrs), QStringLiteral("%1 (custom)"),
                              [this](const QString& v) { change([v](AppSettings& x) { x.defaultCrs = v.toStdString(); }); }),
                    "defaultCrs"));
    // Takes a code as a bare number or as written in full. It sets defaultCrs, then rebuilds the
    // window so the list shows the new value.
    auto* custom = new QLineEdit(&dlg);
    custom->setObjectName(QStringLiteral("customCrs"));
    custom->setPlaceholderText(QStringLiteral("EPSG:xxxx"));
    connect(custom, &QLineEdit::editingFinished, this, [this, custom, &build, &dlg] {
      QString t = custom->text().trimmed();
      // An empty field is ignored, so leaving it blank never clears defaultCrs.
      if (t.isEmpty()) return;
      bool digits = false;
      // toUInt succeeds only on plain digits. So " 3308 " becomes "EPSG:3308", while "EPSG:3308"
      // is stored as typed. The combo box then shows it as an "EPSG:3308 (custom)" item.
      t.toUInt(&digits);
      if (digits) t = QStringLiteral("EPSG:") + t;  // a bare code is an EPSG code
      change([t](AppSettings& x) { x.defaultCrs = t.toStdString(); });
      // Queued, so build does not delete this line edit while its own editingFinished handler is
      // still running.
      QMetaObject::invokeMethod(&dlg, [&build] { build(); }, Qt::QueuedConnection);
    });
    f->addRow(QStringLiteral("Custom EPSG code"), custom);

    f = section(right, QStringLiteral("Appearance"));
    // One list feeds two boxes: the frame theme and the plan background.
    const std::vector<std::pair<QString, QString>> themes = {{QStringLiteral("Cream (default)"), QStringLiteral("cream")},
                                                             {QStringLiteral("White"), QStringLiteral("white")},
                                                             {QStringLiteral("Dark"), QStringLiteral("dark")}};
    f->addRow(QStringLiteral("Background theme"),
              named(choiceBox(&dlg, themes, qs(s.backgroundTheme), QStringLiteral("%1"),
                              [this](const QString& v) { change([v](AppSettings& x) { x.backgroundTheme = v.toStdString(); }); }),
                    "backgroundTheme"));
    f->addRow(QStringLiteral("Plan background"),
              named(choiceBox(&dlg, themes, qs(s.planBackground), QStringLiteral("%1"),
                              [this](const QString& v) { change([v](AppSettings& x) { x.planBackground = v.toStdString(); }); }),
                    "planBackground"));
    // Point size has a minimum of 0.3. Label size has a minimum of 6 and steps by 1.
    f->addRow(QStringLiteral("Point size"),
              named(new NumberField(s.pointSize, 0.3, 0.1, [this](double v) { change([v](AppSettings& x) { x.pointSize = v; }); }, &dlg), "pointSize"));
    f->addRow(QStringLiteral("Point label size"),
              named(new NumberField(s.labelSize, 6, 1, [this](double v) { change([v](AppSettings& x) { x.labelSize = v; }); }, &dlg), "labelSize"));

    f = section(right, QStringLiteral("Workspace"));
    auto* autosave = new QCheckBox(&dlg);
    autosave->setObjectName(QStringLiteral("autosave"));
    autosave->setChecked(s.autosave);
    connect(autosave, &QCheckBox::toggled, this, [this](bool on) { change([on](AppSettings& x) { x.autosave = on; }); });
    f->addRow(QStringLiteral("Autosave crash recovery"), autosave);
    // Re-added on each build, because the clearing loop removed the previous stretches. They keep
    // the groups packed at the top.
    left->addStretch(1);
    right->addStretch(1);
  };
  build();

  auto* buttons = new QHBoxLayout;
  auto* reset = new QPushButton(QStringLiteral("Reset to defaults"), &dlg);
  reset->setObjectName(QStringLiteral("resetButton"));
  // Reset is never the Enter default. Close takes that role.
  reset->setAutoDefault(false);
  auto* close = new QPushButton(QStringLiteral("Close"), &dlg);
  close->setObjectName(QStringLiteral("closeButton"));
  close->setDefault(true);
  buttons->addWidget(reset);
  buttons->addStretch(1);
  buttons->addWidget(close);
  outer->addLayout(buttons);
  connect(reset, &QPushButton::clicked, this, [this, &build, &dlg] {
    // Replaces the whole record with default-constructed settings, in the store and in memory.
    // Every working_ field that differs from its default moves with it.
    change([](AppSettings& x) { x = AppSettings{}; });
    // Rebuilt once the click has returned (the fields being replaced may hold the focus), and only
    // while the window is still open.
    QMetaObject::invokeMethod(&dlg, [&build] { build(); }, Qt::QueuedConnection);
  });
  connect(close, &QPushButton::clicked, &dlg, &QDialog::accept);
  // Blocks until the window closes. Queued rebuilds use dlg as their context, so any still pending
  // are dropped when dlg is destroyed.
  runDialog(dlg);
}

// ---- The profile dialog ----

void SettingsController::openProfile(bool firstRun) {
  // As with Settings, every widget is a child of this stack dialog.
  QDialog dlg(&window_);
  dlg.setObjectName(QStringLiteral("profileDialog"));
  dlg.setWindowTitle(firstRun ? QStringLiteral("Welcome \u2014 set up your profile") : QStringLiteral("Your profile"));
  auto* outer = new QVBoxLayout(&dlg);
  // Only the first-run form carries the introduction and the Skip/Save wording.
  if (firstRun) {
    auto* intro = new QLabel(QStringLiteral("Your name and firm go onto new jobs' plan information and title blocks. "
                                            "You can change them any time from Setup \u25B8 Profile."),
                             &dlg);
    intro->setWordWrap(true);
    outer->addWidget(intro);
  }
  auto* form = new QFormLayout;
  outer->addLayout(form);
  // Pairs a label and an object name with a pointer to a Profile string member, so one loop builds
  // all eight text rows.
  struct TextField {
    const char* label;
    const char* name;
    std::string Profile::*member;
  };
  const TextField fields[] = {
      {"Surveyor name", "surveyorName", &Profile::surveyorName}, {"Registration number", "regNo", &Profile::regNo},
      {"Firm / company name", "firmName", &Profile::firmName},   {"ABN", "abn", &Profile::abn},
      {"Address", "address", &Profile::address},                 {"Phone", "phone", &Profile::phone},
      {"Email", "email", &Profile::email},                       {"Website", "website", &Profile::website},
  };
  // One note serves every save failure and image error. It is added to the layout after the image
  // rows.
  auto* note = new QLabel(&dlg);
  note->setObjectName(QStringLiteral("profileNote"));
  note->setWordWrap(true);
  for (const auto& f : fields) {
    auto* edit = new QLineEdit(QString::fromStdString(profile().*(f.member)), &dlg);
    edit->setObjectName(QString::fromLatin1(f.name));
    if (std::string_view(f.name) == "regNo") edit->setPlaceholderText(QStringLiteral("SU00xxxx"));
    // Copied out so the lambda captures the member pointer and not the loop's reference.
    auto member = f.member;
    // Stored at once, on every edit.
    connect(edit, &QLineEdit::textEdited, this, [this, member, note](const QString& t) {
      Profile p = profile();
      p.*member = t.toStdString();
      if (!setProfile(p)) note->setText(QStringLiteral("Couldn't save your profile on this computer; it is kept until you close Varnel."));
    });
    form->addRow(QString::fromLatin1(f.label), edit);
  }
  // Builds one image row for the given member: a Set/None state label, an Upload/Change button and
  // a Remove button.
  auto imageSlot = [&](const QString& label, const char* name, std::string Profile::*member) {
    auto* row = new QHBoxLayout;
    auto* state = new QLabel(&dlg);
    auto* upload = new QPushButton(&dlg);
    upload->setObjectName(QString::fromLatin1(name) + QStringLiteral("Upload"));
    upload->setAutoDefault(false);
    auto* remove = new QPushButton(QStringLiteral("Remove"), &dlg);
    remove->setObjectName(QString::fromLatin1(name) + QStringLiteral("Remove"));
    remove->setAutoDefault(false);
    // Copied into both handlers below. It reads the current profile each time, so the state label,
    // the upload text and Remove's enabled state follow the stored image.
    auto refresh = [this, state, upload, remove, member] {
      const bool set = !(profile().*member).empty();
      state->setText(set ? QStringLiteral("Set") : QStringLiteral("None"));
      upload->setText(set ? QStringLiteral("Change\u2026") : QStringLiteral("Upload\u2026"));
      remove->setEnabled(set);
    };
    refresh();
    connect(upload, &QPushButton::clicked, this, [this, member, note, refresh] {
      const auto path = files_.openFile({{QStringLiteral("Images"), {"png", "jpg", "jpeg", "gif", "bmp", "webp", "svg"}},
                                         {QStringLiteral("All files"), {"*"}}});
      // A cancelled file dialog leaves the profile and the note unchanged.
      if (!path) return;
      const ImageLoad img = loadProfileImage(*path);
      // Size, read and format errors go to the note, and the stored image stays as it was.
      if (!img.error.isEmpty()) {
        note->setText(img.error);
        return;
      }
      Profile p = profile();
      p.*member = img.dataUri;
      // An empty text clears any earlier error once the save succeeds.
      note->setText(setProfile(p) ? QString() : QStringLiteral("Couldn't save your profile on this computer; it is kept until you close Varnel."));
      refresh();
    });
    connect(remove, &QPushButton::clicked, this, [this, member, refresh] {
      Profile p = profile();
      // Stores an empty string, which refresh reads as no image.
      p.*member = std::string();
      setProfile(p);
      refresh();
    });
    row->addWidget(state, 1);
    row->addWidget(upload);
    row->addWidget(remove);
    form->addRow(label, row);
  };
  imageSlot(QStringLiteral("Logo"), "logo", &Profile::logo);
  imageSlot(QStringLiteral("Signature"), "signature", &Profile::signature);
  auto* sigNote = new QLabel(QStringLiteral("The signature is an image placed on sheets, not a certified digital signature."), &dlg);
  sigNote->setWordWrap(true);
  // Disabled only to grey the text out.
  sigNote->setEnabled(false);
  outer->addWidget(sigNote);
  outer->addWidget(note);
  auto* buttons = new QHBoxLayout;
  // Both buttons only close the dialog, because every edit has already been saved as it was made.
  auto* secondary = new QPushButton(firstRun ? QStringLiteral("Skip for now") : QStringLiteral("Close"), &dlg);
  secondary->setObjectName(QStringLiteral("secondaryButton"));
  secondary->setAutoDefault(false);
  auto* primary = new QPushButton(firstRun ? QStringLiteral("Save & continue") : QStringLiteral("Done"), &dlg);
  primary->setObjectName(QStringLiteral("primaryButton"));
  primary->setDefault(true);
  buttons->addStretch(1);
  buttons->addWidget(secondary);
  buttons->addWidget(primary);
  outer->addLayout(buttons);
  connect(secondary, &QPushButton::clicked, &dlg, &QDialog::reject);
  connect(primary, &QPushButton::clicked, &dlg, &QDialog::accept);
  runDialog(dlg);
  // Closing it in either mode, by any means, counts as having seen it.
  markProfileSetupDone(store_);
}

// ---- Settings & Migration ----

void SettingsController::openTransfer() {
  // The bundle buttons report into the shared note. Each importer row below runs one of the
  // controller's import hooks.
  QDialog dlg(&window_);
  dlg.setObjectName(QStringLiteral("transferDialog"));
  dlg.setWindowTitle(QStringLiteral("Settings & Migration"));
  auto* outer = new QVBoxLayout(&dlg);
  auto* own = new QGroupBox(QStringLiteral("Move your Varnel setup to another computer"), &dlg);
  auto* ownRow = new QHBoxLayout(own);
  auto* exportButton = new QPushButton(QStringLiteral("Export\u2026"), own);
  exportButton->setObjectName(QStringLiteral("exportButton"));
  auto* importButton = new QPushButton(QStringLiteral("Import\u2026"), own);
  importButton->setObjectName(QStringLiteral("importButton"));
  ownRow->addWidget(exportButton);
  ownRow->addWidget(importButton);
  ownRow->addStretch(1);
  outer->addWidget(own);
  auto* note = new QLabel(&dlg);
  note->setObjectName(QStringLiteral("transferNote"));
  note->setWordWrap(true);
  outer->addWidget(note);
  connect(exportButton, &QPushButton::clicked, this, [this, note] { exportBundle(note); });
  connect(importButton, &QPushButton::clicked, this, [this, note] { importBundle(note); });

  auto* lanes = new QGroupBox(QStringLiteral("Bring a setup in from other survey software"), &dlg);
  auto* grid = new QGridLayout(lanes);
  // action points at a std::function member of the controller. A null pointer gives a row with no
  // button.
  struct Lane {
    const char *vendor, *format;
    std::function<void()>* action;
  };
  // Only the first two rows carry an action. Every other row gets the disabled "Planned" label.
  const Lane list[] = {
      {"Topcon MAGNET Office", "Code library (.db, .lcd, .mjo)", &importCodeLibrary},
      {"Topcon MAGNET Office", "Title block (.tbk)", &importTitleBlock},
      {"Trimble Access / Business Center", "Feature library (.fxl)", nullptr},
      {"Leica Infinity / Captivate", "Code list", nullptr},
      {"Carlson Survey / Civil", "Field code library", nullptr},
      {"12d Model", "Field-to-finish map file", nullptr},
      {"AutoCAD Civil 3D", "Description keys / figure prefix database", nullptr},
      {"Trimble Terramodel", "Feature code library", nullptr},
      {"LISCAD", "Feature code library", nullptr},
  };
  int r = 0;
  for (const auto& lane : list) {
    grid->addWidget(new QLabel(QString::fromUtf8(lane.vendor), lanes), r, 0);
    grid->addWidget(new QLabel(QString::fromUtf8(lane.format), lanes), r, 1);
    // The button is enabled only if the hook was set when the window opened. The click checks the
    // hook again before calling it.
    if (lane.action) {
      auto* b = new QPushButton(QStringLiteral("Import\u2026"), lanes);
      b->setAutoDefault(false);
      // Named by row index, so the two buttons are lane0 and lane1.
      b->setObjectName(QStringLiteral("lane%1").arg(r));
      auto* fn = lane.action;
      b->setEnabled(static_cast<bool>(*fn));
      if (!*fn) b->setToolTip(QStringLiteral("This importer is not part of this build yet."));
      connect(b, &QPushButton::clicked, this, [fn] {
        if (*fn) (*fn)();
      });
      grid->addWidget(b, r, 2);
    } else {
      auto* planned = new QLabel(QStringLiteral("Planned"), lanes);
      planned->setEnabled(false);
      grid->addWidget(planned, r, 2);
    }
    ++r;
  }
  outer->addWidget(lanes);
  auto* close = new QPushButton(QStringLiteral("Close"), &dlg);
  close->setDefault(true);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(close);
  outer->addLayout(bottom);
  connect(close, &QPushButton::clicked, &dlg, &QDialog::accept);
  runDialog(dlg);
}

void SettingsController::exportBundle(QLabel* note) {
  // Each outcome goes both to the note in the window and to the status line.
  auto say = [&](const QString& t) {
    note->setText(t);
    report(t);
  };
  // Only keys present in the store can be offered. An empty store stops here before any picker is
  // shown.
  const std::vector<std::string> present = presentSettingsKeys(store_);
  if (present.empty()) return say(QStringLiteral("There are no settings to export yet."));
  std::optional<std::vector<std::string>> chosen;
  // When set, chooseExportKeys replaces the picker. Returning no value means cancel, and an empty
  // list means nothing was ticked.
  if (chooseExportKeys) {
    chosen = chooseExportKeys(present);
  } else {
    QDialog pick(&window_);
    pick.setWindowTitle(QStringLiteral("Export settings"));
    auto* col = new QVBoxLayout(&pick);
    col->addWidget(new QLabel(QStringLiteral("Choose which settings to export:"), &pick));
    std::vector<QCheckBox*> boxes;
    // boxes is filled in step with present, so box i stands for key i. Every key starts ticked.
    for (const auto& k : present) {
      auto* b = new QCheckBox(qs(bundleKeyLabel(k)), &pick);
      b->setChecked(true);
      col->addWidget(b);
      boxes.push_back(b);
    }
    auto* bb = new QDialogButtonBox(&pick);
    bb->addButton(QStringLiteral("Export"), QDialogButtonBox::AcceptRole)->setDefault(true);
    bb->addButton(QDialogButtonBox::Cancel);
    connect(bb, &QDialogButtonBox::accepted, &pick, &QDialog::accept);
    connect(bb, &QDialogButtonBox::rejected, &pick, &QDialog::reject);
    col->addWidget(bb);
    // A cancelled picker leaves chosen with no value. An accepted picker with nothing ticked
    // leaves an empty list, and the two give different messages below.
    if (pick.exec() == QDialog::Accepted) {
      chosen.emplace();
      for (std::size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i]->isChecked()) chosen->push_back(present[i]);
    }
  }
  if (!chosen) return say(QStringLiteral("Settings export cancelled."));
  if (chosen->empty()) return say(QStringLiteral("Tick at least one section to export."));
  // The bundle is built, with a timestamp from the injected clock, before the save location is
  // asked for.
  const SettingsBundle bundle = buildSettingsBundle(store_, isoTimestamp(clock_.nowMs()), chosen);
  const auto path = files_.saveFile(QStringLiteral("Varnel-settings.vnconfig"),
                                    {{QStringLiteral("Varnel settings"), {QStringLiteral("vnconfig")}}});
  if (!path) return say(QStringLiteral("Settings export cancelled."));
  // A write failure is reported by file base name, and the exception text is not shown.
  try {
    writeFileAtomic(path->toStdString(), serializeBundle(bundle));
  } catch (const std::exception&) {
    return say(QStringLiteral("Could not write %1.").arg(fileBaseName(*path)));
  }
  // The message counts the settings actually in the bundle.
  say(QString::fromStdString(exportedMessage(bundle.settings.size(), fileBaseName(*path).toStdString())));
}

void SettingsController::importBundle(QLabel* note) {
  auto say = [&](const QString& t) {
    note->setText(t);
    report(t);
  };
  const auto path = files_.openFile({{QStringLiteral("Varnel settings"), {QStringLiteral("vnconfig"), QStringLiteral("json")}},
                                     {QStringLiteral("All files"), {QStringLiteral("*")}}});
  // A cancelled open is silent.
  if (!path) return;
  QFile f(*path);
  if (!f.open(QIODevice::ReadOnly)) return say(QStringLiteral("Couldn't read %1.").arg(fileBaseName(*path)));
  // The size is checked before reading. An oversized file gets the same message as one that is not
  // a settings bundle.
  if (f.size() > static_cast<qint64>(BUNDLE_FILE_LIMIT)) return say(qs(BUNDLE_NOT_VARNEL));
  // Reads at most one byte past the limit, so a file that grew since the check stays bounded.
  const QByteArray bytes = f.read(static_cast<qint64>(BUNDLE_FILE_LIMIT) + 1);
  // applySettingsBundle writes the accepted entries straight into the store. The in-memory
  // settings are untouched until a reload.
  const BundleImport r = applySettingsBundle(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), store_);
  if (r.status != BundleStatus::ok) return say(qs(r.message()));
  if (r.written.empty()) return say(qs(BUNDLE_NOTHING));
  // A dismissed question counts as "Not now". The store then keeps the imported values, and change
  // builds on them, while memory keeps the old ones until a reload or restart.
  const auto answer = dialogs_.choice(importedQuestion(r.written), {"Not now", "Reload"});
  if (answer && *answer == "Reload") {
    reload();
    say(QStringLiteral("Settings imported and applied."));
  } else {
    say(QStringLiteral("Settings imported \u2014 reload (or restart) to apply them."));
  }
}

}  // namespace varnel
