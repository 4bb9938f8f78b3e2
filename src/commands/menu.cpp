/*
 * Builds the right-click context menu from a MenuSituation and carries out the chosen item through
 * a CommandDispatch. It also holds the right-click and extra-button policies and the prompts,
 * parsing and statuses for point edits and line references. contextMenuItems picks one of three
 * layouts: a running command's options and snap toggles, a selection's edit actions, or, with
 * nothing selected, recent commands and drawing starters. Paste rows end every layout except the
 * running-command one. Item ids are the contract with chooseMenuItem: prefixed ids are stripped
 * and dispatched, a few fixed ids toggle state, and any other id is run as a command id.
 */
#include "commands/menu.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "geom/display.h"
#include "geom/fixed.h"
#include "geom/plane.h"
#include "model/json_text.h"

namespace varnel::commands {

namespace {

// separatorBefore draws a divider above the item, and the remaining fields keep their defaults.
CtxMenuItem item(std::string id, std::string label, bool separatorBefore = false) {
  CtxMenuItem i;
  i.id = std::move(id);
  i.label = std::move(label);
  i.separatorBefore = separatorBefore;
  return i;
}

// A step as its shortest text ("15", "0.5").
std::string stepText(double v) { return numberAsText(v); }

void pasteRows(std::vector<CtxMenuItem>& out, const MenuSituation& s) {
  if (!s.clipboard) return;
  // The divider is drawn only when rows already exist, so a menu holding just paste rows starts
  // without one.
  out.push_back(item("paste", "Paste", !out.empty()));
  out.push_back(item("paste-original", "Paste to original coordinates"));
}

}  // namespace

std::vector<CtxMenuItem> contextMenuItems(const MenuSituation& s) {
  std::vector<CtxMenuItem> out;
  if (s.command) {
    const RunningCommand& c = *s.command;
    // Each command option becomes "opt:KEY", which chooseMenuItem answers by submitting KEY.
    for (const auto& [key, label] : c.options) out.push_back(item("opt:" + key, label));
    // sep records whether the next group needs a divider above it.
    bool sep = !out.empty();
    if (c.canCopyFromLine) {
      out.push_back(item("copy-bearing-from-line", "Copy bearing from line\u2026", sep));
      out.push_back(item("copy-bearing-distance-from-line", "Copy bearing + distance from line\u2026"));
      out.push_back(item("copy-distance-from-line", "Copy distance from line\u2026"));
      sep = true;
    }
    CtxMenuItem osnap = item("toggle-osnap", "Object snap", sep);
    osnap.hint = s.osnapOn ? "on" : "off";
    out.push_back(osnap);
    CtxMenuItem polar = item("toggle-polar", "Polar tracking");
    // The hint shows the active step, for example 15 gives "15°" and 0 gives "off". The grid
    // likewise shows 0.5 as "0.5 m".
    polar.hint = s.polarStep > 0 ? stepText(s.polarStep) + "\u00b0" : "off";
    out.push_back(polar);
    CtxMenuItem grid = item("toggle-grid", "Grid snap");
    grid.hint = s.gridStep > 0 ? stepText(s.gridStep) + " m" : "off";
    out.push_back(grid);
    out.push_back(item("zoom-extents", "Zoom extents"));
    if (c.canFinish) out.push_back(item("enter", "Enter", true));
    // When Enter is absent, the divider moves onto Cancel, so the closing group always has exactly
    // one divider above it.
    CtxMenuItem cancel = item("cancel", "Cancel " + c.name, !c.canFinish);
    cancel.danger = true;
    out.push_back(cancel);
    return out;
  }
  // Counts selected entities of every type to decide whether anything is selected at all.
  const bool any = s.points + s.lines + s.labels + s.blocks > 0;
  // Offers only the criteria that fit the selected types. A selection of lines alone gets all,
  // layer, colour, code and line style.
  auto similar = [&] {
    CtxMenuItem sim = item("select-similar", "Select similar", !out.empty());
    sim.submenu.push_back(item("similar:all", "All matching properties"));
    sim.submenu.push_back(item("similar:layer", "Same layer"));
    if (s.blocks > 0) sim.submenu.push_back(item("similar:block", "Same block"));
    if (s.points + s.lines + s.labels > 0) sim.submenu.push_back(item("similar:colour", "Same colour"));
    if (s.points + s.lines > 0) sim.submenu.push_back(item("similar:code", "Same code"));
    if (s.lines > 0) sim.submenu.push_back(item("similar:style", "Same line style"));
    if (s.points > 0) sim.submenu.push_back(item("similar:symbol", "Same symbol"));
    out.push_back(sim);
  };
  auto del = [&] {
    CtxMenuItem d = item("delete", "Delete", true);
    d.danger = true;
    out.push_back(d);
  };
  // Any selected block takes this layout, and the other selected types add no rows of their own.
  if (s.blocks > 0) {
    out.push_back(item("explode-instances", s.blocks == 1 ? "Explode instance" : "Explode instances"));
    if (s.blocks == 1) out.push_back(item("rotate-90", "Rotate 90\u00b0"));
    similar();
    del();
    pasteRows(out, s);
    return out;
  }
  if (any) {
    if (s.points > 0) {
      for (auto [id, label] : {std::pair{"move", "Move"}, {"copy", "Copy"}, {"rotate", "Rotate"}, {"scale", "Scale"},
                               {"mirror", "Mirror"}})
        out.push_back(item(id, label));
      // Copy coordinates appears only for one point with no lines selected.
      if (s.points == 1 && s.lines == 0) out.push_back(item("copy-coordinates", "Copy coordinates"));
    }
    if (s.lines == 1) {
      const bool sep = !out.empty();
      out.push_back(item("offset", "Offset", sep));
      for (auto [id, label] : {std::pair{"fillet", "Fillet"}, {"chamfer", "Chamfer"}, {"divide", "Divide"},
                               {"reverse", "Reverse direction"}})
        out.push_back(item(id, label));
      // The toggle's label and id follow whether the single line is closed.
      out.push_back(s.lineClosed ? item("open-string", "Open string") : item("close-string", "Close string"));
      out.push_back(item("explode", "Explode"));
    } else if (s.lines == 2) {
      out.push_back(item("quick-trim", "Trim / extend to intersection", !out.empty()));
      out.push_back(item("join", "Join lines"));
      out.push_back(item("explode", "Explode"));
    } else if (s.lines > 2) {
      out.push_back(item("explode", "Explode", !out.empty()));
    }
    similar();
    del();
  } else {
    if (!s.recent.empty()) {
      // The first recent command is repeated directly, and only the rest go in a submenu, so a
      // single recent command makes no submenu.
      out.push_back(item("repeat:" + s.recent.front().id, "Repeat " + s.recent.front().name));
      if (s.recent.size() > 1) {
        CtxMenuItem rec = item("recent", "Recent commands");
        for (std::size_t i = 1; i < s.recent.size(); ++i)
          rec.submenu.push_back(item("recent:" + s.recent[i].id, s.recent[i].name));
        out.push_back(rec);
      }
    }
    out.push_back(item("line", "Draw line", !out.empty()));
    out.push_back(item("point", "Add point"));
    if (s.hasData) {
      out.push_back(item("select-all", "Select all", true));
      out.push_back(item("zoom-extents", "Zoom extents"));
    }
    if (s.canCheckPlan) out.push_back(item("check-plan", "Check plan", true));
  }
  pasteRows(out, s);
  return out;
}

// Flattens depth-first with each parent before its children.
std::vector<std::string> menuIds(const std::vector<CtxMenuItem>& items) {
  std::vector<std::string> out;
  for (const CtxMenuItem& i : items) {
    out.push_back(i.id);
    for (const std::string& sub : menuIds(i.submenu)) out.push_back(sub);
  }
  return out;
}

void chooseMenuItem(std::string_view id, const MenuSituation& s, CommandDispatch& d) {
  // Each branch returns the void result of its dispatch call, so exactly one action runs.
  if (id.starts_with("opt:")) return d.submit(id.substr(4));
  if (id == "enter") return d.submit("");
  if (id == "cancel") return d.escape();
  if (id == "toggle-osnap") return d.setOsnap(!s.osnapOn);
  // Polar toggles between off and 15 and the grid between off and 1, so an earlier custom step is
  // not restored.
  if (id == "toggle-polar") return d.setPolarStep(s.polarStep > 0 ? 0 : 15);
  if (id == "toggle-grid") return d.setGridStep(s.gridStep > 0 ? 0 : 1);
  if (id.starts_with("repeat:")) return static_cast<void>(d.run(id.substr(7)));
  if (id.starts_with("recent:")) return static_cast<void>(d.run(id.substr(7)));
  static_cast<void>(d.run(id));
}

// Enter mode submits an empty answer during a command and otherwise repeats the last one. Smart
// mode does the same but opens the menu when something is selected. Menu mode always opens the
// menu.
RightClickAction rightClickAction(RightClickMode mode, bool commandRunning, bool anythingSelected) {
  switch (mode) {
    case RightClickMode::Enter: return commandRunning ? RightClickAction::SubmitEmpty : RightClickAction::RepeatLast;
    case RightClickMode::Smart:
      if (commandRunning) return RightClickAction::SubmitEmpty;
      return anythingSelected ? RightClickAction::OpenMenu : RightClickAction::RepeatLast;
    default: return RightClickAction::OpenMenu;
  }
}

// A right-click on an unselected entity replaces the selection only when no command is running.
bool rightClickReplacesSelection(bool commandRunning, bool targetIsEntity, bool targetSelected) {
  return !commandRunning && targetIsEntity && !targetSelected;
}

void runExtraButton(std::string_view action, int windowX, int windowY, CommandDispatch& d) {
  if (action == "enter") return d.commandRunning() ? d.submit("") : d.repeatLast();
  if (action == "cancel") return d.commandRunning() ? d.escape() : d.clearSelection();
  if (action == "repeat") return d.repeatLast();
  if (action == "menu") return d.openMenu(windowX, windowY);
  // Any other non-empty action is run as a command id, and an empty action does nothing.
  if (!action.empty()) static_cast<void>(d.run(action));
}

std::string editPointPrompt(std::string_view id) {
  return "Edit point " + std::string(id) + " \u2014 E,N[,RL]:";
}

std::string editPointPrefill(double e, double n, std::optional<double> z) {
  std::string s = numberAsText(e) + "," + numberAsText(n);
  // RL is appended only when present and finite, giving "E,N" or "E,N,RL".
  if (z && std::isfinite(*z)) s += "," + numberAsText(*z);
  return s;
}

std::optional<PointEdit> parseEditPoint(std::string_view answer) {
  std::vector<double> nums;
  std::size_t i = 0;
  auto sep = [](char c) { return c == ',' || c == ' ' || c == '\t'; };
  // Tokens are split on commas, spaces and tabs, and runs of separators collapse, so "1,,2" gives
  // two numbers. At most four numbers are read.
  while (i < answer.size() && nums.size() < 4) {
    while (i < answer.size() && sep(answer[i])) ++i;
    std::size_t j = i;
    while (j < answer.size() && !sep(answer[j])) ++j;
    if (j > i) {
      double v = 0;
      const char* b = answer.data() + i;
      const char* e = answer.data() + j;
      // A leading "+" is skipped because from_chars rejects it.
      if (*b == '+') ++b;
      auto r = std::from_chars(b, e, v);
      // A bad token before two numbers rejects the answer. After two, reading stops and keeps what
      // it has, so "10,20,x" gives E 10, N 20 with no RL, while "10,x" gives nullopt.
      if (r.ec != std::errc() || r.ptr != e || !std::isfinite(v)) {
        if (nums.size() < 2) return std::nullopt;
        break;
      }
      nums.push_back(v);
    }
    i = j;
  }
  if (nums.size() < 2) return std::nullopt;
  // A fourth number, if read, is ignored.
  PointEdit p{nums[0], nums[1], std::nullopt};
  if (nums.size() >= 3) p.z = nums[2];
  return p;
}

std::string pointMovedStatus(std::string_view id, double e, double n) {
  return "Point " + std::string(id) + " \u2192 E " + formatFixed(e, 3) + " N " + formatFixed(n, 3) + ".";
}

std::string selectedPointStatus(std::string_view id) { return "Selected point " + std::string(id) + "."; }

LineReferenceResult lineReference(const std::vector<std::pair<double, double>>& v) {
  // Fewer than two vertices give no reference and the NOT_STRAIGHT_REFERENCE text.
  if (v.size() < 2) return {std::nullopt, std::string(NOT_STRAIGHT_REFERENCE)};
  // Only the first and last vertices count, so the reference is the chord and any bends between
  // them are ignored.
  const PlanePoint a{v.front().first, v.front().second}, b{v.back().first, v.back().second};
  const double brg = bearing(a, b), len = distance(a, b);
  // A chord whose ends coincide, or a non-finite bearing, gives NO_MEASURABLE_BEARING. !(len > 0)
  // also catches NaN.
  if (!std::isfinite(brg) || !(len > 0)) return {std::nullopt, std::string(NO_MEASURABLE_BEARING)};
  return {LineReference{brg, len}, {}};
}

std::string bearingPrompt(double d) {
  return "Bearing to run distance " + formatFixed(d, 3) + " m along (DDD.MMSS):";
}

std::string distancePrompt(double brg) {
  return "Distance along bearing " + fmtBrg(brg) + " (m, negative runs back):";
}

}  // namespace varnel::commands
