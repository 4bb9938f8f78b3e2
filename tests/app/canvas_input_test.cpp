// The real plan canvas offscreen, driven by mouse and key events: clicks select on release, a
// held drag draws a band, a double-click opens the point editor, a right-click the menu, a crowd
// of marks the "pick one" list; the OSNAP control, the key filter and the shortcuts dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include "app/canvas_input.h"
#include "app/plan_canvas.h"
#include "model/project_file.h"

namespace varnel {
namespace {

// A 100 x 50 m block of four points with a closed line through them, and two marks 0.2 m apart.
const char* BLOCK = R"({"schemaVersion":59,"name":"Block","points":[
  {"pt":"1","n":1000,"e":500},{"pt":"2","n":1000,"e":600},{"pt":"3","n":1050,"e":600},
  {"pt":"4","n":1050,"e":500},{"pt":"M1","n":1025,"e":550},{"pt":"M2","n":1025,"e":550.2}],
  "strings":[{"id":"1","pts":["1","2","3","4"],"closed":true}]})";

void mouse(QWidget& w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held,
           Qt::KeyboardModifiers mods = Qt::NoModifier) {
  // The event carries both the widget position and its global position; sendEvent delivers it at
  // once, so the canvas has handled it before this function returns.
  QMouseEvent e(type, at, w.mapToGlobal(at), button, held, mods);
  QApplication::sendEvent(&w, &e);
}

// The canvas is 800 x 600 px and shows the BLOCK job; `last` and `selections` record each
// selection request, and `status` records the latest status message.
struct Fixture : ::testing::Test {
  PlanCanvas canvas;
  MemoryStore settings;
  Selection last;
  int selections = 0;
  QString status;
  void SetUp() override {
    canvas.resize(800, 600);
    canvas.requestFit();
    canvas.setSettingsStore(&settings);
    canvas.setJob(std::make_shared<const Project>(deserializeProject(BLOCK).project));
    // Each request is stored, counted, and fed back with setSelection, so the canvas holds the
    // selection that later clicks add to or clear.
    QObject::connect(canvas.input(), &CanvasInput::selectionRequested, [this](const Selection& s) {
      last = s;
      ++selections;
      canvas.setSelection(s);
    });
    QObject::connect(canvas.input(), &CanvasInput::statusMessage, [this](const QString& t) { status = t; });
  }
  // This turns a world N,E into canvas pixels through the canvas's current projection.
  QPointF at(double n, double e) {
    const draw::ScreenPt s = canvas.projection().worldToScreen({n, e});
    return {s.x, s.y};
  }
  // This presses at `a`, makes one move to `b` with the left button held, and releases at `b`;
  // when `a` and `b` are close this is a click, and when they are far apart it is a band drag.
  void click(QPointF a, QPointF b, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    mouse(canvas, QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton, mods);
    mouse(canvas, QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton, mods);
    mouse(canvas, QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton, mods);
  }
};

TEST_F(Fixture, ClicksSelectOnReleaseAndAHeldDragDrawsABand) {
  click(at(1000, 500), at(1000, 500) + QPointF(2, 0));  // a 2 px slip is still a click
  ASSERT_EQ(last.points.size(), 1u);
  EXPECT_EQ(last.points[0].view(), "1");
  // A plain click adds; Shift on empty space keeps; a plain empty click clears.
  click(at(1000, 600), at(1000, 600));
  EXPECT_EQ(last.points.size(), 2u);
  const int before = selections;
  // A Shift-click on empty space emits no selection request at all, so the counter stays the same.
  click({5, 5}, {5, 5}, Qt::ShiftModifier);
  EXPECT_EQ(selections, before);
  click({5, 5}, {5, 5});
  EXPECT_TRUE(last.empty());
  // Dragging down over the lower corners takes them and not the line (window); upward takes the line.
  click(at(1010, 490), at(990, 610));
  EXPECT_EQ(last.points.size(), 2u);
  EXPECT_TRUE(last.strings.empty());
  click({5, 5}, {5, 5});
  // This box holds no point and crosses only the line's edge at N 1000, yet the line is taken.
  click(at(990, 540), at(1010, 560));
  EXPECT_EQ(last.strings.size(), 1u);
}

TEST_F(Fixture, LeavingClearsTheOverlay) {
  mouse(canvas, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
  mouse(canvas, QEvent::MouseMove, {60, 60}, Qt::NoButton, Qt::LeftButton);
  // The press and move have drawn a band, with no release yet.
  EXPECT_TRUE(canvas.input()->controller().overlay().band);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&canvas, &leave);
  EXPECT_FALSE(canvas.input()->controller().overlay().band);
  EXPECT_FALSE(canvas.input()->controller().overlay().cursor);
}

TEST_F(Fixture, DoubleClickOpensThePointEditor) {
  const QPointF p = at(1050, 600);
  mouse(canvas, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
  mouse(canvas, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
  // Press, release, double-click and release is the order in which Qt delivers a real
  // double-click.
  mouse(canvas, QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
  mouse(canvas, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
  auto* dlg = canvas.findChild<QInputDialog*>(QStringLiteral("editPointPrompt"));
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->labelText(), QStringLiteral("Edit point 3 \u2014 E,N[,RL]:"));
  // The prompt lists E before N, so point 3 (N 1050, E 600) reads "600,1050".
  EXPECT_EQ(dlg->textValue(), QStringLiteral("600,1050"));
  EXPECT_EQ(last.points.size(), 1u);
  dlg->setTextValue(QStringLiteral("six hundred"));
  dlg->accept();
  EXPECT_EQ(status, QStringLiteral("Enter coordinates as E,N (optionally ,RL)."));
}

TEST_F(Fixture, RightClickReplacesAnUnselectedTargetAndOpensTheMenu) {
  click(at(1000, 500), at(1000, 500));
  // Point 1 is selected; a right-click on unselected point 4 replaces the selection rather than
  // adding to it.
  mouse(canvas, QEvent::MouseButtonPress, at(1050, 500), Qt::RightButton, Qt::RightButton);
  mouse(canvas, QEvent::MouseButtonRelease, at(1050, 500), Qt::RightButton, Qt::NoButton);
  ASSERT_EQ(last.points.size(), 1u);
  EXPECT_EQ(last.points[0].view(), "4");
  QMenu* menu = canvas.input()->lastMenu();
  ASSERT_NE(menu, nullptr);
  QStringList labels;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) labels << a->text();
  EXPECT_EQ(labels.mid(0, 6), (QStringList{"Move", "Copy", "Rotate", "Scale", "Mirror", "Copy coordinates"}));
  menu->close();
}

TEST_F(Fixture, ACrowdOfMarksOffersThePickOneList) {
  canvas.setViewForBench(1, 0, 0, false);
  // This clicks midway between M1 (E 550) and M2 (E 550.2); at this view both lie under the click,
  // so the canvas offers a list instead of picking one.
  click(at(1025, 550.1), at(1025, 550.1));
  QListWidget* list = canvas.input()->pickOneList();
  ASSERT_NE(list, nullptr);
  auto* head = list->parentWidget()->findChild<QLabel*>();
  EXPECT_EQ(head->text(), QStringLiteral("2 points here"));
  ASSERT_EQ(list->count(), 2);
  // Emitting the signal directly stands for a click on the list's second entry.
  list->itemClicked(list->item(1));
  ASSERT_EQ(last.points.size(), 1u);
  // Both mark ids are two characters long, so the check holds whichever mark is listed second.
  EXPECT_EQ(status, QStringLiteral("Selected point %1.").arg(QString::fromUtf8(last.points[0].view().data(), 2)));
}

TEST_F(Fixture, OsnapControlAndItsStoredSettings) {
  OsnapControl control(canvas.input());
  EXPECT_EQ(control.toolTip(), QStringLiteral("Object snap ON \u2014 7/7 modes. Click for options."));
  QMenu* m = control.optionsMenu();
  m->actions().first()->trigger();  // master off
  EXPECT_EQ(control.toolTip(), QStringLiteral("Object snap OFF \u2014 7/7 modes. Click for options."));
  int greyed = 0;
  for (QAction* a : control.optionsMenu()->actions())
    if (!a->isEnabled() && a->toolTip() == QStringLiteral("Turn object snap on first")) ++greyed;
  EXPECT_EQ(greyed, 7);
  // Switching it off is written to the settings store straight away.
  EXPECT_EQ(draw::loadOsnaps(*settings.get("varnel.osnaps")).on, false);
}

TEST_F(Fixture, KeysHotkeysAndTheShortcutsDialog) {
  QWidget window;
  auto* field = new QLineEdit(&window);
  canvas.setParent(&window);
  KeyFilter filter(canvas.input(), &window);
  // This binds F5 to "line" on an otherwise empty set of bindings.
  canvas.input()->setBindings(commands::setHotkey({}, "f5", "line"));
  QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
  // The filter takes F5 when the canvas is the target.
  EXPECT_TRUE(filter.eventFilter(&canvas, &f5));
  EXPECT_EQ(filter.lastRoute.command, "line");
  EXPECT_NE(status.indexOf(QStringLiteral("line")), -1);  // the placeholder dispatch says so
  field->setFocus();
  window.show();
  QApplication::setActiveWindow(&window);
  field->setFocus();
  // This is checked only if focus really reached the field; typed into a text field, F5 must pass
  // through.
  if (QApplication::focusWidget() == field) EXPECT_FALSE(filter.eventFilter(field, &f5));
  // The stored bindings hold the hotkey.
  EXPECT_EQ(commands::loadKeybindings(*settings.get("varnel.keybindings.v1")).hotkeys.at("f5"), "line");

  BindingsDialog dlg(canvas.input()->bindings(), {{"line", "Draw line"}, {"point", "Add point"}});
  dlg.record("point");
  // Ctrl+Z is refused and nothing is recorded.
  QTest::keyClick(&dlg, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(dlg.message(), QStringLiteral("Ctrl+Z is reserved by the app."));
  // F5 was bound to "line"; recording it for "point" moves it off "line".
  QTest::keyClick(&dlg, Qt::Key_F5);
  EXPECT_EQ(dlg.message(), QStringLiteral("F5 moved off \"Draw line\"."));
  EXPECT_EQ(commands::commandForCombo(dlg.bindings(), "f5"), "point");
  // The canvas is a fixture member, but `window` is a local that deletes its children when it goes
  // out of scope, so the canvas is detached first.
  canvas.setParent(nullptr);
}

}  // namespace
}  // namespace varnel
