// Small pieces shared by the survey windows: reading typed cells, fixed-point text, tables and the
// picture panel that draws a traverse or a network.
#pragma once

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QWidget>

#include "geom/fixed.h"
#include "geom/plane.h"
#include "model/types.h"

namespace varnel::surveyui {

// A typed field by the whole-field rule: the whole text (trimmed) is one finite number, else none.
inline std::optional<double> fieldNum(const QString& text) {
  bool ok = false;
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  const double v = t.toDouble(&ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

inline QString fixed(double x, int d) { return QString::fromStdString(formatFixed(x, d)); }
inline QString qs(const std::string& s) { return QString::fromStdString(s); }

inline QString cellText(const QTableWidget* t, int row, int col) {
  const QTableWidgetItem* it = t->item(row, col);
  return it ? it->text() : QString();
}
inline void setCell(QTableWidget* t, int row, int col, const QString& text, bool editable = true) {
  auto* it = new QTableWidgetItem(text);
  if (!editable) it->setFlags(it->flags() & ~Qt::ItemIsEditable);
  t->setItem(row, col, it);
}

inline QTableWidget* makeTable(const QStringList& headers, int rows, QWidget* parent) {
  auto* t = new QTableWidget(rows, headers.size(), parent);
  t->setHorizontalHeaderLabels(headers);
  t->horizontalHeader()->setStretchLastSection(true);
  t->verticalHeader()->setDefaultSectionSize(22);
  return t;
}

inline const Point* findPoint(const Project& p, const std::string& id) {
  for (const Point& q : p.points)
    if (q.pt == id) return &q;
  return nullptr;
}

// A plan picture: polylines, points and ellipses in grid coordinates, fitted to the panel.
struct PictureLine {
  PlanePoint a, b;
  bool flagged = false;
  bool dashed = false;
};
struct PictureEllipse {
  PlanePoint centre;
  double a = 0, b = 0, bearing = 0;  // metres, degrees
};
class PlanPicture : public QWidget {
 public:
  explicit PlanPicture(QWidget* parent = nullptr);
  void setContent(std::vector<PlanePoint> points, std::vector<std::string> labels, std::vector<PictureLine> lines,
                  std::vector<PictureEllipse> ellipses, QString caption);
  // The magnification the ellipses were drawn at (0 when none).
  double ellipseFactor() const { return factor_; }
  const QString& caption() const { return caption_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::vector<PlanePoint> points_;
  std::vector<std::string> labels_;
  std::vector<PictureLine> lines_;
  std::vector<PictureEllipse> ellipses_;
  QString caption_;
  double factor_ = 0;
};

}  // namespace varnel::surveyui

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <memory>

namespace varnel::surveyui {

// Runs `work` and hands its result to `done` on the interface thread: at once for a small job,
// on a worker thread for a big one so typing never waits. A result that a newer request has
// overtaken (the generation moved on), or whose window has gone, is dropped.
template <class T>
void runPreview(QObject* owner, std::shared_ptr<int> generation, bool big, std::function<T()> work,
                std::function<void(T)> done) {
  const int mine = ++*generation;
  if (!big) {
    done(work());
    return;
  }
  QPointer<QObject> guard(owner);
  QThread* t = QThread::create([guard, generation, mine, work = std::move(work), done = std::move(done)] {
    auto result = std::make_shared<T>(work());
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [guard, generation, mine, result, done] {
          if (guard && *generation == mine) done(std::move(*result));
        },
        Qt::QueuedConnection);
  });
  QObject::connect(t, &QThread::finished, t, &QObject::deleteLater);
  t->start();
}

}  // namespace varnel::surveyui
