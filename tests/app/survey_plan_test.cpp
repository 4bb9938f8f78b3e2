// The Survey menu inside the program's window: an applied network adjustment puts its error
// ellipses on the plan, undoing it takes them away, and the menu clears them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QComboBox>
#include <QTableWidget>

#include <cmath>

#include "app/main_window.h"
#include "app/plan_canvas.h"
#include "app/survey_windows.h"
#include "fakes.h"

namespace varnel {
namespace {

QAction* actionNamed(QMenu* m, const QString& text) {
  for (QAction* a : m->actions())
    if (a->text() == text) return a;
  return nullptr;
}

void setText(QTableWidget* t, int r, int c, const QString& s) {
  if (!t->item(r, c)) t->setItem(r, c, new QTableWidgetItem);
  t->item(r, c)->setText(s);
}

TEST(SurveyOnPlan, AppliedAdjustmentDrawsItsEllipsesUntilUndone) {
  MemoryStore settings, large;
  test::ScriptedFileDialogs files;
  test::ScriptedChoices choices;
  MainWindow w(AppServices{settings, large, files, choices, systemClock(), {}});
  w.start();
  // Three held marks and a free station whose approximate position is 5 cm out.
  Project p;
  p.name = Str("net");
  for (const auto& [id, n, e] : {std::tuple{"A", 0.0, 0.0}, {"B", 0.0, 100.0}, {"C", 100.0, 0.0}, {"P", 60.05, 39.97}}) {
    Point q;
    q.pt = Str(id);
    q.n = n, q.e = e;
    p.points = p.points.push_back(q);
  }
  w.jobs().store().loadJob(makeJob(p));
  w.refresh();
  QApplication::processEvents();
  const Job before = w.jobs().job();

  auto* menu = w.findChild<QMenu*>(QStringLiteral("surveyMenu"));
  ASSERT_TRUE(menu);
  QAction* open = actionNamed(menu, QString::fromUtf8("Network adjustment (least squares)…"));
  ASSERT_TRUE(open);
  open->trigger();
  QDialog* d = nullptr;
  for (QDialog* c : w.findChildren<QDialog*>())
    if (c->windowTitle() == QString::fromUtf8(NETWORK_TITLE)) d = c;
  ASSERT_TRUE(d);
  d->findChild<QComboBox*>(QStringLiteral("dimension"))->setCurrentIndex(1);  // 2D
  auto* held = d->findChild<QTableWidget*>(QStringLiteral("held"));
  for (int r = 0; r < 3; ++r) held->item(r, 0)->setCheckState(Qt::Checked);
  for (QPushButton* b : d->findChildren<QPushButton*>())
    if (b->text() == QStringLiteral("Add observation")) b->click();
  auto* obs = d->findChild<QTableWidget*>(QStringLiteral("observations"));
  ASSERT_EQ(obs->rowCount(), 3);
  // Distances to P at (60, 40), each a millimetre long: the adjustment has one redundancy.
  const char* from[] = {"A", "B", "C"};
  const double at[][2] = {{0, 0}, {0, 100}, {100, 0}};
  for (int r = 0; r < 3; ++r) {
    setText(obs, r, 2, QString::fromLatin1(from[r]));
    setText(obs, r, 3, QStringLiteral("P"));
    setText(obs, r, 4, QString::number(std::hypot(60 - at[r][0], 40 - at[r][1]) + 0.001, 'f', 4));
  }
  d->findChild<QPushButton*>(QStringLiteral("apply"))->click();
  ASSERT_NE(w.jobs().job(), before);

  PlanCanvas* canvas = w.canvas();
  ASSERT_EQ(canvas->errorEllipses().size(), 1u);
  const auto& el = canvas->errorEllipses()[0];
  EXPECT_EQ(el.station, "P");
  EXPECT_NEAR(el.n, 60, 0.01);
  EXPECT_NEAR(el.e, 40, 0.01);
  EXPECT_GT(el.a, 0);
  EXPECT_EQ(el.n, w.jobs().job()->points[3].n);  // centred where the point now is

  w.undoAction->trigger();
  QApplication::processEvents();  // the window catches up with the store
  EXPECT_EQ(w.jobs().job()->points[3].n, 60.05);
  EXPECT_TRUE(canvas->errorEllipses().empty());

  // The menu's own clearing.
  w.redoAction->trigger();
  QApplication::processEvents();
  canvas->setErrorEllipses({{"P", w.jobs().job()->points[3].n, w.jobs().job()->points[3].e, 0.01, 0.005, 0}});
  ASSERT_EQ(canvas->errorEllipses().size(), 1u);
  QAction* clear = actionNamed(menu, QStringLiteral("Clear error ellipses"));
  ASSERT_TRUE(clear);
  clear->trigger();
  EXPECT_TRUE(canvas->errorEllipses().empty());
}

}  // namespace
}  // namespace varnel
