// The file layer: the only way the program reads and writes user files. Dialogs sit behind an
// interface that tests replace; writes go through QSaveFile, so a failed write never leaves half a
// file. A DWG-family drawing is not text: until an outside converter is wired in, opening one
// answers `needsConverter`.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "store/services.h"

class QWidget;

namespace varnel {

struct FileFilter {
  QString name;           // shown in the dialog
  QStringList extensions; // without the dot; "*" or "*.*" means all files
};
// "Name (*.a *.b)" lines for a Qt dialog.
QString dialogFilterText(const std::vector<FileFilter>& filters);

struct OpenedTextFile {
  QString name;  // base name (".dxf" in place of ".dwg" after a conversion)
  QString text;
  QString path;  // the file read; empty when no real file was read
  bool needsConverter = false;
  QString error; // a read that failed: the reason; `text` is then empty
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

  // The outside DWG to DXF converter: the DXF text, or none when it is missing or failed. Unset
  // until the converter is wired in, so every DWG answers `needsConverter`.
  std::function<std::optional<QString>(const QString& inputPath)> convertDwgToDxf;
  // The DXF text decoder that honours a drawing's own code page; unset: UTF-8.
  std::function<QString(const QByteArray&)> decodeDxf;

  std::optional<OpenedTextFile> openTextFile(const std::vector<FileFilter>& filters);
  OpenedTextFile openTextFileByPath(const QString& path);
  // The text of bytes already read (a DXF through its own code page); a read error is carried.
  OpenedTextFile textFileOf(const OpenedBinaryFile& read);
  std::optional<OpenedBinaryFile> openBinaryFile(const std::vector<FileFilter>& filters);
  OpenedBinaryFile readBinaryFile(const QString& path);

  // Atomic writes; false when the write failed. Never throw.
  bool writeTextToPath(const std::string& path, const std::string& text) override;
  bool writeBytes(const QString& path, const QByteArray& bytes);
  // The save dialog with `defaultName` and the project filter, then the write.
  SaveAsResult saveTextFileAs(const std::string& defaultName, const std::string& text) override;
  // A save dialog whose type list is `filters`; the path carries the chosen type's extension.
  std::optional<QString> chooseSavePath(const QString& defaultName, const std::vector<FileFilter>& filters);

  FileDialogService& dialogs() { return dialogs_; }

 private:
  FileDialogService& dialogs_;
};

}  // namespace varnel
