// Two real processes: the first runs the program, the second launch forwards its file and ends.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {

class TwoLaunches : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VARNEL_INSTANCE_KEY"),
               QStringLiteral("varnel-test-") + QUuid::createUuid().toString(QUuid::Id128));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/run"));
    QDir().mkpath(home.path() + QStringLiteral("/run"));
    QFile::setPermissions(home.path() + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  void TearDown() override {
    if (first.state() != QProcess::NotRunning) {
      first.kill();
      first.waitForFinished(5000);
    }
  }
  // Everything the first program has stored in its configuration folder, as one text.
  QString storedSettings() const {
    QString all;
    QDirIterator it(home.path() + QStringLiteral("/config"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      QFile f(it.next());
      if (f.open(QIODevice::ReadOnly)) all += QString::fromUtf8(f.readAll());
    }
    return all;
  }
  int launchSecond(const QStringList& args, const QString& folder) {
    QProcess second;
    second.setProcessEnvironment(env);
    second.setWorkingDirectory(folder);
    second.start(QStringLiteral(VARNEL_EXE), args);
    if (!second.waitForFinished(15000)) {
      second.kill();
      return -1;
    }
    return second.exitCode();
  }

  QTemporaryDir home;
  QProcessEnvironment env;
  QProcess first;
};

TEST_F(TwoLaunches, SecondLaunchForwardsItsFileToTheFirst) {
  first.setProcessEnvironment(env);
  first.setWorkingDirectory(home.path());
  first.start(QStringLiteral(VARNEL_EXE), {});
  ASSERT_TRUE(first.waitForStarted(10000));
  // The first process is the running program once it holds the lock (a later launch then waits for
  // it to listen); a launch before that would itself become the running program.
  const QString lock = home.path() + QStringLiteral("/run/") + env.value(QStringLiteral("VARNEL_INSTANCE_KEY")) +
                       QStringLiteral(".lock");
  QElapsedTimer up;
  up.start();
  while (!QFile::exists(lock) && up.elapsed() < 20000) QTest::qWait(50);
  ASSERT_TRUE(QFile::exists(lock));

  // The second launch runs from another folder and names its file relatively, after an option,
  // an empty argument and a folder.
  const QString folder = home.path() + QStringLiteral("/elsewhere");
  QDir().mkpath(folder + QStringLiteral("/sub"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(VARNEL_SOURCE_DIR "/assets/sample.vnproj"), folder + QStringLiteral("/job.vnproj")));

  // A launch without a file opens nothing but still ends at once.
  EXPECT_EQ(launchSecond({QStringLiteral("-x")}, folder), 0);
  EXPECT_EQ(launchSecond({QStringLiteral("-"), QString(), QStringLiteral("sub"), QStringLiteral("job.vnproj")}, folder), 0);
  EXPECT_EQ(first.state(), QProcess::Running);

  // The first program opened it: the file is now in its recent list.
  const QString expected = QDir::cleanPath(folder + QStringLiteral("/job.vnproj"));
  QElapsedTimer t;
  t.start();
  while (!storedSettings().contains(expected) && t.elapsed() < 15000) QTest::qWait(100);
  EXPECT_TRUE(storedSettings().contains(expected)) << storedSettings().toStdString();
  EXPECT_EQ(storedSettings().count(QStringLiteral("\"path\"")), 1);
}

}  // namespace
