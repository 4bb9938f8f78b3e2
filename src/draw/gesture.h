// What the mouse does over the plan canvas, turned into selections, prompt answers, rectangles,
// drags and requests. The controller owns only the transient gesture state; it reports through one
// GestureSink and the caller decides what each report means. Positions are canvas pixels; the
// caller adds the canvas's window offset where a report names a window position.
//
// Clicks are recognised on release (a press and release within 3 px), never from a platform click
// notification, which is lost when the pointer moves slightly. Points are never dragged. A press on
// a label or a block arms a drag only in plain selection: under a prompt, a command box, hatch pick
// or mark pick a slightly dragged pick answers the prompt and never moves a label.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "draw/pick_scene.h"
#include "store/selection.h"

namespace varnel::draw {

inline constexpr double DRAG_THRESHOLD_PX = 3;

struct Modifiers {
  bool shift = false, ctrl = false, alt = false;
  bool any() const { return shift || ctrl || alt; }
};
// 0 left, 1 middle, 2 right, 3 back, 4 forward, 5 and up further extra buttons.
enum MouseButton : int { LeftButton = 0, MiddleButton = 1, RightButton = 2 };

struct PlotContextTarget {
  std::string kind = "empty";  // "point", "string", "annotation", "blockRef", "empty"
  std::string id;              // point id, line index as text, annotation id, block reference id
};

struct TextPlaceRequest {
  double n = 0, e = 0, x = 0, y = 0, pxPerM = 0;
  std::optional<double> bearing;
  double screenRot = 0;
};

class GestureSink {
 public:
  virtual ~GestureSink() = default;
  virtual void selectionChanged(const Selection&) {}
  virtual void pick(double /*n*/, double /*e*/, const Str& /*pointId*/) {}
  virtual void pickLine(std::size_t /*line*/, WorldPt /*at*/) {}
  virtual void hatchPick(std::optional<std::size_t> /*line*/, WorldPt /*at*/) {}
  virtual void commandBox(const std::vector<Str>& /*pointIds*/, const std::vector<std::size_t>& /*lines*/) {}
  virtual void worldRectangle(WorldPt /*a*/, WorldPt /*b*/) {}
  virtual void markPick(ScreenPt /*at*/, std::optional<ScreenRect> /*band*/) {}
  virtual void insertVertex(std::size_t /*line*/, std::size_t /*segment*/, double /*n*/, double /*e*/) {}
  virtual void placeText(const TextPlaceRequest&) {}
  virtual void editText(const Str& /*annotationId*/, const TextPlaceRequest&) {}
  virtual void moveLabel(const Str& /*annotationId*/, double /*n*/, double /*e*/) {}
  virtual void moveBlock(const Str& /*blockRefId*/, double /*n*/, double /*e*/) {}
  virtual void contextMenu(ScreenPt /*at*/, const PlotContextTarget&) {}
  virtual void activate(const PlotContextTarget&) {}
  virtual void extraButton(int /*button*/, ScreenPt /*at*/) {}
  virtual void ambiguousPick(const std::vector<std::size_t>& /*points*/, ScreenPt /*at*/, const std::string& /*kind*/) {}
  virtual void panStart(ScreenPt) {}
  virtual void panMove(ScreenPt) {}
  virtual void panEnd() {}
  // The overlay changed (marker, band, hover card, readout, dragged label or block): repaint.
  virtual void overlayChanged() {}
};

struct GestureModes {
  bool pick = false, pickLines = false;
  std::optional<OsnapMode> pickSnap;
  bool insert = false, text = false, hatchPick = false, commandBox = false, worldBox = false, markPick = false;
  PickFilter filter = PickFilter::All;
  bool plainSelection() const { return !pick && !insert && !text && !hatchPick && !commandBox && !worldBox && !markPick; }
};

struct SnapInputs {
  bool osnapOn = true;
  SnapKinds kinds = ALL_OBJECT_SNAPS;
  double gridStep = 0;
  std::optional<WorldPt> perpendicularFrom;
};

// What the overlay shows.
struct GestureOverlay {
  std::optional<SnapResult> marker;
  std::optional<ScreenRect> band;
  bool bandCrossing = false;
  std::optional<std::size_t> hoverPoint;  // job point index of the hover card
  std::optional<WorldPt> pickHover;
  std::optional<ScreenPt> cursor;
  std::optional<std::pair<Str, WorldPt>> draggedLabel;
  std::optional<std::pair<std::size_t, ScreenPt>> draggedBlock;  // scene block slot, screen offset
};

class GestureController {
 public:
  explicit GestureController(GestureSink& sink) : sink_(sink) {}

  // A new scene (an edit, undo, another job) ends a label or block drag without a report: its
  // target may be gone, and indices of the old scene mean nothing in the new one.
  void setScene(std::shared_ptr<const PickScene> scene);
  void setProjection(const Projection& p) { proj_ = p; }
  void setModes(const GestureModes& m);
  void setSnaps(const SnapInputs& s) { snaps_ = s; }
  void setSelection(const Selection& s) { selection_ = s; }
  const GestureModes& modes() const { return modes_; }
  const GestureOverlay& overlay() const { return overlay_; }
  const Projection& projection() const { return proj_; }

  void press(ScreenPt at, int button, Modifiers mods);
  void move(ScreenPt at, Modifiers mods, bool leftHeld = false);
  void release(std::optional<ScreenPt> at, int button, Modifiers mods);
  void doubleClick(ScreenPt at, int button);
  void rightClick(ScreenPt at);
  void leave();

  // Where a pick click at `at` would land (algorithm of the point prompt without the typed
  // override, ambiguity and line branches); the snap when one applies.
  struct Landing {
    WorldPt at;
    Str pointId;
    std::optional<SnapResult> snap;
    std::string how;  // "point", "snap", "grid", "mm"
  };
  std::optional<Landing> landing(ScreenPt at, Modifiers mods) const;
  // The target of a right-click or double-click: point, line, label, block, else empty.
  PlotContextTarget targetAt(ScreenPt at) const;

 private:
  void click(ScreenPt at, Modifiers mods);
  void boxSelect(const ScreenRect& r, bool crossing, bool subtract);
  std::optional<SnapResult> snapAt(ScreenPt at, bool perpendicular) const;
  WorldPt cornerAt(ScreenPt at, Modifiers mods, std::optional<SnapResult>* snap) const;
  void applyToSelection(const std::string& kind, const Str& id, Modifiers mods);
  TextPlaceRequest placeRequest(WorldPt at, std::optional<double> bearing) const;

  GestureSink& sink_;
  std::shared_ptr<const PickScene> scene_;
  Projection proj_;
  GestureModes modes_;
  SnapInputs snaps_;
  Selection selection_;
  GestureOverlay overlay_;
  PickCycleState cycle_;

  bool panning_ = false;
  struct LabelDrag {
    std::size_t annotation;
    ScreenPt press;
    bool moved = false;
    WorldPt live;
  };
  std::optional<LabelDrag> labelDrag_;
  struct BlockDrag {
    std::size_t slot;
    ScreenPt press;
    bool moved = false;
    ScreenPt offset;
  };
  std::optional<BlockDrag> blockDrag_;
  struct Band {
    ScreenPt press, end;
    bool moved = false, subtract = false;
  };
  std::optional<Band> band_;
  std::optional<WorldPt> cornerA_, cornerB_;
  std::optional<std::pair<ScreenPt, WorldPt>> parked_;
  bool pressedHere_ = false, suppressClick_ = false;
  Modifiers pressMods_;
};

}  // namespace varnel::draw
