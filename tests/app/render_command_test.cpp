// varnel --render and --render-bench, run as the real program.
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Result of one run of the built program; code stays -1 when the run times out or does not exit
// normally, so a crash or hang never passes for a usage error (2) or a load error (1).
struct Outcome {
  int code = -1;
  QString out, err;
};

// Starts the program at the VARNEL_EXE path and waits up to two minutes; on timeout it returns the
// default Outcome with empty output, so the caller's exit-code assertion fails instead of the test
// hanging.
Outcome varnel(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral(VARNEL_EXE), args);
  Outcome r;
  if (!p.waitForFinished(120'000)) return r;
  // After a crash exitCode() carries no meaning, so an abnormal exit is folded into -1.
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

const QString SAMPLE = QStringLiteral(VARNEL_SOURCE_DIR "/assets/sample.vnproj");

TEST(RenderCommand, RendersTheJobFittedAtTheAskedSize) {
  QTemporaryDir dir;
  const QString png = dir.filePath(QStringLiteral("sample.png"));
  const Outcome r = varnel({QStringLiteral("--render"), png, QStringLiteral("--size"), QStringLiteral("320x200"), SAMPLE});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  const QImage img(png);
  ASSERT_EQ(img.size(), QSize(320, 200));
  // Counts dark pixels (grey below 160) as ink; a blank white canvas gives 0.
  int ink = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qGray(img.pixel(x, y)) < 160) ++ink;
  EXPECT_GT(ink, 300);  // the lot outline, points and text, not a blank canvas
}

TEST(RenderCommand, BenchPrintsOneJsonObject) {
  const Outcome r = varnel({QStringLiteral("--render-bench"), QStringLiteral("--size"), QStringLiteral("400x300"), SAMPLE});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
  // Each key must hold a JSON number; output that fails to parse yields an empty object, so every
  // key fails here instead of the test stopping early.
  for (const char* key : {"first", "pan", "zoomIn", "points", "lines"})
    EXPECT_TRUE(o.value(QLatin1String(key)).isDouble()) << key;
  EXPECT_EQ(o.value(QStringLiteral("points")).toInt(), 30);
  EXPECT_EQ(o.value(QStringLiteral("lines")).toInt(), 3);
}

TEST(RenderCommand, WrongUseAndBadFilesFailCleanly) {
  QTemporaryDir dir;
  const QString png = dir.filePath(QStringLiteral("x.png"));
  struct Case {
    QStringList args;
    int code;
    const char* says;
  };
  // Missing arguments and a zero size exit 2 with the usage text; a missing file or one that
  // exists but is not a project exits 1 with the "varnel: " prefix.
  const Case cases[] = {
      {{QStringLiteral("--render")}, 2, "usage:"},
      {{QStringLiteral("--render"), png}, 2, "usage:"},
      {{QStringLiteral("--render"), png, QStringLiteral("--size"), QStringLiteral("0x10"), SAMPLE}, 2, "usage:"},
      {{QStringLiteral("--render"), png, dir.filePath(QStringLiteral("missing.vnproj"))}, 1, "varnel: "},
      {{QStringLiteral("--render"), png, QStringLiteral(VARNEL_SOURCE_DIR "/CMakeLists.txt")}, 1, "varnel: "},
  };
  for (const Case& c : cases) {
    const Outcome r = varnel(c.args);
    EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << r.err.toStdString();
  }
  // Every case writes to the same PNG path, so this shows that none of the five failed runs left
  // an output file behind.
  EXPECT_FALSE(QFile::exists(png));  // nothing half-written
}

}  // namespace
