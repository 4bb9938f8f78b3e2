/*
 * Implements pure operations on a Keybindings value: naming and normalising combos, editing
 * hotkeys, mouse buttons, the right-click mode and double-click actions, saving and loading them
 * as JSON, and turning a press into a KeyRoute. Every editing function takes the bindings by value
 * and returns the changed copy, and a refused edit returns it unchanged. loadKeybindings rebuilds
 * a value by passing each stored member through the same setters, so stored text obeys the same
 * rules as live edits: no reserved combo, one combo per command, buttons from 3 up and only listed
 * double-click options. routeKey tests the program's fixed keys first and the hotkey map last.
 */
#include "commands/bindings.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "model/json_parse.h"
#include "model/json_text.h"

namespace varnel::commands {

// Any mode other than Enter or Smart, Menu included, is named "menu", which is also what an
// unrecognised stored mode leaves in place when loaded.
std::string_view rightClickModeName(RightClickMode m) {
  switch (m) {
    case RightClickMode::Enter: return "enter";
    case RightClickMode::Smart: return "smart";
    default: return "menu";
  }
}

std::span<const DoubleClickOption> doubleClickOptions() {
  // A static constexpr array outlives every caller, so the returned span never dangles. The first
  // entry of each kind matches the matching default in Keybindings.
  static constexpr DoubleClickOption opts[] = {
      {"point", "edit-coords", "Edit coordinates (E \u00b7 N \u00b7 RL)"},
      {"point", "point-table", "Open the point table"},
      {"point", "none", "Just select"},
      {"line", "properties", "Open line properties"},
      {"line", "none", "Just select"},
      {"text", "edit-text", "Edit the text content"},
      {"text", "none", "Just select"},
  };
  return opts;
}

// ---- Keys ------------------------------------------------------------------------------------

namespace {
// Names are compared exactly and in lower case, so "A" or "F5" are unknown keys.
constexpr std::string_view KEY_NAMES[] = {
    "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w",
    "x", "y", "z", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8",
    "f9", "f10", "f11", "f12", "f13", "f14", "f15", "f16", "f17", "f18", "f19", "f20", "f21", "f22", "f23", "f24",
    "escape", "enter", "tab", "backspace", "delete", "insert", "space", "home", "end", "pageup", "pagedown",
    "arrowup", "arrowdown", "arrowleft", "arrowright", "pause", "printscreen", "contextmenu", "-", "=", "[", "]",
    "\\", ";", "'", ",", ".", "/", "`",
};
constexpr std::string_view MODIFIERS[] = {"control", "alt", "shift", "meta"};
// Entries are whole normalised combos compared as strings, which is why "ctrl+shift+z" and the
// Shift+arrows are listed separately from their unshifted forms.
constexpr std::string_view RESERVED[] = {
    "ctrl+k", "ctrl+p", "ctrl+s", "ctrl+z", "ctrl+y", "ctrl+shift+z", "ctrl+c", "ctrl+v", "ctrl+shift+v", "ctrl+a",
    "enter", "escape", "delete", "backspace",
    // The arrows move the selection; a bound arrow would do that and its command at once.
    "arrowup", "arrowdown", "arrowleft", "arrowright", "shift+arrowup", "shift+arrowdown", "shift+arrowleft",
    "shift+arrowright",
};
}  // namespace

std::span<const std::string_view> keyNames() { return KEY_NAMES; }
bool isKnownKey(std::string_view name) { return std::ranges::find(KEY_NAMES, name) != std::end(KEY_NAMES); }
bool isModifierKey(std::string_view name) { return std::ranges::find(MODIFIERS, name) != std::end(MODIFIERS); }
std::span<const std::string_view> reservedCombos() { return RESERVED; }
bool isReservedCombo(std::string_view combo) { return std::ranges::find(RESERVED, combo) != std::end(RESERVED); }

std::string normalizeCombo(const KeyPress& k) {
  // A bare modifier or an unlisted key gives an empty combo, which setHotkey, recordHotkey and
  // routeKey all treat as nothing pressed.
  if (isModifierKey(k.key) || !isKnownKey(k.key)) return {};
  std::string out;
  // Meta folds into ctrl, so Cmd+S and Ctrl+S both give "ctrl+s". The fixed ctrl, alt, shift order
  // gives each press one spelling, which lets map lookups and the reserved list match by plain
  // string comparison.
  if (k.ctrl || k.meta) out += "ctrl+";
  if (k.alt) out += "alt+";
  if (k.shift) out += "shift+";
  out += k.key;
  return out;
}

// Upper-cases the first letter of each "+"-separated part. For example, "ctrl+shift+l" becomes
// "Ctrl+Shift+L" and "shift+arrowup" becomes "Shift+Arrowup".
std::string formatCombo(std::string_view combo) {
  std::string out;
  bool start = true;
  for (std::size_t i = 0; i < combo.size(); ++i) {
    char c = combo[i];
    // A "+" key is written "+" after a joining "+", so only a "+" that follows a part joins.
    if (c == '+' && !start) {
      out += '+';
      start = true;
      continue;
    }
    // Only an ASCII letter at the start of a part changes, and digits and punctuation pass through
    // as they are.
    out += start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    start = false;
  }
  return out;
}

// ---- Editing ---------------------------------------------------------------------------------

Keybindings setHotkey(Keybindings b, std::string_view combo, std::string_view commandId) {
  if (combo.empty() || commandId.empty() || isReservedCombo(combo)) return b;
  // Drops the combo's old command first, then every other combo of this command, so the map stays
  // one-to-one both ways. With ctrl+l→line and ctrl+m→move, binding ctrl+l to move leaves only
  // ctrl+l→move.
  b.hotkeys.erase(std::string(combo));
  std::erase_if(b.hotkeys, [&](const auto& kv) { return kv.second == commandId; });
  b.hotkeys.emplace(std::string(combo), std::string(commandId));
  return b;
}

// Removes every combo bound to the command, and does nothing if it has none.
Keybindings clearHotkey(Keybindings b, std::string_view commandId) {
  std::erase_if(b.hotkeys, [&](const auto& kv) { return kv.second == commandId; });
  return b;
}

std::optional<std::string> commandForCombo(const Keybindings& b, std::string_view combo) {
  auto it = b.hotkeys.find(std::string(combo));
  if (it == b.hotkeys.end()) return std::nullopt;
  return it->second;
}

// A linear scan of the map. Since setHotkey keeps one combo per command, the first match is the
// only one.
std::optional<std::string> comboForCommand(const Keybindings& b, std::string_view commandId) {
  for (const auto& [c, id] : b.hotkeys)
    if (id == commandId) return c;
  return std::nullopt;
}

Keybindings setMouseButton(Keybindings b, int button, std::string_view action) {
  // Buttons 0 to 2 are refused outright, removal included.
  if (button < 3) return b;
  if (action.empty())
    b.mouseButtons.erase(button);
  else
    b.mouseButtons[button] = std::string(action);
  return b;
}

Keybindings setRightClick(Keybindings b, RightClickMode mode) {
  b.rightClick = mode;
  return b;
}

namespace {
// An edit is valid only if the kind and id pair appears in the doubleClickOptions table.
bool isOption(std::string_view kind, std::string_view id) {
  for (const DoubleClickOption& o : doubleClickOptions())
    if (o.kind == kind && o.id == id) return true;
  return false;
}
}  // namespace

// An unknown kind fails isOption first, so only the three stored fields can ever change.
Keybindings setDoubleClick(Keybindings b, std::string_view kind, std::string_view actionId) {
  if (!isOption(kind, actionId)) return b;
  if (kind == "point") b.doubleClickPoint = actionId;
  if (kind == "line") b.doubleClickLine = actionId;
  if (kind == "text") b.doubleClickText = actionId;
  return b;
}

std::string_view doubleClickAction(const Keybindings& b, std::string_view kind) {
  if (kind == "point") return b.doubleClickPoint;
  if (kind == "line") return b.doubleClickLine;
  if (kind == "text") return b.doubleClickText;
  // An unknown kind reads as "none".
  return "none";
}

RecordOutcome recordHotkey(const Keybindings& b, std::string_view combo, std::string_view commandId,
                           const std::function<std::string(std::string_view)>& titleOf) {
  // Starts from the unchanged bindings with no message and no refusal, so an empty combo comes
  // back as a silent no-op rather than a refusal.
  RecordOutcome out{b, {}, false};
  if (combo.empty()) return out;
  if (isReservedCombo(combo)) {
    out.refused = true;
    out.message = formatCombo(combo) + " is reserved by the app.";
    return out;
  }
  // The combo's current owner is read before setHotkey replaces it, so the displaced command can
  // be named. Rebinding a command to its own combo gives no message. An empty titleOf falls back
  // to the raw id.
  const auto previous = commandForCombo(b, combo);
  out.bindings = setHotkey(b, combo, commandId);
  if (previous && *previous != commandId)
    out.message = formatCombo(combo) + " moved off \"" + (titleOf ? titleOf(*previous) : *previous) + "\".";
  return out;
}

// ---- Stored form -----------------------------------------------------------------------------

Keybindings loadKeybindings(std::string_view stored) {
  Keybindings b;
  rapidjson::Document doc;
  // Text that fails to parse, or is not a JSON object, yields the defaults.
  if (!parseJson(doc, stored) || !doc.IsObject()) return b;
  auto text = [](const rapidjson::Value& v) { return std::string_view(v.GetString(), v.GetStringLength()); };
  // Only "enter" and "smart" change the mode, and any other value keeps Menu.
  if (auto it = doc.FindMember("rightClick"); it != doc.MemberEnd() && it->value.IsString()) {
    if (text(it->value) == "enter") b.rightClick = RightClickMode::Enter;
    if (text(it->value) == "smart") b.rightClick = RightClickMode::Smart;
  }
  if (auto it = doc.FindMember("hotkeys"); it != doc.MemberEnd() && it->value.IsObject())
    for (const auto& m : it->value.GetObject()) {
      const std::string_view combo = text(m.name);
      // A non-string value, an empty combo or id, or a reserved combo is skipped on its own
      // without discarding the other entries.
      if (!m.value.IsString() || combo.empty() || isReservedCombo(combo) || m.value.GetStringLength() == 0) continue;
      // One combo per command: a later duplicate moves it, as setHotkey would.
      b = setHotkey(std::move(b), combo, text(m.value));
    }
  if (auto it = doc.FindMember("mouseButtons"); it != doc.MemberEnd() && it->value.IsObject())
    for (const auto& m : it->value.GetObject()) {
      const std::string_view key = text(m.name);
      int n = 0;
      // The key must be an entire base-10 integer, so "4" works but "4x" or "" are skipped. "-1"
      // parses, but setMouseButton then refuses it for being below 3.
      auto r = std::from_chars(key.data(), key.data() + key.size(), n);
      if (r.ec != std::errc() || r.ptr != key.data() + key.size() || key.empty()) continue;
      if (!m.value.IsString() || m.value.GetStringLength() == 0) continue;
      b = setMouseButton(std::move(b), n, text(m.value));
    }
  if (auto it = doc.FindMember("doubleClick"); it != doc.MemberEnd() && it->value.IsObject())
    for (const char* kind : {"point", "line", "text"})
      if (auto k = it->value.FindMember(kind); k != it->value.MemberEnd() && k->value.IsString())
        b = setDoubleClick(std::move(b), kind, text(k->value));
  return b;
}

// Always writes all four members, even empty maps. std::map iterates in sorted key order, so equal
// bindings give identical text.
std::string saveKeybindings(const Keybindings& b) {
  std::string s = "{\"rightClick\":";
  appendJsonString(s, rightClickModeName(b.rightClick));
  s += ",\"hotkeys\":{";
  bool first = true;
  for (const auto& [combo, id] : b.hotkeys) {
    if (!first) s += ',';
    first = false;
    appendJsonString(s, combo);
    s += ':';
    appendJsonString(s, id);
  }
  s += "},\"mouseButtons\":{";
  first = true;
  for (const auto& [button, action] : b.mouseButtons) {
    if (!first) s += ',';
    first = false;
    // Button numbers go out as strings because JSON object names must be strings, and
    // loadKeybindings parses them back with from_chars.
    appendJsonString(s, std::to_string(button));
    s += ':';
    appendJsonString(s, action);
  }
  s += "},\"doubleClick\":{\"point\":";
  appendJsonString(s, b.doubleClickPoint);
  s += ",\"line\":";
  appendJsonString(s, b.doubleClickLine);
  s += ",\"text\":";
  appendJsonString(s, b.doubleClickText);
  s += "}}";
  return s;
}

// Buttons are zero-based: 3 gives "Button 4 (back)" and 7 gives "Button 8".
std::string mouseButtonLabel(int button) {
  if (button == 3) return "Button 4 (back)";
  if (button == 4) return "Button 5 (forward)";
  return "Button " + std::to_string(button + 1);
}

// ---- Key presses -----------------------------------------------------------------------------

KeyRoute routeKey(std::string_view combo, const KeyContext& ctx, const Keybindings& b) {
  KeyRoute r;
  // Sets the action on the shared route and returns a copy, so dn, de and command set earlier are
  // kept.
  auto act = [&](KeyAction a) {
    r.action = a;
    return r;
  };
  if (combo.empty()) return r;
  // Palette, print and save are tested before text focus, so they still act while typing in a
  // field.
  if (combo == "ctrl+k") return act(KeyAction::Palette);
  if (combo == "ctrl+p") return act(KeyAction::Print);
  if (combo == "ctrl+s") return act(KeyAction::Save);
  // With text focus, every other key is left unconsumed for the input.
  if (ctx.textFocus) return r;
  // A parked select-then-run claims Enter and Escape ahead of the running-command and
  // Escape-priority checks below.
  if (ctx.parkedSelectThenRun) {
    if (combo == "enter") return act(KeyAction::RestartParked);
    if (combo == "escape") return act(KeyAction::CancelParked);
  }
  if (combo == "enter" && ctx.commandRunning) return act(KeyAction::SubmitEmpty);
  if (combo == "ctrl+z") return act(KeyAction::Undo);
  if (combo == "ctrl+y" || combo == "ctrl+shift+z") return act(KeyAction::Redo);
  if (combo == "ctrl+c") return act(KeyAction::Copy);
  if (combo == "ctrl+shift+v") return act(KeyAction::PasteOriginal);
  if (combo == "ctrl+v") return act(KeyAction::Paste);
  if (combo == "ctrl+a") return act(KeyAction::SelectAll);
  // With nothing selected, Delete or Backspace returns None, so the press is not consumed.
  if (combo == "delete" || combo == "backspace") return ctx.anythingSelected ? act(KeyAction::DeleteSelection) : r;
  // Escape resolves the innermost state first: print window, then legend, then a running command,
  // then hatch picking, and otherwise ends modes and clears.
  if (combo == "escape") {
    if (ctx.printWindowPick) return act(KeyAction::CancelPrintWindow);
    if (ctx.legendWindowPick) return act(KeyAction::CancelLegend);
    if (ctx.commandRunning) return act(KeyAction::EscapeCommand);
    if (ctx.hatchPicking) return act(KeyAction::FinishHatching);
    return act(KeyAction::EndModesAndClear);
  }
  struct Arrow {
    std::string_view combo;
    double dn, de;
  };
  // A plain arrow steps 1 and a Shift+arrow steps 10. Up and right are positive north and east, so
  // shift+arrowleft gives dn 0 and de -10.
  static constexpr Arrow arrows[] = {
      {"arrowup", 1, 0},        {"arrowdown", -1, 0},        {"arrowright", 0, 1},        {"arrowleft", 0, -1},
      {"shift+arrowup", 10, 0}, {"shift+arrowdown", -10, 0}, {"shift+arrowright", 0, 10}, {"shift+arrowleft", 0, -10},
  };
  for (const Arrow& a : arrows)
    if (combo == a.combo) {
      // An arrow with nothing selected is not consumed, and it also never falls through to the
      // hotkey map.
      if (!ctx.anythingSelected) return r;
      r.dn = a.dn;
      r.de = a.de;
      return act(KeyAction::MoveSelection);
    }
  // User hotkeys are consulted only after every fixed combo has been ruled out.
  if (auto id = commandForCombo(b, combo)) {
    r.command = *id;
    return act(KeyAction::Hotkey);
  }
  return r;
}

}  // namespace varnel::commands
