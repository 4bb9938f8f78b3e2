/*
 * Tests how the host picks a file from its launch arguments, the one-shot StartupSlot that hands
 * that file over, the window-state file, and the launch message that one instance sends to
 * another. LaunchTest builds a temporary folder holding a subfolder and three one-byte files, so
 * launchFile is checked against real paths, and expected paths are compared after QDir::cleanPath.
 * Relative arguments are resolved against the folder passed in with them. The window state and the
 * launch message are each checked by a round trip, then by malformed inputs that must be refused
 * or give no usable result.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "host/launch.h"
#include "host/window_state.h"

namespace varnel {
namespace {

class LaunchTest : public ::testing::Test {
 protected:
  // "-dash.csv" exists on disk so a test can show that a real file whose name starts with a dash
  // is still treated as an option.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    root = dir.path();
    QDir(root).mkdir(QStringLiteral("folder"));
    touch(QStringLiteral("job.vnproj"));
    touch(QStringLiteral("other.csv"));
    touch(QStringLiteral("-dash.csv"));
  }
  void touch(const QString& name) {
    QFile f(root + u'/' + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
  }
  QString at(const QString& name) const { return root + u'/' + name; }
  QTemporaryDir dir;
  QString root;
};

TEST_F(LaunchTest, ArgumentRule) {
  struct Case {
    const char* what;
    QStringList args;  // after the program path
    QString expected;  // empty: no file
  };
  // The rule these cases pin down: an argument that is a dash, is empty, starts with a dash, names
  // a folder or names no file is skipped, and the first one naming an existing file wins.
  const std::vector<Case> cases = {
      {"a dash, an empty one, a folder, then a file", {"-", "", at("folder"), at("job.vnproj")}, at("job.vnproj")},
      {"two files: the first", {at("other.csv"), at("job.vnproj")}, at("other.csv")},
      {"no arguments", {}, {}},
      {"only options", {"--safe-mode", "-x"}, {}},
      {"a missing file", {at("missing.vnproj")}, {}},
      {"a file whose name begins with a dash is still an option", {"-dash.csv"}, {}},
      {"relative to the launch folder", {"job.vnproj"}, at("job.vnproj")},
      {"relative with dots", {"folder/../other.csv"}, at("other.csv")},
      {"the program path itself is never taken", {}, {}},
  };
  for (const Case& c : cases) {
    QStringList args = c.args;
    // Because argument 0 names a real file, a result in the "no arguments" cases would mean the
    // program path had been taken.
    args.prepend(at("job.vnproj"));  // argument 0 names an existing file and must be skipped
    const auto got = launchFile(args, root);
    if (c.expected.isEmpty()) EXPECT_FALSE(got.has_value()) << c.what << ": " << got.value_or("").toStdString();
    else EXPECT_EQ(got.value_or("").toStdString(), QDir::cleanPath(c.expected).toStdString()) << c.what;
  }
}

// The same relative argument succeeds from root but fails from "folder", which holds no
// job.vnproj, so the folder passed in decides the result.
TEST_F(LaunchTest, RelativePathFollowsTheLaunchFolderNotOurs) {
  // A second launch from another folder: its relative argument is resolved against its folder.
  const auto got = launchFile({"varnel", "job.vnproj"}, root);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, QDir::cleanPath(at("job.vnproj")));
  EXPECT_FALSE(launchFile({"varnel", "job.vnproj"}, at("folder")));
}

// take gives back the filled path once and then nothing; after the first take, later fills are
// ignored.
TEST(StartupSlot, SecondAskFindsItEmpty) {
  StartupSlot slot;
  slot.fill(QStringLiteral("/tmp/a.vnproj"));
  EXPECT_EQ(slot.take().value_or(""), QStringLiteral("/tmp/a.vnproj"));
  EXPECT_FALSE(slot.take());
  // Set-up fills it once; a later fill (after the first ask) must not bring a file back.
  slot.fill(QStringLiteral("/tmp/b.vnproj"));
  EXPECT_FALSE(slot.take());
}

TEST(StartupSlot, EmptyWhenNoFile) {
  StartupSlot slot;
  slot.fill(std::nullopt);
  EXPECT_FALSE(slot.take());
}

TEST(WindowStateFile, RoundTripAndBadFiles) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/cfg/.window-state.json");
  WindowState s;
  s.normalGeometry = QRect(40, 50, 1000, 700);
  s.maximized = true;
  // The cfg folder does not exist yet, so saving must create it.
  ASSERT_TRUE(saveWindowState(path, s));
  const auto back = loadWindowState(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->normalGeometry, s.normalGeometry);
  EXPECT_TRUE(back->maximized);
  EXPECT_FALSE(back->fullScreen);

  // For each bad body, loadWindowState may refuse or return a state, but any state it returns must
  // carry no valid geometry; a negative width and a huge height fall under this rule.
  for (const char* bad : {"", "not json", "[1,2]", "{\"width\":-5,\"height\":1e12}"}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bad);
    f.close();
    const auto got = loadWindowState(path);
    if (got) {
      EXPECT_FALSE(got->normalGeometry.isValid()) << bad;
    }
  }
  EXPECT_FALSE(loadWindowState(dir.path() + QStringLiteral("/none.json")));
}

}  // namespace
}  // namespace varnel

#include "host/single_instance.h"

namespace varnel {
namespace {

// The last byte of the encoded message is cut off before decoding, as the fuzz target also does; a
// lone dash, an empty string and non-ASCII text in the arguments must all survive the round trip.
TEST(LaunchMessage, RoundTripAndRefusals) {
  const LaunchMessage m{{"varnel", "-", "", "Lot 1 ü.vnproj"}, "/home/me/jobs"};
  const auto back = decodeLaunchMessage(encodeLaunchMessage(m).chopped(1));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->args, m.args);
  EXPECT_EQ(back->workingFolder, m.workingFolder);
  // Refused bodies: empty, truncated JSON, an array, args given as a string, a non-string element,
  // and a missing cwd.
  for (const char* bad : {"", "{", "[]", "{\"args\":\"x\",\"cwd\":\"/\"}", "{\"args\":[1],\"cwd\":\"/\"}",
                          "{\"args\":[]}"})
    EXPECT_FALSE(decodeLaunchMessage(bad)) << bad;
}

}  // namespace
}  // namespace varnel
