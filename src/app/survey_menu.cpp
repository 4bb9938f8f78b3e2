// The survey windows' link to the program's window: the active job, its selection, the one commit
// path and the report's save dialog.
#include <QBoxLayout>

#include "app/main_window.h"
#include "app/survey_windows.h"
#include "store/store.h"

namespace varnel {

QMenu* addSurveyMenu(MainWindow& w, QBoxLayout* bar) {
  SurveyContext ctx;
  MainWindow* win = &w;
  ctx.job = [win] { return win->jobs().store().job(); };
  ctx.selectedPoints = [win] {
    std::vector<std::string> ids;
    for (const Str& s : win->jobs().store().selection().points) ids.push_back(s.str());
    return ids;
  };
  ctx.commit = [win](const Job& next, const std::string& status) {
    win->jobs().store().loadJob(next);
    win->status(status);
    win->refresh();
  };
  ctx.chooseReportPath = [win](const QString& name) {
    return win->files().chooseSavePath(name, {{QStringLiteral("HTML report"), {QStringLiteral("html")}},
                                              {QStringLiteral("Markdown report"), {QStringLiteral("md")}}});
  };
  ctx.writeText = [win](const QString& path, const std::string& text) {
    return win->files().writeTextToPath(path.toStdString(), text);
  };
  ctx.status = [win](const std::string& s) { win->status(s); };
  return installSurveyMenu(&w, bar, ctx);
}

}  // namespace varnel
