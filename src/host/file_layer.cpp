/*
 * Every read and write of user files passes through here. Dialogs come from an injected
 * FileDialogService. Reads either hand the path to FileBytes or read the file whole into a
 * QByteArray. Writes go through QSaveFile, so a target is replaced only by a complete file. DWG
 * and DWT drawings go to the optional convertDwgToDxf callback instead of being read, and the
 * result is renamed as a DXF; the save helpers share chooseSavePath and writeBytes.
 */
#include "host/file_layer.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>

namespace varnel {

namespace {
// Files are read whole; a file larger than this is refused rather than exhausting memory.
constexpr qint64 MAX_READ = qint64(2) << 30;

// Accepts either spelling of the all-files pattern; such an extension is shown as a bare "*" and
// is never appended to a saved name.
bool isAll(const QString& ext) { return ext == u"*" || ext == u"*.*"; }

QByteArray readAll(const QString& path, QString& error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    error = f.errorString();
    return {};
  }
  // The size is checked before reading, so a file over 2 GiB is refused without loading any of it.
  if (f.size() > MAX_READ) {
    error = QStringLiteral("the file is too large to open");
    return {};
  }
  // Empty bytes with an empty error mean an empty file; every failure path sets the error.
  QByteArray bytes = f.readAll();
  if (f.error() != QFileDevice::NoError) {
    error = f.errorString();
    return {};
  }
  return bytes;
}
}  // namespace

QString dialogFilterText(const std::vector<FileFilter>& filters) {
  QStringList lines;
  for (const auto& f : filters) {
    QStringList pats;
    // {"Drawing", {"dxf", "dwg"}} becomes "Drawing (*.dxf *.dwg)"; the lines are joined with ";;"
    // as Qt's dialogs expect.
    for (const auto& e : f.extensions) pats << (isAll(e) ? QStringLiteral("*") : QStringLiteral("*.") + e);
    lines << f.name + QStringLiteral(" (") + pats.join(u' ') + u')';
  }
  return lines.join(QStringLiteral(";;"));
}

std::optional<QString> QtFileDialogService::openFile(const std::vector<FileFilter>& filters) {
  const QString p = QFileDialog::getOpenFileName(parent_, QStringLiteral("Open"), {}, dialogFilterText(filters));
  // An empty path means the dialog was cancelled.
  if (p.isEmpty()) return std::nullopt;
  return p;
}

std::optional<QString> QtFileDialogService::saveFile(const QString& defaultName, const std::vector<FileFilter>& filters) {
  QString chosenFilter;
  QString p = QFileDialog::getSaveFileName(parent_, QStringLiteral("Save as"), defaultName,
                                           dialogFilterText(filters), &chosenFilter);
  if (p.isEmpty()) return std::nullopt;
  // The chosen type's extension, when the typed name lacks one of that type.
  for (const auto& f : filters) {
    // Finds the chosen type by rebuilding each filter's own line and comparing it with the text
    // the dialog reported; all-files types and types without extensions add nothing.
    if (dialogFilterText({f}) != chosenFilter || f.extensions.isEmpty() || isAll(f.extensions.front())) continue;
    const QString suffix = QFileInfo(p).suffix().toLower();
    bool has = false;
    // Case is ignored. With "DXF (*.dxf)", "plan" becomes "plan.dxf", "plan.DXF" stays as it is,
    // and "plan.txt" becomes "plan.txt.dxf".
    for (const auto& e : f.extensions) has = has || suffix == e.toLower();
    if (!has) p += u'.' + f.extensions.front();
  }
  return p;
}

QString fileBaseName(const QString& path) {
  // Both separators count, whichever platform wrote the path: "C:\a/b.dxf" gives "b.dxf". With
  // neither separator the index is -1 and the whole path is returned.
  const qsizetype i = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
  return i < 0 ? path : path.mid(i + 1);
}

bool isDwgFamily(const QString& name) {
  return name.endsWith(QStringLiteral(".dwg"), Qt::CaseInsensitive) ||
         name.endsWith(QStringLiteral(".dwt"), Qt::CaseInsensitive);
}

std::optional<OpenedTextFile> HostFileLayer::openTextFile(const std::vector<FileFilter>& filters) {
  const auto path = dialogs_.openFile(filters);
  if (!path) return std::nullopt;
  return openTextFileByPath(*path);
}

OpenedTextFile HostFileLayer::openTextFileByPath(const QString& path) {
  OpenedTextFile r;
  r.name = fileBaseName(path);
  r.path = path;
  if (isDwgFamily(r.name)) {
    std::optional<std::string> dxf;
    // With no callback set, or when the callback answers none, the result carries no bytes and
    // only needsConverter.
    if (convertDwgToDxf) dxf = convertDwgToDxf(path);
    if (!dxf) {
      r.needsConverter = true;
      return r;
    }
    // Both extensions are four characters, so "site.dwt" becomes "site.dxf"; path still names the
    // original drawing.
    r.name = r.name.left(r.name.size() - 4) + QStringLiteral(".dxf");
    r.held = std::move(*dxf);
    return r;
  }
  // A folder is refused here, before FileBytes is given its path.
  if (QFileInfo(path).isDir()) {
    r.error = QStringLiteral("it is a folder, not a file");
    return r;
  }
  // The bytes as they are: decoding is the reader's business (a project file must be UTF-8, a
  // drawing names its own code page), exactly as on the command line.
  try {
    // encodeName gives the path in the file system's own encoding; an exception thrown while
    // opening becomes the error text.
    r.mapped = std::make_shared<const FileBytes>(QFile::encodeName(path).toStdString());
  } catch (const std::exception& e) {
    r.error = QString::fromUtf8(e.what());
  }
  return r;
}

OpenedBinaryFile readFileBytes(const QString& path) {
  OpenedBinaryFile r;
  r.name = fileBaseName(path);
  r.path = path;
  r.bytes = readAll(path, r.error);
  return r;
}

std::optional<OpenedBinaryFile> HostFileLayer::openBinaryFile(const std::vector<FileFilter>& filters) {
  const auto path = dialogs_.openFile(filters);
  if (!path) return std::nullopt;
  return readBinaryFile(*path);
}

OpenedBinaryFile HostFileLayer::readBinaryFile(const QString& path) { return readFileBytes(path); }

bool HostFileLayer::writeBytes(const QString& path, const QByteArray& bytes) {
  if (path.isEmpty()) return false;
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  // A short write cancels the save, so commit is skipped and any existing file is kept.
  if (f.write(bytes) != bytes.size()) {
    f.cancelWriting();
    return false;
  }
  // Commit replaces the target only when everything was written.
  return f.commit();
}

bool HostFileLayer::writeTextToPath(const std::string& path, const std::string& text) {
  // Converting the strings can throw; catching everything keeps the promise that writes never
  // throw.
  try {
    return writeBytes(QString::fromStdString(path), QByteArray::fromStdString(text));
  } catch (...) {
    return false;
  }
}

SaveAsResult HostFileLayer::saveTextFileAs(const std::string& defaultName, const std::string& text) {
  SaveAsResult r;
  // The type list holds only the project type, so a name typed without an extension gets
  // ".vnproj".
  const auto path = chooseSavePath(QString::fromStdString(defaultName),
                                   {{QStringLiteral("Varnel project"), {QStringLiteral("vnproj")}}});
  if (!path) return r;  // cancelled
  // The name is filled in even when the write fails; path is set only after it succeeded.
  r.name = fileBaseName(*path).toStdString();
  if (!writeTextToPath(path->toStdString(), text)) {
    r.outcome = SaveAsOutcome::failed;  // never marked saved
    return r;
  }
  r.outcome = SaveAsOutcome::saved;
  r.path = path->toStdString();
  return r;
}

bool HostFileLayer::saveTextFile(const QString& defaultName, std::string_view text,
                                 const std::vector<FileFilter>& filters) {
  const auto path = chooseSavePath(defaultName, filters);
  if (!path) return false;
  return writeBytes(*path, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

bool HostFileLayer::saveBinaryFile(const QString& defaultName, const QByteArray& bytes,
                                   const std::vector<FileFilter>& filters) {
  const auto path = chooseSavePath(defaultName, filters);
  if (!path) return false;
  return writeBytes(*path, bytes);
}

std::optional<QString> HostFileLayer::chooseSavePath(const QString& defaultName, const std::vector<FileFilter>& filters) {
  return dialogs_.saveFile(defaultName, filters);
}

}  // namespace varnel
