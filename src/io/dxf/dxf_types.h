// The parsed drawing: what the DXF reader hands to the import, in survey coordinates
// (N = DXF Y, E = DXF X, Z = height). Nothing here is rescaled, moved or re-levelled.
#pragma once

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/str.h"

namespace varnel::dxf {

inline constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
inline bool has(double v) { return !std::isnan(v); }

// Line-style vocabulary shared with the job's line and layer styles.
enum class DxfLineStyle { Continuous, Dashed, Dotted, Hidden, Center, Phantom };
const char* lineStyleName(DxfLineStyle s);  // "continuous", "dashed", ...

struct DxfVertex {
  double n = 0, e = 0;
  double z = kNoValue;  // NaN: the vertex has no height
};

struct DxfPlanPoint {
  double n = 0, e = 0;
};

// Style fields an entity may state for itself; absent (empty / NaN / nullopt) follows the layer.
struct DxfEntityStyle {
  std::string color;                  // "#rrggbb"
  std::optional<DxfLineStyle> style;  // only when not continuous
  std::vector<double> dashPattern;    // empty: none
  double weight = kNoValue;           // pixels
};

// A drawing of a million points holds a million of these: the texts are Str (8 bytes, short ones
// held inline, longer ones shared), so marks on one layer share its name, and the job's points can
// take them over without a copy. Empty or absent both mean "none" here.
struct DxfPoint {
  bool paper = false;
  Str pt;  // id taken from a label
  double n = 0, e = 0, z = kNoValue;
  Str layer, code, symbol;
  double rot = kNoValue;         // degrees clockwise from north
  double symbolSize = kNoValue;
  Str color;
};

struct DxfString {
  bool paper = false;
  bool noMarks = false;  // drawing, not survey: its vertices are not marks
  std::string layer;
  bool closed = false;
  std::vector<DxfVertex> verts;
  std::vector<double> bulges;  // one per vertex when some segment is curved, else empty
  double circle = kNoValue;    // radius of a true circle (one vertex, the centre)
  std::vector<double> dashPattern;
  std::string color;
  std::optional<DxfLineStyle> style;
  double weight = kNoValue;
};

// One of a text's few fixed placement words ("middle", "end", ...): a pointer to the word, not a
// string of its own, since a large drawing holds millions of texts. Assign only string literals.
class PlacementWord {
 public:
  constexpr PlacementWord() = default;
  constexpr PlacementWord(const char* literal) : word_(literal) {}  // NOLINT: a literal reads as a word
  std::string_view view() const { return word_ ? std::string_view(word_) : std::string_view(); }
  bool empty() const { return !word_ || !*word_; }
  friend bool operator==(const PlacementWord& a, std::string_view b) { return a.view() == b; }

 private:
  const char* word_ = nullptr;
};

// One styled piece of a text's wording.
struct MtextRun {
  std::string text;
  std::string color;
  double heightFactor = kNoValue;
  bool bold = false, italic = false;
  bool operator==(const MtextRun&) const = default;
};

// A text record (TEXT, MTEXT, ATTRIB, multileader note). Standalone notes use the same record.
struct DxfText {
  double n = 0, e = 0, z = 0;
  std::string layer;
  std::string text;  // line breaks as LF
  double height = kNoValue;
  double rot = kNoValue;  // bearing the text runs along; absent for horizontal text
  std::vector<MtextRun> runs;
  std::string color;
  std::string font;  // font-library key; empty: the default face
  double widthFactor = kNoValue;
  double oblique = kNoValue;
  PlacementWord anchor;  // "middle", "end"; empty: left
  PlacementWord vAlign;  // "bottom", "middle", "top"; empty: baseline
  std::string tag;     // an attribute's tag
  bool paper = false;
  bool noMerge = false;   // a dimension's wording, never a label
  bool ownLabel = false;  // a label on PT-TEXT / PT-CODE beside a mark
};
using DxfAnnotation = DxfText;

struct DxfGradient {
  std::string from, to;
  double angle = 0;  // degrees counter-clockwise
};

struct DxfPatternLine {
  double angle = 0;
  DxfPlanPoint origin, delta;  // as the drawing states them (x into e, y into n)
  std::vector<double> dash;
};

struct DxfHatch {
  bool paper = false;
  std::string layer;
  std::vector<DxfPlanPoint> ring;                // outer boundary, first vertex not repeated
  std::vector<std::vector<DxfPlanPoint>> paths;  // further rings (even-odd with ring)
  std::optional<DxfGradient> gradient;
  bool opaque = false, solid = false, wipeout = false;
  std::vector<DxfPatternLine> patternDef;
  std::string pattern;  // "SOLID" for solid
  double angle = kNoValue;
  double spacing = kNoValue;  // metres
  std::string color;
};

struct DxfBlockDef {
  std::string name;
  std::vector<DxfPoint> points;
  std::vector<DxfString> strings;
  std::vector<DxfText> texts;
  std::vector<DxfHatch> hatches;
};

struct DxfBlockRef {
  bool paper = false;
  std::string name;
  double n = 0, e = 0;
  double rot = 0;    // degrees clockwise
  double scale = 1;  // uniform
  std::string layer;
};

struct DxfViewport {
  double n = 0, e = 0, width = 0, height = 0;
  double viewN = 0, viewE = 0, viewHeight = 0;
  double twist = kNoValue;
  std::string layer;
};

struct DxfLayer {
  std::string name;
  std::string hex;
  bool visible = true, plots = true, frozen = false, locked = false;
  std::vector<double> dashPattern;
  std::optional<DxfLineStyle> style;
  double weight = kNoValue;
};

struct ParsedDXF {
  std::vector<DxfPoint> points;
  std::vector<DxfString> strings;
  std::vector<DxfBlockDef> blocks;
  std::vector<DxfBlockRef> blockRefs;
  std::vector<DxfHatch> hatches;
  std::vector<DxfAnnotation> annotations;
  std::vector<DxfViewport> viewports;
  std::vector<std::string> layouts;
  std::vector<std::string> layers;
  std::vector<DxfLayer> layerDefs;
  std::vector<std::string> warnings;
};

}  // namespace varnel::dxf
