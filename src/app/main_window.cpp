/*
 * MainWindow is the frameless top-level window: a title strip with the Open menu, a tab strip, a
 * snapshot banner, the plan canvas beside a compare pane, and a status line. The constructor
 * builds the widgets and actions, but `jobs_` stays null until `start` creates OpenJobs, the file
 * router and the import, interchange and cadastre action sets, then opens the launch file and any
 * queued forwarded files. `refresh` is the one place that copies job state into the widgets. Most
 * handlers run a job operation and then call `refresh`, while `jobChanged` folds store
 * notifications into one deferred refresh.
 */
#include "app/main_window.h"
#include "app/survey_windows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "app/compare_view.h"
#include "app/canvas_input.h"
#include "app/cadastre_actions.h"
#include "io/dispatch/import.h"
#include "app/edit_actions.h"
#include "app/import_actions.h"
#include "app/packaged.h"
#include "app/interchange_actions.h"
#include "app/plan_canvas.h"
#include "app/surface_windows.h"
#include "app/tab_strip.h"
#include "app/window_frame.h"
#include "host/outside.h"
#include "host/window_state.h"
#include "model/project_file.h"
#include "store/job_ops.h"

namespace varnel {

namespace {
// Asked by `closeEvent` through the dialog service; only the exact answer "Close without saving"
// lets a window with unsaved work close.
constexpr const char* CLOSE_PROMPT = "You have unsaved changes in one or more jobs. Close the program without saving?";
// Put on the status line by `start` before any file is opened.
constexpr const char* FIRST_STATUS = "No data \u2014 open a CSV or load the sample.";
// Interval of `updateTimer_` (one minute); the timer is started only in `start`, and only when a
// scheduled-update seam is present.
constexpr int UPDATE_CHECK_MS = 60'000;

// Converts by pointer and length, so the view needs no terminating zero.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The banner's text with the job name in bold.
QString bannerHtml(const SnapshotHeadline& h) {
  // The three parts are escaped one by one, so only the inserted bold tags are markup and a job
  // name holding "<" or "&" shows literally.
  const SnapshotBanner b = snapshotBanner(h);
  return QString::fromStdString(b.before).toHtmlEscaped() + QStringLiteral("<b>") +
         QString::fromStdString(b.name).toHtmlEscaped() + QStringLiteral("</b>") +
         QString::fromStdString(b.after).toHtmlEscaped();
}
}  // namespace

// Frameless, so the title strip and the resize strips stand in for the system frame; `files_` is
// built over the file dialog service.
MainWindow::MainWindow(AppServices services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), svc_(services), files_(services.fileDialogs) {
  setObjectName(QStringLiteral("main"));
  setWindowTitle(QStringLiteral("Varnel"));
  setMinimumSize(MIN_WIDTH, MIN_HEIGHT);
  resize(INITIAL_WIDTH, INITIAL_HEIGHT);
  setAcceptDrops(true);
  // Saved geometry is applied before the widgets exist, and only when a state path is set and a
  // state loads from it.
  if (!svc_.windowStatePath.isEmpty())
    if (const auto s = loadWindowState(svc_.windowStatePath)) applyWindowState(*this, *s);
  // `jobs_` and `router_` are still null after construction, and most handlers wired in `buildUi`
  // use them without a check.
  buildUi();
  buildActions();
  autosaveTimer_.setInterval(200);
  // Ticks every 200 ms but polls autosave only once it is due; the null check covers the time
  // before `start`.
  connect(&autosaveTimer_, &QTimer::timeout, this, [this] {
    if (jobs_ && jobs_->autosave().dueAt()) jobs_->autosave().poll();
  });
  updateTimer_.setInterval(UPDATE_CHECK_MS);
  // The seam is looked up on each tick, so it uses whatever `start` stored in `seams_`.
  connect(&updateTimer_, &QTimer::timeout, this, [this] {
    if (seams_.checkScheduledUpdate) seams_.checkScheduledUpdate();
  });
}

MainWindow::~MainWindow() = default;

void MainWindow::buildUi() {
  // The rules pick widgets by the object names set below, e.g. only `closeButton` gets the red
  // hover.
  setStyleSheet(QStringLiteral(
      "#main { background: #f4f5f7; }"
      "#titleStrip { background: #1f2a36; }"
      "#titleStrip QLabel#windowTitle { color: #e8edf2; font-weight: bold; padding-right: 8px; }"
      "#titleStrip QToolButton { color: #e8edf2; border: none; font-size: 13px; }"
      "#titleStrip QToolButton:hover { background: #34475a; }"
      "#titleStrip QToolButton#closeButton:hover { background: #c42b1c; }"
      "#titleStrip QToolButton#fileButton { padding: 0 10px; height: 30px; }"
      "#titleStrip QToolButton#fileButton::menu-indicator { image: none; width: 0; }"
      "#tabStrip { background: #e3e7ec; }"
      "#banner { background: #fff4ce; border-bottom: 1px solid #e0c96b; }"
      "#statusLine { background: #e3e7ec; color: #222; padding: 3px 8px; border-top: 1px solid #c9d0d8; }"));
  // Zero margins and spacing stack the strips edge to edge.
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  title_ = new TitleStrip(this);
  setWindowIcon(programIcon());
  auto* icon = new QLabel(title_);
  icon->setObjectName(QStringLiteral("windowIcon"));
  icon->setPixmap(programIcon().pixmap(20, 20));
  icon->setContentsMargins(8, 0, 2, 0);
  title_->leftArea()->addWidget(icon);
  fileButton_ = new QToolButton(title_);
  fileButton_->setObjectName(QStringLiteral("fileButton"));
  fileButton_->setText(QStringLiteral("Open \u25BE"));
  fileButton_->setToolTip(QStringLiteral("New, open, recent files and saving"));
  fileButton_->setPopupMode(QToolButton::InstantPopup);
  openMenu_ = new QMenu(fileButton_);
  fileButton_->setMenu(openMenu_);
  // The menu is rebuilt each time it opens, so recent files, pins and the Save all state are
  // current.
  connect(openMenu_, &QMenu::aboutToShow, this, &MainWindow::rebuildOpenMenu);
  title_->leftArea()->addWidget(fileButton_);
  addSurveyMenu(*this, title_->leftArea());
  col->addWidget(title_);

  tabs_ = new TabStrip(this);
  col->addWidget(tabs_);
  // Tab ids travel as QString and are turned into std::string for OpenJobs.
  connect(tabs_, &TabStrip::activateRequested, this, [this](const QString& id) {
    jobs_->switchTo(id.toStdString());
    refresh();
  });
  connect(tabs_, &TabStrip::closeRequested, this, [this](const QString& id) {
    jobs_->closeTab(id.toStdString());
    refresh();
  });
  connect(tabs_, &TabStrip::newRequested, this, [this] { newAction->trigger(); });
  connect(tabs_, &TabStrip::moveRequested, this, [this](const QString& dragged, const QString& target) {
    jobs_->reorder(dragged.toStdString(), target.toStdString());
  });
  connect(tabs_, &TabStrip::renameRequested, this, [this](const QString& name) {
    jobs_->renameActive(name.toStdString());
    refresh();
  });
  connect(tabs_, &TabStrip::menuRequested, this, &MainWindow::showTabMenu);

  // Kept hidden until `refresh` finds a snapshot offer to show.
  banner_ = new QFrame(this);
  banner_->setObjectName(QStringLiteral("banner"));
  auto* brow = new QHBoxLayout(banner_);
  brow->setContentsMargins(12, 6, 12, 6);
  bannerLabel_ = new QLabel(banner_);
  // Rich text is needed for the bold job name made by `bannerHtml`.
  bannerLabel_->setTextFormat(Qt::RichText);
  brow->addWidget(bannerLabel_, 1);
  auto* restore = new QPushButton(QStringLiteral("Restore"), banner_);
  auto* dismiss = new QPushButton(QStringLiteral("Dismiss"), banner_);
  restore->setObjectName(QStringLiteral("restoreButton"));
  dismiss->setObjectName(QStringLiteral("dismissButton"));
  brow->addWidget(restore);
  brow->addWidget(dismiss);
  connect(restore, &QPushButton::clicked, this, [this] {
    jobs_->restoreSnapshot();
    refresh();
  });
  connect(dismiss, &QPushButton::clicked, this, [this] {
    jobs_->dismissSnapshot();
    refresh();
  });
  banner_->hide();
  col->addWidget(banner_);

  canvas_ = new PlanCanvas(this);
  canvas_->setEmptyHint(QStringLiteral("Open a job (Ctrl+O), drop a file here, or choose Open \u25B8 Load sample."));
  connect(canvas_, &PlanCanvas::statusMessage, this, [this](const QString& t) { status(t.toStdString()); });
  auto* split = new QSplitter(Qt::Horizontal, this);
  // Neither pane can be dragged down to nothing.
  split->setChildrenCollapsible(false);
  split->addWidget(canvas_);
  compare_ = new ComparePane(split);
  split->addWidget(compare_);
  col->addWidget(split, 1);
  tabs_->setCompareTarget(compare_);
  connect(tabs_, &TabStrip::compareRequested, this, &MainWindow::compareBeside);
  // The split button toggles: it closes an open comparison, otherwise it compares the active job
  // with its partner.
  connect(tabs_, &TabStrip::splitRequested, this, [this] {
    if (compare_->comparing()) compare_->close();
    else if (jobs_) compareBeside(ComparePane::partnerOf(*jobs_));
    refresh();
  });
  connect(compare_, &ComparePane::promoteRequested, this, [this](const QString& id) {
    // The compared job becomes the editable one and the one left is compared: the panes swap.
    const QString was = QString::fromStdString(jobs_->activeId());
    // If the switch fails, the panes stay as they were and no refresh runs.
    if (!jobs_->switchTo(id.toStdString())) return;
    compare_->compare(*jobs_, was);
    refresh();
  });
  connect(compare_, &ComparePane::closed, this, &MainWindow::refresh);

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("statusLine"));
  // Plain text, so a status message holding markup characters is shown as typed.
  status_->setTextFormat(Qt::PlainText);
  col->addWidget(status_);
  // A selection made on the canvas triggers a refresh only when the store reports that it changed.
  installCanvasInput(this, canvas_, status_, [this](const Selection& s) { if (jobs_ && jobs_->store().setSelection(s)) refresh(); },
                     [this](const QString& t) { status(t.toStdString()); });

  // Laid out now and again on every resize and window-state change.
  strips_ = std::make_unique<ResizeStrips>(this);
  strips_->layout();
}

void MainWindow::buildActions() {
  // Each action gets a window-wide shortcut and is added to the window so the key works without
  // the menu open; triggering does nothing before `start`, otherwise it runs `fn` and then
  // `refresh`.
  auto make = [this](const QString& text, QList<QKeySequence> keys, auto fn) {
    auto* a = new QAction(text, this);
    a->setShortcuts(keys);
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
    connect(a, &QAction::triggered, this, [this, fn] {
      if (!jobs_) return;
      fn();
      refresh();
    });
    return a;
  };
  newAction = make(QStringLiteral("New"), {QKeySequence(QStringLiteral("Ctrl+N"))}, [this] { newJobWithSettings(); });
  newAction = make(QStringLiteral("New"), {QKeySequence(QStringLiteral("Ctrl+N"))}, [this] { newJobWithSettings(); });
  openAction = make(QStringLiteral("Open\u2026"), {QKeySequence(QStringLiteral("Ctrl+O"))},
                    [this] { router_->openWithDialog(); });
  saveAction = make(QStringLiteral("Save"), {QKeySequence(QStringLiteral("Ctrl+S"))}, [this] { jobs_->save(); });
  saveAsAction = make(QStringLiteral("Save as\u2026"), {QKeySequence(QStringLiteral("Ctrl+Shift+S"))},
                      [this] { jobs_->saveAs(); });
  saveAllAction = make(QStringLiteral("Save all"), {}, [this] { jobs_->saveAll(); });
  undoAction = make(QStringLiteral("Undo"), {QKeySequence(QStringLiteral("Ctrl+Z"))}, [this] { jobs_->store().undo(); });
  redoAction = make(QStringLiteral("Redo"),
                    {QKeySequence(QStringLiteral("Ctrl+Y")), QKeySequence(QStringLiteral("Ctrl+Shift+Z"))},
                    [this] { jobs_->store().redo(); });
  sampleAction = make(QStringLiteral("Load sample"), {}, [this] { loadSample(); });
  mergeAction = make(QStringLiteral("Merge file\u2026"), {}, [this] { router_->mergeWithDialog(); });
  exportDxfAction = make(QStringLiteral("Export\u2026"), {}, [this] { interchange_->exportAny(); });
  // Parented to the window and later found by `findChild` in `rebuildOpenMenu`; its job getter
  // yields an empty Job while no jobs are open.
  new SurfaceTools({[this] { return jobs_ ? jobs_->job() : Job(); }, &files_, &svc_.clock,
                    [this](const QString& s) { status(s.toStdString()); }},
                   this);
}

void MainWindow::start(const StartupSeams& seams) {
  // Stored first, so the timers and `newJobWithSettings` see these seams.
  seams_ = seams;
  // 1-2. The personal hatch patterns, then the settings and the profile.
  if (seams_.registerHatchLibrary) seams_.registerHatchLibrary();
  if (seams_.readSettingsAndProfile) seams_.readSettingsAndProfile();
  // 3. The first job; 4. its constructor reads the snapshot headline before anything is written.
  jobs_ = std::make_unique<OpenJobs>(nullptr, OpenJobsServices{files_, svc_.dialogs, svc_.settings, svc_.large,
                                                               svc_.clock, this, svc_.background});
  // Autosave is on when there is no seam to ask, or when the seam says so.
  jobs_->autosave().setEnabled(!seams_.autosaveEnabled || seams_.autosaveEnabled());
  canvas_->setSettingsStore(&svc_.settings);
  // The router comes first, because each action set installs itself on it; interchange and
  // cadastre take `imports_->ui()`, so the imports must already exist.
  router_ = std::make_unique<FileOpenRouter>(
      *jobs_, files_, [this](const QString& s) { status(s.toStdString()); }, [this] { fitView(); });
  router_->setBusyHost(this);
  imports_ = std::make_unique<ImportActions>(
      *jobs_, files_, svc_.settings, [this](const QString& s) { status(s.toStdString()); }, [this] { fitView(); },
      svc_.clock, this);
  imports_->install(*router_);
  interchange_ = std::make_unique<InterchangeActions>(
      *jobs_, files_, imports_->ui(), [this](const QString& s) { status(s.toStdString()); }, [this] { fitView(); },
      svc_.clock, this);
  interchange_->install(*router_);
  cadastre_ = std::make_unique<CadastreActions>(*jobs_, files_, imports_->ui(), [this](const QString& s) { status(s.toStdString()); },
                                                [this] { fitView(); }, svc_.clock, this);
  cadastre_->install(*router_);
  // A LandXML file is read both ways: as a cadastral plan and as a general survey; the plan
  // reading is kept only when it drew more lines.
  cadastre_->generalReading = [this](const std::string& text, const std::string& name,
                                     std::vector<std::string>& warnings) -> std::optional<Project> {
    // A failed general reading yields no project; its warnings are added to the caller's list only
    // when it succeeds.
    LandXmlImport general = importLandXmlFile(name, text, svc_.clock);
    if (general.error) return std::nullopt;
    warnings.insert(warnings.end(), general.warnings.begin(), general.warnings.end());
    return std::move(general.project);
  };
  // A LandXML file that is not a plan is passed to the interchange reader.
  cadastre_->notAPlan = [this](const OpenedTextFile& f, const OpenContext& c) { interchange_->openLandXml(f, c); };
  installEditActions(*this);
  status(FIRST_STATUS);
  // The first refresh that can run, now that `jobs_` exists.
  refresh();
  autosaveTimer_.start();
  // 5. The launch file: forwarded files arrive through `openForwardedFile`, connected by the caller
  // before `start`; then the start-up slot. Nothing here may stop the program.
  started_ = true;
  try {
    if (seams_.startupFile)
      if (const auto path = seams_.startupFile(); path && !path->isEmpty()) openForwardedFile(*path);
  } catch (...) {
  }
  // Then whatever a second launch forwarded while the start-up was under way, in order.
  for (const QString& path : std::exchange(forwardedWhileStarting_, {})) openForwardedFile(path);
  // 6. The scheduled update, now and every minute.
  if (seams_.checkScheduledUpdate) {
    // A throwing first check is ignored, and the timer still starts.
    try {
      seams_.checkScheduledUpdate();
    } catch (...) {
    }
    updateTimer_.start();
  }
}

void MainWindow::openForwardedFile(const QString& path) {
  if (path.isEmpty()) return;
  // Paths that arrive before `start` finishes are kept in order and opened by `start`.
  if (!started_ || !jobs_) {
    forwardedWhileStarting_ << path;
    return;
  }
  try {
    // A file handed over from outside arrives unbidden, perhaps mid-edit: like a drop, it never
    // takes the place of the job on screen when that job holds work.
    router_->openDropped(path);
  } catch (...) {
  }
  // Runs even when the open threw, so the window reflects whatever state the router left.
  refresh();
}

void MainWindow::newJobWithSettings() {
  if (!jobs_) return;
  // A `newJob` seam takes over completely. Otherwise the defaults come from their seam, or stay
  // default-constructed when that seam is missing or throws.
  if (seams_.newJob) {
    jobs_->newJob(seams_.newJob());
    return;
  }
  NewJobDefaults d;
  try {
    if (seams_.newJobDefaults) d = seams_.newJobDefaults();
  } catch (...) {
  }
  jobs_->newJob(newJobWithDefaults(svc_.clock, d.crs, d.surveyor, d.surveyorId));
}

void MainWindow::openRecent(const QString& path) {
  if (!jobs_) return;
  router_->openByPath(path);
  refresh();
}

bool MainWindow::loadSample() {
  // Read from the packaged sample path; a failed open ends with a status message and false.
  QFile f(QString::fromLatin1(PACKAGED_SAMPLE));
  if (!f.open(QIODevice::ReadOnly)) {
    status("The sample job is missing from this build.");
    return false;
  }
  OpenedTextFile file;
  file.name = QStringLiteral("sample.vnproj");
  file.held = f.readAll().toStdString();
  // No path: the sample opens as unsaved work, so Save asks where to keep it. A drop-like open keeps
  // whatever is on screen in its own tab.
  router_->route(file, {true});
  refresh();
  // True only if the job active after routing has at least one point.
  return jobs_->job()->points.size() > 0;
}

QString MainWindow::statusText() const { return status_->text(); }
QString MainWindow::summaryText() const { return summary_; }
bool MainWindow::bannerVisible() const { return !banner_->isHidden(); }
QString MainWindow::bannerText() const { return bannerLabel_->text(); }

void MainWindow::status(const std::string& text) {
  const QString t = QString::fromStdString(text);
  status_->setText(t);
  emit statusChanged(t);
}

void MainWindow::jobChanged() {
  // The store calls this mid-operation; the window catches up once the operation is over.
  if (refreshQueued_) return;
  // Many calls before control returns to the event loop give a single refresh; `refresh` clears
  // the flag.
  refreshQueued_ = true;
  QTimer::singleShot(0, this, &MainWindow::refresh);
}

bool MainWindow::revealInFolder(const std::string& path) {
  if (path.empty()) return false;
  // The helper returns an error text, and an empty text means the folder was shown.
  return varnel::revealInFolder(QString::fromStdString(path)).isEmpty();
}

void MainWindow::refresh() {
  // Cleared first, so a `jobChanged` raised during this refresh queues another.
  refreshQueued_ = false;
  if (!jobs_) return;
  std::vector<TabEntry> entries;
  // The tab entries (name, dirty mark, file path when there is one) are rebuilt on every refresh.
  for (const JobTab& t : jobs_->tabs()) {
    TabEntry e;
    e.id = QString::fromStdString(t.id);
    e.name = QString::fromStdString(jobs_->tabName(t.id));
    e.dirty = jobs_->tabDirty(t.id);
    if (auto p = jobs_->filePathOf(t.id)) e.path = QString::fromStdString(*p);
    entries.push_back(std::move(e));
  }
  tabs_->setTabs(entries, QString::fromStdString(jobs_->activeId()));
  compare_->sync(*jobs_);
  // Splitting needs at least two tabs; the checked state follows whether the compare pane is
  // comparing.
  tabs_->splitButton()->setEnabled(jobs_->tabs().size() >= 2);
  tabs_->splitButton()->setChecked(compare_->comparing());
  if (cadastre_) cadastre_->refresh();

  // The banner shows only when OpenJobs wants it shown and also has an offer.
  if (jobs_->showSnapshotBanner() && jobs_->snapshotOffer()) {
    bannerLabel_->setText(bannerHtml(*jobs_->snapshotOffer()));
    banner_->show();
  } else {
    banner_->hide();
  }
  undoAction->setEnabled(jobs_->store().canUndo());
  redoAction->setEnabled(jobs_->store().canRedo());

  const Project& p = *jobs_->job();
  QString html = QStringLiteral("<h2>") + QString::fromStdString(jobs_->tabName(jobs_->activeId())).toHtmlEscaped() +
                 QStringLiteral("</h2>");
  if (const auto& path = jobs_->filePath()) html += QStringLiteral("<p>") + QString::fromStdString(*path).toHtmlEscaped() + QStringLiteral("</p>");
  html += QStringLiteral("<table cellspacing=6>");
  auto row = [&](const QString& k, const QString& v) {
    html += QStringLiteral("<tr><td><b>") + k + QStringLiteral("</b></td><td>") + v.toHtmlEscaped() + QStringLiteral("</td></tr>");
  };
  // A fixed label is shown when the job has no coordinate system of its own.
  row(QStringLiteral("Coordinate system"), p.crs.has() ? qs(p.crs.view()) : QStringLiteral("EPSG:7856"));
  row(QStringLiteral("Points"), QString::number(p.points.size()));
  row(QStringLiteral("Lines"), QString::number(p.strings.size()));
  row(QStringLiteral("Layers"), QString::number(p.layers.size()));
  // The optional rows appear only when their collection is not empty.
  if (!p.annotations.empty()) row(QStringLiteral("Text"), QString::number(p.annotations.size()));
  if (!p.hatches.empty()) row(QStringLiteral("Hatches"), QString::number(p.hatches.size()));
  if (!p.blockRefs.empty()) row(QStringLiteral("Blocks placed"), QString::number(p.blockRefs.size()));
  if (!p.layouts.empty()) row(QStringLiteral("Sheets"), QString::number(p.layouts.size()));
  if (!p.images.empty()) row(QStringLiteral("Pictures"), QString::number(p.images.size()));
  if (!p.points.empty()) {
    // The bounds start at plus and minus infinity, and any point with a non-finite coordinate is
    // skipped. With points (n 100, e 200) and (n 150, e NaN), the second is skipped and Northings
    // reads "100.000 to 100.000". If every point is skipped, `minN` stays above `maxN` and both
    // rows are left out.
    double minN = std::numeric_limits<double>::infinity(), maxN = -minN, minE = minN, maxE = -minN;
    for (const Point& pt : p.points) {
      if (!std::isfinite(pt.n) || !std::isfinite(pt.e)) continue;
      minN = std::min(minN, pt.n), maxN = std::max(maxN, pt.n), minE = std::min(minE, pt.e), maxE = std::max(maxE, pt.e);
    }
    if (minN <= maxN) {
      row(QStringLiteral("Northings"), QString::number(minN, 'f', 3) + QStringLiteral(" to ") + QString::number(maxN, 'f', 3));
      row(QStringLiteral("Eastings"), QString::number(minE, 'f', 3) + QStringLiteral(" to ") + QString::number(maxE, 'f', 3));
    }
  }
  if (!p.layers.empty()) {
    QStringList names;
    for (const Layer& l : p.layers) names << qs(l.name.view());
    row(QStringLiteral("Layer names"), names.join(QStringLiteral(", ")));
  }
  html += QStringLiteral("</table>");
  summary_ = html;
  // The summary also serves as the canvas's accessible description.
  canvas_->setAccessibleDescription(summary_);
  canvas_->setJob(jobs_->job());
  canvas_->setSelection(jobs_->store().selection());
}

void MainWindow::fitView() {
  if (canvas_) canvas_->requestFit();
}

std::optional<TabView> MainWindow::currentView() {
  if (!canvas_) return std::nullopt;
  return canvas_->currentView();
}

void MainWindow::showView(const std::optional<TabView>& view) {
  if (canvas_) canvas_->showView(view);
}

void MainWindow::rebuildOpenMenu() {
  openMenu_->clear();
  openMenu_->addAction(newAction);
  openMenu_->addAction(openAction);
  openMenu_->addAction(mergeAction);
  if (jobs_) {
    const auto list = jobs_->recentFiles();
    // Pinned entries come first and then the rest, each under a heading only when it has any
    // entries.
    const auto pinned = pinnedFiles(list), recent = unpinnedFiles(list);
    auto addEntries = [this](const std::vector<RecentFile>& files) {
      for (const RecentFile& r : files) {
        const QString path = QString::fromStdString(r.path);
        QAction* a = openMenu_->addAction(QString::fromStdString(r.name));
        a->setToolTip(path);
        a->setStatusTip(path);
        // The path is captured by value, so the entry opens that path even after the recent list
        // changes.
        connect(a, &QAction::triggered, this, [this, path] { openRecent(path); });
      }
    };
    if (!pinned.empty()) {
      openMenu_->addSection(QStringLiteral("Pinned"));
      addEntries(pinned);
    }
    if (!recent.empty()) {
      openMenu_->addSection(QStringLiteral("Recent"));
      addEntries(recent);
    }
  }
  openMenu_->addSeparator();
  openMenu_->addAction(sampleAction);
  openMenu_->addSeparator();
  openMenu_->addAction(saveAction);
  openMenu_->addAction(saveAsAction);
  // Enabled only while some tab has unsaved changes; this is re-checked each time the menu opens.
  saveAllAction->setEnabled(jobs_ && jobs_->anyDirty());
  openMenu_->addAction(saveAllAction);
  openMenu_->addAction(exportDxfAction);
  if (auto* tools = findChild<SurfaceTools*>()) tools->addTo(openMenu_);
  if (cadastre_) cadastre_->addMenuEntries(openMenu_);
  openMenu_->addSeparator();
  openMenu_->addAction(undoAction);
  openMenu_->addAction(redoAction);
}

// Tab ids before `id` in tab order; an id that is not found gives every tab.
std::vector<std::string> MainWindow::idsLeftOf(const QString& id) const {
  std::vector<std::string> ids;
  for (const JobTab& t : jobs_->tabs()) {
    if (QString::fromStdString(t.id) == id) break;
    ids.push_back(t.id);
  }
  return ids;
}

// Built for each request and deleted on close. Each entry runs its function and then `refresh`,
// and, unlike `make`, does not check `jobs_`.
QMenu* MainWindow::tabMenu(const QString& qid) {
  const std::string id = qid.toStdString();
  auto* m = new QMenu(this);
  m->setAttribute(Qt::WA_DeleteOnClose);
  auto add = [&](const QString& text, bool enabled, std::function<void()> fn, const QString& keys = {}) {
    QAction* a = m->addAction(text);
    if (!keys.isEmpty()) a->setShortcut(QKeySequence(keys));
    a->setEnabled(enabled);
    connect(a, &QAction::triggered, this, [this, fn] {
      fn();
      refresh();
    });
    return a;
  };
  const auto& tabs = jobs_->tabs();
  // Close tabs to the left is disabled for the first tab.
  const bool first = !tabs.empty() && tabs.front().id == id;
  const bool hasFile = jobs_->filePathOf(id).has_value();
  add(QStringLiteral("New"), true, [this] { newJobWithSettings(); }, QStringLiteral("Ctrl+N"));
  add(QStringLiteral("Open\u2026"), true, [this] { router_->openWithDialog(); }, QStringLiteral("Ctrl+O"));
  const auto recent = jobs_->recentFiles();
  QMenu* sub = m->addMenu(QStringLiteral("Recent files"));
  sub->setEnabled(!recent.empty());
  // At most twelve entries, pinned and unpinned together in the stored order.
  for (std::size_t i = 0; i < recent.size() && i < 12; ++i) {
    const QString path = QString::fromStdString(recent[i].path);
    QAction* a = sub->addAction(QString::fromStdString(recent[i].name));
    a->setToolTip(path);
    connect(a, &QAction::triggered, this, [this, path] { openRecent(path); });
  }
  add(QStringLiteral("Restore last session"), jobs_->snapshotOffer().has_value(), [this] { jobs_->restoreSnapshot(); });
  m->addSeparator();
  add(QStringLiteral("Save"), true, [this, id] { jobs_->saveTab(id); }, QStringLiteral("Ctrl+S"));
  add(QStringLiteral("Save as\u2026"), true, [this, id] { jobs_->saveTabAs(id); }, QStringLiteral("Ctrl+Shift+S"));
  add(QStringLiteral("Save all"), jobs_->anyDirty(), [this] { jobs_->saveAll(); });
  m->addSeparator();
  add(QStringLiteral("Close"), true, [this, id] { jobs_->closeTab(id); });
  add(QStringLiteral("Close tabs to the left"), !first, [this, id] { jobs_->closeTabsToLeft(id); });
  add(QStringLiteral("Close all but this"), tabs.size() >= 2, [this, id] { jobs_->closeAllBut(id); });
  add(QStringLiteral("Close all"), true, [this] { jobs_->closeAll(); });
  m->addSeparator();
  add(QStringLiteral("Duplicate tab"), true, [this, id] { jobs_->duplicateTab(id); });
  add(QStringLiteral("Open folder"), hasFile && canRevealInFolder(), [this, id] { jobs_->revealTabInFolder(id); });
  // `isPinned` is reached only when the tab has a file, so the path being read is present.
  const bool pinned = hasFile && isPinned(recent, *jobs_->filePathOf(id));
  add(pinned ? QStringLiteral("Unpin from Open list") : QStringLiteral("Pin to Open list"), hasFile,
      [this, id] { jobs_->togglePinForTab(id); });
  // Offered only for a tab other than the active one, and only when there are two or more tabs.
  add(QStringLiteral("Compare beside"), tabs.size() >= 2 && id != jobs_->activeId(),
      [this, qid] { compareBeside(qid); });
  return m;
}

bool MainWindow::compareBeside(const QString& id) {
  if (!jobs_) return false;
  const bool ok = compare_->compare(*jobs_, id);
  refresh();
  return ok;
}

void MainWindow::showTabMenu(const QString& id, const QPoint& globalPos) { tabMenu(id)->popup(globalPos); }

void MainWindow::closeEvent(QCloseEvent* e) {
  // `closeConfirmed_` skips the prompt; without unsaved work no prompt is shown.
  if (jobs_ && jobs_->anyDirty() && !closeConfirmed_) {
    const auto answer = svc_.dialogs.choice(CLOSE_PROMPT, {"Cancel", "Close without saving"});
    // The answer is compared as an optional, so Cancel and a dismissed dialog (no answer) both
    // keep the window open.
    if (answer != std::optional<std::string>("Close without saving")) {
      e->ignore();
      return;
    }
  }
  // The window state is saved, and both timers stopped, only on a close that goes ahead.
  if (!svc_.windowStatePath.isEmpty()) saveWindowState(svc_.windowStatePath, captureWindowState(*this));
  autosaveTimer_.stop();
  updateTimer_.stop();
  e->accept();
}

void MainWindow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (strips_) strips_->layout();
  if (title_) title_->updateMaximised(isMaximized());
}

void MainWindow::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::WindowStateChange) {
    if (strips_) strips_->layout();
    if (title_) title_->updateMaximised(isMaximized());
  }
}

// Accepts only when the first URL is a local file; `dropEvent` opens only that first file.
void MainWindow::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasUrls() && !e->mimeData()->urls().isEmpty() && e->mimeData()->urls().front().isLocalFile())
    e->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* e) {
  const auto urls = e->mimeData()->urls();
  if (urls.isEmpty() || !urls.front().isLocalFile() || !jobs_) return;
  e->acceptProposedAction();
  // The first dropped file is opened, like Open.
  const QString path = urls.front().toLocalFile();
  // The open runs from the event loop after the drop event has returned, and refreshes afterwards.
  QTimer::singleShot(0, this, [this, path] {
    router_->openDropped(path);
    refresh();
  });
}

}  // namespace varnel
