/*
 * Carries LandXML and survey-format files into the open job and writes the job out in any export
 * format. install maps file extensions on the router to openLandXml, openSurvey or showGuidance.
 * Each open handler runs its reader behind the busy overlay through readOpened, reports a reader
 * error as status, and otherwise passes the read Project to commit. commit offers field-to-finish
 * first, then either merges into the active job (asking the collision question when ids clash) or
 * loads the data as the job, and finally shows the warning notice. exportAny is independent: it
 * builds a filter per export format, asks for a path and writes text or bytes. The ImportUi is
 * held by reference, so the answers it supplies come from whoever owns it.
 */
#include "app/interchange_actions.h"

#include <exception>

#include <QFileInfo>

#include "app/busy_overlay.h"

#include "host/file_layer.h"
#include "io/dispatch/export.h"
#include "io/dispatch/formats.h"
#include "io/dispatch/import.h"
#include "model/import_warnings.h"
#include "model/merge.h"
#include "store/open_jobs.h"
#include "store/store.h"

namespace varnel {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }

// Size for the busy overlay: the on-disk size when the file has a path that still exists,
// otherwise the length of its bytes in memory.
unsigned long long sizeOf(const OpenedTextFile& file) {
  if (!file.path.isEmpty()) {
    const QFileInfo info(file.path);
    if (info.exists()) return static_cast<unsigned long long>(info.size());
  }
  return static_cast<unsigned long long>(file.bytes().size());
}
// Runs a reader behind the busy overlay; none (with the status said) when cancelled or when it threw.
template <class T>
std::optional<T> readOpened(QWidget* host, const OpenedTextFile& file, const std::function<void(const QString&)>& status,
                            std::function<T()> work) {
  try {
    // An empty result from whileOpening counts as a cancel; the status names the file.
    std::optional<T> r = whileOpening<T>(host, file.name, sizeOf(file), std::move(work));
    if (!r) status(QStringLiteral("Opening %1 cancelled.").arg(file.name));
    return r;
  } catch (const std::exception& e) {
    status(QStringLiteral("Could not read %1: %2").arg(file.name, QString::fromUtf8(e.what())));
    return std::nullopt;
  }
}
}  // namespace

InterchangeActions::InterchangeActions(OpenJobs& jobs, HostFileLayer& files, ImportUi& ui,
                                       std::function<void(const QString&)> status, std::function<void()> fitView,
                                       const Clock& clock, QWidget* host)
    : jobs_(jobs), files_(files), ui_(ui), status_(std::move(status)), fitView_(std::move(fitView)), clock_(clock),
      host_(host) {}

void InterchangeActions::install(FileOpenRouter& router) {
  // One handler serves both LandXML extensions.
  auto landxml = [this](const OpenedTextFile& f, const OpenContext& c) { openLandXml(f, c); };
  router.registerHandler(QStringLiteral("xml"), landxml);
  router.registerHandler(QStringLiteral("landxml"), landxml);
  auto survey = [this](const OpenedTextFile& f, const OpenContext& c) { openSurvey(f, c); };
  // A survey format is registered when no reader handles its extension yet, or when the format is
  // available; an unavailable format whose extension is already claimed is skipped. handles is
  // asked about the made-up file name "x.<ext>".
  for (const SurveyImportFormat& f : SURVEY_IMPORT_FORMATS)
    if (!router.handles(QStringLiteral("x.") + QString::fromLatin1(f.ext)) || f.available)
      router.registerHandler(QString::fromLatin1(f.ext), survey);
  // Every unreadable binary extension goes to showGuidance; the open context is ignored because
  // nothing is committed.
  for (const char* ext : UNREADABLE_EXTENSIONS)
    router.registerHandler(QString::fromLatin1(ext), [this](const OpenedTextFile& f, const OpenContext&) { showGuidance(f); });
}

void InterchangeActions::showGuidance(const OpenedTextFile& file) {
  // Silent when unreadableGuidance has nothing for the name.
  if (const auto g = unreadableGuidance(file.name.toStdString())) status_(qs(*g));
}

bool InterchangeActions::commit(const QString& fileName, Project imported, const OpenContext& context,
                                const std::function<std::string(const Project&, const std::string&)>& openStatus,
                                const std::function<std::string(const std::string&)>& mergeStatus,
                                const std::vector<std::string>& warnings) {
  // The offer runs before either path, so a restyled `imported` is what gets merged or loaded. The
  // note reaches only openStatus; the merge status never receives it.
  std::string note = ui_.offerFieldToFinish ? ui_.offerFieldToFinish(imported) : std::string();
  if (context.merge) {
    const Job job = jobs_.job();
    IncomingData in;
    in.points = imported.points;
    in.strings = imported.strings;
    in.layers = imported.layers;
    in.rawFieldbook = imported.rawFieldbook;
    // Clashes are found against the current job's points before anything changes.
    const std::vector<std::string> colliding = findCollidingIds(job->points, in.points);
    // Stays default-constructed when no ids clash, so the merge runs with the default strategy.
    CollisionChoice choice;
    if (!colliding.empty()) {
      const std::optional<CollisionChoice> c = ui_.resolveCollisions ? ui_.resolveCollisions(colliding) : std::nullopt;
      if (!c) {
        status_(QStringLiteral("Import cancelled \u2014 %1 duplicate point ID(s) in %2.").arg(colliding.size()).arg(fileName));
        return false;
      }
      choice = *c;
    }
    // The typed text is passed only for the prefix and suffix strategies; any other strategy gets
    // none, whatever choice.text holds.
    const bool affix = choice.strategy == PointIdCollisionStrategy::prefix || choice.strategy == PointIdCollisionStrategy::suffix;
    // The merge is tagged with "import:merge:" followed by the file name.
    const MergeResult m = mergeProjectInto(job, in, choice.strategy,
                                           affix ? std::optional<std::string_view>(choice.text) : std::nullopt,
                                           "import:merge:" + fileName.toStdString(), clock_);
    jobs_.store().loadJob(m.job);
    if (fitView_) fitView_();
    // The caller's mergeStatus wraps the summary of the merge stats, so LandXML and survey files
    // word it their own way.
    status_(qs(mergeStatus(mergeStatsSummary(m.stats))));
  } else {
    // A stray drop never replaces work: it gets its own tab; a pristine empty job is reused.
    if (context.fromDrop && jobs_.activeHasWork()) jobs_.newJob();
    // The status text is built before `imported` is moved into makeJob, because the closure reads
    // the project.
    const std::string text = openStatus(imported, note);
    jobs_.store().loadJob(makeJob(std::move(imported)));
    // The job is no longer the file it came from: a later Save writes a project file.
    jobs_.markImported();
    if (fitView_) fitView_();
    status_(qs(text));
  }
  // Reached only after a successful open or merge; a cancel returns earlier, so no notice is shown
  // for it.
  if (ui_.showNotice) reportImportWarnings(fileName.toStdString(), warnings, ui_.showNotice);
  return true;
}

void InterchangeActions::openLandXml(const OpenedTextFile& file, const OpenContext& context) {
  const std::string name = file.name.toStdString();
  // The work lambda holds its own copy of the file and name and the clock by reference, so it does
  // not depend on this frame's locals.
  std::optional<LandXmlImport> read = readOpened<LandXmlImport>(
      host_, file, status_,
      [name, file, &clock = clock_] { return importLandXmlFile(name, file.bytes(), clock); });
  if (!read) return;
  LandXmlImport& imp = *read;
  // A reader error becomes the status and nothing is committed.
  if (imp.error) {
    status_(qs(*imp.error));
    return;
  }
  // The count is taken before the project is moved out; both closures capture by reference and are
  // only called inside commit, while these locals still live.
  const std::size_t warnings = imp.warnings.size();
  commit(file.name, std::move(imp.project), context,
         [&](const Project& job, const std::string& note) { return landxmlOpenStatus(name, job, warnings, note); },
         [&](const std::string& summary) { return landxmlMergeStatus(name, summary, warnings); }, imp.warnings);
}

void InterchangeActions::openSurvey(const OpenedTextFile& file, const OpenContext& context) {
  const std::string name = file.name.toStdString();
  // Merged geographic data lands in the open job's grid, not in the zone of the data.
  std::optional<GeoGrid> into;
  if (context.merge) into = projectGrid(*jobs_.job());
  // Two levels: an empty outer optional means cancelled or thrown (already reported by
  // readOpened); an empty inner one means the survey reader returned nothing.
  std::optional<std::optional<SurveyImport>> read = readOpened<std::optional<SurveyImport>>(
      host_, file, status_,
      [name, file, into, &clock = clock_] { return importSurveyFile(name, file.bytes(), into, clock); });
  if (!read) return;
  std::optional<SurveyImport>& imp = *read;
  if (!imp || imp->error) {
    // A merge always reports surveyMergeUnreadStatus. An Open reports the reader's error when a
    // result came back, which is safe to dereference because the test only passes with an error
    // set; with no result at all it says "Could not read <name>".
    status_(qs(context.merge ? surveyMergeUnreadStatus(name) : (imp ? *imp->error : "Could not read " + name)));
    return;
  }
  const std::size_t warnings = imp->warnings.size();
  // Copied because imp->project is moved into commit while the closures still need the format.
  const std::string format = imp->format;
  commit(file.name, std::move(imp->project), context,
         [&](const Project& job, const std::string& note) { return surveyOpenStatus(format, name, job, warnings, note); },
         [&](const std::string& summary) { return surveyMergeStatus(format, name, summary, warnings); }, imp->warnings);
}

bool InterchangeActions::exportAny() {
  const Job job = jobs_.job();
  // A job needs at least one point or one string; layers alone do not count.
  if (job->points.empty() && job->strings.empty()) {
    status_(QStringLiteral("Nothing to export yet \u2014 add or open some points first."));
    return false;
  }
  std::vector<FileFilter> filters;
  // One filter "{label} (*.{ext})" per entry of EXPORT_FORMATS, in that order.
  for (const ExportFormat& f : EXPORT_FORMATS)
    filters.push_back({QStringLiteral("%1 (*.%2)").arg(QString::fromUtf8(f.label), QString::fromLatin1(f.ext)),
                       {QString::fromLatin1(f.ext)}});
  const auto path = files_.chooseSavePath(exportBaseName(*job) + QStringLiteral(".dxf"), filters);
  if (!path) return false;
  // The format comes from the chosen file's extension; an extension no format claims falls back to
  // DXF, so "plan.txt" with no txt format writes DXF into plan.txt.
  const ExportFormat* format = exportFormatByExt(fileExtension(path->toStdString()));
  if (!format) format = exportFormatByExt("dxf");
  // No export options are passed.
  const ExportBuild b = buildExport(*job, format->ext, {}, clock_);
  const QString fileName = fileBaseName(*path);
  if (b.error) {
    status_(qs(*b.error));
    return false;
  }
  bool ok = false;
  // Text output goes through writeTextToPath and binary output through writeBytes as one
  // QByteArray; a build with neither leaves ok false and reports "Could not write".
  if (b.text) ok = files_.writeTextToPath(path->toStdString(), *b.text);
  else if (b.bytes)
    ok = files_.writeBytes(*path, QByteArray(reinterpret_cast<const char*>(b.bytes->data()),
                                             static_cast<qsizetype>(b.bytes->size())));
  if (!ok) {
    status_(QStringLiteral("Could not write %1.").arg(fileName));
    return false;
  }
  // The status uses the format's label, the file's base name and any note from the build.
  status_(qs(exportStatus(format->label, fileName.toStdString(), b.note)));
  return true;
}

}  // namespace varnel
