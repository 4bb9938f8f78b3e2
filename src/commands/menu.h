// The plan canvas's context menu, the right-click, extra-button and double-click decisions, the
// point editor of a double-click and the copy-from-line texts, and the dispatch interface through
// which the menu and the bindings reach the command line.
//
// The command line fills CommandDispatch; until then the desktop program's placeholder reports each
// request on the status line. Nothing here holds job data: the caller describes the situation.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/bindings.h"

namespace varnel::commands {

struct CtxMenuItem {
  std::string id, label;
  bool danger = false, separatorBefore = false;
  std::vector<CtxMenuItem> submenu;
  std::string hint;
  bool disabled = false, checked = false;
};

struct RunningCommand {
  std::string name;  // upper case, as the command line shows it ("LINE")
  std::vector<std::pair<std::string, std::string>> options;  // keyword key, label
  bool canFinish = false;
  bool canCopyFromLine = false;  // a point step with at least one point collected
};
struct RecentCommand {
  std::string id, name;
};
struct MenuSituation {
  std::optional<RunningCommand> command;
  int points = 0, lines = 0, labels = 0, blocks = 0;
  bool lineClosed = false;  // the one selected line
  bool canCheckPlan = false;
  bool hasData = false;     // the job has a point or a line
  bool clipboard = false;
  bool osnapOn = true;
  double polarStep = 0, gridStep = 0;
  std::vector<RecentCommand> recent;  // most recent first
};

std::vector<CtxMenuItem> contextMenuItems(const MenuSituation& s);
// Every id of the items and their flyouts, depth first (for tests and the cli).
std::vector<std::string> menuIds(const std::vector<CtxMenuItem>& items);

// What the command line does for the bindings and the menu.
class CommandDispatch {
 public:
  virtual ~CommandDispatch() = default;
  virtual bool commandRunning() const = 0;
  // Runs a command by id when it exists and is enabled; false otherwise.
  virtual bool run(std::string_view id) = 0;
  virtual void submit(std::string_view answer) = 0;  // "" = an empty answer (Enter)
  virtual void escape() = 0;
  virtual void repeatLast() = 0;
  virtual void openMenu(int windowX, int windowY) = 0;
  virtual void clearSelection() = 0;
  // The drafting aids, flipped without ending the running command.
  virtual void setOsnap(bool on) = 0;
  virtual void setPolarStep(double deg) = 0;
  virtual void setGridStep(double metres) = 0;
};

// Carries out a chosen menu row.
void chooseMenuItem(std::string_view id, const MenuSituation& s, CommandDispatch& d);

// ---- Right-click, extra buttons, double-click ------------------------------------------------
enum class RightClickAction { SubmitEmpty, RepeatLast, OpenMenu };
RightClickAction rightClickAction(RightClickMode mode, bool commandRunning, bool anythingSelected);
// Before the menu opens with no command running: an unselected target becomes the selection alone.
bool rightClickReplacesSelection(bool commandRunning, bool targetIsEntity, bool targetSelected);

void runExtraButton(std::string_view action, int windowX, int windowY, CommandDispatch& d);

struct PointEdit {
  double e = 0, n = 0;
  std::optional<double> z;
};
std::string editPointPrompt(std::string_view id);                               // "Edit point {id} — E,N[,RL]:"
std::string editPointPrefill(double e, double n, std::optional<double> z);      // "E,N[,RL]"
// The answer split on commas and spaces; none when easting or northing is not a number.
std::optional<PointEdit> parseEditPoint(std::string_view answer);
inline constexpr std::string_view EDIT_POINT_BAD = "Enter coordinates as E,N (optionally ,RL).";
std::string pointMovedStatus(std::string_view id, double e, double n);  // "Point {id} → E {e} N {n}."
std::string selectedPointStatus(std::string_view id);                   // "Selected point {id}."

// ---- Copying from a line ---------------------------------------------------------------------
struct LineReference {
  double bearing = 0, length = 0;  // first vertex to last
};
// None with the message for a line of fewer than 2 points or coincident ends.
struct LineReferenceResult {
  std::optional<LineReference> ref;
  std::string message;
};
LineReferenceResult lineReference(const std::vector<std::pair<double, double>>& verticesNE);
inline constexpr std::string_view PLACE_START_FIRST = "Place the segment's start point first.";
inline constexpr std::string_view NOT_STRAIGHT_REFERENCE = "Pick a straight reference line (a circle has no bearing).";
inline constexpr std::string_view NO_MEASURABLE_BEARING = "That line has no measurable bearing.";
inline constexpr std::string_view BAD_BEARING = "Enter a bearing as DDD.MMSS (e.g. 123.4530).";
inline constexpr std::string_view BAD_DISTANCE = "Enter a distance \u2014 negative runs back along the bearing.";
std::string bearingPrompt(double distance);   // "Bearing to run distance {d} m along (DDD.MMSS):"
std::string distancePrompt(double bearing);   // "Distance along bearing {bearing} (m, negative runs back):"

}  // namespace varnel::commands
