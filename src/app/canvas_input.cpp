/*
 * Connects the plan canvas's Qt mouse events to a draw::GestureController. It keeps the
 * controller's pick index, snaps and projection in step with the canvas's current scene, and
 * paints the controller's overlay. The controller's reports come back as Qt signals, as edits to a
 * CanvasEditSink, or as commands to a CommandDispatch. Until real ones are set, StatusEdits and
 * StatusDispatch stand in and only post status messages. The same file provides the OSNAP
 * status-bar button, an application-wide key filter that routes the window's key presses through
 * commands::routeKey, and the shortcuts dialog. installCanvasInput wires all of these into a
 * window. Object-snap and binding settings are loaded from the key-value store and written back on
 * each change.
 */
#include "app/canvas_input.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QGuiApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

#include "app/plan_canvas.h"
#include "geom/fixed.h"

namespace varnel {

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Ctrl and Meta both set the control flag, so either key acts as Ctrl.
draw::Modifiers modsOf(Qt::KeyboardModifiers m) {
  return {m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::ControlModifier) || m.testFlag(Qt::MetaModifier),
          m.testFlag(Qt::AltModifier)};
}

// Back and forward become 3 and 4, the button numbers the shortcuts dialog offers. For other flags
// the loop finds the lowest n with 2^n at least the flag value, which is the bit position of a
// single-bit flag, and the result is never below 5.
int buttonOf(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return draw::LeftButton;
    case Qt::MiddleButton: return draw::MiddleButton;
    case Qt::RightButton: return draw::RightButton;
    case Qt::BackButton: return 3;
    case Qt::ForwardButton: return 4;
    default: {
      // ExtraButton3 and up: 5, 6, ...
      const unsigned v = static_cast<unsigned>(b);
      int n = 0;
      while ((1u << n) < v && n < 31) ++n;
      return std::max(5, n + 1);
    }
  }
}

draw::ScreenPt pt(const QPointF& p) { return {p.x(), p.y()}; }

// Until the editing module is connected: say what was asked, change nothing.
class StatusEdits final : public CanvasEditSink {
 public:
  explicit StatusEdits(CanvasInput* in) : in_(in) {}
  // Every edit method only reports what was asked; the job is never touched.
  void say(const char* what) { emit in_->statusMessage(QStringLiteral("%1 is not available in this build yet.").arg(qs(what))); }
  void moveLabel(const Str&, double, double) override { say("Moving a label"); }
  void moveBlock(const Str&, double, double) override { say("Moving a block"); }
  void insertVertex(std::size_t, std::size_t, double, double) override { say("Inserting a vertex"); }
  void placeText(const draw::TextPlaceRequest&) override { say("Placing text"); }
  void editText(const Str&, const draw::TextPlaceRequest&) override { say("Editing text"); }
  void hatchPick(std::optional<std::size_t>, draw::WorldPt) override { say("Hatching"); }
  void movePoint(const Str&, double, double, std::optional<double>) override { say("Moving a point"); }

 private:
  CanvasInput* in_;
};

// Until the command line is connected: the drafting aids work, commands are reported.
class StatusDispatch final : public commands::CommandDispatch {
 public:
  explicit StatusDispatch(CanvasInput* in) : in_(in) {}
  // No command ever counts as running, so right-click and key routing behave as they do outside a
  // command.
  bool commandRunning() const override { return false; }
  bool run(std::string_view id) override {
    emit in_->statusMessage(QStringLiteral("The command \u201c%1\u201d is not available in this build yet.").arg(qs(id)));
    return false;
  }
  void submit(std::string_view) override {}
  void escape() override {}
  void repeatLast() override { emit in_->statusMessage(QStringLiteral("No command to repeat.")); }
  // Opens the canvas context menu at that screen point with an empty target.
  void openMenu(int x, int y) override { in_->contextMenu({double(x), double(y)}, {}); }
  void clearSelection() override { emit in_->selectionRequested(Selection{}); }
  // Only the master switch changes. The enabled modes are kept, and setOsnaps saves the result.
  void setOsnap(bool on) override {
    draw::OsnapSettings s = in_->osnaps();
    s.on = on;
    in_->setOsnaps(s);
  }
  void setPolarStep(double d) override { in_->setPolarStep(d); }
  void setGridStep(double m) override { in_->setGridStep(m); }

 private:
  CanvasInput* in_;
};

// Tells whether a right-click target is already selected, by matching its id in the list for its
// kind. An absent block list and any unknown kind never match.
bool sameTarget(const Selection& s, const draw::PlotContextTarget& t) {
  auto has = [&](const std::vector<Str>& v) {
    for (const Str& x : v)
      if (x.view() == t.id) return true;
    return false;
  };
  if (t.kind == "point") return has(s.points);
  if (t.kind == "string") return has(s.strings);
  if (t.kind == "annotation") return has(s.annotations);
  if (t.kind == "blockRef") return s.blockRefs && has(*s.blockRefs);
  return false;
}

}  // namespace

CanvasInput::CanvasInput(PlanCanvas* canvas)
    : QObject(canvas),
      canvas_(canvas),
      controller_(std::make_unique<draw::GestureController>(*this)),
      statusEdits_(std::make_unique<StatusEdits>(this)),
      statusDispatch_(std::make_unique<StatusDispatch>(this)) {
  // Pushes the default snaps to the controller. No settings store is set yet, so nothing is saved.
  setOsnaps(osnaps_);
}

CanvasInput::~CanvasInput() = default;

commands::CommandDispatch& CanvasInput::dispatch() { return dispatch_ ? *dispatch_ : *statusDispatch_; }

void CanvasInput::setSettingsStore(KeyValueStore* settings) {
  settings_ = settings;
  if (!settings_) return;
  // A missing key is loaded from an empty string.
  osnaps_ = draw::loadOsnaps(settings_->get(std::string(draw::OSNAPS_KEY)).value_or(""));
  bindings_ = commands::loadKeybindings(settings_->get(std::string(commands::KEYBINDINGS_KEY)).value_or(""));
  // Pushing the loaded snaps also writes them back to the store.
  setOsnaps(osnaps_);
}

// Every snap change reaches three places: the controller, the settings store and the osnapsChanged
// listeners, such as OsnapControl.
void CanvasInput::setOsnaps(const draw::OsnapSettings& s) {
  osnaps_ = s;
  draw::SnapInputs in;
  in.osnapOn = s.on;
  in.kinds = s.modes;
  // The grid step travels with the snaps, so a grid change must push them again.
  in.gridStep = gridStep_;
  controller_->setSnaps(in);
  saveOsnaps();
  emit osnapsChanged();
}

void CanvasInput::setGridStep(double metres) {
  // A non-finite or non-positive step is stored as 0.
  gridStep_ = std::isfinite(metres) && metres > 0 ? metres : 0;
  setOsnaps(osnaps_);
}

void CanvasInput::setBindings(const commands::Keybindings& b) {
  bindings_ = b;
  saveBindings();
}

void CanvasInput::saveOsnaps() {
  if (settings_) settings_->set(std::string(draw::OSNAPS_KEY), draw::saveOsnaps(osnaps_));
}

void CanvasInput::saveBindings() {
  if (settings_) settings_->set(std::string(commands::KEYBINDINGS_KEY), commands::saveKeybindings(bindings_));
}

// Keeps the local copy, used by the context menu and key routing, in step with the controller. No
// signal is emitted here, unlike selectionChanged.
void CanvasInput::setSelection(const Selection& s) {
  selection_ = s;
  controller_->setSelection(s);
}

// Matches the pick index to the canvas's current scene. It installs a finished background build,
// then builds small scenes at once and large ones on a worker, and always passes on the current
// projection.
void CanvasInput::sync() {
  const auto scene = canvas_->currentScene();
  // A finished background build is collected without blocking.
  if (building_.valid() && building_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    auto built = building_.get();
    // A build finished for a scene that is no longer current is dropped. pending_ is cleared
    // either way, so a new build can start.
    if (built->scenePtr() == scene) {
      pick_ = std::move(built);
      controller_->setScene(pick_);
      canvas_->update();
    }
    pending_.reset();
  }
  // A new index is needed when there is a scene, there is no index for it, and it is not already
  // being built.
  if (scene && (!pick_ || pick_->scenePtr() != scene) && pending_ != scene) {
    // Small scenes index at once; a large one (a second or so at a million points) on a worker, so
    // the first move after an edit never freezes the window. The scene is immutable and shared.
    constexpr std::size_t AT_ONCE = 100000;
    // Each line weighs as 8 points. 60,000 points with 5,000 lines total 100,000 and are built at
    // once; one more line sends the build to a worker.
    if (scene->points.size() + scene->lines.size() * 8 <= AT_ONCE) {
      pick_ = draw::PickScene::build(scene);
      controller_->setScene(pick_);
    } else if (!building_.valid()) {
      // Until the worker finishes, the controller has no scene, so picking and snapping find
      // nothing.
      pick_.reset();
      controller_->setScene(nullptr);
      pending_ = scene;
      // The lambda holds its own shared pointer to the scene, which keeps the scene alive for the
      // worker.
      building_ = std::async(std::launch::async, [scene] { return draw::PickScene::build(scene); });
      QTimer::singleShot(50, this, [this] { pollBuild(); });
    }
  }
  // The projection is refreshed on every sync, since the view may have panned or zoomed.
  controller_->setProjection(canvas_->projection());
}

// Re-arms itself every 50 ms until the build is ready, then lets sync install it.
void CanvasInput::pollBuild() {
  if (!building_.valid()) return;
  if (building_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    QTimer::singleShot(50, this, [this] { pollBuild(); });
    return;
  }
  sync();
}

bool CanvasInput::press(QMouseEvent* e) {
  // Each mouse handler calls sync first, so the controller works against the current scene and
  // projection.
  sync();
  const int b = buttonOf(e->button());
  // Returning false leaves the event to the canvas.
  if (b == draw::MiddleButton) return false;  // the canvas pans
  controller_->press(pt(e->position()), b, modsOf(e->modifiers()));
  return true;
}

bool CanvasInput::move(QMouseEvent* e) {
  sync();
  controller_->move(pt(e->position()), modsOf(e->modifiers()), e->buttons().testFlag(Qt::LeftButton));
  return true;
}

bool CanvasInput::release(QMouseEvent* e) {
  sync();
  const int b = buttonOf(e->button());
  if (b == draw::MiddleButton) return false;
  controller_->release(pt(e->position()), b, modsOf(e->modifiers()));
  // A right-button release is also reported as a right-click, after the release itself.
  if (b == draw::RightButton) controller_->rightClick(pt(e->position()));
  return true;
}

bool CanvasInput::doubleClick(QMouseEvent* e) {
  sync();
  const int b = buttonOf(e->button());
  if (b == draw::MiddleButton) return false;
  // The second press of a double-click is a press; its release follows as usual.
  controller_->doubleClick(pt(e->position()), b);
  return true;
}

void CanvasInput::leave() { controller_->leave(); }

void CanvasInput::overlayChanged() { canvas_->update(); }

// Paints in screen coordinates, in this order: band, snap marker, point tip, pick coordinates and
// highlighted point. The painter state is restored at the end.
void CanvasInput::paint(QPainter& p) const {
  const draw::GestureOverlay& o = controller_->overlay();
  const draw::Projection proj = canvas_->projection();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  if (o.band) {
    const QRectF r(o.band->minX, o.band->minY, o.band->maxX - o.band->minX, o.band->maxY - o.band->minY);
    // A crossing band is drawn green and dashed, a window band blue and solid. In world-box mode
    // the band always draws as a window.
    const bool crossing = o.bandCrossing && !controller_->modes().worldBox;
    QPen pen(crossing ? QColor(0x2a, 0x8a, 0x4a) : QColor(0x2a, 0x7d, 0xa8), 1);
    if (crossing) pen.setDashPattern({4, 3});
    p.setPen(pen);
    p.setBrush(crossing ? QColor(42, 138, 74, 26) : QColor(42, 125, 168, 26));
    p.drawRect(r);
  }
  if (o.marker) {
    // The marker is held in world coordinates and converted at paint time, so it follows pan and
    // zoom.
    const draw::ScreenPt c = proj.worldToScreen({o.marker->n, o.marker->e});
    const draw::SnapMarker m = draw::snapMarker(o.marker->kind);
    QPen pen(QColor(0xf5, 0x9e, 0x0b), 2);
    if (m.dashed) pen.setDashPattern({1.5, 1});  // 3 on 2 off at 2 px
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Each stroke is a polyline of pixel offsets from the marker centre.
    for (const auto& stroke : m.strokes) {
      QPainterPath path;
      for (std::size_t i = 0; i < stroke.size(); ++i) {
        const QPointF q(c.x + stroke[i].x, c.y + stroke[i].y);
        if (i == 0)
          path.moveTo(q);
        else
          path.lineTo(q);
      }
      p.drawPath(path);
    }
    for (auto [r, filled] : m.circles) {
      p.setBrush(filled ? QBrush(QColor(0xf5, 0x9e, 0x0b)) : QBrush(Qt::NoBrush));
      p.drawEllipse(QPointF(c.x, c.y), r, r);
    }
  }
  // The hovered index is checked against the indexed project's point count before the point is
  // read.
  if (o.hoverPoint && pick_ && o.cursor && *o.hoverPoint < pick_->project().points.size()) {
    const Point& pt = pick_->project().points[*o.hoverPoint];
    QStringList lines;
    lines << (pt.code.has() ? qs(pt.pt.view()) + QStringLiteral("  \u00b7  ") + qs(pt.code.view()) : qs(pt.pt.view()));
    lines << QStringLiteral("E ") + qs(formatFixed(pt.e, 3)) << QStringLiteral("N ") + qs(formatFixed(pt.n, 3));
    if (pt.z.has()) lines << QStringLiteral("RL ") + qs(formatFixed(pt.z.value(), 3));
    const QString text = lines.join('\n');
    const QFontMetrics fm(p.font());
    // The text is measured inside a 400 by 200 box and padded 6 px horizontally and 4 px
    // vertically. The box sits 14 px right of and below the cursor.
    const QRect br = fm.boundingRect(QRect(0, 0, 400, 200), Qt::AlignLeft, text).adjusted(-6, -4, 6, 4);
    const QRectF box(o.cursor->x + 14, o.cursor->y + 14, br.width(), br.height());
    p.setPen(QColor(0x33, 0x33, 0x33));
    p.setBrush(QColor(255, 255, 240, 235));
    p.drawRect(box);
    p.drawText(box.adjusted(6, 4, -6, -4), Qt::AlignLeft, text);
  }
  if (controller_->modes().pick && o.pickHover && o.cursor) {
    const QString text = QStringLiteral("E %1  N %2").arg(qs(formatFixed(o.pickHover->e, 3)), qs(formatFixed(o.pickHover->n, 3)));
    p.setPen(QColor(0x33, 0x33, 0x33));
    p.drawText(QPointF(o.cursor->x + 14, o.cursor->y - 8), text);
  }
  // highlight_ is a point id set while hovering the pick-one list. The first point with that id
  // gets a red ring of radius 10 and its label.
  if (!highlight_.empty() && pick_) {
    const Project& j = pick_->project();
    for (const Point& q : j.points)
      if (q.pt.view() == highlight_) {
        const draw::ScreenPt c = proj.worldToScreen({q.n, q.e});
        p.setPen(QPen(QColor(0xdc, 0x26, 0x26), 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(c.x, c.y), 10, 10);
        p.drawText(QPointF(c.x + 12, c.y - 12), qs(highlight_));
        break;
      }
  }
  p.restore();
}

// ---- reports -----------------------------------------------------------------------------------

CanvasEditSink& editsOr(CanvasEditSink* e, const std::unique_ptr<CanvasEditSink>& fallback) {
  return e ? *e : *fallback;
}

// The selection came from the controller, so it is stored locally and sent to the window but not
// pushed back to the controller.
void CanvasInput::selectionChanged(const Selection& s) {
  selection_ = s;
  emit selectionRequested(s);
}
void CanvasInput::pick(double n, double e, const Str& id) { emit pointPicked(n, e, qs(id.view())); }
void CanvasInput::pickLine(std::size_t line, draw::WorldPt at) { emit linePicked(static_cast<int>(line), at.n, at.e); }
void CanvasInput::hatchPick(std::optional<std::size_t> line, draw::WorldPt at) {
  editsOr(edits_, statusEdits_).hatchPick(line, at);
}
// Ids and line indexes are converted to Qt lists for the boxPicked signal.
void CanvasInput::commandBox(const std::vector<Str>& ids, const std::vector<std::size_t>& lines) {
  QStringList p;
  for (const Str& s : ids) p << qs(s.view());
  QList<int> l;
  for (std::size_t i : lines) l << static_cast<int>(i);
  emit boxPicked(p, l);
}
void CanvasInput::worldRectangle(draw::WorldPt a, draw::WorldPt b) { emit worldRectanglePicked(a.n, a.e, b.n, b.e); }
void CanvasInput::insertVertex(std::size_t line, std::size_t seg, double n, double e) {
  editsOr(edits_, statusEdits_).insertVertex(line, seg, n, e);
}
void CanvasInput::placeText(const draw::TextPlaceRequest& r) { editsOr(edits_, statusEdits_).placeText(r); }
void CanvasInput::editText(const Str& id, const draw::TextPlaceRequest& r) { editsOr(edits_, statusEdits_).editText(id, r); }
void CanvasInput::moveLabel(const Str& id, double n, double e) { editsOr(edits_, statusEdits_).moveLabel(id, n, e); }
void CanvasInput::moveBlock(const Str& id, double n, double e) { editsOr(edits_, statusEdits_).moveBlock(id, n, e); }

// Describes what is selected for the context menu. blocks is 0 when the selection has no block
// list.
commands::MenuSituation CanvasInput::situation() const {
  commands::MenuSituation s;
  s.points = static_cast<int>(selection_.points.size());
  s.lines = static_cast<int>(selection_.strings.size());
  s.labels = static_cast<int>(selection_.annotations.size());
  s.blocks = selection_.blockRefs ? static_cast<int>(selection_.blockRefs->size()) : 0;
  if (pick_) {
    const Project& j = pick_->project();
    s.hasData = !j.points.empty() || !j.strings.empty();
    // The selected line's id is read as decimal digits into an index into the project's lines, so
    // "12" gives 12. lineClosed is set only when that index is in range.
    if (s.lines == 1) {
      std::size_t idx = 0;
      const std::string_view t = selection_.strings.front().view();
      for (char c : t) idx = idx * 10 + static_cast<std::size_t>(c - '0');
      if (idx < j.strings.size()) s.lineClosed = j.strings[idx].closed;
    }
  }
  s.osnapOn = osnaps_.on;
  s.polarStep = polarStep_;
  s.gridStep = gridStep_;
  return s;
}

// The right-click binding, whether a command runs and whether anything is selected decide whether
// this click submits, repeats the last command or opens the menu.
void CanvasInput::contextMenu(draw::ScreenPt at, const draw::PlotContextTarget& target) {
  commands::CommandDispatch& d = dispatch();
  const auto action = commands::rightClickAction(bindings_.rightClick, d.commandRunning(), !selection_.empty());
  // Submit and repeat end here, and no menu opens.
  if (action == commands::RightClickAction::SubmitEmpty) return d.submit("");
  if (action == commands::RightClickAction::RepeatLast) return d.repeatLast();
  // When commands::rightClickReplacesSelection agrees, the hit item alone becomes the selection,
  // both here and in the window, before the menu is built. It is told whether a command runs,
  // whether something was hit and whether that is already selected.
  if (commands::rightClickReplacesSelection(d.commandRunning(), target.kind != "empty", sameTarget(selection_, target))) {
    Selection s;
    const Str id(target.id);
    if (target.kind == "point") s.points = {id};
    if (target.kind == "string") s.strings = {id};
    if (target.kind == "annotation") s.annotations = {id};
    if (target.kind == "blockRef") s.blockRefs = std::vector<Str>{id};
    setSelection(s);
    emit selectionRequested(s);
  }
  // The canvas point is mapped to global screen coordinates for the popup.
  openMenu(canvas_->mapToGlobal(QPoint(static_cast<int>(at.x), static_cast<int>(at.y))));
}

void CanvasInput::openMenu(QPoint global) {
  // The situation is captured once, when the menu opens.
  const commands::MenuSituation s = situation();
  auto* menu = new QMenu(canvas_);
  menu->setObjectName(QStringLiteral("canvasContextMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // Held in a std::function so the lambda can call itself for submenus.
  std::function<void(QMenu*, const std::vector<commands::CtxMenuItem>&)> fill = [&](QMenu* m, const auto& items) {
    for (const commands::CtxMenuItem& it : items) {
      // No separator is added at the top of an empty menu or submenu.
      if (it.separatorBefore && !m->isEmpty()) m->addSeparator();
      QString text = qs(it.label);
      // The tab puts the hint in the menu's shortcut column.
      if (!it.hint.empty()) text += '\t' + qs(it.hint);
      if (!it.submenu.empty()) {
        QMenu* sub = m->addMenu(text);
        fill(sub, it.submenu);
        continue;
      }
      QAction* a = m->addAction(text);
      a->setData(qs(it.id));
      a->setEnabled(!it.disabled);
      if (it.checked) {
        a->setCheckable(true);
        a->setChecked(true);
      }
      if (it.danger) a->setProperty("danger", true);
      const std::string id = it.id;
      // Each action keeps its id and a copy of the situation. It runs through dispatch() when
      // triggered, so the dispatcher current at that moment is used.
      connect(a, &QAction::triggered, this, [this, id, s] { commands::chooseMenuItem(id, s, dispatch()); });
    }
  };
  fill(menu, commands::contextMenuItems(s));
  lastMenu_ = menu;
  menu->popup(global);
}

// A double-click makes the target the whole selection, then runs the action bound for its kind.
void CanvasInput::activate(const draw::PlotContextTarget& t) {
  Selection s;
  const Str id(t.id);
  if (t.kind == "point") s.points = {id};
  if (t.kind == "string") s.strings = {id};
  if (t.kind == "annotation") s.annotations = {id};
  if (t.kind == "blockRef") s.blockRefs = std::vector<Str>{id};
  setSelection(s);
  emit selectionRequested(s);
  if (t.kind == "point") {
    const std::string_view a = commands::doubleClickAction(bindings_, "point");
    // "edit-coords" opens the coordinate prompt, and "point-table" runs that command.
    if (a == "edit-coords") return editPointPrompt(id);
    if (a == "point-table") static_cast<void>(dispatch().run("point-table"));
  } else if (t.kind == "string") {
    // For a line only "properties" acts. Other kinds are just selected.
    if (commands::doubleClickAction(bindings_, "line") == "properties") static_cast<void>(dispatch().run("properties"));
  }
}

// Finds the point by id in the indexed project. Nothing happens when there is no index or the id
// is not found.
void CanvasInput::editPointPrompt(const Str& id) {
  if (!pick_) return;
  const Project& j = pick_->project();
  const Point* found = nullptr;
  for (const Point& q : j.points)
    if (q.pt.view() == id.view()) {
      found = &q;
      break;
    }
  if (!found) return;
  auto* dlg = new QInputDialog(canvas_);
  dlg->setObjectName(QStringLiteral("editPointPrompt"));
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  dlg->setLabelText(qs(commands::editPointPrompt(id.view())));
  // The prompt is prefilled with the point's E and N, and its RL when it has one.
  dlg->setTextValue(qs(commands::editPointPrefill(found->e, found->n,
                                                  found->z.has() ? std::optional(found->z.value()) : std::nullopt)));
  connect(dlg, &QInputDialog::textValueSelected, this, [this, id](const QString& text) {
    const auto p = commands::parseEditPoint(text.toStdString());
    // Text that cannot be parsed gives the EDIT_POINT_BAD status and moves nothing.
    if (!p) {
      emit statusMessage(qs(commands::EDIT_POINT_BAD));
      return;
    }
    editsOr(edits_, statusEdits_).movePoint(id, p->e, p->n, p->z);
    if (edits_) emit statusMessage(qs(commands::pointMovedStatus(id.view(), p->e, p->n)));
  });
  dlg->open();
}

void CanvasInput::extraButton(int button, draw::ScreenPt at) {
  auto it = bindings_.mouseButtons.find(button);
  if (it == bindings_.mouseButtons.end()) return;  // unbound: nothing, and no back/forward either
  const std::string action = it->second;
  // "menu" opens the context menu for whatever lies under the cursor. Any other action goes to
  // runExtraButton with integer screen coordinates.
  if (action == "menu") return contextMenu(at, controller_->targetAt(at));
  commands::runExtraButton(action, static_cast<int>(at.x), static_cast<int>(at.y), dispatch());
}

void CanvasInput::ambiguousPick(const std::vector<std::size_t>& points, draw::ScreenPt at, const std::string& kind) {
  showPickOne(points, canvas_->mapToGlobal(QPoint(static_cast<int>(at.x), static_cast<int>(at.y))), kind);
}

// Lists the points found at one spot in a popup. Hovering a row highlights that point, and
// clicking picks it or selects it, depending on kind.
void CanvasInput::showPickOne(const std::vector<std::size_t>& points, QPoint global, const std::string& kind) {
  if (!pick_) return;
  const Project& j = pick_->project();
  auto* frame = new QFrame(canvas_, Qt::Popup);
  frame->setObjectName(QStringLiteral("pickOneList"));
  frame->setAttribute(Qt::WA_DeleteOnClose);
  frame->setFrameShape(QFrame::StyledPanel);
  auto* lay = new QVBoxLayout(frame);
  lay->setContentsMargins(4, 4, 4, 4);
  lay->addWidget(new QLabel(QStringLiteral("%1 points here").arg(points.size()), frame));
  auto* list = new QListWidget(frame);
  list->setMouseTracking(true);
  for (std::size_t i : points) {
    // Each row shows the id, then the code, the layer and a finite RL to 2 decimals when present.
    const Point& q = j.points[i];
    QString row = qs(q.pt.view());
    if (q.code.has()) row += QStringLiteral("  ") + qs(q.code.view());
    if (q.layer.has()) row += QStringLiteral("  ") + qs(q.layer.view());
    if (q.z.has() && std::isfinite(q.z.value())) row += QStringLiteral("  RL ") + qs(formatFixed(q.z.value(), 2));
    auto* item = new QListWidgetItem(row, list);
    // The project point index is stored in each item for the hover and click handlers.
    item->setData(Qt::UserRole, static_cast<qulonglong>(i));
  }
  // A row height of 0 or less falls back to 18 px.
  const int rowH = list->sizeHintForRow(0) > 0 ? list->sizeHintForRow(0) : 18;
  // Up to 9 rows are shown. For example, 3 points with 18 px rows give 54 px plus the frame.
  list->setFixedHeight(rowH * std::min<int>(9, static_cast<int>(points.size())) + 2 * list->frameWidth());
  lay->addWidget(list);
  pickOne_ = list;
  connect(list, &QListWidget::itemEntered, this, [this](QListWidgetItem* it) {
    highlight_ = pick_->project().points[it->data(Qt::UserRole).toULongLong()].pt.view();
    canvas_->update();
  });
  connect(list, &QListWidget::itemClicked, this, [this, frame, kind](QListWidgetItem* it) {
    const Point& q = pick_->project().points[it->data(Qt::UserRole).toULongLong()];
    // The point is copied first, so the values used below don't depend on the popup or pick_ after
    // the close.
    const Point chosen = q;
    frame->close();
    // "pick" reports the point's coordinates as a pick. Any other kind selects that point alone.
    if (kind == "pick") {
      emit pointPicked(chosen.n, chosen.e, qs(chosen.pt.view()));
    } else {
      Selection s;
      s.points = {chosen.pt};
      setSelection(s);
      emit selectionRequested(s);
      emit statusMessage(qs(commands::selectedPointStatus(chosen.pt.view())));
    }
  });
  // However the popup closes, its destruction clears the highlight and repaints.
  connect(frame, &QObject::destroyed, this, [this] {
    highlight_.clear();
    canvas_->update();
  });
  // 6 px right of and below the click, kept on screen.
  frame->adjustSize();
  QPoint pos = global + QPoint(6, 6);
  if (const QScreen* scr = QGuiApplication::screenAt(global)) {
    const QRect a = scr->availableGeometry();
    // The popup is kept inside the screen's available area, moving left or up as needed but never
    // past the top-left corner.
    if (pos.x() + frame->width() > a.right()) pos.setX(std::max(a.left(), a.right() - frame->width()));
    if (pos.y() + frame->height() > a.bottom()) pos.setY(std::max(a.top(), a.bottom() - frame->height()));
  }
  frame->move(pos);
  frame->show();
}

// ---- OSNAP control -----------------------------------------------------------------------------

OsnapControl::OsnapControl(CanvasInput* input, QWidget* parent) : QToolButton(parent), input_(input) {
  // InstantPopup opens the menu on a plain click. The menu is rebuilt before it shows and whenever
  // the snaps change.
  setObjectName(QStringLiteral("osnapControl"));
  setText(QStringLiteral("OSNAP"));
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setPopupMode(QToolButton::InstantPopup);
  menu_ = new QMenu(this);
  menu_->setObjectName(QStringLiteral("osnapMenu"));
  menu_->setToolTipsVisible(true);
  setMenu(menu_);
  connect(menu_, &QMenu::aboutToShow, this, &OsnapControl::refresh);
  connect(input_, &CanvasInput::osnapsChanged, this, &OsnapControl::refresh);
  refresh();
}

void OsnapControl::refresh() {
  const draw::OsnapSettings s = input_->osnaps();
  // The 10 px icon is filled amber while snapping is on and left empty when it is off.
  QPixmap px(10, 10);
  px.fill(Qt::transparent);
  {
    QPainter p(&px);
    p.setPen(QColor(0x33, 0x33, 0x33));
    p.setBrush(s.on ? QBrush(QColor(0xf5, 0x9e, 0x0b)) : QBrush(Qt::NoBrush));
    p.drawRect(0, 0, 9, 9);
  }
  setIcon(QIcon(px));
  setToolTip(qs(draw::osnapTooltip(s)));
  // The menu is rebuilt from scratch, so its checks always match the current settings.
  menu_->clear();
  QAction* master = menu_->addAction(QStringLiteral("Object snap %1").arg(s.on ? "ON" : "OFF"));
  master->setCheckable(true);
  master->setChecked(s.on);
  // The handlers read the settings at trigger time rather than a copy taken when the menu was
  // built.
  connect(master, &QAction::triggered, this, [this] {
    draw::OsnapSettings t = input_->osnaps();
    t.on = !t.on;
    input_->setOsnaps(t);
  });
  menu_->addSeparator();
  for (const draw::OsnapModeInfo& m : draw::osnapModes()) {
    QAction* a = menu_->addAction(qs(m.label));
    a->setCheckable(true);
    a->setChecked(s.modes & draw::snapBit(m.kind));
    // The modes are disabled while snapping is off, but their bits are kept.
    a->setEnabled(s.on);
    if (!s.on) a->setToolTip(QStringLiteral("Turn object snap on first"));
    const draw::SnapKind k = m.kind;
    connect(a, &QAction::triggered, this, [this, k] {
      draw::OsnapSettings t = input_->osnaps();
      // XOR flips only this mode's bit.
      t.modes ^= draw::snapBit(k);
      input_->setOsnaps(t);
    });
  }
  menu_->addSeparator();
  QAction* all = menu_->addAction(QStringLiteral("All"));
  connect(all, &QAction::triggered, this, [this] {
    draw::OsnapSettings t = input_->osnaps();
    // All and None change only the modes; the on/off switch stays as it was.
    t.modes = draw::ALL_OBJECT_SNAPS;
    input_->setOsnaps(t);
  });
  QAction* none = menu_->addAction(QStringLiteral("None"));
  connect(none, &QAction::triggered, this, [this] {
    draw::OsnapSettings t = input_->osnaps();
    t.modes = 0;
    input_->setOsnaps(t);
  });
}

// ---- keys --------------------------------------------------------------------------------------

std::string qtKeyName(int key) {
  // Letters and digits become lowercase characters, F1 to F24 become "f1" to "f24" (Key_F5 gives
  // "f5"), the listed keys get names, and anything else gives an empty string.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return std::string(1, static_cast<char>('a' + (key - Qt::Key_A)));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return std::string(1, static_cast<char>('0' + (key - Qt::Key_0)));
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return "f" + std::to_string(key - Qt::Key_F1 + 1);
  switch (key) {
    case Qt::Key_Escape: return "escape";
    case Qt::Key_Return:
    case Qt::Key_Enter: return "enter";
    case Qt::Key_Tab: return "tab";
    case Qt::Key_Backspace: return "backspace";
    case Qt::Key_Delete: return "delete";
    case Qt::Key_Insert: return "insert";
    case Qt::Key_Space: return "space";
    case Qt::Key_Home: return "home";
    case Qt::Key_End: return "end";
    case Qt::Key_PageUp: return "pageup";
    case Qt::Key_PageDown: return "pagedown";
    case Qt::Key_Up: return "arrowup";
    case Qt::Key_Down: return "arrowdown";
    case Qt::Key_Left: return "arrowleft";
    case Qt::Key_Right: return "arrowright";
    case Qt::Key_Pause: return "pause";
    case Qt::Key_Print: return "printscreen";
    case Qt::Key_Menu: return "contextmenu";
    case Qt::Key_Minus: return "-";
    case Qt::Key_Equal: return "=";
    case Qt::Key_BracketLeft: return "[";
    case Qt::Key_BracketRight: return "]";
    case Qt::Key_Backslash: return "\\";
    case Qt::Key_Semicolon: return ";";
    case Qt::Key_Apostrophe: return "'";
    case Qt::Key_Comma: return ",";
    case Qt::Key_Period: return ".";
    case Qt::Key_Slash: return "/";
    case Qt::Key_QuoteLeft: return "`";
    case Qt::Key_Control: return "control";
    case Qt::Key_Alt: return "alt";
    case Qt::Key_Shift: return "shift";
    case Qt::Key_Meta: return "meta";
    default: return {};
  }
}

namespace {
// An editable combo box counts as a text field; read-only editors do not.
bool isTextField(QWidget* w) {
  if (!w) return false;
  if (auto* le = qobject_cast<QLineEdit*>(w)) return !le->isReadOnly();
  if (auto* te = qobject_cast<QTextEdit*>(w)) return !te->isReadOnly();
  if (auto* pe = qobject_cast<QPlainTextEdit*>(w)) return !pe->isReadOnly();
  if (auto* cb = qobject_cast<QComboBox*>(w)) return cb->isEditable();
  return false;
}
}  // namespace

KeyFilter::KeyFilter(CanvasInput* input, QObject* parent) : QObject(parent), input_(input) {}

// Sees every key press in the application before its target does, and either consumes it, routes
// it to a command, or lets it pass.
bool KeyFilter::eventFilter(QObject* watched, QEvent* event) {
  // Only presses are routed; releases and every other event pass through.
  if (event->type() != QEvent::KeyPress) return false;
  auto* w = qobject_cast<QWidget*>(watched);
  // Only keys meant for this window, and never while a dialog of ours records a combo.
  if (!w || !parent() || w->window() != qobject_cast<QWidget*>(parent())) return false;
  auto* k = static_cast<QKeyEvent*>(event);
  const std::string name = qtKeyName(k->key());
  const Qt::KeyboardModifiers m = k->modifiers();
  // The combo is normalised from the key name and the four modifier flags.
  const std::string combo = commands::normalizeCombo({name, m.testFlag(Qt::ControlModifier), m.testFlag(Qt::AltModifier),
                                                      m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::MetaModifier)});
  commands::KeyContext ctx;
  // The route also depends on text focus, whether a command runs, the selection and hatch picking.
  ctx.textFocus = isTextField(QApplication::focusWidget());
  ctx.commandRunning = input_->dispatch().commandRunning();
  ctx.anythingSelected = !input_->selection().empty();
  ctx.hatchPicking = input_->controller().modes().hatchPick;
  // The last route is kept in lastRoute after the key is routed.
  lastRoute = commands::routeKey(combo, ctx, input_->bindings());
  using commands::KeyAction;
  switch (lastRoute.action) {
    // For None, Qt delivers the key as usual.
    case KeyAction::None: return false;
    // Hotkey runs the bound command and consumes the key.
    case KeyAction::Hotkey: static_cast<void>(input_->dispatch().run(lastRoute.command)); return true;
    case KeyAction::SubmitEmpty: input_->dispatch().submit(""); return true;
    case KeyAction::EscapeCommand: input_->dispatch().escape(); return true;
    case KeyAction::FinishHatching:
    case KeyAction::EndModesAndClear: {
      draw::GestureModes modes = input_->controller().modes();
      // Both actions end the insert, text and hatch-pick modes. Finishing hatching keeps the
      // selection; the other action clears it.
      modes.insert = modes.text = modes.hatchPick = false;
      input_->controller().setModes(modes);
      if (lastRoute.action == KeyAction::FinishHatching) {
        emit input_->statusMessage(qs(commands::FINISHED_HATCHING));
      } else {
        input_->setSelection({});
        emit input_->selectionRequested(Selection{});
      }
      return true;
    }
    default:
      // Save, undo and the other window actions keep their own shortcuts; the rest go to the window.
      emit keyAction(static_cast<int>(lastRoute.action), lastRoute.dn, lastRoute.de);
      // keyAction is emitted for every action here. Returning false for Save, Undo and Redo lets
      // the key go on to Qt as well.
      return lastRoute.action != KeyAction::Save && lastRoute.action != KeyAction::Undo &&
             lastRoute.action != KeyAction::Redo;
  }
}

// ---- customise dialog --------------------------------------------------------------------------

BindingsDialog::BindingsDialog(const commands::Keybindings& b, std::vector<std::pair<std::string, std::string>> cmds,
                               QWidget* parent)
    : QDialog(parent), bindings_(b), commands_(std::move(cmds)) {
  // The dialog edits a copy of the bindings. The caller reads them back only on accept, so Cancel
  // changes nothing.
  setObjectName(QStringLiteral("bindingsDialog"));
  setWindowTitle(QStringLiteral("Keyboard shortcuts"));
  auto* lay = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  auto* right = new QComboBox(this);
  right->setObjectName(QStringLiteral("rightClickMode"));
  const std::pair<const char*, const char*> modes[] = {
      {"Context menu", "Right-click opens the context-sensitive menu (default)."},
      {"Enter / repeat", "Right-click acts as Enter \u2014 finishes a command, or repeats the last one."},
      {"Context-aware", "Enter during a command; menu when something is selected; repeat otherwise."}};
  for (auto [label, tip] : modes) {
    right->addItem(QString::fromUtf8(label));
    right->setItemData(right->count() - 1, QString::fromUtf8(tip), Qt::ToolTipRole);
  }
  // The combo index is cast to RightClickMode in both directions, so the modes array must follow
  // the enum's order.
  right->setCurrentIndex(static_cast<int>(bindings_.rightClick));
  connect(right, &QComboBox::currentIndexChanged, this,
          [this](int i) { bindings_ = commands::setRightClick(bindings_, static_cast<commands::RightClickMode>(i)); });
  form->addRow(QStringLiteral("Right-click"), right);
  // Each combo lists the double-click options of its kind and starts on the one currently bound.
  for (const char* kind : {"point", "line", "text"}) {
    auto* c = new QComboBox(this);
    c->setObjectName(QStringLiteral("doubleClick_") + kind);
    for (const commands::DoubleClickOption& o : commands::doubleClickOptions())
      if (o.kind == kind) {
        c->addItem(qs(o.label), qs(o.id));
        if (o.id == commands::doubleClickAction(bindings_, kind)) c->setCurrentIndex(c->count() - 1);
      }
    const std::string k = kind;
    connect(c, &QComboBox::currentIndexChanged, this, [this, c, k](int) {
      bindings_ = commands::setDoubleClick(bindings_, k, c->currentData().toString().toStdString());
    });
    form->addRow(QStringLiteral("Double-click a %1").arg(kind), c);
  }
  // Buttons 3 and 4 are back and forward, as numbered by buttonOf.
  for (int button : {3, 4}) {
    auto* c = new QComboBox(this);
    c->setObjectName(QStringLiteral("button%1").arg(button));
    // "(None)" carries an empty id, which is passed to setMouseButton when chosen.
    c->addItem(QStringLiteral("(None)"), QString());
    for (std::string_view a : commands::SPECIAL_ACTIONS) c->addItem(qs(a), qs(a));
    for (const auto& [id, title] : commands_) c->addItem(qs(title), qs(id));
    auto it = bindings_.mouseButtons.find(button);
    // A bound action that is missing from the list gives findData -1, so "(None)" is shown.
    if (it != bindings_.mouseButtons.end()) c->setCurrentIndex(std::max(0, c->findData(qs(it->second))));
    connect(c, &QComboBox::currentIndexChanged, this, [this, c, button](int) {
      bindings_ = commands::setMouseButton(bindings_, button, c->currentData().toString().toStdString());
    });
    form->addRow(qs(commands::mouseButtonLabel(button)), c);
  }
  lay->addLayout(form);
  filter_ = new QLineEdit(this);
  filter_->setPlaceholderText(QStringLiteral("Filter commands"));
  lay->addWidget(filter_);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("hotkeyList"));
  lay->addWidget(list_, 1);
  auto* rec = new QPushButton(QStringLiteral("Record"), this);
  auto* clear = new QPushButton(QStringLiteral("Clear"), this);
  auto* row = new QHBoxLayout;
  row->addWidget(rec);
  row->addWidget(clear);
  lay->addLayout(row);
  note_ = new QLabel(this);
  note_->setObjectName(QStringLiteral("bindingsNote"));
  lay->addWidget(note_);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  lay->addWidget(box);
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Every change to the filter rebuilds the list.
  connect(filter_, &QLineEdit::textChanged, this, &BindingsDialog::fill);
  connect(rec, &QPushButton::clicked, this, [this] {
    // Record and Clear act on the command id stored in the current row.
    if (auto* it = list_->currentItem()) record(it->data(Qt::UserRole).toString().toStdString());
  });
  connect(clear, &QPushButton::clicked, this, [this] {
    if (auto* it = list_->currentItem()) {
      bindings_ = commands::clearHotkey(bindings_, it->data(Qt::UserRole).toString().toStdString());
      fill();
    }
  });
  fill();
}

QString BindingsDialog::message() const { return note_->text(); }

// Filters titles case-insensitively, so "tri" matches "Quick trim". A bound combo is shown after a
// tab.
void BindingsDialog::fill() {
  list_->clear();
  const QString f = filter_->text();
  for (const auto& [id, title] : commands_) {
    if (!f.isEmpty() && !qs(title).contains(f, Qt::CaseInsensitive)) continue;
    QString text = qs(title);
    if (auto c = commands::comboForCommand(bindings_, id)) text += QStringLiteral("\t") + qs(commands::formatCombo(*c));
    auto* it = new QListWidgetItem(text, list_);
    it->setData(Qt::UserRole, qs(id));
  }
}

void BindingsDialog::record(const std::string& commandId) {
  recording_ = commandId;
  note_->setText(QStringLiteral("Press the keys for the command (Escape cancels)."));
  // Focus moves to the dialog, so the next key reaches keyPressEvent rather than the list or the
  // filter.
  setFocus();
}

void BindingsDialog::keyPressEvent(QKeyEvent* e) {
  // When not recording, keys are handled as usual.
  if (recording_.empty()) return QDialog::keyPressEvent(e);
  const std::string name = qtKeyName(e->key());
  // Only a plain Escape cancels. Escape with a modifier is recorded like any other key.
  if (name == "escape" && e->modifiers() == Qt::NoModifier) {
    recording_.clear();
    note_->setText(QString());
    return;
  }
  if (commands::isModifierKey(name)) return;  // wait for the key
  const Qt::KeyboardModifiers m = e->modifiers();
  const std::string combo = commands::normalizeCombo({name, m.testFlag(Qt::ControlModifier), m.testFlag(Qt::AltModifier),
                                                      m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::MetaModifier)});
  // An empty combo, such as an unnamed key, is ignored.
  if (combo.empty()) return;
  // Lets recordHotkey's message name a command by its title; an unknown id is used as it stands.
  auto titleOf = [this](std::string_view id) {
    for (const auto& [cid, title] : commands_)
      if (cid == id) return title;
    return std::string(id);
  };
  const commands::RecordOutcome r = commands::recordHotkey(bindings_, combo, recording_, titleOf);
  bindings_ = r.bindings;
  note_->setText(qs(r.message));
  // A refused combo keeps the dialog recording, so the user can try another.
  if (!r.refused) recording_.clear();
  fill();
}

}  // namespace varnel

namespace varnel {

namespace {
// The commands a hotkey or a button may name until the command registry lists them.
std::vector<std::pair<std::string, std::string>> knownCommands() {
  return {{"line", "Draw line"},       {"point", "Add point"},   {"move", "Move"},         {"copy", "Copy"},
          {"rotate", "Rotate"},        {"scale", "Scale"},       {"mirror", "Mirror"},     {"offset", "Offset"},
          {"fillet", "Fillet"},        {"chamfer", "Chamfer"},   {"divide", "Divide"},     {"quick-trim", "Quick trim"},
          {"join", "Join lines"},      {"explode", "Explode"},   {"zoom-extents", "Zoom extents"},
          {"select-all", "Select all"}, {"check-plan", "Check plan"}, {"point-table", "Point table"},
          {"toggle-polar", "Polar tracking"}};
}
}  // namespace

// Wires the canvas input into a window. Selection and status signals go to the given callbacks,
// the key filter goes on the application, and the status line is replaced by a row holding the
// line, the OSNAP button and a Keys button.
void installCanvasInput(QWidget* window, PlanCanvas* canvas, QLabel* statusLine,
                        std::function<void(const Selection&)> select, std::function<void(const QString&)> status) {
  CanvasInput* input = canvas->input();
  QObject::connect(input, &CanvasInput::selectionRequested, window, [select](const Selection& s) { select(s); });
  QObject::connect(input, &CanvasInput::statusMessage, window, [status](const QString& t) { status(t); });
  // The filter is parented to the window, so the window owns it.
  qApp->installEventFilter(new KeyFilter(input, window));
  auto* row = new QWidget(window);
  row->setObjectName(QStringLiteral("statusRow"));
  auto* lay = new QHBoxLayout(row);
  lay->setContentsMargins(0, 0, 4, 0);
  if (QLayout* parentLayout = statusLine->parentWidget() ? statusLine->parentWidget()->layout() : nullptr)
    delete parentLayout->replaceWidget(statusLine, row);
  lay->addWidget(statusLine, 1);
  lay->addWidget(new OsnapControl(input, row));
  auto* keys = new QToolButton(row);
  keys->setObjectName(QStringLiteral("keysButton"));
  keys->setText(QStringLiteral("Keys\u2026"));
  keys->setToolTip(QStringLiteral("Keyboard shortcuts, mouse buttons and double-click actions"));
  lay->addWidget(keys);
  // Each click makes a new dialog that deletes itself on close. open() returns at once.
  QObject::connect(keys, &QToolButton::clicked, window, [window, input] {
    auto* dlg = new BindingsDialog(input->bindings(), knownCommands(), window);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    // Only accept copies the dialog's bindings into the input, which saves them.
    QObject::connect(dlg, &QDialog::accepted, input, [dlg, input] { input->setBindings(dlg->bindings()); });
    dlg->open();
  });
}

}  // namespace varnel
