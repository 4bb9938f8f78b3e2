// World-to-screen transform of the plan canvas and the view state rules.
//
// World coordinates are grid metres (n north, e east); screen coordinates are logical pixels with
// y growing DOWN, so the northing axis is negated. One scale on both axes. The view never moves on
// its own: the base projection fits a frozen rectangle (`fitBounds`), and zoom and pan are relative
// to it, so edits, undo and layer changes leave the drawing where it is on screen.
#pragma once

#include <optional>
#include <vector>

namespace varnel::draw {

struct WorldBounds {
  double minN = 0, maxN = 0, minE = 0, maxE = 0;
  friend bool operator==(const WorldBounds&, const WorldBounds&) = default;
};

struct WorldPt {
  double n = 0, e = 0;
};

struct ScreenPt {
  double x = 0, y = 0;
};

struct Viewport {
  double width = 1000, height = 600, padding = 40;
};

inline constexpr double PADDING = 40;
inline constexpr double COLLAPSED_SPAN = 10;
inline constexpr double MIN_ZOOM = 0.001;
inline constexpr double MAX_PX_PER_METRE = 20000;
inline constexpr double MAX_ZOOM = 1e9;
inline constexpr double WHEEL_STEP = 1.2;
inline constexpr int BLINK_MS = 700;
inline constexpr double DEFAULT_WIDTH = 1000, DEFAULT_HEIGHT = 600;
inline constexpr double TRACE_MIN_PX = 0.75;
inline constexpr double LOD_MIN_PX = 2;
inline constexpr double MIN_LEGIBLE_PX = 1.5;
inline constexpr double SOLID_FILL_ALPHA = 1;
inline constexpr double HATCH_OPACITY_MIN = 0.1;
inline constexpr double GLYPH_BASE_RADIUS = 4.6;
inline constexpr double ARC_SAGITTA_M = 0.02;

struct Projection {
  double centreN = 50, centreE = 50;
  double scale = 1;  // logical px per metre
  Viewport viewport;
  // Clockwise-free, north-up by default; a layout viewport composes a twist (see viewportProjection).
  double cosT = 1, sinT = 0;           // model->view turn (identity unless through a twisted viewport)
  double viewN = 0, viewE = 0;         // view-system centre when turned
  double sheetScale = 0;               // >0 when composed through a viewport: sheet px per sheet metre
  double sheetN = 0, sheetE = 0;       // the sheet's own centre when composed
  double vpN = 0, vpE = 0, vpS = 1;    // viewport centre on the sheet and model->sheet scale
  bool composed = false;

  // Inline: a zoomed-out frame projects a million points.
  ScreenPt worldToScreen(WorldPt p) const {
    if (composed) return composedToScreen(p);
    return {viewport.width / 2 + (p.e - centreE) * scale, viewport.height / 2 - (p.n - centreN) * scale};
  }
  WorldPt screenToWorld(ScreenPt s) const;

 private:
  ScreenPt composedToScreen(WorldPt p) const;
};

struct ViewState {
  double zoom = 1;
  double panX = 0, panY = 0;
  std::optional<WorldBounds> fitBounds;
};

// Layout viewport as far as the projection needs it (sheet metres for the window).
struct ViewportWindow {
  double n = 0, e = 0;            // centre of the window on the sheet
  double width = 0, height = 0;   // window size on the sheet
  double viewN = 0, viewE = 0;    // centre of the view in the TURNED model system
  double viewHeight = 0;          // model metres shown over the window height
  double twistDeg = 0;            // counter-clockwise
};

Projection fitProjection(const std::optional<WorldBounds>& bounds, Viewport viewport);
Projection transformProjection(const Projection& base, double zoom, double panX, double panY);
Projection viewportProjection(const ViewportWindow& vp, const Projection& sheet);

// Ceiling of the zoom multiplier for a projection drawn at `zoom`.
double zoomCeiling(const Projection& drawn, double zoom);
// The pan that keeps the world point under `offset` (cursor minus canvas centre) still.
ScreenPt panForZoomAt(ScreenPt offset, ScreenPt pan, double zoom, double newZoom);
ScreenPt panForDrag(ScreenPt startPan, ScreenPt start, ScreenPt cursor);

std::optional<WorldBounds> nextFitBounds(const std::optional<WorldBounds>& previous,
                                         const std::optional<WorldBounds>& live, bool refit);
std::optional<WorldBounds> resolveFitBounds(const std::optional<WorldBounds>& previous,
                                            const std::optional<WorldBounds>& live, bool refit,
                                            bool restored,
                                            const std::optional<WorldBounds>& restoreBounds);

struct ZoomPan {
  double zoom = 1, panX = 0, panY = 0;
};
ZoomPan preserveViewOnResize(const Projection& before, const Projection& after, ZoomPan view);

// The visible world rectangle widened by the cull margin max(1 m, 50 px).
WorldBounds viewWorld(const Projection& p);

// Growing bounds; non-finite coordinates are ignored.
struct BoundsAcc {
  bool any = false;
  WorldBounds b;
  void add(double n, double e);
  std::optional<WorldBounds> get() const {
    return any ? std::optional<WorldBounds>(b) : std::nullopt;
  }
};

}  // namespace varnel::draw
