// The surface tool windows: cut / fill volumes to a design, the average-end-area calculator, the
// long-section and cross-section windows, and Save surface report.
//
// Each window builds the job's surface only while it is open, on a worker thread (a million-point
// surface takes a second to build); a newer request or closing the window cancels the one under
// way, and only the latest answer is shown.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <QDialog>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "model/rules.h"
#include "model/types.h"
#include "surface/end_area.h"
#include "surface/section.h"
#include "surface/volume.h"

class QComboBox;
class QPainter;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace varnel {

class HostFileLayer;

struct SurfaceToolsContext {
  std::function<Job()> job;                      // the active job, read when a window opens or recomputes
  HostFileLayer* files = nullptr;                // save dialogs and atomic writes for the reports
  const Clock* clock = &systemClock();           // the cross-section report's time
  std::function<void(const QString&)> status;    // the status line
};

// Work on a thread, its answer applied on the interface thread, only if it is still the latest.
class BackgroundWork : public QObject {
  Q_OBJECT
 public:
  using Apply = std::function<void()>;
  using Work = std::function<Apply(const std::atomic<bool>& cancel)>;
  explicit BackgroundWork(QObject* parent = nullptr) : QObject(parent) {}
  ~BackgroundWork() override;
  // Cancels the work under way and starts `work`.
  void run(Work work);
  void cancel();
  bool busy() const { return pending_ > 0; }
  // Processes events until no work is pending (tests); false when `ms` ran out first.
  bool waitIdle(int ms = 30000);

 signals:
  void finished();

 private:
  struct Run {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> cancel;
  };
  std::vector<Run> runs_;
  std::uint64_t generation_ = 0;
  int pending_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A long- or cross-section drawn as the report draws it: x to the right, level up, the minimum and
// maximum labelled, ±0.5 m around flat ground, the line broken where there is no level.
class SectionPlot : public QWidget {
  Q_OBJECT
 public:
  explicit SectionPlot(QWidget* parent = nullptr);
  void setSeries(std::vector<std::pair<double, std::optional<double>>> points, QString xUnit);
  QSize sizeHint() const override { return {480, 180}; }
  // The drawing at a given size (what the widget paints, for saving and tests).
  QImage image(QSize size) const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void draw(QPainter& p, QSizeF size) const;
  std::vector<std::pair<double, std::optional<double>>> points_;
  QString xUnit_;
};

class VolumesWindow : public QDialog {
  Q_OBJECT
 public:
  VolumesWindow(SurfaceToolsContext ctx, QWidget* parent = nullptr);
  ~VolumesWindow() override;

  enum Mode { horizontal = 0, graded = 1, betweenLayers = 2 };
  void setMode(Mode m);
  QLineEdit* levelEdit() const { return level_; }
  QLineEdit* gradeEdit() const { return grade_; }
  QLineEdit* bearingEdit() const { return bearing_; }
  QComboBox* existingLayer() const { return existing_; }
  QComboBox* designLayer() const { return design_; }
  QString surfaceText() const;
  QString cutText() const;
  QString fillText() const;
  QString netText() const;
  QString areaText() const;
  QString messageText() const;
  QString warningText() const;
  // Starts the computation now (inputs are otherwise read after a short pause in typing).
  void recompute();
  BackgroundWork& work() { return *work_; }

 private:
  void schedule();
  void showResult(const std::optional<surface::VolumeResult>& r, const QString& message, const QString& warning);

  SurfaceToolsContext ctx_;
  Job job_;
  std::shared_ptr<const surface::SurfaceTin> tin_;  // the job's surface, built once while open
  QComboBox* mode_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QLineEdit *level_ = nullptr, *grade_ = nullptr, *bearing_ = nullptr;
  QComboBox *existing_ = nullptr, *design_ = nullptr;
  QLabel *surface_ = nullptr, *cut_ = nullptr, *fill_ = nullptr, *net_ = nullptr, *area_ = nullptr;
  QLabel *message_ = nullptr, *warning_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QTimer debounce_;
  BackgroundWork* work_ = nullptr;
};

class EndAreaWindow : public QDialog {
  Q_OBJECT
 public:
  explicit EndAreaWindow(QWidget* parent = nullptr);
  QTableWidget* table() const { return table_; }
  QString averageText() const;
  QString prismoidalText() const;
  void addRow();
  // Removes the last row, keeping at least two.
  void removeRow();

 private:
  void update();
  QTableWidget* table_ = nullptr;
  QLabel *average_ = nullptr, *prismoidal_ = nullptr;
  QPushButton* remove_ = nullptr;
};

// The lines of a job a section can follow: id and label, those with two or more vertices.
std::vector<std::pair<QString, QString>> sectionLines(const Project& job);

// What the long- and cross-section windows share: the job's surface built once while open, the
// line to follow, the message, the plot, the table and Save report.
class SectionWindowBase : public QDialog {
  Q_OBJECT
 public:
  SectionWindowBase(SurfaceToolsContext ctx, QWidget* parent);
  ~SectionWindowBase() override;
  QComboBox* lineChoice() const { return line_; }
  QTableWidget* table() const { return table_; }
  SectionPlot* plot() const { return plot_; }
  QString messageText() const;
  BackgroundWork& work() { return *work_; }

 protected:
  SurfaceToolsContext ctx_;
  Job job_;
  std::shared_ptr<const surface::SurfaceTin> tin_;
  QComboBox* line_ = nullptr;
  QLabel* message_ = nullptr;
  SectionPlot* plot_ = nullptr;
  QTableWidget* table_ = nullptr;
  QPushButton* save_ = nullptr;
  BackgroundWork* work_ = nullptr;
};

class LongSectionWindow : public SectionWindowBase {
  Q_OBJECT
 public:
  LongSectionWindow(SurfaceToolsContext ctx, QWidget* parent = nullptr);
  QLineEdit* stepEdit() const { return step_; }
  void recompute();
  bool saveReport();

 private:
  surface::SectionProfile profile_;
  QLineEdit* step_ = nullptr;
};

class CrossSectionWindow : public SectionWindowBase {
  Q_OBJECT
 public:
  CrossSectionWindow(SurfaceToolsContext ctx, QWidget* parent = nullptr);
  QLineEdit* intervalEdit() const { return interval_; }
  QLineEdit* halfWidthEdit() const { return halfWidth_; }
  QLineEdit* stepEdit() const { return step_; }
  QListWidget* stations() const { return stations_; }
  void recompute();
  bool saveReport();

 private:
  void showStation(int row);
  std::vector<surface::CrossSection> sections_;
  QLineEdit *interval_ = nullptr, *halfWidth_ = nullptr, *step_ = nullptr;
  QListWidget* stations_ = nullptr;
};

class SurfaceReportWindow : public QDialog {
  Q_OBJECT
 public:
  SurfaceReportWindow(SurfaceToolsContext ctx, QWidget* parent = nullptr);
  QLineEdit* datumEdit() const { return datum_; }
  QString messageText() const;
  // Builds the report and offers the save dialog; true when it was written.
  bool save();

 private:
  SurfaceToolsContext ctx_;
  QLineEdit* datum_ = nullptr;
  QLabel* message_ = nullptr;
};

// The Surface menu's actions, opening one window of each kind at a time.
class SurfaceTools : public QObject {
  Q_OBJECT
 public:
  SurfaceTools(SurfaceToolsContext ctx, QWidget* parent);
  // Adds the "Surface" submenu to `menu` (menus are rebuilt, the windows stay).
  void addTo(QMenu* menu);
  VolumesWindow* openVolumes();
  EndAreaWindow* openEndArea();
  LongSectionWindow* openLongSection();
  CrossSectionWindow* openCrossSections();
  SurfaceReportWindow* openSurfaceReport();

 private:
  template <class W, class... A>
  W* show(QPointer<QDialog>& slot, A&&... args);
  SurfaceToolsContext ctx_;
  QWidget* parent_;
  QPointer<QDialog> volumes_, endArea_, longSection_, crossSections_, report_;
};

}  // namespace varnel
