/*
 * Tests for the context-menu builder, the dispatch of menu choices and extra buttons, the
 * right-click mode rules, point-edit text and copy-from-line references. Each test feeds a
 * situation or text into one function and compares the result with fixed expectations: labels,
 * hints, parsed values, or a recorded call list. The Log fake turns every dispatch call into a
 * string, so the order and arguments of the calls made by chooseMenuItem and runExtraButton
 * compare as one vector. No state is shared between tests.
 */
#include <gtest/gtest.h>
#include <cmath>

#include "commands/menu.h"

namespace varnel::commands {
namespace {

// Reduces items to their labels in order, so a whole menu compares as one vector; submenus are not
// followed here.
std::vector<std::string> labels(const std::vector<CtxMenuItem>& items) {
  std::vector<std::string> out;
  for (const CtxMenuItem& i : items) out.push_back(i.label);
  return out;
}

TEST(ContextMenu, Situations) {
  using V = std::vector<std::string>;
  struct Case {
    const char* what;
    MenuSituation s;
    V labels;
  };
  // The option pairs (key, label) become the leading "Undo" and "Close" items of the running menu,
  // and "opt:U" later submits the key "U".
  RunningCommand line{"LINE", {{"U", "Undo"}, {"C", "Close"}}, true, true};
  MenuSituation running;
  running.command = line;
  // A step of 15 shows as the "15°" hint on the Polar tracking item checked below.
  running.polarStep = 15;
  MenuSituation points;
  points.points = 1;
  MenuSituation twoLines;
  twoLines.lines = 2;
  twoLines.clipboard = true;
  MenuSituation oneClosed;
  oneClosed.lines = 1;
  oneClosed.lineClosed = true;
  MenuSituation blocks;
  blocks.blocks = 2;
  blocks.points = 3;
  MenuSituation empty;
  // Three recent commands are given, yet the first becomes "Repeat LINE" and the Recent commands
  // submenu lists only the other two.
  empty.recent = {{"line", "LINE"}, {"point", "POINT"}, {"move", "MOVE"}};
  empty.hasData = true;
  empty.canCheckPlan = true;
  const Case cases[] = {
      {"running", running,
       V{"Undo", "Close", "Copy bearing from line\u2026", "Copy bearing + distance from line\u2026",
         "Copy distance from line\u2026", "Object snap", "Polar tracking", "Grid snap", "Zoom extents", "Enter",
         "Cancel LINE"}},
      {"one point", points,
       V{"Move", "Copy", "Rotate", "Scale", "Mirror", "Copy coordinates", "Select similar", "Delete"}},
      {"two lines", twoLines,
       V{"Trim / extend to intersection", "Join lines", "Explode", "Select similar", "Delete", "Paste",
         "Paste to original coordinates"}},
      {"closed line", oneClosed,
       V{"Offset", "Fillet", "Chamfer", "Divide", "Reverse direction", "Open string", "Explode", "Select similar",
         "Delete"}},
      {"blocks", blocks, V{"Explode instances", "Select similar", "Delete"}},
      {"nothing", empty,
       V{"Repeat LINE", "Recent commands", "Draw line", "Add point", "Select all", "Zoom extents", "Check plan"}},
  };
  // Whole label lists are compared, so both the order of items and the absence of items matter;
  // c.what names the failing case.
  for (const Case& c : cases) EXPECT_EQ(labels(contextMenuItems(c.s)), c.labels) << c.what;

  // Indices follow the running list above: 5 is Object snap, 6 is Polar tracking and 7 is Grid
  // snap.
  const auto run = contextMenuItems(running);
  EXPECT_EQ(run[5].hint, "on");
  EXPECT_EQ(run[6].hint, "15\u00b0");
  EXPECT_EQ(run[7].hint, "off");
  // The last item, "Cancel LINE", is the one marked as danger.
  EXPECT_TRUE(run.back().danger);
  const auto none = contextMenuItems(empty);
  EXPECT_EQ(labels(none[1].submenu), (V{"POINT", "MOVE"}));
  const auto blk = contextMenuItems(blocks);
  EXPECT_EQ(labels(blk[1].submenu), (V{"All matching properties", "Same layer", "Same block", "Same colour",
                                       "Same code", "Same symbol"}));
  // With a single block, the second item becomes "Rotate 90°" in place of "Select similar".
  MenuSituation one = blocks;
  one.blocks = 1;
  EXPECT_EQ(labels(contextMenuItems(one))[1], "Rotate 90\u00b0");
}

// Fake dispatcher: `running` drives commandRunning, run always reports success, and each call
// appends one line to `calls`.
struct Log : CommandDispatch {
  bool running = false;
  std::vector<std::string> calls;
  bool commandRunning() const override { return running; }
  bool run(std::string_view id) override {
    calls.push_back("run " + std::string(id));
    return true;
  }
  void submit(std::string_view a) override { calls.push_back("submit " + std::string(a)); }
  void escape() override { calls.push_back("escape"); }
  void repeatLast() override { calls.push_back("repeat"); }
  void openMenu(int, int) override { calls.push_back("menu"); }
  void clearSelection() override { calls.push_back("clear"); }
  void setOsnap(bool on) override { calls.push_back(on ? "osnap on" : "osnap off"); }
  // Steps are cast to int before printing, so the log shows only the whole-number part.
  void setPolarStep(double d) override { calls.push_back("polar " + std::to_string(int(d))); }
  void setGridStep(double m) override { calls.push_back("grid " + std::to_string(int(m))); }
};

TEST(ContextMenu, ChoosingAndButtons) {
  MenuSituation s;
  s.polarStep = 15;
  Log d;
  // All ids are chosen against the same situation. "enter" submits empty text. Toggling polar from
  // 15 sets 0. Toggling grid sets 1. Osnap, on by default here, goes off. A "recent:" id runs its
  // tail, and a plain id is run as it is.
  for (const char* id : {"opt:U", "enter", "cancel", "toggle-osnap", "toggle-polar", "toggle-grid", "recent:move", "offset"})
    chooseMenuItem(id, s, d);
  EXPECT_EQ(d.calls, (std::vector<std::string>{"submit U", "submit ", "escape", "osnap off", "polar 0", "grid 1",
                                               "run move", "run offset"}));
  d.calls.clear();
  // With no command running, enter repeats the last command, cancel clears the selection, and an
  // unknown action such as "line" is run as a command; the 1,2 position is dropped by the fake.
  for (const char* a : {"enter", "cancel", "repeat", "menu", "line"}) runExtraButton(a, 1, 2, d);
  d.running = true;
  // Once a command runs, enter submits empty text and cancel escapes, giving the last two logged
  // calls.
  for (const char* a : {"enter", "cancel"}) runExtraButton(a, 1, 2, d);
  EXPECT_EQ(d.calls, (std::vector<std::string>{"repeat", "clear", "repeat", "menu", "run line", "submit ", "escape"}));
}

TEST(RightClick, Modes) {
  struct Case {
    RightClickMode mode;
    bool running, selected;
    RightClickAction action;
  } cases[] = {
      {RightClickMode::Menu, true, false, RightClickAction::OpenMenu},
      {RightClickMode::Enter, true, false, RightClickAction::SubmitEmpty},
      {RightClickMode::Enter, false, true, RightClickAction::RepeatLast},
      {RightClickMode::Smart, true, true, RightClickAction::SubmitEmpty},
      {RightClickMode::Smart, false, true, RightClickAction::OpenMenu},
      {RightClickMode::Smart, false, false, RightClickAction::RepeatLast},
  };
  // Menu mode always opens the menu. Enter mode submits empty input while a command runs and
  // repeats otherwise. Smart mode submits while running, opens the menu when something is
  // selected, and repeats when nothing is.
  for (const Case& c : cases) EXPECT_EQ(rightClickAction(c.mode, c.running, c.selected), c.action);
  // Of the three flag combinations tried, only (false, true, false) replaces the selection;
  // setting the first or the third flag prevents it.
  EXPECT_TRUE(rightClickReplacesSelection(false, true, false));
  EXPECT_FALSE(rightClickReplacesSelection(false, true, true));
  EXPECT_FALSE(rightClickReplacesSelection(true, true, false));
}

TEST(EditPoint, PromptAndAnswers) {
  EXPECT_EQ(editPointPrompt("STN1"), "Edit point STN1 \u2014 E,N[,RL]:");
  // Values are joined by commas in shortest form, and the height is left off when absent.
  EXPECT_EQ(editPointPrefill(330000.5, 6250000.25, 12.5), "330000.5,6250000.25,12.5");
  EXPECT_EQ(editPointPrefill(1, 2, std::nullopt), "1,2");
  struct Case {
    const char* text;
    bool ok;
    double e, n;
    std::optional<double> z;
  } cases[] = {
      {"330000.5,6250000.25", true, 330000.5, 6250000.25, std::nullopt},
      {" 1 2 3 ", true, 1, 2, 3},
      {"1, 2,3", true, 1, 2, 3},
      {"1", false, 0, 0, std::nullopt},
      {"1,x", false, 0, 0, std::nullopt},
      {"1,2,x", true, 1, 2, std::nullopt},
      {"nan,1", false, 0, 0, std::nullopt},
  };
  // Spaces and commas both separate values. Fewer than two numbers, or a non-number or NaN in the
  // easting or northing, fails the parse. A bad third field is dropped rather than failing.
  for (const Case& c : cases) {
    const auto p = parseEditPoint(c.text);
    ASSERT_EQ(p.has_value(), c.ok) << c.text;
    if (!p) continue;
    EXPECT_EQ(p->e, c.e);
    EXPECT_EQ(p->n, c.n);
    EXPECT_EQ(p->z, c.z);
  }
  // Coordinates are rounded to three decimals: 330000.0006 becomes 330000.001 and 6250000.1234
  // becomes 6250000.123.
  EXPECT_EQ(pointMovedStatus("7", 330000.0006, 6250000.1234), "Point 7 \u2192 E 330000.001 N 6250000.123.");
  EXPECT_EQ(selectedPointStatus("7"), "Selected point 7.");
}

TEST(CopyFromLine, References) {
  // One vertex gives no straight reference. First and last vertices both at (5,5) give no bearing,
  // even with a different vertex between them.
  EXPECT_EQ(lineReference({{0, 0}}).message, NOT_STRAIGHT_REFERENCE);
  EXPECT_EQ(lineReference({{5, 5}, {1, 1}, {5, 5}}).message, NO_MEASURABLE_BEARING);
  // First vertex to last, whatever lies between: (n 0, e 0) to (n 3, e 4) is 5 m at 53.13 degrees.
  const auto r = lineReference({{0, 0}, {100, -100}, {3, 4}});
  ASSERT_TRUE(r.ref);
  EXPECT_NEAR(r.ref->length, 5, 1e-12);
  EXPECT_NEAR(r.ref->bearing, std::atan2(4.0, 3.0) * 180 / M_PI, 1e-12);
}

}  // namespace
}  // namespace varnel::commands
