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
};

}  // namespace varnel
