// Toolkit-free drawing primitives.
//
// The renderer never talks to a painter directly: it emits these primitives to a DrawSink.
// The desktop paints them with QPainter, tests record them (RecordingSink), and the printed
// sheet's writers reuse the same stream. Coordinates are logical screen pixels, origin at the
// top-left, x right, y DOWN; a sink scales to device pixels itself.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::draw {

// Straight (not premultiplied) 8-bit RGBA.
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Reads "#rgb", "#rrggbb", "#rrggbbaa", "rgb(r,g,b)" and "rgba(r,g,b,a)" (a in 0..1).
// Anything else gives false and leaves `out` alone.
bool parseColour(std::string_view text, Rgba& out);
// "#rrggbb", or "rgba(r,g,b,a)" when not opaque; for recordings and messages.
std::string colourText(Rgba c);

struct Pt {
  double x = 0, y = 0;
  friend bool operator==(const Pt&, const Pt&) = default;
};

struct RectPx {
  double x = 0, y = 0, w = 0, h = 0;
};

// Row-major 2x3 affine: x' = m11 x + m21 y + dx, y' = m12 x + m22 y + dy (QTransform's order).
struct Affine {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};

// A path in screen pixels. Arcs are handed over already tessellated, except full circles,
// which a backend can draw exactly.
class Path {
 public:
  enum class Op : std::uint8_t { Move, Line, Close, Circle };  // Circle: centre + radius in x of next pt
  void moveTo(Pt p) { ops_.push_back(Op::Move); pts_.push_back(p); }
  void lineTo(Pt p) { ops_.push_back(Op::Line); pts_.push_back(p); }
  void close() { ops_.push_back(Op::Close); }
  void circle(Pt centre, double radius) {
    ops_.push_back(Op::Circle);
    pts_.push_back(centre);
    pts_.push_back({radius, 0});
  }
  bool empty() const { return ops_.empty(); }
  void clear() { ops_.clear(); pts_.clear(); }
  const std::vector<Op>& ops() const { return ops_; }
  const std::vector<Pt>& points() const { return pts_; }

 private:
  std::vector<Op> ops_;
  std::vector<Pt> pts_;
};

enum class FillRule : std::uint8_t { NonZero, EvenOdd };

struct Pen {
  Rgba colour;
  double width = 1;            // logical px
  std::vector<double> dash;    // on/off lengths in logical px; empty = continuous
  double dashOffset = 0;
};

struct LinearGradient {
  Pt from, to;
  Rgba fromColour, toColour;
};

struct Brush {
  Rgba colour;
  bool gradient = false;
  LinearGradient grad;  // used when gradient is set
};

enum class TextAnchor : std::uint8_t { Start, Middle, End };
enum class TextBaseline : std::uint8_t { Alphabetic, Middle, Top, Bottom };

struct TextStyle {
  std::string family;          // font family key; empty = the plan font
  double sizePx = 11;
  bool bold = false, italic = false;
  Rgba colour;
  TextAnchor anchor = TextAnchor::Start;
  TextBaseline baseline = TextBaseline::Alphabetic;
  double rotationDeg = 0;      // clockwise on screen, about the anchor point
  double widthFactor = 1;      // horizontal scale after rotation
  double obliqueDeg = 0;       // positive leans the tops right
  bool underline = false, overline = false, strike = false;
};

// A piece of a line of text with its own look (a coloured or resized run of imported text).
struct TextPiece {
  std::string text;
  Rgba colour;
  double sizePx = 11;
  bool bold = false, italic = false;
};

// Interned glyph shapes so a backend can pre-draw sprites: the renderer registers the
// geometry of a symbol once (unit radius, unrotated) and then stamps it by id.
using SymbolId = std::uint32_t;

struct SymbolShape {
  Path outline;       // in units of the glyph radius, centred on 0,0
  bool filled = false;
  bool stroked = true;
  double strokeWidth = 1;  // logical px, not scaled with the radius
  FillRule fillRule = FillRule::NonZero;
  // Further pieces painted after `outline`, in order and in the same colour: one glyph may mix
  // stroked lines, filled dots and holed fills.
  struct Part {
    Path path;
    bool filled = false;
    bool stroked = true;
    FillRule fillRule = FillRule::NonZero;
    double strokeWidth = 1;  // logical px
  };
  std::vector<Part> more;
};

// One stamp of a symbol, for handing many to a sink at once.
struct SymbolStamp {
  Pt at;
  double radiusPx = 0, rotationDeg = 0;
  Rgba colour;
  SymbolId id = 0;
};

class DrawSink {
 public:
  virtual ~DrawSink() = default;
  virtual void save() = 0;
  virtual void restore() = 0;
  // Composes onto the current transform (never replaces the base scale of the device).
  virtual void transform(const Affine& t) = 0;
  virtual void clipRect(const RectPx& r) = 0;
  virtual void setOpacity(double alpha) = 0;  // 0..1, multiplies everything until restore()

  virtual void fill(const Path& p, const Brush& b, FillRule rule) = 0;
  virtual void stroke(const Path& p, const Pen& pen) = 0;
  // An open or closed run of vertices: the common case, kept apart so backends avoid building paths.
  virtual void polyline(std::span<const Pt> pts, bool closed, const Pen& pen) = 0;
  virtual void text(Pt at, std::string_view utf8, const TextStyle& style) = 0;
  // A decoded bitmap fitted into `target`, turned clockwise by rotationDeg about the target's centre.
  virtual void image(const RectPx& target, std::string_view imageKey, double rotationDeg) = 0;

  // Symbols: define once per frame or for the sink's lifetime, then stamp many.
  virtual void defineSymbol(SymbolId id, const SymbolShape& shape) = 0;
  virtual void symbol(SymbolId id, Pt at, double radiusPx, double rotationDeg, Rgba colour) = 0;
  // Stamps in painting order, exactly as symbol() for each in turn; a backend may overlap the
  // work of neighbouring stamps (a zoomed-out frame stamps hundreds of thousands).
  virtual void symbols(std::span<const SymbolStamp> stamps) {
    for (const SymbolStamp& s : stamps) symbol(s.id, s.at, s.radiusPx, s.rotationDeg, s.colour);
  }
  // A hint, drawing nothing: calls soon will draw within `area`, so a backend may start fetching
  // that part of its target (a zoomed-out frame's lines land all over it).
  virtual void prefetch(const RectPx& area) { (void)area; }
  // One line of text whose look changes along it: the pieces follow each other on one baseline,
  // and `style` places the line as a whole (anchor, baseline, rotation, width factor, slant).
  // Only a backend that can measure text can lay the pieces out; the fallback draws the line in
  // `style` as plain text.
  virtual void textRuns(Pt at, std::span<const TextPiece> pieces, const TextStyle& style) {
    std::string all;
    for (const TextPiece& p : pieces) all += p.text;
    text(at, all, style);
  }
};

// Records every call as one line of text (numbers to 3 decimals) for tests and debugging.
class RecordingSink final : public DrawSink {
 public:
  void textRuns(Pt at, std::span<const TextPiece> pieces, const TextStyle& style) override;
  void save() override;
  void restore() override;
  void transform(const Affine& t) override;
  void clipRect(const RectPx& r) override;
  void setOpacity(double alpha) override;
  void fill(const Path& p, const Brush& b, FillRule rule) override;
  void stroke(const Path& p, const Pen& pen) override;
  void polyline(std::span<const Pt> pts, bool closed, const Pen& pen) override;
  void text(Pt at, std::string_view utf8, const TextStyle& style) override;
  void image(const RectPx& target, std::string_view imageKey, double rotationDeg) override;
  void defineSymbol(SymbolId id, const SymbolShape& shape) override;
  void symbol(SymbolId id, Pt at, double radiusPx, double rotationDeg, Rgba colour) override;

  const std::vector<std::string>& lines() const { return lines_; }
  std::string joined() const;  // lines separated by '\n'
  void clear() { lines_.clear(); }

 private:
  std::vector<std::string> lines_;
};

}  // namespace varnel::draw
