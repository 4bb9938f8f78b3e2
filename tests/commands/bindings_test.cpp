/*
 * Tests the binding model: normalising key presses into combo strings and display text, assigning
 * hotkeys with one combo per command while refusing reserved combos, loading saved bindings by
 * dropping bad members, and routing a key to an action from the current UI context. Each setter
 * takes a Keybindings value and returns a new one, so tests compare by equality; a refused change
 * returns a value equal to its input.
 */
#include <gtest/gtest.h>

#include "commands/bindings.h"

namespace varnel::commands {
namespace {

// Modifiers come out in the order ctrl, alt, shift whatever the flags; display capitalises each
// part, so arrowup shows as Arrowup. An empty combo marks a press that is not a bindable key and
// formats to empty.
TEST(Combos, NormaliseAndFormat) {
  struct Case {
    KeyPress k;
    const char* combo;
    const char* shown;
  } cases[] = {
      {{"l", true, false, true}, "ctrl+shift+l", "Ctrl+Shift+L"},
      {{"l", false, true, true, true}, "ctrl+alt+shift+l", "Ctrl+Alt+Shift+L"},  // Cmd counts as Ctrl
      {{"space"}, "space", "Space"},
      {{"arrowup", false, false, true}, "shift+arrowup", "Shift+Arrowup"},
      {{"f5", true}, "ctrl+f5", "Ctrl+F5"},
      {{"shift", false, false, true}, "", ""},  // a modifier alone
      {{"\xc3\xa9"}, "", ""},                   // locale text is not a key name
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalizeCombo(c.k), c.combo);
    EXPECT_EQ(formatCombo(c.combo), c.shown);
  }
}

TEST(Hotkeys, OneComboPerCommandAndReservedRefused) {
  Keybindings b;
  b = setHotkey(b, "ctrl+l", "line");
  // Binding a command to a second combo removes its first one.
  b = setHotkey(b, "f5", "line");  // the command's old combo goes
  EXPECT_FALSE(commandForCombo(b, "ctrl+l"));
  EXPECT_EQ(comboForCommand(b, "line"), "f5");
  // Each reserved combo, the empty one included, leaves the bindings unchanged.
  for (const char* reserved : {"ctrl+z", "ctrl+shift+v", "escape", "arrowleft", "shift+arrowdown", ""})
    EXPECT_EQ(setHotkey(b, reserved, "point"), b) << reserved;
  const auto titles = [](std::string_view id) { return id == "line" ? std::string("Draw line") : std::string(id); };
  // The titles callback lets the message name the command that loses a combo: "Draw line" for
  // line, the bare id otherwise.
  RecordOutcome r = recordHotkey(b, "ctrl+z", "point", titles);
  EXPECT_TRUE(r.refused);
  EXPECT_EQ(r.message, "Ctrl+Z is reserved by the app.");
  // F5 belonged to line, so recording it for point moves it and says from where.
  r = recordHotkey(b, "f5", "point", titles);
  EXPECT_EQ(r.message, "F5 moved off \"Draw line\".");
  EXPECT_EQ(commandForCombo(r.bindings, "f5"), "point");
  EXPECT_FALSE(comboForCommand(r.bindings, "line"));
  // Clearing the only hotkey leaves the map empty.
  EXPECT_TRUE(clearHotkey(r.bindings, "point").hotkeys.empty());
}

TEST(Bindings, LoadDropsBadMembers) {
  // Only f5:point survives the hotkeys: ctrl+s:save, the empty combo, the numeric value and the
  // empty command are dropped. Among buttons the non-numeric key and the empty command go.
  const Keybindings b = loadKeybindings(
      R"({"rightClick":"smart","hotkeys":{"ctrl+s":"save","":"x","f5":"point","f6":3,"f7":""},)"
      R"("mouseButtons":{"3":"enter","x":"menu","4":"","7":"line"},)"
      R"("doubleClick":{"point":"point-table","line":"edit-text","text":"none"}})");
  EXPECT_EQ(b.rightClick, RightClickMode::Smart);
  EXPECT_EQ(b.hotkeys, (std::map<std::string, std::string>{{"f5", "point"}}));
  EXPECT_EQ(b.mouseButtons, (std::map<int, std::string>{{3, "enter"}, {7, "line"}}));
  EXPECT_EQ(b.doubleClickPoint, "point-table");
  // A double-click action that is not one of the line's options falls back to properties.
  EXPECT_EQ(b.doubleClickLine, "properties");  // not one of the line's options
  EXPECT_EQ(b.doubleClickText, "none");
  // Saving and reloading gives back equal bindings.
  EXPECT_EQ(loadKeybindings(saveKeybindings(b)), b);
  // Empty text, a non-JSON word, an array and an uppercase right-click value each reset the whole
  // load to defaults, not just the bad member.
  for (const char* bad : {"", "nope", "[]", R"({"rightClick":"ENTER"})"}) EXPECT_EQ(loadKeybindings(bad), Keybindings{});
}

TEST(Bindings, ButtonsAndDoubleClicks) {
  Keybindings b;
  b = setMouseButton(b, 3, "repeat");
  // Button 2 is refused, so only button 3 stays stored; binding it to an empty command then
  // removes it.
  b = setMouseButton(b, 2, "menu");  // the right button is not an extra button
  EXPECT_EQ(b.mouseButtons.size(), 1u);
  b = setMouseButton(b, 3, "");
  EXPECT_TRUE(b.mouseButtons.empty());
  // Setting point's double-click to properties gives bindings equal to b.
  EXPECT_EQ(setDoubleClick(b, "point", "properties"), b);
  EXPECT_EQ(doubleClickAction(setDoubleClick(b, "line", "none"), "line"), "none");
  // Labels count from 1: index 3 is Button 4.
  EXPECT_EQ(mouseButtonLabel(3), "Button 4 (back)");
  EXPECT_EQ(mouseButtonLabel(4), "Button 5 (forward)");
}

TEST(Keys, OrderOfTheProgramsOwnKeys) {
  Keybindings b = setHotkey({}, "ctrl+shift+l", "line");
  b = setHotkey(b, "l", "layer-panel");
  struct Case {
    const char* combo;
    KeyContext ctx;
    KeyAction action;
  } cases[] = {
      {"ctrl+s", {.textFocus = true}, KeyAction::Save},
      {"ctrl+z", {.textFocus = true}, KeyAction::None},
      {"enter", {.parkedSelectThenRun = true, .commandRunning = true}, KeyAction::RestartParked},
      {"escape", {.parkedSelectThenRun = true}, KeyAction::CancelParked},
      {"enter", {.commandRunning = true}, KeyAction::SubmitEmpty},
      {"enter", {}, KeyAction::None},
      {"ctrl+shift+v", {}, KeyAction::PasteOriginal},
      {"ctrl+v", {}, KeyAction::Paste},
      {"ctrl+shift+z", {}, KeyAction::Redo},
      {"delete", {}, KeyAction::None},
      {"backspace", {.anythingSelected = true}, KeyAction::DeleteSelection},
      {"escape", {.commandRunning = true, .printWindowPick = true}, KeyAction::CancelPrintWindow},
      {"escape", {.commandRunning = true, .legendWindowPick = true}, KeyAction::CancelLegend},
      {"escape", {.commandRunning = true, .hatchPicking = true}, KeyAction::EscapeCommand},
      {"escape", {.hatchPicking = true}, KeyAction::FinishHatching},
      {"escape", {}, KeyAction::EndModesAndClear},
      {"arrowup", {}, KeyAction::None},
      {"shift+arrowleft", {.anythingSelected = true}, KeyAction::MoveSelection},
      // Only the exact reserved combos act: Ctrl+Alt+Z is not undo.
      {"ctrl+alt+z", {}, KeyAction::None},
      {"ctrl+shift+l", {}, KeyAction::Hotkey},
      {"l", {.textFocus = true}, KeyAction::None},  // a hotkey does nothing while typing
  };
  // Each combo is routed against the bindings with line on ctrl+shift+l and layer-panel on l; a
  // failure names its combo.
  for (const Case& c : cases) EXPECT_EQ(routeKey(c.combo, c.ctx, b).action, c.action) << c.combo;
  const KeyRoute move = routeKey("shift+arrowleft", {.anythingSelected = true}, b);
  // Shift with an arrow moves 10 units and a plain arrow 1; left is negative east, up is positive
  // north.
  EXPECT_EQ(move.dn, 0);
  EXPECT_EQ(move.de, -10);
  EXPECT_EQ(routeKey("arrowup", {.anythingSelected = true}, b).dn, 1);
  EXPECT_EQ(routeKey("ctrl+shift+l", {}, b).command, "line");
  // A hotkey route carries its command and reports consumed().
  EXPECT_TRUE(routeKey("ctrl+shift+l", {}, b).consumed());
}

}  // namespace
}  // namespace varnel::commands
