// The main window's size, position, maximised and full-screen state, kept between runs in
// ".window-state.json" in the user's configuration folder.
#pragma once

#include <optional>

#include <QByteArray>
#include <QRect>
#include <QString>

class QWidget;

namespace varnel {

struct WindowState {
  QRect normalGeometry;  // the restored (not maximised) frame; empty: never saved
  bool maximized = false;
  bool fullScreen = false;
};

QString windowStatePath();
// None when the text is not a window-state object; nonsense sizes are dropped.
std::optional<WindowState> parseWindowState(const QByteArray& text);
// None when the file is missing or unreadable.
std::optional<WindowState> loadWindowState(const QString& path);
// Failures are silent: the window state is a convenience.
bool saveWindowState(const QString& path, const WindowState& state);

WindowState captureWindowState(const QWidget& window);
// Applies a saved state, keeping the window at least at its minimum size and on a screen.
void applyWindowState(QWidget& window, const WindowState& state);

}  // namespace varnel
