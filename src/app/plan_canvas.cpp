#include "app/plan_canvas.h"
#include "app/canvas_input.h"

#include "draw/scene.h"
#include "model/json_parse.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QWheelEvent>

#include <rapidjson/document.h>

#include <chrono>
#include <functional>
#include <string_view>
#include <utility>
#include <cmath>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace varnel {

struct PlanCanvas::SceneState {
  draw::SpaceView space;
  std::shared_ptr<const draw::Scene> scene;
  draw::SceneSelection selection;
};

namespace {

draw::WorldBounds toWorld(const ViewBounds& b) { return {b.minN, b.maxN, b.minE, b.maxE}; }
ViewBounds toView(const draw::WorldBounds& b) { return {b.minN, b.maxN, b.minE, b.maxE}; }

// The plan's appearance from the general settings ("varnel.settings"): background, point and label
// sizes, point labels. Missing or mistyped fields keep their defaults.
draw::Appearance appearanceFromSettings(const std::string& text) {
  std::string background = "cream";
  double pointSize = 1, labelSize = 11;
  bool labels = true;
  rapidjson::Document d;
  const bool dParsed = parseJson<rapidjson::kParseFullPrecisionFlag>(d, text);
  if (dParsed && d.IsObject()) {
    if (auto it = d.FindMember("planBackground"); it != d.MemberEnd() && it->value.IsString())
      background = it->value.GetString();
    if (auto it = d.FindMember("pointSize"); it != d.MemberEnd() && it->value.IsNumber())
      pointSize = it->value.GetDouble();
    if (auto it = d.FindMember("labelSize"); it != d.MemberEnd() && it->value.IsNumber())
      labelSize = it->value.GetDouble();
    if (auto it = d.FindMember("showPointLabels"); it != d.MemberEnd() && it->value.IsBool())
      labels = it->value.GetBool();
  }
  return draw::makeAppearance(background, pointSize, labelSize, labels);
}

// The bytes of a "data:" URL (base64 or plain); empty for anything else.
QByteArray dataUrlBytes(std::string_view src) {
  if (src.substr(0, 5) != "data:") return {};
  const auto comma = src.find(',');
  if (comma == std::string_view::npos) return {};
  const std::string_view head = src.substr(0, comma), body = src.substr(comma + 1);
  const QByteArray raw(body.data(), static_cast<qsizetype>(body.size()));
  if (head.size() >= 7 && head.substr(head.size() - 7) == ";base64") return QByteArray::fromBase64(raw);
  return QByteArray::fromPercentEncoding(raw);
}

// A canvas-sized image backed by large pages where the system offers them: a base painted into
// fresh memory would otherwise first fault in a couple of thousand small pages, one by one.
QImage canvasImage(QSize px) {
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  const qsizetype stride = static_cast<qsizetype>(px.width()) * 4;
  const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(std::max(0, px.height()));
#ifdef MADV_HUGEPAGE
  if (bytes >= 2 * kHuge) {
    const std::size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
    if (void* mem = std::aligned_alloc(kHuge, rounded)) {
      ::madvise(mem, rounded, MADV_HUGEPAGE);
      return QImage(static_cast<uchar*>(mem), px.width(), px.height(), stride, QImage::Format_ARGB32_Premultiplied,
                    [](void* m) { std::free(m); }, mem);
    }
  }
#endif
  return QImage(px, QImage::Format_ARGB32_Premultiplied);
}

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

PlanCanvas::PlanCanvas(QWidget* parent) : QWidget(parent), scene_(std::make_unique<SceneState>()) {
  setObjectName(QStringLiteral("planCanvas"));
  setAttribute(Qt::WA_OpaquePaintEvent);  // every pixel is painted: the base or the background
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::CrossCursor);
  setMinimumSize(200, 150);
  settleTimer_.setSingleShot(true);
  settleTimer_.setInterval(SETTLE_MS);
  connect(&settleTimer_, &QTimer::timeout, this, &PlanCanvas::settle);
  flashTimer_.setInterval(draw::BLINK_MS);
  connect(&flashTimer_, &QTimer::timeout, this, [this] {
    flashOff_ = !flashOff_;
    update();  // each beat has its own base
  });
  job_ = std::make_shared<const Project>();
  lastViewport_ = viewport();
  measured_ = true;
  input_ = new CanvasInput(this);
}

PlanCanvas::~PlanCanvas() = default;

// ---- inputs -------------------------------------------------------------------------------------

void PlanCanvas::setSettingsStore(KeyValueStore* settings) {
  input_->setSettingsStore(settings);
  settings_ = settings;
  std::string text;
  if (settings_)
    if (auto v = settings_->get(draw::DISPLAY_KEY)) text = std::move(*v);
  display_ = draw::loadDisplay(text);
  std::string general;
  if (settings_)
    if (auto v = settings_->get("varnel.settings")) general = std::move(*v);
  appearance_ = appearanceFromSettings(general);
  updateFlash();
  invalidateBase();
}

void PlanCanvas::setDisplay(const draw::DisplaySettings& d) {
  // Through the same reading rules as stored text, so a bad value in code cannot be kept either.
  const draw::DisplaySettings clean = draw::sanitizeDisplay(draw::displayToJson(d));
  if (clean == display_) return;
  display_ = clean;
  if (settings_) settings_->set(draw::DISPLAY_KEY, draw::displayToJson(display_));
  updateFlash();
  invalidateBase();
}

void PlanCanvas::setAppearance(const draw::Appearance& a) {
  appearance_ = a;
  invalidateBase();
}

void PlanCanvas::setEmptyHint(const QString& text) {
  emptyHint_ = text;
  update();
}

void PlanCanvas::setJob(const Job& job) {
  if (!job) return;
  const bool same = job == job_;
  job_ = job;
  if (!same) {
    ensureScene();
    pruneEllipses();
  }
  // A refit or a restored view asked for with a change of job is taken with that job.
  if (pending_ != Pending::None) {
    applyPending();
  } else if (!same) {
    applyFit(false, false, std::nullopt);
  }
}

void PlanCanvas::applyPending() {
  followSize();  // a canvas that is never shown gets no resize events
  const Pending what = std::exchange(pending_, Pending::None);
  if (what == Pending::Fit) {
    applyFit(true, false, std::nullopt);
  } else if (what == Pending::Restore) {
    const TabView& v = pendingView_;
    applyFit(false, true, v.bounds ? std::optional(toWorld(*v.bounds)) : std::nullopt);
    if (std::isfinite(v.zoom) && v.zoom > 0 && std::isfinite(v.panX) && std::isfinite(v.panY)) {
      zoom_ = v.zoom, panX_ = v.panX, panY_ = v.panY;
    } else {
      zoom_ = 1, panX_ = 0, panY_ = 0;
    }
    invalidateBase();
    emit viewChanged();
  }
}

void PlanCanvas::schedulePending() {
  // The job that goes with the request normally follows at once; if it was already on show, or
  // none comes, the request is carried out on its own.
  QTimer::singleShot(0, this, [this] {
    if (pending_ != Pending::None) applyPending();
  });
}

void PlanCanvas::syncImages() {
  // Custom symbols and placed pictures carry their bitmaps as data URLs. Each is decoded once and
  // again only when its text changes (an unchanged text is the same shared buffer in a new job).
  std::unordered_map<std::string, ImageSource> seen;
  auto take = [&](std::string key, const Str& src) {
    const std::string_view v = src.view();
    const std::size_t n = std::min<std::size_t>(64, v.size());
    const ImageSource id{v.data(), v.size(),
                         std::hash<std::string_view>{}(v.substr(0, n)) ^ (std::hash<std::string_view>{}(v.substr(v.size() - n)) << 1)};
    const auto old = imageSources_.find(key);
    if (old == imageSources_.end() || !(old->second == id)) {
      QImage img;
      const QByteArray bytes = dataUrlBytes(v);
      if (!bytes.isEmpty()) img.loadFromData(bytes);
      if (img.isNull())
        caches_.removeImage(key);  // never decodes: never draws
      else
        caches_.setImage(key, std::move(img));
    }
    seen.emplace(std::move(key), id);
  };
  for (const CustomSymbol& cs : job_->customSymbols) take("custom:" + std::string(cs.id.view()), cs.src);
  for (const RasterImage& im : job_->images) take("picture:" + std::string(im.id.view()), im.src);
  for (const auto& [key, id] : imageSources_)
    if (!seen.count(key)) caches_.removeImage(key);
  imageSources_ = std::move(seen);
}

void PlanCanvas::ensureScene() {
  if (scene_->scene && scene_->scene->matches(job_, scene_->space)) return;
  syncImages();
  scene_->scene = draw::Scene::build(job_, scene_->space);
  scene_->selection = draw::resolveSelection(*scene_->scene, selection_);
  updateFlash();
  invalidateBase();
}

std::shared_ptr<const draw::Scene> PlanCanvas::currentScene() {
  ensureScene();
  return scene_->scene;
}

void PlanCanvas::setSelection(const Selection& selection) {
  input_->setSelection(selection);
  if (sameSelection(selection, selection_)) return;
  selection_ = selection;
  ensureScene();
  scene_->selection = draw::resolveSelection(*scene_->scene, selection_);
  flashOff_ = false;  // a new selection shows at once
  updateFlash();
  invalidateBase();
}

void PlanCanvas::updateFlash() {
  const bool want = display_.blinkSelection && scene_->selection.any;
  if (want && !flashTimer_.isActive()) {
    flashTimer_.start();
  } else if (!want) {
    flashTimer_.stop();
    if (flashOff_) {
      flashOff_ = false;  // the selected look returns at once
      update();
    }
  }
}

// ---- the view -----------------------------------------------------------------------------------

draw::Viewport PlanCanvas::viewport() const {
  draw::Viewport v;
  v.width = width() > 0 ? width() : draw::DEFAULT_WIDTH;
  v.height = height() > 0 ? height() : draw::DEFAULT_HEIGHT;
  v.padding = draw::PADDING;
  return v;
}

draw::Projection PlanCanvas::baseProjection() const { return draw::fitProjection(fitBounds_, viewport()); }

draw::Projection PlanCanvas::projection() const {
  return draw::transformProjection(baseProjection(), zoom_, panX_, panY_);
}

void PlanCanvas::setView(double zoom, double panX, double panY) {
  if (!std::isfinite(zoom) || !(zoom > 0) || !std::isfinite(panX) || !std::isfinite(panY)) return;
  if (zoom == zoom_ && panX == panX_ && panY == panY_) return;
  zoom_ = zoom, panX_ = panX, panY_ = panY;
  update();
  emit viewChanged();
}

void PlanCanvas::applyFit(bool refit, bool restored, const std::optional<draw::WorldBounds>& restoreBounds) {
  followSize();  // a canvas that is never shown gets no resize events
  ensureScene();
  const auto next = draw::resolveFitBounds(fitBounds_, scene_->scene->liveBounds(), refit, restored, restoreBounds);
  const bool boundsChanged = next != fitBounds_;
  fitBounds_ = next;
  if (refit) {
    zoom_ = 1, panX_ = 0, panY_ = 0;
    boundsChanged ? invalidateBase() : update();
    emit viewChanged();
  } else if (boundsChanged) {
    invalidateBase();
    emit viewChanged();
  }
}

void PlanCanvas::requestFit() {
  // A fit is asked for when another job is opened: the ellipses were another job's.
  setErrorEllipses({});
  pending_ = Pending::Fit;
  schedulePending();
}

void PlanCanvas::zoomExtents() {
  applyFit(true, false, std::nullopt);
  emit statusMessage(QString::fromUtf8(ZOOMED_TO_EXTENTS));
}

TabView PlanCanvas::currentView() const {
  TabView v;
  v.zoom = zoom_, v.panX = panX_, v.panY = panY_;
  if (fitBounds_) v.bounds = toView(*fitBounds_);
  return v;
}

void PlanCanvas::showView(const std::optional<TabView>& view) {
  setErrorEllipses({});  // another tab's job comes on show
  if (!view) {
    requestFit();  // a job never seen before is fitted
    return;
  }
  pending_ = Pending::Restore;
  pendingView_ = *view;
  schedulePending();
}

// ---- painting -----------------------------------------------------------------------------------

draw::FrameInputs PlanCanvas::inputs() const {
  draw::FrameInputs in;
  in.projection = projection();
  in.display = display_;
  in.appearance = appearance_;
  in.selection = &scene_->selection;
  in.flashOff = flashOff_;
  in.showLabels = appearance_.showPointLabels;
  if (scene_->space.space != "paper")
    for (const StationEllipse& el : ellipses_) in.ellipses.push_back({{el.n, el.e}, el.a, el.b, el.bearing});
  return in;
}

void PlanCanvas::setErrorEllipses(std::vector<StationEllipse> list) {
  if (list.empty() && ellipses_.empty()) return;
  std::erase_if(list, [](const StationEllipse& el) {
    return !(std::isfinite(el.n) && std::isfinite(el.e) && std::isfinite(el.a) && std::isfinite(el.b) &&
             std::isfinite(el.bearing) && el.a >= 0 && el.b >= 0);
  });
  ellipses_ = std::move(list);
  pruneEllipses();
  invalidateBase();
}

void PlanCanvas::pruneEllipses() {
  if (ellipses_.empty()) return;
  // One pass over the points, only while ellipses are shown. The write-back puts the adjusted
  // coordinate on the point exactly; a micrometre allows for a round trip through text.
  constexpr double TOL = 1e-6;
  std::unordered_map<std::string_view, std::vector<std::size_t>> byStation;
  for (std::size_t i = 0; i < ellipses_.size(); ++i) byStation[ellipses_[i].station].push_back(i);
  std::vector<std::uint8_t> keep(ellipses_.size(), 0);
  if (job_)
    for (const Point& p : job_->points) {
      const auto it = byStation.find(p.pt.view());
      if (it == byStation.end()) continue;
      for (std::size_t i : it->second)
        if (std::abs(p.n - ellipses_[i].n) <= TOL && std::abs(p.e - ellipses_[i].e) <= TOL) keep[i] = 1;
    }
  std::vector<StationEllipse> kept;
  for (std::size_t i = 0; i < ellipses_.size(); ++i)
    if (keep[i]) kept.push_back(std::move(ellipses_[i]));
  if (kept.size() == ellipses_.size()) {
    ellipses_ = std::move(kept);
    return;
  }
  ellipses_ = std::move(kept);
  invalidateBase();
}

void PlanCanvas::invalidateBase() {
  for (Base& b : bases_) b.valid = false;
  update();
}

void PlanCanvas::paintBaseImage(Base& b, qreal dpr) {
  ensureScene();
  const draw::Viewport v = viewport();
  const QSize px(static_cast<int>(std::lround(v.width * dpr)), static_cast<int>(std::lround(v.height * dpr)));
  if (b.image.size() != px || b.image.devicePixelRatio() != dpr) {
    b.image = canvasImage(px);
    b.image.setDevicePixelRatio(dpr);
  }
  b.image.fill(qtColour(appearance_.background));
  {
    QPainter p(&b.image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QPainterSink sink(p, caches_);
    draw::paintBase(*scene_->scene, inputs(), sink);
  }
  b.view = {zoom_, panX_, panY_};
  b.valid = true;
  ++basePaints_;
}

void PlanCanvas::compose(QPainter& p, qreal dpr, bool allowStale) {
  followSize();  // a canvas that is never shown gets no resize events
  ensureScene();
  const draw::Viewport v = viewport();
  // The two beats of the selection flash keep a base each, so the flash costs no repaint of the
  // drawing once both have been painted for the view.
  Base& b = bases_[flashOff_ ? 1 : 0];
  const bool sameView = b.view.zoom == zoom_ && b.view.panX == panX_ && b.view.panY == panY_;
  const bool fits = b.valid && b.image.devicePixelRatio() == dpr &&
                    b.image.size() == QSize(static_cast<int>(std::lround(v.width * dpr)),
                                            static_cast<int>(std::lround(v.height * dpr)));
  if (!fits || (!sameView && !allowStale)) paintBaseImage(b, dpr);

  if (b.view.zoom == zoom_ && b.view.panX == panX_ && b.view.panY == panY_) {
    p.drawImage(QPointF(0, 0), b.image);
  } else {
    // The base of an earlier view moved to where that view's drawing now lies: a world point at
    // fitted offset f sits at centre + f * zoom + pan, so the old image scales by z/z0 about the
    // centre and moves by the pans.
    p.fillRect(QRectF(0, 0, v.width, v.height), qtColour(appearance_.background));
    const double k = zoom_ / b.view.zoom;
    const double cx = v.width / 2, cy = v.height / 2;
    p.save();
    p.translate(cx - k * (cx + b.view.panX) + panX_, cy - k * (cy + b.view.panY) + panY_);
    p.scale(k, k);
    p.drawImage(QPointF(0, 0), b.image);
    p.restore();
  }
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QPainterSink sink(p, caches_);
  draw::paintOverlay(*scene_->scene, inputs(), sink);
  input_->paint(p);

  const Project& j = *job_;
  if (!emptyHint_.isEmpty() && j.points.empty() && j.strings.empty() && j.annotations.empty() && j.hatches.empty() &&
      j.blockRefs.empty() && j.images.empty()) {
    p.setPen(QColor(0x66, 0x66, 0x66));
    p.drawText(QRectF(0, 0, v.width, v.height), Qt::AlignCenter | Qt::TextWordWrap, emptyHint_);
  }
}

void PlanCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  compose(p, devicePixelRatioF(), settleTimer_.isActive());
}

QImage PlanCanvas::renderFrame(qreal dpr) {
  const draw::Viewport v = viewport();
  QImage img(QSize(static_cast<int>(std::lround(v.width * dpr)), static_cast<int>(std::lround(v.height * dpr))),
             QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(dpr);
  QPainter p(&img);
  compose(p, dpr, false);
  return img;
}

double PlanCanvas::timeFullFrame(QImage& target) {
  const auto t0 = std::chrono::steady_clock::now();
  for (Base& b : bases_) b.valid = false;
  QPainter p(&target);
  compose(p, target.devicePixelRatio(), false);
  p.end();
  return msSince(t0);
}

double PlanCanvas::timeCachedFrame(QImage& target) {
  const auto t0 = std::chrono::steady_clock::now();
  QPainter p(&target);
  compose(p, target.devicePixelRatio(), true);
  p.end();
  return msSince(t0);
}

void PlanCanvas::setViewForBench(double zoom, double panX, double panY, bool gesture) {
  followSize();  // a canvas that is never shown gets no resize events
  panning_ = gesture;
  setView(zoom, panX, panY);
}

std::size_t PlanCanvas::pointCount() const { return job_ ? job_->points.size() : 0; }
std::size_t PlanCanvas::lineCount() const { return job_ ? job_->strings.size() : 0; }

void PlanCanvas::settle() {
  update();  // the gesture rests: the next paint draws the base for the view as it is
}

void PlanCanvas::followSize() {
  const draw::Viewport now = viewport();
  if (now.width == lastViewport_.width && now.height == lastViewport_.height) return;
  if (measured_) {
    const auto before = draw::fitProjection(fitBounds_, lastViewport_);
    const auto after = draw::fitProjection(fitBounds_, now);
    const auto kept = draw::preserveViewOnResize(before, after, {zoom_, panX_, panY_});
    if (kept.zoom != zoom_ || kept.panX != panX_ || kept.panY != panY_) {
      zoom_ = kept.zoom, panX_ = kept.panX, panY_ = kept.panY;
      emit viewChanged();
    }
  }
  measured_ = true;
  lastViewport_ = now;
  for (Base& b : bases_) b.valid = false;
}

// ---- size and gestures --------------------------------------------------------------------------

void PlanCanvas::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  followSize();
  update();
}

void PlanCanvas::wheelEvent(QWheelEvent* e) {
  followSize();  // a canvas that is never shown gets no resize events
  e->accept();
  // A mouse notch is 120; finer wheels and touchpads add up to whole steps.
  wheelRemainder_ += e->angleDelta().y();
  const int steps = static_cast<int>(wheelRemainder_ / 120);
  if (steps == 0) return;
  wheelRemainder_ -= steps * 120.0;
  const QPointF cursor = e->position();
  for (int i = 0; i < std::abs(steps); ++i) {
    // Read the live zoom, not the painted one: several steps may land before the next paint.
    const double factor = steps > 0 ? draw::WHEEL_STEP : 1 / draw::WHEEL_STEP;
    const double ceiling = draw::zoomCeiling(projection(), zoom_);
    const double next = std::clamp(zoom_ * factor, draw::MIN_ZOOM, ceiling);
    if (next == zoom_) break;
    const draw::Viewport v = viewport();
    const draw::ScreenPt offset{cursor.x() - v.width / 2, cursor.y() - v.height / 2};
    const draw::ScreenPt pan = draw::panForZoomAt(offset, {panX_, panY_}, zoom_, next);
    setView(next, pan.x, pan.y);
    if (panning_) {
      panStart_ = cursor;
      panStartPan_ = QPointF(panX_, panY_);
    }
  }
  settleTimer_.start();
}

void PlanCanvas::mousePressEvent(QMouseEvent* e) {
  followSize();  // a canvas that is never shown gets no resize events
  if (e->button() == Qt::MiddleButton) {
    panning_ = true;
    panStart_ = e->position();
    panStartPan_ = QPointF(panX_, panY_);
    setCursor(Qt::ClosedHandCursor);
    e->accept();
    return;
  }
  if (input_->press(e)) return e->accept();
  QWidget::mousePressEvent(e);
}

void PlanCanvas::mouseMoveEvent(QMouseEvent* e) {
  if (panning_) {
    const draw::ScreenPt pan = draw::panForDrag({panStartPan_.x(), panStartPan_.y()}, {panStart_.x(), panStart_.y()},
                                                {e->position().x(), e->position().y()});
    setView(zoom_, pan.x, pan.y);
    settleTimer_.start();
    e->accept();
    return;
  }
  if (input_->move(e)) return e->accept();
  QWidget::mouseMoveEvent(e);
}

void PlanCanvas::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::MiddleButton && panning_) {
    panning_ = false;
    settleTimer_.stop();
    setCursor(Qt::CrossCursor);
    update();  // the base for the view where the pan ended
    e->accept();
    return;
  }
  if (input_->release(e)) return e->accept();
  QWidget::mouseReleaseEvent(e);
}

void PlanCanvas::mouseDoubleClickEvent(QMouseEvent* e) {
  // A double click of the middle button (the wheel) frames the whole drawing, as in CAD programs.
  if (e->button() == Qt::MiddleButton) {
    zoomExtents();
    e->accept();
    return;
  }
  if (input_->doubleClick(e)) return e->accept();
  QWidget::mouseDoubleClickEvent(e);
}

void PlanCanvas::leaveEvent(QEvent* e) {
  input_->leave();
  QWidget::leaveEvent(e);
}

// The right button's release opens the program's own menu; the platform's is never shown.
void PlanCanvas::contextMenuEvent(QContextMenuEvent* e) { e->accept(); }

}  // namespace varnel
