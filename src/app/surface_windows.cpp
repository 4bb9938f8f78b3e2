/*
 * Builds the Surface tool windows (volumes, end areas, long section, cross-sections, surface
 * report) and the Surface menu that opens them. Slow surface work runs on worker threads through
 * BackgroundWork: each run returns a closure that is queued back to the GUI thread, and a
 * generation counter drops any result from a run that a newer run or Stop has replaced. Each
 * window stores the triangulated surface in tin_ when a result is applied and passes it into later
 * runs, so the surface is rebuilt only until one run has delivered. Both section windows draw
 * through SectionPlot, a chainage-against-height plot that breaks its line where a height is
 * missing. SurfaceTools keeps at most one window of each kind and raises it when it is asked for
 * again.
 */
#include "app/surface_windows.h"

#include <cmath>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>

#include "geom/fixed.h"
#include "host/file_layer.h"
#include "surface/report.h"

namespace varnel {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
// The em dash shown in result labels and level cells whenever there is no value to show.
const QString DASH = QStringLiteral("\u2014");

// A typed number: finite, or none ("nan" and "inf" are no numbers here).
std::optional<double> typed(const QLineEdit* e) {
  bool ok = false;
  const double v = e->text().trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

QLineEdit* numberEdit(const QString& text, const QString& name, QWidget* parent) {
  auto* e = new QLineEdit(text, parent);
  // The object name lets the field be looked up by name with findChild.
  e->setObjectName(name);
  return e;
}

QTableWidgetItem* cell(const QString& text, bool number = true) {
  auto* i = new QTableWidgetItem(text);
  // Result cells are read-only; numeric ones are right-aligned so their decimals line up.
  i->setFlags(i->flags() & ~Qt::ItemIsEditable);
  if (number) i->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return i;
}

// Heights use three decimals with grouping; a station with no height shows the dash.
QString level(const std::optional<double>& z) { return z ? q(formatFixedGrouped(*z, 3)) : DASH; }

// Formats to three decimals, then drops trailing zeros and a bare point: 12.500 gives "12.5" and
// 20.000 gives "20". The check for a point keeps the zeros of a whole number such as "100" from
// being chopped.
QString plainNumber(double v) {
  QString s = q(formatFixed(v, 3));
  if (s.contains(QLatin1Char('.'))) {
    while (s.endsWith(QLatin1Char('0'))) s.chop(1);
    if (s.endsWith(QLatin1Char('.'))) s.chop(1);
  }
  return s;
}

// Writes a report through the save dialog; the status line says how it went.
bool saveHtml(const SurfaceToolsContext& ctx, const surface::HtmlReport& r, QWidget* parent) {
  // Returns false without a status line when there is no file service or the save dialog is
  // cancelled; only a write attempt reports.
  if (!ctx.files) return false;
  const auto path = ctx.files->chooseSavePath(q(r.fileName), {{QStringLiteral("HTML report"), {QStringLiteral("html")}}});
  if (!path) return false;
  // The base name, not the full path, is what both status messages show.
  const QString name = fileBaseName(*path);
  if (!ctx.files->writeTextToPath(path->toStdString(), r.html)) {
    if (ctx.status) ctx.status(QStringLiteral("Could not write %1.").arg(name));
    return false;
  }
  if (ctx.status) ctx.status(QStringLiteral("Saved %1 \u2192 %2.").arg(q(r.title), name));
  (void)parent;
  return true;
}

// Called on the worker thread. A cached surface is reused as it is; otherwise one is built from
// the job, and a null job gives an empty surface that callers then treat as too few points.
std::shared_ptr<const surface::SurfaceTin> surfaceOf(const Job& job, std::shared_ptr<const surface::SurfaceTin> cached) {
  if (cached) return cached;
  return std::make_shared<const surface::SurfaceTin>(job ? surface::surfaceTin(*job) : surface::SurfaceTin{});
}

// The window's bottom row: `action` (when given) and Close, at the right.
QPushButton* addButtonRow(QDialog* dialog, QVBoxLayout* col, const QString& action) {
  // Returns the action button, or nullptr when `action` is empty, so callers that pass a label may
  // use the result directly.
  auto* buttons = new QHBoxLayout();
  QPushButton* first = action.isEmpty() ? nullptr : new QPushButton(action, dialog);
  auto* close = new QPushButton(QStringLiteral("Close"), dialog);
  // Close never becomes the auto-default button, so pressing Enter in a field does not go to it.
  close->setAutoDefault(false);
  buttons->addStretch();
  if (first) buttons->addWidget(first);
  buttons->addWidget(close);
  col->addLayout(buttons);
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::close);
  return first;
}

void fillLines(QComboBox* box, const Job& job) {
  // Each item's data is the string id that recompute reads back with currentData; the text is the
  // readable label. A null job leaves the box empty, which the section windows report as having no
  // line.
  box->clear();
  if (!job) return;
  for (const auto& [id, label] : sectionLines(*job)) box->addItem(label, id);
}

}  // namespace

// ---- BackgroundWork ---------------------------------------------------------------------------------

BackgroundWork::~BackgroundWork() {
  // Cancelling first lets works that watch the flag stop early; the joins then wait for every
  // thread, so no worker outlives this object. A work that ignores the flag runs to its end before
  // the destructor returns.
  cancel();
  for (Run& r : runs_)
    if (r.thread.joinable()) r.thread.join();
}

void BackgroundWork::cancel() {
  // Setting every flag and bumping the generation means any delivery still queued from an earlier
  // run finds a stale generation and skips its apply.
  for (Run& r : runs_) r.cancel->store(true);
  ++generation_;
}

void BackgroundWork::run(Work work) {
  // Starting a run cancels all earlier ones, so only the newest run's result can ever be applied.
  cancel();
  // Threads whose work is over are joined here, so they do not pile up while the window is open.
  for (auto it = runs_.begin(); it != runs_.end();) {
    // Every run is cancelled at this point, so the test that decides is the flag's use count: it
    // drops to 1 only after the worker has reset its own copy at the very end of its body. Threads
    // still working are kept and checked again on the next run or joined in the destructor.
    if (it->cancel->load() && it->thread.joinable() && it->cancel.use_count() == 1) {
      it->thread.join();
      it = runs_.erase(it);
    } else {
      ++it;
    }
  }
  // The generation at start is carried through to the delivery, which compares it with the current
  // one.
  const std::uint64_t gen = generation_;
  auto flag = std::make_shared<std::atomic<bool>>(false);
  // pending_ counts runs whose delivery has not yet run on the GUI thread; waitIdle polls it and
  // the delivery counts it down.
  ++pending_;
  // The delivery checks this guard and does nothing when the object has been deleted before the
  // queued call runs.
  QPointer<BackgroundWork> self(this);
  Run r;
  r.cancel = flag;
  r.thread = std::thread([work = std::move(work), flag, gen, self]() mutable {
    Apply apply;
    try {
      // A work that throws is treated as one with nothing to apply: the delivery still counts down
      // and emits finished.
      apply = work(*flag);
    } catch (...) {
      apply = nullptr;
    }
    // Queued on the application object, so the apply closure and finished run on the GUI thread
    // where widgets may be touched.
    QMetaObject::invokeMethod(
        qApp,
        [self, gen, apply = std::move(apply)] {
          if (!self) return;
          --self->pending_;
          // finished is emitted even for stale or empty results, so listeners such as the Stop
          // button see every run end.
          if (gen == self->generation_ && apply) apply();
          emit self->finished();
        },
        Qt::QueuedConnection);
    // Dropping the worker's reference is what lets run() see a use count of 1 and join this
    // thread.
    flag.reset();
  });
  runs_.push_back(std::move(r));
}

bool BackgroundWork::waitIdle(int ms) {
  // Pumps events so queued deliveries can run; returns false once more than `ms` milliseconds pass
  // with runs still pending.
  QElapsedTimer t;
  t.start();
  while (pending_ > 0) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  // One more pass delivers events posted during the last apply before reporting idle.
  QCoreApplication::processEvents();
  return true;
}

// ---- SectionPlot ------------------------------------------------------------------------------------

SectionPlot::SectionPlot(QWidget* parent) : QWidget(parent) {
  setMinimumSize(240, 120);
  // draw() fills the whole area white first, so Qt need not clear the background before painting.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void SectionPlot::setSeries(std::vector<std::pair<double, std::optional<double>>> points, QString xUnit) {
  points_ = std::move(points);
  xUnit_ = std::move(xUnit);
  update();
}

void SectionPlot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  draw(p, size());
}

QImage SectionPlot::image(QSize size) const {
  // Renders the same picture as the widget into an image of the given size.
  QImage img(size, QImage::Format_RGB32);
  QPainter p(&img);
  draw(p, size);
  return img;
}

void SectionPlot::draw(QPainter& p, QSizeF size) const {
  p.fillRect(QRectF(QPointF(0, 0), size), Qt::white);
  const double M = 40, W = size.width(), H = size.height();
  // Margins leave 40 px at the left for level labels, 16 at the top and right, and 28 at the
  // bottom for chainage labels; a 240 by 120 widget gives a frame at (40, 16) sized 184 by 76.
  const QRectF frame(M, 16, W - M - 16, H - 16 - 28);
  p.setPen(QColor(0xcc, 0xcc, 0xcc));
  p.drawRect(frame);
  if (points_.empty()) return;
  double lo = INFINITY, hi = -INFINITY;
  // The x range comes from the first and last point, so the series is expected in increasing x.
  const double x0 = points_.front().first, x1 = points_.back().first;
  for (const auto& [x, z] : points_)
    if (z && std::isfinite(*z)) lo = std::min(lo, *z), hi = std::max(hi, *z);
  // With no finite height at all the range collapses to 0, which the next line widens to -0.5 to
  // 0.5.
  if (!std::isfinite(lo)) lo = hi = 0;
  // A flat series (all heights 12) would divide by zero in Y; it is widened to 11.5 to 12.5
  // instead.
  if (!(hi - lo > 1e-9)) lo -= 0.5, hi += 0.5;
  // A single point, or a first x not below the last, uses a span of 1 so X stays finite.
  const double span = x1 > x0 ? x1 - x0 : 1;
  auto X = [&](double x) { return frame.left() + (x - x0) / span * frame.width(); };
  auto Y = [&](double z) { return frame.bottom() - (z - lo) / (hi - lo) * frame.height(); };
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x1f, 0x5f, 0xbf), 1.5));
  QPolygonF run;
  // Consecutive heights form one run; a run of one point is drawn as a small dot so an isolated
  // station stays visible.
  auto flush = [&] {
    if (run.size() == 1) p.drawEllipse(run.front(), 1.5, 1.5);
    if (run.size() > 1) p.drawPolyline(run);
    run.clear();
  };
  for (const auto& [x, z] : points_) {
    // A missing or non-finite height ends the current run, leaving a gap in the line.
    if (!z || !std::isfinite(*z)) {
      flush();
      continue;
    }
    run << QPointF(X(x), Y(*z));
  }
  flush();
  p.setPen(QColor(0x33, 0x33, 0x33));
  QFont f = p.font();
  f.setPixelSize(11);
  p.setFont(f);
  // Chainage ends go under the frame's left and right edges; the lowest and highest levels go left
  // of its bottom and top.
  p.drawText(QRectF(frame.left(), frame.bottom() + 4, 100, 16), Qt::AlignLeft, plainNumber(x0) + QStringLiteral(" ") + xUnit_);
  p.drawText(QRectF(frame.right() - 100, frame.bottom() + 4, 100, 16), Qt::AlignRight,
             plainNumber(x1) + QStringLiteral(" ") + xUnit_);
  p.drawText(QRectF(0, frame.bottom() - 8, M - 4, 16), Qt::AlignRight | Qt::AlignVCenter, q(formatFixed(lo, 2)));
  p.drawText(QRectF(0, frame.top() - 8, M - 4, 16), Qt::AlignRight | Qt::AlignVCenter, q(formatFixed(hi, 2)));
}

// ---- Volumes ----------------------------------------------------------------------------------------

VolumesWindow::VolumesWindow(SurfaceToolsContext ctx, QWidget* parent) : QDialog(parent), ctx_(std::move(ctx)) {
  setWindowTitle(QString::fromUtf8(surface::VOLUMES_TITLE));
  setObjectName(QStringLiteral("volumesWindow"));
  // The job is taken once when the window opens; every later recompute works from this job_.
  job_ = ctx_.job ? ctx_.job() : nullptr;
  work_ = new BackgroundWork(this);
  auto* col = new QVBoxLayout(this);
  surface_ = new QLabel(QStringLiteral("Building the surface\u2026"), this);
  col->addWidget(surface_);
  mode_ = new QComboBox(this);
  mode_->addItems({QStringLiteral("Horizontal level"), QStringLiteral("Graded plane"), QStringLiteral("Between layers")});
  col->addWidget(mode_);
  pages_ = new QStackedWidget(this);
  // Horizontal level and graded plane share the level; the graded page adds grade and bearing.
  auto* planePage = new QWidget(pages_);
  auto* pf = new QFormLayout(planePage);
  level_ = numberEdit(QStringLiteral("0"), QStringLiteral("level"), planePage);
  grade_ = numberEdit(QStringLiteral("0"), QStringLiteral("grade"), planePage);
  bearing_ = numberEdit(QStringLiteral("0"), QStringLiteral("bearing"), planePage);
  pf->addRow(QStringLiteral("Design level (m)"), level_);
  pf->addRow(QStringLiteral("Grade (%)"), grade_);
  pf->addRow(QStringLiteral("Uphill bearing (\u00B0)"), bearing_);
  pages_->addWidget(planePage);
  auto* layerPage = new QWidget(pages_);
  auto* lf = new QFormLayout(layerPage);
  existing_ = new QComboBox(layerPage);
  design_ = new QComboBox(layerPage);
  // Both boxes list every layer in the same order.
  if (job_)
    job_->layers.forEach([&](const Layer& l) {
      existing_->addItem(q(l.name.str()));
      design_->addItem(q(l.name.str()));
    });
  // With two or more layers the design defaults to the second, so the first comparison already has
  // two different layers.
  if (design_->count() > 1) design_->setCurrentIndex(1);
  lf->addRow(QStringLiteral("Existing surface layer"), existing_);
  lf->addRow(QStringLiteral("Design surface layer"), design_);
  pages_->addWidget(layerPage);
  col->addWidget(pages_);
  auto* results = new QFormLayout();
  cut_ = new QLabel(DASH, this);
  fill_ = new QLabel(DASH, this);
  net_ = new QLabel(DASH, this);
  area_ = new QLabel(DASH, this);
  for (QLabel* l : {cut_, fill_, net_, area_}) l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  results->addRow(QStringLiteral("Cut (above design)"), cut_);
  results->addRow(QStringLiteral("Fill (below design)"), fill_);
  results->addRow(QStringLiteral("Net (cut \u2212 fill)"), net_);
  results->addRow(QStringLiteral("Plan area compared"), area_);
  col->addLayout(results);
  message_ = new QLabel(this);
  message_->setWordWrap(true);
  warning_ = new QLabel(this);
  warning_->setWordWrap(true);
  warning_->setStyleSheet(QStringLiteral("color: #b45309"));
  col->addWidget(message_);
  col->addWidget(warning_);
  cancel_ = addButtonRow(this, col, QStringLiteral("Stop"));
  // Stop is enabled only while a run may be working.
  cancel_->setEnabled(false);
  connect(cancel_, &QPushButton::clicked, this, [this] {
    // Cancel sets the run's flag, which the volume functions get, and bumps the generation so any
    // late result is dropped; nothing recomputes until an entry changes.
    work_->cancel();
    cancel_->setEnabled(false);
    message_->setText(QStringLiteral("Stopped \u2014 change an entry to compute again."));
  });
  // Each edit restarts the 200 ms single-shot timer, so typing "12.5" computes once after the
  // pause instead of once per key.
  debounce_.setSingleShot(true);
  debounce_.setInterval(200);
  connect(&debounce_, &QTimer::timeout, this, &VolumesWindow::recompute);
  connect(mode_, &QComboBox::currentIndexChanged, this, [this](int i) {
    // Mode values double as combo indices (setMode sets the index directly); the layer page is
    // page 1 and the level page serves both plane modes.
    pages_->setCurrentIndex(i == betweenLayers ? 1 : 0);
    grade_->setEnabled(i == graded);
    bearing_->setEnabled(i == graded);
    schedule();
  });
  for (QLineEdit* e : {level_, grade_, bearing_}) connect(e, &QLineEdit::textChanged, this, &VolumesWindow::schedule);
  for (QComboBox* c : {existing_, design_}) connect(c, &QComboBox::currentIndexChanged, this, &VolumesWindow::schedule);
  // After each delivery Stop stays enabled only if another run is still pending.
  connect(work_, &BackgroundWork::finished, this, [this] { cancel_->setEnabled(work_->busy()); });
  grade_->setEnabled(false);
  bearing_->setEnabled(false);
  // Computes at once on open, which also builds the surface and fills the surface summary.
  recompute();
}

// Cancels pending runs now; the BackgroundWork child joins its threads when it is destroyed with
// the window.
VolumesWindow::~VolumesWindow() { work_->cancel(); }

void VolumesWindow::setMode(Mode m) { mode_->setCurrentIndex(m); }
QString VolumesWindow::surfaceText() const { return surface_->text(); }
QString VolumesWindow::cutText() const { return cut_->text(); }
QString VolumesWindow::fillText() const { return fill_->text(); }
QString VolumesWindow::netText() const { return net_->text(); }
QString VolumesWindow::areaText() const { return area_->text(); }
QString VolumesWindow::messageText() const { return message_->text(); }
QString VolumesWindow::warningText() const { return warning_->text(); }

void VolumesWindow::schedule() { debounce_.start(); }

void VolumesWindow::showResult(const std::optional<surface::VolumeResult>& r, const QString& message,
                               const QString& warning) {
  // With no result all four figures go back to the dash; the warning label is hidden whenever its
  // text is empty.
  if (r) {
    const surface::VolumeTexts t = surface::volumeTexts(*r);
    cut_->setText(q(t.cut));
    fill_->setText(q(t.fill));
    net_->setText(q(t.net));
    area_->setText(q(t.planArea));
  } else {
    for (QLabel* l : {cut_, fill_, net_, area_}) l->setText(DASH);
  }
  message_->setText(message);
  warning_->setText(warning);
  warning_->setVisible(!warning.isEmpty());
}

void VolumesWindow::recompute() {
  debounce_.stop();
  // Inputs are read here on the GUI thread and captured by value, because the worker must not
  // touch widgets.
  const int mode = mode_->currentIndex();
  const auto level = typed(level_), grade = typed(grade_), bearing = typed(bearing_);
  const std::string existing = existing_->currentText().toStdString(), design = design_->currentText().toStdString();
  Job job = job_;
  auto cached = tin_;
  cancel_->setEnabled(true);
  work_->run([this, job, cached, mode, level, grade, bearing, existing, design](const std::atomic<bool>& cancel) {
    auto tin = surfaceOf(job, cached);
    std::optional<surface::VolumeResult> result;
    QString message, warning;
    // A volume needs at least three vertices and one triangle; without them the surface label
    // shows the need-surface text instead of a summary.
    const bool enough = tin->verts.size() >= 3 && !tin->tris.empty();
    if (mode == betweenLayers) {
      // Empty names or the same layer twice cannot be compared, so only a message is shown.
      if (existing.empty() || design.empty() || existing == design) {
        message = QStringLiteral("Choose two different layers: the existing surface and the design.");
      } else {
        const surface::TinSurface base = surface::layerSurface(*job, existing);
        const surface::TinSurface des = surface::layerSurface(*job, design);
        // Each layer must yield triangles; the message names the failing layer and how many
        // vertices it had.
        if (base.tris.empty())
          message = q(surface::noLayerSurfaceMessage(existing, base.verts.size()));
        else if (des.tris.empty())
          message = q(surface::noLayerSurfaceMessage(design, des.verts.size()));
        else {
          result = surface::surfaceToSurfaceVolume(base.verts, base.tris, des.verts, des.tris, &cancel);
          // The shortfall compares the area actually compared with the plan area of the existing
          // layer's own triangles, and becomes the warning text.
          const double shortfall = surface::coverageShortfall(result->planArea, surface::tinPlanArea(base.verts, base.tris));
          warning = q(surface::coverageWarning(shortfall));
        }
      }
    } else if (!level || (mode == graded && (!grade || !bearing))) {
      message = QString::fromUtf8(surface::VOLUMES_NEED_DESIGN);
    } else if (enough) {
      if (mode == horizontal) {
        result = surface::surfaceToPlaneVolume(tin->verts, tin->tris, *level, &cancel);
      } else {
        // The plane passes through the centroid of the surface points at the design level.
        const surface::Plan c = surface::vertexCentroid(tin->verts);
        const surface::DesignPlane plane = surface::designPlaneFromGrade(c.n, c.e, *level, *grade, *bearing);
        result = surface::surfaceToPlaneVolumeTilted(tin->verts, tin->tris, plane, &cancel);
      }
    }
    // A result cut short by Stop applies nothing, so the previous figures stay and only finished
    // is emitted.
    if (result && result->cancelled) return BackgroundWork::Apply();
    return BackgroundWork::Apply([this, tin, enough, result, message, warning] {
      // The surface is cached for the next run; `this` is used only if the delivery survived the
      // generation and lifetime checks.
      tin_ = tin;
      surface_->setText(enough ? q(surface::surfaceSummaryText(tin->verts.size(), tin->tris.size()))
                               : QString::fromUtf8(surface::VOLUMES_NEED_SURFACE));
      showResult(result, message, warning);
    });
  });
}

// ---- End areas --------------------------------------------------------------------------------------

EndAreaWindow::EndAreaWindow(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8(surface::END_AREA_TITLE));
  setObjectName(QStringLiteral("endAreaWindow"));
  auto* col = new QVBoxLayout(this);
  table_ = new QTableWidget(0, 3, this);
  table_->setHorizontalHeaderLabels(
      {QStringLiteral("Chainage (m)"), QStringLiteral("Cut area (m\u00B2)"), QStringLiteral("Fill area (m\u00B2)")});
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  col->addWidget(table_);
  auto* buttons = new QHBoxLayout();
  auto* add = new QPushButton(QStringLiteral("Add section"), this);
  remove_ = new QPushButton(QStringLiteral("Remove last"), this);
  buttons->addWidget(add);
  buttons->addWidget(remove_);
  buttons->addStretch();
  col->addLayout(buttons);
  average_ = new QLabel(this);
  prismoidal_ = new QLabel(this);
  for (QLabel* l : {average_, prismoidal_}) l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  col->addWidget(average_);
  col->addWidget(prismoidal_);
  // Three starting sections at chainages 0, 20 and 40 with cut areas 10, 20 and 30 and no fill.
  const char* rows[3][3] = {{"0", "10", "0"}, {"20", "20", "0"}, {"40", "30", "0"}};
  for (auto& r : rows) {
    const int at = table_->rowCount();
    table_->insertRow(at);
    for (int c = 0; c < 3; ++c) table_->setItem(at, c, new QTableWidgetItem(QString::fromLatin1(r[c])));
  }
  connect(add, &QPushButton::clicked, this, &EndAreaWindow::addRow);
  connect(remove_, &QPushButton::clicked, this, &EndAreaWindow::removeRow);
  // Any cell edit recomputes both totals at once.
  connect(table_, &QTableWidget::cellChanged, this, &EndAreaWindow::update);
  update();
}

QString EndAreaWindow::averageText() const { return average_->text(); }
QString EndAreaWindow::prismoidalText() const { return prismoidal_->isVisible() || !prismoidal_->text().isEmpty() ? prismoidal_->text() : QString(); }

void EndAreaWindow::addRow() {
  const int at = table_->rowCount();
  // The next chainage continues the spacing of the last two.
  double next = 0;
  if (at >= 2) {
    bool a = false, b = false;
    const double c1 = table_->item(at - 1, 0) ? table_->item(at - 1, 0)->text().toDouble(&a) : 0;
    const double c0 = table_->item(at - 2, 0) ? table_->item(at - 2, 0)->text().toDouble(&b) : 0;
    if (a && b) next = c1 + (c1 - c0);
  }
  // Signals are blocked so filling the three new cells does not run update three times; it runs
  // once afterwards.
  table_->blockSignals(true);
  table_->insertRow(at);
  table_->setItem(at, 0, new QTableWidgetItem(plainNumber(next)));
  table_->setItem(at, 1, new QTableWidgetItem(QStringLiteral("0")));
  table_->setItem(at, 2, new QTableWidgetItem(QStringLiteral("0")));
  table_->blockSignals(false);
  update();
}

void EndAreaWindow::removeRow() {
  // At least two sections are always kept, matching the Remove button being disabled at two rows.
  if (table_->rowCount() <= 2) return;
  table_->removeRow(table_->rowCount() - 1);
  update();
}

void EndAreaWindow::update() {
  std::vector<surface::EndAreaRow> rows;
  for (int r = 0; r < table_->rowCount(); ++r) {
    // A missing cell counts as an empty string; all parsing and checking happens in
    // sectionsFromRows.
    auto text = [&](int c) { return table_->item(r, c) ? table_->item(r, c)->text().toStdString() : std::string(); };
    rows.push_back({text(0), text(1), text(2)});
  }
  const surface::EndAreaTexts t = surface::endAreaTexts(surface::sectionsFromRows(rows));
  average_->setText(q(t.averageEndArea));
  prismoidal_->setText(q(t.prismoidal));
  // The prismoidal line is shown only when endAreaTexts returns text for it.
  prismoidal_->setVisible(!t.prismoidal.empty());
  remove_->setEnabled(table_->rowCount() > 2);
}

// ---- Sections ---------------------------------------------------------------------------------------

std::vector<std::pair<QString, QString>> sectionLines(const Project& job) {
  std::vector<std::pair<QString, QString>> out;
  job.strings.forEach([&](const SurveyString& s) {
    // Circles, strings with fewer than two vertices and strings in paper space are left out, since
    // they cannot serve as a section line.
    if (s.circle || s.pts.size() < 2 || s.space.view() == "paper") return;
    QString label = q(s.id.str());
    // The label adds the code and the layer when present: id "S12", code "EB" and layer "Roads"
    // give "S12 · EB (Roads)".
    if (s.code.has()) label += QStringLiteral(" \u00B7 ") + q(s.code.str());
    if (s.layer.has()) label += QStringLiteral(" (") + q(s.layer.str()) + QStringLiteral(")");
    out.push_back({q(s.id.str()), label});
  });
  return out;
}

SectionWindowBase::SectionWindowBase(SurfaceToolsContext ctx, QWidget* parent) : QDialog(parent), ctx_(std::move(ctx)) {
  // Builds the widgets both section windows share; each subclass places them in its own layout.
  job_ = ctx_.job ? ctx_.job() : nullptr;
  work_ = new BackgroundWork(this);
  line_ = new QComboBox(this);
  fillLines(line_, job_);
  message_ = new QLabel(this);
  message_->setWordWrap(true);
  plot_ = new SectionPlot(this);
}

// Cancels pending runs so no late delivery touches the window as it closes.
SectionWindowBase::~SectionWindowBase() { work_->cancel(); }

QString SectionWindowBase::messageText() const { return message_->text(); }

LongSectionWindow::LongSectionWindow(SurfaceToolsContext ctx, QWidget* parent)
    : SectionWindowBase(std::move(ctx), parent) {
  setWindowTitle(QStringLiteral("Long section"));
  setObjectName(QStringLiteral("longSectionWindow"));
  auto* col = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  step_ = numberEdit(QStringLiteral("5"), QStringLiteral("step"), this);
  form->addRow(QStringLiteral("Section line"), line_);
  form->addRow(QStringLiteral("Station step (m)"), step_);
  col->addLayout(form);
  col->addWidget(message_);
  col->addWidget(plot_, 1);
  table_ = new QTableWidget(0, 4, this);
  table_->setHorizontalHeaderLabels({QStringLiteral("Chainage"), QStringLiteral("N"), QStringLiteral("E"), QStringLiteral("RL")});
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  col->addWidget(table_, 1);
  save_ = addButtonRow(this, col, QStringLiteral("Save report\u2026"));
  save_->setEnabled(false);
  connect(save_, &QPushButton::clicked, this, &LongSectionWindow::saveReport);
  connect(line_, &QComboBox::currentIndexChanged, this, &LongSectionWindow::recompute);
  // editingFinished, not textChanged, so the step is applied on Enter or leaving the field rather
  // than on every key.
  connect(step_, &QLineEdit::editingFinished, this, &LongSectionWindow::recompute);
  resize(640, 560);
  recompute();
}

void LongSectionWindow::recompute() {
  const auto step = typed(step_);
  const std::string id = line_->currentData().toString().toStdString();
  // Save stays disabled until a run delivers stations.
  save_->setEnabled(false);
  if (line_->count() == 0) {
    message_->setText(QStringLiteral("The job has no line with two or more vertices to follow."));
    return;
  }
  // The negated test also rejects zero and negative steps.
  if (!step || !(*step > 0)) {
    message_->setText(QStringLiteral("Enter a station step greater than zero."));
    return;
  }
  message_->setText(QStringLiteral("Sampling the surface\u2026"));
  Job job = job_;
  auto cached = tin_;
  const double st = *step;
  // The cancel flag is not watched here; a superseded run finishes and is then dropped by its
  // stale generation.
  work_->run([this, job, cached, id, st](const std::atomic<bool>&) {
    auto tin = surfaceOf(job, cached);
    const std::vector<surface::PlanXY> line = surface::jobLinePolyline(*job, id);
    surface::SectionProfile p;
    p.step = st;
    p.length = surface::alignmentLength(line);
    p.surfacePoints = tin->verts.size();
    QString message;
    // When sectionSampleRefusal returns text for the station count, sampling is skipped and that
    // text becomes the message.
    const std::string refusal = surface::sectionSampleRefusal(surface::profileSampleCount(line, st));
    if (!refusal.empty())
      message = q(refusal);
    else if (tin->verts.size() >= 3 && line.size() >= 2)
      p.stations = surface::profileAlong(tin->verts, tin->tris, line, st);
    // No refusal but no stations means the line or the surface was too small.
    if (message.isEmpty() && p.stations.empty())
      message = QStringLiteral("Need a section line (\u2265 2 vertices) and at least three points with a height.");
    return BackgroundWork::Apply([this, tin, p = std::move(p), message]() mutable {
      tin_ = tin;
      // The profile is kept for saveReport, which writes exactly what the table shows.
      profile_ = std::move(p);
      std::vector<std::pair<double, std::optional<double>>> series;
      // Clearing to zero rows first discards the old items before the new row count is set.
      table_->setRowCount(0);
      table_->setRowCount(static_cast<int>(profile_.stations.size()));
      std::size_t on = 0;
      for (std::size_t i = 0; i < profile_.stations.size(); ++i) {
        const auto& s = profile_.stations[i];
        series.push_back({s.chainage, s.z});
        // Counts stations that have a height, for the summary line.
        on += s.z.has_value();
        const int r = static_cast<int>(i);
        table_->setItem(r, 0, cell(q(formatFixedGrouped(s.chainage, 2))));
        table_->setItem(r, 1, cell(q(formatFixedGrouped(s.n, 3))));
        table_->setItem(r, 2, cell(q(formatFixedGrouped(s.e, 3))));
        table_->setItem(r, 3, cell(level(s.z)));
      }
      plot_->setSeries(std::move(series), QStringLiteral("m"));
      if (message.isEmpty()) {
        QString m = QStringLiteral("Length %1 m \u00B7 %2 stations at %3 m \u00B7 %4 on surface")
                        .arg(q(formatFixedGrouped(profile_.length, 2)))
                        .arg(profile_.stations.size())
                        .arg(plainNumber(profile_.step))
                        .arg(on);
        // The gap count is added only when offSurfaceGaps finds at least one.
        if (const std::size_t g = surface::offSurfaceGaps(profile_.stations)) m += QStringLiteral(" (%1 off-surface gaps)").arg(g);
        message_->setText(m);
      } else {
        message_->setText(message);
      }
      save_->setEnabled(!profile_.stations.empty());
    });
  });
}

bool LongSectionWindow::saveReport() {
  if (profile_.stations.empty() || !job_) return false;
  // The report's base name comes from the job, with "section" as the kind.
  const std::string name = surface::reportBaseName(*job_, "section");
  return saveHtml(ctx_, surface::buildSectionReport(name, profile_), this);
}

CrossSectionWindow::CrossSectionWindow(SurfaceToolsContext ctx, QWidget* parent)
    : SectionWindowBase(std::move(ctx), parent) {
  setWindowTitle(QStringLiteral("Cross-sections"));
  setObjectName(QStringLiteral("crossSectionWindow"));
  auto* col = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  interval_ = numberEdit(QStringLiteral("10"), QStringLiteral("interval"), this);
  halfWidth_ = numberEdit(QStringLiteral("10"), QStringLiteral("halfWidth"), this);
  step_ = numberEdit(QStringLiteral("2"), QStringLiteral("offsetStep"), this);
  form->addRow(QStringLiteral("Alignment"), line_);
  form->addRow(QStringLiteral("Station interval (m)"), interval_);
  form->addRow(QStringLiteral("Half-width (m)"), halfWidth_);
  form->addRow(QStringLiteral("Offset step (m)"), step_);
  col->addLayout(form);
  col->addWidget(message_);
  auto* row = new QHBoxLayout();
  stations_ = new QListWidget(this);
  stations_->setMaximumWidth(140);
  table_ = new QTableWidget(0, 2, this);
  table_->setHorizontalHeaderLabels({QStringLiteral("Offset"), QStringLiteral("RL")});
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table_->verticalHeader()->hide();
  table_->setMinimumWidth(200);
  table_->setMaximumWidth(240);
  row->addWidget(stations_);
  row->addWidget(plot_, 1);
  row->addWidget(table_);
  col->addLayout(row, 1);
  save_ = addButtonRow(this, col, QStringLiteral("Save report\u2026"));
  save_->setEnabled(false);
  connect(save_, &QPushButton::clicked, this, &CrossSectionWindow::saveReport);
  connect(line_, &QComboBox::currentIndexChanged, this, &CrossSectionWindow::recompute);
  for (QLineEdit* e : {interval_, halfWidth_, step_})
    connect(e, &QLineEdit::editingFinished, this, &CrossSectionWindow::recompute);
  connect(stations_, &QListWidget::currentRowChanged, this, &CrossSectionWindow::showStation);
  resize(760, 460);
  recompute();
}

void CrossSectionWindow::recompute() {
  const auto interval = typed(interval_), half = typed(halfWidth_), step = typed(step_);
  const std::string id = line_->currentData().toString().toStdString();
  save_->setEnabled(false);
  if (line_->count() == 0) {
    message_->setText(QStringLiteral("The job has no line with two or more vertices to follow."));
    return;
  }
  // Interval and offset step must be above zero; a half-width of exactly 0 is allowed.
  if (!interval || !(*interval > 0) || !step || !(*step > 0) || !half || *half < 0) {
    message_->setText(QStringLiteral("Enter a station interval and an offset step greater than zero, and a half-width of 0 or more."));
    return;
  }
  message_->setText(QStringLiteral("Sampling the surface\u2026"));
  Job job = job_;
  auto cached = tin_;
  const double iv = *interval, hw = *half, os = *step;
  work_->run([this, job, cached, id, iv, hw, os](const std::atomic<bool>&) {
    auto tin = surfaceOf(job, cached);
    surface::CrossSectionInput in;
    in.alignment = surface::jobLinePolyline(*job, id, 0.01);  // arcs densified at 0.01 m
    in.surface = tin->verts;
    in.tris = tin->tris;
    in.stationInterval = iv, in.halfWidth = hw, in.offsetStep = os;
    QString message;
    std::vector<surface::CrossSection> sections;
    const std::string refusal = surface::sectionSampleRefusal(
        surface::crossSectionSampleCount(surface::alignmentLength(in.alignment), iv, hw, os));
    // A refusal from the sample count wins; otherwise fewer than three surface points means no
    // sections are computed.
    if (!refusal.empty())
      message = q(refusal);
    else if (tin->verts.size() < 3)
      message = QString::fromUtf8(surface::VOLUMES_NEED_SURFACE);
    else
      sections = surface::crossSections(in);
    return BackgroundWork::Apply([this, tin, sections = std::move(sections), message]() mutable {
      tin_ = tin;
      sections_ = std::move(sections);
      // Signals are blocked while the list is rebuilt so showStation does not run against a
      // half-filled list.
      stations_->blockSignals(true);
      stations_->clear();
      for (const auto& s : sections_)
        stations_->addItem(QStringLiteral("Station %1").arg(q(formatFixedGrouped(s.station, 3))));
      stations_->blockSignals(false);
      message_->setText(message.isEmpty() ? QStringLiteral("%1 stations. Offsets + right / \u2212 left of increasing station.")
                                                .arg(sections_.size())
                                          : message);
      save_->setEnabled(!sections_.empty());
      // Selecting row 0 fires currentRowChanged, which draws the first station; with no sections
      // the plot and table are cleared instead.
      if (!sections_.empty()) stations_->setCurrentRow(0);
      else showStation(-1);
    });
  });
}

void CrossSectionWindow::showStation(int row) {
  table_->setRowCount(0);
  // Row -1, sent when the list is empty, or any row out of range clears the plot and leaves the
  // table empty.
  if (row < 0 || static_cast<std::size_t>(row) >= sections_.size()) {
    plot_->setSeries({}, QStringLiteral("m"));
    return;
  }
  const auto& cs = sections_[static_cast<std::size_t>(row)];
  std::vector<std::pair<double, std::optional<double>>> series;
  table_->setRowCount(static_cast<int>(cs.points.size()));
  for (std::size_t i = 0; i < cs.points.size(); ++i) {
    const auto& p = cs.points[i];
    series.push_back({p.offset, p.z});
    const QString o = q(formatFixed(p.offset, 3));
    // Positive offsets get a "+" unless they round to zero: 0.0004 shows "0.000", not "+0.000".
    // Negative ones already carry their sign.
    table_->setItem(static_cast<int>(i), 0, cell((p.offset > 0 && o != QStringLiteral("0.000") ? QStringLiteral("+") : QString()) + o));
    table_->setItem(static_cast<int>(i), 1, cell(level(p.z)));
  }
  plot_->setSeries(std::move(series), QStringLiteral("m"));
}

bool CrossSectionWindow::saveReport() {
  if (sections_.empty() || !job_) return false;
  const std::string id = line_->currentData().toString().toStdString();
  // The report time comes from the context's clock when one is given, else from the system clock.
  const std::int64_t now = ctx_.clock ? ctx_.clock->nowMs() : systemClock().nowMs();
  return saveHtml(ctx_, surface::formatCrossSectionHtml(id, sections_, job_->name.str(), now), this);
}

// ---- Surface report ---------------------------------------------------------------------------------

SurfaceReportWindow::SurfaceReportWindow(SurfaceToolsContext ctx, QWidget* parent)
    : QDialog(parent), ctx_(std::move(ctx)) {
  setWindowTitle(QStringLiteral("Save surface report"));
  setObjectName(QStringLiteral("surfaceReportWindow"));
  auto* col = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  datum_ = new QLineEdit(this);
  datum_->setPlaceholderText(QStringLiteral("none"));
  form->addRow(QStringLiteral("Extra datum for cut / fill (m, optional)"), datum_);
  col->addLayout(form);
  message_ = new QLabel(this);
  message_->setWordWrap(true);
  col->addWidget(message_);
  connect(addButtonRow(this, col, QStringLiteral("Save\u2026")), &QPushButton::clicked, this,
          &SurfaceReportWindow::save);
}

QString SurfaceReportWindow::messageText() const { return message_->text(); }

bool SurfaceReportWindow::save() {
  surface::SurfaceReportOptions o;
  // A blank datum means none; anything typed must be a finite number or the save stops here.
  if (!datum_->text().trimmed().isEmpty()) {
    o.datum = typed(datum_);
    if (!o.datum) {
      message_->setText(QStringLiteral("The datum must be a number, or left blank for none."));
      return false;
    }
  }
  // Unlike the other windows, the job is fetched at save time, so the report uses the job as it
  // stands then.
  const Job job = ctx_.job ? ctx_.job() : nullptr;
  if (!job) return false;
  message_->clear();
  return saveHtml(ctx_, surface::buildSurfaceReport(*job, o), this);
}

// ---- The menu ---------------------------------------------------------------------------------------

SurfaceTools::SurfaceTools(SurfaceToolsContext ctx, QWidget* parent)
    : QObject(parent), ctx_(std::move(ctx)), parent_(parent) {
  setObjectName(QStringLiteral("surfaceTools"));
}

template <class W, class... A>
W* SurfaceTools::show(QPointer<QDialog>& slot, A&&... args) {
  if (auto* open = qobject_cast<W*>(slot.data())) {
    open->raise();
    open->activateWindow();
    return open;
  }
  auto* w = new W(std::forward<A>(args)..., parent_);
  // Closing deletes the window, which clears the QPointer slot, so the next request builds a fresh
  // window.
  w->setAttribute(Qt::WA_DeleteOnClose);
  // The Window flag makes it a separate top-level window even though it has a parent.
  w->setWindowFlag(Qt::Window);
  slot = w;
  w->show();
  return w;
}

VolumesWindow* SurfaceTools::openVolumes() { return show<VolumesWindow>(volumes_, ctx_); }
// The end-area window is the only one built without the context: it works only on the sections
// typed into it.
EndAreaWindow* SurfaceTools::openEndArea() { return show<EndAreaWindow>(endArea_); }
LongSectionWindow* SurfaceTools::openLongSection() { return show<LongSectionWindow>(longSection_, ctx_); }
CrossSectionWindow* SurfaceTools::openCrossSections() { return show<CrossSectionWindow>(crossSections_, ctx_); }
SurfaceReportWindow* SurfaceTools::openSurfaceReport() { return show<SurfaceReportWindow>(report_, ctx_); }

void SurfaceTools::addTo(QMenu* menu) {
  QMenu* sub = menu->addMenu(QStringLiteral("Surface"));
  sub->setObjectName(QStringLiteral("surfaceMenu"));
  // Each entry only opens or raises its window; any computing starts in the window itself.
  sub->addAction(QString::fromUtf8(surface::VOLUMES_TITLE) + QStringLiteral("\u2026"), this, [this] { openVolumes(); });
  sub->addAction(QString::fromUtf8(surface::END_AREA_TITLE) + QStringLiteral("\u2026"), this, [this] { openEndArea(); });
  sub->addAction(QStringLiteral("Long section\u2026"), this, [this] { openLongSection(); });
  sub->addAction(QStringLiteral("Cross-sections\u2026"), this, [this] { openCrossSections(); });
  sub->addAction(QStringLiteral("Save surface report\u2026"), this, [this] { openSurfaceReport(); });
}

}  // namespace varnel
