#include "app/qpainter_sink.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QLinearGradient>
#include <QPainterPath>

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace varnel {

namespace {

constexpr double PI = 3.14159265358979323846;

// x * a / 255 on each byte of a premultiplied pixel, rounded as the raster engine rounds.
inline quint32 byteMul(quint32 x, quint32 a) {
  quint32 t = (x & 0xff00ff) * a;
  t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
  t &= 0xff00ff;
  x = ((x >> 8) & 0xff00ff) * a;
  x = x + ((x >> 8) & 0xff00ff) + 0x800080;
  x &= 0xff00ff00;
  return x | t;
}

// Source-over of a premultiplied sprite onto a premultiplied image at whole pixel (x, y), clipped
// to the image: the arithmetic QPainter uses for an untransformed drawImage.
// `spans` holds each sprite row's run of pixels that are not fully transparent (those would leave
// the target as it is).
void blendSprite(QImage& dst, const QImage& sprite, const std::vector<std::pair<int, int>>& spans, int x, int y) {
  const int w = sprite.width(), h = sprite.height();
  const int x0 = std::max(0, -x), y0 = std::max(0, -y);
  const int x1 = std::min(w, dst.width() - x), y1 = std::min(h, dst.height() - y);
  if (x0 >= x1 || y0 >= y1) return;
  // constBits: the painter is already drawing into this buffer; bits() could detach a copy.
  auto* base = const_cast<uchar*>(dst.constBits());
  const qsizetype stride = dst.bytesPerLine();
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(0x80), full = _mm_set1_epi16(0xff);
  for (int sy = y0; sy < y1; ++sy) {
    const auto* src = reinterpret_cast<const quint32*>(sprite.constScanLine(sy));
    auto* row = reinterpret_cast<quint32*>(base + (y + sy) * stride) + x;
    const int from = std::max(x0, spans[sy].first), to = std::min(x1, spans[sy].second);
    int sx = from;
    // Four pixels at a time, each channel in 16 bits: d * (255 - a), rounded as byteMul rounds.
    for (; sx + 4 <= to; sx += 4) {
      const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + sx));
      const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + sx));
      __m128i a = _mm_srli_epi32(sv, 24);
      a = _mm_or_si128(a, _mm_slli_epi32(a, 16));
      const __m128i ialo = _mm_sub_epi16(full, _mm_unpacklo_epi32(a, a));
      const __m128i iahi = _mm_sub_epi16(full, _mm_unpackhi_epi32(a, a));
      __m128i tlo = _mm_mullo_epi16(_mm_unpacklo_epi8(dv, zero), ialo);
      __m128i thi = _mm_mullo_epi16(_mm_unpackhi_epi8(dv, zero), iahi);
      tlo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(tlo, _mm_srli_epi16(tlo, 8)), half), 8);
      thi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(thi, _mm_srli_epi16(thi, 8)), half), 8);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + sx), _mm_add_epi8(sv, _mm_packus_epi16(tlo, thi)));
    }
    for (; sx < to; ++sx) {
      const quint32 s = src[sx];
      row[sx] = s + byteMul(row[sx], 255 - (s >> 24));
    }
  }
}

// Asks for the cache lines of a 32-bit image's pixels in the rectangle, clipped to the image.
void prefetchRows(const QImage& img, int x0, int y0, int x1, int y1) {
  x0 = std::max(x0, 0), y0 = std::max(y0, 0);
  x1 = std::min(x1, img.width() - 1), y1 = std::min(y1, img.height() - 1);
  if (x0 > x1 || y0 > y1) return;
  const uchar* base = img.constBits();
  const qsizetype stride = img.bytesPerLine();
  for (int y = y0; y <= y1; ++y) {
    const uchar* row = base + y * stride;
    for (const uchar* at = row + x0 * 4; at <= row + x1 * 4; at += 64) __builtin_prefetch(at, 1);
    __builtin_prefetch(row + x1 * 4, 1);
  }
}

// std::round (halves away from zero) for the magnitudes a canvas meets, without a library call.
double roundPx(double v) {
  if (!(std::fabs(v) < 4e15)) return std::round(v);
  const double t = static_cast<double>(static_cast<long long>(v));  // toward zero; v - t is exact
  const double f = v - t;
  const double r = f >= 0.5 ? t + 1 : f <= -0.5 ? t - 1 : t;
  return r == 0 ? std::copysign(0.0, v) : r;
}

QPainterPath toQPath(const draw::Path& p, double scale = 1) {
  QPainterPath out;
  const auto& ops = p.ops();
  const auto& pts = p.points();
  std::size_t k = 0;
  for (const auto op : ops) {
    switch (op) {
      case draw::Path::Op::Move:
        if (k < pts.size()) out.moveTo(pts[k].x * scale, pts[k].y * scale);
        ++k;
        break;
      case draw::Path::Op::Line:
        if (k < pts.size()) out.lineTo(pts[k].x * scale, pts[k].y * scale);
        ++k;
        break;
      case draw::Path::Op::Close:
        out.closeSubpath();
        break;
      case draw::Path::Op::Circle:
        if (k + 1 < pts.size()) {
          const double r = std::abs(pts[k + 1].x) * scale;
          out.addEllipse(QPointF(pts[k].x * scale, pts[k].y * scale), r, r);
        }
        k += 2;
        break;
    }
  }
  return out;
}

bool finitePt(const draw::Pt& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Liang-Barsky: the part of segment a-b inside r, as parameters t0 <= t1 on the segment.
bool clipSegment(const QRectF& r, QPointF a, QPointF b, double& t0, double& t1) {
  t0 = 0, t1 = 1;
  const double dx = b.x() - a.x(), dy = b.y() - a.y();
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
  }
  return t0 <= t1;
}

}  // namespace

QColor qtColour(draw::Rgba c) { return QColor(c.r, c.g, c.b, c.a); }

QList<qreal> qtDashPattern(const std::vector<double>& dashPx, double widthPx) {
  QList<qreal> out;
  if (dashPx.empty()) return out;
  double total = 0;
  for (double d : dashPx) {
    if (!std::isfinite(d) || d < 0) return {};
    total += d;
  }
  if (total <= 0) return {};
  const double unit = (std::isfinite(widthPx) && widthPx > 0) ? widthPx : 1;
  const std::size_t n = dashPx.size() % 2 ? dashPx.size() * 2 : dashPx.size();
  out.reserve(static_cast<qsizetype>(n));
  // Zero lengths stay zero: a pattern that opens on a gap starts with an empty dash, and CAD dots
  // arrive with a length of their own.
  for (std::size_t i = 0; i < n; ++i) out.push_back(dashPx[i % dashPx.size()] / unit);
  return out;
}

qreal qtDashOffset(double offsetPx, double widthPx) {
  const double unit = (std::isfinite(widthPx) && widthPx > 0) ? widthPx : 1;
  return std::isfinite(offsetPx) ? offsetPx / unit : 0;
}

double qtPenWidth(double widthPx) {
  if (!std::isfinite(widthPx) || widthPx <= 0) return 0;
  // Up to 1.5 px a line is drawn one pixel wide: that is Qt's hairline rasteriser, about ten
  // times faster than its general stroker, and the difference is under half a pixel.
  return widthPx < HAIRLINE_LIMIT ? std::min(widthPx, 1.0) : widthPx;
}

QPen qtPen(const draw::Pen& pen) {
  const double w = qtPenWidth(pen.width);
  QPen q(qtColour(pen.colour));
  q.setWidthF(w);
  q.setCosmetic(true);
  q.setCapStyle(Qt::FlatCap);
  // Mitred joins (bevelled past twice the width) stroke about twice as fast as round ones.
  q.setJoinStyle(Qt::MiterJoin);
  q.setMiterLimit(2);
  const QList<qreal> dash = qtDashPattern(pen.dash, w);
  if (!dash.isEmpty()) {
    q.setDashPattern(dash);
    q.setDashOffset(qtDashOffset(pen.dashOffset, w));
  }
  return q;
}

// ---- caches -------------------------------------------------------------------------------------

PainterCaches::PainterCaches() = default;

QStringList PainterCaches::planFontFamilies() {
  static QStringList families;
  static std::once_flag once;
  std::call_once(once, [] {
    // The copy built into the program first, then the one the system package installs.
    for (const QString& path : {QStringLiteral(":/varnel/fonts/osifont.ttf"),
                                QStringLiteral("/usr/share/fonts/truetype/osifont/osifont.ttf")}) {
      if (!QFile::exists(path)) continue;
      const int id = QFontDatabase::addApplicationFont(path);
      if (id < 0) continue;
      const QStringList names = QFontDatabase::applicationFontFamilies(id);
      if (!names.isEmpty()) {
        families << names.front();
        break;
      }
    }
    if (families.isEmpty()) families << QStringLiteral("osifont");
    families << QStringLiteral("DejaVu Sans") << QStringLiteral("sans-serif");
  });
  return families;
}

void PainterCaches::setImage(const std::string& key, QImage image) {
  if (image.isNull()) {
    images_.erase(key);
    return;
  }
  if (image.format() != QImage::Format_ARGB32_Premultiplied)
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  images_[key] = std::move(image);
}

void PainterCaches::removeImage(const std::string& key) { images_.erase(key); }

const QImage* PainterCaches::image(const std::string& key) const {
  const auto it = images_.find(key);
  return it == images_.end() ? nullptr : &it->second;
}

namespace {
bool samePath(const draw::Path& a, const draw::Path& b) {
  if (a.ops() != b.ops() || a.points().size() != b.points().size()) return false;
  for (std::size_t i = 0; i < a.points().size(); ++i)
    if (!(a.points()[i] == b.points()[i])) return false;
  return true;
}

bool sameShape(const draw::SymbolShape& a, const draw::SymbolShape& b) {
  if (a.filled != b.filled || a.stroked != b.stroked || a.strokeWidth != b.strokeWidth ||
      a.fillRule != b.fillRule || a.more.size() != b.more.size() || !samePath(a.outline, b.outline))
    return false;
  for (std::size_t i = 0; i < a.more.size(); ++i) {
    const auto &x = a.more[i], &y = b.more[i];
    if (x.filled != y.filled || x.stroked != y.stroked || x.fillRule != y.fillRule || x.strokeWidth != y.strokeWidth ||
        !samePath(x.path, y.path))
      return false;
  }
  return true;
}
}  // namespace

void PainterCaches::defineSymbol(draw::SymbolId id, const draw::SymbolShape& shape) {
  const auto it = symbols_.find(id);
  if (it != symbols_.end()) {
    if (sameShape(it->second.shape, shape)) return;
    std::erase_if(sprites_, [id](const auto& kv) { return kv.first.id == id; });
  }
  symbols_[id] = Symbol{shape};
}

std::size_t PainterCaches::SpriteHash::operator()(const SpriteKey& k) const noexcept {
  std::uint64_t h = k.id;
  h = h * 0x9E3779B97F4A7C15ull ^ k.bucket;
  h = h * 0x9E3779B97F4A7C15ull ^ k.rgba;
  h = h * 0x9E3779B97F4A7C15ull ^ k.dpr;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

void PainterCaches::drawSymbolPath(QPainter& p, draw::SymbolId id, double radiusPx, draw::Rgba colour) const {
  const auto it = symbols_.find(id);
  if (it == symbols_.end()) return;
  const draw::SymbolShape& s = it->second.shape;
  draw::Pen pen;
  pen.colour = colour;
  pen.width = s.strokeWidth;
  const QPen qpen = qtPen(pen);
  auto piece = [&](const draw::Path& outline, bool filled, bool stroked, draw::FillRule rule) {
    if (outline.empty()) return;
    QPainterPath path = toQPath(outline, radiusPx);
    path.setFillRule(rule == draw::FillRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    if (filled) p.fillPath(path, qtColour(colour));
    if (stroked) p.strokePath(path, qpen);
  };
  piece(s.outline, s.filled, s.stroked, s.fillRule);
  for (const auto& part : s.more) piece(part.path, part.filled, part.stroked, part.fillRule);
}

const QImage* PainterCaches::sprite(draw::SymbolId id, double radiusPx, draw::Rgba colour, qreal dpr) {
  const auto sym = symbols_.find(id);
  if (sym == symbols_.end()) return nullptr;
  const auto bucket = static_cast<std::uint32_t>(std::lround(std::clamp(radiusPx, 0.0, SPRITE_MAX_RADIUS) * 4));
  const SpriteKey key{id, bucket, (std::uint32_t(colour.r) << 24) | (std::uint32_t(colour.g) << 16) |
                                      (std::uint32_t(colour.b) << 8) | colour.a,
                      static_cast<std::uint32_t>(std::lround(dpr * 100))};
  if (auto it = sprites_.find(key); it != sprites_.end()) return &it->second;
  if (sprites_.size() >= SPRITE_LIMIT) sprites_.clear();

  const double r = bucket / 4.0;
  const double stroke = sym->second.shape.stroked ? std::max(1.0, sym->second.shape.strokeWidth) : 0;
  // Odd logical size so the centre falls on a pixel centre and a 1 px stroke lands crisply.
  int side = 2 * static_cast<int>(std::ceil(r + stroke / 2 + 1)) + 1;
  QImage img(QSize(int(std::ceil(side * dpr)), int(std::ceil(side * dpr))), QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(dpr);
  img.fill(Qt::transparent);
  {
    QPainter sp(&img);
    sp.setRenderHint(QPainter::Antialiasing);
    sp.translate(side / 2.0, side / 2.0);
    drawSymbolPath(sp, id, r, colour);
  }
  return &sprites_.emplace(key, std::move(img)).first->second;
}

const QFont& PainterCaches::font(const draw::TextStyle& style, int pixelSize) {
  std::string key = style.family;
  key += '|';
  key += std::to_string(pixelSize);
  key += style.bold ? 'b' : '-';
  key += style.italic ? 'i' : '-';
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second;
  if (fonts_.size() > 512) {
    rawFonts_.clear();
    fonts_.clear();
  }
  QFont f;
  if (style.family.empty()) {
    f.setFamilies(planFontFamilies());
  } else if (style.family == "sans" || style.family == "mono") {
    // The interface faces: labels, furniture and the readout.
    const bool mono = style.family == "mono";
    f = mono ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QGuiApplication::font();
    f.setFamilies({f.family(), mono ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans")});
    f.setStyleHint(mono ? QFont::Monospace : QFont::SansSerif);
  } else {
    QStringList fam{QString::fromStdString(style.family)};
    fam << planFontFamilies();
    f.setFamilies(fam);
  }
  f.setPixelSize(std::max(1, pixelSize));
  f.setBold(style.bold);
  f.setItalic(style.italic);
  f.setHintingPreference(QFont::PreferNoHinting);  // plan text keeps its proportions at every size
  return fonts_.emplace(std::move(key), f).first->second;
}

const QRawFont& PainterCaches::rawFont(const QFont& font) {
  auto it = rawFonts_.find(&font);
  if (it == rawFonts_.end()) it = rawFonts_.emplace(&font, QRawFont::fromFont(font)).first;
  return it->second;
}

// ---- the sink -----------------------------------------------------------------------------------

QPainterSink::QPainterSink(QPainter& painter, PainterCaches& caches) : p_(painter), caches_(caches) {}

void QPainterSink::save() { p_.save(); }

void QPainterSink::restore() {
  p_.restore();
  stateLost();
}

void QPainterSink::stateLost() {
  direct_ = Direct::Unknown;
  // The restored pen and font are whatever was saved.
  penSet_ = false;
  fontSet_ = false;
  textColourSet_ = false;
}

void QPainterSink::transform(const draw::Affine& t) {
  direct_ = Direct::Unknown;
  p_.setWorldTransform(QTransform(t.m11, t.m12, t.m21, t.m22, t.dx, t.dy), true);
}

void QPainterSink::clipRect(const draw::RectPx& r) {
  direct_ = Direct::Unknown;
  p_.setClipRect(QRectF(r.x, r.y, r.w, r.h), p_.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

void QPainterSink::setOpacity(double alpha) {
  if (!std::isfinite(alpha)) return;
  direct_ = Direct::Unknown;
  p_.setOpacity(p_.opacity() * std::clamp(alpha, 0.0, 1.0));
}

void QPainterSink::usePen(const draw::Pen& pen) {
  if (penSet_ && pen.colour == lastPen_.colour && pen.width == lastPen_.width && pen.dash == lastPen_.dash &&
      pen.dashOffset == lastPen_.dashOffset)
    return;
  p_.setPen(qtPen(pen));
  p_.setBrush(Qt::NoBrush);
  lastPen_ = pen;
  penSet_ = true;
  textColourSet_ = false;
}

void QPainterSink::fill(const draw::Path& path, const draw::Brush& b, draw::FillRule rule) {
  if (path.empty()) return;
  QPainterPath qp = toQPath(path);
  qp.setFillRule(rule == draw::FillRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
  if (b.gradient) {
    QLinearGradient g(QPointF(b.grad.from.x, b.grad.from.y), QPointF(b.grad.to.x, b.grad.to.y));
    g.setColorAt(0, qtColour(b.grad.fromColour));
    g.setColorAt(1, qtColour(b.grad.toColour));
    p_.fillPath(qp, QBrush(g));
  } else {
    p_.fillPath(qp, qtColour(b.colour));
  }
}

QRectF QPainterSink::visibleArea() const {
  // The device in logical pixels (an image reports its size in device pixels, a widget in
  // logical ones); the world transform maps logical pixels.
  const QPaintDevice* d = p_.device();
  const qreal ratio = d->devType() == QInternal::Image ? d->devicePixelRatioF() : 1;
  const QRectF dev(QPointF(0, 0), QSizeF(d->width() / ratio, d->height() / ratio));
  bool invertible = false;
  const QTransform inv = p_.worldTransform().inverted(&invertible);
  QRectF area = invertible ? inv.mapRect(dev) : QRectF(-1e7, -1e7, 2e7, 2e7);
  if (p_.hasClipping()) area = area.intersected(p_.clipBoundingRect());
  // Half a device pixel: Qt's own stroker cuts lines at about one pixel outside the device and
  // restarts the dash pattern there, so a run must begin inside that.
  const double margin = 0.5 / std::max(1e-9, std::sqrt(std::abs(p_.worldTransform().determinant())));
  return area.adjusted(-margin, -margin, margin, margin);
}

void QPainterSink::dashedRun(std::span<const draw::Pt> pts, bool closed, const draw::Pen& pen) {
  const QRectF area = visibleArea();
  const std::size_t n = pts.size();
  const std::size_t segs = closed ? n : n - 1;
  double along = 0;  // length travelled from the first vertex, for the dash phase
  draw::Pen piecePen = pen;
  buf_.clear();
  auto flush = [&] {
    if (buf_.size() >= 2) {
      p_.setPen(qtPen(piecePen));
      p_.drawPolyline(buf_.data(), static_cast<int>(buf_.size()));
    }
    buf_.clear();
  };
  for (std::size_t i = 0; i < segs; ++i) {
    const draw::Pt& a = pts[i];
    const draw::Pt& b = pts[(i + 1) % n];
    if (!finitePt(a) || !finitePt(b)) {
      flush();
      continue;
    }
    const QPointF qa(a.x, a.y), qb(b.x, b.y);
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    double t0 = 0, t1 = 1;
    if (!clipSegment(area, qa, qb, t0, t1)) {
      flush();
      along += len;
      continue;
    }
    const QPointF c0 = qa + (qb - qa) * t0, c1 = qa + (qb - qa) * t1;
    if (buf_.empty() || t0 > 0) {
      flush();
      piecePen.dashOffset = pen.dashOffset + along + len * t0;
      buf_.push_back(c0);
    }
    buf_.push_back(c1);
    if (t1 < 1) flush();
    along += len;
  }
  flush();
  penSet_ = false;
  textColourSet_ = false;
}

void QPainterSink::polyline(std::span<const draw::Pt> pts, bool closed, const draw::Pen& pen) {
  if (pts.size() < 2) return;
  if (!qtDashPattern(pen.dash, pen.width).isEmpty()) {
    dashedRun(pts, closed, pen);
    return;
  }
  usePen(pen);
  buf_.clear();
  buf_.reserve(pts.size());
  bool broken = false;
  auto flushRun = [&](bool close) {
    if (buf_.size() >= 2) {
      if (close && buf_.size() > 2)
        p_.drawPolygon(buf_.data(), static_cast<int>(buf_.size()));  // the pen's brush is NoBrush
      else
        p_.drawPolyline(buf_.data(), static_cast<int>(buf_.size()));
    }
    buf_.clear();
  };
  for (const auto& pt : pts) {
    if (!finitePt(pt)) {
      broken = true;  // a run with a gap cannot close
      flushRun(false);
      continue;
    }
    buf_.emplace_back(pt.x, pt.y);
  }
  flushRun(closed && !broken);
}

void QPainterSink::stroke(const draw::Path& path, const draw::Pen& pen) {
  if (path.empty()) return;
  const bool dashed = !qtDashPattern(pen.dash, pen.width).isEmpty();
  const bool hasCircle = std::find(path.ops().begin(), path.ops().end(), draw::Path::Op::Circle) != path.ops().end();
  if (dashed && !hasCircle) {
    // Each subpath is a run; dashes are cut to the view like a polyline's.
    std::vector<draw::Pt> run;
    std::size_t k = 0;
    bool closeRun = false;
    auto done = [&] {
      if (run.size() >= 2) dashedRun(run, closeRun, pen);
      run.clear();
      closeRun = false;
    };
    for (const auto op : path.ops()) {
      if (op == draw::Path::Op::Move) {
        done();
        if (k < path.points().size()) run.push_back(path.points()[k]);
        ++k;
      } else if (op == draw::Path::Op::Line) {
        if (k < path.points().size()) run.push_back(path.points()[k]);
        ++k;
      } else if (op == draw::Path::Op::Close) {
        closeRun = true;
        const draw::Pt first = run.empty() ? draw::Pt{} : run.front();
        done();
        run.push_back(first);  // a line after a close starts from the subpath's start
      }
    }
    done();
    return;
  }
  usePen(pen);
  p_.drawPath(toQPath(path));
}

void QPainterSink::text(draw::Pt at, std::string_view utf8, const draw::TextStyle& style) {
  if (utf8.empty() || !finitePt(at) || !std::isfinite(style.sizePx) || style.sizePx <= 0) return;
  const QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  // Fonts come in whole pixels; a fractional size is reached by scaling the nearest one.
  const int px = std::max(1, static_cast<int>(std::lround(style.sizePx)));
  const double scale = style.sizePx / px;
  // Labels come in long runs of one style: the font and its metrics are looked up once a run.
  if (!textFont_ || px != textPx_ || style.bold != textBold_ || style.italic != textItalic_ ||
      style.family != textFamily_) {
    textFont_ = &caches_.font(style, px);
    textPx_ = px, textBold_ = style.bold, textItalic_ = style.italic, textFamily_ = style.family;
    textMetrics_.emplace(*textFont_, p_.device());
    textRaw_ = &caches_.rawFont(*textFont_);
    fontSet_ = false;
  }
  // Text the plan font has every glyph for is placed glyph by glyph, without shaping: labels and
  // plan text are short runs of plain characters, and shaping is most of what drawText costs.
  // Anything else (a character from the fallback face) goes through drawText.
  bool raw = textRaw_->isValid();
  if (raw) {
    glyphs_ = textRaw_->glyphIndexesForString(s);
    raw = !glyphs_.isEmpty() && std::find(glyphs_.begin(), glyphs_.end(), 0u) == glyphs_.end();
  }
  double advance = 0;
  if (raw) {
    advances_ = textRaw_->advancesForGlyphIndexes(glyphs_);
    for (QPointF& a : advances_) {
      const double step = a.x();
      a = QPointF(advance, 0);
      advance += step;
    }
  }
  double dx = 0, dy = 0;
  if (style.anchor != draw::TextAnchor::Start) {
    const double w = raw ? advance : textMetrics_->horizontalAdvance(s);
    dx = style.anchor == draw::TextAnchor::Middle ? -w / 2 : -w;
  }
  switch (style.baseline) {
    case draw::TextBaseline::Alphabetic: break;
    case draw::TextBaseline::Top: dy = textMetrics_->ascent(); break;
    case draw::TextBaseline::Bottom: dy = -textMetrics_->descent(); break;
    case draw::TextBaseline::Middle: dy = (textMetrics_->ascent() - textMetrics_->descent()) / 2; break;
  }
  const double wf = (std::isfinite(style.widthFactor) && style.widthFactor > 0) ? style.widthFactor : 1;
  const double ob = std::isfinite(style.obliqueDeg) ? std::clamp(style.obliqueDeg, -85.0, 85.0) : 0;
  const double rot = std::isfinite(style.rotationDeg) ? style.rotationDeg : 0;
  if (!fontSet_) {
    p_.setFont(*textFont_);
    fontSet_ = true;
  }
  if (penSet_ || !textColourSet_ || !(style.colour == textColour_)) {
    p_.setPen(qtColour(style.colour));
    textColour_ = style.colour;
    textColourSet_ = true;
    penSet_ = false;
  }
  const bool decorated = style.underline || style.overline || style.strike;
  auto draw = [&](QPointF origin) {
    if (raw) {
      QGlyphRun run;
      run.setRawFont(*textRaw_);
      run.setGlyphIndexes(glyphs_);
      run.setPositions(advances_);
      p_.drawGlyphRun(origin, run);
    } else {
      p_.drawText(origin, s);
    }
    if (!decorated) return;
    // The lines are drawn here from the face's own metrics, in the text's frame, so they turn,
    // stretch and lean with it whichever way the glyphs were drawn.
    const double w = raw ? advance : textMetrics_->horizontalAdvance(s);
    QPen line(qtColour(style.colour));
    // The face's own rule weight, but never heavier than the plan font's thin strokes.
    line.setWidthF(std::clamp(textMetrics_->lineWidth(), 1.0, std::max(1.0, 0.07 * px)));
    line.setCapStyle(Qt::FlatCap);
    p_.setPen(line);
    auto rule = [&](double y) { p_.drawLine(QPointF(origin.x(), origin.y() + y), QPointF(origin.x() + w, origin.y() + y)); };
    if (style.underline) rule(textMetrics_->underlinePos());
    if (style.overline) rule(-textMetrics_->overlinePos());
    if (style.strike) rule(-textMetrics_->strikeOutPos());
    p_.setPen(qtColour(style.colour));
  };
  if (rot == 0 && wf == 1 && ob == 0 && scale == 1) {
    draw(QPointF(at.x + dx, at.y + dy));
    return;
  }
  const QTransform saved = p_.worldTransform();
  QTransform t;
  t.translate(at.x, at.y);
  if (rot != 0) t.rotate(rot);
  t.scale(wf * scale, scale);
  if (ob != 0) t.shear(-std::tan(ob * PI / 180), 0);  // y grows down: tops are at negative y
  p_.setWorldTransform(t, true);
  draw(QPointF(dx, dy));
  p_.setWorldTransform(saved);
}

void QPainterSink::textRuns(draw::Pt at, std::span<const draw::TextPiece> pieces, const draw::TextStyle& style) {
  if (pieces.empty() || !finitePt(at)) return;
  // Each piece's advance in its own face and size; the line is placed as a whole, then each piece is
  // drawn from the start on the shared baseline.
  std::vector<double> advance(pieces.size(), 0);
  double total = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const draw::TextPiece& piece = pieces[i];
    if (!std::isfinite(piece.sizePx) || piece.sizePx <= 0) continue;
    draw::TextStyle look = style;
    look.sizePx = piece.sizePx, look.bold = piece.bold, look.italic = piece.italic;
    const int px = std::max(1, static_cast<int>(std::lround(piece.sizePx)));
    const QFontMetricsF metrics(caches_.font(look, px), p_.device());
    advance[i] = metrics.horizontalAdvance(QString::fromUtf8(piece.text.data(), static_cast<qsizetype>(piece.text.size()))) *
                 piece.sizePx / px;
    total += advance[i];
  }
  const int basePx = std::max(1, static_cast<int>(std::lround(std::isfinite(style.sizePx) && style.sizePx > 0 ? style.sizePx : 1)));
  const QFontMetricsF base(caches_.font(style, basePx), p_.device());
  double dy = 0;
  switch (style.baseline) {
    case draw::TextBaseline::Alphabetic: break;
    case draw::TextBaseline::Top: dy = base.ascent(); break;
    case draw::TextBaseline::Bottom: dy = -base.descent(); break;
    case draw::TextBaseline::Middle: dy = (base.ascent() - base.descent()) / 2; break;
  }
  const double wf = (std::isfinite(style.widthFactor) && style.widthFactor > 0) ? style.widthFactor : 1;
  const double rot = (std::isfinite(style.rotationDeg) ? style.rotationDeg : 0) * PI / 180;
  double x = style.anchor == draw::TextAnchor::Start ? 0 : style.anchor == draw::TextAnchor::Middle ? -total / 2 : -total;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    draw::TextStyle look = style;
    look.sizePx = pieces[i].sizePx, look.bold = pieces[i].bold, look.italic = pieces[i].italic;
    look.colour = pieces[i].colour;
    look.anchor = draw::TextAnchor::Start;
    look.baseline = draw::TextBaseline::Alphabetic;
    const double lx = x * wf, ly = dy;
    text({at.x + lx * std::cos(rot) - ly * std::sin(rot), at.y + lx * std::sin(rot) + ly * std::cos(rot)}, pieces[i].text,
         look);
    x += advance[i];
  }
}

void QPainterSink::image(const draw::RectPx& target, std::string_view imageKey, double rotationDeg) {
  const QImage* img = caches_.image(std::string(imageKey));
  if (!img || !(target.w > 0) || !(target.h > 0)) return;
  const QRectF r(target.x, target.y, target.w, target.h);
  p_.save();
  p_.setRenderHint(QPainter::SmoothPixmapTransform);
  if (std::isfinite(rotationDeg) && rotationDeg != 0) {
    // About the rectangle's centre: a picture's own corner rule is the caller's to place.
    p_.translate(r.center());
    p_.rotate(rotationDeg);
    p_.drawImage(QRectF(-r.width() / 2, -r.height() / 2, r.width(), r.height()), *img);
  } else {
    p_.drawImage(r, *img);
  }
  p_.restore();
  stateLost();
}

void QPainterSink::defineSymbol(draw::SymbolId id, const draw::SymbolShape& shape) {
  caches_.defineSymbol(id, shape);
  lastSprite_ = nullptr;
  lastStampable_ = false;
}

void QPainterSink::symbols(std::span<const draw::SymbolStamp> stamps) {
  // A zoomed-out frame's stamps land all over the target, and each waits on memory for its rows:
  // the rows of a stamp a few ahead are fetched while this one is blended.
  constexpr std::size_t AHEAD = 8;
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    if (i + AHEAD < stamps.size()) prefetchStamp(stamps[i + AHEAD]);
    const draw::SymbolStamp& s = stamps[i];
    // Most stamps repeat the last one's unturned sprite straight into the image: what symbol()
    // would do for them, without asking again what it already knows.
    if (direct_ == Direct::Yes && lastSprite_ && lastStampable_ && s.id == lastId_ && s.radiusPx == lastRadius_ &&
        s.colour == lastColour_ && s.rotationDeg == 0 && finitePt(s.at)) {
      const double half = lastSprite_->width() / 2.0;
      const double x = roundPx(s.at.x - half), y = roundPx(s.at.y - half);
      if (std::fabs(x) < 1e6 && std::fabs(y) < 1e6) {
        blendSprite(*directImage_, *lastSprite_, spans_, static_cast<int>(x) + directDx_, static_cast<int>(y) + directDy_);
        continue;
      }
    }
    symbol(s.id, s.at, s.radiusPx, s.rotationDeg, s.colour);
  }
}

void QPainterSink::prefetchStamp(const draw::SymbolStamp& s) const {
  if (direct_ != Direct::Yes || !lastSprite_) return;
  if (!finitePt(s.at) || std::fabs(s.at.x) > 1e6 || std::fabs(s.at.y) > 1e6) return;
  // The last sprite's size stands in for this one's: nearly always the same, and only a hint.
  const int w = lastSprite_->width(), h = lastSprite_->height();
  const int cx = static_cast<int>(s.at.x) + directDx_, cy = static_cast<int>(s.at.y) + directDy_;
  prefetchRows(*directImage_, cx - w / 2 - 1, cy - h / 2 - 1, cx + w / 2 + 1, cy + h / 2 + 1);
}

void QPainterSink::prefetch(const draw::RectPx& area) {
  if (!(area.w >= 0) || !(area.h >= 0) || !std::isfinite(area.x) || !std::isfinite(area.y)) return;
  if (area.w > 256 || area.h > 256 || std::fabs(area.x) > 1e6 || std::fabs(area.y) > 1e6) return;
  QPaintDevice* dev = p_.device();
  if (!dev || dev->devType() != QInternal::Image) return;
  const QTransform& t = p_.deviceTransform();
  if (t.type() > QTransform::TxScale) return;
  const QRectF r = t.mapRect(QRectF(area.x, area.y, area.w, area.h));
  const auto& img = *static_cast<const QImage*>(dev);
  if (img.depth() != 32) return;
  prefetchRows(img, static_cast<int>(r.left()) - 1, static_cast<int>(r.top()) - 1, static_cast<int>(r.right()) + 1,
               static_cast<int>(r.bottom()) + 1);
}

void QPainterSink::symbol(draw::SymbolId id, draw::Pt at, double radiusPx, double rotationDeg, draw::Rgba colour) {
  if (!finitePt(at) || !std::isfinite(radiusPx) || radiusPx <= 0) return;
  const bool turned = std::isfinite(rotationDeg) && rotationDeg != 0;
  if (radiusPx > PainterCaches::SPRITE_MAX_RADIUS) {
    p_.save();
    p_.translate(at.x, at.y);
    if (turned) p_.rotate(rotationDeg);
    caches_.drawSymbolPath(p_, id, radiusPx, colour);
    p_.restore();
    stateLost();
    return;
  }
  // Neighbouring points mostly share one sprite; the cache is asked only when it changes. Only
  // sprite() can drop sprites, and the memo is replaced by its answer each time.
  const QImage* sprite = lastSprite_;
  if (!sprite || id != lastId_ || radiusPx != lastRadius_ || !(colour == lastColour_)) {
    sprite = lastSprite_ = caches_.sprite(id, radiusPx, colour, p_.device()->devicePixelRatioF());
    lastId_ = id, lastRadius_ = radiusPx, lastColour_ = colour;
    spans_.clear();
    if (sprite && sprite->format() == QImage::Format_ARGB32_Premultiplied)
      for (int row = 0; row < sprite->height(); ++row) {
        const auto* px = reinterpret_cast<const quint32*>(sprite->constScanLine(row));
        int a = 0, b = sprite->width();
        while (a < b && px[a] == 0) ++a;
        while (b > a && px[b - 1] == 0) --b;
        spans_.emplace_back(a, b);
      }
    lastStampable_ = sprite && sprite->format() == QImage::Format_ARGB32_Premultiplied &&
                     spans_.size() == static_cast<std::size_t>(sprite->height()) && sprite->devicePixelRatio() == 1;
  }
  if (!sprite) return;
  const double half = sprite->width() / sprite->devicePixelRatio() / 2;
  if (turned) {
    p_.save();
    p_.translate(at.x, at.y);
    p_.rotate(rotationDeg);
    p_.setRenderHint(QPainter::SmoothPixmapTransform);
    p_.drawImage(QPointF(-half, -half), *sprite);
    p_.restore();
    stateLost();
    return;
  }
  // Whole device pixels: the sprite is stamped, never resampled.
  const QPointF to(roundPx(at.x - half), roundPx(at.y - half));
  // Straight into the target image when nothing in the painter's state would change the pixels:
  // on a zoomed-out million-point job the raster engine's per-call setup costs far more than the
  // few pixels each stamp writes.
  if (direct_ == Direct::Unknown) {
    direct_ = Direct::No;
    if (QPaintDevice* dev = p_.device(); dev && dev->devType() == QInternal::Image) {
      auto* img = static_cast<QImage*>(dev);
      const QTransform& t = p_.deviceTransform();
      if (img->format() == QImage::Format_ARGB32_Premultiplied && img->devicePixelRatio() == 1 &&
          t.type() <= QTransform::TxTranslate && t.dx() == std::round(t.dx()) && t.dy() == std::round(t.dy()) &&
          std::fabs(t.dx()) < 1e6 && std::fabs(t.dy()) < 1e6 && !p_.hasClipping() && p_.opacity() == 1.0 &&
          p_.compositionMode() == QPainter::CompositionMode_SourceOver) {
        direct_ = Direct::Yes;
        directImage_ = img;
        directDx_ = static_cast<int>(t.dx());
        directDy_ = static_cast<int>(t.dy());
      }
    }
  }
  if (direct_ == Direct::Yes && sprite->format() == QImage::Format_ARGB32_Premultiplied &&
      spans_.size() == static_cast<std::size_t>(sprite->height()) &&
      sprite->devicePixelRatio() == 1 && std::fabs(to.x()) < 1e6 && std::fabs(to.y()) < 1e6) {
    blendSprite(*directImage_, *sprite, spans_, static_cast<int>(to.x()) + directDx_, static_cast<int>(to.y()) + directDy_);
    return;
  }
  p_.drawImage(to, *sprite);
}

}  // namespace varnel
