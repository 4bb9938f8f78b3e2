// The plan canvas: the active job drawn with QPainter from the drawing core's display list.
//
// The view never moves on its own: the base projection fits a frozen rectangle and zoom and pan are
// relative to it (see draw/view.h); only opening a job, Zoom extents, or a restored view refit it.
// Painting keeps the job's drawing in a cached image (the base) and paints the overlays over it
// every frame; while the view is being panned or wheel-zoomed the cached base is shifted or scaled
// instead of redrawn, and the real base is painted once the gesture rests.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/qpainter_sink.h"
#include "draw/display.h"
#include "draw/view.h"
#include "model/types.h"
#include "store/kv_store.h"
#include "store/selection.h"
#include "store/services.h"

namespace varnel::draw {
class Scene;
struct FrameInputs;
}  // namespace varnel::draw

namespace varnel {

class CanvasInput;

class PlanCanvas : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* ZOOMED_TO_EXTENTS = "Zoomed to extents.";
  // Quiet time after the last pan move or wheel step before the base is painted again.
  static constexpr int SETTLE_MS = 150;

  explicit PlanCanvas(QWidget* parent = nullptr);
  ~PlanCanvas() override;

  // The settings store the display switches live in (key "varnel.display"); read once here, with
  // the reference layers off whatever was stored. Null: defaults, nothing written.
  void setSettingsStore(KeyValueStore* settings);
  const draw::DisplaySettings& display() const { return display_; }
  // A change while the program runs: kept and written back at once.
  void setDisplay(const draw::DisplaySettings& d);
  void setAppearance(const draw::Appearance& a);
  // A line of help shown in the middle of the canvas while the job has nothing to draw.
  void setEmptyHint(const QString& text);

  // A new value of the active job. The view stays where it is unless a refit was asked for.
  void setJob(const Job& job);
  const Job& job() const { return job_; }
  void setSelection(const Selection& selection);

  // The next job shown (or the current one, if no new job comes) is fitted: opening a file.
  void requestFit();
  // Refits the frozen bounds to what is drawn now, zoom 1, pan 0,0; reports "Zoomed to extents.".
  void zoomExtents();
  // The view as the tab keeps it, and a tab's view shown again (none: fit the job on show).
  TabView currentView() const;
  void showView(const std::optional<TabView>& view);

  double zoom() const { return zoom_; }
  QPointF pan() const { return {panX_, panY_}; }
  const std::optional<draw::WorldBounds>& fitBounds() const { return fitBounds_; }
  draw::Projection baseProjection() const;
  draw::Projection projection() const;  // as drawn: zoom and pan applied
  bool panning() const { return panning_; }
  bool flashOffBeat() const { return flashOff_; }
  bool flashRunning() const { return flashTimer_.isActive(); }

  // The frame exactly as the widget paints it, into an image of the widget's size.
  QImage renderFrame(qreal dpr = 1);
  // Timings for the render bench: the base painted afresh, and a frame over the cached base.
  double timeFullFrame(QImage& target);
  double timeCachedFrame(QImage& target);
  // Moves the view as a pan gesture would, without the gesture (for the bench and tests).
  void setViewForBench(double zoom, double panX, double panY, bool gesture);
  std::size_t pointCount() const;
  // How many times the base has been painted (for tests: pans and the flash reuse it).
  int basePaints() const { return basePaints_; }
  std::size_t lineCount() const;
  // The pointer and key input (gestures, snaps, menus); owned by the canvas.
  CanvasInput* input() const { return input_; }
  // The scene of the job on show, built when needed.
  std::shared_ptr<const draw::Scene> currentScene();

  // The error ellipses of an applied network adjustment, drawn over the job's content in model
  // space. Each belongs to its station: it goes when that station is moved or deleted (undoing the
  // adjustment moves it back) and all go when another job is shown; an empty list clears them.
  struct StationEllipse {
    std::string station;
    double n = 0, e = 0;  // the adjusted position the ellipse is centred on
    double a = 0, b = 0;  // semi-axes, metres, one sigma
    double bearing = 0;   // of the major axis, degrees clockwise from north
  };
  void setErrorEllipses(std::vector<StationEllipse> list);
  const std::vector<StationEllipse>& errorEllipses() const { return ellipses_; }

 signals:
  void statusMessage(const QString& text);
  // Zoom, pan or fit bounds changed (the window remembers them per job).
  void viewChanged();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  struct BaseView {
    double zoom = 1, panX = 0, panY = 0;
  };
  draw::Viewport viewport() const;
  draw::FrameInputs inputs() const;
  void ensureScene();
  void applyFit(bool refit, bool restored, const std::optional<draw::WorldBounds>& restoreBounds);
  void setView(double zoom, double panX, double panY);
  void applyPending();
  void schedulePending();
  void invalidateBase();
  struct Base;
  void paintBaseImage(Base& b, qreal dpr);
  void compose(QPainter& p, qreal dpr, bool allowStale);
  void updateFlash();
  void settle();
  // Keeps the pixels per metre and the centre when the canvas changes size (unless untouched).
  void followSize();
  // Drops the ellipses whose station is no longer where the adjustment put it.
  void pruneEllipses();

  KeyValueStore* settings_ = nullptr;
  draw::DisplaySettings display_;
  draw::Appearance appearance_;
  QString emptyHint_;

  Job job_;
  Selection selection_;
  // The scene of the job on show and the selection resolved against it. Kept out of this header:
  // the scene's headers are the drawing core's and do not mix with Qt's keyword macros.
  struct SceneState;
  std::unique_ptr<SceneState> scene_;

  double zoom_ = 1, panX_ = 0, panY_ = 0;
  std::optional<draw::WorldBounds> fitBounds_;
  std::vector<StationEllipse> ellipses_;
  enum class Pending { None, Fit, Restore };
  Pending pending_ = Pending::None;
  TabView pendingView_;
  draw::Viewport lastViewport_;
  bool measured_ = false;

  // Gestures.
  bool panning_ = false;
  QPointF panStart_, panStartPan_;
  double wheelRemainder_ = 0;
  QTimer settleTimer_;

  // Selection flash.
  QTimer flashTimer_;
  bool flashOff_ = false;

  // Decoded bitmaps of the job, by the text they were decoded from.
  struct ImageSource {
    const char* data = nullptr;
    std::size_t size = 0;
    std::size_t sample = 0;  // a hash of the ends, should a freed text's address come back
    friend bool operator==(const ImageSource&, const ImageSource&) = default;
  };
  std::unordered_map<std::string, ImageSource> imageSources_;
  void syncImages();

  // The cached base and the view it was painted for.
  PainterCaches caches_;
  struct Base {
    QImage image;
    BaseView view;
    bool valid = false;
  };
  Base bases_[2];  // the selection flash's on and off beats
  int basePaints_ = 0;
  CanvasInput* input_ = nullptr;
};

}  // namespace varnel
