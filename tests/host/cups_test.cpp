// Printing against a private CUPS server started by the test (its own folders and port, queues whose
// backend keeps each job's document and options), read back with poppler. Skipped when cupsd cannot
// run here (not installed, not allowed to start).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include "../support/tool.h"
#include "host/printers.h"

namespace varnel {
namespace {

// Starts cupsd in the foreground from a temporary root with its own config files, waits until
// lpstat reports it running, points the printer code at it, and adds two capture queues with Zeta
// as default. Tests skip rather than fail when the tools are missing or the server will not come
// up.
class PrivateCups : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping returns from SetUp and skips the test body; TearDown still runs, and it only stops
    // a cupsd that is running.
    if (!QFile::exists(QStringLiteral("/usr/sbin/cupsd")) || !testtool::haveTool("lpadmin") || !testtool::haveTool("pdfinfo"))
      GTEST_SKIP() << "cupsd, lpadmin or pdfinfo missing";
    ASSERT_TRUE(dir.isValid());
    // The server's helpers run as another user: the folders they use must be open to it.
    QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777));
    // Every folder named in cups-files.conf below is created before the server reads it.
    for (const char* d : {"etc", "spool", "tmp", "cache", "run", "log", "bin/backend", "out"}) QDir().mkpath(dir.filePath(d));
    for (const char* d : {"tmp", "out"}) QFile::setPermissions(dir.filePath(d), QFileDevice::Permissions(0x7777));
    // Only the helper folders present on this system are linked into the private ServerBin, so
    // filters still run while backends come from the private folder.
    for (const char* d : {"filter", "daemon", "cgi-bin", "notifier", "monitor", "driver"})
      if (QFile::exists(QStringLiteral("/usr/lib/cups/") + d)) QFile::link(QStringLiteral("/usr/lib/cups/") + d, dir.filePath(QStringLiteral("bin/") + d));
    // Run without arguments the backend lists itself; otherwise it copies the job (the file in $6,
    // or standard input) to a .part file, saves the options argument $5 beside it and renames to
    // .pdf last, so a .pdf that appears is complete.
    write("bin/backend/capture", QStringLiteral(R"(#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct capture "Unknown" "Keeps each job"'; exit 0; fi
out=%1/job-$1
if [ -n "$6" ]; then cat "$6" > "$out.part"; else cat > "$out.part"; fi
printf '%s\n' "$5" > "$out.options"
chmod 644 "$out.part" "$out.options"
mv "$out.part" "$out.pdf"
)").arg(dir.filePath("out")));
    QFile::setPermissions(dir.filePath("bin/backend/capture"), QFileDevice::Permissions(0x7555));
    {
      // Listening on port 0 picks a free port; the probe closes at the end of this block so cupsd
      // can take it.
      QTcpServer probe;
      ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
      port = probe.serverPort();
    }
    const QString r = dir.path();
    write("etc/cups-files.conf", QStringLiteral("ServerRoot %1/etc\nRequestRoot %1/spool\nTempDir %1/tmp\nCacheDir %1/cache\n"
                                                "StateDir %1/run\nErrorLog %1/log/error_log\nAccessLog %1/log/access_log\n"
                                                "PageLog %1/log/page_log\nPrintcap %1/run/printcap\nServerBin %1/bin\n"
                                                "DataDir /usr/share/cups\nSystemGroup root\n")
                                     .arg(r));
    // The access rules allow every location and operation without authentication, so the lpadmin
    // calls from the test need no credentials.
    write("etc/cupsd.conf", QStringLiteral("Listen 127.0.0.1:%1\nLogLevel warn\nDefaultAuthType None\nWebInterface No\n"
                                           "Browsing No\n<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                                           "<Location /admin>\nOrder allow,deny\nAllow all\n</Location>\n"
                                           "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n")
                                .arg(port));
    cupsd.setProgram(QStringLiteral("/usr/sbin/cupsd"));
    // -f keeps cupsd in the foreground as a child of QProcess; -c and -s point it at the private
    // config files.
    cupsd.setArguments({QStringLiteral("-f"), QStringLiteral("-c"), dir.filePath("etc/cupsd.conf"), QStringLiteral("-s"),
                        dir.filePath("etc/cups-files.conf")});
    cupsd.setProcessChannelMode(QProcess::MergedChannels);
    cupsd.start();
    if (!cupsd.waitForStarted(5000)) GTEST_SKIP() << "cupsd would not start";
    server = QStringLiteral("127.0.0.1:%1").arg(port);
    bool up = false;
    // Polls every 100 ms and gives up early if the server process has exited.
    for (int i = 0; i < 100 && !up; ++i) {  // at most ten seconds
      if (cupsd.state() != QProcess::Running) break;
      up = lp({"lpstat", "-r"}).contains("is running");
      if (!up) QThread::msleep(100);
    }
    if (!up) GTEST_SKIP() << "cupsd did not come up: " << cupsd.readAll().toStdString();
    // From here the printer code under test talks to the private server; TearDown clears it again.
    setPrintServer(server);
    // lpadmin prints nothing on success, so any output fails the setup.
    ASSERT_TRUE(lp({"lpadmin", "-p", "Zeta", "-E", "-v", "capture:/zeta", "-D", "Zeta desk", "-L", "Front office"}).isEmpty());
    ASSERT_TRUE(lp({"lpadmin", "-p", "Alpha", "-E", "-v", "capture:/alpha"}).isEmpty());
    // Zeta becomes the default, which the listing test expects first even though Alpha sorts
    // before it.
    lp({"lpadmin", "-d", "Zeta"});
  }
  // Asks the server to stop, then kills it if it has not exited within five seconds.
  void TearDown() override {
    setPrintServer({});
    if (cupsd.state() == QProcess::Running) {
      cupsd.terminate();
      if (!cupsd.waitForFinished(5000)) cupsd.kill();
      cupsd.waitForFinished(2000);
    }
  }
  void write(const char* name, const QString& text) {
    QFile f(dir.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
  }
  // A CUPS command against the private server; its output.
  QByteArray lp(QStringList args) {
    QProcess p;
    // The first element is the program; -h and the server address are placed before the remaining
    // arguments.
    const QString program = args.takeFirst();
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, QStringList{QStringLiteral("-h"), server} + args);
    p.waitForFinished(10000);
    return p.readAll();
  }
  // The documents the queues received so far.
  QStringList jobs() { return QDir(dir.filePath("out")).entryList({QStringLiteral("job-*.pdf")}, QDir::Files, QDir::Name); }
  // Returns the path of the last job in name order once at least count jobs exist, or an empty
  // string after ten seconds.
  QString waitForJob(int count) {
    for (int i = 0; i < 100; ++i) {  // at most ten seconds
      const QStringList j = jobs();
      if (j.size() >= count) return dir.filePath(QStringLiteral("out/") + j.last());
      QThread::msleep(100);
    }
    return {};
  }
  QTemporaryDir dir;
  QProcess cupsd;
  quint16 port = 0;
  QString server;
};

// Ninety paragraphs under a heading make a sheet that spans more than one page.
QString sheet() {
  QString html = QStringLiteral("<h1>Plan</h1>");
  for (int i = 0; i < 90; ++i) html += QStringLiteral("<p>Schedule line %1</p>").arg(i);
  return html;
}

// Page count from pdfinfo's Pages: line, or -1 when that line is absent.
int pdfPages(const QString& path) {
  const std::string info = testtool::runCapture("pdfinfo '" + path.toStdString() + "'");
  const auto at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

// The default Zeta comes first with the description and location given by lpadmin -D and -L;
// disabling Alpha turns its status from Ready to Paused.
TEST_F(PrivateCups, ListsWithTheDefaultFirstAndStatuses) {
  PrinterList list = listPrinters();
  ASSERT_TRUE(list.error.isEmpty()) << list.error.toStdString();
  ASSERT_EQ(list.printers.size(), 2u);
  EXPECT_EQ(list.printers[0].name, QStringLiteral("Zeta"));
  EXPECT_TRUE(list.printers[0].isDefault);
  EXPECT_EQ(list.printers[0].comment, QStringLiteral("Zeta desk"));
  EXPECT_EQ(list.printers[0].location, QStringLiteral("Front office"));
  EXPECT_EQ(list.printers[1].name, QStringLiteral("Alpha"));
  EXPECT_EQ(list.printers[1].status, QStringLiteral("Ready"));
  lp({"cupsdisable", "Alpha"});
  list = listPrinters();
  ASSERT_EQ(list.printers.size(), 2u);
  EXPECT_EQ(list.printers[1].status, QStringLiteral("Paused"));
}

// Renders once to learn the page count, then prints two collated copies, which must reach the
// backend as twice the pages; landscape must give a page wider than tall, and duplex and grayscale
// must appear among the job options.
TEST_F(PrivateCups, PrintsEveryFieldAndReportsRefusals) {
  PrintJob job;
  job.printer = QStringLiteral("Alpha");
  job.landscape = true;
  const SheetPdf once = renderSheetPdf(sheet(), job);
  ASSERT_GE(once.pages, 2);
  job.copies = 2;
  job.collate = true;
  job.landscape = true;
  job.grayscale = true;
  job.duplex = QStringLiteral("long");
  ASSERT_EQ(printSheet(sheet(), job), QString());
  const QString doc = waitForJob(1);
  ASSERT_FALSE(doc.isEmpty()) << "no job arrived";
  EXPECT_EQ(pdfPages(doc), 2 * once.pages);
  const std::string info = testtool::runCapture("pdfinfo '" + doc.toStdString() + "'");
  double w = 0, h = 0;
  // Reads the width and height of the page size pdfinfo reports.
  std::sscanf(info.c_str() + info.find("Page size:"), "Page size: %lf x %lf", &w, &h);
  EXPECT_GT(w, h);
  // chopped(4) drops the .pdf extension to reach the options file the backend saved beside the
  // job.
  QFile opts(doc.chopped(4) + QStringLiteral(".options"));
  ASSERT_TRUE(opts.open(QIODevice::ReadOnly));
  const QByteArray o = opts.readAll();
  EXPECT_TRUE(o.contains("sides=two-sided-long-edge")) << o.toStdString();
  EXPECT_TRUE(o.contains("print-color-mode=monochrome")) << o.toStdString();

  job = PrintJob{};
  job.printer = QStringLiteral("Nowhere");
  // An unknown queue and a queue rejecting jobs give distinct messages, each naming the printer.
  EXPECT_EQ(printSheet(sheet(), job), QStringLiteral("Nowhere is not available."));
  lp({"cupsreject", "Zeta"});
  job.printer = QStringLiteral("Zeta");
  EXPECT_EQ(printSheet(sheet(), job), QStringLiteral("Zeta did not accept the job."));
  // A paused queue still accepts the job: it waits there.
  lp({"cupsdisable", "Alpha"});
  job.printer = QStringLiteral("Alpha");
  EXPECT_EQ(printSheet(sheet(), job), QString());
  EXPECT_TRUE(lp({"lpstat", "-o", "Alpha"}).contains("Alpha-"));
}

}  // namespace
}  // namespace varnel
