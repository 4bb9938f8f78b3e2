/*
 * Routes each file the user opens to a reader chosen by its lowercased extension. Project files
 * are handled here, and unlisted extensions can go to an optional point-file fallback. Each entry
 * point reads the file through the host file layer, records it in the recent list, then calls
 * route. The lastOk_ flag carries the outcome back: entry points clear it, route sets it just
 * before calling a handler, and a failing handler clears it again. So the boolean answer reflects
 * what the handler decided.
 */
#include "app/file_router.h"

#include <QFileInfo>

#include "app/busy_overlay.h"
#include "host/dwg_converter.h"
#include "model/project_file.h"
#include "store/open_jobs.h"

namespace varnel {

namespace {
// Takes the text after the last dot, lowercased, so "Site.Survey.CSV" gives "csv"; a name with no
// dot gives an empty extension, which matches no handler and no known format.
QString extOf(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// Formats with a reader of their own (some still to come): never read as a point file, whose
// dialog would only show their markup or binary bytes as columns.
bool knownFormat(const QString& ext) {
  // Built once on first call and matched against the lowercased extension, so an entry only
  // matches if it is written in lower case.
  static const QStringList known = QStringLiteral(
      "vnproj dxf dwg dwt xml landxml gsi sdr fbk jxl jobxml 12da 12d gpx kml nmea gen genio neu dc raw rw5 rwd job "
      "t00 t01 t02 t04 tgd cr5 vce dbx sdb mjo mjf dwf dwfx dgn shp zip").split(u' ');
  return known.contains(ext);
}
}  // namespace

FileOpenRouter::FileOpenRouter(OpenJobs& jobs, HostFileLayer& files, std::function<void(const QString&)> status,
                               std::function<void()> fitView)
    : jobs_(jobs), files_(files), status_(std::move(status)), fitView_(std::move(fitView)) {
  registerHandler(QStringLiteral("vnproj"),
                  [this](const OpenedTextFile& f, const Context& c) { openProjectFile(f, c); });
}

// Keys are stored lowercased to match extOf, so registering "CSV" and "csv" names the same
// handler.
void FileOpenRouter::registerHandler(const QString& ext, Handler handler) { handlers_[ext.toLower()] = std::move(handler); }

bool FileOpenRouter::handles(const QString& fileName) const { return handlers_.count(extOf(fileName)) > 0; }

std::vector<FileFilter> FileOpenRouter::openFilters() const {
  auto list = [](const char* exts) { return QString::fromLatin1(exts).split(u' '); };
  return {
      {QStringLiteral("Survey files"),
       list("vnproj csv txt dxf dwg xml landxml gsi sdr fbk jxl jobxml 12da 12d gpx kml nmea gen genio neu dc raw "
            "rw5 rwd job t00 t01 t02 t04 tgd cr5 vce dbx sdb mjo mjf")},
      {QStringLiteral("Varnel project"), {QStringLiteral("vnproj")}},
      {QStringLiteral("Instrument / interchange"),
       list("gsi sdr fbk jxl jobxml raw rw5 rwd 12da 12d gpx kml nmea gen genio crd neu")},
      {QStringLiteral("All files"), {QStringLiteral("*")}},
  };
}

bool FileOpenRouter::openWithDialog() {
  const auto path = files_.dialogs().openFile(openFilters());
  if (!path) return false;
  return openByPath(*path);
}

std::vector<FileFilter> FileOpenRouter::mergeFilters() const {
  return {
      {QStringLiteral("Survey data files"),
       QStringLiteral("csv txt dxf dwg xml landxml gsi sdr fbk jxl jobxml raw rw5 rwd 12da 12d gpx kml nmea gen genio neu")
           .split(u' ')},
      {QStringLiteral("All files"), {QStringLiteral("*")}},
  };
}

bool FileOpenRouter::mergeWithDialog() {
  const auto path = files_.dialogs().openFile(mergeFilters());
  if (!path) return false;
  Context c;
  c.merge = true;
  return openByPath(*path, c);
}

// Cleared first so that a read failure, which returns before route runs, reports false.
bool FileOpenRouter::openByPath(const QString& path, const Context& context) {
  lastOk_ = false;
  const std::optional<OpenedTextFile> read = readByPath(path);
  if (!read) return false;
  const OpenedTextFile& file = *read;
  jobs_.recordRecent(path.toStdString());
  route(file, context);
  return lastOk_;
}

bool FileOpenRouter::openDropped(const QString& path) {
  lastOk_ = false;
  if (QFileInfo(path).isDir()) {
    status_(QStringLiteral("Drop a file, not a folder."));
    return false;
  }
  const std::optional<OpenedTextFile> read = readByPath(path);
  if (!read) return false;
  const OpenedTextFile& file = *read;
  jobs_.recordRecent(path.toStdString());
  // The braced context sets fromDrop and leaves merge off, so a drop opens rather than merges.
  route(file, {true});
  return lastOk_;
}

std::optional<OpenedTextFile> FileOpenRouter::readByPath(const QString& path) {
  // Mapping a file costs next to nothing here; its pages are faulted in by the reader, which for a
  // large file runs on a worker behind the busy overlay.
  OpenedTextFile file = files_.openTextFileByPath(path);
  if (!file.error.isEmpty()) {
    status_(QStringLiteral("Could not read %1: %2").arg(file.name, file.error));
    return std::nullopt;
  }
  return file;
}

void FileOpenRouter::route(const OpenedTextFile& file, const Context& context) {
  lastOk_ = false;
  // A file flagged as needing a converter stops here with the converter message; no handler is
  // asked.
  if (file.needsConverter) {
    status_(dwgUnreadableMessage(file.name));
    return;
  }
  const auto it = handlers_.find(extOf(file.name));
  // The fallback is taken only when no handler exists and the extension is not a known format:
  // "notes.xyz", or a name with no dot, goes to the point-file reader, while "field.gsi" without a
  // handler falls through to the can't-open message below.
  if (it == handlers_.end() && fallback_ && !knownFormat(extOf(file.name))) {
    lastOk_ = true;
    fallback_(file, context);
    return;
  }
  if (it == handlers_.end()) {
    status_(QStringLiteral("Varnel can't open %1 yet.").arg(file.name));
    return;
  }
  // Set before the call so a handler that never touches lastOk_ counts as a success; a handler
  // that fails resets it.
  lastOk_ = true;
  it->second(file, context);
}

void FileOpenRouter::openProjectFile(const OpenedTextFile& file, const Context& context) {
  // A project cannot be merged into a job, so Merge refuses here and the open reports false.
  if (context.merge) {
    lastOk_ = false;
    status_(QStringLiteral("\"Merge file\" works with data formats (CSV/DXF/CIF/GSI/…) — use Open to load a "
                           "saved project (%1).").arg(file.name));
    return;
  }
  const std::string name = file.name.toStdString();
  OpenedProject opened;
  try {
    // The bytes are mapped, not read: the parse on the worker faults them in.
    std::optional<OpenedProject> r = whileOpening<OpenedProject>(
        busyHost_, file.name, static_cast<unsigned long long>(file.bytes().size()),
        [file] { return deserializeProject(file.bytes()); });
    // r is empty only when the user cancels the overlay; a parse failure throws instead and is
    // caught below.
    if (!r) {
      lastOk_ = false;
      status_(QStringLiteral("Opening %1 cancelled.").arg(file.name));
      return;
    }
    opened = std::move(*r);
  } catch (const std::exception& e) {
    lastOk_ = false;
    status_(QString::fromStdString("Could not open project " + name + ": " + e.what()));
    return;
  }
  // Opening never replaces unsaved work (a stray drop, not even saved work): it gets its own tab.
  jobs_.makeRoomFor(context.fromDrop);
  // The status text is built before opened.project is moved into the job, because it reads from
  // the opened result.
  const std::string status = openedProjectStatus(name, opened);
  Job job = makeJob(std::move(opened.project));
  // A file with no path is loaded straight into the store; otherwise the job is opened together
  // with its path.
  if (file.path.isEmpty()) jobs_.store().loadJob(job);
  else jobs_.openProject(job, file.path.toStdString());
  if (fitView_) fitView_();
  status_(QString::fromStdString(status));
}

}  // namespace varnel
