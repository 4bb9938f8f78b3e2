// The surface tool windows, offscreen: volumes on the worker, the end-area rows, the section
// windows with their plots (small golden images) and reports, and Save surface report.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QTableWidget>

#include "app/surface_windows.h"
#include "fakes.h"
#include "model/fileio.h"

namespace varnel {
namespace {

// Builds a Point from its id, northing, easting, height and layer name, so the fixtures below read
// as one call per point.
Point pt(const char* id, double n, double e, double z, const char* layer) {
  Point p;
  p.pt = Str(id);
  p.n = n, p.e = e, p.z = z;
  p.layer = Str(layer);
  return p;
}

// Every fixture coordinate is offset from N0 and E0, so the windows handle and format large grid
// values, as in the long-section table's northing 6,250,005.000.
constexpr double N0 = 6250000, E0 = 334000;

// A 10 m square at 10 m on EXIST (the job's surface), a design over its western half 1 m lower on
// DESIGN (kept off the job's surface), a lone heighted point on LONE, and a line across.
Job siteJob() {
  // Only EXIST stays contourable, so the job's surface comes from its four 10 m corners alone.
  // That gives the "4 heighted points · 2 triangles" the volumes test expects. LONE's centre point
  // at height 3 and the DESIGN points do not reach that surface.
  Project p;
  p.name = Str("Site");
  for (const char* n : {"EXIST", "DESIGN", "LONE"}) {
    Layer l;
    l.name = Str(n), l.hex = Str("#000000");
    if (std::string(n) != "EXIST") l.contourable = false;
    p.layers = p.layers.push_back(l);
  }
  // Points 10 and 11 sit 5 m west and 5 m east of the square on the same northing, N0 + 5. So the
  // CL line starts and ends off the surface, and the three LONE points are collinear.
  p.points = {pt("1", N0, E0, 10, "EXIST"),       pt("2", N0, E0 + 10, 10, "EXIST"),
              pt("3", N0 + 10, E0 + 10, 10, "EXIST"), pt("4", N0 + 10, E0, 10, "EXIST"),
              pt("5", N0, E0, 9, "DESIGN"),         pt("6", N0, E0 + 5, 9, "DESIGN"),
              pt("7", N0 + 10, E0 + 5, 9, "DESIGN"),  pt("8", N0 + 10, E0, 9, "DESIGN"),
              pt("9", N0 + 5, E0 + 5, 3, "LONE"),   pt("10", N0 + 5, E0 - 5, 10, "LONE"),
              pt("11", N0 + 5, E0 + 15, 10, "LONE")};
  SurveyString s;
  s.id = Str("CL");
  s.pts = {Str("10"), Str("11")};  // 20 m west to east through the middle
  p.strings = {s};
  return makeJob(std::move(p));
}

// With VARNEL_SHOT_DIR set, a picture of the window for a person to look at.
void shot(QWidget& w, const char* name) {
  // Does nothing unless the variable is set. The resize keeps small windows at least 520 by 300,
  // so the saved picture is legible.
  const QString dir = qEnvironmentVariable("VARNEL_SHOT_DIR");
  if (dir.isEmpty()) return;
  w.resize(w.sizeHint().expandedTo(QSize(520, 300)));
  w.grab().save(dir + QStringLiteral("/") + QString::fromUtf8(name) + QStringLiteral(".png"));
}

// A fixed time makes report timestamps repeatable; the cross-section report test searches for the
// time this clock gives.
struct FixedClock : Clock {
  std::int64_t nowMs() const override { return 1714555800000; }  // 2024-05-01 09:30 UTC
};

// dialogs is declared before files because files is built from it, and members initialise in
// declaration order. Paths pushed onto dialogs.saves answer save prompts in turn, and an empty
// queue answers as a cancel. dialogs.offered records the suggested file names.
struct Tools {
  test::ScriptedFileDialogs dialogs;
  HostFileLayer files{dialogs};
  FixedClock clock;
  QStringList statuses;
  Job job = siteJob();
  SurfaceToolsContext ctx() {
    // The lambdas capture this, so a Tools must outlive any window given its context. Because job
    // is read on each call, a test can replace t.job before building a window.
    return {[this] { return job; }, &files, &clock, [this](const QString& s) { statuses << s; }};
  }
};

TEST(VolumesWindowTest, ThreeModesOnTheWorker) {
  Tools t;
  VolumesWindow w(t.ctx());
  // Building the window starts a run on the worker. Each read of the figures waits for the worker
  // first, here and after every recompute.
  ASSERT_TRUE(w.work().waitIdle());
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Volumes (cut / fill to a design)"));
  EXPECT_EQ(w.surfaceText(), QStringLiteral("Surface: 4 heighted points \u00B7 2 triangles."));
  // Level 0 by default: 1000 m3 of cut.
  EXPECT_EQ(w.cutText(), QStringLiteral("1000.0 m\u00B3"));
  w.levelEdit()->setText(QStringLiteral("12.5"));
  w.recompute();
  ASSERT_TRUE(w.work().waitIdle());
  // At level 12.5 the design is 2.5 m above the ground everywhere: 100 × 2.5 = 250 m³ of fill. Net
  // is cut minus fill, so it is -250.
  EXPECT_EQ(w.netText(), QStringLiteral("-250.0 m\u00B3"));
  EXPECT_EQ(w.fillText(), QStringLiteral("250.0 m\u00B3"));
  EXPECT_EQ(w.cutText(), QStringLiteral("0.0 m\u00B3"));
  EXPECT_EQ(w.areaText(), QStringLiteral("100.0 m\u00B2"));
  // A non-finite level is refused with a message, and the figures fall back to dashes rather than
  // zeros.
  w.levelEdit()->setText(QStringLiteral("nan"));
  w.recompute();
  ASSERT_TRUE(w.work().waitIdle());
  EXPECT_EQ(w.messageText(), QStringLiteral("Enter the design to compute cut / fill."));
  EXPECT_EQ(w.cutText(), QStringLiteral("\u2014"));
  // Graded: 10 % rising east through the centroid at 10 m.
  w.setMode(VolumesWindow::graded);
  w.levelEdit()->setText(QStringLiteral("10"));
  w.gradeEdit()->setText(QStringLiteral("10"));
  w.bearingEdit()->setText(QStringLiteral("90"));
  w.recompute();
  ASSERT_TRUE(w.work().waitIdle());
  // With 10 % rising east about the centre at 10 m, the design runs from 9.5 m at the west edge to
  // 10.5 m at the east edge. Each 50 m² half then differs from the 10 m ground by an average of
  // 0.25 m, giving 12.5 m³ of cut and 12.5 m³ of fill.
  EXPECT_EQ(w.cutText(), QStringLiteral("12.50 m\u00B3"));
  EXPECT_EQ(w.fillText(), QStringLiteral("12.50 m\u00B3"));
  // Between layers: half the site covered, and the warning says so.
  w.setMode(VolumesWindow::betweenLayers);
  w.existingLayer()->setCurrentText(QStringLiteral("EXIST"));
  w.designLayer()->setCurrentText(QStringLiteral("DESIGN"));
  w.recompute();
  ASSERT_TRUE(w.work().waitIdle());
  // DESIGN covers only the western 50 m² and lies 1 m under EXIST there: 50 × 1 = 50 m³ of cut.
  EXPECT_EQ(w.cutText(), QStringLiteral("50.00 m\u00B3"));
  EXPECT_EQ(w.areaText(), QStringLiteral("50.0 m\u00B2"));
  EXPECT_TRUE(w.warningText().startsWith(
      QStringLiteral("Only 50% of the existing surface overlaps the design, so 50% of the site is NOT")));
  shot(w, "volumes");
  // A layer that forms no surface: a message, not zeros.
  w.existingLayer()->setCurrentText(QStringLiteral("LONE"));
  w.designLayer()->setCurrentText(QStringLiteral("DESIGN"));
  w.recompute();
  ASSERT_TRUE(w.work().waitIdle());
  EXPECT_TRUE(w.messageText().startsWith(QStringLiteral("Layer \"LONE\" forms no surface")));
  EXPECT_EQ(w.cutText(), QStringLiteral("\u2014"));
  EXPECT_TRUE(w.warningText().isEmpty());
  // Choosing the same layer on both sides is refused before any surface is built.
  w.designLayer()->setCurrentText(QStringLiteral("LONE"));
  w.recompute();
  ASSERT_TRUE(w.work().waitIdle());
  EXPECT_EQ(w.messageText(), QStringLiteral("Choose two different layers: the existing surface and the design."));
}

TEST(VolumesWindowTest, TooFewPointsAndCancel) {
  Tools t;
  Project p = *t.job;
  // Two points cannot form a triangle, so the surface line says so and no figures appear.
  p.points = {pt("1", 0, 0, 1, "EXIST"), pt("2", 0, 1, 1, "EXIST")};
  t.job = makeJob(std::move(p));
  VolumesWindow w(t.ctx());
  ASSERT_TRUE(w.work().waitIdle());
  EXPECT_EQ(w.surfaceText(), QStringLiteral("Needs at least three heighted points to form a surface."));
  EXPECT_EQ(w.cutText(), QStringLiteral("\u2014"));
  // A run cancelled before it answers leaves the figures as they were.
  w.recompute();
  // Cancelling before waiting means the run's answer, if any, must not reach the labels.
  w.work().cancel();
  ASSERT_TRUE(w.work().waitIdle());
  EXPECT_EQ(w.cutText(), QStringLiteral("\u2014"));
}

TEST(EndAreaWindowTest, RowsAndResults) {
  // The window opens with three sample sections, and its figures are computed as soon as it is
  // built.
  EndAreaWindow w;
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Earthwork volume \u2014 average end area"));
  ASSERT_EQ(w.table()->rowCount(), 3);
  EXPECT_TRUE(w.averageText().contains(QStringLiteral("cut 800.00 m\u00B3")));
  EXPECT_TRUE(w.prismoidalText().contains(QStringLiteral("cut 800.00 m\u00B3")));
  // A fourth section: an even count, so no prismoidal figure; the new row continues the spacing.
  w.addRow();
  ASSERT_EQ(w.table()->rowCount(), 4);
  EXPECT_EQ(w.table()->item(3, 0)->text(), QStringLiteral("60"));
  EXPECT_TRUE(w.prismoidalText().isEmpty());
  // A non-numeric chainage drops the row; a blank area is 0.
  w.table()->item(3, 0)->setText(QStringLiteral("end"));
  w.table()->item(2, 1)->setText(QString());
  EXPECT_TRUE(w.averageText().contains(QStringLiteral("cut 500.00 m\u00B3"))) << w.averageText().toStdString();
  // A large area checks that the figure is grouped with thousands separators.
  w.table()->item(0, 1)->setText(QStringLiteral("1000000"));
  EXPECT_TRUE(w.averageText().contains(QStringLiteral("cut 10,000,400.00"))) << w.averageText().toStdString();
  // At least two rows stay.
  shot(w, "end-area");
  // Five removals from four rows leave two, because the window refuses to drop below that.
  for (int i = 0; i < 5; ++i) w.removeRow();
  EXPECT_EQ(w.table()->rowCount(), 2);
}

// A pixel counts as an outlier when any channel differs by more than 48 out of 255. A plot fails
// when outliers exceed 0.4 % of its pixels. For a 320 × 140 plot that is 0.004 × 44800 = 179.2, so
// 180 differing pixels fail.
constexpr int CHANNEL_TOLERANCE = 48;
constexpr double OUTLIER_SHARE = 0.004;

void expectGolden(const QImage& got, const char* name) {
  const QString path = QStringLiteral(VARNEL_SOURCE_DIR "/tests/app/golden/%1.png").arg(QString::fromUtf8(name));
  // With VARNEL_UPDATE_GOLDEN set, the drawn image becomes the new golden at the highest PNG
  // compression, and nothing is compared.
  if (!qEnvironmentVariableIsEmpty("VARNEL_UPDATE_GOLDEN")) {
    ASSERT_TRUE(got.save(path, "PNG", 9));
    return;
  }
  // The golden is converted to RGB32 so its pixel values compare channel by channel with the drawn
  // image.
  const QImage want = QImage(path).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(want.isNull()) << "missing golden image " << name;
  ASSERT_EQ(want.size(), got.size());
  int outliers = 0;
  for (int y = 0; y < got.height(); ++y)
    for (int x = 0; x < got.width(); ++x) {
      const QRgb a = got.pixel(x, y), b = want.pixel(x, y);
      if (std::abs(qRed(a) - qRed(b)) > CHANNEL_TOLERANCE || std::abs(qGreen(a) - qGreen(b)) > CHANNEL_TOLERANCE ||
          std::abs(qBlue(a) - qBlue(b)) > CHANNEL_TOLERANCE)
        ++outliers;
    }
  if (outliers > OUTLIER_SHARE * got.width() * got.height()) {
    // The failing image is written to the temp directory so a person can compare it with the
    // golden.
    const QString actual = QDir::temp().filePath(QStringLiteral("varnel-golden-%1.png").arg(QString::fromUtf8(name)));
    got.save(actual);
    ADD_FAILURE() << name << ": " << outliers << " pixels differ; this run drew " << actual.toStdString();
  }
}

// A fixed size makes the plot image independent of the window's layout, which is what lets it
// match the goldens.
QImage grabPlot(SectionPlot* plot) { return plot->image(QSize(320, 140)); }

TEST(SectionWindowsTest, LongSectionTablePlotAndReport) {
  Tools t;
  // A knoll in the middle so the profile is not flat.
  Project p = *t.job;
  // Point 12 is on the contourable EXIST layer, so it joins the surface and raises the centre to
  // 11 m.
  p.points = p.points.push_back(pt("12", N0 + 5, E0 + 5, 11, "EXIST"));
  t.job = makeJob(std::move(p));
  LongSectionWindow w(t.ctx());
  ASSERT_TRUE(w.work().waitIdle());
  ASSERT_EQ(w.lineChoice()->count(), 1);
  // 20 m at 5 m: 0, 5, 10, 15, 20; the ends lie off the 10 m square.
  ASSERT_EQ(w.table()->rowCount(), 5);
  // Stations 0 and 20 lie 5 m outside the square, so their height shows a dash. Station 10 sits on
  // the knoll at 11.000.
  EXPECT_EQ(w.table()->item(0, 3)->text(), QStringLiteral("\u2014"));
  EXPECT_EQ(w.table()->item(2, 3)->text(), QStringLiteral("11.000"));
  EXPECT_EQ(w.table()->item(2, 1)->text(), QStringLiteral("6,250,005.000"));
  EXPECT_EQ(w.messageText(), QStringLiteral("Length 20.00 m \u00B7 5 stations at 5 m \u00B7 3 on surface (2 off-surface gaps)"));
  expectGolden(grabPlot(w.plot()), "long-section");
  shot(w, "long-section-window");
  // A step that would make too many samples is refused.
  w.stepEdit()->setText(QStringLiteral("0.000000001"));
  w.recompute();
  ASSERT_TRUE(w.work().waitIdle());
  EXPECT_TRUE(w.messageText().contains(QStringLiteral("the most is 10,000,000"))) << w.messageText().toStdString();
  // The step goes back to 5 and the section is recomputed, so the report is saved from a valid
  // section.
  w.stepEdit()->setText(QStringLiteral("5"));
  w.recompute();
  ASSERT_TRUE(w.work().waitIdle());
  // The process id in the name keeps concurrent test runs from writing the same file.
  const QString out = QDir::temp().filePath(QStringLiteral("varnel-long-%1.html").arg(QCoreApplication::applicationPid()));
  t.dialogs.saves.push_back(out);
  ASSERT_TRUE(w.saveReport());
  // The suggested name is built from the project name, Site.
  EXPECT_EQ(t.dialogs.offered.back(), QStringLiteral("Site-section.html"));
  EXPECT_NE(readWholeFile(out.toStdString()).find("Site \xE2\x80\x94 long section"), std::string::npos);
  QFile::remove(out);
}

TEST(SectionWindowsTest, CrossSectionsDefaultsPlotAndReport) {
  Tools t;
  Project p = *t.job;
  p.points = p.points.push_back(pt("12", N0 + 5, E0 + 5, 11, "EXIST"));
  // The alignment runs north through the middle of the square.
  p.points = p.points.push_back(pt("20", N0 - 2, E0 + 5, 0, "LONE"));
  p.points = p.points.push_back(pt("21", N0 + 12, E0 + 5, 0, "LONE"));
  SurveyString s;
  s.id = Str("NS");
  s.pts = {Str("20"), Str("21")};
  p.strings = {s};
  t.job = makeJob(std::move(p));
  CrossSectionWindow w(t.ctx());
  ASSERT_TRUE(w.work().waitIdle());
  EXPECT_EQ(w.intervalEdit()->text(), QStringLiteral("10"));
  EXPECT_EQ(w.halfWidthEdit()->text(), QStringLiteral("10"));
  EXPECT_EQ(w.stepEdit()->text(), QStringLiteral("2"));
  // At a 10 m interval the stations fall at 0 and 10, and the alignment's end at 14 adds a third.
  ASSERT_EQ(w.stations()->count(), 3);  // 0, 10, 14
  w.stations()->setCurrentRow(1);       // station 10 crosses n = N0 + 8
  // A 10 m half-width at a 2 m step gives offsets -10, -8 … +10: eleven rows.
  ASSERT_EQ(w.table()->rowCount(), 11);
  EXPECT_EQ(w.table()->item(0, 0)->text(), QStringLiteral("-10.000"));
  EXPECT_EQ(w.table()->item(10, 0)->text(), QStringLiteral("+10.000"));
  // Offset -10 from E0 + 5 lands at E0 - 5, outside the square, so it has no ground height.
  EXPECT_EQ(w.table()->item(0, 1)->text(), QStringLiteral("\u2014"));
  expectGolden(grabPlot(w.plot()), "cross-section");
  shot(w, "cross-sections");
  const QString out = QDir::temp().filePath(QStringLiteral("varnel-cross-%1.html").arg(QCoreApplication::applicationPid()));
  t.dialogs.saves.push_back(out);
  ASSERT_TRUE(w.saveReport());
  EXPECT_EQ(t.dialogs.offered.back(), QStringLiteral("Site-cross-sections.html"));
  const std::string html = readWholeFile(out.toStdString());
  // The report's date line comes from the FixedClock in the context.
  EXPECT_NE(html.find("2024-05-01 09:30"), std::string::npos);
  EXPECT_NE(html.find("Cross-sections \xE2\x80\x94 alignment NS"), std::string::npos);
  QFile::remove(out);
}

TEST(SurfaceReportWindowTest, OptionalDatum) {
  Tools t;
  SurfaceReportWindow w(t.ctx());
  // A datum that is not a number fails the save with a message. No save path is queued at this
  // point.
  w.datumEdit()->setText(QStringLiteral("nine"));
  EXPECT_FALSE(w.save());
  EXPECT_EQ(w.messageText(), QStringLiteral("The datum must be a number, or left blank for none."));
  const QString out = QDir::temp().filePath(QStringLiteral("varnel-surf-%1.html").arg(QCoreApplication::applicationPid()));
  t.dialogs.saves.push_back(out);
  w.datumEdit()->setText(QStringLiteral("9.5"));
  ASSERT_TRUE(w.save());
  EXPECT_EQ(t.dialogs.offered.back(), QStringLiteral("Site-surface.html"));
  // The datum 9.5 reaches the report formatted to three decimals.
  EXPECT_NE(readWholeFile(out.toStdString()).find("Cut \xE2\x80\x94 ground above datum 9.500"), std::string::npos);
  EXPECT_TRUE(t.statuses.back().startsWith(QStringLiteral("Saved Site \u2014 surface report")));
  QFile::remove(out);
  // Cancelled: nothing written, nothing said.
  const auto before = t.statuses.size();
  EXPECT_FALSE(w.save());
  EXPECT_EQ(t.statuses.size(), before);
}

TEST(SurfaceToolsTest, MenuOpensOneWindowOfEachKind) {
  Tools t;
  QWidget parent;
  SurfaceTools tools(t.ctx(), &parent);
  QMenu menu;
  tools.addTo(&menu);
  // The surface actions live in a submenu that is found by its object name.
  QMenu* sub = menu.findChild<QMenu*>(QStringLiteral("surfaceMenu"));
  ASSERT_TRUE(sub);
  QStringList texts;
  for (QAction* a : sub->actions()) texts << a->text();
  EXPECT_EQ(texts, (QStringList{QStringLiteral("Volumes (cut / fill to a design)\u2026"),
                                QStringLiteral("Earthwork volume \u2014 average end area\u2026"),
                                QStringLiteral("Long section\u2026"), QStringLiteral("Cross-sections\u2026"),
                                QStringLiteral("Save surface report\u2026")}));
  VolumesWindow* v = tools.openVolumes();
  // Asking again returns the open window instead of making a second one.
  EXPECT_EQ(tools.openVolumes(), v);
  // The worker is left idle before the window is closed and deleted.
  v->work().waitIdle();
  v->close();  // deleted on close
  // Flushing the deferred deletes destroys the closed window now, so opening the next window runs
  // against a context where that deletion has already happened.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_NE(tools.openEndArea(), nullptr);
}

}  // namespace
}  // namespace varnel
