/*
 * Keeps the main window's frame and its maximised and full-screen flags as a small JSON object.
 * captureWindowState reads a widget into a WindowState, saveWindowState writes it, loadWindowState
 * and parseWindowState read it back, and applyWindowState puts it on a widget.
 */
#include "host/window_state.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QScreen>
#include <QWidget>

#include "store/kv_store.h"

namespace varnel {

QString windowStatePath() {
  const QString folder = QString::fromStdString(userConfigFolder());
  // No configuration folder gives an empty path, which load and save both treat as failure.
  if (folder.isEmpty()) return {};
  return folder + QStringLiteral("/.window-state.json");
}

std::optional<WindowState> loadWindowState(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  QFile f(path);
  // Files over 64 KiB are refused without being read.
  if (!f.open(QIODevice::ReadOnly) || f.size() > 65536) return std::nullopt;
  return parseWindowState(f.readAll());
}

std::optional<WindowState> parseWindowState(const QByteArray& text) {
  const QJsonDocument doc = QJsonDocument::fromJson(text);
  if (!doc.isObject()) return std::nullopt;
  const QJsonObject o = doc.object();
  WindowState s;
  const int w = o.value(QStringLiteral("width")).toInt(), h = o.value(QStringLiteral("height")).toInt();
  // toInt gives 0 for a missing or non-numeric field, so such a size fails here and normalGeometry
  // stays empty; applyWindowState then skips the frame but still applies the flags.
  if (w > 0 && h > 0 && w < 100000 && h < 100000)
    s.normalGeometry = QRect(o.value(QStringLiteral("x")).toInt(), o.value(QStringLiteral("y")).toInt(), w, h);
  s.maximized = o.value(QStringLiteral("maximized")).toBool();
  s.fullScreen = o.value(QStringLiteral("fullscreen")).toBool();
  return s;
}

bool saveWindowState(const QString& path, const WindowState& s) {
  if (path.isEmpty()) return false;
  QDir().mkpath(QFileInfo(path).absolutePath());
  QJsonObject o;
  o.insert(QStringLiteral("x"), s.normalGeometry.x());
  o.insert(QStringLiteral("y"), s.normalGeometry.y());
  o.insert(QStringLiteral("width"), s.normalGeometry.width());
  o.insert(QStringLiteral("height"), s.normalGeometry.height());
  o.insert(QStringLiteral("maximized"), s.maximized);
  o.insert(QStringLiteral("fullscreen"), s.fullScreen);
  // QSaveFile replaces the target only on commit, so a failed write leaves the earlier file whole.
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(QJsonDocument(o).toJson());
  return f.commit();
}

WindowState captureWindowState(const QWidget& w) {
  WindowState s;
  s.normalGeometry = w.normalGeometry().isValid() ? w.normalGeometry() : w.geometry();
  s.maximized = w.isMaximized();
  s.fullScreen = w.isFullScreen();
  return s;
}

void applyWindowState(QWidget& w, const WindowState& s) {
  if (s.normalGeometry.isValid()) {
    QRect r = s.normalGeometry;
    // Each side is raised to at least the minimum size, e.g. a saved 300x200 with a minimum of
    // 400x100 becomes 400x200.
    r.setSize(r.size().expandedTo(w.minimumSize()));
    // A position saved on a screen that is gone would put the window out of reach.
    bool onScreen = false;
    for (QScreen* sc : QGuiApplication::screens())
      if (sc->availableGeometry().intersects(r)) onScreen = true;
    // When the frame touches no screen's available area, only the size is applied and the window
    // keeps its current position.
    if (onScreen) w.setGeometry(r);
    else w.resize(r.size());
  }
  // Full screen wins when both flags are saved.
  if (s.fullScreen) w.setWindowState(w.windowState() | Qt::WindowFullScreen);
  else if (s.maximized) w.setWindowState(w.windowState() | Qt::WindowMaximized);
}

}  // namespace varnel
