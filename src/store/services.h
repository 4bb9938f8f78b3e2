// The outside services the open jobs need, as small interfaces: the file layer that writes project
// files, the modal dialogs, and the host window's view and status line. The desktop supplies Qt
// implementations; tests supply fakes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

// What a Save As dialog came to.
enum class SaveAsOutcome {
  saved,      // written and confirmed at `path`
  delivered,  // handed to a mechanism that cannot confirm the write: the job stays unsaved
  cancelled,
  failed,     // a location was chosen but the write failed
};

struct SaveAsResult {
  SaveAsOutcome outcome = SaveAsOutcome::cancelled;
  std::string name;  // the file name
  std::string path;  // the path written (with `saved`)
};

class FileLayer {
 public:
  virtual ~FileLayer() = default;
  // Writes the whole text to the path, atomically, without a dialog. False when the write failed.
  // Never throws.
  virtual bool writeTextToPath(const std::string& path, const std::string& text) = 0;
  // The save dialog offering `defaultName`, then the write. Never throws.
  virtual SaveAsResult saveTextFileAs(const std::string& defaultName, const std::string& text) = 0;
};

// The file layer on the local disk: atomic writes (temporary file beside the target, then rename),
// with the Save As location chosen by a callback (the program's save dialog; none when cancelled).
class DiskFileLayer final : public FileLayer {
 public:
  using ChoosePath = std::function<std::optional<std::string>(const std::string& defaultName)>;
  explicit DiskFileLayer(ChoosePath choose) : choose_(std::move(choose)) {}
  bool writeTextToPath(const std::string& path, const std::string& text) override;
  SaveAsResult saveTextFileAs(const std::string& defaultName, const std::string& text) override;

 private:
  ChoosePath choose_;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A modal choice among the buttons (listed left to right); the label of the button pressed, or
  // none when the dialog was dismissed.
  virtual std::optional<std::string> choice(const std::string& message, const std::vector<std::string>& buttons) = 0;
};

// The view of a job as it was left: zoom, pan in pixels, and the frozen extent the view is fitted to.
struct ViewBounds {
  double minN = 0, maxN = 0, minE = 0, maxE = 0;
  friend bool operator==(const ViewBounds&, const ViewBounds&) = default;
};
struct TabView {
  double zoom = 1, panX = 0, panY = 0;
  std::optional<ViewBounds> bounds;
  friend bool operator==(const TabView&, const TabView&) = default;
};

// The window around the open jobs. Every member has a do-nothing default.
class WorkspaceHost {
 public:
  virtual ~WorkspaceHost() = default;
  // The one-line report of an action.
  virtual void status(const std::string& /*text*/) {}
  // The active job's value changed (commit, undo, redo, another tab activated).
  virtual void jobChanged() {}
  // The active job's view as it stands, parked with its tab when the tab is left.
  virtual std::optional<TabView> currentView() { return std::nullopt; }
  // A tab became active: show its view; none means the default view (zoom 1, pan 0, 0).
  virtual void showView(const std::optional<TabView>& /*view*/) {}
  // Fit the view to the active job (after a restore).
  virtual void fitView() {}
  // Show a file in the file manager; false when that failed or is not possible.
  virtual bool canRevealInFolder() { return false; }
  virtual bool revealInFolder(const std::string& /*path*/) { return false; }
};

}  // namespace varnel
