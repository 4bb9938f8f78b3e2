// The files the program carries inside itself (Qt resources under ":/varnel"), found the same way by
// the program in its build folder and once installed: nothing is looked up beside the executable.
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QString>

namespace varnel {

inline constexpr const char* PACKAGED_NSW_GRID = ":/varnel/grids/GDA94_GDA2020_conformal_NSW.gsb";
inline constexpr const char* PACKAGED_GRID_NOTE = ":/varnel/grids/README.md";
inline constexpr const char* PACKAGED_PLAN_FONT = ":/varnel/fonts/osifont.ttf";
inline constexpr const char* PACKAGED_PLAN_FONT_LICENCE = ":/varnel/fonts/osifont-LICENSE.txt";
inline constexpr const char* PACKAGED_ICON = ":/varnel/brand/icon.png";
inline constexpr const char* PACKAGED_LOGO = ":/varnel/brand/logo.png";
inline constexpr const char* PACKAGED_SAMPLE = ":/varnel/sample.vnproj";

// The whole packaged file (one fetch, as the datum transformation reads its grid); empty when the
// path names nothing packaged.
QByteArray packagedFile(const char* path);
// The program's icon, for the window and its title strip.
QIcon programIcon();

}  // namespace varnel
