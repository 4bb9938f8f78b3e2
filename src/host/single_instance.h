// One running program per user. The first process takes a lock file and listens on a local socket
// that only its user may open; a later launch finds the lock taken, sends its arguments and working
// folder through the socket and ends. The running program applies the launch-argument rule to what
// it receives and announces the file.
#pragma once

#include <memory>
#include <optional>

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace varnel {

// What a second launch sends: its arguments and working folder.
struct LaunchMessage {
  QStringList args;
  QString workingFolder;
};
QByteArray encodeLaunchMessage(const LaunchMessage& m);
// None when the line is not a launch message.
std::optional<LaunchMessage> decodeLaunchMessage(const QByteArray& line);

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // `key` names the lock and the socket; the default is per user. The environment variable
  // VARNEL_INSTANCE_KEY overrides it (tests run their own instances beside a real one).
  explicit SingleInstance(QString key = {}, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Tries to become the running program: true when this process now holds the lock and listens.
  bool elect();
  // Hands the arguments and working folder to the running program; true when it took them. Retries
  // for a few seconds, since the running program may still be starting to listen.
  bool forward(const QStringList& args, const QString& workingFolder, int timeoutMs = 5000);

  static QString defaultKey();
  QString socketName() const { return key_; }

  // A launch sends one short line at once; a client that has not finished it within this time, or
  // that sends more than MAX_MESSAGE bytes, is cut off, and at most MAX_CLIENTS are served at once,
  // so no local program can hold the running one's door open.
  static constexpr int IDLE_TIMEOUT_MS = 5000;
  static constexpr qint64 MAX_MESSAGE = 256 * 1024;
  static constexpr int MAX_CLIENTS = 8;
  void setIdleTimeout(int ms) { idleTimeoutMs_ = ms; }

 signals:
  // A forwarded launch named a file (absolute path).
  void openFileRequested(const QString& path);
  // A forwarded launch arrived, with or without a file: the window may want to come forward.
  void activated();

 private:
  void onConnection();

  QString key_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
  int idleTimeoutMs_ = IDLE_TIMEOUT_MS;
  int clients_ = 0;
};

}  // namespace varnel
