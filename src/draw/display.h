// What the plan canvas shows and in which colours: the colour tokens, the appearance chosen in the
// general settings, and the display switches kept under "varnel.display".
#pragma once

#include <string>
#include <string_view>

#include "draw/display_list.h"

namespace varnel::draw {

// The canvas's own colours, as text ("#rgb" shorthand allowed) so they can be compared with the
// colours entities and layers carry.
struct StyleTokens {
  std::string_view bg = "#fafafa";
  std::string_view pointFill = "#222";
  std::string_view pointSelected = "#0066ff";
  std::string_view stringStroke = "#444";
  std::string_view stringSelected = "#0066ff";
  std::string_view label = "#555";
  std::string_view chrome = "#333";
  std::string_view chromeBg = "rgba(255,255,255,0.7)";
  std::string_view flag = "#e11d48";
  std::string_view snap = "#f59e0b";
  std::string_view annotation = "#1f2937";
  std::string_view contour = "#a16207";
  std::string_view sheetGrid = "#7c3aed";
  std::string_view graticule = "#94a3b8";
};
inline constexpr StyleTokens STYLE{};

// A token (or any colour text) as a colour; black when unreadable.
Rgba rgba(std::string_view colourText);

// The plan background of the general settings and what it implies for the canvas.
struct Appearance {
  std::string planBackground = "cream";  // "white", "cream" or "dark"
  Rgba background{0xfa, 0xfa, 0xfa, 255};
  Rgba label{0x55, 0x55, 0x55, 255};
  Rgba furnitureInk{0x33, 0x33, 0x33, 255};
  Rgba furniturePanel{255, 255, 255, 179};
  double pointScale = 1;    // the setting pointSize
  double labelSize = 11;    // px
  bool showPointLabels = true;
};

// The appearance for a plan background ("white", "cream", "dark"; anything else is cream) with the
// point size and label size settings (non-finite or non-positive values take the defaults).
Appearance makeAppearance(std::string_view planBackground, double pointSize = 1, double labelSize = 11,
                          bool showPointLabels = true);

// The one-click theme cycle white -> cream -> dark -> white; an unknown value restarts at white.
std::string_view nextTheme(std::string_view current);
// "White", "Cream" or "Dark" (empty for anything else).
std::string_view themeLabel(std::string_view theme);

inline constexpr std::string_view DISPLAY_KEY = "varnel.display";

struct DisplaySettings {
  bool showPoints = true;
  bool pointMarksLarge = false;
  bool showPointSymbols = true;
  bool showLines = true;
  bool lineThickness = true;
  bool lineStyles = true;
  bool showText = true;
  bool lblId = false;
  bool lblElevation = false;
  bool lblCode = false;
  bool labelLarge = false;
  bool blinkSelection = true;
  bool basemap = false;
  double basemapOpacity = 0.7;
  bool scimsMarks = false;
  bool cadastre = false;
  bool roadNames = false;
  friend bool operator==(const DisplaySettings&, const DisplaySettings&) = default;
};

// Reads stored settings field by field: a boolean only when stored as a boolean, the opacity only
// when a finite number (clamped to 0..1); anything else, and text that is not a JSON object, gives
// the default for that field.
DisplaySettings sanitizeDisplay(std::string_view jsonText);
// As sanitizeDisplay, then the reference layers (basemap, scimsMarks, cadastre, roadNames) are
// switched off: at start-up they are off whatever was stored.
DisplaySettings loadDisplay(std::string_view jsonText);
// The settings as one compact JSON object, every field written.
std::string displayToJson(const DisplaySettings& d);

}  // namespace varnel::draw
