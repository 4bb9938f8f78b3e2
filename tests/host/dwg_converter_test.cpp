/*
 * Tests the DWG converter lookup and the two conversions against a fake converter script written
 * by the test. The search tries the program folder, then PATH folders, then named folders under
 * the probe roots; each conversion stages its input in fresh temporary folders, runs the converter
 * with seven arguments and brings the result back. The fake is steered by FAKE_MODE and FAKE_SLEEP
 * and logs each call's arguments to the file in FAKE_LOG, which calls() splits on '---' lines.
 */
#include "host/dwg_converter.h"

#include <gtest/gtest.h>

#include <thread>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "fake_converter.h"

namespace varnel {
namespace {

// File bytes, or the marker '<missing>' so a comparison fails readably when the file is absent.
QByteArray contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Creates the parent folders first; true only when every byte was written.
bool touch(const QString& path, const QByteArray& bytes = "x") {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Staging folders of ours left in the temporary folder.
QStringList leftovers() {
  // Matches the four staging-folder prefixes in the temporary folder, which follows TMPDIR as the
  // fixture sets it.
  return QDir(QDir::tempPath()).entryList({QStringLiteral("varnel_dwgin_*"), QStringLiteral("varnel_dwgout_*"),
                                           QStringLiteral("varnel_dxfin_*"), QStringLiteral("varnel_dxfout_*")},
                                          QDir::Dirs | QDir::NoDotAndDotDot);
}

TEST(ConverterSearch, FindsTheFirstPlaceInOrder) {
  QTemporaryDir dir;
  const QString d = dir.path(), exe = converterProgramName();
  struct Case {
    const char* name;
    QStringList files;  // converters present, relative to the tree
    const char* expected;
  };
  // Each case builds a fresh tree with fake converters at the listed places; expected is the
  // folder of the one that must be found, or nullptr for none. Version sub-folders and other
  // prefixed folders are tried in name order, and a folder name differing only in case does not
  // match.
  const Case cases[] = {
      {"nothing anywhere", {}, nullptr},
      {"beside the program wins", {"prog/oda/" + exe, "path/" + exe, "opt/ODA/" + exe}, "prog/oda/"},
      {"then the PATH", {"path/" + exe, "opt/ODA/" + exe}, "path/"},
      {"then the ODA folder", {"opt/ODA/" + exe, "opt/ODAFileConverter/" + exe}, "opt/ODA/"},
      {"a version-named sub-folder of ODA", {"opt/ODA/21.6.0/" + exe, "opt/ODA/22.0/" + exe}, "opt/ODA/21.6.0/"},
      {"then the ODAFileConverter folder", {"opt/ODAFileConverter/" + exe, "opt/ODAx/" + exe}, "opt/ODAFileConverter/"},
      {"then entries beginning ODA in name order",
       {"opt/ODAFileConverter_QT6_25.4/" + exe, "opt/ODAFileConverter_QT5_23.9/" + exe}, "opt/ODAFileConverter_QT5_23.9/"},
      {"names are case-sensitive", {"opt/oda/" + exe, "opt/Oda2/" + exe}, nullptr},
      {"a converter lying directly under the root", {"bin/" + exe}, "bin/"},
  };
  for (const auto& c : cases) {
    QTemporaryDir tree;
    for (const QString& f : c.files) ASSERT_TRUE(test::writeFakeConverter(tree.filePath(f)));
    ConverterSearch s;
    s.programFolder = tree.filePath("prog");
    s.pathFolders = {tree.filePath("path")};
    s.probeRoots = {tree.filePath("opt"), tree.filePath("bin")};
    const auto found = findConverter(s);
    if (!c.expected) {
      EXPECT_FALSE(found) << c.name;
      continue;
    }
    ASSERT_TRUE(found) << c.name;
    // The found path must equal the cleaned path of the expected folder plus the program name.
    EXPECT_EQ(*found, QDir::cleanPath(tree.filePath(QString::fromLatin1(c.expected) + exe))) << c.name;
  }
  // A file that is not executable is not a converter.
  QTemporaryDir plain;
  // touch writes a plain file without execute permission, so the search must pass it over.
  touch(plain.filePath("path/" + exe));
  ConverterSearch s;
  s.pathFolders = {plain.filePath("path")};
  EXPECT_FALSE(findConverter(s));
  (void)d;
}

// Puts the fake converter alone on the search path with a fresh argument log and points TMPDIR at
// a private folder; TearDown fails the test if staging folders are left behind and restores
// TMPDIR.
class Conversions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(test::writeFakeConverter(dir.filePath("bin/" + converterProgramName())));
    search.pathFolders = {dir.filePath("bin")};
    log = dir.filePath("argv.log");
    // The fake converter inherits these variables from the environment of the test process.
    qputenv("FAKE_LOG", log.toLocal8Bit());
    qunsetenv("FAKE_MODE");
    qunsetenv("FAKE_SLEEP");
    // Staging goes to a temporary folder of this test's own, so tests running beside it in other
    // processes cannot add or remove staging folders under its eyes.
    oldTmp = qgetenv("TMPDIR");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("tmp")));
    qputenv("TMPDIR", dir.filePath("tmp").toLocal8Bit());
    // Snapshot compared in TearDown: every conversion, successful or failing, must remove its
    // staging folders.
    before = leftovers();
  }
  void TearDown() override {
    qunsetenv("FAKE_MODE");
    qunsetenv("FAKE_SLEEP");
    EXPECT_EQ(leftovers(), before) << "a staging folder was left behind";
    // An empty saved value is treated as unset, so TMPDIR is removed rather than set to empty.
    if (oldTmp.isEmpty()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", oldTmp);
  }
  QByteArray oldTmp;
  // Each converter run adds one block to the log; blocks are split on '---' lines with empty
  // pieces dropped.
  QStringList calls() const { return QString::fromLocal8Bit(contents(log)).split(QStringLiteral("---\n"), Qt::SkipEmptyParts); }
  QTemporaryDir dir;
  ConverterSearch search;
  QString log;
  QStringList before;
};

TEST_F(Conversions, DwgToDxfPassesSevenArgumentsAndStagesAsDwg) {
  // A template stages as "{stem}.dwg", or the "*.DWG" filter would not see it.
  for (const char* name : {"Lot 12 plan.dwg", "company.dwt", "UPPER.DWG"}) {
    // The fake's output equals the staged input, so the DXF read back must equal what was written
    // here.
    const QString in = dir.filePath(QString::fromLatin1(name));
    ASSERT_TRUE(touch(in, QByteArray("0\nSECTION\n") + name));
    // The log is cleared so calls().value(0) is the call for this name.
    QFile::remove(log);
    const ConversionResult r = convertDwgToDxf(search, in);
    ASSERT_TRUE(r.ok) << name << " " << r.error.toStdString();
    EXPECT_EQ(r.dxf, QByteArray("0\nSECTION\n") + name);
    const QStringList args = calls().value(0).split(u'\n', Qt::SkipEmptyParts);
    // The arguments are the input and output staging folders, then five fixed values ending in the
    // upper-case input filter.
    ASSERT_EQ(args.size(), 7) << name;
    EXPECT_TRUE(QFileInfo(args[0]).fileName().startsWith(QStringLiteral("varnel_dwgin_")));
    EXPECT_TRUE(QFileInfo(args[1]).fileName().startsWith(QStringLiteral("varnel_dwgout_")));
    EXPECT_EQ(args.mid(2), (QStringList{"ACAD2018", "DXF", "0", "1", "*.DWG"}));
  }
}

TEST_F(Conversions, FailuresAreReportedWithTheirTexts) {
  const QString in = dir.filePath("a.dwg");
  touch(in);
  qputenv("FAKE_MODE", "fail");
  // fail mode gives the same fixed message in both directions; nothing mode names the output kind
  // that was missing.
  EXPECT_EQ(convertDwgToDxf(search, in).error, QStringLiteral("The DWG converter reported an error."));
  EXPECT_EQ(convertDxfToDwg(search, "0\nEOF\n", dir.filePath("b.dwg")).error,
            QStringLiteral("The DWG converter reported an error."));
  qputenv("FAKE_MODE", "nothing");
  EXPECT_TRUE(convertDwgToDxf(search, in).error.startsWith(QStringLiteral("The converter produced no DXF: ")));
  EXPECT_TRUE(convertDxfToDwg(search, "0\nEOF\n", dir.filePath("b.dwg")).error.startsWith(QStringLiteral("The converter produced no DWG: ")));
  // When the converter produced nothing, no output file is created.
  EXPECT_FALSE(QFile::exists(dir.filePath("b.dwg")));
  qunsetenv("FAKE_MODE");
  // The input is staged before the converter runs, so a missing input fails with a staging error.
  EXPECT_TRUE(convertDwgToDxf(search, dir.filePath("missing.dwg")).error.startsWith(QStringLiteral("Could not stage the DWG: ")));
  EXPECT_EQ(convertDwgToDxf(search, QString()).error, QStringLiteral("Bad input path"));
  EXPECT_EQ(convertDxfToDwg(search, "x", QString()).error, QStringLiteral("Bad output path"));
  // An empty search finds no converter and gives the code 'converter-missing' instead of a
  // sentence.
  EXPECT_EQ(convertDwgToDxf(ConverterSearch{}, in).error, QStringLiteral("converter-missing"));
  EXPECT_EQ(convertDxfToDwg(ConverterSearch{}, "x", dir.filePath("c.dwg")).error, QStringLiteral("converter-missing"));
  // A program that cannot be started.
  QFile::setPermissions(dir.filePath("bin/" + converterProgramName()), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QFile script(dir.filePath("bin/" + converterProgramName()));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write("#!/nonexistent/interpreter\n");
  script.close();
  EXPECT_TRUE(convertDwgToDxf(search, in).error.startsWith(QStringLiteral("Could not start the DWG converter: ")));
}

TEST_F(Conversions, DxfToDwgWritesTheResultWhole) {
  // An output name with a blank and an existing file show that the result replaces the old
  // contents whole.
  const QString out = dir.filePath("out/Job 7.dwg");
  QDir().mkpath(dir.filePath("out"));
  touch(out, "old drawing");
  const ConversionResult r = convertDxfToDwg(search, "0\nSECTION\n0\nEOF\n", out);
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_EQ(contents(out), QByteArray("0\nSECTION\n0\nEOF\n"));
  const QStringList args = calls().value(0).split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(args.size(), 7);
  EXPECT_EQ(args.mid(2), (QStringList{"ACAD2018", "DWG", "0", "1", "*.DXF"}));
  // A failed conversion leaves the old file alone.
  qputenv("FAKE_MODE", "nothing");
  // After this failure the file still holds the earlier conversion's result.
  EXPECT_FALSE(convertDxfToDwg(search, "new", out).ok);
  EXPECT_EQ(contents(out), QByteArray("0\nSECTION\n0\nEOF\n"));
}

TEST_F(Conversions, TwoAtOnceKeepApart) {
  // Each fake run sleeps 0.3 s so the two conversions overlap in time.
  qputenv("FAKE_SLEEP", "0.3");
  // Both inputs share a file name, so only distinct staging folders keep the results apart.
  const QString a = dir.filePath("same.dwg"), b = dir.filePath("other/same.dwg");
  touch(a, "first drawing");
  touch(b, "second drawing");
  ConversionResult ra, rb;
  std::thread t1([&] { ra = convertDwgToDxf(search, a); });
  std::thread t2([&] { rb = convertDwgToDxf(search, b); });
  t1.join();
  t2.join();
  ASSERT_TRUE(ra.ok && rb.ok);
  EXPECT_EQ(ra.dxf, QByteArray("first drawing"));
  EXPECT_EQ(rb.dxf, QByteArray("second drawing"));
  const QStringList c = calls();
  ASSERT_EQ(c.size(), 2);
  // The first argument of each call is its input staging folder, which must differ between the two
  // runs.
  EXPECT_NE(c[0].split(u'\n')[0], c[1].split(u'\n')[0]);
}

TEST(DwgMessage, NamesWhereTheConverterIsLookedFor) {
  // The message names the file and each place searched: a folder beside the program, PATH, and
  // /opt.
  const QString m = dwgUnreadableMessage(QStringLiteral("site.dwg"));
  EXPECT_TRUE(m.startsWith(QStringLiteral("Can't read site.dwg directly")));
  EXPECT_TRUE(m.contains(QStringLiteral("oda/")) && m.contains(QStringLiteral("PATH")) && m.contains(QStringLiteral("/opt")));
}

}  // namespace
}  // namespace varnel
