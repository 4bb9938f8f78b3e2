/*
 * These tests build the main window offscreen with in-memory setting stores, a system clock and
 * scripted file dialogs and choices. Each test drives it through actions, key presses, signals and
 * the router. WindowTest::window creates a new window on each call and spies on its status signal
 * before starting it, so messages sent during start-up are captured. The stores live in the
 * fixture and outlast each window, so a later window sees what an earlier one, or a SnapshotStore,
 * wrote. The tests cover start-up order, the snapshot banner, close and save prompts, canvas views
 * per tab, the tab strip and the Open menu.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include "app/main_window.h"
#include "app/plan_canvas.h"
#include "app/tab_strip.h"
#include "app/window_frame.h"
#include "fakes.h"
#include "model/project_file.h"
#include "store/snapshot.h"

namespace varnel {
namespace {

using test::ScriptedChoices;
using test::ScriptedFileDialogs;

QByteArray readFile(const QString& path) {
  QFile f(path);
  // An unreadable file yields an empty array, so a missing file compares unequal to any real
  // project text.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The project in a file, written back without its save time: two files hold the same job exactly
// when these texts are equal.
std::string canonical(const QByteArray& text) {
  // The project is parsed and written again with no save time, so only the project's content is
  // compared.
  return serializeProject(deserializeProject(text.toStdString()).project);
}

// The path is fixed at build time from the source folder macro.
const QString SAMPLE = QStringLiteral(VARNEL_SOURCE_DIR "/assets/sample.vnproj");

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  // Each call replaces `w` and its spy with a new window. The spy is made before `start` so that
  // status messages emitted during start-up are recorded. `settings` and `large` are the same
  // stores for every window made in one test.
  MainWindow& window(const StartupSeams& seams = {}) {
    w = std::make_unique<MainWindow>(AppServices{settings, large, fileDialogs, choices, systemClock(), {}});
    spy = std::make_unique<QSignalSpy>(w.get(), &MainWindow::statusChanged);
    w->start(seams);
    return *w;
  }
  std::vector<QString> statuses() const {
    std::vector<QString> out;
    // Each spy entry holds the signal's arguments, and the first one is the status text.
    for (const auto& args : *spy) out.push_back(args.at(0).toString());
    return out;
  }
  QString copyOfSample(const QString& name) {
    const QString path = dir.path() + u'/' + name;
    // Parent folders are created first, so names like `gone/job.vnproj` work. The copy's result is
    // not checked.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::copy(SAMPLE, path);
    return path;
  }
  QStringList tabTexts() const {
    QStringList out;
    for (int i = 0; i < w->tabStrip()->bar()->count(); ++i) out << w->tabStrip()->bar()->tabText(i);
    return out;
  }

  QTemporaryDir dir;
  MemoryStore settings, large;
  ScriptedFileDialogs fileDialogs;
  ScriptedChoices choices;
  std::unique_ptr<MainWindow> w;
  std::unique_ptr<QSignalSpy> spy;
};

TEST_F(WindowTest, FirstJobAndWindow) {
  MainWindow& win = window();
  EXPECT_EQ(win.windowTitle(), QStringLiteral("Varnel"));
  // The window draws its own frame, with the title-strip buttons and resize strips checked below.
  EXPECT_TRUE(win.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(win.size(), QSize(1280, 800));
  EXPECT_EQ(win.minimumSize(), QSize(900, 600));
  EXPECT_EQ(win.jobs().activeId(), "job_1");
  EXPECT_EQ(tabTexts(), QStringList{QStringLiteral("Untitled 1")});
  EXPECT_EQ(win.jobs().job()->crs.view(), "EPSG:7856");
  EXPECT_EQ(win.statusText(), QStringLiteral("No data \u2014 open a CSV or load the sample."));
  EXPECT_FALSE(win.bannerVisible());
  for (QToolButton* b : {win.titleStrip()->minimiseButton(), win.titleStrip()->maximiseButton(),
                         win.titleStrip()->closeButton()})
    EXPECT_EQ(b->size(), QSize(44, 30));
  EXPECT_EQ(win.titleStrip()->maximiseButton()->toolTip(), QStringLiteral("Maximise"));
  win.show();
  std::vector<ResizeStrip*> strips;
  // The resize strips are counted among all child widgets. The test expects eight of them, all
  // visible while the window is not maximised.
  for (QWidget* child : win.findChildren<QWidget*>())
    if (auto* s = dynamic_cast<ResizeStrip*>(child)) strips.push_back(s);
  ASSERT_EQ(strips.size(), 8u);
  for (ResizeStrip* s : strips) EXPECT_TRUE(s->isVisible());
  // Maximised: the middle button restores and the edges no longer resize.
  win.titleStrip()->maximiseButton()->click();
  // The short wait lets the window-state change take effect before it is checked.
  QTest::qWait(50);
  ASSERT_TRUE(win.isMaximized());
  EXPECT_EQ(win.titleStrip()->maximiseButton()->toolTip(), QStringLiteral("Restore down"));
  for (ResizeStrip* s : strips) EXPECT_FALSE(s->isVisible());
  win.titleStrip()->maximiseButton()->click();
  QTest::qWait(50);
  EXPECT_FALSE(win.isMaximized());
  for (ResizeStrip* s : strips) EXPECT_TRUE(s->isVisible());
}

TEST_F(WindowTest, StartUpOrderAndLaunchFile) {
  std::vector<std::string> order;
  const QString path = copyOfSample(QStringLiteral("launch.vnproj"));
  StartupSeams seams;
  // Each seam records its name, so the order in which `start` calls them can be compared
  // afterwards.
  seams.registerHatchLibrary = [&] { order.push_back("hatch"); };
  seams.readSettingsAndProfile = [&] { order.push_back("settings"); };
  // The launch file is asked for only after the first job exists, so it can open into that job.
  seams.startupFile = [&]() -> std::optional<QString> {
    order.push_back("startup_file");
    // The first job exists by now.
    EXPECT_EQ(w->jobs().tabs().size(), 1u);
    return path;
  };
  seams.checkScheduledUpdate = [&] { order.push_back("update"); };
  MainWindow& win = window(seams);
  EXPECT_EQ(order, (std::vector<std::string>{"hatch", "settings", "startup_file", "update"}));
  EXPECT_EQ(win.jobs().filePath().value_or(""), path.toStdString());
  EXPECT_FALSE(win.jobs().dirty());
  EXPECT_TRUE(win.statusText().startsWith(QStringLiteral("Opened project launch.vnproj: 30 pt")))
      << win.statusText().toStdString();
  EXPECT_EQ(win.jobs().recentFiles().front().path, path.toStdString());
  // A later forwarded file does not displace the job on screen: it gets its own tab.
  win.openForwardedFile(copyOfSample(QStringLiteral("second.vnproj")));
  ASSERT_EQ(win.jobs().tabs().size(), 2u);
  EXPECT_EQ(win.jobs().filePathOf("job_1").value_or(""), path.toStdString());
}

TEST_F(WindowTest, LaunchFileFailuresAreSwallowed) {
  const QString bad = dir.path() + QStringLiteral("/bad.vnproj");
  QFile f(bad);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // This text is not valid JSON, so opening the project fails.
  f.write("{not json");
  f.close();
  StartupSeams seams;
  seams.startupFile = [&] { return std::optional<QString>(bad); };
  MainWindow& win = window(seams);
  EXPECT_EQ(win.jobs().tabs().size(), 1u);
  EXPECT_TRUE(win.jobs().job()->points.empty());
  EXPECT_TRUE(win.statusText().startsWith(QStringLiteral("Could not open project bad.vnproj: ")));

  // A throwing host command leaves the program on its first job.
  seams.startupFile = []() -> std::optional<QString> { throw std::runtime_error("host gone"); };
  MainWindow& again = window(seams);
  EXPECT_EQ(again.statusText(), QStringLiteral("No data \u2014 open a CSV or load the sample."));
  // An empty forwarded path opens nothing.
  again.openForwardedFile(QString());
  EXPECT_EQ(again.jobs().tabs().size(), 1u);
}

TEST_F(WindowTest, SnapshotBannerRestoreAndDismiss) {
  const auto opened = deserializeProject(readFile(SAMPLE).toStdString());
  // The store writes into the fixture's own `settings` and `large`, which the next window reads at
  // start-up.
  SnapshotStore store(settings, large);
  SnapshotHeadline h = headlineOf(opened.project, "2026-12-13T09:41:07.123Z");
  ASSERT_TRUE(store.write(serializeProject(opened.project, "2026-12-13T09:41:07.123Z"), h));

  MainWindow& win = window();
  ASSERT_TRUE(win.bannerVisible());
  // The headline carries the job name, its point count and the save time to the minute.
  EXPECT_EQ(win.bannerText(), QStringLiteral("Unsaved work found \u2014 <b>Sample \u2014 Lot 1 Smith Street</b> "
                                             "(30 pts, saved 2026-12-13 09:41)."));
  win.findChild<QPushButton*>(QStringLiteral("restoreButton"))->click();
  EXPECT_FALSE(win.bannerVisible());
  EXPECT_EQ(win.jobs().job()->points.size(), 30u);
  EXPECT_EQ(win.statusText(), QStringLiteral("Restored unsaved work from the autosave snapshot."));

  // Dismiss removes the snapshot: the next start offers nothing.
  ASSERT_TRUE(store.write(serializeProject(opened.project, ""), headlineOf(opened.project, "")));
  MainWindow& next = window();
  ASSERT_TRUE(next.bannerVisible());
  EXPECT_EQ(next.bannerText(),
            QStringLiteral("Unsaved work found \u2014 <b>Sample \u2014 Lot 1 Smith Street</b> (30 pts)."));
  next.findChild<QPushButton*>(QStringLiteral("dismissButton"))->click();
  EXPECT_FALSE(next.bannerVisible());
  // A third window finds no snapshot, because Dismiss removed it.
  EXPECT_FALSE(window().bannerVisible());
}

TEST_F(WindowTest, DirtyParkedTabHoldsTheClose) {
  MainWindow& win = window();
  win.show();
  ASSERT_TRUE(win.loadSample());  // unsaved work in job_1
  // job_1 holds the sample's unsaved work and is parked behind a new clean job. The close prompt
  // must still fire because `anyDirty` covers every tab.
  win.newAction->trigger();       // job_1 is parked, the active job is clean
  ASSERT_FALSE(win.jobs().dirty());
  ASSERT_TRUE(win.jobs().anyDirty());
  // A parked tab with unsaved changes gets a trailing dot in its text and a tooltip that says so.
  EXPECT_EQ(tabTexts(), (QStringList{QStringLiteral("Sample \u2014 Lot 1 Smith Street  \u25CF"), QStringLiteral("Untitled 2")}));
  EXPECT_EQ(win.tabStrip()->bar()->tabToolTip(0), QStringLiteral("Sample \u2014 Lot 1 Smith Street \u2014 unsaved changes"));

  // Each close asks once and takes the next scripted answer. Cancel and a dismissed dialog both
  // keep the window open, and only "Close without saving" lets it close.
  choices.answers = {std::string("Cancel")};
  EXPECT_FALSE(win.close());
  EXPECT_TRUE(win.isVisible());
  ASSERT_EQ(choices.asked.size(), 1u);
  EXPECT_EQ(choices.asked[0], "You have unsaved changes in one or more jobs. Close the program without saving?");
  EXPECT_EQ(choices.buttons[0].back(), "Close without saving");
  choices.answers = {std::nullopt};  // dismissed
  EXPECT_FALSE(win.close());
  choices.answers = {std::string("Close without saving")};
  EXPECT_TRUE(win.close());
}

TEST_F(WindowTest, CleanJobsCloseAtOnce) {
  MainWindow& win = window();
  win.show();
  win.newAction->trigger();
  EXPECT_TRUE(win.close());
  EXPECT_TRUE(choices.asked.empty());
}

TEST_F(WindowTest, SaveFallsBackToSaveAsWhenTheWriteFails) {
  MainWindow& win = window();
  const QString path = copyOfSample(QStringLiteral("gone/job.vnproj"));
  ASSERT_TRUE(win.router().openByPath(path));
  ASSERT_TRUE(win.jobs().renameActive("Lot 1 revised"));
  // With its folder gone, the job's file can no longer be written. Save must then fall back to
  // Save As.
  ASSERT_TRUE(QDir(dir.path() + QStringLiteral("/gone")).removeRecursively());  // the file's folder is gone
  const QString elsewhere = dir.path() + QStringLiteral("/elsewhere.vnproj");
  fileDialogs.saves = {elsewhere};
  spy->clear();
  win.saveAction->trigger();
  const auto st = statuses();
  ASSERT_GE(st.size(), 2u);
  EXPECT_EQ(st[0], QStringLiteral("Couldn't write to the current file \u2014 choose a location."));
  EXPECT_EQ(st.back(), QStringLiteral("Saved elsewhere.vnproj (30 pt, 3 string, 2 layer)."))
      << st.back().toStdString();
  // The Save As dialog proposes the job's current name plus `.vnproj`.
  EXPECT_EQ(fileDialogs.offered, std::vector<QString>{QStringLiteral("Lot 1 revised.vnproj")});
  EXPECT_EQ(win.jobs().filePath().value_or(""), elsewhere.toStdString());
  EXPECT_FALSE(win.jobs().dirty());
  EXPECT_EQ(deserializeProject(readFile(elsewhere).toStdString()).project.name.view(), "Lot 1 revised");

  // A Save As that is cancelled or cannot write leaves the job unsaved.
  win.jobs().renameActive("Again");
  // The `missing` folder does not exist, so this Save As cannot write. The path stays at the
  // previous save and the job stays dirty.
  fileDialogs.saves = {dir.path() + QStringLiteral("/missing/x.vnproj")};
  win.saveAsAction->trigger();
  EXPECT_EQ(win.statusText(), QStringLiteral("Couldn't write x.vnproj \u2014 the job is still marked unsaved."));
  EXPECT_TRUE(win.jobs().dirty());
  EXPECT_EQ(win.jobs().filePath().value_or(""), elsewhere.toStdString());
}

TEST_F(WindowTest, CloseSeveralStopsAtACancelledSave) {
  MainWindow& win = window();
  ASSERT_TRUE(win.loadSample());
  win.newAction->trigger();
  ASSERT_TRUE(win.loadSample());
  ASSERT_EQ(win.jobs().tabs().size(), 2u);
  const QString first = dir.path() + QStringLiteral("/first.vnproj");
  // One question covers both dirty jobs. Answering Save saves them in turn: the first goes to
  // `first.vnproj`, and the second dialog is cancelled.
  choices.answers = {std::string("Save")};
  fileDialogs.saves = {first, std::nullopt};  // the second save is cancelled
  spy->clear();
  EXPECT_FALSE(win.jobs().closeAll());
  // `closeAll` works on the jobs alone, so the window is refreshed before the tab bar is checked.
  win.refresh();
  ASSERT_EQ(choices.asked.size(), 1u);
  EXPECT_EQ(choices.asked[0], "2 of these jobs have unsaved changes. Save before closing?");
  EXPECT_EQ(choices.buttons[0], (std::vector<std::string>{"Cancel", "Don't save", "Save"}));
  EXPECT_EQ(win.statusText(), QStringLiteral("Close cancelled \u2014 a save was cancelled."));
  EXPECT_EQ(win.jobs().tabs().size(), 2u);  // nothing closed
  EXPECT_EQ(win.tabStrip()->bar()->count(), 2);
  // The first save did happen, and its file holds the same project as the sample even though the
  // close was abandoned.
  EXPECT_EQ(canonical(readFile(first)), canonical(readFile(SAMPLE)));
}

TEST_F(WindowTest, TheCanvasShowsTheActiveJobAndKeepsEachTabsView) {
  MainWindow& win = window();
  PlanCanvas* canvas = win.canvas();
  ASSERT_NE(canvas, nullptr);
  ASSERT_TRUE(win.loadSample());
  QCoreApplication::processEvents();
  // Opening fits the sample: its points lie inside the fitted rectangle.
  ASSERT_TRUE(canvas->fitBounds());
  EXPECT_EQ(canvas->job(), win.jobs().job());
  const Point& first = win.jobs().job()->points[0];
  EXPECT_GE(first.n, canvas->fitBounds()->minN);
  EXPECT_LE(first.n, canvas->fitBounds()->maxN);
  // A zoom of 1 is the freshly fitted view.
  EXPECT_EQ(canvas->zoom(), 1);

  // A wheel step of 120 angle units (one notch) over the canvas changes the zoom away from the
  // fitted value.
  QWheelEvent in(QPointF(100, 100), canvas->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 120), Qt::NoButton,
                 Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(canvas, &in);
  const TabView sampleView = canvas->currentView();
  ASSERT_NE(sampleView.zoom, 1);
  const QString sampleTab = QString::fromStdString(win.jobs().activeId());

  // A new job in its own tab is fitted afresh; going back shows the sample as it was left.
  win.newAction->trigger();
  QCoreApplication::processEvents();
  ASSERT_NE(QString::fromStdString(win.jobs().activeId()), sampleTab);
  EXPECT_EQ(canvas->job(), win.jobs().job());
  EXPECT_EQ(canvas->zoom(), 1);
  // The tab strip's signal reactivates the sample tab, and the canvas must restore that tab's
  // stored view unchanged.
  emit win.tabStrip()->activateRequested(sampleTab);
  QCoreApplication::processEvents();
  EXPECT_EQ(canvas->currentView(), sampleView);
}

TEST_F(WindowTest, SmokeOpenSampleAndSaveElsewhere) {
  MainWindow& win = window();
  win.show();
  win.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&win));
  ASSERT_TRUE(win.loadSample());
  EXPECT_EQ(win.statusText(),
            QStringLiteral("Opened project sample.vnproj: 30 pt(s), 3 string(s), 2 layer(s)."));
  EXPECT_TRUE(win.summaryText().contains(QStringLiteral("Sample \u2014 Lot 1 Smith Street")));
  EXPECT_FALSE(win.bannerVisible());
  const QString out = dir.path() + QStringLiteral("/saved.vnproj");
  fileDialogs.saves = {out};
  // The job has no file yet, so Ctrl+S opens the save dialog. The dialog proposes a name made from
  // the job name.
  QTest::keyClick(&win, Qt::Key_S, Qt::ControlModifier);  // no file yet: Save is Save As
  ASSERT_EQ(fileDialogs.offered.size(), 1u);
  EXPECT_EQ(fileDialogs.offered[0], QStringLiteral("Sample \u2014 Lot 1 Smith Street.vnproj"));
  EXPECT_EQ(canonical(readFile(out)), canonical(readFile(SAMPLE)));
  EXPECT_FALSE(win.jobs().dirty());
  // Undo (Ctrl+Z) takes the job back to empty and makes it dirty; redo (Ctrl+Y) returns to the save.
  QTest::keyClick(&win, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(win.jobs().job()->points.empty());
  QTest::keyClick(&win, Qt::Key_Y, Qt::ControlModifier);
  EXPECT_FALSE(win.jobs().dirty());
  QTest::keyClick(&win, Qt::Key_Z, Qt::ControlModifier);
  // Ctrl+Shift+Z redoes just as Ctrl+Y does.
  QTest::keyClick(&win, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(win.jobs().dirty());
  EXPECT_EQ(win.jobs().job()->points.size(), 30u);
}

TEST_F(WindowTest, DropOpensANewTabOverWork) {
  MainWindow& win = window();
  const QString path = copyOfSample(QStringLiteral("drop.vnproj"));
  // A pristine job is reused.
  ASSERT_TRUE(win.router().openDropped(path));
  EXPECT_EQ(win.jobs().tabs().size(), 1u);
  // Over work, the drop gets a tab of its own.
  ASSERT_TRUE(win.router().openDropped(path));
  EXPECT_EQ(win.jobs().tabs().size(), 2u);
  // A file the program cannot read yet changes nothing.
  const QString other = dir.path() + QStringLiteral("/plan.dwg");
  // An empty `.dwg` file is enough, because the refusal shown comes without reading any drawing
  // content.
  QFile(other).open(QIODevice::WriteOnly);
  EXPECT_FALSE(win.router().openDropped(other));
  EXPECT_TRUE(win.statusText().startsWith(QStringLiteral("Can't read plan.dwg directly")));
  EXPECT_EQ(win.jobs().tabs().size(), 2u);
}

TEST_F(WindowTest, RecentFilesWithPinsInTheOpenMenu) {
  MainWindow& win = window();
  const QString a = copyOfSample(QStringLiteral("a.vnproj")), b = copyOfSample(QStringLiteral("b.vnproj"));
  ASSERT_TRUE(win.router().openByPath(a));
  win.jobs().togglePinForTab(win.jobs().activeId());
  EXPECT_EQ(win.statusText(), QStringLiteral("Pinned \u201CSample \u2014 Lot 1 Smith Street\u201D \u2014 it stays at the top of Open."));
  win.newAction->trigger();
  ASSERT_TRUE(win.router().openByPath(b));
  // The Open menu is rebuilt when it is about to show, so the signal is emitted by hand.
  // Separators carry the section titles and are marked with a leading bar in the joined text.
  emit win.openMenu()->aboutToShow();
  QStringList texts;
  for (QAction* act : win.openMenu()->actions()) texts << (act->isSeparator() ? QStringLiteral("|") + act->text() : act->text());
  const QString joined = texts.join(u',');
  EXPECT_TRUE(joined.contains(QStringLiteral("|Pinned,a.vnproj,|Recent,b.vnproj"))) << joined.toStdString();
  EXPECT_TRUE(joined.contains(QStringLiteral("Load sample")));
}

TEST_F(WindowTest, InlineRenameWaitsForASecondClick) {
  MainWindow& win = window();
  win.show();
  QTabBar* bar = win.tabStrip()->bar();
  const QPoint at = bar->tabRect(0).center();
  // A double-click on the active tab starts nothing.
  QTest::mouseDClick(bar, Qt::LeftButton, {}, at);
  // After the double-click and the wait, no editor may appear.
  QTest::qWait(450);
  EXPECT_EQ(win.tabStrip()->renameEditor(), nullptr);
  // A single click on the active tab opens the editor after the wait.
  QTest::mouseClick(bar, Qt::LeftButton, {}, at);
  // The editor is not open straight after a single click; it appears only after the wait.
  EXPECT_EQ(win.tabStrip()->renameEditor(), nullptr);
  QTest::qWait(450);
  QLineEdit* ed = win.tabStrip()->renameEditor();
  ASSERT_NE(ed, nullptr);
  // Surrounding spaces are trimmed from the new name. The renamed job then counts as unsaved, as
  // the dot in the tab text shows.
  ed->setText(QStringLiteral("  Boundary  "));
  QTest::keyClick(ed, Qt::Key_Return);
  EXPECT_EQ(win.jobs().job()->name.view(), "Boundary");
  EXPECT_EQ(win.tabStrip()->bar()->tabText(0), QStringLiteral("Boundary  \u25CF"));
  // Escape abandons.
  win.tabStrip()->beginRename();
  ed = win.tabStrip()->renameEditor();
  ASSERT_NE(ed, nullptr);
  ed->setText(QStringLiteral("Other"));
  QTest::keyClick(ed, Qt::Key_Escape);
  EXPECT_EQ(win.jobs().job()->name.view(), "Boundary");
}

TEST_F(WindowTest, DraggedTabTakesTheTargetsSlot) {
  MainWindow& win = window();
  win.newAction->trigger();
  win.newAction->trigger();
  // Returns the job ids in the job list's tab order, which must follow the tab bar's moves.
  auto order = [&] {
    std::vector<std::string> ids;
    for (const JobTab& t : win.jobs().tabs()) ids.push_back(t.id);
    return ids;
  };
  ASSERT_EQ(order(), (std::vector<std::string>{"job_1", "job_2", "job_3"}));
  win.tabStrip()->bar()->moveTab(0, 2);  // what a drag of the first tab onto the last one does
  EXPECT_EQ(order(), (std::vector<std::string>{"job_2", "job_3", "job_1"}));
  win.tabStrip()->bar()->moveTab(2, 1);
  EXPECT_EQ(order(), (std::vector<std::string>{"job_2", "job_1", "job_3"}));
  // After a refresh, the tab bar's ids must match the reordered job list.
  win.refresh();
  EXPECT_EQ(win.tabStrip()->idAt(1), QStringLiteral("job_1"));
  // Closing the active tab through its close button leaves the others.
  emit win.tabStrip()->bar()->tabCloseRequested(win.tabStrip()->indexOf(QStringLiteral("job_3")));
  EXPECT_EQ(order(), (std::vector<std::string>{"job_2", "job_1"}));
  EXPECT_EQ(win.tabStrip()->bar()->count(), 2);
}

TEST_F(WindowTest, TabMenuEntries) {
  MainWindow& win = window();
  // On a single fresh job with no file, every listed entry except New is disabled.
  QMenu* m = win.tabMenu(QStringLiteral("job_1"));
  std::map<QString, bool> enabled;
  for (QAction* a : m->actions())
    if (!a->isSeparator()) enabled[a->text()] = a->isEnabled();
  EXPECT_TRUE(enabled.at(QStringLiteral("New")));
  EXPECT_FALSE(enabled.at(QStringLiteral("Recent files")));
  EXPECT_FALSE(enabled.at(QStringLiteral("Close tabs to the left")));
  EXPECT_FALSE(enabled.at(QStringLiteral("Close all but this")));
  EXPECT_FALSE(enabled.at(QStringLiteral("Open folder")));
  EXPECT_FALSE(enabled.at(QStringLiteral("Pin to Open list")));
  EXPECT_FALSE(enabled.at(QStringLiteral("Compare beside")));
  EXPECT_FALSE(enabled.at(QStringLiteral("Save all")));
  // The caller owns the returned menu and deletes it.
  delete m;
}

}  // namespace
}  // namespace varnel
