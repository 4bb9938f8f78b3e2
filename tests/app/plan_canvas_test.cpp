// The plan canvas offscreen: wheel zoom about the cursor and its limits, middle-button pan over the
// cached base, Zoom extents, a view that stays put through edits and resizes, the display settings
// in the settings store, the selection flash, and small golden images.
//
// Golden images live in tests/app/golden. After a deliberate change of the drawing, regenerate
// them with VARNEL_UPDATE_GOLDEN=1 build/tests/app/canvas_tests --gtest_filter='CanvasGolden.*'
// and look at them before committing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <string>

#include "app/plan_canvas.h"
#include "model/project_file.h"

namespace varnel {
namespace {

Job jobFrom(const std::string& projectJson) {
  return std::make_shared<const Project>(deserializeProject(projectJson).project);
}

// Four points round a 100 x 50 m block with a line through them, and a fifth far off once edited.
const char* BLOCK = R"({"schemaVersion":59,"name":"Block","points":[
  {"pt":"1","n":1000,"e":500},{"pt":"2","n":1000,"e":600},{"pt":"3","n":1050,"e":600},
  {"pt":"4","n":1050,"e":500}],
  "strings":[{"id":"1","pts":["1","2","3","4"],"closed":true}]})";

void wheel(QWidget& w, QPointF at, int delta) {
  QWheelEvent e(at, w.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                false);
  QApplication::sendEvent(&w, &e);
}

void mouse(QWidget& w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent e(type, at, w.mapToGlobal(at), button, held, Qt::NoModifier);
  QApplication::sendEvent(&w, &e);
}

draw::WorldPt worldAt(const PlanCanvas& c, QPointF s) { return c.projection().screenToWorld({s.x(), s.y()}); }

class CanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    canvas.resize(800, 600);
    canvas.requestFit();
    canvas.setJob(jobFrom(BLOCK));
  }
  PlanCanvas canvas;
};

TEST_F(CanvasTest, AnOpenedJobIsFittedInsideThePadding) {
  ASSERT_TRUE(canvas.fitBounds());
  EXPECT_EQ(*canvas.fitBounds(), (draw::WorldBounds{1000, 1050, 500, 600}));
  const auto p = canvas.projection();
  EXPECT_DOUBLE_EQ(p.scale, std::min(720.0 / 100, 520.0 / 50));
  const auto sw = p.worldToScreen({1000, 500});
  EXPECT_NEAR(sw.x, 400 - 50 * p.scale, 1e-9);
}

TEST_F(CanvasTest, WheelZoomKeepsTheWorldPointUnderTheCursor) {
  const QPointF cursor(213, 147);
  const draw::WorldPt before = worldAt(canvas, cursor);
  // Three notches before any paint compound from the live zoom.
  for (int i = 0; i < 3; ++i) wheel(canvas, cursor, 120);
  EXPECT_NEAR(canvas.zoom(), 1.2 * 1.2 * 1.2, 1e-12);
  const draw::WorldPt after = worldAt(canvas, cursor);
  EXPECT_NEAR(after.n, before.n, 1e-9);
  EXPECT_NEAR(after.e, before.e, 1e-9);

  wheel(canvas, cursor, -120);
  EXPECT_NEAR(canvas.zoom(), 1.2 * 1.2, 1e-12);
  EXPECT_NEAR(worldAt(canvas, cursor).e, before.e, 1e-9);

  // Half notches (fine wheels) add up to one step.
  wheel(canvas, cursor, 60);
  EXPECT_NEAR(canvas.zoom(), 1.2 * 1.2, 1e-12);
  wheel(canvas, cursor, 60);
  EXPECT_NEAR(canvas.zoom(), 1.2 * 1.2 * 1.2, 1e-12);
}

TEST_F(CanvasTest, WheelZoomStopsAtTheLimits) {
  const QPointF cursor(100, 100);
  for (int i = 0; i < 200; ++i) wheel(canvas, cursor, 120);
  EXPECT_NEAR(canvas.projection().scale, draw::MAX_PX_PER_METRE, 1e-6);
  const QPointF panAtLimit = canvas.pan();
  const double zoomAtLimit = canvas.zoom();
  wheel(canvas, cursor, 120);  // at the limit nothing moves
  EXPECT_EQ(canvas.zoom(), zoomAtLimit);
  EXPECT_EQ(canvas.pan(), panAtLimit);

  for (int i = 0; i < 400; ++i) wheel(canvas, cursor, -120);
  EXPECT_DOUBLE_EQ(canvas.zoom(), draw::MIN_ZOOM);
}

TEST_F(CanvasTest, MiddleDragPansAndShowsTheGrabbingHand) {
  EXPECT_EQ(canvas.cursor().shape(), Qt::CrossCursor);
  const draw::WorldPt grabbed = worldAt(canvas, {300, 200});
  mouse(canvas, QEvent::MouseButtonPress, {300, 200}, Qt::MiddleButton, Qt::MiddleButton);
  EXPECT_TRUE(canvas.panning());
  EXPECT_EQ(canvas.cursor().shape(), Qt::ClosedHandCursor);
  mouse(canvas, QEvent::MouseMove, {340, 170}, Qt::NoButton, Qt::MiddleButton);
  mouse(canvas, QEvent::MouseMove, {350, 180}, Qt::NoButton, Qt::MiddleButton);
  EXPECT_EQ(canvas.pan(), QPointF(50, -20));
  const draw::WorldPt now = worldAt(canvas, {350, 180});
  EXPECT_NEAR(now.n, grabbed.n, 1e-9);
  EXPECT_NEAR(now.e, grabbed.e, 1e-9);

  // A wheel step mid-pan re-bases the drag, so the next move continues from the new view.
  wheel(canvas, {350, 180}, 120);
  const QPointF panAfterZoom = canvas.pan();
  mouse(canvas, QEvent::MouseMove, {360, 180}, Qt::NoButton, Qt::MiddleButton);
  EXPECT_NEAR(canvas.pan().x(), panAfterZoom.x() + 10, 1e-9);
  EXPECT_NEAR(canvas.pan().y(), panAfterZoom.y(), 1e-9);

  mouse(canvas, QEvent::MouseButtonRelease, {360, 180}, Qt::MiddleButton, Qt::NoButton);
  EXPECT_FALSE(canvas.panning());
  EXPECT_EQ(canvas.cursor().shape(), Qt::CrossCursor);
  // Other buttons do not pan.
  const QPointF still = canvas.pan();
  mouse(canvas, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
  mouse(canvas, QEvent::MouseMove, {150, 150}, Qt::NoButton, Qt::LeftButton);
  mouse(canvas, QEvent::MouseButtonRelease, {150, 150}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(canvas.pan(), still);
}

TEST_F(CanvasTest, PanFramesShiftTheCachedBase) {
  // A frame over the shifted base must show the drawing where a fresh frame draws it.
  QImage target(canvas.size(), QImage::Format_ARGB32_Premultiplied);
  canvas.timeFullFrame(target);
  const int painted = canvas.basePaints();
  canvas.setViewForBench(1, 37, -23, true);
  QImage shifted(canvas.size(), QImage::Format_ARGB32_Premultiplied);
  canvas.timeCachedFrame(shifted);
  EXPECT_EQ(canvas.basePaints(), painted);  // the pan frame reused the base
  QImage fresh(canvas.size(), QImage::Format_ARGB32_Premultiplied);
  canvas.timeFullFrame(fresh);
  // Compare the middle of the canvas, away from the furniture in the corners.
  int differing = 0, inked = 0;
  for (int y = 100; y < 500; ++y)
    for (int x = 100; x < 700; ++x) {
      // Qt's antialiased hairlines differ by a shade or two with the sub-pixel position.
      const QRgb a = shifted.pixel(x, y), b = fresh.pixel(x, y);
      if (std::abs(qRed(a) - qRed(b)) > 8 || std::abs(qGreen(a) - qGreen(b)) > 8 || std::abs(qBlue(a) - qBlue(b)) > 8)
        ++differing;
      if (qRed(fresh.pixel(x, y)) < 200) ++inked;
    }
  EXPECT_GT(inked, 200);  // the block's outline is in the compared area
  EXPECT_EQ(differing, 0);
}

TEST_F(CanvasTest, ZoomExtentsRefitsAndEditsNeverMoveTheView) {
  wheel(canvas, {200, 200}, 120);
  mouse(canvas, QEvent::MouseButtonPress, {300, 200}, Qt::MiddleButton, Qt::MiddleButton);
  mouse(canvas, QEvent::MouseMove, {320, 210}, Qt::NoButton, Qt::MiddleButton);
  mouse(canvas, QEvent::MouseButtonRelease, {320, 210}, Qt::MiddleButton, Qt::NoButton);
  const double zoom = canvas.zoom();
  const QPointF pan = canvas.pan();

  // An edit that widens the drawing leaves the view where it is.
  canvas.setJob(jobFrom(R"({"schemaVersion":59,"name":"Block","points":[
    {"pt":"1","n":1000,"e":500},{"pt":"2","n":1000,"e":600},{"pt":"3","n":1050,"e":600},
    {"pt":"4","n":1050,"e":500},{"pt":"5","n":2000,"e":900}]})"));
  EXPECT_EQ(canvas.zoom(), zoom);
  EXPECT_EQ(canvas.pan(), pan);
  EXPECT_EQ(*canvas.fitBounds(), (draw::WorldBounds{1000, 1050, 500, 600}));

  QSignalSpy status(&canvas, &PlanCanvas::statusMessage);
  canvas.zoomExtents();
  EXPECT_EQ(canvas.zoom(), 1);
  EXPECT_EQ(canvas.pan(), QPointF(0, 0));
  EXPECT_EQ(*canvas.fitBounds(), (draw::WorldBounds{1000, 2000, 500, 900}));
  ASSERT_EQ(status.size(), 1);
  EXPECT_EQ(status.front().front().toString(), QStringLiteral("Zoomed to extents."));
}

TEST_F(CanvasTest, ResizeKeepsScaleAndCentreOnceTheViewWasMoved) {
  // Untouched: a resize refits.
  canvas.resize(1000, 700);
  EXPECT_EQ(canvas.zoom(), 1);
  EXPECT_DOUBLE_EQ(canvas.projection().scale, std::min(920.0 / 100, 620.0 / 50));

  wheel(canvas, {250, 300}, 120);
  wheel(canvas, {250, 300}, 120);
  const double scale = canvas.projection().scale;
  const draw::WorldPt centre = worldAt(canvas, {500, 350});
  canvas.resize(700, 500);
  QImage target(canvas.size(), QImage::Format_ARGB32_Premultiplied);
  canvas.timeFullFrame(target);  // a canvas never shown picks up its size when painted
  EXPECT_NEAR(canvas.projection().scale, scale, 1e-9);
  const draw::WorldPt after = worldAt(canvas, {350, 250});
  EXPECT_NEAR(after.n, centre.n, 1e-9);
  EXPECT_NEAR(after.e, centre.e, 1e-9);
}

TEST_F(CanvasTest, TabViewsRoundTripAndANewJobIsFitted) {
  wheel(canvas, {250, 300}, 120);
  const TabView kept = canvas.currentView();
  ASSERT_TRUE(kept.bounds);

  canvas.showView(std::nullopt);  // a tab never seen: fitted with its job
  canvas.setJob(jobFrom(R"({"schemaVersion":59,"name":"Far","points":[{"pt":"9","n":5000,"e":5000}]})"));
  EXPECT_EQ(canvas.zoom(), 1);
  EXPECT_EQ(*canvas.fitBounds(), (draw::WorldBounds{5000, 5000, 5000, 5000}));

  canvas.showView(kept);  // back to the first tab
  canvas.setJob(jobFrom(BLOCK));
  EXPECT_EQ(canvas.currentView(), kept);
}

TEST(CanvasSettings, DisplaySettingsLiveUnderTheirKey) {
  MemoryStore store;
  store.set("varnel.display", R"({"showPoints":false,"basemap":true,"basemapOpacity":3,"lblCode":"yes"})");
  PlanCanvas canvas;
  canvas.setSettingsStore(&store);
  EXPECT_FALSE(canvas.display().showPoints);
  EXPECT_FALSE(canvas.display().basemap);       // reference layers start off
  EXPECT_FALSE(canvas.display().lblCode);       // not a boolean: the default
  EXPECT_DOUBLE_EQ(canvas.display().basemapOpacity, 1);

  draw::DisplaySettings d = canvas.display();
  d.basemap = true;
  d.lblId = true;
  canvas.setDisplay(d);
  const draw::DisplaySettings stored = draw::sanitizeDisplay(*store.get("varnel.display"));
  EXPECT_TRUE(stored.basemap);  // switched on while running: kept as the user set it
  EXPECT_TRUE(stored.lblId);
  EXPECT_FALSE(stored.showPoints);
}

TEST(CanvasSettings, SelectionFlashRunsOnlyWhileSomethingIsSelected) {
  PlanCanvas canvas;
  canvas.setJob(jobFrom(BLOCK));
  EXPECT_FALSE(canvas.flashRunning());
  Selection sel;
  sel.points.push_back(Str("2"));
  canvas.setSelection(sel);
  EXPECT_TRUE(canvas.flashRunning());
  draw::DisplaySettings d = canvas.display();
  d.blinkSelection = false;
  canvas.setDisplay(d);
  EXPECT_FALSE(canvas.flashRunning());
  EXPECT_FALSE(canvas.flashOffBeat());
  d.blinkSelection = true;
  canvas.setDisplay(d);
  EXPECT_TRUE(canvas.flashRunning());
  canvas.setSelection(Selection{});
  EXPECT_FALSE(canvas.flashRunning());
}

TEST(CanvasSettings, TheFlashPaintsEachBeatsBaseOnce) {
  PlanCanvas canvas;
  canvas.resize(300, 200);
  canvas.requestFit();
  canvas.setJob(jobFrom(BLOCK));
  Selection sel;
  sel.points.push_back(Str("2"));
  canvas.setSelection(sel);
  canvas.renderFrame();
  const int afterOn = canvas.basePaints();
  // Four beats: the off beat's base is painted once, then both are reused.
  for (int beat = 0; beat < 4; ++beat) {
    const bool off = canvas.flashOffBeat();
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas.flashOffBeat() != off; }, 2 * draw::BLINK_MS));
    canvas.renderFrame();
  }
  EXPECT_EQ(canvas.basePaints(), afterOn + 1);
}

TEST(CanvasPictures, DataUrlPicturesDrawAndUnreadableOnesDrawNothing) {
  QImage red(4, 4, QImage::Format_RGB32);
  red.fill(Qt::red);
  QByteArray png;
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  red.save(&buf, "PNG");
  const std::string url = "data:image/png;base64," + png.toBase64().toStdString();
  PlanCanvas canvas;
  canvas.resize(200, 200);
  canvas.requestFit();
  // Two pictures side by side, fitted by two corner points; the second cannot be read.
  canvas.setJob(jobFrom(R"({"schemaVersion":59,"name":"p","points":[{"pt":"1","n":0,"e":0},{"pt":"2","n":10,"e":20}],
    "images":[{"id":"a","src":")" + url + R"(","n":2,"e":2,"width":6,"height":6},
              {"id":"b","src":"data:image/png;base64,AAAA","n":2,"e":12,"width":6,"height":6}]})"));
  const QImage img = canvas.renderFrame(1);
  const auto a = canvas.projection().worldToScreen({5, 5});
  const auto b = canvas.projection().worldToScreen({5, 15});
  EXPECT_EQ(img.pixel(int(a.x), int(a.y)), qRgb(255, 0, 0));
  EXPECT_NE(img.pixel(int(b.x), int(b.y)), qRgb(255, 0, 0));
}

// ---- golden images ------------------------------------------------------------------------------

struct Golden {
  const char* name;
  const char* project;
};

const Golden GOLDENS[] = {
    {"points-and-lines", R"({"schemaVersion":59,"name":"g1",
      "layers":[{"name":"BDY","hex":"#c2410c","visible":true},{"name":"OFF","hex":"#000000","visible":false}],
      "points":[{"pt":"1","n":100,"e":100,"code":"PEG","layer":"BDY"},{"pt":"2","n":100,"e":140},
        {"pt":"3","n":125,"e":140,"symbol":"cross"},{"pt":"4","n":125,"e":100,"color":"#16a34a"},
        {"pt":"5","n":112,"e":120,"layer":"OFF"}],
      "strings":[{"id":"1","pts":["1","2","3","4"],"closed":true,"layer":"BDY","weight":2},
        {"id":"2","pts":["1","3"],"closed":false,"dashPattern":[6,3]}]})"},
    {"arc-hatch-text", R"({"schemaVersion":59,"name":"g2",
      "points":[{"pt":"1","n":0,"e":0},{"pt":"2","n":0,"e":40},{"pt":"3","n":30,"e":40},{"pt":"4","n":30,"e":0}],
      "strings":[{"id":"1","pts":["1","2","3"],"closed":false,"arcs":[{"at":1,"bulge":0.4}]}],
      "hatches":[{"id":"h1","boundary":"","pattern":"solid","color":"#93c5fd",
        "ring":[{"n":2,"e":2},{"n":2,"e":20},{"n":14,"e":20},{"n":14,"e":2}],
        "paths":[[{"n":6,"e":6},{"n":6,"e":12},{"n":10,"e":12},{"n":10,"e":6}]]}],
      "annotations":[{"id":"t1","text":"LOT 7","n":22,"e":12,"height":3,"rot":30}]})"},
    {"empty", R"({"schemaVersion":59,"name":"g3"})"},
};

constexpr int GOLDEN_W = 240, GOLDEN_H = 160;
constexpr int CHANNEL_TOLERANCE = 48;     // antialiasing and font rasterisers differ a little
constexpr double OUTLIER_SHARE = 0.002;   // pixels allowed beyond it

QString goldenPath(const char* name) {
  return QStringLiteral(VARNEL_SOURCE_DIR "/tests/app/golden/%1.png").arg(QString::fromUtf8(name));
}

QImage renderGolden(const Golden& g) {
  PlanCanvas canvas;
  canvas.resize(GOLDEN_W, GOLDEN_H);
  canvas.requestFit();
  canvas.setJob(jobFrom(g.project));
  return canvas.renderFrame(1).convertToFormat(QImage::Format_RGB32);
}

// ---- error ellipses of an applied adjustment ----------------------------------------------------

// The block with a station in its middle, which fits at 7.2 px a metre with the station at (400, 300).
const char* STATION = R"({"schemaVersion":59,"name":"Net","points":[
  {"pt":"1","n":1000,"e":500},{"pt":"2","n":1000,"e":600},{"pt":"3","n":1050,"e":600},
  {"pt":"4","n":1050,"e":500},{"pt":"P","n":1025,"e":550}]})";

// The box round every pixel that differs between two frames; empty when none does.
QRect differingBox(const QImage& a, const QImage& b) {
  QRect box;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
  return box;
}

TEST(CanvasEllipses, DrawnWhereTheTransformPutsThem) {
  // Half-extents of an ellipse with semi-axes a along bearing t and b across it: east sqrt(a²sin²t +
  // b²cos²t), north sqrt(a²cos²t + b²sin²t); on screen times 7.2 px/m.
  struct Case {
    double bearing, halfX, halfY;
  } cases[] = {{0, 4 * 7.2, 10 * 7.2}, {90, 10 * 7.2, 4 * 7.2}, {45, std::sqrt(58.0) * 7.2, std::sqrt(58.0) * 7.2}};
  for (const Case& c : cases) {
    PlanCanvas canvas;
    canvas.resize(800, 600);
    canvas.requestFit();
    canvas.setJob(jobFrom(STATION));
    ASSERT_EQ(canvas.projection().scale, 7.2);
    const QImage plain = canvas.renderFrame();
    canvas.setErrorEllipses({{"P", 1025, 550, 10, 4, c.bearing}});
    ASSERT_EQ(canvas.errorEllipses().size(), 1u);
    const QImage with = canvas.renderFrame();
    const QRect box = differingBox(plain, with);
    ASSERT_FALSE(box.isEmpty()) << c.bearing;
    // The 1 px outline and antialiasing reach a pixel or two past the curve.
    EXPECT_NEAR(box.left(), 400 - c.halfX, 2.5) << c.bearing;
    EXPECT_NEAR(box.right() + 1, 400 + c.halfX, 2.5) << c.bearing;
    EXPECT_NEAR(box.top(), 300 - c.halfY, 2.5) << c.bearing;
    EXPECT_NEAR(box.bottom() + 1, 300 + c.halfY, 2.5) << c.bearing;
    // The outline's ink is there at the end of the major axis (bearing 90: east of the station).
    if (c.bearing == 90) {
      const QColor ink = with.pixelColor(400 + 72 - 1, 300);
      EXPECT_GT(ink.red(), ink.blue() + 60) << ink.name().toStdString();
    }
    // Cleared: the plain frame again.
    canvas.setErrorEllipses({});
    EXPECT_EQ(canvas.renderFrame(), plain);
  }
}

TEST(CanvasEllipses, GoWithTheirStationOrTheJob) {
  PlanCanvas canvas;
  canvas.resize(800, 600);
  canvas.requestFit();
  const Job job = jobFrom(STATION);
  canvas.setJob(job);
  auto edited = [&](const char* id, double n, double e) {
    Project p = *job;
    for (std::size_t i = 0; i < p.points.size(); ++i)
      if (p.points[i].pt.view() == id) {
        Point q = p.points[i];
        q.n = n, q.e = e;
        p.points = p.points.set(i, q);
      }
    return makeJob(p);
  };
  const std::vector<PlanCanvas::StationEllipse> two = {{"P", 1025, 550, 0.01, 0.005, 30}, {"3", 1050, 600, 0.02, 0.01, 120}};
  // An ellipse whose station is not in the job, or not where the ellipse says, or unreadable, is not drawn.
  canvas.setErrorEllipses({{"Q", 1025, 550, 1, 1, 0}, {"P", 1025.01, 550, 1, 1, 0}, {"P", 1025, 550, NAN, 1, 0}});
  EXPECT_TRUE(canvas.errorEllipses().empty());
  struct Case {
    const char* what;
    const char* id;
    double n, e;
    std::vector<std::string> left;
  } cases[] = {
      {"another point moved", "1", 999, 499, {"P", "3"}},
      {"the station moved (an undo)", "P", 1025.003, 549.998, {"3"}},
      {"a micrometre's round trip", "P", 1025 + 4e-7, 550, {"P", "3"}},
      {"the other station deleted", nullptr, 0, 0, {"P"}},
  };
  for (const Case& c : cases) {
    canvas.setJob(job);
    canvas.setErrorEllipses(two);
    ASSERT_EQ(canvas.errorEllipses().size(), 2u);
    if (c.id) {
      canvas.setJob(edited(c.id, c.n, c.e));
    } else {
      Project p = *job;
      p.points = p.points.filter([](const Point& q) { return q.pt.view() != "3"; });
      canvas.setJob(makeJob(p));
    }
    std::vector<std::string> left;
    for (const auto& el : canvas.errorEllipses()) left.push_back(el.station);
    EXPECT_EQ(left, c.left) << c.what;
  }
  // Another job opened, or another tab's job shown: all go.
  canvas.setJob(job);
  canvas.setErrorEllipses(two);
  canvas.requestFit();
  EXPECT_TRUE(canvas.errorEllipses().empty());
  canvas.setErrorEllipses(two);
  canvas.showView(std::nullopt);
  EXPECT_TRUE(canvas.errorEllipses().empty());
}

TEST(CanvasGolden, SmallJobsDrawAsRecorded) {
  const bool update = !qEnvironmentVariableIsEmpty("VARNEL_UPDATE_GOLDEN");
  for (const Golden& g : GOLDENS) {
    const QImage got = renderGolden(g);
    if (update) {
      QDir().mkpath(QStringLiteral(VARNEL_SOURCE_DIR "/tests/app/golden"));
      ASSERT_TRUE(got.save(goldenPath(g.name), "PNG", 9)) << g.name;
      continue;
    }
    const QImage want = QImage(goldenPath(g.name)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(want.isNull()) << "missing golden image " << g.name;
    ASSERT_EQ(want.size(), got.size()) << g.name;
    int outliers = 0;
    for (int y = 0; y < got.height(); ++y)
      for (int x = 0; x < got.width(); ++x) {
        const QRgb a = got.pixel(x, y), b = want.pixel(x, y);
        if (std::abs(qRed(a) - qRed(b)) > CHANNEL_TOLERANCE || std::abs(qGreen(a) - qGreen(b)) > CHANNEL_TOLERANCE ||
            std::abs(qBlue(a) - qBlue(b)) > CHANNEL_TOLERANCE)
          ++outliers;
      }
    if (outliers > OUTLIER_SHARE * got.width() * got.height()) {
      const QString actual = QDir::temp().filePath(QStringLiteral("varnel-golden-%1.png").arg(g.name));
      got.save(actual);
      ADD_FAILURE() << g.name << ": " << outliers << " pixels differ; this run drew " << actual.toStdString();
    }
  }
}

}  // namespace
}  // namespace varnel
