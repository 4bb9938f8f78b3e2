// Plan text: where an annotation is drawn and how large, text set by a leader, lines and runs,
// width factor and slant, the footprint of a label on the ground, and the font keys.
//
// Plan text is drawing content: an annotation has a ground height in metres and a bearing it is
// written along (clockwise from north), so it scales with the plan. textPlacement takes the screen
// steps from the projection itself, so the canvas, a layout viewport and the sheet place text alike,
// and what is clicked is what is seen is what prints.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "draw/display_list.h"
#include "draw/view.h"
#include "model/types.h"

namespace varnel::draw {

inline constexpr double LINE_HEIGHT = 1.2;     // line pitch of multi-line text, in text heights
inline constexpr double LINE_SPACING = LINE_HEIGHT;
inline constexpr double CHAR_ADVANCE = 0.62;   // estimated character width, in text heights
inline constexpr double SIDE_OFFSET = 0.75;    // leader text above or below its leader, in text heights
inline constexpr double MIN_LEADER_LENGTH = 1e-9;  // metres; shorter leaders are ignored

// ---- Leaders and placement ------------------------------------------------------------------

struct LeaderPlacement {
  double n = 0, e = 0;  // where the text is based
  double rot = 0;       // upright bearing of the leader
  std::string_view anchor;  // "start", "middle" or "end"
};

// The placement a leader dictates: the annotation's own point is the tail, the leader point the
// tip; the text reads along the tail -> tip bearing folded upright, its justification flipped when
// the fold turned it. `align` "left" (default) puts the end of the text at the tail, "middle" centres
// it on the leader, "right" starts it at the tip; `side` "above"/"below" moves it 0.75 heights off
// the leader ("above" is the side to the north; for a leader due north or south, the east).
// None without a leader or with one shorter than MIN_LEADER_LENGTH.
std::optional<LeaderPlacement> leaderTextPlacement(const TextAnnotation& t);

// The annotation as drawn: its position, rotation and anchor replaced by its leader's placement,
// or a plain copy when it has no usable leader.
TextAnnotation drawnAnnotation(const TextAnnotation& t);

struct TextPlacement {
  double x = 0, y = 0;      // screen anchor, px
  double fontPx = 0;        // ground height on screen
  double rotateDeg = 0;     // clockwise on screen, about the anchor
  TextAnchor textAnchor = TextAnchor::Start;
};

// Screen placement on a projection. An absent or non-finite `rot` is horizontal text; otherwise the
// screen direction of the bearing, folded into [-90, 90) so drawn text never reads upside down
// under any projection (a twisted viewport too). Text along a north-south bearing is written up the
// page, reading from bottom to top (-90), whichever way the fold lands within rounding noise.
TextPlacement textPlacement(const TextAnnotation& t, const Projection& proj);

// "start", "middle", "end" (any case, trimmed); anything else is start.
TextAnchor textAnchorFrom(std::string_view anchor);

// ---- Lines and runs -------------------------------------------------------------------------

// The text split at line breaks ("\r\n", "\n" or "\r"); at least one line.
std::vector<std::string> textLines(std::string_view text);

struct TextRun {
  std::string text;
  Str color;
  OptNum heightFactor;
  bool bold = false, italic = false;
};
bool runIsPlain(const TextRun& r);
bool runIsPlain(const MtextRun& r);

// The runs of each line. Without runs, or with runs that do not join exactly into the text (the
// wording wins), one plain run per line; otherwise each run cut at its line breaks, empty pieces
// dropped. Always as many lines as textLines gives.
std::vector<std::vector<TextRun>> runLines(std::string_view text,
                                           const std::vector<MtextRun>* runs);

// Width factor and slant as a transform about the anchor (x, y) in the text's own frame (compose
// it after rotating about the anchor): a horizontal scale by the width factor and a shear that
// leans the tops of the letters right by `obliqueDeg` (screen y grows downward). A width factor
// that is not a finite positive number is 1, a slant that is not finite is 0; none when both plain.
std::optional<Affine> textShapeTransform(double x, double y, double widthFactor, double obliqueDeg);

// ---- Footprints -----------------------------------------------------------------------------

// A turned rectangle on the ground, centred on (n, e); `w` runs along `angle`, a bearing in radians.
struct LabelBox {
  double n = 0, e = 0, w = 0, h = 0, angle = 0;
};

// The estimated footprint of a label: w = CHAR_ADVANCE x height x characters of the longest line
// (at least 1), h = height for one line, else lines x LINE_HEIGHT x height; angle the bearing in
// radians (absent or not finite: 90 degrees, horizontal). Centred on the anchor whatever the
// justification. Characters are counted as code points. A height that is not a positive number
// gives an empty box (zero width and height).
LabelBox labelBox(std::string_view text, double height, OptNum rotDeg, double n = 0, double e = 0);

// Separating-axis test of two turned boxes; touching counts as apart. False for non-finite or
// empty boxes.
bool boxesOverlap(const LabelBox& a, const LabelBox& b);

// ---- Fonts ----------------------------------------------------------------------------------

struct FontDef {
  std::string_view key;    // stored on annotations; empty is the default
  std::string_view label;  // shown in the picker
  std::string_view stack;  // faces, first choice first
};

inline constexpr std::string_view DEFAULT_FONT_STACK =
    "osifont, isocpeur, ISOCPEUR, ISOCP, Bahnschrift, Arial Narrow, sans-serif";
inline constexpr std::string_view ISO_FONT_ALIAS = "iso";
inline constexpr std::string_view CUSTOM_FONT_PREFIX = "custom:";

// The built-in library in picker order, the default first.
std::span<const FontDef> fontLibrary();

// The face stack of a font key: empty -> the default; "custom:{id}" (prefix in any case, trimmed)
// -> "vnfont-{id}" then the default stack (the default alone for an empty id), so text falls back
// to the ISO face until the imported font has loaded; otherwise the key lower-cased: its library
// stack, the alias "iso" -> the default, anything else -> the default.
std::string fontStack(std::string_view key);
// The same as a list of family names.
std::vector<std::string> fontFamilies(std::string_view key);
// A built-in key, the alias, or "custom:" followed by at least one character.
bool isKnownFont(std::string_view key);

// An imported font (kept per machine, not in the job).
struct CustomFont {
  std::string id, label, src;  // src: the font file as a data URL
};
std::string customFontKey(const CustomFont& f);     // "custom:{id}"
std::string customFontFamily(std::string_view id);  // "vnfont-{id}"

struct FontOption {
  std::string key, label;
};
// The built-in library followed by the imported fonts ("{label} (imported)").
std::vector<FontOption> fontOptions(std::span<const CustomFont> imported);

}  // namespace varnel::draw
