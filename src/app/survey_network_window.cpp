// The network adjustment window and the raw data editor.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

#include "app/survey_widgets.h"
#include "app/survey_windows.h"
#include "geodesy/crs.h"
#include "geodesy/geocentric.h"
#include "geom/angles.h"
#include "model/operation_error.h"
#include "survey/fieldbook.h"
#include "survey/network_job.h"

namespace varnel {
using namespace surveyui;

namespace {

// Returns the English plural suffix for a count: 1 gives an empty string, so 0 gives "0 shots" and
// 1 gives "1 shot".
QString plural(std::size_t n) { return n == 1 ? QString() : QStringLiteral("s"); }

// ---------------------------------------------------------------------------------------------
// Network adjustment

struct KindLabel {
  // Pairs an observation kind with the text shown in the kind combo box.
  survey::ObsKind kind;
  const char* label;
};
// The label is both what the user sees and the key kindAt matches the combo text against, so every
// label here must be distinct.
const KindLabel kKinds[] = {{survey::ObsKind::distance, "Distance"},   {survey::ObsKind::slope, "Slope dist"},
                            {survey::ObsKind::bearing, "Bearing"},     {survey::ObsKind::direction, "Direction"},
                            {survey::ObsKind::angle, "Angle"},         {survey::ObsKind::zenith, "Zenith"},
                            {survey::ObsKind::height, "Height diff"},  {survey::ObsKind::vector, "GNSS vector"}};

// Kinds offered for the dimension combo's index: 0 (levelling) gives height differences only, 1
// (2D) gives the four horizontal kinds, and any other index gives all eight. The order is the
// combo order, and the first entry is what dimensionChanged falls back to.
std::vector<survey::ObsKind> offered(int dimension) {
  using K = survey::ObsKind;
  if (dimension == 0) return {K::height};
  if (dimension == 1) return {K::distance, K::bearing, K::direction, K::angle};
  return {K::distance, K::slope, K::bearing, K::direction, K::angle, K::zenith, K::height, K::vector};
}

// Linear search of kKinds; a kind not in the table is labelled "Distance".
const char* labelOf(survey::ObsKind k) {
  for (const auto& x : kKinds)
    if (x.kind == k) return x.label;
  return "Distance";
}

// Column indices of the observation table, in the same order as the headers given in the
// constructor; cCount equals the number of columns, nine.
enum Col { cKind, cSetup, cFrom, cTo, cValue, cValue2, cValue3, cSd, cFrame, cCount };

// What prepare() gathers from the two tables; the adjustment is run from its input member.
struct Prepared {
  std::vector<survey::NetStation> fixed, approx;
  std::vector<survey::Net3Obs> obs;
  survey::NetworkInput input;
  std::vector<std::string> datumSet;
};

struct Outcome {
  std::optional<survey::Network3DAdjustment> adj;
};

// Dialog that collects held control and observations, previews the adjustment after every edit,
// and on Apply reruns the adjustment from the current tables and hands the new job to ctx_.commit.
class NetworkWindow : public QDialog {
 public:
  // Controls are built first and signals connected last, so filling the tables during construction
  // causes no recompute; the closing dimensionChanged call makes the first one.
  NetworkWindow(const SurveyContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
    setWindowTitle(QString::fromUtf8(NETWORK_TITLE));
    setObjectName(QStringLiteral("networkAdjustment"));
    resize(900, 700);
    auto* col = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    dimension_ = new QComboBox(this);
    dimension_->setObjectName(QStringLiteral("dimension"));
    dimension_->addItems({QStringLiteral("1D levelling"), QStringLiteral("2D horizontal"), QStringLiteral("3D")});
    // Index 2 is 3D, which offers every observation kind.
    dimension_->setCurrentIndex(2);
    top->addWidget(new QLabel(QStringLiteral("Dimensions"), this));
    top->addWidget(dimension_);
    top->addStretch();
    col->addLayout(top);

    heldNote_ = new QLabel(this);
    heldNote_->setObjectName(QStringLiteral("heldNote"));
    col->addWidget(heldNote_);
    // Held table columns: a check box to hold the point, its id, and a known RL used only in
    // levelling.
    held_ = makeTable({QStringLiteral("Held"), QStringLiteral("Point"), QStringLiteral("Known RL")}, 0, this);
    held_->setObjectName(QStringLiteral("held"));
    held_->setMaximumHeight(160);
    col->addWidget(held_);
    // Every point of a small job is listed to toggle; a large job lists the first thousand and
    // takes more by typing an id into the empty last row.
    const Job job = ctx_.job();
    // A job of 2500 points lists 1000 rows plus one blank row, 1001 in all; a job of 12 points
    // lists 12 plus the blank row.
    const int listed = static_cast<int>(std::min<std::size_t>(job->points.size(), 1000));
    held_->setRowCount(listed + 1);
    for (int r = 0; r < listed; ++r) addHeldRow(r, qs(job->points[r].pt.str()));
    addHeldRow(listed, QString());

    obs_ = makeTable({QStringLiteral("Kind"), QStringLiteral("Setup"), QStringLiteral("From"), QStringLiteral("To"),
                      QStringLiteral("Value"), QStringLiteral("Value 2"), QStringLiteral("Value 3"), QStringLiteral("SD"),
                      QStringLiteral("Frame")},
                     0, this);
    obs_->setObjectName(QStringLiteral("observations"));
    col->addWidget(obs_, 1);
    auto* rows = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Add observation"), this);
    add->setAutoDefault(false);
    rows->addWidget(add);
    rows->addStretch();
    col->addLayout(rows);
    // Two empty rows to start; addObsRow reads dimension_, which already exists here, to choose
    // the kinds it offers.
    addObsRow();
    addObsRow();

    auto* opts = new QHBoxLayout;
    robust_ = new QCheckBox(QStringLiteral("Robust (iteratively down-weight outliers — Huber)"), this);
    robust_->setObjectName(QStringLiteral("robust"));
    curvature_ = new QCheckBox(QStringLiteral("Correct zenith sights for earth curvature & refraction"), this);
    curvature_->setObjectName(QStringLiteral("curvature"));
    curvature_->setChecked(true);
    // The refraction coefficient; prepare falls back to the same 0.13 when this text is blank or
    // out of range.
    k_ = new QLineEdit(QStringLiteral("0.13"), this);
    k_->setObjectName(QStringLiteral("k"));
    k_->setMaximumWidth(60);
    opts->addWidget(robust_);
    opts->addWidget(curvature_);
    opts->addWidget(k_);
    opts->addStretch();
    col->addLayout(opts);

    picture_ = new PlanPicture(this);
    picture_->setMinimumHeight(220);
    col->addWidget(picture_, 1);
    preview_ = new QLabel(this);
    preview_->setObjectName(QStringLiteral("preview"));
    preview_->setWordWrap(true);
    col->addWidget(preview_);
    auto* buttons = new QHBoxLayout;
    apply_ = new QPushButton(QStringLiteral("Apply"), this);
    apply_->setObjectName(QStringLiteral("apply"));
    report_ = new QPushButton(QStringLiteral("Export report"), this);
    report_->setObjectName(QStringLiteral("exportReport"));
    apply_->setAutoDefault(false);
    report_->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(report_);
    buttons->addWidget(apply_);
    col->addLayout(buttons);

    connect(add, &QPushButton::clicked, this, [this] { addObsRow(); });
    // Every input that feeds prepare() triggers a fresh preview.
    connect(dimension_, &QComboBox::currentIndexChanged, this, [this] { dimensionChanged(); });
    connect(held_, &QTableWidget::itemChanged, this, [this] { recompute(); });
    connect(obs_, &QTableWidget::itemChanged, this, [this] { recompute(); });
    connect(robust_, &QCheckBox::toggled, this, [this] { recompute(); });
    connect(curvature_, &QCheckBox::toggled, this, [this] { recompute(); });
    connect(k_, &QLineEdit::textChanged, this, [this] { recompute(); });
    connect(apply_, &QPushButton::clicked, this, [this] { applyNow(); });
    connect(report_, &QPushButton::clicked, this, [this] { exportReport(); });
    dimensionChanged();
  }

  // Signals are blocked while the three cells are set, so building a row never emits itemChanged
  // and never recomputes. The hold check box starts unchecked.
  void addHeldRow(int r, const QString& id) {
    const QSignalBlocker b(held_);
    auto* check = new QTableWidgetItem;
    check->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    check->setCheckState(Qt::Unchecked);
    held_->setItem(r, 0, check);
    setCell(held_, r, 1, id, id.isEmpty());
    auto* rl = new QTableWidgetItem;
    rl->setToolTip(QStringLiteral("Known RL of this benchmark. Blank uses the point's own height."));
    held_->setItem(r, 2, rl);
  }

  // Appends a row whose kind combo offers the kinds of the current dimension (3D when dimension_
  // is not yet built). Frame index 0 is NEU and 1 is ECEF, which prepare tests by index. Both
  // combos are cell widgets, whose changes do not emit itemChanged, so each gets its own recompute
  // connection.
  void addObsRow() {
    const int r = obs_->rowCount();
    obs_->insertRow(r);
    auto* kind = new QComboBox(obs_);
    for (auto k : offered(dimension_ ? dimension_->currentIndex() : 2)) kind->addItem(QString::fromUtf8(labelOf(k)));
    obs_->setCellWidget(r, cKind, kind);
    auto* frame = new QComboBox(obs_);
    frame->addItems({QStringLiteral("NEU"), QStringLiteral("ECEF")});
    obs_->setCellWidget(r, cFrame, frame);
    connect(kind, &QComboBox::currentIndexChanged, this, [this] { recompute(); });
    connect(frame, &QComboBox::currentIndexChanged, this, [this] { recompute(); });
  }

  // Rebuilds each row's kind list for the new dimension, keeping the old kind where it is still
  // offered; the combo's signals are blocked so the rows cause one recompute at the end, not one
  // each.
  void dimensionChanged() {
    const auto kinds = offered(dimension_->currentIndex());
    for (int r = 0; r < obs_->rowCount(); ++r) {
      auto* box = static_cast<QComboBox*>(obs_->cellWidget(r, cKind));
      const QString was = box->currentText();
      const QSignalBlocker b(box);
      box->clear();
      for (auto k : kinds) box->addItem(QString::fromUtf8(labelOf(k)));
      // A row of a kind no longer offered becomes the first offered kind.
      const int keep = box->findText(was);
      box->setCurrentIndex(keep >= 0 ? keep : 0);
    }
    // The known RL column applies only to levelling; the curvature check box and k field are
    // hidden there because levelling offers no zenith sights.
    held_->setColumnHidden(2, dimension_->currentIndex() != 0);
    const bool zenithShown = dimension_->currentIndex() != 0;
    curvature_->setVisible(zenithShown);
    k_->setVisible(zenithShown);
    recompute();
  }

  // Reads a row's kind back by matching its combo text to the kKinds labels; no match gives
  // distance.
  survey::ObsKind kindAt(int r) const {
    const QString t = static_cast<QComboBox*>(obs_->cellWidget(r, cKind))->currentText();
    for (const auto& x : kKinds)
      if (t == QString::fromUtf8(x.label)) return x.kind;
    return survey::ObsKind::distance;
  }

  // Builds the adjustment input from the tables, silently skipping any row that cannot form an
  // observation, so half-typed rows never stop a preview.
  Prepared prepare() const {
    Prepared p;
    const Job job = ctx_.job();
    for (int r = 0; r < held_->rowCount(); ++r) {
      const QTableWidgetItem* c = held_->item(r, 0);
      const std::string id = cellText(held_, r, 1).trimmed().toStdString();
      // A held row counts only when its box is checked and its id is non-blank, including the
      // blank row once an id is typed.
      if (!c || c->checkState() != Qt::Checked || id.empty()) continue;
      p.input.fixedIds.push_back(id);
      // In levelling a known RL is recorded only when it parses; a blank or unreadable RL adds no
      // entry to fixedHeights.
      if (dimension_->currentIndex() == 0)
        if (auto rl = fieldNum(cellText(held_, r, 2))) p.input.fixedHeights[id] = *rl;
    }
    // The zone comes from the job's CRS and is used only to reduce ECEF vectors.
    const int zone = mgaZoneFromCrs(job->crs.view());
    for (int r = 0; r < obs_->rowCount(); ++r) {
      survey::Net3Obs o;
      o.kind = kindAt(r);
      o.from = cellText(obs_, r, cFrom).trimmed().toStdString();
      o.to = cellText(obs_, r, cTo).trimmed().toStdString();
      // Rows with a missing end, or the same point at both ends, are left out.
      if (o.from.empty() || o.to.empty() || o.from == o.to) continue;
      if (o.kind == survey::ObsKind::angle) {
        o.at = cellText(obs_, r, cSetup).trimmed().toStdString();
        // An angle also needs a setup point different from both ends.
        if (o.at.empty() || o.at == o.from || o.at == o.to) continue;
      }
      const auto v1 = fieldNum(cellText(obs_, r, cValue));
      if (!v1) continue;
      if (o.kind == survey::ObsKind::vector) {
        const auto v2 = fieldNum(cellText(obs_, r, cValue2)), v3 = fieldNum(cellText(obs_, r, cValue3));
        if (!v2 || !v3) continue;
        const bool ecef = static_cast<QComboBox*>(obs_->cellWidget(r, cFrame))->currentIndex() == 1;
        if (ecef) {
          // An ECEF vector is reduced at the from point's coordinates, so a from id not in the job
          // drops the row.
          const Point* base = findPoint(*job, o.from);
          if (!base) continue;
          const auto b = reduceGnssBaseline(base->n, base->e, zone, Ecef{*v1, *v2, *v3});
          o.dn = b.dn, o.de = b.de, o.du = b.du;
        } else {
          // NEU values are read in the column order E, N, U, not N, E, U.
          o.de = *v1, o.dn = *v2, o.du = *v3;  // entered ΔE, ΔN, ΔU
        }
      } else if (survey::isAngular(o.kind)) {
        // Angular values are typed as packed DMS and stored as normalised decimal degrees.
        o.value = normaliseBearing(dmsToDeg(*v1));
      } else {
        o.value = *v1;
        // The negated test also drops NaN, so a distance or slope must be a positive number to be
        // kept.
        if ((o.kind == survey::ObsKind::distance || o.kind == survey::ObsKind::slope) && !(*v1 > 0)) continue;
      }
      // A blank, zero or negative SD leaves the observation's default SD in place.
      if (auto sd = fieldNum(cellText(obs_, r, cSd)); sd && *sd > 0) o.sd = *sd;
      p.input.observations.push_back(o);
    }
    p.input.robust = robust_->isChecked();
    p.input.curvatureRefraction = curvature_->isChecked();
    const auto k = fieldNum(k_->text());
    // Accepted only in [0, 1): "0.07" gives 0.07, while "1.2", "-0.1" or blank give 0.13.
    p.input.refractionCoefficient = k && *k >= 0 && *k < 1 ? *k : 0.13;
    return p;
  }

  // Apply and Export stay disabled until a preview result arrives. Fewer than three points or no
  // usable observation gives a hint and no adjustment run.
  void recompute() {
    const Job job = ctx_.job();
    const Prepared p = prepare();
    heldNote_->setText(p.input.fixedIds.empty() ? QStringLiteral("Held control — none held: free (inner-constraint) adjustment")
                                                : QStringLiteral("Held control: %1").arg(p.input.fixedIds.size()));
    apply_->setEnabled(false);
    report_->setEnabled(false);
    if (job->points.size() < 3) {
      preview_->setText(QStringLiteral("Add at least three points (fixed control + a station to adjust) to run a network adjustment."));
      return;
    }
    if (p.input.observations.empty()) {
      preview_->setText(QStringLiteral("Mark fixed control (or none, for a free adjustment) and enter observations to preview."));
      picture_->setContent({}, {}, {}, {}, QString());
      return;
    }
    const bool levelling = dimension_->currentIndex() == 0;
    // More than 300 observations shows "Adjusting…" at once and passes that flag on to runPreview
    // along with the shared generation counter.
    const bool big = p.input.observations.size() > 300;
    if (big) preview_->setText(QStringLiteral("Adjusting…"));
    runPreview<std::optional<survey::ApplyNetworkResult>>(
        this, generation_, big,
        [job, input = p.input]() -> std::optional<survey::ApplyNetworkResult> {
          try {
            return survey::applyNetworkAdjustment(job, input);
          } catch (const std::exception&) {
            return std::nullopt;
          }
        },
        [this, levelling](std::optional<survey::ApplyNetworkResult> r) { show(std::move(r), levelling); });
  }

  // Keeps the result for exportReport, then writes the one-line summary and redraws the plan.
  void show(std::optional<survey::ApplyNetworkResult> r, bool levelling) {
    last_ = std::move(r);
    if (!last_) {
      preview_->setText(levelling ? QStringLiteral("Singular network — a station has no levelling path to a held benchmark.")
                                  : QStringLiteral("Singular / under-constrained — give each free station enough observations "
                                                   "to fix each dimension (≥2 for position, ≥1 for height); a free network "
                                                   "needs enough geometry to define shape."));
      picture_->setContent({}, {}, {}, {}, QString());
      return;
    }
    const auto& a = last_->adjustment;
    QString t = a.mode == "free" ? QStringLiteral("Free") : QStringLiteral("Constrained");
    t += QStringLiteral(" · %1 stations · %2 observations · redundancy %3").arg(a.freeStations.size()).arg(a.observations).arg(a.redundancy);
    // σ0 is the square root of the reference variance, shown only when finite: a variance of 2.25
    // shows σ0 1.50.
    if (std::isfinite(a.referenceVariance)) t += QStringLiteral(" · σ0 %1").arg(fixed(std::sqrt(a.referenceVariance), 2));
    if (a.chiSquare)
      t += QStringLiteral(" · χ² %1 (p %2)").arg(a.chiSquare->pass ? QStringLiteral("pass") : QStringLiteral("fail"),
                                                  fixed(a.chiSquare->pValue, 2));
    double maxSigma = 0;
    // The largest entry of sigmaHz, shown only when above zero.
    for (const auto& s : a.sigmaHz) maxSigma = std::max(maxSigma, s.value);
    if (maxSigma > 0) t += QStringLiteral(" · max σ %1").arg(fixed(maxSigma, 3));
    if (a.robust) t += QStringLiteral(" · %1 down-weighted").arg(a.downweighted);
    if (a.blunders > 0) t += QStringLiteral(" · ⚠ %1 flagged").arg(a.blunders);
    if (!a.converged) t += QStringLiteral(" · not converged");
    preview_->setText(t);
    apply_->setEnabled(true);
    report_->setEnabled(true);
    // The picture: every station, every observation's line (flagged red), ellipses magnified.
    std::map<std::string, PlanePoint> at;
    std::vector<PlanePoint> pts;
    std::vector<std::string> labels;
    for (const auto& c : a.coords) {
      at[c.id] = {c.value.n, c.value.e};
      pts.push_back({c.value.n, c.value.e});
      labels.push_back(c.id);
    }
    std::vector<PictureLine> lines;
    for (const auto& res : a.residuals)
      if (at.count(res.from) && at.count(res.to)) lines.push_back({at[res.from], at[res.to], res.blunder});
    std::vector<PictureEllipse> ells;
    for (const auto& e : a.ellipses)
      if (at.count(e.id)) ells.push_back({at[e.id], e.value.a, e.value.b, e.value.bearing});
    picture_->setContent(pts, labels, lines, ells, QString());
    // The ellipse factor is read after content is set, so the picture is set once and, when the
    // factor is positive, again with a caption naming it.
    if (picture_->ellipseFactor() > 0)
      picture_->setContent(pts, labels, lines, ells,
                           QStringLiteral("error ellipses ×%1").arg(qs(formatShortest(picture_->ellipseFactor()))));
  }

  // Runs the adjustment again, synchronously, from the tables as they are now, rather than reusing
  // the preview. An OperationError leaves the dialog open with its message in the preview line.
  void applyNow() {
    const Prepared p = prepare();
    try {
      const auto r = survey::applyNetworkAdjustment(ctx_.job(), p.input);
      ctx_.commit(r.job, survey::networkSummary(r.adjustment, r.datumSet));
      // Records how many ellipses the committed adjustment had, before the dialog closes.
      ellipsesApplied_ = r.adjustment.ellipses.size();
      accept();
    } catch (const OperationError& e) {
      preview_->setText(QString::fromUtf8(e.what()));
    }
  }

  // Needs a preview result and both file callbacks; a cancelled save dialog does nothing. A path
  // ending in ".md", in any letter case, gets Markdown and anything else HTML. The plan number is
  // empty when the job has no plan metadata, and the time comes from the context's clock.
  void exportReport() {
    if (!last_ || !ctx_.chooseReportPath || !ctx_.writeText) return;
    const Job job = ctx_.job();
    const auto path = ctx_.chooseReportPath(qs(survey::networkReportFileName(job->name.str())));
    if (!path) return;
    const std::string plan = job->planMeta ? job->planMeta->planNumber.str() : std::string();
    const std::string body = path->endsWith(QStringLiteral(".md"), Qt::CaseInsensitive)
                                 ? survey::formatNetworkReportMarkdown(last_->adjustment, plan, ctx_.clock->nowMs())
                                 : survey::formatNetworkReportHtml(last_->adjustment, plan, ctx_.clock->nowMs());
    if (ctx_.writeText(*path, body)) ctx_.status("Network adjustment report saved.");
    else ctx_.status("The report could not be written.");
  }

  // Zero until Apply succeeds.
  std::size_t ellipsesApplied_ = 0;

 private:
  SurveyContext ctx_;
  QComboBox* dimension_;
  QLabel *heldNote_, *preview_;
  QTableWidget *held_, *obs_;
  QCheckBox *robust_, *curvature_;
  QLineEdit* k_;
  PlanPicture* picture_;
  QPushButton *apply_, *report_;
  // Shared counter handed to runPreview with each request.
  std::shared_ptr<int> generation_ = std::make_shared<int>(0);
  // The latest preview result; nullopt after a preview that failed.
  std::optional<survey::ApplyNetworkResult> last_;
};

// ---------------------------------------------------------------------------------------------
// Raw data editor

const char* INTRO =
    "Occupy a known station, orient on a backsight, then key the shots. Angles are packed DMS (DDD.MMSS). A shot with "
    "a zenith reduces a slope distance in 3D; with no zenith the distance is treated as horizontal.";
// Note shown under the trig-height check box while it is on; toggling swaps in CURV_OFF and
// reduces again.
const char* CURV_ON =
    "Adds (1−k)d²/2R to each trig height (k = 0.13) — 0.1 mm at 50 m, 17 mm at 500 m. Turn it OFF only if the "
    "instrument or the field software already applied it.";
const char* CURV_OFF = "OFF — trig heights are taken as pure geometry, so a long sight reads low.";

// The editor's book survives closing and reopening while the job's own book is the same.
struct EditorMemory {
  std::string jobBook;
  survey::RawFieldbook edited;
  bool has = false;
};
// A function-local static, so one memory is shared by every editor opened in the process.
EditorMemory& memory() {
  static EditorMemory m;
  return m;
}

// Decimal degrees as packed DMS with six decimals, or blank when absent: 12.5° gives 12.3 shown as
// "12.300000".
QString dmsText(const OptNum& deg) { return deg.has() ? fixed(degToDms(deg.value()), 6) : QString(); }

// Shot table columns in header order; the detail table has every column before sCheck, so only the
// orientation table shows Check.
enum ShotCol { sTarget, sCode, sHz, sDist, sZen, sHt, sE, sN, sRl, sCheck, sCount };

// Edits the job's raw fieldbook setup by setup, re-reducing the whole book after each change and
// showing the reduced points beside the shots. Every edit is copied to the shared memory so the
// book survives closing the dialog.
class RawDataEditor : public QDialog {
 public:
  RawDataEditor(const SurveyContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
    setWindowTitle(QString::fromUtf8(RAW_EDITOR_TITLE));
    setObjectName(QStringLiteral("rawDataEditor"));
    resize(1000, 720);
    const Job job = ctx_.job();
    const std::string jobBook = job->rawFieldbook.text.str();
    // Unsaved edits are restored only while the job's fieldbook text is still the one they were
    // made against; otherwise the job's book is read afresh.
    if (memory().has && memory().jobBook == jobBook) {
      book_ = memory().edited;
    } else {
      book_ = survey::readFieldbook(job->rawFieldbook);
      // An empty book gets one setup with two blank shots, so there is always something to type
      // into.
      if (book_.setups.empty()) {
        survey::RawSetup s;
        s.shots.resize(2);
        book_.setups.push_back(s);
      }
    }
    jobBook_ = jobBook;
    auto* col = new QVBoxLayout(this);
    auto* intro = new QLabel(job->points.empty() ? QStringLiteral("Add at least one control point (an instrument station) first.")
                                                 : QString::fromUtf8(INTRO),
                             this);
    intro->setObjectName(QStringLiteral("intro"));
    intro->setWordWrap(true);
    col->addWidget(intro);
    tabs_ = new QTabBar(this);
    tabs_->setObjectName(QStringLiteral("sources"));
    col->addWidget(tabs_);
    auto* pick = new QHBoxLayout;
    setupBox_ = new QComboBox(this);
    setupBox_->setObjectName(QStringLiteral("setup"));
    auto* addSetup = new QPushButton(QStringLiteral("Add setup"), this);
    addSetup->setAutoDefault(false);
    pick->addWidget(new QLabel(QStringLiteral("Setup"), this));
    pick->addWidget(setupBox_, 1);
    pick->addWidget(addSetup);
    col->addLayout(pick);
    auto* grid = new QGridLayout;
    // Index order here is the fields_ order that showSetup and readFields rely on: station, HI,
    // backsight, backsight circle, orientation.
    const char* labels[] = {"Station", "HI", "Backsight", "BS circle (DDD.MMSS)", "Orient (DDD.MMSS)"};
    for (int i = 0; i < 5; ++i) {
      fields_[i] = new QLineEdit(this);
      fields_[i]->setObjectName(QStringList{QStringLiteral("station"), QStringLiteral("hi"), QStringLiteral("backsight"),
                                            QStringLiteral("bsCircle"), QStringLiteral("orient")}[i]);
      grid->addWidget(new QLabel(QString::fromUtf8(labels[i]), this), 0, i);
      grid->addWidget(fields_[i], 1, i);
    }
    fields_[4]->setToolTip(QStringLiteral("Grid orientation to add to each circle reading — used when there is no backsight"));
    col->addLayout(grid);
    stationLine_ = new QLabel(this);
    stationLine_->setObjectName(QStringLiteral("stationLine"));
    col->addWidget(stationLine_);
    residualsButton_ = new QPushButton(QStringLiteral("Display Residuals"), this);
    residualsButton_->setObjectName(QStringLiteral("residualsButton"));
    residualsButton_->setAutoDefault(false);
    col->addWidget(residualsButton_);
    residuals_ = new QLabel(this);
    residuals_->setObjectName(QStringLiteral("residuals"));
    residuals_->setTextFormat(Qt::PlainText);
    col->addWidget(residuals_);
    orientHead_ = new QLabel(this);
    orientHead_->setObjectName(QStringLiteral("orientationHeading"));
    col->addWidget(orientHead_);
    const QStringList heads = {QStringLiteral("Target"), QStringLiteral("Code"),  QStringLiteral("Hz circle"),
                               QStringLiteral("Distance"), QStringLiteral("Zenith"), QStringLiteral("Target ht"),
                               QStringLiteral("E"),        QStringLiteral("N"),      QStringLiteral("RL"),
                               QStringLiteral("Check")};
    orientTable_ = makeTable(heads, 0, this);
    orientTable_->setObjectName(QStringLiteral("orientationShots"));
    col->addWidget(orientTable_, 1);
    detailHead_ = new QLabel(this);
    detailHead_->setObjectName(QStringLiteral("detailHeading"));
    col->addWidget(detailHead_);
    // The detail table drops the Check header.
    detailTable_ = makeTable(heads.mid(0, sCheck), 0, this);
    detailTable_->setObjectName(QStringLiteral("detailShots"));
    col->addWidget(detailTable_, 2);
    auto* addShot = new QPushButton(QStringLiteral("Add shot"), this);
    addShot->setAutoDefault(false);
    col->addWidget(addShot);
    curvature_ = new QCheckBox(QStringLiteral("Correct trig heights for earth curvature & refraction"), this);
    curvature_->setObjectName(QStringLiteral("curvature"));
    curvature_->setChecked(true);
    curvNote_ = new QLabel(QString::fromUtf8(CURV_ON), this);
    curvNote_->setWordWrap(true);
    col->addWidget(curvature_);
    col->addWidget(curvNote_);
    issues_ = new QLabel(this);
    issues_->setObjectName(QStringLiteral("issues"));
    issues_->setWordWrap(true);
    col->addWidget(issues_);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("count"));
    col->addWidget(count_);
    apply_ = new QPushButton(QStringLiteral("Reduce & add points"), this);
    apply_->setObjectName(QStringLiteral("apply"));
    apply_->setAutoDefault(false);
    col->addWidget(apply_);

    // Builds the tabs, which fills the setup box, shows the first setup and makes the first
    // reduction.
    buildTabs();
    connect(tabs_, &QTabBar::currentChanged, this, [this] { fillSetupBox(); });
    connect(setupBox_, &QComboBox::currentIndexChanged, this, [this] { showSetup(); });
    // A new setup takes the current tab's source unless that source is the empty "keyed by hand"
    // one; after the rebuild the last setup in the box is selected.
    connect(addSetup, &QPushButton::clicked, this, [this] {
      survey::RawSetup s;
      s.shots.resize(2);
      if (!sources_.empty()) {
        // A tab bar with no tabs reports index -1, hence the clamp to 0.
        const auto& src = sources_[std::max(0, tabs_->currentIndex())];
        if (!src.empty()) s.source = src;
      }
      book_.setups.push_back(s);
      edited();
      buildTabs();
      setupBox_->setCurrentIndex(setupBox_->count() - 1);
    });
    connect(addShot, &QPushButton::clicked, this, [this] {
      // Nothing happens while no setup is shown.
      if (current_ < 0) return;
      book_.setups[current_].shots.emplace_back();
      edited();
      showSetup();
    });
    // textEdited fires only on typing, so showSetup filling the fields with setText writes nothing
    // back.
    for (auto* f : fields_) connect(f, &QLineEdit::textEdited, this, [this] { readFields(); });
    connect(orientTable_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) { cellEdited(orientTable_, it); });
    connect(detailTable_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) { cellEdited(detailTable_, it); });
    connect(residualsButton_, &QPushButton::clicked, this, [this] {
      // Flips the residuals panel between shown and hidden.
      shownResiduals_ ^= true;
      showResiduals();
    });
    connect(curvature_, &QCheckBox::toggled, this, [this](bool on) {
      curvNote_->setText(QString::fromUtf8(on ? CURV_ON : CURV_OFF));
      reduce();
    });
    connect(apply_, &QPushButton::clicked, this, [this] { applyNow(); });
  }

  // Source tabs in order of first appearance; one source shows no tabs.
  void buildTabs() {
    const QSignalBlocker b(tabs_);
    while (tabs_->count()) tabs_->removeTab(0);
    sources_.clear();
    std::map<std::string, std::vector<std::size_t>> of;
    for (std::size_t i = 0; i < book_.setups.size(); ++i) {
      const std::string src = book_.setups[i].source.value_or(std::string());
      if (!of.count(src)) sources_.push_back(src);
      of[src].push_back(i);
    }
    bySource_ = of;
    if (sources_.size() > 1)
      for (const auto& src : sources_) {
        const auto& list = of[src];
        QString label = src.empty() ? QStringLiteral("Keyed by hand") : qs(src);
        label += QStringLiteral("\n%1 setup%2").arg(list.size()).arg(plural(list.size()));
        QStringList first;
        for (std::size_t k = 0; k < list.size() && k < 3; ++k) first << qs(book_.setups[list[k]].station);
        label += QStringLiteral(" · ") + first.join(QStringLiteral(", ")) + (list.size() > 3 ? QStringLiteral(" …") : QString());
        tabs_->addTab(label);
      }
    tabs_->setVisible(sources_.size() > 1);
    fillSetupBox();
  }

  // Lists the setups of the current tab's source, numbered by their place in the whole book. The
  // tab index is clamped into sources_, so a hidden tab bar still shows the only source. Signals
  // are blocked, so showSetup is called directly.
  void fillSetupBox() {
    const QSignalBlocker b(setupBox_);
    setupBox_->clear();
    shownSetups_.clear();
    if (sources_.empty()) return;
    const std::string src = sources_[std::max(0, std::min<int>(tabs_->currentIndex(), static_cast<int>(sources_.size()) - 1))];
    for (std::size_t i : bySource_[src]) {
      shownSetups_.push_back(static_cast<int>(i));
      setupBox_->addItem(QStringLiteral("Setup %1: %2").arg(i + 1).arg(qs(book_.setups[i].station)));
    }
    setupBox_->setCurrentIndex(0);
    showSetup();
  }

  // Maps the box index to a book index (-1 when none), hides residuals again, fills the five
  // fields and reduces.
  void showSetup() {
    const int k = setupBox_->currentIndex();
    current_ = k >= 0 && k < static_cast<int>(shownSetups_.size()) ? shownSetups_[k] : -1;
    shownResiduals_ = false;
    if (current_ < 0) return;
    const auto& s = book_.setups[current_];
    fields_[0]->setText(qs(s.station));
    fields_[1]->setText(s.hi.has() ? qs(formatShortest(s.hi.value())) : QString());
    fields_[2]->setText(qs(s.backsight));
    fields_[3]->setText(dmsText(s.backsightCircle));
    fields_[4]->setText(dmsText(s.orientation));
    reduce();
  }

  // Writes all five fields back to the setup; an unreadable number clears that value. HI is stored
  // as typed, while circle and orientation are packed DMS converted to degrees.
  void readFields() {
    if (current_ < 0) return;
    auto& s = book_.setups[current_];
    s.station = fields_[0]->text().trimmed().toStdString();
    if (auto v = fieldNum(fields_[1]->text())) s.hi = *v;
    else s.hi.reset();
    s.backsight = fields_[2]->text().trimmed().toStdString();
    if (auto v = fieldNum(fields_[3]->text())) s.backsightCircle = dmsToDeg(*v);
    else s.backsightCircle.reset();
    if (auto v = fieldNum(fields_[4]->text())) s.orientation = dmsToDeg(*v);
    else s.orientation.reset();
    edited();
    reduce();
  }

  // Ignored while fillShots is writing cells. The table row maps through orientRows_ or
  // detailRows_ to the shot's index in the setup. The computed E, N, RL and Check columns fall to
  // default and change nothing.
  void cellEdited(QTableWidget* t, QTableWidgetItem* it) {
    if (filling_ || current_ < 0) return;
    const auto& rows = t == orientTable_ ? orientRows_ : detailRows_;
    if (it->row() >= static_cast<int>(rows.size())) return;
    auto& shot = book_.setups[current_].shots[rows[it->row()]];
    const QString text = it->text();
    const auto v = fieldNum(text);
    switch (it->column()) {
      case sTarget: shot.target = text.trimmed().toStdString(); break;
      case sCode: shot.code = text.trimmed().toStdString(); break;
      case sHz: shot.hdir = v ? OptNum(dmsToDeg(*v)) : OptNum(); break;
      // The distance already held is kept and moved to match the new zenith: a horizontal 100 with
      // no zenith becomes a slope 100 once a zenith is typed, and clearing the zenith moves it
      // back to horizontal.
      case sZen: {
        const double dist = shot.slope.has() ? shot.slope.value() : shot.horiz.valueOr(std::nan(""));
        shot.zenith = v ? OptNum(dmsToDeg(*v)) : OptNum();
        // The one distance cell is a slope distance when the shot has a zenith, else horizontal.
        shot.slope.reset();
        shot.horiz.reset();
        if (std::isfinite(dist)) (shot.zenith.has() ? shot.slope : shot.horiz) = dist;
        break;
      }
      // A typed distance is slope when the shot has a zenith and horizontal when it has none;
      // blank clears both.
      case sDist:
        shot.slope.reset();
        shot.horiz.reset();
        if (v) (shot.zenith.has() ? shot.slope : shot.horiz) = *v;
        break;
      case sHt: shot.targetHeight = v ? OptNum(*v) : OptNum(); break;
      default: return;
    }
    edited();
    reduce();
  }

  // Snapshots the whole book into the shared memory against the fieldbook text this editor opened
  // with.
  void edited() {
    memory().has = true;
    memory().jobBook = jobBook_;
    memory().edited = book_;
  }

  // Re-reduces the whole book and shows the setup on display.
  void reduce() {
    const Job job = ctx_.job();
    survey::ReduceOptions opt;
    opt.curvatureRefraction = curvature_->isChecked();
    // Rows with a blank target are left out.
    result_ = survey::reduceFieldbook(survey::knownFromJob(*job), book_, opt);
    const std::size_t n = result_.rows.size();
    count_->setText(QStringLiteral("%1 shot%2 reduce to points.").arg(n).arg(plural(n)));
    apply_->setEnabled(n > 0);
    if (result_.errors.empty()) {
      issues_->setText(QString());
    } else {
      QString t = QStringLiteral("%1 issue%2").arg(result_.errors.size()).arg(plural(result_.errors.size()));
      for (std::size_t i = 0; i < result_.errors.size() && i < 8; ++i) t += QStringLiteral("\n") + qs(result_.errors[i].message);
      issues_->setText(t);
    }
    fillShots();
  }

  // filling_ guards cellEdited on top of each table's signal blocker while cells are rewritten.
  // Clearing the row maps first leaves both tables unmapped when no setup is shown.
  void fillShots() {
    filling_ = true;
    orientRows_.clear();
    detailRows_.clear();
    if (current_ < 0) {
      filling_ = false;
      return;
    }
    const auto& s = book_.setups[current_];
    const Job job = ctx_.job();
    const survey::KnownMap known = survey::knownFromJob(*job);
    // The station line.
    QString line;
    if (s.station.empty()) {
      line = QStringLiteral("Pick an occupied station.");
    } else if (const Point* p = findPoint(*job, s.station)) {
      line = QStringLiteral("E %1, N %2, %3")
                 .arg(fixed(p->e, 3), fixed(p->n, 3),
                      storedZ(*p).has() ? QStringLiteral("RL ") + fixed(storedZ(*p).value(), 3) : QStringLiteral("(no RL)"));
    } else {
      line = QStringLiteral("Station \"%1\" not found yet (it may be established by an earlier setup).").arg(qs(s.station));
    }
    if (!s.backsight.empty()) line += QStringLiteral(" · oriented on ") + qs(s.backsight);
    if (!s.method.empty()) {
      line += QStringLiteral(" · ") + qs(survey::methodLabel(s));
      if (!s.controlPoints.empty()) {
        QStringList cps;
        for (const auto& c : s.controlPoints) cps << qs(c);
        line += QStringLiteral(" on ") + cps.join(QStringLiteral(", "));
      }
    }
    stationLine_->setText(line);
    residualsButton_->setVisible(s.setupSolution.has_value());
    showResiduals();
    // Reduced rows of this setup by target, in shot order.
    std::vector<const survey::ReducedRow*> rowOf(s.shots.size(), nullptr);
    for (const auto& r : result_.rows)
      if (r.setup == static_cast<std::size_t>(current_) && r.shot < rowOf.size()) rowOf[r.shot] = &r;
    // Each shot goes to the orientation or detail table, and the maps keep shot order.
    for (std::size_t j = 0; j < s.shots.size(); ++j) (s.shots[j].isOrientation() ? orientRows_ : detailRows_).push_back(j);
    auto fill = [&](QTableWidget* t, const std::vector<std::size_t>& rows, bool check) {
      const QSignalBlocker b(t);
      t->setRowCount(static_cast<int>(rows.size()));
      for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const auto& sh = s.shots[rows[i]];
        setCell(t, i, sTarget, qs(sh.target));
        setCell(t, i, sCode, qs(sh.code));
        setCell(t, i, sHz, dmsText(sh.hdir));
        // With a zenith the slope distance is shown first, without one the horizontal, each
        // falling back to the other.
        const OptNum dist = sh.zenith.has() ? (sh.slope.has() ? sh.slope : sh.horiz) : (sh.horiz.has() ? sh.horiz : sh.slope);
        setCell(t, i, sDist, dist.has() ? qs(formatShortest(dist.value())) : QString());
        setCell(t, i, sZen, sh.zenith.has() ? dmsText(sh.zenith) : QStringLiteral("(horiz)"));
        setCell(t, i, sHt, sh.targetHeight.has() ? qs(formatShortest(sh.targetHeight.value())) : QString());
        const survey::ReducedRow* r = rowOf[rows[i]];
        setCell(t, i, sE, r ? fixed(r->e, 3) : QString(), false);
        setCell(t, i, sN, r ? fixed(r->n, 3) : QString(), false);
        setCell(t, i, sRl, r && r->z.has() ? fixed(r->z.value(), 3) : QString(), false);
        if (check) {
          QString c;
          bool high = false;
          if (r) {
            auto k = known.find(r->target);
            if (k != known.end()) {
              // The check is the plan distance in millimetres from the reduced point to the known
              // mark: offsets of 0.015 and 0.020 m give 25 mm, shaded red as it is over 20; 0.012
              // and 0.016 m give exactly 20 mm and are not.
              const double mm = std::hypot(r->n - k->second.n, r->e - k->second.e) * 1000;
              c = fixed(mm, 0);
              high = mm > 20;
            }
          }
          setCell(t, i, sCheck, c, false);
          if (high) t->item(i, sCheck)->setBackground(QColor(0xf8, 0xc8, 0xc8));
        }
      }
    };
    fill(orientTable_, orientRows_, true);
    fill(detailTable_, detailRows_, false);
    const std::size_t no = orientRows_.size(), nd = detailRows_.size();
    orientHead_->setText(QStringLiteral("ORIENTATION — %1 sight%2 to known mark%2, used to place and orient the instrument.")
                             .arg(no)
                             .arg(plural(no)));
    detailHead_->setText(QStringLiteral("DETAIL — %1 sideshot%2.").arg(nd).arg(plural(nd)));
    // The orientation heading and table are hidden when the setup has no orientation sights.
    orientHead_->setVisible(no > 0);
    orientTable_->setVisible(no > 0);
    filling_ = false;
  }

  // Shows the field solution's residuals as tab-separated text; the Δ dir and Used columns appear
  // only when some row has them. Δ dir is degrees times 3600, so 0.0005° shows 1.80″; σN, σE and
  // σH are metres shown in millimetres.
  void showResiduals() {
    const bool has = current_ >= 0 && book_.setups[current_].setupSolution.has_value();
    residualsButton_->setText(shownResiduals_ ? QStringLiteral("Hide Residuals") : QStringLiteral("Display Residuals"));
    residuals_->setVisible(has && shownResiduals_);
    if (!has || !shownResiduals_) return;
    const auto& sol = *book_.setups[current_].setupSolution;
    const bool resection = sol.kind == "resection";
    QString t = resection ? QStringLiteral("RESECTION RESULT") : QStringLiteral("BACKSIGHT CHECK");
    if (!sol.type.empty()) t += QStringLiteral(" ") + qs(sol.type);
    t += resection ? QStringLiteral(" — as the instrument solved it in the field.")
                   : QStringLiteral(" — how the measured backsight differs from its published coordinates.");
    bool anyHz = false, anyUse = false;
    for (const auto& r : sol.residuals) anyHz = anyHz || r.deltaHz.has(), anyUse = anyUse || !r.useKind.empty();
    auto m3 = [](const OptNum& v) { return v.has() ? fixed(v.value(), 3) : QString(); };  // formatFixed never shows -0.000
    t += QStringLiteral("\nPoint");
    if (anyHz) t += QStringLiteral("\tΔ dir (″)");
    t += QStringLiteral("\tΔ dist\tΔ height\tΔ slope");
    if (anyUse) t += QStringLiteral("\tUsed");
    for (const auto& r : sol.residuals) {
      t += QStringLiteral("\n") + qs(r.point);
      if (anyHz) t += QStringLiteral("\t") + (r.deltaHz.has() ? fixed(r.deltaHz.value() * 3600, 2) : QString());
      t += QStringLiteral("\t%1\t%2\t%3").arg(m3(r.deltaHzDist), m3(r.deltaHgt), m3(r.deltaSlopeDist));
      if (anyUse) t += QStringLiteral("\t") + qs(r.useKind);
    }
    auto mm = [](const OptNum& v) { return v.has() ? fixed(v.value() * 1000, 1) + QStringLiteral(" mm") : QStringLiteral("—"); };
    t += QStringLiteral("\nσN %1 · σE %2 · σH %3").arg(mm(sol.stdDevNorth), mm(sol.stdDevEast), mm(sol.stdDevHeight));
    if (sol.stdDevOrientation.has()) t += QStringLiteral(" · σ orientation %1″").arg(fixed(sol.stdDevOrientation.value() * 3600, 1));
    if (sol.orientationCorrection.has())
      t += QStringLiteral(" · orientation correction ") + qs(fmtDms(sol.orientationCorrection.value(), 1));
    residuals_->setText(t);
  }

  // The job is replaced, and the dialog closed, only when applyRawFieldbook returns a different
  // job object; otherwise the summary goes to the status line and the editor stays open.
  void applyNow() {
    survey::ReduceOptions opt;
    opt.curvatureRefraction = curvature_->isChecked();
    const auto r = survey::applyRawFieldbook(ctx_.job(), book_, opt);
    const std::string s = survey::fieldbookApplySummary(r);
    if (r.job.get() != ctx_.job().get()) {
      ctx_.commit(r.job, s);
      accept();
    } else if (ctx_.status) {
      ctx_.status(s);
    }
  }

 private:
  SurveyContext ctx_;
  survey::RawFieldbook book_;
  std::string jobBook_;
  survey::FieldbookResult result_;
  std::vector<std::string> sources_;
  std::map<std::string, std::vector<std::size_t>> bySource_;
  std::vector<int> shownSetups_;
  std::vector<std::size_t> orientRows_, detailRows_;
  int current_ = -1;
  bool filling_ = false, shownResiduals_ = false;
  QTabBar* tabs_;
  QComboBox* setupBox_;
  QLineEdit* fields_[5];
  QLabel *stationLine_, *residuals_, *orientHead_, *detailHead_, *curvNote_, *issues_, *count_;
  QPushButton *residualsButton_, *apply_;
  QTableWidget *orientTable_, *detailTable_;
  QCheckBox* curvature_;
};

}  // namespace

// Each factory returns a new dialog parented to parent, which Qt's parent ownership then deletes.
QDialog* makeNetworkAdjustment(const SurveyContext& ctx, QWidget* parent) { return new NetworkWindow(ctx, parent); }
QDialog* makeRawDataEditor(const SurveyContext& ctx, QWidget* parent) { return new RawDataEditor(ctx, parent); }

}  // namespace varnel
