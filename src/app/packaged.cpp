/*
 * Fetches packaged Qt resources whole, and the program icon, by their resource paths.
 */
#include "app/packaged.h"

#include <QFile>

namespace varnel {

QByteArray packagedFile(const char* path) {
  QFile f(QString::fromLatin1(path));
  // A path that names nothing packaged returns empty.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

QIcon programIcon() { return QIcon(QString::fromLatin1(PACKAGED_ICON)); }

}  // namespace varnel
