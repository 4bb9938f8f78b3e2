/*
 * Tests the host file layer that writes, saves and opens files, with its dialogs driven by
 * ScriptedDialogs, whose queued answers take the place of user choices. Each test builds a
 * HostFileLayer over such dialogs and a QTemporaryDir, queues the paths or cancellations the
 * dialogs will return in call order, then checks the returned results and the bytes on disk
 * through contents(). DWG-family drawings are checked both without and with the convertDwgToDxf
 * hook. The pure helpers fileBaseName and dialogFilterText are checked on their own.
 */
#include <gtest/gtest.h>

#include <deque>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "host/file_layer.h"

namespace varnel {
namespace {

// Each open or save request is answered with the front of its queue, which is then popped, so a
// test lists its answers in the order the calls happen; an empty queue answers nullopt, the same
// as a cancel.
class ScriptedDialogs final : public FileDialogService {
 public:
  // A nullopt entry is a cancelled dialog and a path is the file the user picked.
  std::deque<std::optional<QString>> opens, saves;
  // saveFile records every suggested name here before answering, even when the answer is a cancel,
  // so tests can check what the user was offered.
  std::vector<QString> offered;
  std::optional<QString> openFile(const std::vector<FileFilter>&) override {
    if (opens.empty()) return std::nullopt;
    auto r = opens.front();
    opens.pop_front();
    return r;
  }
  std::optional<QString> saveFile(const QString& name, const std::vector<FileFilter>&) override {
    offered.push_back(name);
    if (saves.empty()) return std::nullopt;
    auto r = saves.front();
    saves.pop_front();
    return r;
  }
};

// A file that cannot be opened reads as the marker "<missing>" rather than as empty bytes, so an
// empty file and an absent one never compare equal.
QByteArray contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Two writes to one path must leave only the second text, and every refused write must return
// false without leaving a file behind.
TEST(FileLayer, WritesWholeFilesAndFailsCleanly) {
  QTemporaryDir dir;
  ScriptedDialogs dialogs;
  HostFileLayer files(dialogs);
  const QString path = dir.path() + QStringLiteral("/a.vnproj");
  ASSERT_TRUE(files.writeTextToPath(path.toStdString(), "first"));
  ASSERT_TRUE(files.writeTextToPath(path.toStdString(), "second, longer"));
  EXPECT_EQ(contents(path), "second, longer");
  // A folder that does not exist: false, nothing written, no temporary file left behind.
  EXPECT_FALSE(files.writeTextToPath((dir.path() + QStringLiteral("/gone/b.vnproj")).toStdString(), "x"));
  // An empty path is refused outright.
  EXPECT_FALSE(files.writeTextToPath("", "x"));
  // A directory in the way of the file: the write fails and the directory survives.
  QDir(dir.path()).mkdir(QStringLiteral("taken.vnproj"));
  EXPECT_FALSE(files.writeTextToPath((dir.path() + QStringLiteral("/taken.vnproj")).toStdString(), "x"));
  // With the QDir::Files filter the taken.vnproj directory is not listed, so this list proves that
  // the three failed writes left no temporary or partial file next to a.vnproj.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.vnproj")});
}

// The three queued answers drive three calls in order: a writable path (saved), a cancel
// (cancelled) and a path inside a missing folder (failed).
TEST(FileLayer, SaveAsResults) {
  QTemporaryDir dir;
  ScriptedDialogs dialogs;
  HostFileLayer files(dialogs);
  const QString path = dir.path() + QStringLiteral("/chosen.vnproj");
  dialogs.saves = {path, std::nullopt, dir.path() + QStringLiteral("/gone/x.vnproj")};
  auto r = files.saveTextFileAs("Job.vnproj", "text");
  EXPECT_EQ(r.outcome, SaveAsOutcome::saved);
  // The reported name is the base name of the path the user chose, not the suggested "Job.vnproj".
  EXPECT_EQ(r.name, "chosen.vnproj");
  EXPECT_EQ(r.path, path.toStdString());
  EXPECT_EQ(contents(path), "text");
  EXPECT_EQ(dialogs.offered.front(), QStringLiteral("Job.vnproj"));
  EXPECT_EQ(files.saveTextFileAs("Job.vnproj", "text").outcome, SaveAsOutcome::cancelled);
  // A write that fails is never reported as saved.
  r = files.saveTextFileAs("Job.vnproj", "text");
  EXPECT_EQ(r.outcome, SaveAsOutcome::failed);
  EXPECT_TRUE(r.path.empty());
}

TEST(FileLayer, ReadingRules) {
  QTemporaryDir dir;
  ScriptedDialogs dialogs;
  HostFileLayer files(dialogs);
  const QString text = dir.path() + QStringLiteral("/pts.csv");
  {
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Raw bytes, including a multi-byte UTF-8 sequence, are written so the read can be compared
    // byte for byte.
    f.write("1,Gr\xc3\xbcn\n");
  }
  auto t = files.openTextFileByPath(text);
  EXPECT_EQ(t.name, QStringLiteral("pts.csv"));
  EXPECT_EQ(t.bytes(), "1,Gr\xc3\xbcn\n");  // the bytes as on disk, decoded by the reader
  EXPECT_EQ(t.path, text);
  EXPECT_FALSE(t.needsConverter);

  auto missing = files.openTextFileByPath(dir.path() + QStringLiteral("/none.csv"));
  EXPECT_FALSE(missing.error.isEmpty());
  EXPECT_TRUE(missing.bytes().empty());
  // A path naming a directory is also refused with an error.
  const auto folder = files.openTextFileByPath(dir.path());
  EXPECT_FALSE(folder.error.isEmpty());

  // A DWG-family drawing is never read as text: without a converter it needs one.
  for (const char* name : {"plan.dwg", "PLAN.DWT", "plan.Dwg"}) {
    // The three names differ only in the case of the extension, so the DWG check ignores case;
    // none of these files exists, yet each reports needsConverter rather than an error.
    const auto d = files.openTextFileByPath(dir.path() + u'/' + QLatin1String(name));
    EXPECT_TRUE(d.needsConverter) << name;
    EXPECT_TRUE(d.bytes().empty()) << name;
    EXPECT_EQ(d.name, QLatin1String(name));
  }
  // With the hook set, the converter's text becomes the bytes and the name takes the .dxf
  // extension, while path keeps the original .dwg path; this hook ignores the path it is given.
  files.convertDwgToDxf = [](const QString&) { return std::optional<std::string>("0\nEOF\n"); };
  const auto c = files.openTextFileByPath(dir.path() + QStringLiteral("/plan.dwg"));
  EXPECT_FALSE(c.needsConverter);
  EXPECT_EQ(c.name, QStringLiteral("plan.dxf"));
  EXPECT_EQ(c.bytes(), "0\nEOF\n");
  EXPECT_EQ(c.path, dir.path() + QStringLiteral("/plan.dwg"));

  // The single queued cancel makes openTextFile give back an empty result.
  dialogs.opens = {std::nullopt};
  EXPECT_FALSE(files.openTextFile({}));
}

TEST(FileLayer, PlainSavesOfTextAndBytes) {
  QTemporaryDir dir;
  ScriptedDialogs dialogs;
  HostFileLayer files(dialogs);
  const QString text = dir.path() + QStringLiteral("/report.txt"), bin = dir.path() + QStringLiteral("/grid.gsb");
  // The explicit length is needed because the data begins with a NUL byte; without it the
  // QByteArray would be cut off at that byte.
  const QByteArray bytes("\x00\x01\xff\r\n", 5);
  // Four answers for four saves in order: the text file, the binary file, a cancel and a folder
  // that does not exist.
  dialogs.saves = {text, bin, std::nullopt, dir.path() + QStringLiteral("/no/such/folder.txt")};
  EXPECT_TRUE(files.saveTextFile(QStringLiteral("report.txt"), "line 1\r\nl\xc3\xa9"));
  // The CRLF and the non-ASCII bytes come back unchanged, so saveTextFile neither translates
  // newlines nor re-encodes.
  EXPECT_EQ(contents(text), "line 1\r\nl\xc3\xa9");
  EXPECT_TRUE(files.saveBinaryFile(QStringLiteral("grid.gsb"), bytes));
  QFile f(bin);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), bytes);
  EXPECT_FALSE(files.saveTextFile(QStringLiteral("x.txt"), "cancelled"));
  EXPECT_FALSE(files.saveTextFile(QStringLiteral("x.txt"), "unwritable"));
  // The cancelled and the failed save are both recorded, so the suggested name is offered before
  // the outcome is known.
  EXPECT_EQ(dialogs.offered, (std::vector<QString>{QStringLiteral("report.txt"), QStringLiteral("grid.gsb"),
                                                   QStringLiteral("x.txt"), QStringLiteral("x.txt")}));
}

// fileBaseName splits on backslash as well as slash and returns a name without separators
// unchanged; dialogFilterText writes each filter as "label (*.ext)", joins them with ";;" and
// writes a "*" extension as "(*)".
TEST(FileLayer, BaseNamesAndFilters) {
  EXPECT_EQ(fileBaseName(QStringLiteral("C:\\jobs\\a.vnproj")), QStringLiteral("a.vnproj"));
  EXPECT_EQ(fileBaseName(QStringLiteral("/x/y/b.csv")), QStringLiteral("b.csv"));
  EXPECT_EQ(fileBaseName(QStringLiteral("plain")), QStringLiteral("plain"));
  EXPECT_EQ(dialogFilterText({{QStringLiteral("Varnel project"), {QStringLiteral("vnproj")}},
                              {QStringLiteral("All files"), {QStringLiteral("*")}}}),
            QStringLiteral("Varnel project (*.vnproj);;All files (*)"));
}

}  // namespace
}  // namespace varnel
