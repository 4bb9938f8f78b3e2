/*
 * Elects one running process per key through a lock file and a user-only local socket, and carries
 * later launches' arguments to it as one newline-ended JSON line. forward is the losing process's
 * side, retrying until the winner listens and answers "ok". onConnection reads each client under
 * time, size and count limits, then emits openFileRequested when launchFile finds a file and
 * activated for every decoded message.
 */
#include "host/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include "host/launch.h"

namespace varnel {

namespace {

QString lockFolder() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  return dir;
}
}  // namespace

QByteArray encodeLaunchMessage(const LaunchMessage& m) {
  QJsonObject msg;
  msg.insert(QStringLiteral("cwd"), m.workingFolder);
  msg.insert(QStringLiteral("args"), QJsonArray::fromStringList(m.args));
  // The newline ends the message; Compact output escapes newlines inside strings, so the JSON
  // itself holds none.
  return QJsonDocument(msg).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<LaunchMessage> decodeLaunchMessage(const QByteArray& line) {
  const QJsonDocument doc = QJsonDocument::fromJson(line);
  if (!doc.isObject()) return std::nullopt;
  const QJsonValue args = doc.object().value(QStringLiteral("args"));
  const QJsonValue cwd = doc.object().value(QStringLiteral("cwd"));
  if (!args.isArray() || !cwd.isString()) return std::nullopt;
  LaunchMessage m;
  for (const auto& v : args.toArray()) {
    if (!v.isString()) return std::nullopt;
    m.args << v.toString();
  }
  m.workingFolder = cwd.toString();
  return m;
}

SingleInstance::SingleInstance(QString key, QObject* parent) : QObject(parent) {
  const QByteArray env = qgetenv("VARNEL_INSTANCE_KEY");
  // The environment variable wins over the constructor's key; when both are empty the per-user
  // default is used.
  if (!env.isEmpty()) key = QString::fromUtf8(env);
  if (key.isEmpty()) key = defaultKey();
  key_ = key;
}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
}

QString SingleInstance::defaultKey() {
  QString user = qEnvironmentVariable("USER");
  if (user.isEmpty()) user = qEnvironmentVariable("USERNAME");
  QString safe;
  for (QChar c : user)
    if (c.isLetterOrNumber() || c == u'_' || c == u'-') safe += c;
  return QStringLiteral("varnel-") + (safe.isEmpty() ? QStringLiteral("user") : safe);
}

bool SingleInstance::elect() {
  if (server_) return true;
  // The lock decides who is first; deleting a stale socket and listening again would race.
  lock_ = std::make_unique<QLockFile>(lockFolder() + u'/' + key_ + QStringLiteral(".lock"));
  lock_->setStaleLockTime(0);  // only a dead owner makes the lock stale, never its age
  // tryLock(0) does not wait: a lock held by a live process means another program is already
  // running.
  if (!lock_->tryLock(0)) {
    lock_.reset();
    return false;
  }
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(key_);  // a socket left by a crashed owner; we hold the lock
  if (!server_->listen(key_)) {
    // Still the running program (we hold the lock), just unreachable for later launches.
    qWarning("varnel: cannot listen on %s: %s", qPrintable(key_), qPrintable(server_->errorString()));
    return true;
  }
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
  return true;
}

void SingleInstance::onConnection() {
  while (QLocalSocket* sock = server_->nextPendingConnection()) {
    // Connections past the limit are dropped at once; the count falls again when a served socket
    // is destroyed.
    if (clients_ >= MAX_CLIENTS) {
      sock->abort();
      sock->deleteLater();
      continue;
    }
    ++clients_;
    auto buffer = std::make_shared<QByteArray>();
    auto* idle = new QTimer(sock);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, sock, [sock] { sock->abort(); });
    idle->start(idleTimeoutMs_);
    auto done = std::make_shared<bool>(false);
    auto handle = [this, sock, buffer, idle, done] {
      // done keeps a late readyRead after the answer or an abort from handling the socket a second
      // time.
      if (*done) return;
      // Reading at most the remaining allowance caps the buffer at MAX_MESSAGE + 1 bytes, one more
      // than allowed, which is what the oversize test needs to notice.
      buffer->append(sock->read(MAX_MESSAGE + 1 - buffer->size()));
      const qsizetype end = buffer->indexOf('\n');
      if (end < 0) {
        if (buffer->size() > MAX_MESSAGE) {
          *done = true;
          sock->abort();
        }
        return;
      }
      *done = true;
      idle->stop();
      const auto msg = decodeLaunchMessage(buffer->left(end));
      // The sender gets "ok" even when the line did not decode, so it stops retrying; only a
      // decoded message emits the signals.
      sock->write("ok\n");
      sock->flush();
      sock->disconnectFromServer();
      if (!msg) return;
      if (const auto path = launchFile(msg->args, msg->workingFolder)) emit openFileRequested(*path);
      emit activated();
    };
    connect(sock, &QLocalSocket::readyRead, this, handle);
    connect(sock, &QLocalSocket::disconnected, sock, &QObject::deleteLater);
    connect(sock, &QObject::destroyed, this, [this] { --clients_; });
    // Bytes that came with the connection itself.
    if (sock->bytesAvailable() > 0) handle();
  }
}

bool SingleInstance::forward(const QStringList& args, const QString& workingFolder, int timeoutMs) {
  const QByteArray data = encodeLaunchMessage({args, workingFolder});
  QDeadlineTimer deadline(timeoutMs);
  while (true) {
    QLocalSocket sock;
    sock.connectToServer(key_);
    if (sock.waitForConnected(500)) {
      sock.write(data);
      if (sock.waitForBytesWritten(2000)) {
        // Wait for the acknowledgement so the message is not lost when this process ends.
        while (!sock.canReadLine() && sock.waitForReadyRead(2000)) {
        }
        if (sock.canReadLine()) return true;
      }
    }
    // Attempts repeat every 100 ms until the deadline; one attempt can itself wait several seconds
    // to connect, write and read, so the total can pass timeoutMs.
    if (deadline.hasExpired()) return false;
    QThread::msleep(100);
  }
}

}  // namespace varnel
