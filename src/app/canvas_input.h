// The plan canvas's pointer and key input: Qt events translated through the drawing core's
// GestureController (clicks recognised on release, a double-click's second press taken as a press,
// the platform context menu and back/forward navigation suppressed), the overlay it shows (snap
// markers, window and crossing bands, the hover card, the coordinate readout), the "pick one" list,
// the context menu, the OSNAP control and the one key filter of the window.
//
// What the gestures ask for reaches the rest of the program through two narrow seams:
// - CanvasEditSink: the editing operations (label and block drags, insert vertex, text placing and
//   editing, hatch pick, point edits). Until the editing module is connected the default sink says
//   on the status line what was asked, and changes nothing.
// - commands::CommandDispatch: running commands, answers, escape and repeat for the context menu,
//   hotkeys and extra buttons. Until the command line is connected the default dispatch says so.
// Selections go out through `selectionRequested`; the window passes them through the selection
// gate and the store.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QToolButton>

#include <future>
#include <memory>
#include <optional>
#include <string>

#include "commands/bindings.h"
#include "commands/menu.h"
#include "draw/gesture.h"
#include "draw/pick.h"
#include "store/kv_store.h"
#include "store/selection.h"

class QPainter;

namespace varnel {

class PlanCanvas;

// The editing operations the canvas's gestures request.
class CanvasEditSink {
 public:
  virtual ~CanvasEditSink() = default;
  virtual void moveLabel(const Str& annotationId, double n, double e) = 0;
  virtual void moveBlock(const Str& blockRefId, double n, double e) = 0;
  virtual void insertVertex(std::size_t line, std::size_t segment, double n, double e) = 0;
  virtual void placeText(const draw::TextPlaceRequest& r) = 0;
  virtual void editText(const Str& annotationId, const draw::TextPlaceRequest& r) = 0;
  virtual void hatchPick(std::optional<std::size_t> line, draw::WorldPt at) = 0;
  // The double-click point editor's answer: the point moves (a height when given) as one edit.
  virtual void movePoint(const Str& pointId, double e, double n, std::optional<double> z) = 0;
};

class CanvasInput : public QObject, public draw::GestureSink {
  Q_OBJECT
 public:
  explicit CanvasInput(PlanCanvas* canvas);
  ~CanvasInput() override;

  // Settings ("varnel.osnaps", "varnel.keybindings.v1"); null: defaults, nothing written.
  void setSettingsStore(KeyValueStore* settings);
  void setEditSink(CanvasEditSink* sink) { edits_ = sink; }
  void setDispatch(commands::CommandDispatch* d) { dispatch_ = d; }
  commands::CommandDispatch& dispatch();
  draw::GestureController& controller() { return *controller_; }
  const draw::OsnapSettings& osnaps() const { return osnaps_; }
  void setOsnaps(const draw::OsnapSettings& s);
  const commands::Keybindings& bindings() const { return bindings_; }
  void setBindings(const commands::Keybindings& b);
  void setGridStep(double metres);
  double gridStep() const { return gridStep_; }
  double polarStep() const { return polarStep_; }
  void setPolarStep(double deg) { polarStep_ = deg; }
  void setSelection(const Selection& s);
  const Selection& selection() const { return selection_; }
  // The scene or the view changed: the pick index follows the scene (never a pan or zoom).
  void sync();

  // Qt events from the canvas; true when handled.
  bool press(QMouseEvent* e);
  bool move(QMouseEvent* e);
  bool release(QMouseEvent* e);
  bool doubleClick(QMouseEvent* e);
  void leave();
  // The overlay over the drawing: band, marker, hover card.
  void paint(QPainter& p) const;
  // The "pick one" list on show (null when none), for tests.
  QListWidget* pickOneList() const { return pickOne_; }
  QMenu* lastMenu() const { return lastMenu_; }
  std::string lastHighlight() const { return highlight_; }

  // GestureSink.
  void selectionChanged(const Selection&) override;
  void pick(double n, double e, const Str& pointId) override;
  void pickLine(std::size_t line, draw::WorldPt at) override;
  void hatchPick(std::optional<std::size_t> line, draw::WorldPt at) override;
  void commandBox(const std::vector<Str>& pointIds, const std::vector<std::size_t>& lines) override;
  void worldRectangle(draw::WorldPt a, draw::WorldPt b) override;
  void insertVertex(std::size_t line, std::size_t segment, double n, double e) override;
  void placeText(const draw::TextPlaceRequest&) override;
  void editText(const Str& annotationId, const draw::TextPlaceRequest&) override;
  void moveLabel(const Str& annotationId, double n, double e) override;
  void moveBlock(const Str& blockRefId, double n, double e) override;
  void contextMenu(draw::ScreenPt at, const draw::PlotContextTarget&) override;
  void activate(const draw::PlotContextTarget&) override;
  void extraButton(int button, draw::ScreenPt at) override;
  void ambiguousPick(const std::vector<std::size_t>& points, draw::ScreenPt at, const std::string& kind) override;
  void panStart(draw::ScreenPt) override {}
  void overlayChanged() override;

  // The menu situation the canvas knows (selection counts, snaps, clipboard unknown: false).
  commands::MenuSituation situation() const;

 signals:
  void selectionRequested(const Selection& s);
  void statusMessage(const QString& text);
  // A point prompt answered (n, e, point id or empty) and the other prompt answers.
  void pointPicked(double n, double e, const QString& pointId);
  void linePicked(int line, double n, double e);
  void boxPicked(const QStringList& pointIds, const QList<int>& lines);
  void worldRectanglePicked(double n0, double e0, double n1, double e1);
  void osnapsChanged();

 private:
  void saveOsnaps();
  void saveBindings();
  void pollBuild();
  void showPickOne(const std::vector<std::size_t>& points, QPoint global, const std::string& kind);
  void openMenu(QPoint global);
  void editPointPrompt(const Str& id);

  PlanCanvas* canvas_;
  std::unique_ptr<draw::GestureController> controller_;
  std::shared_ptr<const draw::PickScene> pick_;
  // A large scene's pick index is built on a worker; until it is ready the canvas finds nothing.
  std::shared_ptr<const draw::Scene> pending_;
  std::future<std::shared_ptr<const draw::PickScene>> building_;
  KeyValueStore* settings_ = nullptr;
  CanvasEditSink* edits_ = nullptr;
  commands::CommandDispatch* dispatch_ = nullptr;
  std::unique_ptr<CanvasEditSink> statusEdits_;
  std::unique_ptr<commands::CommandDispatch> statusDispatch_;
  draw::OsnapSettings osnaps_;
  commands::Keybindings bindings_;
  double gridStep_ = 0, polarStep_ = 0;
  Selection selection_;
  QPointer<QListWidget> pickOne_;
  QPointer<QMenu> lastMenu_;
  std::string highlight_;
};

// The OSNAP control of the command-line row: "OSNAP" with a square filled while the master switch
// is on, the tooltip of the running modes, and its menu (master row, one check row per mode greyed
// with "Turn object snap on first" while off, All, None).
class OsnapControl : public QToolButton {
  Q_OBJECT
 public:
  OsnapControl(CanvasInput* input, QWidget* parent = nullptr);
  void refresh();
  QMenu* optionsMenu() const { return menu_; }

 private:
  CanvasInput* input_;
  QMenu* menu_;
};

// The window's one key filter: the program's own keys in their order, then the user's hotkeys.
// Keys going to a text field are left alone (except Ctrl+K, Ctrl+P and Ctrl+S).
class KeyFilter : public QObject {
  Q_OBJECT
 public:
  KeyFilter(CanvasInput* input, QObject* parent);
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The last route taken, for tests.
  commands::KeyRoute lastRoute;

 signals:
  void keyAction(int action, double dn, double de);

 private:
  CanvasInput* input_;
};

// The key name of a Qt key from the fixed table, empty for keys it does not name.
std::string qtKeyName(int key);

// The customise dialog: right-click mode, double-click actions, extra buttons and a filterable
// list of commands with their hotkeys; "Record" captures the next combo.
class BindingsDialog : public QDialog {
  Q_OBJECT
 public:
  // `commands`: (id, title) of every command that may take a hotkey.
  BindingsDialog(const commands::Keybindings& b, std::vector<std::pair<std::string, std::string>> commands,
                 QWidget* parent = nullptr);
  const commands::Keybindings& bindings() const { return bindings_; }
  QString message() const;
  // Starts recording a combo for the command (as the Record button does).
  void record(const std::string& commandId);

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void fill();
  commands::Keybindings bindings_;
  std::vector<std::pair<std::string, std::string>> commands_;
  std::string recording_;
  QLabel* note_;
  QListWidget* list_;
  QLineEdit* filter_;
};

}  // namespace varnel

#include <functional>


namespace varnel {

// Connects the canvas's input to its window: selections to `select` (the store, through the
// selection gate), status texts to `status`, the one key filter, and beside the status line the
// OSNAP control and the "Keys…" button of the customise dialog.
void installCanvasInput(QWidget* window, PlanCanvas* canvas, QLabel* statusLine,
                        std::function<void(const Selection&)> select, std::function<void(const QString&)> status);

}  // namespace varnel
