#include "app/import_actions.h"

#include "app/busy_overlay.h"

#include <exception>
#include <utility>

#include "app/collision_dialog.h"
#include "app/import_notice.h"
#include "host/file_layer.h"
#include "io/csv/csv_memory.h"
#include "io/dxf/decode.h"
#include "io/dxf/export.h"
#include "io/dxf/import.h"
#include "io/dxf/reader.h"
#include "io/dxf/writer.h"
#include "model/import_warnings.h"
#include "store/job_ops.h"
#include "store/kv_store.h"
#include "store/open_jobs.h"

namespace varnel {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }
bool blank(const Str& s) { return s.view().find_first_not_of(" \t\r\n") == std::string_view::npos; }
}  // namespace

QString exportBaseName(const Project& job) {
  QString base;
  if (job.planMeta && !blank(job.planMeta->planNumber)) base = qs(job.planMeta->planNumber.str()).trimmed();
  else if (!blank(job.name)) base = qs(job.name.str()).trimmed();
  else return QStringLiteral("survey");
  // A plan number like "DP 1234/5" must not turn the proposed name into a folder.
  for (QChar& c : base)
    if (c == u'/' || c == u'\\' || c == u':' || c < QChar(0x20)) c = u'_';
  return base;
}

ImportActions::ImportActions(OpenJobs& jobs, HostFileLayer& files, KeyValueStore& settings,
                             std::function<void(const QString&)> status, std::function<void()> fitView,
                             const Clock& clock, QWidget* parent)
    : jobs_(jobs), files_(files), settings_(settings), status_(std::move(status)), fitView_(std::move(fitView)),
      clock_(clock), host_(parent) {
  ui_.csvDialog = [parent](const QString& name, std::string text, const CsvMemory& memory, int zone) {
    return runCsvImportDialog(name, std::move(text), memory, zone, parent);
  };
  ui_.resolveCollisions = [parent](const std::vector<std::string>& ids) { return resolveCollisionStrategy(ids, parent); };
  ui_.showNotice = [parent](const std::string& text) { showImportNotice(parent, text); };
}

void ImportActions::install(FileOpenRouter& router) {
  auto points = [this](const OpenedTextFile& f, const OpenContext& c) { openPointFile(f, c); };
  router.registerHandler(QStringLiteral("csv"), points);
  router.registerHandler(QStringLiteral("txt"), points);
  router.setFallback(points);
  router.registerHandler(QStringLiteral("dxf"),
                         [this](const OpenedTextFile& f, const OpenContext& c) { openDrawing(f, c); });
}

void ImportActions::notice(const QString& fileName, const std::vector<std::string>& warnings) {
  if (!ui_.showNotice) return;
  reportImportWarnings(fileName.toStdString(), warnings, ui_.showNotice);
}

// ---- point files

void ImportActions::openPointFile(const OpenedTextFile& file, const OpenContext&) {
  // A point file always merges into the job on screen, whether opened, merged or dropped.
  SettingsRead read = [this](std::string_view key) { return settings_.get(key); };
  SettingsWrite write = [this](std::string_view key, const std::string& value) { settings_.set(key, value); };
  const CsvMemory memory = loadCsvMemory(read);
  // Latitude and longitude land on the job's own grid, wherever the file happens to start.
  const int zone = csvZoneForJob(*jobs_.job());
  if (!ui_.csvDialog) return;
  // The file's own bytes, as the command line reads them: no decoding on the way in.
  std::optional<CsvImportResult> r = ui_.csvDialog(file.name, std::string(file.bytes()), memory, zone);
  if (!r) return;
  // Remembered only once an import is committed to: a mapping abandoned with Cancel is not.
  saveCsvMemory(r->entry, read, write);
  if (commitPoints(file.name, r->points)) notice(file.name, r->warnings);
}

bool ImportActions::commitPoints(const QString& fileName, const PVec<Point>& points) {
  const Job job = jobs_.job();
  const std::string name = fileName.toStdString();
  const std::string action = "import:csv:" + name;
  const std::vector<std::string> colliding = findCollidingIds(job->points, points);
  if (colliding.empty()) {
    std::vector<Point> list;
    list.reserve(points.size());
    for (const Point& p : points) list.push_back(p);
    jobs_.store().loadJob(importPoints(job, list, clock_, action));
    if (fitView_) fitView_();
    status_(QStringLiteral("Imported %1 point(s) from %2.").arg(points.size()).arg(fileName));
    return true;
  }
  const std::optional<CollisionChoice> choice = ui_.resolveCollisions ? ui_.resolveCollisions(colliding) : std::nullopt;
  if (!choice) {
    status_(QStringLiteral("Import cancelled \u2014 %1 duplicate point ID(s) in %2.").arg(colliding.size()).arg(fileName));
    return false;
  }
  IncomingData in;
  in.points = points;
  in.layers = PVec<Layer>::fromVector(layersNamedByPoints(*job, points));
  const bool affix = choice->strategy == PointIdCollisionStrategy::prefix || choice->strategy == PointIdCollisionStrategy::suffix;
  const MergeResult m = mergeProjectInto(job, in, choice->strategy,
                                         affix ? std::optional<std::string_view>(choice->text) : std::nullopt, action, clock_);
  jobs_.store().loadJob(m.job);
  if (fitView_) fitView_();
  status_(QStringLiteral("Imported %1: %2.").arg(fileName, qs(mergeStatsSummary(m.stats))));
  return true;
}

// ---- drawings

void ImportActions::openDrawing(const OpenedTextFile& file, const OpenContext& context) {
  const std::string name = file.name.toStdString();
  dxf::ParsedDXF drawing;
  Project imported;
  struct Read {
    dxf::ParsedDXF drawing;
    Project imported;
  };
  try {
    // The drawing's bytes in its own code page (or binary DXF), decoded as the drawing says, by the
    // same reader as the command line's. The parse and the import run on a worker behind the
    // overlay for a large drawing; they touch nothing of the window, and Cancel drops their result.
    std::optional<Read> read = whileOpening<Read>(
        host_, file.name, static_cast<unsigned long long>(file.bytes().size()),
        [file, name, &clock = clock_] {
          Read r;
          r.drawing = dxf::readDxfView(file.bytes());
          dxf::DxfImportOptions options;
          options.name = dxf::dxfJobName(name);
          r.imported = dxf::dxfToProject(r.drawing, options, clock);
          return r;
        });
    if (!read) {
      status_(QStringLiteral("Opening %1 cancelled.").arg(file.name));
      return;
    }
    drawing = std::move(read->drawing);
    imported = std::move(read->imported);
  } catch (const std::exception& e) {
    status_(QStringLiteral("Could not read %1: %2").arg(file.name, QString::fromUtf8(e.what())));
    return;
  }
  const std::string note = ui_.offerFieldToFinish ? ui_.offerFieldToFinish(imported) : std::string();

  if (context.merge) {
    const dxf::DxfMergeResult r =
        dxf::mergeDxfProjectIntoJob(jobs_.job(), imported, drawing.warnings, name, ui_.resolveCollisions, clock_, note);
    if (r.cancelled) {
      status_(qs(r.status));
      return;
    }
    jobs_.store().loadJob(r.job);
    if (fitView_) fitView_();
    status_(qs(r.status));
    notice(file.name, drawing.warnings);
    return;
  }

  // Opening never replaces unsaved work (a stray drop, not even saved work): it gets its own tab.
  jobs_.makeRoomFor(context.fromDrop);
  const std::string status = dxf::dxfOpenStatus(name, imported, drawing.warnings.size(), note);
  jobs_.store().loadJob(makeJob(std::move(imported)));
  // The job is no longer the file it came from: a later Save writes a project file.
  jobs_.markImported();
  if (fitView_) fitView_();
  status_(qs(status));
  notice(file.name, drawing.warnings);
}

bool ImportActions::exportDxf() {
  const Job job = jobs_.job();
  if (job->points.empty()) {
    status_(QStringLiteral("Nothing to export yet \u2014 add or open some points first."));
    return false;
  }
  const auto path = files_.chooseSavePath(exportBaseName(*job) + QStringLiteral(".dxf"),
                                          {{QStringLiteral("AutoCAD DXF"), {QStringLiteral("dxf")}}});
  if (!path) return false;
  // Heights switched off on a layer go out as no height.
  Project resolved = *job;
  resolved.points = resolveHeights(job->points, job->layers);
  const std::string text = dxf::buildDXF(dxf::toDXFInput(resolved));
  const QString fileName = fileBaseName(*path);
  if (!files_.writeTextToPath(path->toStdString(), text)) {
    status_(QStringLiteral("Could not write %1.").arg(fileName));
    return false;
  }
  QString msg = QStringLiteral("Exported AutoCAD DXF \u2192 %1.").arg(fileName);
  if (const std::size_t faded = dxf::fadedFillCount(*job); faded > 0)
    msg += QStringLiteral(" %1 faded fill%2 went out solid \u2014 DXF cannot carry a hatch's opacity.")
               .arg(faded)
               .arg(faded == 1 ? QString() : QStringLiteral("s"));
  status_(msg);
  return true;
}

}  // namespace varnel
