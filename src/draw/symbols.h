// Point symbols: the built-in glyph catalogue and the user's image symbols.
//
// Glyph geometry is in screen pixels, centred on the point, y DOWN (negative y is up on screen),
// before the point's rotation. The same geometry serves the plan canvas, the symbol picker and the
// printed sheet, so a symbol looks the same everywhere. Names are matched trimmed and lower-cased;
// anything unrecognised (including a custom reference that cannot be resolved) draws as a dot.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "draw/display_list.h"
#include "model/types.h"

namespace varnel::draw {

struct SymbolCircle {
  Pt centre;
  double radius = 0;
};

struct SymbolSegment {
  Pt a, b;
};

// A polygon with circular holes, filled with the even-odd rule.
struct HoledFill {
  std::vector<Pt> polygon;
  std::vector<SymbolCircle> holes;
};

// The glyph of one symbol at one radius.
struct SymbolGeometry {
  bool fill = false;                     // only the plain dot: its circles are filled
  std::vector<SymbolCircle> circles;     // stroked unless `fill`
  std::vector<SymbolSegment> lines;      // stroked
  std::vector<std::vector<Pt>> polys;    // closed, stroked
  std::vector<SymbolCircle> dots;        // filled
  std::vector<std::vector<Pt>> fillPolys;  // closed, filled and also stroked
  std::vector<HoledFill> holedFills;     // filled even-odd
  bool empty() const {
    return circles.empty() && lines.empty() && polys.empty() && dots.empty() && fillPolys.empty() &&
           holedFills.empty();
  }
};

struct SymbolDef {
  std::string_view name;      // the stored symbol name
  std::string_view label;     // shown in the picker
  std::string_view category;  // one of SYMBOL_CATEGORIES
};

// Picker order.
inline constexpr std::string_view SYMBOL_CATEGORIES[] = {
    "Marks", "Cadastral (NSW DP)", "Water & sewer", "Stormwater",
    "Power & light", "Comms", "Vegetation", "Detail"};

// The ordered catalogue; "dot" is first.
std::span<const SymbolDef> symbolLibrary();

inline constexpr std::string_view DEFAULT_SYMBOL = "dot";
// Outside the catalogue: a vertex of geometry rather than a survey mark; its glyph is empty.
inline constexpr std::string_view NO_SYMBOL = "none";
inline constexpr double SYMBOL_STROKE_PX = 1.5;
inline constexpr double FALLBACK_SYMBOL_RADIUS = 3;

// Index of the name (trimmed, any case) in symbolLibrary(); none outside the catalogue.
std::optional<std::size_t> symbolIndex(std::string_view name);
bool isKnownSymbol(std::string_view name);
// True for "none" (trimmed, any case): nothing is drawn and no label.
bool isNoSymbol(std::string_view name);

// The glyph of `name` (empty, as an absent Str gives: "dot"; unrecognised: "dot"; "none": empty)
// at radius `radiusPx` (not a finite positive number: 3).
SymbolGeometry symbolGeometry(std::string_view name, double radiusPx);

// The outline of a holed fill: the polygon as one closed sub-path and each hole as a closed
// sub-path round its circle in the opposite direction, so it fills right with either rule.
Path holedFillPath(const HoledFill& h);

// The glyph as paint-ready parts for sprites (DrawSink::defineSymbol), in units of the glyph radius
// (multiply points by the radius; stroke widths are pixels and do not scale). Parts are in painting
// order; one glyph may need several because a part is either filled or stroked, never a mix.
std::vector<SymbolShape> symbolShapes(std::string_view name);

// Paints a glyph at `at`, radius r px, turned `rotationDeg` clockwise, in one solid colour
// (stroked parts at SYMBOL_STROKE_PX). The common path of the picker and the sheet.
void paintSymbol(DrawSink& sink, const SymbolGeometry& g, Pt at, double rotationDeg, Rgba colour,
                 double strokePx = SYMBOL_STROKE_PX);

// ---- Image symbols -------------------------------------------------------------------------

inline constexpr std::string_view CUSTOM_PREFIX = "custom:";

// Whether the name is a "custom:" reference (trimmed; the prefix in any case).
bool isCustomSymbol(std::string_view name);
// The id of a "custom:" reference; none when it is not one or the id is empty.
std::optional<std::string> customSymbolId(std::string_view name);
// "custom:" followed by the symbol's id.
std::string symbolRef(const CustomSymbol& symbol);

// The job's embedded symbols first, then the library's, skipping any id already seen, so a job
// shows its own artwork even if the library holds a different image under the same id.
std::vector<CustomSymbol> mergeSymbolLists(const Job& job, std::span<const CustomSymbol> library);

// Adds the symbol to the job unless one with that id is there (then the same job).
Job embedSymbol(const Job& job, const CustomSymbol& symbol);
// Removes the embedded symbol with that id (the same job when absent). Points that still refer to
// it are left alone: they draw from the library, or as a dot.
Job removeProjectSymbol(const Job& job, std::string_view id);

// Applies an image symbol to the points with these ids in ONE edit: embeds the symbol (unless the
// job has that id) and sets each point's symbol to its reference and, when given, its size. The
// same job when nothing changes. `message` receives "Set symbol on {n} point(s)." (n = ids given).
Job applyCustomSymbol(const Job& job, std::span<const Str> pointIds, const CustomSymbol& symbol,
                      OptNum size, std::string* message = nullptr);

// Lookup of image symbols by the bare id and by the "custom:" reference alike.
class SymbolMap {
 public:
  SymbolMap() = default;
  explicit SymbolMap(std::span<const CustomSymbol> list);  // the first of an id wins
  const CustomSymbol* find(std::string_view nameOrRef) const;
  std::size_t size() const { return byId_.size(); }

 private:
  std::unordered_map<std::string, CustomSymbol> byId_;
};
SymbolMap symbolMap(std::span<const CustomSymbol> list);

// The rectangle an image symbol is drawn into, before the point's rotation: its image fitted in the
// 2r square centred on the point keeping its aspect ratio (wider images full width, taller ones full
// height; an unknown size is square).
RectPx customSymbolRect(const CustomSymbol& symbol, Pt at, double radiusPx);

// What a point's symbol name draws as.
struct ResolvedSymbol {
  enum class Kind { none, builtin, custom } kind = Kind::builtin;
  std::size_t index = 0;                 // into symbolLibrary() for builtin
  const CustomSymbol* custom = nullptr;  // for custom, owned by the SymbolMap
};
// "none" -> none; a resolvable "custom:" reference -> custom; a catalogue name -> builtin; anything
// else (absent, unknown, an unresolvable reference) -> the dot.
ResolvedSymbol resolveSymbol(std::string_view name, const SymbolMap& customs);

}  // namespace varnel::draw
