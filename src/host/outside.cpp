/*
 * Opens outside web pages only after checking them against a fixed host allow-list, and shows
 * local files in the desktop file manager over the session D-Bus, falling back to opening the
 * containing folder when no file manager answers.
 */
#include "host/outside.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace varnel {

QStringList configuredUrlHosts() {
  return {QStringLiteral("portal.spatial.nsw.gov.au"), QStringLiteral("online.nswlrs.com.au"),
          QStringLiteral("eplan.nswlrs.com.au")};
}

bool urlAllowed(const QString& url, const QStringList& hosts) {
  const QUrl u(url, QUrl::StrictMode);
  if (!u.isValid() || u.scheme() != QStringLiteral("https")) return false;
  // port(443) yields 443 when the address names no port, so only an explicit other port such as
  // ":8443" is refused; an explicit ":443" passes.
  if (!u.userName().isEmpty() || !u.password().isEmpty() || u.port(443) != 443) return false;
  // The fully encoded host is the ASCII (punycode) form, so an internationalised look-alike host
  // never equals a plain allow-list entry.
  const QString host = u.host(QUrl::FullyEncoded).toLower();
  if (host.isEmpty()) return false;
  for (const QString& h : hosts)
    if (host == h.toLower()) return true;
  return false;
}

bool openExternalUrl(const QString& url) {
  if (!urlAllowed(url, configuredUrlHosts())) return false;
  return QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
}

QString revealInFolder(const QString& path) {
  const QFileInfo info(path);
  if (path.isEmpty() || !info.exists()) return QStringLiteral("no-such-path");
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  // ShowItems takes the list of file URIs to select and a start-up id, passed empty here.
  call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
  QDBusConnection bus = QDBusConnection::sessionBus();
  QString error = QStringLiteral("no session bus");
  if (bus.isConnected()) {
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ReplyMessage) return {};
    error = reply.errorMessage();
  }
  // No file manager answers the selection call: the folder at least.
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()))) return {};
  return QStringLiteral("Could not open the file manager: ") + error;
}

}  // namespace varnel
