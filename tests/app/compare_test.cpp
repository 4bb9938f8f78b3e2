// The compare view of the tab strip, and the files the program carries inside itself.
#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/compare_view.h"
#include "app/main_window.h"
#include "app/packaged.h"
#include "app/plan_canvas.h"
#include "app/tab_strip.h"
#include "fakes.h"
#include "geodesy/ntv2.h"
#include "store/job_ops.h"

namespace varnel {
namespace {

using test::ScriptedChoices;
using test::ScriptedFileDialogs;

class CompareView : public ::testing::Test {
 protected:
  MainWindow& window() {
    w = std::make_unique<MainWindow>(AppServices{settings, large, fileDialogs, choices, systemClock(), {}});
    w->start();
    w->show();
    return *w;
  }
  QAction* menuEntry(const QString& id, const QString& text) {
    for (QAction* a : w->tabMenu(id)->actions())
      if (a->text() == text) return a;
    return nullptr;
  }
  MemoryStore settings, large;
  ScriptedFileDialogs fileDialogs;
  ScriptedChoices choices;
  std::unique_ptr<MainWindow> w;
};

TEST_F(CompareView, SplitButtonMenuDragAndPromote) {
  MainWindow& win = window();
  QToolButton* split = win.tabStrip()->splitButton();
  ComparePane* pane = win.comparePane();
  // One job: nothing to compare with.
  EXPECT_FALSE(split->isEnabled());
  EXPECT_FALSE(menuEntry(QStringLiteral("job_1"), QStringLiteral("Compare beside"))->isEnabled());
  ASSERT_TRUE(win.loadSample());                  // job_1: the sample
  win.newAction->trigger();                        // job_2, active and empty
  ASSERT_EQ(win.jobs().activeId(), "job_2");
  EXPECT_TRUE(split->isEnabled());
  // The tab menu compares another tab, never the active one.
  EXPECT_FALSE(menuEntry(QStringLiteral("job_2"), QStringLiteral("Compare beside"))->isEnabled());
  QAction* beside = menuEntry(QStringLiteral("job_1"), QStringLiteral("Compare beside"));
  ASSERT_TRUE(beside->isEnabled());
  beside->trigger();
  ASSERT_TRUE(pane->isVisible());
  EXPECT_EQ(pane->comparedId(), QStringLiteral("job_1"));
  EXPECT_EQ(pane->canvas()->job(), win.jobs().projectOf("job_1"));
  EXPECT_TRUE(split->isChecked());
  // Promote: the sample becomes the editable job and the empty one moves to the pane.
  pane->promoteButton()->click();
  EXPECT_EQ(win.jobs().activeId(), "job_1");
  EXPECT_EQ(pane->comparedId(), QStringLiteral("job_2"));
  EXPECT_EQ(win.canvas()->job(), win.jobs().job());
  EXPECT_EQ(win.jobs().job()->points.size(), 30u);
  // The split button closes the compare view, and opens it again with the neighbouring tab.
  split->click();
  EXPECT_FALSE(pane->isVisible());
  split->click();
  EXPECT_EQ(pane->comparedId(), QStringLiteral("job_2"));
  // Closing the compared tab closes the pane.
  win.jobs().closeTab("job_2");
  win.refresh();
  EXPECT_FALSE(pane->comparing());
  EXPECT_FALSE(pane->isVisible());
}

TEST_F(CompareView, ATabDroppedOnTheSplitButtonIsCompared) {
  MainWindow& win = window();
  win.newAction->trigger();
  win.newAction->trigger();  // job_3 active
  QTest::qWaitForWindowExposed(&win);
  JobTabBar* bar = win.tabStrip()->bar();
  const QPoint from = bar->tabRect(0).center();
  const QPoint to = bar->mapFromGlobal(win.tabStrip()->splitButton()->mapToGlobal(win.tabStrip()->splitButton()->rect().center()));
  QTest::mousePress(bar, Qt::LeftButton, {}, from);
  QTest::mouseMove(bar, from + QPoint(10, 0));
  QTest::mouseMove(bar, to);
  QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
  EXPECT_EQ(win.comparePane()->comparedId(), QStringLiteral("job_1"));
  EXPECT_EQ(win.jobs().activeId(), "job_3");
  // A release over the plan itself compares nothing.
  win.comparePane()->close();
  const QPoint onPlan = bar->mapFromGlobal(win.canvas()->mapToGlobal(win.canvas()->rect().center()));
  QTest::mousePress(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
  QTest::mouseRelease(bar, Qt::LeftButton, {}, onPlan);
  EXPECT_FALSE(win.comparePane()->comparing());
}

TEST(Packaged, EveryResourceTheProgramCarriesIsThere) {
  for (const char* path : {PACKAGED_SAMPLE, PACKAGED_GRID_NOTE, PACKAGED_PLAN_FONT, PACKAGED_PLAN_FONT_LICENCE,
                           PACKAGED_ICON, PACKAGED_LOGO, PACKAGED_NSW_GRID})
    EXPECT_GT(packagedFile(path).size(), 0) << path;
  // The grid is the real one: it parses and covers Sydney with the shift the note describes.
  const QByteArray grid = packagedFile(PACKAGED_NSW_GRID);
  const Ntv2Grid g = parseNtv2(std::string_view(grid.constData(), static_cast<std::size_t>(grid.size())));
  EXPECT_EQ(grid.size(), 11432208);
  EXPECT_TRUE(QString::fromUtf8(packagedFile(PACKAGED_PLAN_FONT_LICENCE)).contains(QStringLiteral("GNU General Public License")));
  EXPECT_FALSE(programIcon().isNull());
  EXPECT_FALSE(QImage(QString::fromLatin1(PACKAGED_LOGO)).isNull());
  // In Sydney the grid moves a GDA94 position about 1.41 m north and 0.50 m east (its note).
  const Geodetic sydney{-33.87, 151.21, 0};
  const Geodetic moved = ntv2Forward(g, sydney);
  const double north = (moved.lat - sydney.lat) * 110940.0;  // metres per degree of latitude there
  const double east = (moved.lon - sydney.lon) * 111320.0 * std::cos(sydney.lat * M_PI / 180.0);
  EXPECT_NEAR(north, 1.41, 0.02);
  EXPECT_NEAR(east, 0.50, 0.02);
}

}  // namespace
}  // namespace varnel
