/*
 * Tests the Survey menu's dialogs offscreen, each driven through a Harness that stands in for the
 * program's SurveyContext. A test builds a job, opens a dialog from its make function, and finds
 * that dialog's widgets by object name. It then edits tables and fields, and most previews and
 * labels update straight away without pressing a button. Only the apply and create buttons go
 * through the harness's commit, which replaces the job, records the status and counts calls. So
 * the commit count tells which steps change the job and which, like level booking or a refused
 * resection, leave it alone.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>

#include "app/survey_widgets.h"
#include "app/survey_windows.h"
#include "geom/angles.h"

namespace varnel {
namespace {

// A commit replaces job, so later reads through the context see the committed result.
// chooseReportPath answers with reportPath, which is empty unless a test sets it. writeText keeps
// the text in memory and reports success, so an export never touches the disk. The lambdas capture
// this, so each test declares its harness before the dialog that uses it.
struct Harness {
  Job job;
  std::vector<std::string> selection;
  std::vector<std::string> statuses;
  int commits = 0;
  std::optional<QString> reportPath;
  std::string written;
  SurveyContext ctx() {
    SurveyContext c;
    c.job = [this] { return job; };
    c.selectedPoints = [this] { return selection; };
    c.commit = [this](const Job& j, const std::string& s) {
      job = j;
      statuses.push_back(s);
      ++commits;
    };
    c.chooseReportPath = [this](const QString&) { return reportPath; };
    c.writeText = [this](const QString&, const std::string& t) {
      written = t;
      return true;
    };
    c.status = [this](const std::string& s) { statuses.push_back(s); };
    return c;
  }
};

// The height is an OptNum, so {} leaves a point without a height. A non-null book becomes the
// job's raw fieldbook text.
Job jobOf(std::initializer_list<std::tuple<const char*, double, double, OptNum>> pts, const char* book = nullptr) {
  Project p;
  p.name = Str("t");
  for (const auto& [id, n, e, z] : pts) {
    Point q;
    q.pt = Str(id);
    q.n = n, q.e = e, q.z = z;
    p.points = p.points.push_back(q);
  }
  if (book) p.rawFieldbook.text = Str(book);
  return makeJob(p);
}

template <class T>
T* child(QWidget* w, const char* name) {
  // A missing object records a failure that names it, instead of failing silently.
  T* c = w->findChild<T*>(QString::fromLatin1(name));
  EXPECT_TRUE(c) << name;
  return c;
}

void setText(QTableWidget* t, int r, int c, const QString& s) {
  // A cell that was never filled has no item, so one is created before its text is set.
  if (!t->item(r, c)) t->setItem(r, c, new QTableWidgetItem);
  t->item(r, c)->setText(s);
}

TEST(SurveyMenu, ListsEveryWindow) {
  QWidget host;
  auto* bar = new QHBoxLayout(&host);
  Harness h;
  h.job = jobOf({});
  QMenu* m = installSurveyMenu(&host, bar, h.ctx());
  QStringList labels;
  for (QAction* a : m->actions()) labels << a->text();
  EXPECT_EQ(labels, (QStringList{QString::fromUtf8("Raw data editor (observation fieldbook)…"), QString::fromUtf8("Reduce observation…"),
                                 QString::fromUtf8("Level booking…"), QString::fromUtf8("Traverse adjustment…"),
                                 QString::fromUtf8("Traverse computation (angles & distances)…"),
                                 QString::fromUtf8("Resection (free station)…"),
                                 QString::fromUtf8("Network adjustment (least squares)…")}));
  // Each opens its window.
  for (QAction* a : m->actions()) a->trigger();
  // Each of the seven actions opened its own dialog, parented to host. They are then deleted so
  // none outlives the test.
  EXPECT_EQ(host.findChildren<QDialog*>().size(), 7);
  qDeleteAll(host.findChildren<QDialog*>());
}

TEST(LevelBookingWindow, WorkedRunAndBothSheets) {
  Harness h;
  h.job = jobOf({});
  std::unique_ptr<QDialog> d(makeLevelBooking(h.ctx(), nullptr));
  EXPECT_EQ(d->windowTitle(), QStringLiteral("Level booking"));
  auto* out = child<QTableWidget>(d.get(), "reduced");
  ASSERT_EQ(out->rowCount(), 7);
  // The window opens with a seven-row worked run whose last reduced level is 98.800, and it
  // reduces that run on its own.
  EXPECT_EQ(out->item(6, out->columnCount() - 1)->text(), QStringLiteral("98.800"));
  EXPECT_EQ(out->horizontalHeaderItem(3)->text(), QStringLiteral("Collimation"));
  child<QComboBox>(d.get(), "sheet")->setCurrentIndex(1);
  // The second sheet is rise and fall. Switching sheets changes the columns, not the reduced
  // levels.
  EXPECT_EQ(out->horizontalHeaderItem(3)->text(), QStringLiteral("Rise"));
  EXPECT_EQ(out->item(6, out->columnCount() - 1)->text(), QStringLiteral("98.800"));  // the same levels
  child<QLineEdit>(d.get(), "closeRl")->setText(QStringLiteral("98.812"));
  child<QLineEdit>(d.get(), "runKm")->setText(QStringLiteral("1"));
  // A run that closes on 98.812 misses by 98.800 - 98.812 = -0.012 m, which is within the
  // allowable figure shown for a 1 km run.
  EXPECT_EQ(child<QLabel>(d.get(), "misclose")->text(),
            QString::fromUtf8("Misclose -0.012 m (-12.0 mm) ✓ within allowable 12.0 mm"));
  auto* in = child<QTableWidget>(d.get(), "readings");
  setText(in, 1, 1, QStringLiteral("-2.2"));
  const QString w = child<QLabel>(d.get(), "warnings")->text();
  // The warning numbers rows from 1, so table row index 1 is reported as Row 2.
  EXPECT_TRUE(w.contains(QString::fromUtf8("Row 2: IS on row 2 is negative (-2.200 m)"))) << w.toStdString();
  EXPECT_TRUE(w.contains(QString::fromUtf8("Nothing has been altered — these are for you to look at."))) << w.toStdString();
  EXPECT_EQ(h.commits, 0);  // it never changes the job
}

TEST(TraverseWindows, AdjustPreviewAndCommit) {
  Harness h;
  h.job = jobOf({{"1", 1000, 1000, {}}});
  h.selection = {"1"};
  std::unique_ptr<QDialog> d(makeTraverseAdjustment(h.ctx(), nullptr));
  auto* preview = child<QLabel>(d.get(), "preview");
  EXPECT_EQ(preview->text(), QStringLiteral("Enter a start, at least one leg (bearing + distance) to preview the misclose."));
  auto* legs = child<QTableWidget>(d.get(), "legs");
  legs->setRowCount(4);
  // North, east, south and west legs of 100 m, with a 100.04 m west leg that overshoots by 0.040 m
  // in easting. Perimeter 400.040 m ÷ 0.040 m misclose gives 1:10001.
  const char* rows[][2] = {{"0", "100"}, {"90", "100"}, {"180", "100"}, {"270", "100.04"}};
  for (int r = 0; r < 4; ++r) setText(legs, r, 0, QString::fromLatin1(rows[r][0])), setText(legs, r, 1, QString::fromLatin1(rows[r][1]));
  EXPECT_EQ(preview->text(), QString::fromUtf8("Misclose 0.040 m (ΔE -0.040, ΔN 0.000) · perimeter 400.040 m · precision 1:10001"));
  EXPECT_EQ(static_cast<surveyui::PlanPicture*>(d->findChild<QWidget*>(QStringLiteral("planPicture")))->caption(),
            QStringLiteral("misclose shown red"));
  child<QPushButton>(d.get(), "apply")->click();
  ASSERT_EQ(h.commits, 1);
  // The start point plus three adjusted stations make four points, joined by one new string.
  EXPECT_EQ(h.job->points.size(), 4u);
  EXPECT_EQ(h.job->strings.size(), 1u);
  EXPECT_EQ(h.statuses.back(),
            "Traverse adjusted (compass): misclose 0.040 m (ΔE -0.040, ΔN 0.000), perimeter 400.040 m, precision 1:10001.");

  std::unique_ptr<QDialog> c(makeTraverseComputation(h.ctx(), nullptr));
  // The computation window is checked before any input is entered, and it reports its misclose as
  // exact.
  EXPECT_TRUE(child<QLabel>(c.get(), "misclose")->text().endsWith(QStringLiteral("exact")));
  child<QPushButton>(c.get(), "create")->click();
  EXPECT_EQ(h.statuses.back(), "Created 4 traverse station(s).");
  EXPECT_EQ(h.job->points.back().code, "TRAV");
}

TEST(ResectionWindow, ResectsAndRefusesTheDangerCircle) {
  Harness h;
  h.job = jobOf({{"A", 0, 0, {}}, {"B", 0, 100, {}}, {"C", 100, 100, {}}});
  std::unique_ptr<QDialog> d(makeResection(h.ctx(), nullptr));
  // From (50, 20): bearings to A, B, C.
  auto brg = [](double n, double e) { double b = std::atan2(e - 20, n - 50) * 180 / 3.14159265358979323846; return b < 0 ? b + 360 : b; };
  const double dirs[] = {brg(0, 0), brg(0, 100), brg(100, 100)};
  for (int i = 0; i < 3; ++i)
    child<QLineEdit>(d.get(), QStringLiteral("direction%1").arg(i + 1).toLatin1().constData())
        ->setText(QString::number(degToDms(dirs[i]), 'f', 10));
  child<QPushButton>(d.get(), "apply")->click();
  EXPECT_EQ(h.commits, 1);
  EXPECT_EQ(h.statuses.back(), "Resected station 1 at E 20.000, N 50.000.");
  // The fourth point on the circle through the three: indeterminate, and the job is left alone.
  h.job = jobOf({{"A", 0, 0, {}}, {"B", 0, 100, {}}, {"C", 100, 100, {}}});
  std::unique_ptr<QDialog> e(makeResection(h.ctx(), nullptr));
  // The circle through A, B and C has its centre at N 50, E 50 and radius √5000. A station at N
  // 100, E 0 is also √5000 from that centre, so it lies on the circle.
  auto onCircle = [](double n, double e2) { double b = std::atan2(e2 - 0, n - 100) * 180 / 3.14159265358979323846; return b < 0 ? b + 360 : b; };
  const double cd[] = {onCircle(0, 0), onCircle(0, 100), onCircle(100, 100)};
  for (int i = 0; i < 3; ++i)
    child<QLineEdit>(e.get(), QStringLiteral("direction%1").arg(i + 1).toLatin1().constData())
        ->setText(QString::number(degToDms(cd[i]), 'f', 10));
  child<QPushButton>(e.get(), "apply")->click();
  // The count stays 1 from the first resection, because the refused one commits nothing.
  EXPECT_EQ(h.commits, 1);
  EXPECT_TRUE(child<QLabel>(e.get(), "message")->text().startsWith(QStringLiteral("Resection is indeterminate")));
}

// Each observation row keeps its kind in a combo box set into column 0.
QComboBox* kindBox(QTableWidget* t, int r) { return static_cast<QComboBox*>(t->cellWidget(r, 0)); }

TEST(NetworkWindow, PreviewSingularTextsDimensionsAndApply) {
  Harness h;
  h.job = jobOf({{"BM1", 0, 0, 10.0}, {"X", 0, 100, {}}});
  std::unique_ptr<QDialog> d(makeNetworkAdjustment(h.ctx(), nullptr));
  auto* preview = child<QLabel>(d.get(), "preview");
  EXPECT_EQ(preview->text(), QStringLiteral("Add at least three points (fixed control + a station to adjust) to run a network adjustment."));
  h.job = jobOf({{"BM1", 0, 0, 10.0}, {"X", 0, 100, {}}, {"Y", 100, 100, {}}});
  // Replacing the dialog deletes the old one, so its labels are looked up again.
  d.reset(makeNetworkAdjustment(h.ctx(), nullptr));
  preview = child<QLabel>(d.get(), "preview");
  EXPECT_EQ(preview->text(), QStringLiteral("Mark fixed control (or none, for a free adjustment) and enter observations to preview."));
  EXPECT_EQ(child<QLabel>(d.get(), "heldNote")->text(),
            QString::fromUtf8("Held control — none held: free (inner-constraint) adjustment"));
  auto* dim = child<QComboBox>(d.get(), "dimension");
  auto* obs = child<QTableWidget>(d.get(), "observations");
  // 3D offers eight observation kinds and 2D offers four. A kind that 2D lacks falls back to the
  // first kind offered.
  EXPECT_EQ(kindBox(obs, 0)->count(), 8);
  kindBox(obs, 0)->setCurrentText(QStringLiteral("Zenith"));
  dim->setCurrentIndex(1);  // 2D: a zenith row becomes the first offered kind
  EXPECT_EQ(kindBox(obs, 0)->currentText(), QStringLiteral("Distance"));
  EXPECT_EQ(kindBox(obs, 0)->count(), 4);
  dim->setCurrentIndex(0);
  EXPECT_EQ(kindBox(obs, 0)->currentText(), QStringLiteral("Height diff"));
  // One levelling leg with no held benchmark: singular, in the levelling words.
  setText(obs, 0, 2, QStringLiteral("X"));
  setText(obs, 0, 3, QStringLiteral("Y"));
  setText(obs, 0, 4, QStringLiteral("-1.5"));
  auto* held = child<QTableWidget>(d.get(), "held");
  held->item(0, 0)->setCheckState(Qt::Checked);  // BM1, not connected yet
  // X and Y are linked only to each other, so neither has a levelling path to BM1.
  EXPECT_EQ(preview->text(), QStringLiteral("Singular network — a station has no levelling path to a held benchmark."));
  setText(obs, 1, 2, QStringLiteral("BM1"));
  setText(obs, 1, 3, QStringLiteral("X"));
  setText(obs, 1, 4, QStringLiteral("2"));
  // BM1's stated level of 10.5 and BM1→X of +2 give X = 12.5. X→Y of -1.5 then gives Y = 11.0. Two
  // observations fix two unknowns, so the redundancy is 0.
  setText(held, 0, 2, QStringLiteral("10.5"));
  EXPECT_TRUE(preview->text().startsWith(QStringLiteral("Constrained · 2 stations · 2 observations · redundancy 0"))) << preview->text().toStdString();
  h.reportPath = QStringLiteral("/tmp/x.html");
  // The export goes to the harness's reportPath, and writeText keeps the text in written.
  child<QPushButton>(d.get(), "exportReport")->click();
  EXPECT_NE(h.written.find("Network adjustment report"), std::string::npos);
  child<QPushButton>(d.get(), "apply")->click();
  ASSERT_EQ(h.commits, 1);
  // Apply writes the stated level back to BM1, replacing its 10.0.
  EXPECT_EQ(h.job->points[0].z.value(), 10.5);
  EXPECT_NEAR(h.job->points[2].z.value(), 11.0, 1e-9);
  EXPECT_NE(h.statuses.back().find("stated RL set on BM1"), std::string::npos);
}

// A two-setup fieldbook from two sources, so the editor shows two tabs. Station S resects on B and
// C and takes three shots: an orientation to B, a slope-and-zenith shot to P1, and a shot to P2
// with only a direction. Setup P1 takes one shot to Q.
const char* kBook =
    R"({"setups":[{"station":"S","backsight":"B","backsightCircle":0,"method":"resection","controlPoints":["B","C"],"source":"a.rw5",)"
    R"("setupSolution":{"kind":"resection","type":"3D","residuals":[{"point":"B","deltaHz":0.0005,"deltaHzDist":-0.0001}]},)"
    R"("shots":[{"target":"B","hdir":0,"horiz":100.03,"purpose":"orientation"},{"target":"P1","hdir":90,"slope":20,"zenith":90},)"
    R"({"target":"P2","hdir":180}]},{"station":"P1","orientation":0,"source":"b.fbk","shots":[{"target":"Q","hdir":0,"horiz":5}]}]})";

TEST(RawDataEditorWindow, SourcesShotsResidualsAndApply) {
  Harness h;
  h.job = jobOf({{"S", 1000, 1000, 20.0}, {"B", 1100, 1000, {}}}, kBook);
  std::unique_ptr<QDialog> d(makeRawDataEditor(h.ctx(), nullptr));
  EXPECT_EQ(d->windowTitle(), QString::fromUtf8("Raw data editor — observation fieldbook"));
  auto* tabs = child<QTabBar>(d.get(), "sources");
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_TRUE(tabs->tabText(0).startsWith(QStringLiteral("a.rw5\n1 setup · S")));
  EXPECT_TRUE(child<QLabel>(d.get(), "stationLine")->text().contains(QString::fromUtf8("oriented on B · Resection on 1 mark on B, C")));
  EXPECT_EQ(child<QLabel>(d.get(), "orientationHeading")->text(),
            QString::fromUtf8("ORIENTATION — 1 sight to known mark, used to place and orient the instrument."));
  auto* orient = child<QTableWidget>(d.get(), "orientationShots");
  // S and B are exactly 100 m apart in northing, and the orientation sight measured 100.03, hence
  // 30 mm.
  EXPECT_EQ(orient->item(0, 9)->text(), QStringLiteral("30"));  // 30 mm from the published mark
  EXPECT_NE(orient->item(0, 9)->background().color(), QColor());
  auto* detail = child<QTableWidget>(d.get(), "detailShots");
  EXPECT_EQ(detail->item(1, 4)->text(), QStringLiteral("(horiz)"));
  EXPECT_EQ(child<QLabel>(d.get(), "count")->text(), QStringLiteral("3 shots reduce to points."));
  EXPECT_TRUE(child<QLabel>(d.get(), "issues")->text().startsWith(QStringLiteral("1 issue\nSetup 1, shot 3 (P2)")));
  auto* res = child<QPushButton>(d.get(), "residualsButton");
  EXPECT_EQ(res->text(), QStringLiteral("Display Residuals"));
  res->click();
  EXPECT_EQ(res->text(), QStringLiteral("Hide Residuals"));
  const QString r = child<QLabel>(d.get(), "residuals")->text();
  EXPECT_TRUE(r.startsWith(QString::fromUtf8("RESECTION RESULT 3D — as the instrument solved it in the field."))) << r.toStdString();
  // A deltaHz of 0.0005° is 0.0005 × 3600 = 1.80″, and -0.0001 rounds to a distance residual that
  // shows as 0.000.
  EXPECT_TRUE(r.contains(QStringLiteral("B\t1.80\t0.000"))) << r.toStdString();  // a negative zero shows as 0.000
  auto* curv = child<QCheckBox>(d.get(), "curvature");
  curv->setChecked(false);
  child<QPushButton>(d.get(), "apply")->click();
  ASSERT_EQ(h.commits, 1);
  EXPECT_EQ(h.statuses.back(), "Reduced 3 shots: 2 added, 0 updated (1 skipped).");
  // B keeps its northing of 1100, because the orientation sight only checks it and does not move
  // it.
  EXPECT_EQ(h.job->points[1].n, 1100);  // the orientation sight checked B and left it alone
}

}  // namespace
}  // namespace varnel
