// A stand-in for the outside DWG converter: a shell script that logs its arguments (one per line,
// then "---") to $FAKE_LOG and, by $FAKE_MODE, copies every input file to the output folder under
// the other extension ("copy", the default), fails with exit code 3 ("fail"), or writes nothing
// ("nothing"). $FAKE_SLEEP delays it after copying, so two conversions overlap.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>

namespace varnel::test {

inline bool writeFakeConverter(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(R"(#!/bin/sh
for a in "$@"; do printf '%s\n' "$a" >> "$FAKE_LOG"; done
printf -- '---\n' >> "$FAKE_LOG"
case "$FAKE_MODE" in
  fail) exit 3;;
  nothing) exit 0;;
esac
for f in "$1"/*; do
  b=$(basename "$f"); stem="${b%.*}"
  if [ "$4" = DXF ]; then cp "$f" "$2/$stem.dxf"; else cp "$f" "$2/$stem.dwg"; fi
done
if [ -n "$FAKE_SLEEP" ]; then sleep "$FAKE_SLEEP"; fi
exit 0
)");
  f.close();
  return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace varnel::test
