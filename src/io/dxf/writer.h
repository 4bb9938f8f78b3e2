// The DXF writer: a drawing's content, in survey terms, into AutoCAD 2000 (AC1015) DXF text.
// Pure: the same input always gives the same bytes, and nothing here can fail.
#pragma once

#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::dxf {

inline constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

struct DXFPointInput {
  std::string pt, code, layer, color;  // an empty layer means "absent"
  double n = 0, e = 0, z = kNone;      // z NaN: the point has no height
  bool paper = false;
};

struct DXFVertexInput {
  double n = 0, e = 0, z = kNone;
};

struct DXFStringInput {
  std::string layer, color, style;
  bool closed = false, paper = false;
  std::vector<DXFVertexInput> verts;
  std::vector<double> bulges;  // empty, or one per vertex
  double elev = kNone;
  double circle = kNone;  // radius; the centre is the first vertex
  std::vector<double> dashPattern;
  double weight = kNone;  // screen pixels
};

struct DXFTextRun {
  std::string text, color;
  double heightFactor = kNone;
  bool bold = false, italic = false;
};

struct DXFTextInput {
  double n = 0, e = 0, height = 0;
  std::string text;
  double rot = kNone;  // bearing the text runs along
  std::string layer, color;
  bool paper = false;
  std::vector<DXFTextRun> runs;
  std::string fontFamily;
  double widthFactor = 1, oblique = 0;
};

struct DXFPatternLineInput {
  double angle = 0;
  double originN = 0, originE = 0, deltaN = 0, deltaE = 0;  // as stored: x into e, y into n
  std::vector<double> dash;
};

struct DXFGradientInput {
  std::string from, to;
  double angle = 0;  // degrees counter-clockwise
};

struct DXFRingVertex {
  double n = 0, e = 0;
};

struct DXFHatchInput {
  std::vector<DXFRingVertex> ring;
  std::vector<std::vector<DXFRingVertex>> paths;
  std::string pattern;
  std::vector<DXFPatternLineInput> patternDef;
  double angle = kNone, spacing = kNone;
  bool hasGradient = false;
  DXFGradientInput gradient;
  bool opaque = false, paper = false;
  std::string color, layer;
};

struct DXFBlockInput {
  std::string name;
  std::vector<DXFPointInput> points;
  std::vector<DXFStringInput> strings;
  std::vector<DXFTextInput> texts;
  std::vector<DXFHatchInput> hatches;
};

struct DXFInsertInput {
  std::string name, layer;
  double n = 0, e = 0, rot = kNone, scale = kNone;
  bool paper = false;
};

struct DXFViewportInput {
  double n = 0, e = 0, width = 0, height = 0, viewN = 0, viewE = 0, viewHeight = 0, twist = kNone;
  std::string layer;
};

struct DXFLayerInput {
  std::string name, hex, defaultStyle;
  bool visible = true, frozen = false, locked = false;
  std::vector<double> dashPattern;
  double defaultWeight = kNone;
};

struct BuildDXFInput {
  std::vector<DXFPointInput> points;
  std::vector<DXFStringInput> strings;
  std::vector<DXFTextInput> texts;
  std::vector<DXFBlockInput> blocks;
  std::vector<DXFInsertInput> inserts;
  std::vector<DXFHatchInput> hatches;
  std::vector<DXFViewportInput> viewports;
  std::vector<std::string> layouts;
  std::vector<DXFLayerInput> layers;
};

// The whole file: code and value lines joined by LF, no line break after the final EOF. Text is in
// Windows-1252 (declared as ANSI_1252), with \U+XXXX for characters outside it.
std::string buildDXF(const BuildDXFInput& input);

// Building blocks, exposed for tests and for other writers that need the same rules.
// Shortest text that reads back as exactly `x`; fixed notation with up to 12 decimals instead of an
// exponent; "0" for a non-finite value.
void appendNumText(std::string& out, double x);
std::string numText(double x);
// Layer, block, linetype and style names: characters CAD forbids become "_", then trimmed.
std::string sanitizeDxfName(std::string_view name);
// Palette index of "#rrggbb" (7 when not in the short table or not a colour).
int dxfColorIndex(std::string_view hex);
// 0xRRGGBB of "#rrggbb"; -1 when it does not parse.
long long dxfTrueColor(std::string_view hex);
// UTF-8 text into Windows-1252 with \U+XXXX escapes; line breaks and other control characters
// (which would break the pair structure) become spaces.
std::string encodeDxfText(std::string_view utf8);
void appendDxfText(std::string& out, std::string_view utf8);
// Own linetype name of a dash pattern ("VN_LT_5000_-2500").
std::string ownLinetypeName(const std::vector<double>& pattern);
// Lineweight (hundredths of a millimetre) of a pixel weight; -1 when none.
int dxfLineweight(double px);

}  // namespace varnel::dxf
