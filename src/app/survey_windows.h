// The Survey menu and its windows: the raw data editor, single-shot reduction, level booking, the
// traverse tools, the resection and the network adjustment. Each window reads the job through
// `SurveyContext` and hands its result back as one new job with its status text, so the store's
// commit path makes it one undoable step; none of them changes the job on its own.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QDialog>
#include <QString>

#include "model/types.h"
#include "model/rules.h"

class QBoxLayout;
class QMenu;
class QWidget;

namespace varnel {

class MainWindow;

struct SurveyContext {
  std::function<Job()> job;
  std::function<std::vector<std::string>()> selectedPoints;  // ids, in selection order
  std::function<void(const Job&, const std::string& status)> commit;
  // A save dialog for the report; none when cancelled. Then the atomic write (false on failure).
  std::function<std::optional<QString>(const QString& defaultName)> chooseReportPath;
  std::function<bool(const QString& path, const std::string& text)> writeText;
  std::function<void(const std::string&)> status;
  const Clock* clock = &systemClock();
};

// The window titles, for the menu and for tests.
inline constexpr const char* RAW_EDITOR_TITLE = "Raw data editor — observation fieldbook";
inline constexpr const char* REDUCE_TITLE = "Reduce observation";
inline constexpr const char* LEVEL_TITLE = "Level booking";
inline constexpr const char* TRAVERSE_ADJUST_TITLE = "Traverse adjustment";
inline constexpr const char* TRAVERSE_COMPUTE_TITLE = "Traverse computation (angles & distances)";
inline constexpr const char* RESECTION_TITLE = "Resection (free station)";
inline constexpr const char* NETWORK_TITLE = "Network adjustment (least squares)";

// Each window; shown non-modally by the menu, built directly by tests.
QDialog* makeRawDataEditor(const SurveyContext& ctx, QWidget* parent);
QDialog* makeReduceObservation(const SurveyContext& ctx, QWidget* parent);
QDialog* makeLevelBooking(const SurveyContext& ctx, QWidget* parent);
QDialog* makeTraverseAdjustment(const SurveyContext& ctx, QWidget* parent);
QDialog* makeTraverseComputation(const SurveyContext& ctx, QWidget* parent);
QDialog* makeResection(const SurveyContext& ctx, QWidget* parent);
QDialog* makeNetworkAdjustment(const SurveyContext& ctx, QWidget* parent);

// Adds the "Survey ▾" button with its menu to `bar`.
QMenu* installSurveyMenu(QWidget* parent, QBoxLayout* bar, SurveyContext ctx);
// The same for the program's window: results commit through its active job's store.
QMenu* addSurveyMenu(MainWindow& window, QBoxLayout* bar);

}  // namespace varnel
