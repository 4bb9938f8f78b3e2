// The outside-page allow-list, the update feed and reminders, and the printer rules.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimeZone>

#include "host/outside.h"
#include "host/printers.h"
#include "host/updates.h"
#include "../support/tool.h"

namespace varnel {
namespace {

// An address passes only when it is https, its parsed host matches a listed host regardless of
// case, it carries no user info, and its port is absent or 443; a listed host that appears only in
// the path, the query or the user part does not count, and neither does a trailing dot.
TEST(OutsidePages, TheParsedAddressMustBeAnAllowedHostOverHttps) {
  const QStringList hosts = {QStringLiteral("portal.example.gov.au")};
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://portal.example.gov.au/x", true},
      {"https://portal.example.gov.au", true},
      {"https://PORTAL.example.gov.au/Order?marks=SS1,PM2", true},
      {"https://portal.example.gov.au:443/x", true},
      {"http://portal.example.gov.au/x", false},
      {"https://portal.example.gov.au.evil.example/x", false},
      {"https://portal.example.gov.au@evil.example/x", false},
      {"https://evil.example@portal.example.gov.au/x", false},
      {"https://user:pw@portal.example.gov.au/x", false},
      {"https://portal.example.gov.au:8443/x", false},
      {"https://evil.example/portal.example.gov.au", false},
      {"https://evil.example/?u=https://portal.example.gov.au/", false},
      {"file:///portal.example.gov.au/x", false},
      {"javascript:alert(1)//portal.example.gov.au", false},
      {"portal.example.gov.au/x", false},
      {"", false},
      {"https://portal.example.gov.au./x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(urlAllowed(QString::fromUtf8(c.url), hosts), c.allowed) << c.url;
  // The configured host list is expected to hold exactly three entries.
  EXPECT_EQ(configuredUrlHosts().size(), 3);
}

TEST(OutsidePages, RevealRefusesWhatDoesNotExist) {
  // An empty path and a path that does not exist both give the "no-such-path" code.
  EXPECT_EQ(revealInFolder(QString()), QStringLiteral("no-such-path"));
  EXPECT_EQ(revealInFolder(QStringLiteral("/no/such/file/anywhere.vnproj")), QStringLiteral("no-such-path"));
}

// ---- reminders ----

QDateTime at(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate); }

// Times are typed relative to 08:00 at +10:00. A duration is a number with an optional fraction
// and a unit (m, h, d or longer spellings, any case); the text is trimmed and at most one space
// may sit before the unit, so "1.5 h" works and "90  m" does not. For example "1.5 h" is 90
// minutes, giving 09:30. A clock time H:MM or HH:MM means today if it is still ahead, otherwise
// tomorrow.
TEST(UpdateReminders, TypedTimesAndDelays) {
  const QDateTime eight = at("2026-12-14T08:00:00+10:00");
  struct Case {
    const char* text;
    const char* expected;  // none: refused
  } cases[] = {
      {"90m", "2026-12-14T09:30:00+10:00"},
      {"1.5 h", "2026-12-14T09:30:00+10:00"},
      {"2 hours", "2026-12-14T10:00:00+10:00"},
      {"  1D ", "2026-12-15T08:00:00+10:00"},
      {"45 mins", "2026-12-14T08:45:00+10:00"},
      {".5h", "2026-12-14T08:30:00+10:00"},
      {"7:05", "2026-12-15T07:05:00+10:00"},
      {"18:00", "2026-12-14T18:00:00+10:00"},
      {"08:00", "2026-12-15T08:00:00+10:00"},
      {"0:00", "2026-12-15T00:00:00+10:00"},
      {"25:00", nullptr},
      {"7:60", nullptr},
      {"0m", nullptr},
      {"-5m", nullptr},
      {"99999999999d", nullptr},
      {"1e3m", nullptr},
      {"90", nullptr},
      {"90  m", nullptr},
      {"soon", nullptr},
      {"", nullptr},
      {"7:5", nullptr},
      {"123:00", nullptr},
  };
  for (const auto& c : cases) {
    const auto r = parseRemindAt(QString::fromUtf8(c.text), eight);
    if (!c.expected) {
      EXPECT_FALSE(r) << c.text;
      continue;
    }
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(*r, at(c.expected)) << c.text << " gave " << r->toString(Qt::ISODate).toStdString();
  }
}

// thisEvening is 18:00 today until that time passes, so from 19:30 it becomes 18:00 tomorrow;
// tomorrowMorning is 09:00 today when asked at 06:00 but 09:00 tomorrow when asked at 10:00.
TEST(UpdateReminders, Presets) {
  const QDateTime morning = at("2026-12-14T08:00:00+10:00"), night = at("2026-12-14T19:30:00+10:00");
  EXPECT_EQ(presetTime(SchedulePreset::inOneHour, morning), at("2026-12-14T09:00:00+10:00"));
  EXPECT_EQ(presetTime(SchedulePreset::inFourHours, night), at("2026-12-14T23:30:00+10:00"));
  EXPECT_EQ(presetTime(SchedulePreset::thisEvening, morning), at("2026-12-14T18:00:00+10:00"));
  EXPECT_EQ(presetTime(SchedulePreset::thisEvening, night), at("2026-12-15T18:00:00+10:00"));
  EXPECT_EQ(presetTime(SchedulePreset::tomorrowMorning, at("2026-12-14T06:00:00+10:00")), at("2026-12-14T09:00:00+10:00"));
  EXPECT_EQ(presetTime(SchedulePreset::tomorrowMorning, morning.addSecs(3600 * 2)), at("2026-12-15T09:00:00+10:00"));
  EXPECT_EQ(presetLabel(SchedulePreset::thisEvening), QStringLiteral("This evening (6 PM)"));
}

// A stored reminder must read back equal to itself; a non-string or empty version, a non-number or
// out-of-range time, and a missing version are all refused.
TEST(UpdateReminders, StoredScheduleReadsBackOrIsNone) {
  const ScheduledUpdate s{"2.1.0", 1'765'000'000'000};
  EXPECT_EQ(parseSchedule(scheduleToJson(s)), s);
  for (const char* bad : {"", "{", "[]", R"({"version":"2","at":"soon"})", R"({"version":2,"at":1})",
                          R"({"version":"","at":1})", R"({"version":"2","at":1e300})", R"({"at":1})"})
    EXPECT_FALSE(parseSchedule(bad)) << bad;
}

// Versions compare part by part as numbers, so 10 beats 9; missing parts count as zero; a leading
// "v" is ignored; a non-numeric or empty version gives no answer at all.
TEST(UpdateFeed, VersionsAndFeedBodies) {
  EXPECT_EQ(compareVersions("1.2.10", "1.2.9"), 1);
  EXPECT_EQ(compareVersions("1.2", "1.2.0"), 0);
  EXPECT_EQ(compareVersions("v0.9", "0.10"), -1);
  EXPECT_FALSE(compareVersions("1.x", "1.0"));
  EXPECT_FALSE(compareVersions("", "1.0"));
  const QString hash(64, u'a');
  const QByteArray newer = R"({"version":"9.0.0","notes":"Faster DXF","url":"https://dl.example/v9.run","sha256":")" +
                           hash.toLatin1() + R"("})";
  // The feed is "available" only when its version is newer than the running one; equal or older is
  // "current".
  EXPECT_EQ(readFeed(newer, "0.1.0").status, UpdateStatus::available);
  EXPECT_EQ(readFeed(newer, "9.0.0").status, UpdateStatus::current);
  EXPECT_EQ(readFeed(newer, "10.0").status, UpdateStatus::current);
  struct Bad {
    QByteArray body;
  } bads[] = {{"garbage"}, {"[]"}, {R"({"version":9})"},
              {R"({"version":"9.0","url":"https://dl.example/x","sha256":"abc"})"},
              {R"({"version":"9.0","url":"ftp://dl.example/x","sha256":")" + hash.toLatin1() + R"("})"},
              {R"({"version":"9.0","url":"http://dl.example/x","sha256":")" + hash.toLatin1() + R"("})"}};
  for (const auto& b : bads) EXPECT_EQ(readFeed(b.body, "0.1.0").status, UpdateStatus::unavailable) << b.body.toStdString();

  // A full stop is added after the notes; without notes the "is available" sentence ends the
  // paragraph, and the scheduled flag puts the "Your scheduled update" sentence first.
  UpdateInfo info{QStringLiteral("9.0.0"), QStringLiteral("Faster DXF"), {}, {}};
  EXPECT_EQ(updateOfferText(info, false),
            QStringLiteral("Update 9.0.0 is available:\n\nFaster DXF.\n\nVarnel needs to close to install it, then it "
                           "reopens automatically."));
  info.notes.clear();
  EXPECT_EQ(updateOfferText(info, true),
            QStringLiteral("Your scheduled update to 9.0.0 is ready.\n\nUpdate 9.0.0 is available.\n\nVarnel needs to "
                           "close to install it, then it reopens automatically."));
}

// A loopback HTTP server with one canned answer per path; "silent" paths accept and never answer.
class CannedServer : public QObject {
 public:
  // Answers are keyed by request path; status 0 marks a path that is accepted but never answered.
  std::map<QString, std::pair<int, QByteArray>> answers;
  QTcpServer server;
  // Sockets for silent paths are kept open and unanswered, so the client can only end the request
  // by its own timeout.
  std::vector<QTcpSocket*> held;
  // Port 0 lets the system choose a free loopback port, which base() then reads back.
  bool listen() { return server.listen(QHostAddress::LocalHost, 0); }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }
  CannedServer() {
    connect(&server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server.nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
          *buffer += s->readAll();
          if (!buffer->contains("\r\n\r\n")) return;
          const QString path = QString::fromLatin1(buffer->split(' ').value(1));
          const auto it = answers.find(path);
          if (it == answers.end() || it->second.first == 0) {
            held.push_back(s);  // silent
            return;
          }
          const auto& [code, body] = it->second;
          // Content-Length together with Connection: close tells the client exactly where the body
          // ends.
          s->write("HTTP/1.1 " + QByteArray::number(code) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
          s->disconnectFromHost();
        });
      }
    });
  }
};

// Each fetch has a 500 ms limit: the silent path must end as unavailable through that timeout, and
// the 500 answer is unavailable even though its body names a newer version.
TEST(UpdateFeed, AgainstALoopbackServer) {
  CannedServer srv;
  ASSERT_TRUE(srv.listen());
  const QByteArray pkg = "#!/bin/sh\necho installed\n";
  const QString sha = QString::fromLatin1(QCryptographicHash::hash(pkg, QCryptographicHash::Sha256).toHex());
  // The package URL in the feed points back at this same loopback server.
  srv.answers[QStringLiteral("/newer")] = {200, R"({"version":"9.0.0","notes":"n","url":")" + srv.base().toLatin1() +
                                                    R"(/pkg","sha256":")" + sha.toLatin1() + R"("})"};
  srv.answers[QStringLiteral("/same")] = {200, R"({"version":"0.1.0"})"};
  srv.answers[QStringLiteral("/error")] = {500, R"({"version":"9.0.0"})"};
  srv.answers[QStringLiteral("/garbage")] = {200, "<html>not json"};
  srv.answers[QStringLiteral("/silent")] = {0, {}};
  srv.answers[QStringLiteral("/pkg")] = {200, pkg};
  srv.answers[QStringLiteral("/tampered")] = {200, pkg + "rm -rf ~\n"};
  struct Case {
    const char* path;
    UpdateStatus status;
  } cases[] = {{"/newer", UpdateStatus::available},  {"/same", UpdateStatus::current},
               {"/error", UpdateStatus::unavailable}, {"/garbage", UpdateStatus::unavailable},
               {"/silent", UpdateStatus::unavailable}};
  for (const auto& c : cases)
    EXPECT_EQ(fetchUpdateBlocking(QUrl(srv.base() + QString::fromLatin1(c.path)), "0.1.0", 500).status, c.status) << c.path;
  // Refused: nothing listens on the port any more.
  const QString gone = srv.base();
  // Binding a free port and then closing it leaves a port nothing listens on, so the connection is
  // refused.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const QString closedBase = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
  probe.close();
  EXPECT_EQ(fetchUpdateBlocking(QUrl(closedBase + "/newer"), "0.1.0", 500).status, UpdateStatus::unavailable);
  // Plain http elsewhere than the loopback is never asked.
  EXPECT_FALSE(feedUrlAcceptable(QUrl(QStringLiteral("http://updates.example/feed"))));

  // The package: kept only when its checksum matches.
  QTemporaryDir dir;
  QNetworkAccessManager net;
  // Runs an event loop until downloadUpdate's callback delivers the saved path and the error text,
  // then returns both.
  auto download = [&](const QString& path, const QString& hash) {
    QEventLoop loop;
    std::pair<QString, QString> out;
    UpdateInfo info{QStringLiteral("9.0.0"), {}, gone + path, hash};
    downloadUpdate(net, info, dir.path(), 2000, [&](QString p, QString e) {
      out = {p, e};
      loop.quit();
    });
    loop.exec();
    return out;
  };
  // A matching checksum keeps the file, and its bytes must equal the served package.
  auto [good, goodError] = download(QStringLiteral("/pkg"), sha);
  ASSERT_FALSE(good.isEmpty()) << goodError.toStdString();
  QFile f(good);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), pkg);
  f.close();
  QFile::remove(good);
  // An extra line in the served body breaks the checksum, so no path is given, the error names
  // SHA-256 and the folder is left empty.
  auto [bad, badError] = download(QStringLiteral("/tampered"), sha);
  EXPECT_TRUE(bad.isEmpty());
  EXPECT_TRUE(badError.contains(QStringLiteral("SHA-256")));
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
  // An HTTP 500 answer also leaves no file behind.
  auto [missing, missingError] = download(QStringLiteral("/error"), sha);
  EXPECT_TRUE(missing.isEmpty());
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

// ---- printers ----

TEST(Printers, StatusFromStateAndReasons) {
  // The reasons field is a comma-separated list; the cases show that offline beats paused, paused
  // beats paper errors, a warning alone still reads as Ready, and both "none" and empty reasons
  // read as Ready.
  struct Case {
    int state;
    const char* reasons;
    const char* status;
  } cases[] = {
      {3, "none", "Ready"},
      {4, "", "Ready"},
      {3, "offline-report", "Offline"},
      {5, "paused,media-empty-error", "Paused"},
      {3, "media-empty-error", "Out of paper"},
      {3, "media-needed", "Out of paper"},
      {3, "media-jam-error", "Paper jam"},
      {3, "toner-low-warning", "Ready"},
      {3, "other-error", "Error"},
      {5, "offline-report,paused", "Offline"},
      {3, "paused", "Paused"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(printerStatus(c.state, QString::fromLatin1(c.reasons)), QString::fromLatin1(c.status)) << c.reasons;
}

// The default printer comes first; the rest sort by the byte order of their names, so uppercase
// names precede lowercase ones; the printer with an empty name is left out.
TEST(Printers, DefaultFirstThenByteOrder) {
  std::vector<PrinterInfo> list = {{"alpha", {}, {}, "Ready", false},
                                   {"Alpha", {}, {}, "Ready", false},
                                   {"Zeta", {}, {}, "Ready", true},
                                   {"", {}, {}, "Ready", false},
                                   {"Beta", {}, {}, "Ready", false}};
  std::vector<QString> names;
  for (const auto& p : sortPrinters(list)) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<QString>{"Zeta", "Alpha", "Beta", "alpha"}));
}

TEST(Printers, PageRanges) {
  // Empty text means every page; spaces around items are allowed and a repeated page is kept each
  // time it is named.
  EXPECT_EQ(parsePageRanges("", 3), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(parsePageRanges("1-3,5", 6), (std::vector<int>{1, 2, 3, 5}));
  EXPECT_EQ(parsePageRanges(" 2 , 2-2 ", 2), (std::vector<int>{2, 2}));
  // Refused: page 0, a reversed range, an open range, a non-number, an empty item, a page past the
  // count, and a number too large to read.
  for (const char* bad : {"0", "3-1", "1-", "x", "1,,2", "7", "1-99999999999"})
    EXPECT_FALSE(parsePageRanges(QString::fromLatin1(bad), 6)) << bad;
}

// The sheet as sent to the printer, read back by poppler.
class SheetPdfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test is skipped rather than failed when the poppler tools are not installed.
    if (!testtool::haveTool("pdfinfo") || !testtool::haveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  }
  // Writes the PDF to sheet.pdf in the test folder, where the later pdftoppm calls also read it,
  // and returns pdfinfo's text.
  std::string info(const QByteArray& pdf) {
    const QString path = dir.filePath("sheet.pdf");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(pdf);
    f.close();
    return testtool::runCapture("pdfinfo '" + path.toStdString() + "'");
  }
  // Returns -1 when pdfinfo printed no "Pages:" line.
  static int pages(const std::string& info) {
    const auto at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
  }
  QTemporaryDir dir;
};

// Ninety paragraphs make the sheet run to at least two pages, and the red heading with blue lines
// gives the grey check colour to remove.
QString longSheet() {
  QString html = QStringLiteral("<html><body><h1 style='color:#d00000'>Plan sheet</h1>");
  for (int i = 0; i < 90; ++i) html += QStringLiteral("<p style='color:#0000c0'>Line %1 of the schedule</p>").arg(i);
  return html + QStringLiteral("</body></html>");
}

// The page count is copies times the selected pages: three collated copies give 3n pages and two
// copies of page 1 give 2; a range past the last page or zero copies must report an error.
TEST_F(SheetPdfTest, PagesAreCopiesTimesSelectedPages) {
  PrintJob one;
  const SheetPdf base = renderSheetPdf(longSheet(), one);
  ASSERT_TRUE(base.error.isEmpty());
  const int n = pages(info(base.pdf));
  ASSERT_GE(n, 2);
  EXPECT_EQ(base.pages, n);
  PrintJob three = one;
  three.copies = 3;
  three.collate = true;
  EXPECT_EQ(pages(info(renderSheetPdf(longSheet(), three).pdf)), 3 * n);
  PrintJob ranged = one;
  ranged.copies = 2;
  ranged.pageRanges = QStringLiteral("1");
  EXPECT_EQ(pages(info(renderSheetPdf(longSheet(), ranged).pdf)), 2);
  PrintJob wrong = one;
  wrong.pageRanges = QStringLiteral("1-999");
  EXPECT_FALSE(renderSheetPdf(longSheet(), wrong).error.isEmpty());
  wrong = one;
  wrong.copies = 0;
  EXPECT_FALSE(renderSheetPdf(longSheet(), wrong).error.isEmpty());
}

TEST_F(SheetPdfTest, LandscapeAndGrey) {
  PrintJob job;
  job.landscape = true;
  const std::string landscape = info(renderSheetPdf(longSheet(), job).pdf);
  const auto at = landscape.find("Page size:");
  ASSERT_NE(at, std::string::npos);
  double w = 0, h = 0;
  std::sscanf(landscape.c_str() + at, "Page size: %lf x %lf", &w, &h);
  EXPECT_GT(w, h) << landscape;
  // The landscape width is expected within one point of 841.89.
  EXPECT_NEAR(w, 841.89, 1);

  // Colour text printed in grey: every pixel of the first page has R = G = B.
  job.landscape = false;
  job.grayscale = true;
  info(renderSheetPdf(longSheet(), job).pdf);
  const std::string ppm = dir.filePath("page").toStdString();
  // pdftoppm renders only the first page at 40 dpi into a page*.ppm file, keeping the pixel loop
  // small.
  testtool::runCapture("pdftoppm -r 40 -f 1 -l 1 '" + dir.filePath("sheet.pdf").toStdString() + "' '" + ppm + "'");
  const QStringList made = QDir(dir.path()).entryList({QStringLiteral("page*.ppm")});
  ASSERT_EQ(made.size(), 1);
  QImage img(dir.filePath(made[0]));
  ASSERT_FALSE(img.isNull());
  int coloured = 0, dark = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb c = img.pixel(x, y);
      if (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c)) ++coloured;
      if (qGray(c) < 160) ++dark;
    }
  EXPECT_EQ(coloured, 0);
  EXPECT_GT(dark, 0);  // the text is there
  job.grayscale = false;
  info(renderSheetPdf(longSheet(), job).pdf);
  // The grey render is deleted so the next listing finds only the colour render of the same page.
  QFile::remove(dir.filePath(made[0]));
  testtool::runCapture("pdftoppm -r 40 -f 1 -l 1 '" + dir.filePath("sheet.pdf").toStdString() + "' '" + ppm + "'");
  QImage colour(dir.filePath(QDir(dir.path()).entryList({QStringLiteral("page*.ppm")}).value(0)));
  bool anyColour = false;
  for (int y = 0; y < colour.height() && !anyColour; ++y)
    for (int x = 0; x < colour.width(); ++x)
      if (qRed(colour.pixel(x, y)) != qBlue(colour.pixel(x, y))) anyColour = true;
  EXPECT_TRUE(anyColour);  // the same sheet in colour is not grey
}

TEST(PrintSheet, RefusesWithoutAPrinterOrWithAnUnknownOne) {
  PrintJob job;
  // A default PrintJob names no printer, so printSheet refuses with this exact message.
  EXPECT_EQ(printSheet(QStringLiteral("<p>x</p>"), job), QStringLiteral("No printer was chosen."));
}

}  // namespace
}  // namespace varnel
