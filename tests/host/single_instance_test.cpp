// The running program's door for later launches: a client that connects and says nothing, or says
// too much, is cut off, and a real launch still gets through.
#include <gtest/gtest.h>

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <atomic>
#include <thread>

#include "host/single_instance.h"

namespace varnel {
namespace {

class Door : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
    key = QStringLiteral("varnel-door-") + QUuid::createUuid().toString(QUuid::Id128);
    qunsetenv("VARNEL_INSTANCE_KEY");
    running = std::make_unique<SingleInstance>(key);
    running->setIdleTimeout(200);
    ASSERT_TRUE(running->elect());
  }
  // Waits (by events, up to a generous bound) until the socket has been closed by the other side.
  static bool closedByServer(QLocalSocket& s) {
    for (int i = 0; i < 100 && s.state() != QLocalSocket::UnconnectedState; ++i) {
      s.waitForDisconnected(100);
      QCoreApplication::processEvents();
    }
    return s.state() == QLocalSocket::UnconnectedState;
  }
  QTemporaryDir dir;
  QString key;
  std::unique_ptr<SingleInstance> running;
};

TEST_F(Door, SilentAndOversizedClientsAreCutOffAndLaunchesStillArrive) {
  QSignalSpy opened(running.get(), &SingleInstance::activated);
  QLocalSocket silent;
  silent.connectToServer(key);
  ASSERT_TRUE(silent.waitForConnected(2000));
  QLocalSocket flood;
  flood.connectToServer(key);
  ASSERT_TRUE(flood.waitForConnected(2000));
  flood.write(QByteArray(SingleInstance::MAX_MESSAGE + 10, 'x'));  // no end of line
  flood.flush();
  EXPECT_TRUE(closedByServer(silent));
  EXPECT_TRUE(closedByServer(flood));
  EXPECT_EQ(opened.count(), 0);

  // A real launch: the forwarding client blocks, so it runs on its own thread while this one keeps
  // serving the door.
  std::atomic<bool> forwarded = false;
  std::thread launch([&] {
    SingleInstance second(key);
    forwarded = second.forward({QStringLiteral("varnel")}, dir.path(), 5000);
  });
  for (int i = 0; i < 250 && opened.count() == 0; ++i) QTest::qWait(20);
  launch.join();
  EXPECT_TRUE(forwarded);
  EXPECT_EQ(opened.count(), 1);
}

TEST_F(Door, ClientsBeyondTheCapAreTurnedAway) {
  std::vector<std::unique_ptr<QLocalSocket>> quiet;
  for (int i = 0; i < SingleInstance::MAX_CLIENTS + 3; ++i) {
    quiet.push_back(std::make_unique<QLocalSocket>());
    quiet.back()->connectToServer(key);
    ASSERT_TRUE(quiet.back()->waitForConnected(2000));
  }
  QTest::qWait(50);
  // Every one of them is closed in the end, the ones beyond the cap at once, the others by the timeout.
  for (auto& s : quiet) EXPECT_TRUE(closedByServer(*s));
}

}  // namespace
}  // namespace varnel
