// The settings, profile and transfer windows, DWG through a fake converter, and update re-offers,
// in the real window (offscreen).
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "../host/fake_converter.h"
#include "app/host_ui.h"
#include "app/import_actions.h"
#include "app/main_window.h"
#include "app/plan_canvas.h"
#include "app/settings_ui.h"
#include "fakes.h"
#include "geom/display.h"

namespace varnel {
namespace {

using test::ScriptedChoices;
using test::ScriptedFileDialogs;

// Fixture that builds the real MainWindow on in-memory stores with scripted file and choice
// dialogs, and installs a SettingsController whose dialogs run synchronously through onDialog
// instead of a modal loop, recording each dialog's title in shown.
class SettingsUiTest : public ::testing::Test {
 protected:
  // Every file the tests write lives in dir, so an invalid temporary directory would make every
  // later step meaningless.
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  // The display format is process-wide state that the settings window changes (distance decimals,
  // angle format); putting it back after each test stops one test's readouts leaking into the
  // next.
  void TearDown() override { setDisplayFormat(3, AreaUnit::autoUnit, AngleFormat::dms, 0); }
  // The window with the settings controller installed; dialogs run through `onDialog`.
  MainWindow& start() {
    w = std::make_unique<MainWindow>(AppServices{settings, large, fileDialogs, choices, systemClock(), {}});
    prefs = new SettingsController(*w, settings, fileDialogs, choices);
    // Stands in for exec(): it records the title, optionally saves a screenshot, lets the test
    // drive the controls through onDialog, then returns 0 as the dialog's result whatever was
    // clicked.
    prefs->runDialog = [this](QDialog& d) {
      shown.push_back(d.windowTitle());
      // VARNEL_SCREENSHOT_DIR: keep a picture of each window as it opens, for looking at.
      if (const QString shots = qEnvironmentVariable("VARNEL_SCREENSHOT_DIR"); !shots.isEmpty()) {
        // adjustSize first so the picture has the size the layout asks for, since the dialog is
        // never shown.
        d.adjustSize();
        d.grab().save(shots + u'/' + d.objectName() + QStringLiteral(".png"));
      }
      if (onDialog) onDialog(d);
      return 0;
    };
    // install comes before start, so the seams already carry the controller's hooks when the
    // window starts and offers the first-run dialog.
    prefs->install(seams);
    w->start(seams);
    return *w;
  }
  // Writes bytes to a file in the temporary directory and returns its path; an open failure is
  // reported but the path is still returned.
  QString write(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  template <class T>
  static T* child(QDialog& d, const char* name) {
    T* c = d.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  // Selects by item data rather than shown text, and emits activated by hand because
  // setCurrentIndex never emits it; only a user's choice does.
  static void choose(QComboBox* box, const QString& value) {
    const int i = box->findData(value);
    // An ASSERT inside a void helper returns from the helper only; the calling test keeps running.
    ASSERT_GE(i, 0) << value.toStdString();
    box->setCurrentIndex(i);
    emit box->activated(i);
  }
  // setText does not emit editingFinished, so it is emitted by hand to commit the value as if the
  // user had left the field.
  static void type(QLineEdit* e, const QString& text) {
    e->setText(text);
    emit e->editingFinished();
  }

  QTemporaryDir dir;
  MemoryStore settings, large;
  ScriptedFileDialogs fileDialogs;
  ScriptedChoices choices;
  StartupSeams seams;
  std::unique_ptr<MainWindow> w;
  SettingsController* prefs = nullptr;
  std::vector<QString> shown;
  std::function<void(QDialog&)> onDialog;
};

TEST_F(SettingsUiTest, FirstRunProfileDialogOpensOnceAndFillsNewJobs) {
  // A default CRS is stored but profile setup is not marked done, which is what makes the
  // first-run dialog appear.
  settings.set(SETTINGS_KEY, R"({"defaultCrs":"EPSG:28355"})");
  // textEdited fires only on user edits, never on setText, so each field emits it by hand for the
  // dialog to take the typed value.
  onDialog = [](QDialog& d) {
    ASSERT_EQ(d.windowTitle(), QStringLiteral("Welcome \u2014 set up your profile"));
    EXPECT_EQ(child<QPushButton>(d, "secondaryButton")->text(), QStringLiteral("Skip for now"));
    EXPECT_EQ(child<QPushButton>(d, "primaryButton")->text(), QStringLiteral("Save & continue"));
    QLineEdit* name = child<QLineEdit>(d, "surveyorName");
    name->setText(QStringLiteral("Jane Surveyor"));
    emit name->textEdited(name->text());
    QLineEdit* reg = child<QLineEdit>(d, "regNo");
    reg->setText(QStringLiteral("SU001234"));
    emit reg->textEdited(reg->text());
  };
  MainWindow& win = start();
  // The offer is queued rather than shown inside start(); one processEvents pass shows it exactly
  // once.
  EXPECT_TRUE(shown.empty());  // offered once the window is up
  QCoreApplication::processEvents();
  EXPECT_EQ(shown.size(), 1u);
  // runDialog returns 0 without any button being clicked, yet setup is marked done and the typed
  // name is already stored.
  EXPECT_TRUE(profileSetupDone(settings));
  EXPECT_EQ(loadProfile(settings).surveyorName, "Jane Surveyor");
  // The first job keeps the built-in system; New job takes the settings' and the profile's.
  EXPECT_EQ(win.jobs().job()->crs.view(), "EPSG:7856");
  EXPECT_FALSE(win.jobs().job()->planMeta);
  win.newAction->trigger();
  EXPECT_EQ(win.jobs().job()->crs.view(), "EPSG:28355");
  ASSERT_TRUE(win.jobs().job()->planMeta);
  EXPECT_EQ(win.jobs().job()->planMeta->surveyor.view(), "Jane Surveyor");
  EXPECT_EQ(win.jobs().job()->planMeta->surveyorId.view(), "SU001234");
  // A new job filled from settings and profile does not count as unsaved.
  EXPECT_FALSE(win.jobs().dirty());

  // A second start on the same store: no dialog.
  shown.clear();
  // The old window is destroyed first, so the second start sees only what the first left in the
  // shared settings store.
  w.reset();
  start();
  QCoreApplication::processEvents();
  EXPECT_TRUE(shown.empty());
}

TEST_F(SettingsUiTest, SettingsWindowChangesApplyAtOnceAndRefuseBadNumbers) {
  markProfileSetupDone(settings);
  // 22.5 is a polar step no list offers, and 0.005 is the stored text height the bad inputs below
  // must leave untouched.
  settings.set(SETTINGS_KEY, R"({"polarStep":22.5,"textHeight":0.005})");
  MainWindow& win = start();
  // The Setup menu exists once install() has run.
  ASSERT_NE(prefs->setupMenu(), nullptr);
  onDialog = [&](QDialog& d) {
    // A stored value no list offers is shown and kept.
    QComboBox* polar = child<QComboBox>(d, "polarStep");
    EXPECT_EQ(polar->currentText(), QStringLiteral("22.5\u00b0"));
    // The readouts follow the distance precision at once.
    choose(child<QComboBox>(d, "distanceDecimals"), QStringLiteral("1"));
    EXPECT_EQ(fmtDist(12.3456), "12.3");
    choose(child<QComboBox>(d, "angleFormat"), QStringLiteral("decimal"));
    auto* height = child<QLineEdit>(d, "textHeight");
    EXPECT_EQ(height->text(), QStringLiteral("0.005"));
    // Overflow to infinity, non-numbers, a too-small value, a negative, NaN and infinity are each
    // refused: the store keeps 0.005 and the field shows it again.
    for (const char* bad : {"1e999", "abc", "0.001", "-1", "nan", "inf"}) {
      type(height, QString::fromLatin1(bad));
      EXPECT_EQ(loadSettings(settings).textHeight, 0.005) << bad;
      EXPECT_EQ(height->text(), QStringLiteral("0.005")) << bad;
    }
    // An accepted value reaches both the stored settings and the controller's working copy
    // straight away.
    type(height, QStringLiteral("3.5"));
    EXPECT_EQ(loadSettings(settings).textHeight, 3.5);
    EXPECT_EQ(prefs->working().textHeight, 3.5);
    type(child<QLineEdit>(d, "labelSize"), QStringLiteral("5"));  // below the minimum of 6
    EXPECT_EQ(loadSettings(settings).labelSize, 11);
    // Spaces are trimmed and a bare number is given the EPSG prefix: " 3308 " is stored as
    // "EPSG:3308".
    type(child<QLineEdit>(d, "customCrs"), QStringLiteral(" 3308 "));
    EXPECT_EQ(loadSettings(settings).defaultCrs, "EPSG:3308");
    // setChecked emits toggled, so autosave on the open job is switched off with no further step.
    child<QCheckBox>(d, "autosave")->setChecked(false);
    EXPECT_FALSE(win.jobs().autosave().enabled());
    // A blink setting of "0" turns selection blinking off in the canvas display straight away.
    choose(child<QComboBox>(d, "blinkSelection"), QStringLiteral("0"));
    EXPECT_FALSE(win.canvas()->display().blinkSelection);
  };
  // openSettings returns once runDialog does, so the checks below read what the dialog left in the
  // store.
  prefs->openSettings();
  const AppSettings s = loadSettings(settings);
  EXPECT_EQ(s.distanceDecimals, 1);
  EXPECT_EQ(s.angleFormat, "decimal");
  EXPECT_EQ(s.polarStep, 22.5);
  EXPECT_FALSE(s.autosave);
  // The process-wide angle format follows the stored "decimal" choice.
  EXPECT_EQ(displayFormat().angleFormat, AngleFormat::decimal);

  // Reset to defaults.
  onDialog = [&](QDialog& d) { child<QPushButton>(d, "resetButton")->click(); };
  // Reset writes the default AppSettings and the display goes back to 3 decimals, so 12.3456
  // prints as "12.346".
  prefs->openSettings();
  EXPECT_EQ(loadSettings(settings), AppSettings{});
  EXPECT_EQ(fmtDist(12.3456), "12.346");
}

TEST_F(SettingsUiTest, ThemeButtonCyclesFrameAndPlanTogether) {
  markProfileSetupDone(settings);
  // Dark frame with a white plan, so the first click has to move the frame without moving the
  // plan.
  settings.set(SETTINGS_KEY, R"({"backgroundTheme":"dark","planBackground":"white"})");
  start();
  QToolButton* b = prefs->themeButton();
  ASSERT_NE(b, nullptr);
  // The tooltip names the current theme and the next one in the cycle.
  EXPECT_EQ(b->toolTip(), QStringLiteral("Theme: Dark \u2014 click for White"));
  // Dark to White sets frame and plan to "white" together; the next click moves the plan to
  // "cream".
  b->click();
  EXPECT_EQ(loadSettings(settings).backgroundTheme, "white");
  EXPECT_EQ(loadSettings(settings).planBackground, "white");
  EXPECT_EQ(b->toolTip(), QStringLiteral("Theme: White \u2014 click for Cream"));
  b->click();
  EXPECT_EQ(loadSettings(settings).planBackground, "cream");
  // An unknown theme name is described as Cream, whose next step is White.
  EXPECT_EQ(themeTooltip("purple"), QStringLiteral("Theme: Cream \u2014 click for White"));
}

TEST_F(SettingsUiTest, DeclinedImportSurvivesLaterChangesAndReloadKeepsTabs) {
  markProfileSetupDone(settings);
  MainWindow& win = start();
  // A second tab, so the reload further down can be seen to keep both.
  win.newAction->trigger();
  ASSERT_EQ(win.jobs().tabs().size(), 2u);
  // The bundle holds general settings and an autosave entry; the autosave entry is never written
  // to the store.
  const QString bundle = write(QStringLiteral("office.vnconfig"),
                               R"({"format":"varnel-settings","version":1,"settings":{
                                   "varnel.settings":{"distanceDecimals":1,"defaultCrs":"EPSG:7854"},
                                   "varnel.autosave":{"job":"x"}}})");
  // The file to open and the answer to the reload question are queued before the click that
  // consumes them.
  onDialog = [&](QDialog& d) {
    fileDialogs.opens.push_back(bundle);
    choices.answers.push_back(std::string("Not now"));
    child<QPushButton>(d, "importButton")->click();
    EXPECT_EQ(child<QLabel>(d, "transferNote")->text(),
              QStringLiteral("Settings imported \u2014 reload (or restart) to apply them."));
  };
  prefs->openTransfer();
  // The question lists each imported section by its label, not by its key.
  ASSERT_FALSE(choices.asked.empty());
  EXPECT_EQ(choices.asked.back(),
            "Imported settings:\n\u2022 General settings\n\nReload now to apply them? (Your current job is "
            "auto-saved and will be restored.)");
  EXPECT_FALSE(settings.get("varnel.autosave"));
  // Not applied yet, and a theme change does not put the old values back.
  EXPECT_EQ(prefs->settings().distanceDecimals, 3);
  // Changing the theme saves settings, yet the imported values stay in the store rather than being
  // overwritten by the unapplied in-memory copy.
  prefs->cycleTheme();
  EXPECT_EQ(loadSettings(settings).distanceDecimals, 1);
  EXPECT_EQ(loadSettings(settings).defaultCrs, "EPSG:7854");

  // Accepted: read again in place; both tabs stay.
  onDialog = [&](QDialog& d) {
    fileDialogs.opens.push_back(bundle);
    choices.answers.push_back(std::string("Reload"));
    child<QPushButton>(d, "importButton")->click();
  };
  // Accepting reloads settings in place: both tabs survive, and with 1 decimal 2.25 prints as
  // "2.3".
  prefs->openTransfer();
  EXPECT_EQ(win.jobs().tabs().size(), 2u);
  EXPECT_EQ(prefs->settings().distanceDecimals, 1);
  EXPECT_EQ(fmtDist(2.25), "2.3");
  win.newAction->trigger();
  // A job made after the reload takes the imported default CRS.
  EXPECT_EQ(win.jobs().job()->crs.view(), "EPSG:7854");
}

TEST_F(SettingsUiTest, TransferMessages) {
  markProfileSetupDone(settings);
  start();
  QString note;
  // Opens the transfer window, clicks the named button and returns the note's text; note is
  // captured by reference so its value is read after openTransfer returns.
  auto run = [&](const char* button) {
    onDialog = [&, button](QDialog& d) {
      child<QPushButton>(d, button)->click();
      note = child<QLabel>(d, "transferNote")->text();
    };
    prefs->openTransfer();
    return note;
  };
  // Whatever the window stored at start (bindings, snaps) goes too: nothing left to export.
  for (const std::string& k : presentSettingsKeys(settings)) settings.remove(k);
  // With the store emptied, export reports there is nothing to export.
  prefs->chooseExportKeys = [](const std::vector<std::string>&) { return std::nullopt; };
  EXPECT_EQ(run("exportButton"), QStringLiteral("There are no settings to export yet."));
  settings.set("varnel.osnaps", R"({"end":true})");
  settings.set(SETTINGS_KEY, R"({"distanceDecimals":2})");
  prefs->chooseExportKeys = [](const std::vector<std::string>&) { return std::nullopt; };
  // With sections present, a chooser returning nullopt means the export was cancelled.
  EXPECT_EQ(run("exportButton"), QStringLiteral("Settings export cancelled."));
  // An empty list differs from nullopt: it means the dialog was confirmed with nothing ticked.
  prefs->chooseExportKeys = [](const std::vector<std::string>&) { return std::vector<std::string>{}; };
  EXPECT_EQ(run("exportButton"), QStringLiteral("Tick at least one section to export."));
  // The chooser is given the present keys in this order, general settings before snaps, and here
  // exports them all.
  prefs->chooseExportKeys = [](const std::vector<std::string>& present) {
    EXPECT_EQ(present, (std::vector<std::string>{"varnel.settings", "varnel.osnaps"}));
    return present;
  };
  const QString out = dir.filePath("Varnel-settings.vnconfig");
  // The save path is queued for the file dialog; the name it offered is checked just after.
  fileDialogs.saves.push_back(out);
  EXPECT_EQ(run("exportButton"), QStringLiteral("Exported 2 settings sections to Varnel-settings.vnconfig"));
  EXPECT_EQ(fileDialogs.offered.back(), QStringLiteral("Varnel-settings.vnconfig"));
  QFile f(out);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The file is indented JSON whose first field is the format tag.
  EXPECT_TRUE(f.readAll().startsWith("{\n  \"format\": \"varnel-settings\""));

  // Three import failures, each with its own message: unparsable JSON, a different format tag, and
  // the right tag with no section it knows.
  fileDialogs.opens.push_back(write(QStringLiteral("bad.json"), "{oops"));
  EXPECT_EQ(run("importButton"), QStringLiteral("That isn't a valid settings file (couldn't read the JSON)."));
  fileDialogs.opens.push_back(write(QStringLiteral("other.json"), R"({"format":"other","settings":{}})"));
  EXPECT_EQ(run("importButton"), QStringLiteral("That isn't a Varnel settings file."));
  fileDialogs.opens.push_back(write(QStringLiteral("empty.vnconfig"), R"({"format":"varnel-settings","settings":{"x":1}})"));
  EXPECT_EQ(run("importButton"), QStringLiteral("That settings file had nothing to import."));
}

TEST_F(SettingsUiTest, ProfileImages) {
  markProfileSetupDone(settings);
  start();
  QImage img(8, 8, QImage::Format_RGB32);
  img.fill(Qt::red);
  QByteArray png;
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  const QString good = write(QStringLiteral("logo.png"), png);
  // Text with a .png name is refused for its content, not its extension.
  const QString text = write(QStringLiteral("notes.png"), "just some text, not a picture");
  // Valid PNG bytes padded past 1,500,000 bytes: readable, but over the size limit.
  const QString big = write(QStringLiteral("huge.png"), png + QByteArray(1'500'001, '\0'));
  EXPECT_EQ(loadProfileImage(text).error, QStringLiteral("Please choose an image file."));
  EXPECT_EQ(loadProfileImage(big).error, QStringLiteral("That image is too large \u2014 please use one under 1.5 MB."));
  EXPECT_EQ(loadProfileImage(dir.filePath("missing.png")).error, QStringLiteral("Couldn't read that image."));
  // An accepted image becomes a data URI holding the file's own bytes in base64.
  EXPECT_EQ(loadProfileImage(good).dataUri, "data:image/png;base64," + png.toBase64().toStdString());

  // The text file is refused first, with the note showing why and the button unchanged; the PNG
  // then stores a logo and relabels the button, and Remove empties the logo.
  onDialog = [&](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Your profile"));
    QPushButton* upload = child<QPushButton>(d, "logoUpload");
    EXPECT_EQ(upload->text(), QStringLiteral("Upload\u2026"));
    fileDialogs.opens.push_back(text);
    upload->click();
    EXPECT_EQ(child<QLabel>(d, "profileNote")->text(), QStringLiteral("Please choose an image file."));
    fileDialogs.opens.push_back(good);
    upload->click();
    EXPECT_EQ(upload->text(), QStringLiteral("Change\u2026"));
    EXPECT_TRUE(loadProfile(settings).logo.starts_with("data:image/png;base64,"));
    child<QPushButton>(d, "logoRemove")->click();
    EXPECT_EQ(loadProfile(settings).logo, "");
  };
  prefs->openProfile(false);
}

// ---- DWG through the fake converter ----

TEST_F(SettingsUiTest, DwgOpensThroughTheConverterAndKeepsItsPathInRecentFiles) {
  markProfileSetupDone(settings);
  MainWindow& win = start();
  std::vector<std::string> notices;
  // Notices are collected instead of shown, so nothing waits on a popup.
  win.imports().ui().showNotice = [&](const std::string& text) { notices.push_back(text); };
  // The fake converter goes under the name the app searches for; FAKE_LOG records its arguments,
  // and FAKE_MODE left unset makes it succeed.
  ASSERT_TRUE(test::writeFakeConverter(dir.filePath("bin/" + converterProgramName())));
  qputenv("FAKE_LOG", dir.filePath("argv.log").toLocal8Bit());
  qunsetenv("FAKE_MODE");
  // The search is limited to the temporary bin folder, so no converter installed on the machine is
  // used.
  auto* dwg = new DwgActions(win, ConverterSearch{});
  dwg->search.pathFolders = {dir.filePath("bin")};
  dwg->install();
  // A DXF seed saved under a template name: the fake converter copies its input (as the host test
  // shows), so the drawing opens with the seed's entities.
  QFile seed(QStringLiteral(VARNEL_SOURCE_DIR "/tests/io/dxf/seeds/every_kind_r12.dxf"));
  ASSERT_TRUE(seed.open(QIODevice::ReadOnly));
  const QString drawing = write(QStringLiteral("Company template.dwt"), seed.readAll());
  win.openRecent(drawing);
  // The job must hold at least one point or string; the status text explains a failure.
  EXPECT_GT(win.jobs().job()->points.size() + win.jobs().job()->strings.size(), 0u) << win.statusText().toStdString();
  // The recent list keeps the drawing's own path, not that of any converted file.
  EXPECT_EQ(win.jobs().recentFiles().front().path, drawing.toStdString());

  // A failing converter: nothing opened, the message names where it looks.
  const std::size_t tabs = win.jobs().tabs().size();
  qputenv("FAKE_MODE", "fail");
  win.openRecent(drawing);
  EXPECT_TRUE(win.statusText().startsWith(QStringLiteral("Can't read Company template.dwt directly")));
  EXPECT_EQ(win.jobs().tabs().size(), tabs);

  // Export: the DXF goes through the converter to the chosen path.
  qunsetenv("FAKE_MODE");
  // Queued save path: the export writes DXF, converts it, and puts the result at out.dwg.
  fileDialogs.saves.push_back(dir.filePath("out.dwg"));
  ASSERT_TRUE(dwg->exportDwg()) << win.statusText().toStdString();
  EXPECT_TRUE(win.statusText().startsWith(QStringLiteral("Exported ")));
  QFile out(dir.filePath("out.dwg"));
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  EXPECT_TRUE(out.readAll().contains("AC1015"));
  // The environment is process-wide, so fail mode is cleared for later tests.
  qunsetenv("FAKE_MODE");
}

// ---- updates ----

class FeedServer {
 public:
  // Minimal HTTP responder on localhost for the update feed: it answers each request with body and
  // closes the connection.
  QTcpServer server;
  QByteArray body;
  bool silent = false;
  FeedServer() {
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
      while (QTcpSocket* s = server.nextPendingConnection()) {
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
          // Replies only once a read holds the blank line ending the headers; silent leaves the
          // request unanswered so the client's timeout fires instead.
          if (!s->readAll().contains("\r\n\r\n") || silent) return;
          // Content-Length comes from body, and Connection: close tells the client the response
          // ends when the socket closes.
          s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                   "\r\nConnection: close\r\n\r\n" + body);
          s->disconnectFromHost();
        });
      }
    });
  }
};

TEST_F(SettingsUiTest, UpdatesReofferAScheduleWhenItsTimeComes) {
  markProfileSetupDone(settings);
  MainWindow& win = start();
  auto* up = new UpdateController(win, settings, choices);
  // The running version 0.1.0 is below the feed's 9.0.0, so each check offers an update.
  up->currentVersion = QStringLiteral("0.1.0");
  // A 500 ms timeout keeps the silent-server case well inside the 3 s waits below.
  up->timeoutMs = 500;
  QDateTime clock = QDateTime::fromString(QStringLiteral("2026-12-14T08:00:00+10:00"), Qt::ISODate);
  // The lambda reads clock by reference, so moving clock forward moves the controller's time.
  up->now = [&] { return clock; };
  // settled marks the end of each asynchronous check; every wait below blocks on it.
  QSignalSpy settled(up, &UpdateController::settled);

  // No channel configured.
  up->checkNow();
  // With no feed URL the check answers at once, so no wait is needed.
  EXPECT_EQ(win.statusText(), QStringLiteral("Update check unavailable (the update channel isn't configured yet)."));

  FeedServer feed;
  // Port 0 lets the system choose a free port, read back below for the feed URL.
  ASSERT_TRUE(feed.server.listen(QHostAddress::LocalHost, 0));
  feed.body = R"({"version":"9.0.0","notes":"","url":"http://127.0.0.1/x","sha256":")" + QByteArray(64, 'a') + R"("})";
  up->feed = QUrl(QStringLiteral("http://127.0.0.1:%1/feed").arg(feed.server.serverPort()));

  // Check, then schedule for a custom time.
  choices.answers = {std::string("Schedule for later\u2026"), std::string("Custom time\u2026")};
  up->askText = [](const QString&) { return QStringLiteral("90m"); };
  up->checkNow();
  ASSERT_TRUE(settled.wait(3000));
  const auto stored = parseSchedule(settings.get(UPDATE_SCHEDULE_KEY).value_or(""));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->version, "9.0.0");
  // Stored time: clock plus 5,400 s, in milliseconds since the epoch.
  EXPECT_EQ(stored->at, clock.addSecs(90 * 60).toMSecsSinceEpoch());
  EXPECT_TRUE(win.statusText().startsWith(QStringLiteral("Update 9.0.0 scheduled for ")));

  // Not yet due: nothing asked.
  choices.asked.clear();
  // 60 of the 90 minutes have passed, so the schedule is not due and nothing is asked.
  clock = clock.addSecs(60 * 60);
  up->checkScheduled();
  EXPECT_FALSE(up->offering());
  EXPECT_TRUE(choices.asked.empty());

  // Due but the service is silent: the schedule stays.
  clock = clock.addSecs(31 * 60);
  // At 91 minutes it is due, but the unanswered request times out and the schedule is kept for
  // another try.
  feed.silent = true;
  up->checkScheduled();
  ASSERT_TRUE(settled.wait(3000));
  EXPECT_TRUE(choices.asked.empty());
  EXPECT_TRUE(settings.get(UPDATE_SCHEDULE_KEY));

  // Due and answered: the offer says so; declining forgets the schedule.
  feed.silent = false;
  choices.answers = {std::string("Not now")};
  // Declining a due schedule drops it, and the status says where to install later.
  up->checkScheduled();
  ASSERT_TRUE(settled.wait(3000));
  ASSERT_EQ(choices.asked.size(), 1u);
  EXPECT_TRUE(choices.asked[0].starts_with("Your scheduled update to 9.0.0 is ready."));
  EXPECT_EQ(choices.buttons[0].back(), "Not now");  // the default never closes the program
  EXPECT_FALSE(settings.get(UPDATE_SCHEDULE_KEY));
  EXPECT_EQ(win.statusText(),
            QStringLiteral("Update 9.0.0 available \u2014 install it any time from Help \u25B8 Check for Updates."));

  // An unreadable custom time schedules nothing.
  choices.answers = {std::string("Schedule for later\u2026"), std::string("Custom time\u2026")};
  // "25:00" is no valid time, so nothing is stored and the status says so.
  up->askText = [](const QString&) { return QStringLiteral("25:00"); };
  up->checkNow();
  ASSERT_TRUE(settled.wait(3000));
  EXPECT_FALSE(settings.get(UPDATE_SCHEDULE_KEY));
  EXPECT_EQ(win.statusText(), QStringLiteral("Couldn't read that time \u2014 the update was not scheduled."));

  // The same version: up to date, any schedule forgotten.
  settings.set(UPDATE_SCHEDULE_KEY, scheduleToJson({"9.0.0", 0}));
  feed.body = R"({"version":"0.1.0"})";
  up->checkNow();
  ASSERT_TRUE(settled.wait(3000));
  EXPECT_EQ(win.statusText(), QStringLiteral("Varnel is up to date."));
  EXPECT_FALSE(settings.get(UPDATE_SCHEDULE_KEY));
}

}  // namespace
}  // namespace varnel

namespace varnel {
namespace {

// `varnel --host COMMAND`: one JSON object each.
struct HostRun {
  // Exit code and trimmed standard output of one --host run.
  int code;
  QByteArray out;
};
// Every call is prefixed with --host; env lets a test set PATH and the FAKE_ variables for that
// run alone.
HostRun host(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(VARNEL_EXE), QStringList{QStringLiteral("--host")} + args);
  p.waitForFinished(30000);
  return {p.exitCode(), p.readAllStandardOutput().trimmed()};
}

TEST(HostCommand, AnswersInJson) {
  // With --dry-run, open_url reports in JSON whether the URL is allowed (exit 0) or refused (exit
  // 1), without opening anything.
  auto allowed = host({"open_url", "https://portal.spatial.nsw.gov.au/x", "--dry-run"});
  EXPECT_EQ(allowed.code, 0);
  EXPECT_TRUE(allowed.out.startsWith("{\"allowed\":true,\"hosts\":[\"portal.spatial.nsw.gov.au\"")) << allowed.out.toStdString();
  // The text before '@' is user info, so the URL's real host is the name after it, and the URL is
  // refused.
  auto refused = host({"open_url", "https://portal.spatial.nsw.gov.au@evil.example/", "--dry-run"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_TRUE(refused.out.startsWith("{\"allowed\":false")) << refused.out.toStdString();
  // 7:05 has already passed at 08:00, so the schedule lands on the next day at 07:05 with the same
  // offset.
  EXPECT_EQ(host({"schedule", "7:05", "--now", "2026-12-14T08:00:00+10:00"}).out, "{\"at\":\"2026-12-15T07:05:00+10:00\"}");
  auto bad = host({"schedule", "25:00", "--now", "2026-12-14T08:00:00+10:00"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.out, "{\"error\":\"Couldn't read that time \u2014 the update was not scheduled.\"}");
  // With no update channel configured, check_update reports "unavailable" with an empty version.
  EXPECT_EQ(host({"check_update"}).out,
            "{\"status\":\"unavailable\",\"version\":\"\",\"message\":\"Update check unavailable (the update channel "
            "isn't configured yet).\"}");
  // An unknown command exits 2.
  EXPECT_EQ(host({"frobnicate"}).code, 2);

  QTemporaryDir dir;
  ASSERT_TRUE(test::writeFakeConverter(dir.filePath("bin/" + converterProgramName())));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The fake's folder goes first on PATH, so it is found before any other converter; ':' is the
  // POSIX separator.
  env.insert(QStringLiteral("PATH"), dir.filePath("bin") + u':' + env.value(QStringLiteral("PATH")));
  env.insert(QStringLiteral("FAKE_LOG"), dir.filePath("log"));
  QFile in(dir.filePath("a.dwg"));
  ASSERT_TRUE(in.open(QIODevice::WriteOnly));
  // The fake copies its input, so this small DXF body must come back byte for byte.
  in.write("0\nEOF\n");
  in.close();
  auto ok = host({"convert_dwg_to_dxf", dir.filePath("a.dwg"), dir.filePath("a.dxf")}, env);
  EXPECT_EQ(ok.out, "{\"ok\":true}");
  QFile out(dir.filePath("a.dxf"));
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  EXPECT_EQ(out.readAll(), QByteArray("0\nEOF\n"));
  // In fail mode the command exits 1, reports the error in JSON and leaves no output file.
  env.insert(QStringLiteral("FAKE_MODE"), QStringLiteral("fail"));
  auto failed = host({"convert_dwg_to_dxf", dir.filePath("a.dwg"), dir.filePath("b.dxf")}, env);
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(failed.out, "{\"ok\":false,\"error\":\"The DWG converter reported an error.\"}");
  EXPECT_FALSE(QFile::exists(dir.filePath("b.dxf")));
}

}  // namespace
}  // namespace varnel
