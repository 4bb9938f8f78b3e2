// Input bindings: user hotkeys, the right-click mode, extra mouse buttons and double-click actions,
// the order in which the program's own keys are read, and the texts of the customise dialog.
//
// Keys are named from one fixed table (keyNames(): "escape", "space", "arrowup", "a", "f5", ...),
// never from the keyboard layout's or the locale's text, so a stored combo means the same key on
// every machine. A combo is lower-case modifiers in the order ctrl, alt, shift (Cmd counts as ctrl)
// then the key, joined by "+": "ctrl+shift+l". The program's own combos (RESERVED_COMBOS) are never
// assignable; the arrows and Shift+arrows are among them because they move the selection.
//
// Everything here is pure; the desktop program keeps one Keybindings value, saves it on every change
// under KEYBINDINGS_KEY and routes key presses through routeKey.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::commands {

inline constexpr std::string_view KEYBINDINGS_KEY = "varnel.keybindings.v1";

enum class RightClickMode { Menu, Enter, Smart };
std::string_view rightClickModeName(RightClickMode m);  // "menu", "enter", "smart"

struct Keybindings {
  RightClickMode rightClick = RightClickMode::Menu;
  std::map<std::string, std::string> hotkeys;  // combo -> command id
  std::map<int, std::string> mouseButtons;     // button number -> action
  std::string doubleClickPoint = "edit-coords", doubleClickLine = "properties", doubleClickText = "edit-text";
  friend bool operator==(const Keybindings&, const Keybindings&) = default;
};

// The special mouse-button actions.
inline constexpr std::string_view SPECIAL_ACTIONS[] = {"enter", "cancel", "repeat", "menu"};

struct DoubleClickOption {
  std::string_view kind, id, label;
};
// The options per kind ("point", "line", "text"); the first of each kind is its default.
std::span<const DoubleClickOption> doubleClickOptions();

// ---- Keys and combos -------------------------------------------------------------------------
// The fixed key-name table: letters, digits, F1-F24, named keys and punctuation.
std::span<const std::string_view> keyNames();
bool isKnownKey(std::string_view name);
bool isModifierKey(std::string_view name);  // "control", "alt", "shift", "meta"

struct KeyPress {
  std::string_view key;  // a name from keyNames() or a modifier name
  bool ctrl = false, alt = false, shift = false, meta = false;
};
// Empty for a modifier alone or an unknown key.
std::string normalizeCombo(const KeyPress& k);
// "ctrl+shift+l" -> "Ctrl+Shift+L".
std::string formatCombo(std::string_view combo);

// The combos the program handles itself, never assignable.
std::span<const std::string_view> reservedCombos();
bool isReservedCombo(std::string_view combo);

// ---- Editing the bindings --------------------------------------------------------------------
// An empty or reserved combo (or an empty id) leaves the bindings unchanged; otherwise the combo's
// previous owner and the command's previous combo are dropped and the pair added.
Keybindings setHotkey(Keybindings b, std::string_view combo, std::string_view commandId);
Keybindings clearHotkey(Keybindings b, std::string_view commandId);
std::optional<std::string> commandForCombo(const Keybindings& b, std::string_view combo);
std::optional<std::string> comboForCommand(const Keybindings& b, std::string_view commandId);
// An empty action removes the binding; a button below 3 is refused.
Keybindings setMouseButton(Keybindings b, int button, std::string_view action);
Keybindings setRightClick(Keybindings b, RightClickMode mode);
// Refused (unchanged) unless the action is one of that kind's options.
Keybindings setDoubleClick(Keybindings b, std::string_view kind, std::string_view actionId);
std::string_view doubleClickAction(const Keybindings& b, std::string_view kind);

// What the customise dialog's recorder makes of a press: "{combo} is reserved by the app." and
// "{combo} moved off "{title}"." (the other command's title from `titleOf`).
struct RecordOutcome {
  Keybindings bindings;
  std::string message;  // empty when bound without a move
  bool refused = false;
};
RecordOutcome recordHotkey(const Keybindings& b, std::string_view combo, std::string_view commandId,
                           const std::function<std::string(std::string_view)>& titleOf);

// Unreadable text gives the defaults; bad members are dropped one by one.
Keybindings loadKeybindings(std::string_view stored);
std::string saveKeybindings(const Keybindings& b);

// "Button 4 (back)" for 3, "Button 5 (forward)" for 4, else "Button {n+1}".
std::string mouseButtonLabel(int button);

// ---- Reading a key press ---------------------------------------------------------------------
struct KeyContext {
  bool textFocus = false;      // a text input, multi-line field or editable text has the key
  bool parkedSelectThenRun = false;
  bool commandRunning = false;
  bool anythingSelected = false;
  bool printWindowPick = false, legendWindowPick = false, hatchPicking = false;
};
enum class KeyAction {
  None,
  Palette, Print, Save,
  RestartParked, CancelParked,     // Enter / Escape with a select-then-run parked
  SubmitEmpty,                     // Enter while a command runs
  Undo, Redo, Copy, PasteOriginal, Paste, SelectAll,
  DeleteSelection,
  CancelPrintWindow, CancelLegend, EscapeCommand, FinishHatching, EndModesAndClear,
  MoveSelection,                   // by (dn, de)
  Hotkey,                          // run `command`
};
struct KeyRoute {
  KeyAction action = KeyAction::None;
  double dn = 0, de = 0;  // MoveSelection
  std::string command;    // Hotkey
  // The press was claimed: the default action is suppressed and type-to-focus never sees it.
  bool consumed() const { return action != KeyAction::None; }
};
// The program's own keys act only on their exact combos; a bound hotkey runs its command.
KeyRoute routeKey(std::string_view combo, const KeyContext& ctx, const Keybindings& b);

// Statuses of the keys.
inline constexpr std::string_view CANCELLED_NO_OBJECTS = "Cancelled \u2014 no objects selected.";
inline constexpr std::string_view PLOT_WINDOW_CANCELLED = "Plot window cancelled.";
inline constexpr std::string_view LEGEND_CANCELLED = "Legend cancelled.";
inline constexpr std::string_view FINISHED_HATCHING = "Finished hatching.";

}  // namespace varnel::commands
