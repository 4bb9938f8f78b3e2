/*
 * Opens LandXML files as cadastral plans, merges them into the active job, exports CIF and shows
 * the plan information panel. openLandXml converts the plan reading to a project, may swap it for
 * the general reading, and then either merges it into the active job or loads it as the tab's job.
 * A fresh load keeps the plan in plans_ under the active tab's id. currentPlan and exportCif later
 * read that stored plan back, and exportCif falls back to deriving a plan from the drawing when
 * the tab has none.
 */
#include "app/cadastre_actions.h"

#include <QMenu>

#include "app/plan_info_panel.h"
#include "cadastre/cif_landxml.h"
#include "cadastre/cif_project.h"
#include "host/file_layer.h"
#include "model/import_warnings.h"
#include "model/merge.h"
#include "store/open_jobs.h"

namespace varnel {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

CadastreActions::CadastreActions(OpenJobs& jobs, HostFileLayer& files, ImportUi& ui,
                                 std::function<void(const QString&)> status, std::function<void()> fitView,
                                 const Clock& clock, QWidget* parent)
    : jobs_(jobs), files_(files), ui_(ui), status_(std::move(status)), fitView_(std::move(fitView)), clock_(clock),
      parent_(parent) {}

CadastreActions::~CadastreActions() {
  // The panel commits on losing focus: it must go before the jobs it edits.
  delete panel_.data();
}

void CadastreActions::refresh() {
  // A hidden or deleted panel is skipped. showPlanInfo reloads the panel whenever it is shown
  // again.
  if (panel_ && panel_->isVisible()) panel_->reload();
}

void CadastreActions::install(FileOpenRouter& router) {
  // The .xml and .landxml extensions share one handler.
  auto open = [this](const OpenedTextFile& f, const OpenContext& c) { openLandXml(f, c); };
  router.registerHandler(QStringLiteral("xml"), open);
  router.registerHandler(QStringLiteral("landxml"), open);
}

void CadastreActions::addMenuEntries(QMenu* menu) {
  menu->addAction(QStringLiteral("Export CIF\u2026"), [this] { exportCif(); });
  menu->addAction(QStringLiteral("Plan information\u2026"), [this] { showPlanInfo(); });
}

const cadastre::CifPlan* CadastreActions::currentPlan() const {
  // Plans are keyed by tab id, so each tab has its own plan, and a tab filled any other way has
  // none.
  const auto it = plans_.find(jobs_.activeId());
  return it == plans_.end() ? nullptr : &it->second;
}

void CadastreActions::openLandXml(const OpenedTextFile& file, const OpenContext& context) {
  const std::string name = file.name.toStdString();
  const std::string text(file.bytes());
  cadastre::CifReadResult read = cadastre::landxmlToCifPlan(text);
  // An unreadable plan goes to notAPlan when that is set, with no message from this method.
  // Otherwise only the first error is shown.
  if (!read.errors.empty()) {
    if (notAPlan) {
      notAPlan(file, context);
      return;
    }
    status_(qs("Could not read CIF " + name + ": " + read.errors.front()));
    return;
  }
  std::vector<std::string> warnings = read.warnings;
  // The converter appends its own warnings to the reader's warnings.
  Job planJob = cadastre::cifPlanToProject(read.plan, "Imported CIF", clock_, &warnings);
  Project chosen = *planJob;
  if (generalReading) {
    std::vector<std::string> generalWarnings;
    if (std::optional<Project> general = generalReading(text, name, generalWarnings)) {
      // The general reading wins unless the plan reading drew more lines.
      if (general->strings.size() >= planJob->strings.size()) chosen = std::move(*general);
      // The general reading's warnings are kept even when the plan reading is chosen.
      warnings.insert(warnings.end(), generalWarnings.begin(), generalWarnings.end());
    }
  }
  // An unset offerFieldToFinish adds no note to the status.
  const std::string note = ui_.offerFieldToFinish ? ui_.offerFieldToFinish(chosen) : std::string();
  const std::string warn = warnings.empty() ? std::string() : " \u00b7 " + std::to_string(warnings.size()) + " reader warning(s)";

  if (context.merge) {
    IncomingData in;
    in.points = chosen.points;
    in.strings = chosen.strings;
    in.layers = chosen.layers;
    CollisionChoice choice;
    // Collisions are checked against the points of the active job.
    const auto colliding = findCollidingIds(jobs_.job()->points, in.points);
    if (!colliding.empty()) {
      const auto asked = ui_.resolveCollisions ? ui_.resolveCollisions(colliding) : std::nullopt;
      // When the dialog returns nothing, or the callback is unset, the merge stops with the job
      // untouched.
      if (!asked) {
        status_(qs("Merge cancelled (" + name + ")."));
        return;
      }
      choice = *asked;
    }
    // The affix text is passed only for the prefix and suffix strategies.
    const bool affix =
        choice.strategy == PointIdCollisionStrategy::prefix || choice.strategy == PointIdCollisionStrategy::suffix;
    const MergeResult m = mergeProjectInto(jobs_.job(), in, choice.strategy,
                                           affix ? std::optional<std::string_view>(choice.text) : std::nullopt,
                                           "import:cif:" + name, clock_);
    // A merge leaves plans_ alone, so the tab keeps whatever current plan it had before.
    jobs_.store().loadJob(m.job);
    if (fitView_) fitView_();
    status_(qs("Merged CIF " + name + ": " + mergeStatsSummary(m.stats) + warn + "."));
    if (ui_.showNotice)
      if (const auto n = importWarningNotice(name, warnings)) ui_.showNotice(*n);
    return;
  }

  // A stray drop never replaces work: it gets its own tab.
  if (context.fromDrop && jobs_.activeHasWork()) jobs_.newJob();
  // The status is built before chosen is moved into the new job below.
  const std::string status = "Read " + name + ": " + std::to_string(chosen.points.size()) + " pt(s), " +
                             std::to_string(chosen.strings.size()) + " line(s), " +
                             std::to_string(chosen.layers.size()) + " layer(s)" + warn + note +
                             ". Press \u201c" "Check plan\u201d when ready to audit.";
  jobs_.store().loadJob(makeJob(std::move(chosen)));
  jobs_.markImported();
  // The plan is stored under the tab that is active now, which after a drop may be the new tab.
  plans_[jobs_.activeId()] = std::move(read.plan);
  if (fitView_) fitView_();
  status_(qs(status));
  if (ui_.showNotice)
      if (const auto n = importWarningNotice(name, warnings)) ui_.showNotice(*n);
}

bool CadastreActions::exportCif() {
  const Job job = jobs_.job();
  cadastre::CifPlan plan;
  // The tab's stored plan comes first, then a plan derived from the drawing's points. An empty
  // drawing exports nothing.
  if (const cadastre::CifPlan* current = currentPlan()) {
    plan = *current;
  } else if (!job->points.empty()) {
    plan = cadastre::projectToCifPlan(*job);
  } else {
    status_(QStringLiteral("Nothing to export \u2014 open or draw something first."));
    return false;
  }
  // A plan without a number passes an empty string to the file-name builder.
  const std::string base = cadastre::cifFileName(plan.planNumber.value_or(""), job->name.view());
  const auto path = files_.chooseSavePath(qs(base), {{QStringLiteral("CIF (LandXML)"), {QStringLiteral("xml")}}});
  // No path means the save dialog was cancelled, and no message is shown.
  if (!path) return false;
  // The file is stamped with the current time from the injected clock.
  const std::string text = cadastre::buildCifLandXML(plan, clock_.nowMs());
  if (!files_.writeTextToPath(path->toStdString(), text)) {
    status_(QStringLiteral("Could not write %1.").arg(fileBaseName(*path)));
    return false;
  }
  status_(QStringLiteral("Exported CIF (%1 pts, %2 parcel(s)).").arg(plan.points.size()).arg(plan.parcels.size()));
  return true;
}

PlanInfoPanel* CadastreActions::showPlanInfo() {
  // panel_ is a QPointer, so a deleted panel reads as null and is created again here.
  if (!panel_) panel_ = new PlanInfoPanel(jobs_, clock_, parent_, status_);
  panel_->reload();
  panel_->show();
  panel_->raise();
  return panel_;
}

}  // namespace varnel
