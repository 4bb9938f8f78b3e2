// The editing commands of the window: Select all, Delete, Copy, Paste (placed by the next click on
// the plan), Paste to original coordinates, Copy coordinates, Select similar, isolating a kind, the
// layer commands, and the editing windows (layers, Purge, properties, COGO, lot layout, curve
// solver), reached from the Edit, Layers and COGO menus of the title strip.
#pragma once

#include <functional>
#include <optional>

#include <QObject>

#include "app/edit_host.h"
#include "edit/clip.h"
#include "edit/layers.h"
#include "geom/plane.h"

class QAction;
class QMenu;

namespace varnel {

class MainWindow;

class EditActions : public QObject {
  Q_OBJECT
 public:
  EditActions(MainWindow& window, QObject* parent = nullptr);

  EditHost host() const;
  QMenu* editMenu() const { return edit_; }
  QMenu* layersMenu() const { return layers_; }
  QMenu* cogoMenu() const { return cogo_; }

  void selectAll();
  void deleteSelection();
  void copy();
  // Waits for the next click on the plan (Escape cancels), then pastes there.
  void paste();
  void pasteAt(const PlanePoint& at);
  void pasteToOriginal();
  void copyCoordinates();
  void selectSimilar(const std::string& criterion);
  void isolateKind(int kind);  // 0 points, 1 lines, 2 text
  bool pastePending() const { return pastePending_; }

  // The clipboard is shared by every open job for the run of the program.
  static edit::Clipboard& clipboard();
  // Seam for tests: the collision question of Paste to original coordinates.
  std::function<std::optional<CollisionChoice>(const std::vector<std::string>&)> askCollision;
  // Seam for tests: the system clipboard (answers whether it took the text).
  std::function<bool(const QString&)> putOnClipboard;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void run(const std::function<void()>& fn);
  void apply(const Job& job, const std::optional<Selection>& sel, const std::string& status,
             const std::optional<std::string>& current = std::nullopt);
  void layerCommand(const std::function<edit::LayerCommandResult()>& fn);
  MainWindow& w_;
  QMenu *edit_ = nullptr, *layers_ = nullptr, *cogo_ = nullptr;
  edit::IsolateMemory isolate_;
  bool pastePending_ = false;
};

// Builds the actions and menus on the window (called once the open jobs exist).
EditActions* installEditActions(MainWindow& window);

}  // namespace varnel
