/*
 * Turns the plan-background setting into canvas colours, steps and names the themes, and reads and
 * writes the display switches as JSON. One table of JSON keys and member pointers drives both
 * sanitizeDisplay and displayToJson, so the keys read and the keys written cannot drift apart.
 * loadDisplay is sanitizeDisplay plus the start-up reset of the reference layers.
 */
#include "draw/display.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>

#include "model/json_text.h"
#include "model/json_parse.h"

namespace varnel::draw {

Rgba rgba(std::string_view colourText) {
  // Starts opaque black: parseColour leaves the value alone on failure, so unreadable text gives
  // black.
  Rgba c{0, 0, 0, 255};
  parseColour(colourText, c);
  return c;
}

Appearance makeAppearance(std::string_view planBackground, double pointSize, double labelSize,
                          bool showPointLabels) {
  Appearance a;
  // The base colours come from STYLE. "white" replaces only the background, while "dark" replaces
  // all four colours.
  a.background = rgba(STYLE.bg);
  a.label = rgba(STYLE.label);
  a.furnitureInk = rgba(STYLE.chrome);
  a.furniturePanel = rgba(STYLE.chromeBg);
  if (planBackground == "white") {
    a.planBackground = "white";
    a.background = rgba("#ffffff");
  } else if (planBackground == "dark") {
    a.planBackground = "dark";
    a.background = rgba("#262019");
    a.label = rgba("#ece7dd");
    a.furnitureInk = rgba("#cfc8ba");
    // The alpha 0.82 becomes lround(0.82 × 255) = 209.
    a.furniturePanel = rgba("rgba(38,32,25,0.82)");
  } else {
    a.planBackground = "cream";
  }
  // A size of 0, a negative size or NaN falls back to 1 (points) or 11 px (labels).
  a.pointScale = std::isfinite(pointSize) && pointSize > 0 ? pointSize : 1;
  a.labelSize = std::isfinite(labelSize) && labelSize > 0 ? labelSize : 11;
  a.showPointLabels = showPointLabels;
  return a;
}

std::string_view nextTheme(std::string_view current) {
  if (current == "white") return "cream";
  if (current == "cream") return "dark";
  // Both "dark" and any unknown value lead to "white".
  return "white";
}

std::string_view themeLabel(std::string_view theme) {
  if (theme == "white") return "White";
  if (theme == "cream") return "Cream";
  if (theme == "dark") return "Dark";
  return {};
}

namespace {

// Pairs a JSON key with the DisplaySettings member it sets, so a single loop can handle every
// switch.
struct BoolField {
  const char* key;
  bool DisplaySettings::*field;
};

// The table order is the key order of displayToJson. basemapOpacity is a number, so it is not in
// the table and is handled separately.
constexpr BoolField BOOL_FIELDS[] = {
    {"showPoints", &DisplaySettings::showPoints},
    {"pointMarksLarge", &DisplaySettings::pointMarksLarge},
    {"showPointSymbols", &DisplaySettings::showPointSymbols},
    {"showLines", &DisplaySettings::showLines},
    {"lineThickness", &DisplaySettings::lineThickness},
    {"lineStyles", &DisplaySettings::lineStyles},
    {"showText", &DisplaySettings::showText},
    {"lblId", &DisplaySettings::lblId},
    {"lblElevation", &DisplaySettings::lblElevation},
    {"lblCode", &DisplaySettings::lblCode},
    {"labelLarge", &DisplaySettings::labelLarge},
    {"blinkSelection", &DisplaySettings::blinkSelection},
    {"basemap", &DisplaySettings::basemap},
    {"scimsMarks", &DisplaySettings::scimsMarks},
    {"cadastre", &DisplaySettings::cadastre},
    {"roadNames", &DisplaySettings::roadNames},
};

}  // namespace

DisplaySettings sanitizeDisplay(std::string_view jsonText) {
  DisplaySettings d;
  rapidjson::Document doc;
  const bool docParsed = parseJson<rapidjson::kParseFullPrecisionFlag>(doc, jsonText);
  // Text that does not parse, or that parses to something other than an object, gives all
  // defaults.
  if (!docParsed || !doc.IsObject()) return d;
  for (const BoolField& f : BOOL_FIELDS) {
    const auto it = doc.FindMember(f.key);
    // A key holding 1 or "true" instead of a JSON boolean keeps that field's default.
    if (it != doc.MemberEnd() && it->value.IsBool()) d.*f.field = it->value.GetBool();
  }
  const auto op = doc.FindMember("basemapOpacity");
  if (op != doc.MemberEnd() && op->value.IsNumber()) {
    const double v = op->value.GetDouble();
    // An opacity of 1.5 becomes 1 and -0.2 becomes 0.
    if (std::isfinite(v)) d.basemapOpacity = std::clamp(v, 0.0, 1.0);
  }
  return d;
}

DisplaySettings loadDisplay(std::string_view jsonText) {
  DisplaySettings d = sanitizeDisplay(jsonText);
  d.basemap = d.scimsMarks = d.cadastre = d.roadNames = false;
  return d;
}

std::string displayToJson(const DisplaySettings& d) {
  std::string out = "{";
  for (const BoolField& f : BOOL_FIELDS) {
    // The object starts as "{" (size 1), so every entry except the first gets a leading comma.
    if (out.size() > 1) out += ',';
    appendJsonString(out, f.key);
    out += d.*f.field ? ":true" : ":false";
  }
  // The table is never empty, so the opacity always follows a comma. A non-finite opacity is
  // written as the 0.7 default.
  out += ",\"basemapOpacity\":";
  appendJsonNumber(out, std::isfinite(d.basemapOpacity) ? std::clamp(d.basemapOpacity, 0.0, 1.0) : 0.7);
  out += '}';
  return out;
}

}  // namespace varnel::draw
