// The file layer: the only way the program reads and writes user files. Dialogs sit behind an
// interface that tests replace; writes go through QSaveFile, so a failed write never leaves half a
// file. A DWG-family drawing is not text: until an outside converter is wired in, opening one
// answers `needsConverter`.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "model/fileio.h"
#include "store/services.h"

class QWidget;

namespace varnel {

struct FileFilter {
  QString name;           // shown in the dialog
  QStringList extensions; // without the dot; "*" or "*.*" means all files
};
// "Name (*.a *.b)" lines for a Qt dialog.
QString dialogFilterText(const std::vector<FileFilter>& filters);

// A file opened for reading: its bytes exactly as on disk (mapped, not copied, for a real file), so
// the readers behind the desktop see what the command line's readers see and refuse the same files.
struct OpenedTextFile {
  QString name;  // base name (".dxf" in place of ".dwg" after a conversion)
  QString path;  // the file read; empty when no real file was read
  bool needsConverter = false;
  QString error; // a read that failed: the reason; there are then no bytes
  std::shared_ptr<const FileBytes> mapped;  // a real file's bytes
  std::string held;                         // bytes made in memory (a conversion, a packaged file)
  std::string_view bytes() const { return mapped ? mapped->view() : std::string_view(held); }
};

struct OpenedBinaryFile {
  QString name;
  QByteArray bytes;
  QString path;
  QString error;
};

// The operating system's open and save dialogs.
class FileDialogService {
 public:
  virtual ~FileDialogService() = default;
  // One existing file; none when cancelled.
  virtual std::optional<QString> openFile(const std::vector<FileFilter>& filters) = 0;
  // A path to write; none when cancelled. `filters` empty: all files.
  virtual std::optional<QString> saveFile(const QString& defaultName, const std::vector<FileFilter>& filters) = 0;
};

class QtFileDialogService final : public FileDialogService {
 public:
  explicit QtFileDialogService(QWidget* parent = nullptr) : parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }
  std::optional<QString> openFile(const std::vector<FileFilter>& filters) override;
  std::optional<QString> saveFile(const QString& defaultName, const std::vector<FileFilter>& filters) override;

 private:
  QWidget* parent_;
};

// The text after the last '/' or '\'.
QString fileBaseName(const QString& path);
// True for ".dwg" and ".dwt" in any case.
bool isDwgFamily(const QString& name);
// The bytes of the file at `path` (the error set when the read failed). Touches nothing else, so a
// worker thread may call it while the interface keeps turning.
OpenedBinaryFile readFileBytes(const QString& path);

class HostFileLayer final : public FileLayer {
 public:
  explicit HostFileLayer(FileDialogService& dialogs) : dialogs_(dialogs) {}

  // The outside DWG to DXF converter: the DXF bytes as written (the DXF reader honours the
  // drawing's own code page), or none when it is missing or failed. Unset until the converter is
  // wired in, so every DWG answers `needsConverter`.
  std::function<std::optional<std::string>(const QString& inputPath)> convertDwgToDxf;

  std::optional<OpenedTextFile> openTextFile(const std::vector<FileFilter>& filters);
  OpenedTextFile openTextFileByPath(const QString& path);
  std::optional<OpenedBinaryFile> openBinaryFile(const std::vector<FileFilter>& filters);
  OpenedBinaryFile readBinaryFile(const QString& path);

  // Atomic writes; false when the write failed. Never throw.
  bool writeTextToPath(const std::string& path, const std::string& text) override;
  bool writeBytes(const QString& path, const QByteArray& bytes);
  // The save dialog with `defaultName` and the project filter, then the write.
  SaveAsResult saveTextFileAs(const std::string& defaultName, const std::string& text) override;
  // Plain saves for exports: the save dialog offering `defaultName` (with `filters`, none: all
  // files), then an atomic write. False when cancelled or when the write failed.
  bool saveTextFile(const QString& defaultName, std::string_view text, const std::vector<FileFilter>& filters = {});
  bool saveBinaryFile(const QString& defaultName, const QByteArray& bytes, const std::vector<FileFilter>& filters = {});
  // A save dialog whose type list is `filters`; the path carries the chosen type's extension.
  std::optional<QString> chooseSavePath(const QString& defaultName, const std::vector<FileFilter>& filters);

  FileDialogService& dialogs() { return dialogs_; }

 private:
  FileDialogService& dialogs_;
};

}  // namespace varnel
