// The QPainter backend: dash lengths in Qt's units, dashes that survive very long lines, symbols
// stamped from sprites, and what unknown keys draw (nothing).
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <functional>
#include <limits>
#include <vector>

#include "app/qpainter_sink.h"

namespace varnel {
namespace {

using draw::Pt;

struct DashCase {
  const char* name;
  std::vector<double> px;
  double width;
  std::vector<double> qt;  // empty: solid
};

TEST(QtDashPattern, PixelLengthsBecomePenWidths) {
  const DashCase cases[] = {
      {"hairline", {10, 5}, 1, {10, 5}},
      {"two pixels", {10, 5}, 2, {5, 2.5}},
      {"zero width counts as one", {10, 5}, 0, {10, 5}},
      {"odd list repeats once", {20, 10, 5}, 1, {20, 10, 5, 20, 10, 5}},
      {"opening gap keeps its empty dash", {0, 4, 6, 0}, 2, {0, 2, 3, 0}},
      {"empty is solid", {}, 1, {}},
      {"all zero is solid", {0, 0}, 1, {}},
      {"negative is solid", {10, -5}, 1, {}},
      {"not finite is solid", {10, std::numeric_limits<double>::infinity()}, 1, {}},
  };
  for (const auto& c : cases) {
    const QList<qreal> got = qtDashPattern(c.px, c.width);
    ASSERT_EQ(got.size(), static_cast<qsizetype>(c.qt.size())) << c.name;
    for (std::size_t i = 0; i < c.qt.size(); ++i) EXPECT_DOUBLE_EQ(got[static_cast<qsizetype>(i)], c.qt[i]) << c.name;
  }
  EXPECT_DOUBLE_EQ(qtDashOffset(6, 2), 3);
  EXPECT_DOUBLE_EQ(qtDashOffset(6, 0), 6);
  const QPen pen = qtPen(draw::Pen{{0, 0, 0, 255}, 3, {9, 3}, 0});
  EXPECT_TRUE(pen.isCosmetic());
  EXPECT_EQ(pen.capStyle(), Qt::FlatCap);  // a square cap would lengthen every dash
}

// Runs of ink along one image row: (start, length) of each.
std::vector<std::pair<int, int>> inkRuns(const QImage& img, int row) {
  std::vector<std::pair<int, int>> runs;
  int start = -1;
  for (int x = 0; x <= img.width(); ++x) {
    const bool ink = x < img.width() && qRed(img.pixel(x, row)) < 128;
    if (ink && start < 0) start = x;
    if (!ink && start >= 0) {
      runs.emplace_back(start, x - start);
      start = -1;
    }
  }
  return runs;
}

QImage paint(const std::function<void(draw::DrawSink&)>& f, int w = 200, int h = 40, bool aa = false) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  PainterCaches caches;
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, aa);
  QPainterSink sink(p, caches);
  f(sink);
  p.end();
  return img;
}

TEST(QPainterSink, DashesKeepTheirPixelLengthAtEveryWidth) {
  for (double width : {1.0, 3.0}) {
    const QImage img = paint([&](draw::DrawSink& s) {
      const Pt run[] = {{0, 20.5}, {200, 20.5}};
      s.polyline(run, false, draw::Pen{{0, 0, 0, 255}, width, {10, 5}, 0});
    });
    const auto runs = inkRuns(img, 20);
    ASSERT_GE(runs.size(), 10u) << width;
    for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
      EXPECT_NEAR(runs[i].second, 10, 1) << "dash " << i << " at width " << width;
      EXPECT_NEAR(runs[i + 1].first - runs[i].first, 15, 1) << "period " << i << " at width " << width;
    }
  }
}

TEST(QPainterSink, VeryLongDashedLinesStayDashedAndKeepTheirPhase) {
  // Qt draws a dashed line with too many repeats solid, and restarts the pattern where it cuts a
  // line at the device edge; the sink cuts it to the view first, and the part on screen starts at
  // the phase it has that far along the whole line.
  for (double width : {1.0, 3.0}) {
    const QImage img = paint([&](draw::DrawSink& s) {
      const Pt run[] = {{-1e6 - 3, 20.5}, {1e6, 20.5}};
      s.polyline(run, false, draw::Pen{{0, 0, 0, 255}, width, {10, 5}, 0});
    });
    const auto runs = inkRuns(img, 20);
    ASSERT_GE(runs.size(), 10u) << width;
    // 1e6 + 3 px before x = 0: 1e6 + 3 = 66667 periods of 15 - 2, so x = 0 is 13 px into a
    // period: in the gap, 2 px before the next dash.
    EXPECT_NEAR(runs[0].first, 2, 1) << width;
    for (std::size_t i = 1; i + 1 < runs.size(); ++i) EXPECT_NEAR(runs[i].second, 10, 1) << width;
  }
}

TEST(QPainterSink, SymbolsAreStampedFromSpritesPerColourAndSize) {
  PainterCaches caches;
  draw::SymbolShape ring;
  ring.outline.circle({0, 0}, 1);
  ring.filled = true;
  QImage img(60, 30, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    QPainterSink sink(p, caches);
    sink.defineSymbol(7, ring);
    sink.symbol(7, {15, 15}, 5, 0, {255, 0, 0, 255});
    sink.symbol(7, {45, 15}, 5, 0, {255, 0, 0, 255});
    sink.symbol(7, {45, 15}, 2, 0, {0, 0, 255, 255});
    sink.symbol(99, {30, 15}, 5, 0, {0, 0, 0, 255});  // never defined: nothing
  }
  EXPECT_EQ(caches.spriteCount(), 2u);  // one red sprite stamped twice, one blue
  EXPECT_EQ(img.pixel(15, 15), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(48, 15), qRgb(255, 0, 0));   // the red disc around the small blue one
  EXPECT_EQ(img.pixel(45, 15), qRgb(0, 0, 255));
  EXPECT_EQ(img.pixel(30, 15), qRgb(255, 255, 255));
  EXPECT_EQ(img.pixel(15, 4), qRgb(255, 255, 255));  // outside the radius

  // A changed shape for the same id drops its old sprites.
  draw::SymbolShape square;
  square.outline.moveTo({-1, -1});
  square.outline.lineTo({1, -1});
  square.outline.lineTo({1, 1});
  square.outline.lineTo({-1, 1});
  square.outline.close();
  square.filled = true;
  caches.defineSymbol(7, square);
  EXPECT_EQ(caches.spriteCount(), 0u);
  caches.defineSymbol(7, square);  // the same shape again keeps what was drawn since
  ASSERT_NE(caches.sprite(7, 5, {0, 0, 0, 255}, 1), nullptr);
  caches.defineSymbol(7, square);
  EXPECT_EQ(caches.spriteCount(), 1u);
}

TEST(QPainterSink, ImagesByKeyAndUnknownKeysDrawNothing) {
  PainterCaches caches;
  QImage red(4, 4, QImage::Format_RGB32);
  red.fill(Qt::red);
  caches.setImage("pic", red);
  QImage img(40, 20, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    QPainterSink sink(p, caches);
    sink.image({2, 2, 10, 10}, "pic", 0);
    sink.image({22, 2, 10, 10}, "missing", 0);
  }
  EXPECT_EQ(img.pixel(6, 6), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(26, 6), qRgb(255, 255, 255));
}

TEST(QPainterSink, TextAnchorsAndRotation) {
  // End-anchored text ends at the anchor; text turned 90 degrees clockwise runs down the page.
  auto inkBox = [](const QImage& img) {
    QRect box;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (qRed(img.pixel(x, y)) < 160) box |= QRect(x, y, 1, 1);
    return box;
  };
  draw::TextStyle st;
  st.sizePx = 20;
  st.anchor = draw::TextAnchor::End;
  const QImage end = paint([&](draw::DrawSink& s) { s.text({150, 30}, "MMMM", st); }, 200, 40, true);
  const QRect eb = inkBox(end);
  ASSERT_FALSE(eb.isEmpty());
  EXPECT_NEAR(eb.right(), 150, 3);
  EXPECT_LT(eb.left(), 120);

  st.anchor = draw::TextAnchor::Start;
  st.rotationDeg = 90;
  const QImage down = paint([&](draw::DrawSink& s) { s.text({100, 10}, "MMMM", st); }, 200, 120, true);
  const QRect db = inkBox(down);
  ASSERT_FALSE(db.isEmpty());
  EXPECT_GT(db.height(), db.width());
  EXPECT_GE(db.top(), 9);  // the first glyph's side bearing lies between
  EXPECT_LE(db.top(), 16);
  EXPECT_GE(db.left(), 99);  // clockwise: the glyphs' tops face right of the baseline
}

}  // namespace
}  // namespace varnel
