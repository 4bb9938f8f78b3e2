/*
 * Builds the survey dialogs (level booking, traverse adjustment, traverse computation, resection
 * and observation reduction), the plan picture that previews a traverse, and the Survey menu that
 * opens them. Every dialog except resection reads its fields through fieldNum and rebuilds its
 * preview in a recompute method, which runs once at construction and again on every relevant edit.
 * Applying calls a survey function that returns a new job; the dialog hands it to ctx.commit with
 * a status text, and any OperationError message is shown in the dialog instead. The level booking
 * only reduces the book and never commits. The menu makes a fresh dialog each time, and that
 * dialog deletes itself when closed.
 */
#include "app/survey_windows.h"

#include <algorithm>
#include <cmath>

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>

#include "app/survey_widgets.h"
#include "geom/angles.h"
#include "geom/display.h"
#include "model/operation_error.h"
#include "survey/fieldbook.h"
#include "survey/level.h"
#include "survey/traverse.h"

namespace varnel {
using namespace surveyui;

namespace surveyui {

// The minimum size keeps the drawable area in paintEvent positive: 260 − 2×24 = 212 pixels wide
// and 200 − 2×24 − 16 = 136 high.
PlanPicture::PlanPicture(QWidget* parent) : QWidget(parent) {
  setMinimumSize(260, 200);
  setObjectName(QStringLiteral("planPicture"));
}

// Replaces all content and works out the ellipse magnification once here, so paintEvent only
// scales by it. Labels pair with points by index.
void PlanPicture::setContent(std::vector<PlanePoint> points, std::vector<std::string> labels,
                             std::vector<PictureLine> lines, std::vector<PictureEllipse> ellipses, QString caption) {
  points_ = std::move(points);
  labels_ = std::move(labels);
  lines_ = std::move(lines);
  ellipses_ = std::move(ellipses);
  caption_ = std::move(caption);
  // Ellipses are millimetres on a plan of hundreds of metres: magnified so the largest spans a
  // tenth of the picture, by a round factor that the caption states.
  factor_ = 0;
  // maxA is the largest ellipse a value; extent is the larger of the north and east ranges of the
  // points. Ellipse centres and line ends do not widen the extent.
  double maxA = 0, extent = 0;
  for (const auto& e : ellipses_) maxA = std::max(maxA, e.a);
  if (!points_.empty()) {
    double n0 = points_[0].n, n1 = n0, e0 = points_[0].e, e1 = e0;
    for (const auto& p : points_) n0 = std::min(n0, p.n), n1 = std::max(n1, p.n), e0 = std::min(e0, p.e), e1 = std::max(e1, p.e);
    extent = std::max(n1 - n0, e1 - e0);
  }
  // With no ellipses, or with every point at one spot, factor_ stays 0 and ellipseFactor reports
  // 0.
  if (maxA > 0 && extent > 0) {
    // Example: extent 400 m and maxA 0.01 m give raw = 400 × 0.1 / 0.01 = 4000. p10 =
    // 10^floor(3.6) = 1000, and 4000 is below 5000 but at least 2000, so the factor is 2000. The
    // result is rounded down to 1, 2 or 5 times a power of ten, so it never exceeds raw.
    const double raw = extent * 0.1 / maxA;
    const double p10 = std::pow(10.0, std::floor(std::log10(raw)));
    factor_ = raw >= 5 * p10 ? 5 * p10 : raw >= 2 * p10 ? 2 * p10 : p10;
  }
  // Schedules a repaint; nothing is drawn here.
  update();
}

void PlanPicture::paintEvent(QPaintEvent*) {
  QPainter g(this);
  g.setRenderHint(QPainter::Antialiasing);
  // Background and caption go first, so an empty picture still shows its caption before the early
  // return.
  g.fillRect(rect(), QColor(0xfb, 0xfb, 0xfa));
  g.setPen(QColor(0x44, 0x44, 0x44));
  g.drawText(rect().adjusted(6, 4, -6, -4), Qt::AlignLeft | Qt::AlignBottom, caption_);
  if (points_.empty()) return;
  double n0 = points_[0].n, n1 = n0, e0 = points_[0].e, e1 = e0;
  for (const auto& p : points_) n0 = std::min(n0, p.n), n1 = std::max(n1, p.n), e0 = std::min(e0, p.e), e1 = std::max(e1, p.e);
  // The 1e-6 floor keeps the scale finite when there is one point or all points coincide.
  const double span = std::max({n1 - n0, e1 - e0, 1e-6});
  const double margin = 24;
  // s is pixels per metre. It uses one scale for both axes so shapes are not stretched, and it
  // keeps a 24-pixel margin plus 16 pixels at the bottom for the caption.
  const double s = std::min(width() - 2 * margin, height() - 2 * margin - 16) / span;
  const double cx = width() / 2.0, cy = (height() - 16) / 2.0;
  auto map = [&](const PlanePoint& p) {
    // Centres the points' bounding box on the drawing area. North is subtracted because screen y
    // grows downward, which keeps north up.
    return QPointF(cx + (p.e - (e0 + e1) / 2) * s, cy - (p.n - (n0 + n1) / 2) * s);
  };
  // Lines are drawn before ellipses and points, so markers sit on top. Flagged lines are red and 2
  // pixels wide.
  for (const auto& l : lines_) {
    QPen pen(l.flagged ? QColor(0xd0, 0x20, 0x20) : QColor(0x30, 0x50, 0x80), l.flagged ? 2 : 1);
    if (l.dashed) pen.setStyle(Qt::DashLine);
    g.setPen(pen);
    g.drawLine(map(l.a), map(l.b));
  }
  g.setPen(QPen(QColor(0x10, 0x80, 0x40), 1));
  for (const auto& e : ellipses_) {
    g.save();
    g.translate(map(e.centre));
    g.rotate(e.bearing - 90);  // the major axis along its bearing, clockwise from north
    // The radii in pixels are metres × factor_ × s, so with factor_ 0 each ellipse collapses to
    // its centre.
    g.drawEllipse(QPointF(0, 0), e.a * factor_ * s, e.b * factor_ * s);
    g.restore();
  }
  g.setPen(Qt::black);
  for (std::size_t i = 0; i < points_.size(); ++i) {
    const QPointF q = map(points_[i]);
    g.drawEllipse(q, 2.5, 2.5);
    // Labels are optional. When there are fewer labels than points, the later points are drawn
    // unlabelled.
    if (i < labels_.size()) g.drawText(q + QPointF(4, -4), qs(labels_[i]));
  }
}

}  // namespace surveyui

namespace {

// Returns "s" for every count but one, including zero: "0 things", "1 thing", "2 things".
QString plural(std::size_t n) { return n == 1 ? QString() : QStringLiteral("s"); }

// ---------------------------------------------------------------------------------------------
// Level booking

class LevelBooking : public QDialog {
 public:
  // Needs no survey context because it never reads or changes the job. It is seeded with an
  // example book and reduced at once, so the output is filled when the dialog opens.
  LevelBooking(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(LEVEL_TITLE));
    setObjectName(QStringLiteral("levelBooking"));
    auto* col = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    start_ = new QLineEdit(QStringLiteral("100.000"), this);
    close_ = new QLineEdit(this);
    km_ = new QLineEdit(this);
    c_ = new QLineEdit(QStringLiteral("12"), this);
    sheet_ = new QComboBox(this);
    sheet_->addItems({QStringLiteral("Height of collimation"), QStringLiteral("Rise & fall")});
    start_->setObjectName(QStringLiteral("startRl"));
    close_->setObjectName(QStringLiteral("closeRl"));
    km_->setObjectName(QStringLiteral("runKm"));
    sheet_->setObjectName(QStringLiteral("sheet"));
    form->addRow(QStringLiteral("Start RL"), start_);
    form->addRow(QStringLiteral("Closing RL"), close_);
    form->addRow(QStringLiteral("Sheet"), sheet_);
    form->addRow(QStringLiteral("Run length (km)"), km_);
    form->addRow(QStringLiteral("C (mm/√km)"), c_);
    col->addLayout(form);
    input_ = makeTable({QStringLiteral("Type"), QStringLiteral("Reading"), QStringLiteral("Station")}, 0, this);
    input_->setObjectName(QStringLiteral("readings"));
    // Seven example rows form two setups joined at the change point CP1, running from BM1 to BM2.
    const char* example[][3] = {{"BS", "1.500", "BM1"}, {"IS", "2.200", ""}, {"IS", "1.000", ""}, {"FS", "2.500", "CP1"},
                                {"BS", "1.800", "CP1"}, {"IS", "1.100", ""}, {"FS", "2.000", "BM2"}};
    input_->setRowCount(7);
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 3; ++c) setCell(input_, r, c, QString::fromUtf8(example[r][c]));
    col->addWidget(input_);
    auto* rowButtons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Add row"), this);
    auto* remove = new QPushButton(QStringLiteral("Remove row"), this);
    rowButtons->addWidget(add);
    rowButtons->addWidget(remove);
    rowButtons->addStretch();
    col->addLayout(rowButtons);
    output_ = makeTable({}, 0, this);
    output_->setObjectName(QStringLiteral("reduced"));
    output_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    col->addWidget(output_);
    sums_ = new QLabel(this);
    sums_->setObjectName(QStringLiteral("sums"));
    misclose_ = new QLabel(this);
    misclose_->setObjectName(QStringLiteral("misclose"));
    warnings_ = new QLabel(this);
    warnings_->setObjectName(QStringLiteral("warnings"));
    warnings_->setWordWrap(true);
    col->addWidget(sums_);
    col->addWidget(misclose_);
    col->addWidget(warnings_);
    // Appends an empty row. An empty row has no reading, so recompute skips it.
    connect(add, &QPushButton::clicked, this, [this] { input_->insertRow(input_->rowCount()); });
    connect(remove, &QPushButton::clicked, this, [this] {
      // Always leaves at least one row. It removes the current row, or the last row when nothing
      // is current.
      if (input_->rowCount() > 1) input_->removeRow(input_->currentRow() >= 0 ? input_->currentRow() : input_->rowCount() - 1);
    });
    // Any cell edit in the input table reduces the whole book again. The output table is separate,
    // so filling it does not trigger this.
    connect(input_, &QTableWidget::itemChanged, this, [this] { recompute(); });
    for (auto* e : {start_, close_, km_, c_}) connect(e, &QLineEdit::textChanged, this, [this] { recompute(); });
    connect(sheet_, &QComboBox::currentIndexChanged, this, [this] { recompute(); });
    recompute();
  }

  // Gathers the usable rows into readings, with rowOf recording each one's table row, then reduces
  // and rebuilds the output, the sums line, the misclose and the warnings.
  void recompute() {
    std::vector<survey::LevelReading> readings;
    std::vector<int> rowOf;
    for (int r = 0; r < input_->rowCount(); ++r) {
      // The type is matched after trimming and upper-casing, so " bs" counts as BS.
      const QString type = cellText(input_, r, 0).trimmed().toUpper();
      const auto v = fieldNum(cellText(input_, r, 1));
      // Rows with a blank or non-numeric reading are left out of the reduction.
      if (!v || (type != QLatin1String("BS") && type != QLatin1String("IS") && type != QLatin1String("FS"))) continue;
      // rowOf grows in step with readings, so rowOf[k] is the table row of reduced reading k.
      readings.push_back({type.toStdString(), *v, cellText(input_, r, 2).trimmed().toStdString()});
      rowOf.push_back(r);
    }
    survey::LevelLimits limits;
    // The run length is set only when it is numeric. C is set only when positive; otherwise
    // LevelLimits keeps its own values.
    if (auto k = fieldNum(km_->text())) limits.runKm = *k;
    if (auto c = fieldNum(c_->text()); c && *c > 0) limits.c = *c;
    // A blank or unreadable start falls back to 100.0, the field's initial text.
    const double start = fieldNum(start_->text()).value_or(100.0);
    // An empty or non-numeric closing RL leaves close unset, so the run has no closing check.
    OptNum close;
    if (auto c = fieldNum(close_->text())) close = *c;
    const auto res = survey::reduceLevelRun(readings, start, close, 0.001, limits);
    // Index 0 is the height of collimation sheet and index 1 is rise and fall. They differ only in
    // the middle columns.
    const bool hc = sheet_->currentIndex() == 0;
    QStringList heads = {QStringLiteral("Type"), QStringLiteral("Station"), QStringLiteral("Reading")};
    if (hc) heads << QStringLiteral("Collimation");
    else heads << QStringLiteral("Rise") << QStringLiteral("Fall");
    heads << QStringLiteral("RL");
    // clear() drops the old items and headers. The column count is set afresh because the two
    // sheets have 5 and 6 columns.
    output_->clear();
    output_->setColumnCount(heads.size());
    output_->setHorizontalHeaderLabels(heads);
    output_->setRowCount(static_cast<int>(res.rows.size()));
    for (int i = 0; i < static_cast<int>(res.rows.size()); ++i) {
      const auto& row = res.rows[i];
      int c = 0;
      setCell(output_, i, c++, qs(row.type), false);
      setCell(output_, i, c++, qs(row.station), false);
      setCell(output_, i, c++, fixed(row.reading, 3), false);
      if (hc) {
        setCell(output_, i, c++, fixed(row.collimation, 3), false);
      } else {
        // A row gets a rise or a fall only when the reduction gives one, and the other cell stays
        // blank.
        setCell(output_, i, c++, row.rise.has() ? fixed(row.rise.value(), 3) : QString(), false);
        setCell(output_, i, c++, row.fall.has() ? fixed(row.fall.value(), 3) : QString(), false);
      }
      setCell(output_, i, c++, fixed(row.rl, 3), false);
    }
    // ok picks the tick or the cross shown after the arithmetic check figures.
    sums_->setText(QStringLiteral("ΣBS %1 · ΣFS %2 · ΣRise %3 · ΣFall %4 · ΣBS − ΣFS %5 · ΣRise − ΣFall %6 · last − start %7 %8")
                       .arg(fixed(res.sumBS, 3), fixed(res.sumFS, 3), fixed(res.sumRise, 3), fixed(res.sumFall, 3),
                            fixed(res.bsMinusFs, 3), fixed(res.riseMinusFall, 3), fixed(res.lastMinusStart, 3),
                            res.ok ? QStringLiteral("✓") : QStringLiteral("✗")));
    if (res.misclose.has()) {
      QString t = QStringLiteral("Misclose %1 m (%2 mm)").arg(fixed(res.misclose.value(), 3), fixed(res.misclose.value() * 1000, 1));
      // within is set only when the limits give a verdict. Only then is the allowable shown,
      // converted from metres to millimetres.
      if (res.within)
        t += QStringLiteral(" %1 allowable %2 mm")
                 .arg(*res.within ? QStringLiteral("✓ within") : QStringLiteral("✗ outside"), fixed(res.allowable.value() * 1000, 1));
      misclose_->setText(t);
    } else {
      misclose_->setText(QString());
    }
    if (res.warnings.empty()) {
      warnings_->setText(QString());
    } else {
      QString t = QStringLiteral("%1 thing%2 to check in the book").arg(res.warnings.size()).arg(plural(res.warnings.size()));
      // A warning without a row, or with an index past rowOf, gets no "Row" prefix. The +1 makes
      // the shown row numbers start at 1.
      for (const auto& w : res.warnings) {
        t += QStringLiteral("\n");
        // The warning's row is its place in the reduced list; the calculator numbers its own rows.
        if (w.row && *w.row < rowOf.size()) t += QStringLiteral("Row %1: ").arg(rowOf[*w.row] + 1);
        t += qs(w.message);
      }
      t += QStringLiteral("\nNothing has been altered — these are for you to look at.");
      warnings_->setText(t);
    }
  }

 private:
  // All widgets are children of the dialog, so Qt deletes them with it.
  QLineEdit *start_, *close_, *km_, *c_;
  QComboBox* sheet_;
  QTableWidget *input_, *output_;
  QLabel *sums_, *misclose_, *warnings_;
};

// ---------------------------------------------------------------------------------------------
// Traverse adjustment

class TraverseAdjust : public QDialog {
 public:
  // The context is copied, so the dialog keeps its own job accessors and commit callback for its
  // whole life.
  TraverseAdjust(const SurveyContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
    setWindowTitle(QString::fromUtf8(TRAVERSE_ADJUST_TITLE));
    setObjectName(QStringLiteral("traverseAdjust"));
    auto* col = new QVBoxLayout(this);
    startLabel_ = new QLabel(this);
    col->addWidget(startLabel_);
    auto* grid = new QGridLayout;
    startE_ = new QLineEdit(this);
    startN_ = new QLineEdit(this);
    closeE_ = new QLineEdit(this);
    closeN_ = new QLineEdit(this);
    startE_->setObjectName(QStringLiteral("startE"));
    startN_->setObjectName(QStringLiteral("startN"));
    closeE_->setObjectName(QStringLiteral("closeE"));
    closeN_->setObjectName(QStringLiteral("closeN"));
    loop_ = new QCheckBox(QStringLiteral("Closed loop"), this);
    loop_->setObjectName(QStringLiteral("closedLoop"));
    loop_->setChecked(true);
    rule_ = new QComboBox(this);
    rule_->setObjectName(QStringLiteral("rule"));
    rule_->addItems({QStringLiteral("compass"), QStringLiteral("transit"), QStringLiteral("crandall")});
    grid->addWidget(new QLabel(QStringLiteral("Start E"), this), 0, 0);
    grid->addWidget(startE_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("N"), this), 0, 2);
    grid->addWidget(startN_, 0, 3);
    grid->addWidget(loop_, 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Close E"), this), 2, 0);
    grid->addWidget(closeE_, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("N"), this), 2, 2);
    grid->addWidget(closeN_, 2, 3);
    grid->addWidget(new QLabel(QStringLiteral("Rule"), this), 3, 0);
    grid->addWidget(rule_, 3, 1);
    col->addLayout(grid);
    legs_ = makeTable({QStringLiteral("Bearing (DDD.MMSS)"), QStringLiteral("Distance (m)"), QStringLiteral("Bearing")}, 2, this);
    legs_->setObjectName(QStringLiteral("legs"));
    col->addWidget(legs_);
    auto* rows = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Add leg"), this);
    auto* remove = new QPushButton(QStringLiteral("Remove leg"), this);
    rows->addWidget(add);
    rows->addWidget(remove);
    rows->addStretch();
    col->addLayout(rows);
    picture_ = new PlanPicture(this);
    col->addWidget(picture_, 1);
    preview_ = new QLabel(this);
    preview_->setObjectName(QStringLiteral("preview"));
    preview_->setWordWrap(true);
    col->addWidget(preview_);
    apply_ = new QPushButton(QStringLiteral("Adjust & add to plan"), this);
    apply_->setObjectName(QStringLiteral("apply"));
    apply_->setAutoDefault(false);
    col->addWidget(apply_);
    // The single selected point is station 0.
    if (ctx_.selectedPoints) {
      const auto sel = ctx_.selectedPoints();
      const Job job = ctx_.job();
      // Only exactly one selected point that exists in the job fills the start. The start fields
      // are then disabled so station 0 stays at that point's stored coordinates, and its id is
      // passed on as startPtId.
      if (sel.size() == 1)
        if (const Point* p = findPoint(*job, sel[0])) {
          startId_ = sel[0];
          startLabel_->setText(QStringLiteral("Pt %1 (E %2, N %3)").arg(qs(startId_), fixed(p->e, 3), fixed(p->n, 3)));
          startE_->setText(fixed(p->e, 3));
          startN_->setText(fixed(p->n, 3));
          startE_->setEnabled(false);
          startN_->setEnabled(false);
        }
    }
    connect(add, &QPushButton::clicked, this, [this] { legs_->insertRow(legs_->rowCount()); });
    connect(remove, &QPushButton::clicked, this, [this] {
      // Keeps at least one leg, removes the current row or the last one, and refreshes the preview
      // at once.
      if (legs_->rowCount() > 1) legs_->removeRow(legs_->currentRow() >= 0 ? legs_->currentRow() : legs_->rowCount() - 1);
      recompute();
    });
    connect(legs_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) {
      // Column 2 is the read-only bearing echo that input() writes itself, so edits there do not
      // start another recompute.
      if (it->column() != 2) recompute();
    });
    for (auto* e : {startE_, startN_, closeE_, closeN_}) connect(e, &QLineEdit::textChanged, this, [this] { recompute(); });
    connect(loop_, &QCheckBox::toggled, this, [this] { recompute(); });
    connect(rule_, &QComboBox::currentIndexChanged, this, [this] { recompute(); });
    connect(apply_, &QPushButton::clicked, this, [this] { applyNow(); });
    recompute();
  }

  // Returns the traverse to adjust, or nothing when any required value is missing. As a side
  // effect it rewrites the bearing echo column for every row.
  std::optional<survey::TraverseInput> input() {
    survey::TraverseInput in;
    const auto e = fieldNum(startE_->text()), n = fieldNum(startN_->text());
    if (!e || !n) return std::nullopt;
    // PlanePoint takes north first, then east.
    in.start = {*n, *e};
    in.startPtId = startId_;
    // Blocks itemChanged while the echo cells are rewritten. Without it each setCell would call
    // recompute, which calls input() again.
    const QSignalBlocker block(legs_);
    for (int r = 0; r < legs_->rowCount(); ++r) {
      const auto b = fieldNum(cellText(legs_, r, 0));
      const auto d = fieldNum(cellText(legs_, r, 1));
      // The echo shows the typed DDD.MMSS value converted and normalised. It appears even when the
      // distance is missing, and it is cleared when the bearing is not a number.
      setCell(legs_, r, 2, b ? qs(fmtDms(normaliseBearing(dmsToDeg(*b)), 0)) : QString(), false);
      // Rows without a numeric bearing, or without a distance greater than zero, are not legs. A
      // NaN distance is already excluded by fieldNum.
      if (!b || !d || !(*d > 0)) continue;
      in.legs.push_back({normaliseBearing(dmsToDeg(*b)), *d});
    }
    // An open traverse needs both closing coordinates. A closed loop leaves closeTo empty, so it
    // closes on the start.
    if (!loop_->isChecked()) {
      const auto ce = fieldNum(closeE_->text()), cn = fieldNum(closeN_->text());
      if (!ce || !cn) return std::nullopt;
      in.closeTo = PlanePoint{*cn, *ce};
    }
    // A start without any usable leg still yields nothing, which keeps Apply disabled.
    if (in.legs.empty()) return std::nullopt;
    // A rule name that ruleFromName does not recognise falls back to compass.
    in.rule = survey::ruleFromName(rule_->currentText().toStdString()).value_or(survey::AdjustRule::compass);
    return in;
  }

  void recompute() {
    // The close point is only editable for an open traverse.
    closeE_->setEnabled(!loop_->isChecked());
    closeN_->setEnabled(!loop_->isChecked());
    const auto in = input();
    // Apply is enabled exactly when input() produced a traverse, so applyNow's own check only
    // guards direct calls.
    apply_->setEnabled(in.has_value());
    if (!in) {
      preview_->setText(loop_->isChecked()
                            ? QStringLiteral("Enter a start, at least one leg (bearing + distance) to preview the misclose.")
                            : QStringLiteral("Enter a start, at least one leg (bearing + distance) and a close point to preview the misclose."));
      picture_->setContent({}, {}, {}, {}, QString());
      return;
    }
    const auto m = survey::traverseMisclose(in->start, in->legs, in->closeTo);
    // A non-finite precision ratio is shown as "exact" rather than as a ratio.
    const QString prec = std::isfinite(m.precisionRatio) ? QStringLiteral("1:") + fixed(m.precisionRatio, 0) : QStringLiteral("exact");
    preview_->setText(QStringLiteral("Misclose %1 m (ΔE %2, ΔN %3) · perimeter %4 m · precision %5")
                          .arg(fixed(m.miscloseMagnitude, 3), fixed(m.miscloseDE, 3), fixed(m.miscloseDN, 3),
                               fixed(m.perimeter, 3), prec));
    // The observed chain and the gap from where it ends to where it should.
    std::vector<PlanePoint> pts = {in->start};
    std::vector<PictureLine> lines;
    for (const auto& l : in->legs) {
      // Each station is the previous one carried by the observed bearing and distance, so the
      // picture shows the unadjusted chain.
      const PlanePoint next = polar(pts.back(), l.bearing, l.distance);
      lines.push_back({pts.back(), next});
      pts.push_back(next);
    }
    // The closing gap runs from the chain's end to the close point, or back to the start for a
    // loop. It is drawn flagged, in red, and dashed.
    lines.push_back({pts.back(), in->closeTo.value_or(in->start), true, true});
    // There are no labels and no ellipses here, so the picture's ellipse factor stays 0.
    picture_->setContent(pts, {}, lines, {}, QStringLiteral("misclose shown red"));
  }

  // Re-reads the fields rather than trusting the last preview. On success it commits the adjusted
  // job with its summary and closes the dialog; on an OperationError it stays open with the
  // message.
  void applyNow() {
    const auto in = input();
    if (!in) return;
    try {
      const auto r = survey::applyTraverseAdjustment(ctx_.job(), *in, *ctx_.clock);
      ctx_.commit(r.job, survey::traverseSummary(r.adjustment));
      accept();
    } catch (const OperationError& e) {
      preview_->setText(QString::fromUtf8(e.what()));
    }
  }

 private:
  SurveyContext ctx_;
  std::string startId_;
  QLabel *startLabel_, *preview_;
  QLineEdit *startE_, *startN_, *closeE_, *closeN_;
  QCheckBox* loop_;
  QComboBox* rule_;
  QTableWidget* legs_;
  PlanPicture* picture_;
  QPushButton* apply_;
};

// ---------------------------------------------------------------------------------------------
// Traverse computation

class TraverseCompute : public QDialog {
 public:
  // Defaults start at N 0, E 0, named A, with an initial bearing of 90°0′0″.
  TraverseCompute(const SurveyContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
    setWindowTitle(QString::fromUtf8(TRAVERSE_COMPUTE_TITLE));
    setObjectName(QStringLiteral("traverseCompute"));
    auto* col = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    n_ = new QLineEdit(QStringLiteral("0"), this);
    e_ = new QLineEdit(QStringLiteral("0"), this);
    name_ = new QLineEdit(QStringLiteral("A"), this);
    bd_ = new QLineEdit(QStringLiteral("90"), this);
    bm_ = new QLineEdit(QStringLiteral("0"), this);
    bs_ = new QLineEdit(QStringLiteral("0"), this);
    deflection_ = new QCheckBox(QStringLiteral("Deflection angles"), this);
    deflection_->setObjectName(QStringLiteral("deflection"));
    closeLoop_ = new QCheckBox(QStringLiteral("Close back to the start"), this);
    closeLoop_->setChecked(true);
    // Unlike the adjustment dialog, any non-empty selection fills the start, from the first
    // selected id that exists in the job. The start fields stay editable.
    if (ctx_.selectedPoints) {
      const auto sel = ctx_.selectedPoints();
      if (!sel.empty())
        if (const Point* p = findPoint(*ctx_.job(), sel[0])) {
          n_->setText(fixed(p->n, 3));
          e_->setText(fixed(p->e, 3));
          name_->setText(qs(sel[0]));
        }
    }
    grid->addWidget(new QLabel(QStringLiteral("Start N"), this), 0, 0);
    grid->addWidget(n_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("E"), this), 0, 2);
    grid->addWidget(e_, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Name"), this), 0, 4);
    grid->addWidget(name_, 0, 5);
    grid->addWidget(new QLabel(QStringLiteral("Initial bearing °"), this), 1, 0);
    grid->addWidget(bd_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("′"), this), 1, 2);
    grid->addWidget(bm_, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("″"), this), 1, 4);
    grid->addWidget(bs_, 1, 5);
    grid->addWidget(deflection_, 2, 0, 1, 3);
    grid->addWidget(closeLoop_, 2, 3, 1, 3);
    col->addLayout(grid);
    legs_ = makeTable({QStringLiteral("°"), QStringLiteral("′"), QStringLiteral("″"), QStringLiteral("R/L"),
                       QStringLiteral("Distance"), QStringLiteral("Zenith"), QStringLiteral("Name")},
                      4, this);
    legs_->setObjectName(QStringLiteral("legs"));
    // Seeds four 100 m legs named T1 to T4, turning R. The degree cell is blank on the first leg,
    // which reads as 0, and 90 on the others.
    for (int r = 0; r < 4; ++r) {
      setCell(legs_, r, 0, r ? QStringLiteral("90") : QString());
      setCell(legs_, r, 3, QStringLiteral("R"));
      setCell(legs_, r, 4, QStringLiteral("100"));
      setCell(legs_, r, 6, QStringLiteral("T%1").arg(r + 1));
    }
    col->addWidget(legs_);
    auto* add = new QPushButton(QStringLiteral("Add leg"), this);
    col->addWidget(add);
    result_ = makeTable({QStringLiteral("From"), QStringLiteral("To"), QStringLiteral("Bearing"), QStringLiteral("Distance"),
                         QStringLiteral("N"), QStringLiteral("E")},
                        0, this);
    result_->setObjectName(QStringLiteral("result"));
    result_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    col->addWidget(result_);
    misclose_ = new QLabel(this);
    misclose_->setObjectName(QStringLiteral("misclose"));
    col->addWidget(misclose_);
    auto* create = new QPushButton(QStringLiteral("Create stations"), this);
    create->setObjectName(QStringLiteral("create"));
    create->setAutoDefault(false);
    col->addWidget(create);
    connect(add, &QPushButton::clicked, this, [this] { legs_->insertRow(legs_->rowCount()); });
    // Every leg edit recomputes. The result table is separate, so filling it does not trigger
    // this.
    connect(legs_, &QTableWidget::itemChanged, this, [this] { recompute(); });
    for (auto* w : {n_, e_, name_, bd_, bm_, bs_}) connect(w, &QLineEdit::textChanged, this, [this] { recompute(); });
    connect(deflection_, &QCheckBox::toggled, this, [this] { recompute(); });
    connect(closeLoop_, &QCheckBox::toggled, this, [this] { recompute(); });
    connect(create, &QPushButton::clicked, this, [this] { createStations(); });
    recompute();
  }

  // Turns the leg rows and start fields into a computed traverse. Blank numeric cells count as 0,
  // except the distance, which decides whether a row is a leg.
  survey::FieldTraverse compute() {
    std::vector<survey::FieldLeg> legs;
    for (int r = 0; r < legs_->rowCount(); ++r) {
      const auto dist = fieldNum(cellText(legs_, r, 4));
      if (!dist) continue;  // a blank or non-numeric distance is no leg
      // Degrees, minutes and seconds are summed as decimal degrees. For example, 90, 30 and 36
      // give 90 + 0.5 + 0.01 = 90.51.
      const double a = fieldNum(cellText(legs_, r, 0)).value_or(0) + fieldNum(cellText(legs_, r, 1)).value_or(0) / 60 +
                       fieldNum(cellText(legs_, r, 2)).value_or(0) / 3600;
      survey::FieldLeg l;
      // In deflection mode an L in the R/L column makes the angle negative, and anything else is
      // taken as right. Otherwise the angle is used as an angle right and the R/L column is
      // ignored.
      if (deflection_->isChecked())
        l.deflectionDeg = cellText(legs_, r, 3).trimmed().toUpper() == QLatin1String("L") ? -a : a;
      else
        l.angleRight = a;
      l.distance = *dist;
      // A zenith is set only when one is typed. It is read as DDD.MMSS.
      if (auto z = fieldNum(cellText(legs_, r, 5))) l.zenith = dmsToDeg(*z);
      l.name = cellText(legs_, r, 6).trimmed().toStdString();
      legs.push_back(l);
    }
    // A blank or unreadable start reads as 0.
    const PlanePoint start{fieldNum(n_->text()).value_or(0), fieldNum(e_->text()).value_or(0)};
    const double brg = bearingFromFields(fieldNum(bd_->text()).value_or(0), fieldNum(bm_->text()).value_or(0),
                                         fieldNum(bs_->text()).value_or(0));
    // When the loop box is ticked the start itself is given as the close point, so a misclose is
    // measured back to it.
    return survey::computeTraverse(start, name_->text().trimmed().toStdString(), brg, legs,
                                   closeLoop_->isChecked() ? std::optional<PlanePoint>(start) : std::nullopt);
  }

  void recompute() {
    const auto t = compute();
    // Result row i is leg i, and its coordinates are stations[i + 1], the leg's far end, because
    // stations[0] is the start.
    result_->setRowCount(static_cast<int>(t.legs.size()));
    for (int i = 0; i < static_cast<int>(t.legs.size()); ++i) {
      setCell(result_, i, 0, qs(t.legs[i].from), false);
      setCell(result_, i, 1, qs(t.legs[i].to), false);
      setCell(result_, i, 2, qs(fmtAng(t.legs[i].bearing)), false);
      setCell(result_, i, 3, fixed(t.legs[i].distance, 3), false);
      setCell(result_, i, 4, fixed(t.stations[i + 1].n, 3), false);
      setCell(result_, i, 5, fixed(t.stations[i + 1].e, 3), false);
    }
    if (t.misclose) {
      // The linear misclose is shown to 4 decimals, against 3 for coordinates.
      QString s = QStringLiteral("Misclose: %1 m @ %2").arg(fixed(t.misclose->linear, 4), qs(fmtAng(t.misclose->bearing)));
      // Without a closure ratio the text says "exact" instead.
      s += t.misclose->ratio.has() ? QStringLiteral(" · closure 1 in %1").arg(qs(formatFixedGrouped(t.misclose->ratio.value(), 0)))
                                   : QStringLiteral(" · exact");
      misclose_->setText(s);
    } else {
      misclose_->setText(QString());
    }
  }

  // Adds every computed station after the start as a point coded TRAV, in one commit. The start is
  // skipped because it is the given point. The dialog stays open.
  void createStations() {
    const auto t = compute();
    if (t.stations.size() < 2) {
      ctx_.status("No stations to create.");
      return;
    }
    Project p = *ctx_.job();
    std::size_t k = 0;
    for (std::size_t i = 1; i < t.stations.size(); ++i) {
      std::string id = t.stations[i].name;
      // An empty name, or one already in the job, is replaced by nextPointId. p.points grows on
      // each pass, so later stations are checked against ones added earlier in this loop as well.
      if (id.empty() || findPoint(p, id)) id = nextPointId(p.points);
      Point q;
      q.pt = Str(id);
      q.n = t.stations[i].n;
      q.e = t.stations[i].e;
      q.code = Str("TRAV");
      // push_back returns the extended list, which is assigned back to p.points.
      p.points = p.points.push_back(std::move(q));
      ++k;
    }
    // k counts the stations added, for the status text.
    ctx_.commit(makeJob(std::move(p)), "Created " + std::to_string(k) + " traverse station(s).");
  }

 private:
  SurveyContext ctx_;
  QLineEdit *n_, *e_, *name_, *bd_, *bm_, *bs_;
  QCheckBox *deflection_, *closeLoop_;
  QTableWidget *legs_, *result_;
  QLabel* misclose_;
};

// ---------------------------------------------------------------------------------------------
// Resection

class Resection : public QDialog {
 public:
  // Offers the job's points in three editable combo boxes. Nothing is computed until Resect is
  // pressed.
  Resection(const SurveyContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
    setWindowTitle(QString::fromUtf8(RESECTION_TITLE));
    setObjectName(QStringLiteral("resection"));
    auto* col = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    const Job job = ctx_.job();
    for (int i = 0; i < 3; ++i) {
      pts_[i] = new QComboBox(this);
      pts_[i]->setObjectName(QStringLiteral("known%1").arg(i + 1));
      pts_[i]->setEditable(true);
      int shown = 0;
      for (const Point& p : job->points) {
        // A long job stops filling the list after 5000 points.
        if (++shown > 5000) break;  // a long job: type the id instead
        pts_[i]->addItem(qs(p.pt.str()));
      }
      // Preselects the i-th point, or the last one when the job has fewer. An empty job gives −1,
      // which means no selection.
      pts_[i]->setCurrentIndex(std::min(i, pts_[i]->count() - 1));
      dirs_[i] = new QLineEdit(this);
      dirs_[i]->setObjectName(QStringLiteral("direction%1").arg(i + 1));
      grid->addWidget(new QLabel(QStringLiteral("Known %1").arg(i + 1), this), i, 0);
      grid->addWidget(pts_[i], i, 1);
      grid->addWidget(new QLabel(QStringLiteral("Direction (DDD.MMSS)"), this), i, 2);
      grid->addWidget(dirs_[i], i, 3);
    }
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("stationName"));
    grid->addWidget(new QLabel(QStringLiteral("Station name"), this), 3, 0);
    grid->addWidget(name_, 3, 1);
    col->addLayout(grid);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("message"));
    message_->setWordWrap(true);
    col->addWidget(message_);
    auto* go = new QPushButton(QStringLiteral("Resect"), this);
    go->setObjectName(QStringLiteral("apply"));
    go->setAutoDefault(false);
    col->addWidget(go);
    connect(go, &QPushButton::clicked, this, [this] { applyNow(); });
  }

  // Checks all three rows before resecting. Every check failure shows the same prompt and returns
  // without calling applyResection.
  void applyNow() {
    const Job job = ctx_.job();
    PlanePoint c[3];
    double d[3];
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) {
      const std::string id = pts_[i]->currentText().trimmed().toStdString();
      const Point* p = findPoint(*job, id);
      const auto v = fieldNum(dirs_[i]->text());
      // A point missing from the job, a non-numeric direction, or an id already used in an earlier
      // row stops the resection.
      if (!p || !v || std::find(ids.begin(), ids.end(), id) != ids.end()) {
        message_->setText(QStringLiteral("Choose three distinct known points and the direction observed to each."));
        return;
      }
      ids.push_back(id);
      // Known coordinates go in north, east order to match PlanePoint.
      c[i] = {p->n, p->e};
      d[i] = normaliseBearing(dmsToDeg(*v));
    }
    try {
      // The station name is passed as typed, without the trimming applied to the ids.
      const auto r = survey::applyResection(job, c, d, name_->text().toStdString());
      const std::string s =
          "Resected station " + r.id + " at E " + formatFixed(r.station.e, 3) + ", N " + formatFixed(r.station.n, 3) + ".";
      // On success the job is committed and the same text is shown, but the dialog stays open for
      // another resection.
      ctx_.commit(r.job, s);
      message_->setText(qs(s));
    } catch (const OperationError& e) {
      message_->setText(QString::fromUtf8(e.what()));
    }
  }

 private:
  SurveyContext ctx_;
  QComboBox* pts_[3];
  QLineEdit* dirs_[3];
  QLineEdit* name_;
  QLabel* message_;
};

// ---------------------------------------------------------------------------------------------
// Reduce observation

const char* CURVATURE_ON_NOTE =
    "Adds (1−k)d²/2R to each trig height (k = 0.13) — 0.1 mm at 50 m, 17 mm at 500 m. Turn it OFF only if the "
    "instrument or the field software already applied it.";
// The checkbox handler swaps between these two notes, so the note always describes the current
// setting.
const char* CURVATURE_OFF_NOTE = "OFF — trig heights are taken as pure geometry, so a long sight reads low.";

class ReduceObservation : public QDialog {
 public:
  ReduceObservation(const SurveyContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
    setWindowTitle(QString::fromUtf8(REDUCE_TITLE));
    setObjectName(QStringLiteral("reduceObservation"));
    auto* col = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    station_ = new QComboBox(this);
    station_->setObjectName(QStringLiteral("station"));
    station_->setEditable(true);
    int shown = 0;
    for (const Point& p : ctx_.job()->points) {
      if (++shown > 5000) break;
      station_->addItem(qs(p.pt.str()));
    }
    // No station starts selected, so the first preview asks for one.
    station_->setCurrentIndex(-1);
    stationInfo_ = new QLabel(this);
    hi_ = new QLineEdit(QStringLiteral("0"), this);
    orient_ = new QLineEdit(QStringLiteral("0"), this);
    dir_ = new QLineEdit(this);
    sd_ = new QLineEdit(this);
    zen_ = new QLineEdit(this);
    ht_ = new QLineEdit(QStringLiteral("0"), this);
    id_ = new QLineEdit(this);
    id_->setPlaceholderText(QStringLiteral("(auto)"));
    const char* names[] = {"hi", "orientation", "direction", "slope", "zenith", "targetHeight", "pointId"};
    QLineEdit* edits[] = {hi_, orient_, dir_, sd_, zen_, ht_, id_};
    // names and edits pair by index, seven each, so the two arrays must stay in step.
    for (int i = 0; i < 7; ++i) edits[i]->setObjectName(QString::fromLatin1(names[i]));
    form->addRow(QStringLiteral("Station"), station_);
    form->addRow(QString(), stationInfo_);
    form->addRow(QStringLiteral("Instrument height"), hi_);
    form->addRow(QStringLiteral("Orientation (DDD.MMSS)"), orient_);
    form->addRow(QStringLiteral("Horizontal direction (DDD.MMSS)"), dir_);
    form->addRow(QStringLiteral("Slope distance"), sd_);
    form->addRow(QStringLiteral("Zenith (DDD.MMSS)"), zen_);
    form->addRow(QStringLiteral("Target height"), ht_);
    form->addRow(QStringLiteral("New point id"), id_);
    col->addLayout(form);
    curv_ = new QCheckBox(QStringLiteral("Correct trig heights for earth curvature & refraction"), this);
    curv_->setObjectName(QStringLiteral("curvature"));
    curv_->setChecked(true);
    note_ = new QLabel(QString::fromUtf8(CURVATURE_ON_NOTE), this);
    note_->setWordWrap(true);
    col->addWidget(curv_);
    col->addWidget(note_);
    preview_ = new QLabel(this);
    preview_->setObjectName(QStringLiteral("preview"));
    preview_->setWordWrap(true);
    col->addWidget(preview_);
    apply_ = new QPushButton(QStringLiteral("Reduce & add point"), this);
    apply_->setObjectName(QStringLiteral("apply"));
    apply_->setAutoDefault(false);
    col->addWidget(apply_);
    // The combo box is editable, so typing an id refreshes the preview as well as choosing from
    // the list.
    connect(station_, &QComboBox::currentTextChanged, this, [this] { recompute(); });
    for (auto* e : edits) connect(e, &QLineEdit::textChanged, this, [this] { recompute(); });
    // Swaps the note to match the setting before recomputing, so the preview reflects the new
    // correction.
    connect(curv_, &QCheckBox::toggled, this, [this](bool on) {
      note_->setText(QString::fromUtf8(on ? CURVATURE_ON_NOTE : CURVATURE_OFF_NOTE));
      recompute();
    });
    connect(apply_, &QPushButton::clicked, this, [this] { applyNow(); });
    recompute();
  }

  // Builds the setup and raw observation from the fields, or returns nothing when the station,
  // direction, slope distance or zenith is missing. It also refreshes the station line as a side
  // effect.
  std::optional<std::pair<survey::Setup, survey::RawObservation>> inputs() {
    const Job job = ctx_.job();
    const Point* p = findPoint(*job, station_->currentText().trimmed().toStdString());
    // The station's RL is shown only when the point has a stored height.
    stationInfo_->setText(p ? QStringLiteral("E %1, N %2%3")
                                  .arg(fixed(p->e, 2), fixed(p->n, 2),
                                       storedZ(*p).has() ? QStringLiteral(", RL ") + fixed(storedZ(*p).value(), 2) : QString())
                            : QString());
    const auto dir = fieldNum(dir_->text()), sd = fieldNum(sd_->text()), zen = fieldNum(zen_->text());
    // The slope distance must be greater than zero. Instrument height, orientation and target
    // height default to 0 when blank.
    if (!p || !dir || !sd || !(*sd > 0) || !zen) return std::nullopt;
    survey::Setup s;
    // The setup takes the station's stored height, which may be empty.
    s.n = p->n, s.e = p->e, s.level = storedZ(*p);
    s.instrumentHeight = fieldNum(hi_->text()).value_or(0);
    s.orientation = dmsToDeg(fieldNum(orient_->text()).value_or(0));
    s.curvatureRefraction = curv_->isChecked();
    survey::RawObservation o;
    o.horizontalDir = dmsToDeg(*dir);
    o.slopeDist = *sd;
    o.zenith = dmsToDeg(*zen);
    o.targetHeight = fieldNum(ht_->text()).value_or(0);
    return std::make_pair(s, o);
  }

  void recompute() {
    const auto in = inputs();
    apply_->setEnabled(in.has_value());
    if (!in) {
      preview_->setText(QStringLiteral("Select a station and enter direction, slope distance and zenith to preview the reduced point."));
      return;
    }
    // reduceObservation gives either a shot or an error text, and the error text is shown in place
    // of a preview.
    const auto r = survey::reduceObservation(in->first, in->second);
    if (!r.shot) {
      preview_->setText(qs(r.error));
      return;
    }
    QString t = QStringLiteral("Target E %1, N %2").arg(fixed(r.shot->e, 3), fixed(r.shot->n, 3));
    // An RL appears only when the reduced shot has one.
    if (r.shot->level.has()) t += QStringLiteral(" · RL %1").arg(fixed(r.shot->level.value(), 3));
    t += QStringLiteral(" · HD %1 m").arg(fixed(r.shot->horizontalDist, 3));
    // curvRefr is in metres and is shown in millimetres.
    if (in->first.curvatureRefraction) t += QStringLiteral(" · c&r %1 mm").arg(fixed(r.shot->curvRefr * 1000, 1));
    preview_->setText(t);
  }

  // The id field's text is passed through as typed, blank included. On success the job is
  // committed and the message is shown, and the dialog stays open.
  void applyNow() {
    const auto in = inputs();
    if (!in) return;
    try {
      const auto r = survey::applyObservationReduction(ctx_.job(), in->first, in->second, id_->text().toStdString());
      std::string s = "Reduced shot to point " + r.id + " at E " + formatFixed(r.shot.e, 3) + ", N " + formatFixed(r.shot.n, 3);
      if (r.shot.level.has()) s += ", RL " + formatFixed(r.shot.level.value(), 3);
      ctx_.commit(r.job, s + ".");
      preview_->setText(qs(s + "."));
    } catch (const OperationError& e) {
      preview_->setText(QString::fromUtf8(e.what()));
    }
  }

 private:
  SurveyContext ctx_;
  QComboBox* station_;
  QLabel *stationInfo_, *note_, *preview_;
  QLineEdit *hi_, *orient_, *dir_, *sd_, *zen_, *ht_, *id_;
  QCheckBox* curv_;
  QPushButton* apply_;
};

}  // namespace

// The context is ignored because level booking works only on its own table.
QDialog* makeLevelBooking(const SurveyContext&, QWidget* parent) { return new LevelBooking(parent); }
QDialog* makeTraverseAdjustment(const SurveyContext& ctx, QWidget* parent) { return new TraverseAdjust(ctx, parent); }
QDialog* makeTraverseComputation(const SurveyContext& ctx, QWidget* parent) { return new TraverseCompute(ctx, parent); }
QDialog* makeResection(const SurveyContext& ctx, QWidget* parent) { return new Resection(ctx, parent); }
QDialog* makeReduceObservation(const SurveyContext& ctx, QWidget* parent) { return new ReduceObservation(ctx, parent); }

// Adds a drop-down Survey button to the bar and fills its menu. The menu is a child of the button
// and is returned to the caller.
QMenu* installSurveyMenu(QWidget* parent, QBoxLayout* bar, SurveyContext ctx) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QStringLiteral("surveyButton"));
  button->setText(QStringLiteral("Survey \u25BE"));
  button->setToolTip(QStringLiteral("Fieldbook reduction, levelling, traverses and network adjustment"));
  // With InstantPopup a click opens the menu straight away instead of running a default action.
  button->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(button);
  menu->setObjectName(QStringLiteral("surveyMenu"));
  button->setMenu(menu);
  bar->addWidget(button);
  using Maker = QDialog* (*)(const SurveyContext&, QWidget*);
  // Each entry pairs a menu label with a factory of the Maker signature. Menu order follows this
  // array.
  const std::pair<const char*, Maker> items[] = {
      {"Raw data editor (observation fieldbook)…", makeRawDataEditor},
      {"Reduce observation…", makeReduceObservation},
      {"Level booking…", makeLevelBooking},
      {"Traverse adjustment…", makeTraverseAdjustment},
      {"Traverse computation (angles & distances)…", makeTraverseComputation},
      {"Resection (free station)…", makeResection},
      {"Network adjustment (least squares)…", makeNetworkAdjustment},
  };
  for (const auto& [label, make] : items) {
    QAction* a = menu->addAction(QString::fromUtf8(label));
    // The lambda copies ctx and the factory, so each click builds a fresh dialog. WA_DeleteOnClose
    // frees it when closed, and show() keeps it modeless, so several dialogs can be open at once.
    QObject::connect(a, &QAction::triggered, parent, [parent, ctx, make = make] {
      QDialog* d = make(ctx, parent);
      d->setAttribute(Qt::WA_DeleteOnClose, true);
      d->show();
    });
  }
  return menu;
}

}  // namespace varnel
