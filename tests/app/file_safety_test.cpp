// Never losing work, through the real window: the crash snapshot survives a relaunch with a file
// until it is answered, Open never replaces unsaved work, Enter on a prompt never gives work up, a
// file forwarded during start-up is not dropped, and the desktop reads files as the command line does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/main_window.h"
#include "app/qt_dialogs.h"
#include "fakes.h"
#include "model/project_file.h"
#include "store/job_ops.h"
#include "store/snapshot.h"

namespace varnel {
namespace {

using test::ScriptedChoices;
using test::ScriptedFileDialogs;

const QString SAMPLE = QStringLiteral(VARNEL_SOURCE_DIR "/assets/sample.vnproj");

class StepClock final : public Clock {
 public:
  std::int64_t now = 1'765'000'000'000;
  std::int64_t nowMs() const override { return now; }
};

Job withPoints(const Job& j, int count) {
  Project p = *j;
  for (int i = 0; i < count; ++i) {
    Point q;
    std::string id = "Q";
    id += std::to_string(p.points.size() + 1);
    q.pt = Str(id);
    q.n = 6250000 + i;
    q.e = 334000 + i;
    p.points = p.points.push_back(q);
  }
  return makeJob(std::move(p));
}

class FileSafety : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  MainWindow& window(Dialogs& dialogs, const StartupSeams& seams = {}) {
    w.reset();
    w = std::make_unique<MainWindow>(AppServices{settings, large, fileDialogs, dialogs, clock, {}});
    w->start(seams);
    return *w;
  }
  MainWindow& window(const StartupSeams& seams = {}) { return window(choices, seams); }
  QString copyOfSample(const QString& name) {
    const QString path = dir.path() + u'/' + name;
    QFile::copy(SAMPLE, path);
    return path;
  }
  QString writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = dir.path() + u'/' + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  // Lets the change settle and the snapshot's wait pass, then writes it.
  bool autosaveNow() {
    QCoreApplication::processEvents();
    clock.now += Autosave::DELAY_MS;
    return w->jobs().autosave().poll();
  }

  QTemporaryDir dir;
  StepClock clock;
  MemoryStore settings, large;
  ScriptedFileDialogs fileDialogs;
  ScriptedChoices choices;
  std::unique_ptr<MainWindow> w;
};

TEST_F(FileSafety, CrashThenRelaunchWithAFileKeepsTheSnapshotOffered) {
  // The run that crashed: unsaved work, snapshotted.
  window();
  w->jobs().renameActive("Boundary pegout");
  w->jobs().store().loadJob(withPoints(w->jobs().job(), 12));
  ASSERT_TRUE(autosaveNow());
  w.reset();  // the crash: nothing saved

  // Relaunch with a file on the command line.
  const QString launched = copyOfSample(QStringLiteral("launched.vnproj"));
  StartupSeams seams;
  seams.startupFile = [&] { return std::optional<QString>(launched); };
  MainWindow& win = window(seams);
  ASSERT_TRUE(win.jobs().snapshotOffer());
  EXPECT_FALSE(win.bannerVisible());  // the launched job is on screen
  // Time passes and the launched job is edited: its snapshots go beside the offer.
  EXPECT_FALSE(autosaveNow());  // opened clean: nothing to snapshot
  win.jobs().renameActive("Sample edited");
  EXPECT_TRUE(autosaveNow());
  ASSERT_TRUE(win.jobs().snapshotOffer());
  EXPECT_EQ(win.jobs().snapshotOffer()->name, "Boundary pegout");

  // Restore from the tab menu: the offered job comes back in its own tab.
  QMenu* menu = win.tabMenu(QString::fromStdString(win.jobs().activeId()));
  QAction* restore = nullptr;
  for (QAction* a : menu->actions())
    if (a->text() == QStringLiteral("Restore last session")) restore = a;
  ASSERT_TRUE(restore);
  ASSERT_TRUE(restore->isEnabled());
  restore->trigger();
  EXPECT_EQ(win.statusText(), QStringLiteral("Restored unsaved work from the autosave snapshot."));
  EXPECT_EQ(win.jobs().job()->name, "Boundary pegout");
  EXPECT_EQ(win.jobs().job()->points.size(), 12u);
  EXPECT_EQ(win.jobs().tabs().size(), 2u);
  EXPECT_EQ(win.jobs().projectOf("job_1")->name, "Sample edited");
}

TEST_F(FileSafety, OpenOverUnsavedWorkOpensANewTab) {
  MainWindow& win = window();
  ASSERT_TRUE(win.loadSample());  // unsaved work
  const QString a = copyOfSample(QStringLiteral("a.vnproj"));
  fileDialogs.opens = {a};
  win.openAction->trigger();
  ASSERT_EQ(win.jobs().tabs().size(), 2u);
  EXPECT_TRUE(win.jobs().tabDirty("job_1"));
  EXPECT_EQ(win.jobs().filePath().value_or(""), a.toStdString());
  // A recent entry over a clean job reuses the tab; over unsaved work it gets its own.
  win.openRecent(a);
  EXPECT_EQ(win.jobs().tabs().size(), 2u);
  win.jobs().renameActive("Edited");
  win.openRecent(a);
  EXPECT_EQ(win.jobs().tabs().size(), 3u);
  EXPECT_EQ(win.jobs().projectOf("job_2")->name, "Edited");
  // A file that fails to open opens no tab at all.
  const QString bad = writeFile(QStringLiteral("bad.vnproj"), "{oops");
  win.jobs().renameActive("Edited again");
  win.openRecent(bad);
  EXPECT_EQ(win.jobs().tabs().size(), 3u);
}

// Presses Enter on the first message box that appears, and remembers its default button.
struct EnterPresser {
  QString defaultLabel;
  bool pressed = false;
  void arm() {
    QTimer::singleShot(0, [this] {
      for (int i = 0; i < 200 && !QApplication::activeModalWidget(); ++i) QTest::qWait(10);
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      if (box->defaultButton()) defaultLabel = box->defaultButton()->text();
      QPointer<QMessageBox> guard(box);
      QTest::keyClick(box, Qt::Key_Return);
      pressed = true;
      // Enter that presses nothing leaves the question open: answer it by closing the box.
      QTimer::singleShot(50, [guard] {
        if (guard && guard->isVisible()) guard->reject();
      });
    });
  }
};

TEST_F(FileSafety, EnterOnEveryPromptKeepsTheWork) {
  QtDialogs real;
  MainWindow& win = window(real);
  real.setParent(&win);
  win.show();
  ASSERT_TRUE(win.loadSample());

  // The quit prompt: Enter is Cancel, the window stays.
  EnterPresser quit;
  quit.arm();
  EXPECT_FALSE(win.close());
  EXPECT_TRUE(quit.pressed);
  EXPECT_EQ(quit.defaultLabel, QStringLiteral("Cancel"));
  EXPECT_TRUE(win.isVisible());

  // Closing a dirty tab: Enter is Save (here cancelled in its dialog), the tab stays.
  EnterPresser tab;
  tab.arm();
  EXPECT_FALSE(win.jobs().closeTab(win.jobs().activeId()));
  EXPECT_EQ(tab.defaultLabel, QStringLiteral("Save"));
  EXPECT_EQ(win.jobs().tabs().size(), 1u);
  EXPECT_TRUE(win.jobs().dirty());

  // Closing several: the same.
  win.newAction->trigger();
  EnterPresser several;
  several.arm();
  EXPECT_FALSE(win.jobs().closeAll());
  EXPECT_EQ(several.defaultLabel, QStringLiteral("Save"));
  EXPECT_EQ(win.jobs().tabs().size(), 2u);

  // Any other question the program may ask: never a destructive default.
  for (const std::vector<std::string>& buttons :
       {std::vector<std::string>{"Discard", "Overwrite"}, std::vector<std::string>{"Replace", "Cancel"}}) {
    EnterPresser other;
    other.arm();
    const auto answer = real.choice("Question?", buttons);
    EXPECT_TRUE(!answer || *answer == "Cancel") << buttons.front();
  }
}

TEST_F(FileSafety, AFileForwardedDuringStartUpIsOpenedAfterIt) {
  const QString a = copyOfSample(QStringLiteral("forwarded.vnproj"));
  StartupSeams seams;
  // The first-run profile dialog is open when a second launch forwards its file.
  seams.readSettingsAndProfile = [&] { w->openForwardedFile(a); };
  seams.newJobDefaults = [] { return NewJobDefaults{"EPSG:7855", "A. Surveyor", "S123"}; };
  w = std::make_unique<MainWindow>(AppServices{settings, large, fileDialogs, choices, clock, {}});
  w->start(seams);
  EXPECT_EQ(w->jobs().filePath().value_or(""), a.toStdString());
  // New jobs take the settings' coordinate system and the profile's surveyor.
  w->newAction->trigger();
  EXPECT_EQ(w->jobs().job()->crs.view(), "EPSG:7855");
  ASSERT_TRUE(w->jobs().job()->planMeta);
  EXPECT_EQ(w->jobs().job()->planMeta->surveyor.view(), "A. Surveyor");
}

// The desktop refuses and accepts exactly what the command line does: a project file that is not
// UTF-8 is refused, not opened with replacement characters.
TEST_F(FileSafety, ProjectBytesAreReadAsTheCommandLineReadsThem) {
  MainWindow& win = window();
  const QString bad = writeFile(QStringLiteral("latin1.vnproj"),
                                "{\"schemaVersion\": 59, \"name\": \"Gr\xfcn\", \"points\": [], \"strings\": [], "
                                "\"layers\": []}");
  EXPECT_FALSE(win.router().openByPath(bad));
  EXPECT_EQ(win.statusText(),
            QStringLiteral("Could not open project latin1.vnproj: Not a valid project file (could not parse JSON)."));
  EXPECT_TRUE(win.jobs().job()->points.empty());
  const QString good = writeFile(QStringLiteral("utf8.vnproj"),
                                 "{\"schemaVersion\": 59, \"name\": \"Gr\xc3\xbcn\", \"points\": [], \"strings\": [], "
                                 "\"layers\": []}");
  EXPECT_TRUE(win.router().openByPath(good));
  EXPECT_EQ(win.jobs().job()->name.view(), "Gr\xc3\xbcn");
}

}  // namespace
}  // namespace varnel
