/*
 * Builds three coordinate-geometry dialogs that read typed ids and numbers, pass them to the edit
 * module's geometry functions, and hand the results back through the EditHost callbacks. The COGO
 * panel keeps five fixed label and field rows and shows only as many as the chosen construction
 * lists. Its compute maps the combo index to one edit call, and any OperationError from parsing or
 * from the edit goes to host_.status instead of being applied. The lot layout panel replans on
 * every input change to refresh its preview and the Apply button. The curve solver turns its
 * non-blank entries into knowns and lists the rows the solver returns.
 */
#include "app/cogo_panels.h"

#include <cmath>

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "geom/angles.h"
#include "geom/curve.h"
#include "geom/fixed.h"
#include "model/operation_error.h"

namespace varnel {

namespace {

// One COGO construction: the combo text and the labels of its input fields, in the order compute
// reads them.
struct Construction {
  const char* name;
  std::vector<const char*> fields;
};

// Row order is load-bearing: compute switches on the combo index, so row k here must match case k
// there, and the last row is reached through the default case. No row lists more than five fields,
// the number of rows the panel builds; relabel would leave any further field without a row.
const std::vector<Construction>& constructions() {
  static const std::vector<Construction> list = {
      {"Midpoint", {"Point A", "Point B"}},
      {"Point along a line", {"Point A", "Point B", "Distance from A (m)"}},
      {"Perpendicular foot", {"Point", "Line index"}},
      {"Sideshot", {"Occupied point", "Backsight point", "Angle right (DDD.MMSS)", "Distance (m)"}},
      {"Corner offset", {"Corner point", "Leg point A", "Leg point B", "Offset (m)"}},
      {"Intersect grades", {"Point A", "Point B", "Grade A (%)", "Grade B (%)"}},
      {"Centre point", {"Point ids (blank-separated)"}},
      {"Bearing / bearing", {"Point A", "Bearing A (DDD.MMSS)", "Point B", "Bearing B (DDD.MMSS)", "New id (optional)"}},
      {"Bearing / distance", {"Point A", "Bearing A (DDD.MMSS)", "Point B", "Distance from B (m)", "New id (optional)"}},
      {"Distance / distance", {"Point A", "Distance from A (m)", "Point B", "Distance from B (m)", "New id (optional)"}},
  };
  return list;
}

// A number typed in a field: the whole field must be one finite number.
double number(const QLineEdit* f, const char* what) {
  // The field is trimmed and must then parse whole, so "12abc" or "12,5" fails, while " 12.5 "
  // gives 12.5.
  bool ok = false;
  const double v = f->text().trimmed().toDouble(&ok);
  // Text such as "inf" or "nan" can parse, so the finiteness check is what rejects it; the message
  // starts with `what`, as in "Distance must be a finite number."
  if (!ok || !std::isfinite(v)) throw OperationError(std::string(what) + " must be a finite number.");
  return v;
}

// An id as typed, without surrounding whitespace; blank gives an empty string that is passed on as
// it is.
std::string text(const QLineEdit* f) { return f->text().trimmed().toStdString(); }

}  // namespace

// ---- CogoPanel ----

CogoPanel::CogoPanel(EditHost host, QWidget* parent) : QDialog(parent), host_(std::move(host)) {
  setWindowTitle(QStringLiteral("COGO"));
  auto* col = new QVBoxLayout(this);
  kind_ = new QComboBox(this);
  for (const auto& c : constructions()) kind_->addItem(QString::fromUtf8(c.name));
  col->addWidget(kind_);
  auto* form = new QFormLayout;
  // Five rows cover the longest field list (the intersections); the object names cogoField0 to
  // cogoField4 let the rows be found by name.
  for (int i = 0; i < 5; ++i) {
    auto* l = new QLabel(this);
    auto* f = new QLineEdit(this);
    f->setObjectName(QStringLiteral("cogoField%1").arg(i));
    labels_.push_back(l);
    fields_.push_back(f);
    form->addRow(l, f);
  }
  col->addLayout(form);
  auto* go = new QPushButton(QStringLiteral("Compute"), this);
  // Not an auto-default button, so pressing Return in a field does not press Compute.
  go->setAutoDefault(false);
  col->addWidget(go, 0, Qt::AlignRight);
  connect(go, &QPushButton::clicked, this, &CogoPanel::compute);
  connect(kind_, &QComboBox::currentIndexChanged, this, &CogoPanel::relabel);
  // Run once here so the first construction's labels show before any change of choice.
  relabel();
}

QLineEdit* CogoPanel::field(int i) const { return fields_.at(static_cast<std::size_t>(i)); }

void CogoPanel::relabel() {
  // The max guards against a current index of -1, which an empty combo would report.
  const auto& c = constructions()[static_cast<std::size_t>(std::max(0, kind_->currentIndex()))];
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    // Rows past the construction's field count are hidden with their labels cleared, but their
    // text is kept. A point typed as Point A for Midpoint is still there after switching to
    // Sideshot.
    const bool used = i < c.fields.size();
    labels_[i]->setText(used ? QString::fromUtf8(c.fields[i]) : QString());
    labels_[i]->setVisible(used);
    fields_[i]->setVisible(used);
  }
}

void CogoPanel::compute() {
  // One job snapshot feeds the whole computation, and the result carries the changed job in r.job.
  const Job job = host_.job();
  const int k = kind_->currentIndex();
  try {
    edit::NewPoint r;
    auto f = [&](int i) { return fields_[static_cast<std::size_t>(i)]; };
    switch (k) {
      case 0: r = edit::midpoint(job, text(f(0)), text(f(1))); break;
      case 1: r = edit::pointAlong(job, text(f(0)), text(f(1)), number(f(2), "Distance")); break;
      case 2: {
        // The line index is typed as a number, so it must be a whole non-negative value: 2.5 or -1
        // throws before perpFootPoint is called.
        const double idx = number(f(1), "Line index");
        if (idx < 0 || idx != std::floor(idx)) throw OperationError("Line must have at least two vertices.");
        r = edit::perpFootPoint(job, text(f(0)), static_cast<std::size_t>(idx));
        break;
      }
      case 3:
        // The angle is converted from packed DDD.MMSS to decimal degrees, so 90.3000 means 90°30′
        // and becomes 90.5.
        r = edit::sideshot(job, text(f(0)), text(f(1)), dmsToDeg(number(f(2), "Angle")), number(f(3), "Distance"));
        break;
      case 4: r = edit::cornerOffset(job, text(f(0)), text(f(1)), text(f(2)), number(f(3), "Offset")); break;
      case 5: r = edit::intersectGrades(job, text(f(0)), text(f(1)), number(f(2), "Grade A"), number(f(3), "Grade B")); break;
      case 6: {
        std::vector<Str> ids;
        // Ids may be separated by blanks or commas, and empty pieces are dropped, so "P1, P2  P3"
        // gives P1, P2 and P3.
        for (const QString& s : f(0)->text().split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts))
          ids.push_back(Str(s.toStdString()));
        r = edit::centrePoint(job, ids);
        break;
      }
      case 7:
        r = edit::intersectBearings(job, text(f(0)), dmsToDeg(number(f(1), "Bearing A")), text(f(2)),
                                    dmsToDeg(number(f(3), "Bearing B")), text(f(4)));
        break;
      case 8:
        r = edit::intersectBearingDistance(job, text(f(0)), dmsToDeg(number(f(1), "Bearing A")), text(f(2)),
                                           number(f(3), "Distance"), false, text(f(4)));
        break;
      // Index 9, Distance / distance, is handled here.
      default:
        r = edit::intersectDistances(job, text(f(0)), number(f(1), "Distance A"), text(f(2)), number(f(3), "Distance B"),
                                     false, text(f(4)));
        break;
    }
    // Only the new point is selected once the edit is applied.
    Selection s;
    s.points = {Str(r.id)};
    // With no apply callback the computed point is silently dropped.
    if (host_.apply) host_.apply(r.job, s, "Added point " + r.id + ".", std::nullopt);
  } catch (const OperationError& e) {
    if (host_.status) host_.status(e.what());
  }
}

// ---- LotLayoutPanel ----

LotLayoutPanel::LotLayoutPanel(EditHost host, QWidget* parent) : QDialog(parent), host_(std::move(host)) {
  setWindowTitle(QStringLiteral("Lot layout"));
  auto* form = new QFormLayout(this);
  parent_ = new QSpinBox(this);
  // The upper bound is 2^30, 1073741824.
  parent_->setRange(0, 1 << 30);
  if (host_.selection) {
    const Selection s = host_.selection();
    // The first selected string's id is read with atoi as the parcel index. "12" gives 12, an
    // empty or non-numeric id gives 0, and setValue clamps anything outside the range.
    if (!s.strings.empty()) parent_->setValue(s.strings.front().view().empty() ? 0 : std::atoi(s.strings.front().str().c_str()));
  }
  form->addRow(QStringLiteral("Parcel (line index)"), parent_);
  byArea_ = new QRadioButton(QStringLiteral("Lot area (m\u00B2)"), this);
  byCount_ = new QRadioButton(QStringLiteral("Number of lots"), this);
  byArea_->setChecked(true);
  auto* modes = new QHBoxLayout;
  modes->addWidget(byArea_);
  modes->addWidget(byCount_);
  form->addRow(QStringLiteral("Mode"), modes);
  value_ = new QLineEdit(QStringLiteral("600"), this);
  form->addRow(QStringLiteral("Value"), value_);
  bearing_ = new QLineEdit(this);
  bearing_->setPlaceholderText(QStringLiteral("DDD.MMSS (empty: 0)"));
  auto* brow = new QHBoxLayout;
  brow->addWidget(bearing_, 1);
  auto* sug = new QPushButton(QStringLiteral("Perpendicular to longest edge"), this);
  sug->setAutoDefault(false);
  brow->addWidget(sug);
  form->addRow(QStringLiteral("Side boundary bearing"), brow);
  preview_ = new QLabel(this);
  preview_->setWordWrap(true);
  preview_->setObjectName(QStringLiteral("lotPreview"));
  form->addRow(QStringLiteral("Preview"), preview_);
  apply_ = new QPushButton(QStringLiteral("Apply"), this);
  apply_->setAutoDefault(false);
  form->addRow(QString(), apply_);
  // Only byArea_ is connected; as the two radio buttons switch together, it fires on every change
  // of mode. Each switch replaces the typed value with that mode's default, 600 m² or 4 lots.
  connect(byArea_, &QRadioButton::toggled, this, [this](bool area) {
    value_->setText(area ? QStringLiteral("600") : QStringLiteral("4"));
    updatePreview();
  });
  connect(value_, &QLineEdit::textChanged, this, &LotLayoutPanel::updatePreview);
  connect(bearing_, &QLineEdit::textChanged, this, &LotLayoutPanel::updatePreview);
  connect(parent_, &QSpinBox::valueChanged, this, &LotLayoutPanel::updatePreview);
  connect(sug, &QPushButton::clicked, this, &LotLayoutPanel::suggest);
  connect(apply_, &QPushButton::clicked, this, &LotLayoutPanel::apply);
  // Shown once at the start so the preview and the Apply state match the defaults.
  updatePreview();
}

edit::LotLayoutInput LotLayoutPanel::input(bool* ok) const {
  edit::LotLayoutInput in;
  in.stringIndex = static_cast<std::size_t>(parent_->value());
  in.mode = byArea_->isChecked() ? edit::LotMode::area : edit::LotMode::count;
  bool a = false, b = true;
  in.value = value_->text().trimmed().toDouble(&a);
  const QString brg = bearing_->text().trimmed();
  in.cutBearing = brg.isEmpty() ? 0 : dmsToDeg(brg.toDouble(&b));
  // ok needs both parses and finite results, so a value of "abc" or a bearing of "x" makes the
  // input unusable.
  if (ok) *ok = a && b && std::isfinite(in.value) && std::isfinite(in.cutBearing);
  return in;
}

void LotLayoutPanel::suggest() {
  // When the parcel gives no suggestion the bearing field is left unchanged. The answer, in
  // decimal degrees, is written back as DDD.MMSS with four decimals, so 123.5 becomes "123.3000".
  if (auto b = edit::suggestedCutBearing(*host_.job(), static_cast<std::size_t>(parent_->value())))
    bearing_->setText(QString::number(degToDms(*b), 'f', 4));
}

void LotLayoutPanel::updatePreview() {
  bool ok = false;
  auto in = input(&ok);
  // Planning runs only on parsed input; no plan, from bad input or from planLotLayout, shows the
  // prompt and disables Apply.
  auto plan = ok ? edit::planLotLayout(*host_.job(), in) : std::nullopt;
  if (!plan) {
    preview_->setText(QStringLiteral("Pick a closed parcel and enter a lot area or count."));
    apply_->setEnabled(false);
    return;
  }
  QStringList areas;
  // Areas are shown to the whole square metre.
  for (double a : plan->areas) areas << QString::fromStdString(formatFixed(a, 0));
  preview_->setText(QStringLiteral("%1 lot(s): %2 m\u00B2").arg(plan->lots.size()).arg(areas.join(QStringLiteral(", "))));
  // A plan of a single lot keeps Apply disabled.
  apply_->setEnabled(plan->lots.size() >= 2);
}

void LotLayoutPanel::apply() {
  bool ok = false;
  auto in = input(&ok);
  if (!ok) {
    if (host_.status) host_.status("Enter a lot area or count and a bearing as numbers.");
    return;
  }
  // The layout is computed again from the current job rather than reused from the preview; zero
  // lots is a refusal, and its status text is shown.
  auto r = edit::applyLotLayout(host_.job(), in);
  if (r.lots == 0) {
    if (host_.status) host_.status(r.status);
    return;
  }
  if (host_.apply) host_.apply(r.job, std::nullopt, r.status, std::nullopt);
  // The preview is refreshed after applying.
  updatePreview();
}

// ---- CurveSolverWindow ----

CurveSolverWindow::CurveSolverWindow(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Curve solver"));
  auto* col = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  // The order of these six entries must match the targets array in solve, which writes entry i to
  // target i.
  const char* names[] = {"Radius (m)", "Deflection (\u00B0)", "Arc length (m)", "Chord (m)", "Tangent (m)",
                         "Mid-ordinate (m)"};
  for (const char* n : names) {
    auto* e = new QLineEdit(this);
    entries_.push_back(e);
    form->addRow(QString::fromUtf8(n), e);
  }
  col->addLayout(form);
  auto* go = new QPushButton(QStringLiteral("Solve"), this);
  go->setAutoDefault(false);
  col->addWidget(go, 0, Qt::AlignRight);
  message_ = new QLabel(this);
  message_->setWordWrap(true);
  col->addWidget(message_);
  table_ = new QTableWidget(0, 2, this);
  table_->setHorizontalHeaderLabels({QStringLiteral("Element"), QStringLiteral("Value")});
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  col->addWidget(table_, 1);
  connect(go, &QPushButton::clicked, this, &CurveSolverWindow::solve);
}

void CurveSolverWindow::solve() {
  CurveSolverEntry e;
  std::optional<double>* targets[] = {&e.radius, &e.deflectionDeg, &e.arcLength, &e.chord, &e.tangent, &e.midOrdinate};
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const QString t = entries_[i]->text().trimmed();
    // Blank entries stay empty optionals, the unknowns the solver is left to find.
    if (t.isEmpty()) continue;
    bool ok = false;
    const double v = t.toDouble(&ok);
    // One bad entry stops the solve before solveCurveEntry runs and clears any earlier results.
    if (!ok || !std::isfinite(v)) {
      message_->setText(QStringLiteral("Each value must be a finite number."));
      table_->setRowCount(0);
      return;
    }
    *targets[i] = v;
  }
  const CurveSolverView view = solveCurveEntry(e);
  // Cleared before the error check so that an error never leaves the previous results on show.
  table_->setRowCount(0);
  if (!view.error.empty()) {
    message_->setText(QString::fromStdString(view.error));
    return;
  }
  message_->setText(QString::fromStdString(view.note));
  for (const auto& [label, value] : view.rows) {
    const int r = table_->rowCount();
    table_->insertRow(r);
    table_->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(label)));
    table_->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(value)));
  }
}

}  // namespace varnel
