// The interchange formats through the window, offscreen: unreadable binary formats explained,
// LandXML and geographic files opened, dropped and merged, and the one Export… Save-As.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/busy_overlay.h"
#include "app/import_actions.h"
#include "app/main_window.h"
#include "fakes.h"
#include "window_fixture.h"
#include "geodesy/tm.h"
#include "io/kml/kml.h"
#include "model/project_file.h"
#include "survey/fieldbook.h"
#include "store/open_jobs.h"

namespace varnel {
namespace {

using test::ScriptedChoices;
using test::ScriptedFileDialogs;

// Each test starts its own window through the shared fixture and replaces two import hooks, so
// that collision questions and notices are recorded here instead of being shown.
class InterchangeTest : public test::WindowFixture {
 protected:
  void SetUp() override {
    startWindow();
    ImportUi& ui = w->imports().ui();
    // Records which point ids were asked about and returns whatever `answer` holds at that moment.
    // A test sets `answer` before the action that can collide.
    ui.resolveCollisions = [this](const std::vector<std::string>& ids) {
      askedIds = ids;
      return answer;
    };
    ui.showNotice = [this](const std::string& text) { notices.push_back(text); };
  }

  // Empty until a test sets it; it is what the collision hook hands back.
  std::optional<CollisionChoice> answer;
  std::vector<std::string> askedIds;
  std::vector<std::string> notices;
};

// Two placemarks in KML's longitude,latitude[,height] order. A carries a height and B has none.
const QByteArray KML = "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>"
                       "<Placemark><name>A</name><Point><coordinates>145.3,-33.85,10</coordinates></Point></Placemark>"
                       "<Placemark><name>B</name><Point><coordinates>145.31,-33.86</coordinates></Point></Placemark>"
                       "</Document></kml>";

TEST_F(InterchangeTest, UnreadableBinaryFormatsAreExplainedAndChangeNothing) {
  ASSERT_TRUE(w->loadSample());
  const Job before = w->jobs().job();
  const std::size_t tabs = w->jobs().tabs().size();
  // The file holds only three arbitrary bytes. The expected explanation therefore comes without
  // any real receiver content, and the job and tab count must be exactly as before.
  w->router().openByPath(write(QStringLiteral("base.t01"), QByteArray("\x01\x02\x03", 3)));
  EXPECT_TRUE(w->statusText().startsWith(QStringLiteral("A Trimble .t01 is raw GNSS receiver data")));
  EXPECT_EQ(w->jobs().job(), before);
  EXPECT_EQ(w->jobs().tabs().size(), tabs);
}

TEST_F(InterchangeTest, OpenDropAndMergeOfAGeographicFile) {
  // Open on a fresh job: it is reused, in the data's own zone.
  const QString path = write(QStringLiteral("marks.kml"), KML);
  // The window starts on a fresh job, so the import fills that job rather than opening a second
  // tab.
  ASSERT_TRUE(w->router().openByPath(path));
  EXPECT_EQ(w->statusText(), QStringLiteral("Imported KML: 2 point(s), 0 string(s) from marks.kml \u00b7 1 warning(s)."));
  EXPECT_EQ(job().crs.view(), "EPSG:7855");
  EXPECT_EQ(w->jobs().tabs().size(), 1u);

  // Dropped onto work: a new tab, the work kept.
  ASSERT_TRUE(w->loadSample());
  const std::size_t tabs = w->jobs().tabs().size();
  const Job sample = w->jobs().job();
  // The sample has made the active job hold work, so the same file dropped now must add exactly
  // one tab. That tab holds only the KML's two points.
  ASSERT_TRUE(w->router().openDropped(path));
  EXPECT_EQ(w->jobs().tabs().size(), tabs + 1);
  EXPECT_EQ(job().points.size(), 2u);

  // Merged into the sample job: projected into that job's zone (56), not the data's (55).
  w->jobs().store().loadJob(sample);
  const std::size_t before = job().points.size();
  // The collision hook will return this choice if any imported id clashes with the sample's ids.
  answer = CollisionChoice{PointIdCollisionStrategy::continue_, {}};
  // The scripted open dialog hands this path to the merge.
  fileDialogs.opens.push_back(path);
  ASSERT_TRUE(w->router().mergeWithDialog());
  EXPECT_TRUE(w->statusText().startsWith(QStringLiteral("Merged KML marks.kml: "))) << w->statusText().toStdString();
  ASSERT_EQ(job().points.size(), before + 2);
  const Point& last = job().points[job().points.size() - 1];
  // The last merged point is B (longitude 145.31, latitude -33.86), projected here in zone 56 with
  // latitude first. The merged easting and northing must match it to a micrometre.
  const UtmCoord z56 = mgaForward(-33.86, 145.31, 56);
  EXPECT_NEAR(last.e, z56.e, 1e-6);
  EXPECT_NEAR(last.n, z56.n, 1e-6);
}

TEST_F(InterchangeTest, LandXmlOpens) {
  // LandXML lists each CgPoint as northing, easting and optional height. Point 2 has no height,
  // and one plan feature joins points 1 and 2.
  const QByteArray xml =
      "<LandXML><Units><Metric linearUnit=\"meter\"/></Units><CgPoints name=\"BDY\">"
      "<CgPoint name=\"1\" code=\"PEG\">6250000 330000 10</CgPoint><CgPoint name=\"2\">6250010 330000</CgPoint>"
      "</CgPoints><PlanFeatures><PlanFeature name=\"F_1\"><CoordGeom><Line><Start pntRef=\"1\"/><End pntRef=\"2\"/>"
      "</Line></CoordGeom></PlanFeature></PlanFeatures></LandXML>";
  ASSERT_TRUE(w->router().openByPath(write(QStringLiteral("lot.xml"), xml)));
  EXPECT_EQ(w->statusText(),
            QStringLiteral("Read lot.xml: 2 pt(s), 1 line(s), 3 layer(s). Press \u201cCheck plan\u201d when ready to audit."));
  // An instrument export in feet: its fieldbook is kept with the job, in metres, named by its file.
  const QByteArray field =
      "<LandXML><Units><Imperial linearUnit=\"foot\" angularUnit=\"decimal dd.mm.ss\"/></Units>"
      "<CgPoints><CgPoint name=\"S\">1000 1000</CgPoint><CgPoint name=\"B\">1100 1000</CgPoint></CgPoints><Survey>"
      "<InstrumentSetup id=\"s\" stationName=\"S\" instrumentHeight=\"5\"/>"
      "<ObservationGroup setupID=\"s\"><Backsight circle=\"90.0000\"><BacksightPoint pntRef=\"B\"/></Backsight>"
      "<RawObservation horizAngle=\"90.0000\" horizDistance=\"100\"><TargetPoint pntRef=\"B\"/></RawObservation>"
      "<RawObservation horizAngle=\"180.0000\" horizDistance=\"10\"><TargetPoint pntRef=\"P\"/></RawObservation>"
      "</ObservationGroup></Survey></LandXML>";
  ASSERT_TRUE(w->router().openByPath(write(QStringLiteral("field.xml"), field)));
  // The imported fieldbook is stored as text on the job and is parsed back here.
  const survey::RawFieldbook book = survey::readFieldbook(job().rawFieldbook);
  ASSERT_EQ(book.setups.size(), 1u);
  // The setup's source is the file name without its extension.
  EXPECT_EQ(book.setups[0].source.value_or(""), "field");
  // The instrument height of 5 feet becomes 5 × 0.3048 = 1.524 m.
  EXPECT_NEAR(book.setups[0].hi.value(), 1.524, 1e-12);
  EXPECT_EQ(book.setups[0].backsight, "B");
  ASSERT_EQ(book.setups[0].shots.size(), 2u);
  // The first shot targets B, the backsight point, so it is read as an orientation shot.
  EXPECT_EQ(book.setups[0].shots[0].purpose, "orientation");
  // The horizontal distance of 10 feet becomes 10 × 0.3048 = 3.048 m.
  EXPECT_NEAR(book.setups[0].shots[1].horiz.value(), 3.048, 1e-12);

  // A file cut short is refused and the job stays as it was.
  const Job before = w->jobs().job();
  // The first 60 bytes end partway through the markup, so parsing fails.
  w->router().openByPath(write(QStringLiteral("cut.xml"), xml.left(60)));
  EXPECT_EQ(w->statusText(), QStringLiteral("Could not read cut.xml: Malformed XML"));
  EXPECT_EQ(w->jobs().job(), before);
}

TEST_F(InterchangeTest, ExportPicksTheFormatByTheChosenExtension) {
  ASSERT_TRUE(w->loadSample());
  struct Case {
    const char* file;
    QString status;
  };
  // The single export action decides by the chosen extension. `.kml` writes KML, an unknown `.abc`
  // falls back to DXF, and `.gsi` only reports that it is unavailable.
  const Case cases[] = {
      {"plan.kml", QStringLiteral("Exported KML (Google Earth) \u2192 plan.kml.")},
      {"plan.abc", QStringLiteral("Exported AutoCAD DXF \u2192 plan.abc.")},
      {"plan.gsi", QStringLiteral("Leica GSI-16 export is not available yet.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Each trigger takes the next queued save path from the scripted dialog.
    fileDialogs.saves.push_back(dir.path() + u'/' + QString::fromLatin1(c.file));
    w->exportDxfAction->trigger();
    EXPECT_EQ(w->statusText(), c.status);
  }
  QFile kml(dir.path() + QStringLiteral("/plan.kml"));
  ASSERT_TRUE(kml.open(QIODevice::ReadOnly));
  // Reading the written KML back must yield as many points as the job holds.
  EXPECT_EQ(parseKML(kml.readAll().toStdString()).points.size(), job().points.size());
  // The unavailable format must leave no file behind.
  EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/plan.gsi")));
}

// A KML of about `bytes` bytes: placemarks of points near Sydney.
QByteArray bigKml(qsizetype bytes) {
  // One placemark is repeated until about 30 bytes short of the target, which leaves room for the
  // closing tags.
  QByteArray s = "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>\n";
  const QByteArray pm = "<Placemark><name>P</name><Point><coordinates>151.2,-33.85,1</coordinates></Point></Placemark>\n";
  while (s.size() + pm.size() + 30 < bytes) s += pm;
  s += "</Document></kml>";
  while (s.size() < bytes) s.insert(s.size() - 6, ' ');
  return s;
}

// 1992294 bytes is 1.9 × 1048576 and 2097152 is exactly 2 × 1048576. The announcement threshold
// lies between them, and the detail text shows 2.0 MB.
TEST_F(InterchangeTest, LargeFilesAreAnnouncedAndCancelLeavesEveryTab) {
  std::vector<QString> seen;
  bool cancel = false;
  // The hook is global and captures `seen` and `cancel` by reference. Each shown overlay is
  // recorded as title|detail, and the overlay is cancelled while `cancel` is set.
  BusyOverlay::shownHook() = [&](BusyOverlay& o) {
    seen.push_back(o.title() + u'|' + o.detail());
    if (cancel) o.cancel();
  };
  // The destructor clears the hook when the test leaves, even after a failed ASSERT returns early.
  // Without it, a later test would call a lambda whose captured locals are gone.
  struct Reset {
    ~Reset() { BusyOverlay::shownHook() = {}; }
  } reset;

  // 1.9 MB: no overlay.
  ASSERT_TRUE(w->router().openByPath(write(QStringLiteral("small.kml"), bigKml(1992294))));
  EXPECT_TRUE(seen.empty());
  // 2.0 MB: announced, then opened.
  ASSERT_TRUE(w->router().openByPath(write(QStringLiteral("big.kml"), bigKml(2097152))));
  // The file is mapped, not read up front: its reading is what the announcement covers.
  ASSERT_EQ(seen.size(), 1u);
  for (const QString& text : seen)
    EXPECT_EQ(text, QStringLiteral("Opening big.kml|2.0 MB \u2014 a large file can take a few seconds."));
  EXPECT_TRUE(w->statusText().startsWith(QStringLiteral("Imported KML: "))) << w->statusText().toStdString();

  // Cancelled: every tab as it was.
  ASSERT_TRUE(w->loadSample());
  const Job before = w->jobs().job();
  const std::size_t tabs = w->jobs().tabs().size();
  cancel = true;
  // The sample has made the job hold work, so this drop would add a tab. Cancelling it must leave
  // both the job and the tab count unchanged.
  w->router().openDropped(write(QStringLiteral("big2.kml"), bigKml(2200000)));
  EXPECT_EQ(w->statusText(), QStringLiteral("Opening big2.kml cancelled."));
  EXPECT_EQ(w->jobs().job(), before);
  EXPECT_EQ(w->jobs().tabs().size(), tabs);
}

// The drawing is a DXF ENTITIES section of POINT entities on layer PTS, with x = 1000 + i, y
// 2000.5 and z 1.25. Each entity takes roughly 41 bytes.
QByteArray bigDxf(qsizetype bytes) {
  QByteArray s = "0\nSECTION\n2\nENTITIES\n";
  // The loop stops once the size reaches `bytes`. At 2300000 bytes that is roughly 56,000 points,
  // which is more than the 40000 checked at the end.
  for (int i = 0; s.size() < bytes; ++i) s += "0\nPOINT\n8\nPTS\n10\n" + QByteArray::number(1000 + i) + "\n20\n2000.5\n30\n1.25\n";
  return s + "0\nENDSEC\n0\nEOF\n";
}

// Project and drawing files: their reading off the interface thread behind the overlay; Cancel
// leaves every tab as it was.
TEST_F(InterchangeTest, ProjectDrawingAndPointFilesOpenBehindTheOverlay) {
  ASSERT_TRUE(w->loadSample());
  // The 40000 points are laid 0.5 m apart in northing and 0.25 m apart in easting, which makes the
  // project file large enough to be announced.
  Project many = job();
  std::vector<Point> pts;
  for (int i = 0; i < 40000; ++i) {
    Point p;
    p.pt = Str("Q" + std::to_string(i));
    p.n = 6250000 + i * 0.5;
    p.e = 330000 + i * 0.25;
    pts.push_back(p);
  }
  many.points = PVec<Point>::fromVector(pts);
  const QString project = write(QStringLiteral("many.vnproj"), QByteArray::fromStdString(serializeProject(many)));
  const QString drawing = write(QStringLiteral("many.dxf"), bigDxf(2300000));

  std::vector<QString> seen;
  std::size_t cancelAt = 0;  // the overlay (counting from 1) whose Cancel is pressed; 0: none
  BusyOverlay::shownHook() = [&](BusyOverlay& o) {
    seen.push_back(o.title());
    // `seen.size()` is the 1-based number of the overlay just shown. Cancelling when it equals
    // `cancelAt` stops the open at that overlay.
    if (seen.size() == cancelAt) o.cancel();
  };
  struct Reset {
    ~Reset() { BusyOverlay::shownHook() = {}; }
  } reset;

  struct Case {
    QString path, name;
    std::size_t cancelAt;
  };
  // The files are mapped, not read up front: the one announcement covers their reading.
  const Case cancelled[] = {{project, "many.vnproj", 1}, {drawing, "many.dxf", 1}};
  for (const Case& c : cancelled) {
    SCOPED_TRACE(c.name.toStdString() + " cancelled at overlay " + std::to_string(c.cancelAt));
    seen.clear();
    cancelAt = c.cancelAt;
    const Job before = w->jobs().job();
    const std::size_t tabs = w->jobs().tabs().size();
    w->router().openDropped(c.path);
    // No overlay after the cancelled one may appear.
    EXPECT_EQ(seen.size(), c.cancelAt);
    EXPECT_EQ(seen.back(), QStringLiteral("Opening ") + c.name);
    EXPECT_EQ(w->statusText(), QStringLiteral("Opening %1 cancelled.").arg(c.name));
    EXPECT_EQ(w->jobs().job(), before);
    EXPECT_EQ(w->jobs().tabs().size(), tabs);
  }

  // Not cancelled: announced, then opened.
  cancelAt = 0;
  // With `cancelAt` at 0, no overlay is cancelled. Each open must then show exactly one overlay
  // and succeed.
  for (const QString& path : {project, drawing}) {
    SCOPED_TRACE(path.toStdString());
    seen.clear();
    ASSERT_TRUE(w->router().openByPath(path));
    EXPECT_EQ(seen.size(), 1u);
  }
  // The drawing is opened last, so its points are those of the active job.
  EXPECT_GT(job().points.size(), 40000u);  // the drawing's points
}

}  // namespace
}  // namespace varnel
