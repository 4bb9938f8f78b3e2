/*
 * Gives the desktop window its host services: DWG open and export through an outside converter,
 * program updates, and printing a job summary. Slow outside work, such as conversion and listing
 * printers, goes through runOffInterfaceThread, which keeps the window painting while a worker
 * runs. UpdateController moves from a check to an offer, then to either an install or a reminder
 * kept under one key in the key-value store. Its offering_ flag is set while a fetch or choice is
 * pending, so a second check cannot start meanwhile. installDesktopServices creates the settings
 * controller first, because its setup menu receives the update and print entries.
 */
#include "app/host_ui.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QInputDialog>
#include <QMenu>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <thread>

#include "app/import_actions.h"
#include "app/main_window.h"
#include "app/settings_ui.h"
#include "io/dxf/export.h"
#include "io/dxf/writer.h"
#include "host/printers.h"
#include "model/rules.h"

namespace varnel {

namespace {
// Runs `work` on a worker thread and waits for it in a local event loop, so the window keeps
// painting meanwhile (input waits, so nothing can start another change of the job halfway).
template <class T>
T runOffInterfaceThread(std::function<T()> work) {
  // T must be default-constructible; result and done live on this stack frame and are written by
  // the worker and by the queued call, and both finish before this function returns.
  T result{};
  QEventLoop loop;
  bool done = false;
  std::thread worker([&] {
    result = work();
    // The quit is posted to the loop's thread rather than called from the worker, so done and quit
    // are only touched on the interface thread.
    QMetaObject::invokeMethod(&loop, [&] {
      done = true;
      loop.quit();
    }, Qt::QueuedConnection);
  });
  // Only user input that cannot start another job-changing action is let through while waiting.
  if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
  // The worker has already posted its result; join waits for the thread itself to end before
  // result is returned.
  worker.join();
  return result;
}
}  // namespace

// ---- DWG ----

DwgActions::DwgActions(MainWindow& window, ConverterSearch s) : QObject(&window), search(std::move(s)), window_(window) {}

void DwgActions::install() {
  HostFileLayer& files = window_.files();
  // Copies the search settings into the worker lambda so the worker never reads this object; a
  // failed conversion yields no text.
  files.convertDwgToDxf = [this](const QString& path) -> std::optional<std::string> {
    window_.status(QStringLiteral("Converting %1 \u2026").arg(fileBaseName(path)).toStdString());
    const ConverterSearch where = search;
    const ConversionResult r =
        runOffInterfaceThread<ConversionResult>([where, path] { return convertDwgToDxf(where, path); });
    if (!r.ok) return std::nullopt;
    return r.dxf.toStdString();
  };
  exportAction_ = new QAction(QStringLiteral("Export DWG\u2026"), &window_);
  connect(exportAction_, &QAction::triggered, this, [this] { exportDwg(); });
  // The Open menu is rebuilt each time it opens; the action goes in right after Export DXF.
  QMenu* menu = window_.openMenu();
  // Runs each time the menu is about to show: the export entry goes right after Export DXF, or at
  // the end when that action is missing or last.
  connect(menu, &QMenu::aboutToShow, this, [this, menu] {
    const auto actions = menu->actions();
    const qsizetype at = actions.indexOf(window_.exportDxfAction);
    menu->insertAction(at >= 0 && at + 1 < actions.size() ? actions[at + 1] : nullptr, exportAction_);
  });
}

bool DwgActions::exportDwg() {
  const Job job = window_.jobs().job();
  auto say = [this](const QString& t) { window_.status(t.toStdString()); };
  // Checked in this order: an empty job stops before any dialog, the save path is asked next, and
  // the converter is looked for only once a path is chosen.
  if (job->points.empty()) {
    say(QStringLiteral("Nothing to export yet."));
    return false;
  }
  const auto path = window_.files().chooseSavePath(exportBaseName(*job) + QStringLiteral(".dwg"),
                                                   {{QStringLiteral("AutoCAD DWG"), {QStringLiteral("dwg")}}});
  if (!path) return false;  // cancelled: nothing to report
  if (!findConverter(search)) {
    say(QStringLiteral("DWG export needs the ODA File Converter (%1) \u2014 use Export DXF instead.")
            .arg(converterSearchDescription()));
    return false;
  }
  // Exports a copy with heights resolved per layer, as DXF text built in memory; the converter
  // then turns those bytes into the chosen DWG file.
  Project resolved = *job;
  resolved.points = resolveHeights(job->points, job->layers);
  const std::string text = dxf::buildDXF(dxf::toDXFInput(resolved));
  const QByteArray bytes = QByteArray::fromStdString(text);
  const ConverterSearch where = search;
  const QString out = *path;
  say(QStringLiteral("Converting to DWG \u2026"));
  const ConversionResult r =
      runOffInterfaceThread<ConversionResult>([where, bytes, out] { return convertDxfToDwg(where, bytes, out); });
  if (!r.ok) {
    say(QStringLiteral("Could not write %1. %2").arg(fileBaseName(out), r.error));
    return false;
  }
  const std::size_t n = job->points.size();
  say(QStringLiteral("Exported %1 point%2 to DWG.").arg(n).arg(n == 1 ? QString() : QStringLiteral("s")));
  return true;
}

// ---- Updates ----

UpdateController::UpdateController(MainWindow& window, KeyValueStore& store, Dialogs& dialogs)
    : QObject(&window), window_(window), store_(store), dialogs_(dialogs) {
  // Falls back to a fixed version string when the application sets none.
  currentVersion = QCoreApplication::applicationVersion().isEmpty() ? QStringLiteral("0.1.0")
                                                                    : QCoreApplication::applicationVersion();
  askText = [this](const QString& prompt) -> std::optional<QString> {
    bool ok = false;
    const QString t = QInputDialog::getText(&window_, QStringLiteral("Schedule the update"), prompt, QLineEdit::Normal,
                                            QString(), &ok);
    if (!ok) return std::nullopt;
    return t;
  };
  // Gives the package owner-execute permission, then starts it detached with this program's path
  // as its argument; an empty return means it started.
  installPackage = [](const QString& package) -> QString {
    // The verified package is the installer; it reopens the program when it is done.
    QFile::setPermissions(package, QFile::permissions(package) | QFileDevice::ExeOwner);
    if (!QProcess::startDetached(package, {QCoreApplication::applicationFilePath()}))
      return QStringLiteral("the installer could not be started");
    return {};
  };
  relaunch = [this] { window_.close(); };
}

void UpdateController::install(StartupSeams& seams, QMenu* menu) {
  // The start-up seam is set even without a menu; a null menu just gets no Check for Updates
  // entry.
  seams.checkScheduledUpdate = [this] { checkScheduled(); };
  if (menu) {
    menu->addSeparator();
    menu->addAction(QStringLiteral("Check for Updates\u2026"), this, &UpdateController::checkNow);
  }
}

void UpdateController::report(const QString& text) { window_.status(text.toStdString()); }

void UpdateController::forget() { store_.remove(UPDATE_SCHEDULE_KEY); }

void UpdateController::checkNow() {
  // offering_ stays set while a fetch or choice is in flight, so a second request is ignored
  // instead of starting a second check.
  if (offering_) return;
  report(QString::fromUtf8(UPDATE_CHECKING));
  if (!feed) {
    report(QString::fromUtf8(UPDATE_UNAVAILABLE));
    emit settled();
    return;
  }
  offering_ = true;
  fetchUpdate(net_, *feed, currentVersion, timeoutMs, [this](UpdateCheck c) {
    offering_ = false;
    if (c.status == UpdateStatus::current) {
      // Being current clears any stored reminder, since there is nothing left to install.
      forget();
      report(QString::fromUtf8(UPDATE_CURRENT));
    } else if (c.status == UpdateStatus::available) {
      offer(c.info, false);
    } else {
      report(QString::fromUtf8(UPDATE_UNAVAILABLE));
    }
    emit settled();
  });
}

void UpdateController::checkScheduled() {
  if (offering_) return;
  const auto stored = store_.get(UPDATE_SCHEDULE_KEY);
  const auto s = stored ? parseSchedule(*stored) : std::nullopt;
  // Stays silent unless a reminder is stored, parses and is due: a reminder due at 10:00 and
  // checked at 9:30 returns here and is kept for the next call.
  if (!s || s->at > now().toMSecsSinceEpoch()) return;
  // No channel: the same as an unreachable one, the reminder stays for next time.
  if (!feed) return;
  offering_ = true;
  fetchUpdate(net_, *feed, currentVersion, timeoutMs, [this](UpdateCheck c) {
    offering_ = false;
    // An unreachable feed leaves the reminder in place, so the next scheduled check asks again.
    if (c.status == UpdateStatus::current) forget();
    else if (c.status == UpdateStatus::available) offer(c.info, true);
    emit settled();
  });
}

void UpdateController::offer(const UpdateInfo& info, bool scheduled) {
  // Raised around the modal choice so the once-a-minute scheduled check returns early while the
  // dialog is open.
  offering_ = true;
  // The program is never closed by default: the last (default) button is "Not now".
  const auto answer = dialogs_.choice(updateOfferText(info, scheduled).toStdString(),
                                      {"Close & update now", "Schedule for later\u2026", "Not now"});
  offering_ = false;
  // Answers are matched by button text; a closed dialog or "Not now" falls through, dropping a
  // reminder only when this offer came from one.
  if (answer && *answer == "Close & update now") return installNow(info);
  if (answer && *answer == "Schedule for later\u2026") return schedule(info, scheduled);
  if (scheduled) forget();
  report(QStringLiteral("Update %1 available \u2014 install it any time from Help \u25B8 Check for Updates.").arg(info.version));
}

void UpdateController::schedule(const UpdateInfo& info, bool scheduled) {
  const SchedulePreset presets[] = {SchedulePreset::inOneHour, SchedulePreset::inFourHours, SchedulePreset::thisEvening,
                                    SchedulePreset::tomorrowMorning};
  std::vector<std::string> buttons;
  // The buttons are the preset labels in order, then the custom-time label; the pick is matched
  // back by its label text.
  for (auto p : presets) buttons.push_back(presetLabel(p).toStdString());
  buttons.push_back(CUSTOM_TIME_LABEL);
  offering_ = true;
  const auto pick = dialogs_.choice("Remind me to install update " + info.version.toStdString() + ":", buttons);
  offering_ = false;
  // Preset times are measured from the moment the choice is answered, not from when the dialog
  // opened.
  const QDateTime base = now();
  std::optional<QDateTime> at;
  if (pick) {
    for (auto p : presets)
      if (*pick == presetLabel(p).toStdString()) at = presetTime(p, base);
    if (*pick == CUSTOM_TIME_LABEL) {
      const auto typed = askText(QString::fromUtf8(CUSTOM_TIME_PROMPT));
      // Backing out of the custom question leaves at empty, which falls to the not-scheduled path
      // below. Text that does not parse is refused instead, dropping the old reminder when this
      // offer came from one.
      if (typed) {
        at = parseRemindAt(*typed, base);
        if (!at) {
          if (scheduled) forget();
          return report(QString::fromUtf8(CUSTOM_TIME_REFUSED));
        }
      }
    }
  }
  if (!at) {
    if (scheduled) {
      forget();
      return report(QStringLiteral("Scheduled update %1 postponed \u2014 re-check from Help when you're ready.").arg(info.version));
    }
    return report(QStringLiteral("Update %1 available \u2014 not scheduled.").arg(info.version));
  }
  // The reminder keeps the version with its time in milliseconds since the epoch, under the one
  // schedule key.
  store_.set(UPDATE_SCHEDULE_KEY, scheduleToJson({info.version.toStdString(), at->toMSecsSinceEpoch()}));
  report(scheduledMessage(info.version, *at));
}

void UpdateController::installNow(const UpdateInfo& info) {
  report(QStringLiteral("Downloading update %1\u2026").arg(info.version));
  // Held in a member so the directory outlives this call while the download runs; the next install
  // replaces it.
  downloads_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/varnel_update_XXXXXX"));
  if (!downloads_->isValid()) {
    report(QStringLiteral("Update %1 could not be downloaded: %2 \u2014 Varnel carries on as it is.")
               .arg(info.version, downloads_->errorString()));
    emit settled();
    return;
  }
  offering_ = true;
  // A download gets thirty times the check timeout: with a 10 000 ms timeout it may run 300 000
  // ms.
  downloadUpdate(net_, info, downloads_->path(), timeoutMs * 30, [this, info](QString path, QString error) {
    offering_ = false;
    // A failure keeps the program as it is and any reminder as it was.
    if (path.isEmpty()) {
      report(QStringLiteral("Update %1 could not be downloaded: %2 \u2014 Varnel carries on as it is.").arg(info.version, error));
      emit settled();
      return;
    }
    if (const QString e = installPackage(path); !e.isEmpty()) {
      report(QStringLiteral("Update %1 could not be installed: %2 \u2014 Varnel carries on as it is.").arg(info.version, e));
      emit settled();
      return;
    }
    // The reminder is dropped and settled is emitted before relaunch closes the window.
    forget();
    report(QStringLiteral("Update installed \u2014 restarting\u2026"));
    emit settled();
    relaunch();
  });
}

// ---- Printing ----

QString jobSummaryHtml(const Project& job, const QString& name) {
  // Only the job name and the cell values are HTML-escaped; the row labels are fixed text.
  QString html = QStringLiteral("<h2>") + name.toHtmlEscaped() + QStringLiteral("</h2><table cellspacing=4>");
  auto row = [&](const QString& k, const QString& v) {
    html += QStringLiteral("<tr><td><b>") + k + QStringLiteral("</b></td><td>") + v.toHtmlEscaped() + QStringLiteral("</td></tr>");
  };
  // Falls back to a fixed coordinate system code when the job has none.
  row(QStringLiteral("Coordinate system"), job.crs.has() ? QString::fromStdString(job.crs.str()) : QStringLiteral("EPSG:7856"));
  row(QStringLiteral("Points"), QString::number(job.points.size()));
  row(QStringLiteral("Lines"), QString::number(job.strings.size()));
  html += QStringLiteral("</table><h3>Points</h3><table cellspacing=4><tr><th>Point</th><th>Easting</th><th>Northing</th>"
                         "<th>RL</th><th>Code</th></tr>");
  // One row per point, with coordinates to three decimals; a point without a height gets an empty
  // RL cell.
  for (const Point& p : job.points)
    html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td></tr>")
                .arg(QString::fromStdString(p.pt.str()).toHtmlEscaped(), QString::number(p.e, 'f', 3),
                     QString::number(p.n, 'f', 3), p.z ? QString::number(p.z.value(), 'f', 3) : QString(),
                     QString::fromStdString(p.code.str()).toHtmlEscaped());
  return html + QStringLiteral("</table>");
}

void printJobSummary(MainWindow& window, Dialogs& dialogs) {
  auto say = [&](const QString& t) { window.status(t.toStdString()); };
  // Printers are listed off the interface thread; an empty list shows the lister's error, or a
  // plain message when it gave none.
  const PrinterList list = runOffInterfaceThread<PrinterList>([] { return listPrinters(); });
  if (list.printers.empty()) {
    say(list.error.isEmpty() ? QStringLiteral("No printer is set up on this computer.") : list.error);
    return;
  }
  std::vector<std::string> names;
  for (const PrinterInfo& p : list.printers)
    names.push_back((p.name + (p.status == QStringLiteral("Ready") ? QString() : QStringLiteral(" (") + p.status + u')')).toStdString());
  const auto pick = dialogs.choice("Print the job summary on:", names);
  if (!pick) return;
  // The pick is mapped back to its printer by its position in names; two identical labels resolve
  // to the first.
  const auto at = std::find(names.begin(), names.end(), *pick) - names.begin();
  PrintJob job;
  job.printer = list.printers[static_cast<std::size_t>(at)].name;
  const QString html = jobSummaryHtml(*window.jobs().job(), QString::fromStdString(window.jobs().tabName(window.jobs().activeId())));
  say(QStringLiteral("Sending the job summary to %1\u2026").arg(job.printer));
  // Laid out and sent here: pages are laid out with this thread's fonts, and CUPS answers as soon
  // as it holds the job.
  const QString error = printSheet(html, job);
  say(error.isEmpty() ? QStringLiteral("Sent the job summary to %1.").arg(job.printer) : error);
}

void installDesktopServices(MainWindow& window, StartupSeams& seams, KeyValueStore& settings,
                            FileDialogService& fileDialogs, Dialogs& dialogs) {
  // The settings controller comes first because both the update entry and the print entry go into
  // its setup menu.
  auto* prefs = new SettingsController(window, settings, fileDialogs, dialogs);
  prefs->install(seams);
  auto* dwg = new DwgActions(window);
  dwg->install();
  auto* updates = new UpdateController(window, settings, dialogs);
  updates->install(seams, prefs->setupMenu());
  // The lambda holds window and dialogs by reference, so dialogs must outlive the window's menu.
  if (QMenu* menu = prefs->setupMenu())
    menu->addAction(QStringLiteral("Print job summary\u2026"), &window, [&window, &dialogs] { printJobSummary(window, dialogs); });
}

}  // namespace varnel
