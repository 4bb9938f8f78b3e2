// The QPainter backend of the drawing core's display list.
//
// Everything a frame needs that outlives one frame (fonts, decoded pictures, pre-drawn symbol
// sprites) sits in a PainterCaches owned by the canvas; a QPainterSink is made per frame around a
// painter that is already set up for its device (device pixel ratio included).
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPen>
#include <QPainter>
#include <QRawFont>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "draw/display_list.h"

namespace varnel {

// Qt measures dashes in pen widths (a 0-width cosmetic pen counts as 1) and needs an even count:
// the core's pixel lengths are divided by the width (the width the pen is drawn at, see
// qtPenWidth), and an odd list is repeated once, as an SVG dash array is.
// Empty when the pattern draws solid (empty, all zero, or any length negative or not finite).
QList<qreal> qtDashPattern(const std::vector<double>& dashPx, double widthPx);
// The same conversion for the dash offset.
qreal qtDashOffset(double offsetPx, double widthPx);
// Lines narrower than this are drawn as one-pixel hairlines.
inline constexpr double HAIRLINE_LIMIT = 1.5;
// The width a pen is drawn at (see HAIRLINE_LIMIT); 0 for an unusable width.
double qtPenWidth(double widthPx);
// A cosmetic, flat-capped pen: dashes keep their drawn length whatever the width.
QPen qtPen(const draw::Pen& pen);
QColor qtColour(draw::Rgba c);

class PainterCaches {
 public:
  PainterCaches();

  // The plan font face, loaded once from the installed osifont; the fallback face covers what
  // it lacks (prime marks, most symbols).
  static QStringList planFontFamilies();

  // Pictures by key (custom symbols, placed pictures); an unknown key draws nothing.
  void setImage(const std::string& key, QImage image);
  void removeImage(const std::string& key);
  const QImage* image(const std::string& key) const;

  // A symbol shape for `id`; a changed shape drops that id's sprites.
  void defineSymbol(draw::SymbolId id, const draw::SymbolShape& shape);
  bool hasSymbol(draw::SymbolId id) const { return symbols_.count(id) != 0; }
  // The sprite of a symbol at a radius (bucketed to a quarter pixel) and colour, drawn once.
  // Null when the symbol is unknown.
  const QImage* sprite(draw::SymbolId id, double radiusPx, draw::Rgba colour, qreal dpr);
  std::size_t spriteCount() const { return sprites_.size(); }

  const QFont& font(const draw::TextStyle& style, int pixelSize);
  // The font's primary face as raw glyphs, for text that needs no shaping (invalid if unusable).
  const QRawFont& rawFont(const QFont& font);

  // Beyond this radius a symbol is drawn as a path: a sprite would cost more than it saves.
  static constexpr double SPRITE_MAX_RADIUS = 64;
  // Sprites kept before the cache starts again (colours and sizes are few in practice).
  static constexpr std::size_t SPRITE_LIMIT = 4096;
  // Draws a symbol's shape straight onto a painter, centred on 0,0.
  void drawSymbolPath(QPainter& p, draw::SymbolId id, double radiusPx, draw::Rgba colour) const;

 private:
  struct Symbol {
    draw::SymbolShape shape;
  };
  struct SpriteKey {
    draw::SymbolId id;
    std::uint32_t bucket, rgba, dpr;
    friend bool operator==(const SpriteKey&, const SpriteKey&) = default;
  };
  struct SpriteHash {
    std::size_t operator()(const SpriteKey& k) const noexcept;
  };
  std::unordered_map<draw::SymbolId, Symbol> symbols_;
  std::unordered_map<SpriteKey, QImage, SpriteHash> sprites_;
  std::unordered_map<std::string, QImage> images_;
  std::unordered_map<std::string, QFont> fonts_;
  std::unordered_map<const QFont*, QRawFont> rawFonts_;
};

class QPainterSink final : public draw::DrawSink {
 public:
  QPainterSink(QPainter& painter, PainterCaches& caches);

  void save() override;
  void restore() override;
  void transform(const draw::Affine& t) override;
  void clipRect(const draw::RectPx& r) override;
  void setOpacity(double alpha) override;
  void fill(const draw::Path& p, const draw::Brush& b, draw::FillRule rule) override;
  void stroke(const draw::Path& p, const draw::Pen& pen) override;
  void polyline(std::span<const draw::Pt> pts, bool closed, const draw::Pen& pen) override;
  void text(draw::Pt at, std::string_view utf8, const draw::TextStyle& style) override;
  void textRuns(draw::Pt at, std::span<const draw::TextPiece> pieces, const draw::TextStyle& style) override;
  void image(const draw::RectPx& target, std::string_view imageKey, double rotationDeg) override;
  void defineSymbol(draw::SymbolId id, const draw::SymbolShape& shape) override;
  void symbol(draw::SymbolId id, draw::Pt at, double radiusPx, double rotationDeg, draw::Rgba colour) override;
  void symbols(std::span<const draw::SymbolStamp> stamps) override;
  void prefetch(const draw::RectPx& area) override;

 private:
  void usePen(const draw::Pen& pen);
  // Asks for the target rows a coming stamp will blend into (direct stamping only).
  void prefetchStamp(const draw::SymbolStamp& s) const;
  void stateLost();
  // Dashed runs are cut to the visible area first: Qt draws a very long dashed line solid, and
  // dashing what is off screen is wasted work. The dash phase carries across the cut.
  void dashedRun(std::span<const draw::Pt> pts, bool closed, const draw::Pen& pen);
  QRectF visibleArea() const;

  QPainter& p_;
  PainterCaches& caches_;
  // Whether sprites may be written straight into the target image; found out on the first stamp
  // after any change of transform, clip or opacity.
  enum class Direct : std::uint8_t { Unknown, Yes, No };
  Direct direct_ = Direct::Unknown;
  QImage* directImage_ = nullptr;
  int directDx_ = 0, directDy_ = 0;
  const QImage* lastSprite_ = nullptr;
  draw::SymbolId lastId_{};
  double lastRadius_ = 0;
  draw::Rgba lastColour_{};
  bool lastStampable_ = false;  // lastSprite_ can be blended straight into an image (see symbol())
  std::vector<std::pair<int, int>> spans_;  // of lastSprite_: each row's pixels that are not clear
  std::vector<QPointF> buf_;
  bool penSet_ = false;  // the painter's pen is lastPen_
  draw::Pen lastPen_;
  // Text state: the font of the last text call and whether the painter still holds it.
  const QFont* textFont_ = nullptr;
  const QRawFont* textRaw_ = nullptr;
  QList<quint32> glyphs_;
  QList<QPointF> advances_;
  std::optional<QFontMetricsF> textMetrics_;
  int textPx_ = 0;
  bool textBold_ = false, textItalic_ = false;
  std::string textFamily_;
  bool fontSet_ = false;
  bool textColourSet_ = false;  // the painter's pen is a text pen of textColour_
  draw::Rgba textColour_;
};

}  // namespace varnel
