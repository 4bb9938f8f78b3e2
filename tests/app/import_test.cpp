// Data into the open job and drawings out of it, through the window: point files with the column
// dialog and the collision question, DXF Open and Merge file, the warning notice and Export DXF.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QWindow>
#include <QTemporaryDir>

#include "app/collision_dialog.h"
#include "app/csv_import_dialog.h"
#include "app/import_actions.h"
#include "app/main_window.h"
#include "fakes.h"
#include "window_fixture.h"
#include "io/csv/csv_memory.h"
#include "io/dxf/export.h"
#include "io/dxf/import.h"
#include "io/dxf/reader.h"
#include "io/dxf/writer.h"
#include "model/project_file.h"

namespace varnel {
namespace {

using test::ScriptedChoices;
using test::ScriptedFileDialogs;

const QString SAMPLE = QStringLiteral(VARNEL_SOURCE_DIR "/assets/sample.vnproj");

class ImportTest : public test::WindowFixture {
 protected:
  void SetUp() override {
    startWindow();
    ImportUi& ui = w->imports().ui();
    // Every dialog answers from the script: the column dialog is the real one, committed as shown.
    ui.csvDialog = [this](const QString& name, std::string text, const CsvMemory& memory, int zone)
        -> std::optional<CsvImportResult> {
      CsvImportDialog d(name, std::move(text), memory, zone);
      dialogSawMemory = d.fromMemory();
      if (editDialog) editDialog(d);
      if (!importFromDialog) return std::nullopt;
      d.importNow();
      return d.result();
    };
    ui.resolveCollisions = [this](const std::vector<std::string>& ids) {
      askedIds = ids;
      return answer;
    };
    ui.showNotice = [this](const std::string& text) { notices.push_back(text); };
  }
  const Point* point(std::string_view id) {
    for (const Point& p : job().points)
      if (p.pt == id) return &p;
    return nullptr;
  }

  std::function<void(CsvImportDialog&)> editDialog;
  bool importFromDialog = true;
  bool dialogSawMemory = false;
  std::optional<CollisionChoice> answer;
  std::vector<std::string> askedIds;
  std::vector<std::string> notices;
};

const QByteArray PTS = "Point,Easting,Northing,Elevation,Code\n"
                       "1,334000.000,6250000.000,12.5,PEG\n"
                       "2,334010.000,6250005.000,12.7,FENCE\n"
                       "3,334020.000,6250010.000,,TREE\n"
                       "4,not a number,6250010.000,,TREE\n";

TEST_F(ImportTest, PointFileMergesAndClashesAreAskedAbout) {
  const QString path = write(QStringLiteral("pts.csv"), PTS);
  ASSERT_TRUE(w->router().openByPath(path));
  EXPECT_EQ(w->statusText(), QStringLiteral("Imported 3 point(s) from pts.csv."));
  ASSERT_EQ(job().points.size(), 3u);
  EXPECT_EQ(point("1")->e, 334000.0);
  EXPECT_EQ(point("1")->n, 6250000.0);
  EXPECT_FALSE(point("3")->z.has());
  EXPECT_EQ(job().audit.back().action, std::string_view("import:csv:pts.csv"));
  // The unreadable row is named in the notice, after the commit.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].rfind("Note on pts.csv:\n\n\xE2\x80\xA2 ", 0), 0u) << notices[0];
  // The committed mapping is remembered for the next five-column file.
  const auto stored = settings.get(CSV_IMPORT_MAPPING_KEY);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(entryFor(csvMemoryFromJson(*stored), 5));

  // The same file again: every id clashes. Cancel changes nothing.
  const Job before = w->jobs().job();
  answer.reset();
  w->router().openByPath(path);
  EXPECT_EQ(askedIds, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(w->statusText(), QStringLiteral("Import cancelled \u2014 3 duplicate point ID(s) in pts.csv."));
  EXPECT_EQ(w->jobs().job(), before);
  EXPECT_TRUE(dialogSawMemory);

  // Continue numbering: 4, 5, 6 (4 is taken by no one: the bad row never became a point).
  answer = CollisionChoice{PointIdCollisionStrategy::continue_, {}};
  w->router().openByPath(path);
  EXPECT_EQ(w->statusText(), QStringLiteral("Imported pts.csv: 3 new, 3 renumbered."));
  EXPECT_EQ(job().points.size(), 6u);
  ASSERT_NE(point("6"), nullptr);
  EXPECT_EQ(point("6")->e, 334020.0);

  // A dropped point file merges into the job on screen: no new tab.
  answer = CollisionChoice{PointIdCollisionStrategy::overwrite, {}};
  w->router().openDropped(path);
  EXPECT_EQ(w->jobs().tabs().size(), 1u);
  EXPECT_EQ(w->statusText(), QStringLiteral("Imported pts.csv: 0 new, 3 replaced."));

  // Cancelling the column dialog commits nothing and remembers nothing new.
  importFromDialog = false;
  settings.remove(CSV_IMPORT_MAPPING_KEY);
  const Job kept = w->jobs().job();
  w->router().openByPath(path);
  EXPECT_EQ(w->jobs().job(), kept);
  EXPECT_FALSE(settings.get(CSV_IMPORT_MAPPING_KEY));
}

TEST_F(ImportTest, RememberedMappingAppliesToTheSameShape) {
  // Northing before easting, no header: remembered from an earlier import of this instrument.
  CsvMappingEntry e{{CsvRole::pt, CsvRole::n, CsvRole::e, CsvRole::z, CsvRole::code}, false, CsvDelimiter::comma};
  settings.set(CSV_IMPORT_MAPPING_KEY, csvMemoryToJson({{5, e}}));
  const QString path = write(QStringLiteral("ne.txt"), "7,6250000.0,334000.0,1.0,PEG\n8,6250001.0,334001.0,1.5,PEG\n");
  w->router().openByPath(path);
  EXPECT_TRUE(dialogSawMemory);
  ASSERT_NE(point("7"), nullptr);
  EXPECT_EQ(point("7")->n, 6250000.0);
  EXPECT_EQ(point("7")->e, 334000.0);
  // A file no other reader claims is a point file too.
  const QString other = write(QStringLiteral("pickup.pts"), "9 334005.0 6250005.0 2.0\n");
  w->router().openByPath(other);
  EXPECT_NE(point("9"), nullptr);
}

TEST_F(ImportTest, LatitudeAndLongitudeLandOnTheJobsOwnZone) {
  // A zone 55 job; the file starts east of 150°, in zone 56.
  Project p = *w->jobs().job();
  p.crs = Str("EPSG:7855");
  w->jobs().store().loadJob(makeJob(std::move(p)));
  w->router().openByPath(write(QStringLiteral("gnss.csv"), "Name,Lat,Lon\nA,-33.8,151.2\nB,-33.9,149.9\n"));
  ASSERT_EQ(job().points.size(), 2u);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("MGA zone 55"), std::string::npos) << notices[0];
  // East of the zone's central meridian (147°) by some 4°: an easting far beyond 500 km.
  EXPECT_GT(point("A")->e, 850000.0);
}

TEST_F(ImportTest, ColumnDialogRolesDelimiterAndStatus) {
  CsvImportDialog d(QStringLiteral("a.csv"), "1,334000.000,6250000.000,12.5,PEG\n2,334001,6250001,13,PEG\n", {});
  EXPECT_FALSE(d.hasHeader());
  EXPECT_EQ(d.roles(), (std::vector<CsvRole>{CsvRole::pt, CsvRole::e, CsvRole::n, CsvRole::z, CsvRole::code}));
  EXPECT_EQ(d.statusText(), QStringLiteral("2 point(s) ready"));
  EXPECT_EQ(d.importButton()->text(), QStringLiteral("Import 2 point(s)"));
  EXPECT_FALSE(d.roleSelectable(0, CsvRole::n));  // held by column 3
  EXPECT_TRUE(d.roleSelectable(2, CsvRole::n));   // its own
  EXPECT_TRUE(d.roleSelectable(0, CsvRole::skip));
  // Giving column 2 the northing takes it from column 3: no easting left.
  d.setRole(1, CsvRole::n);
  EXPECT_EQ(d.roles()[2], CsvRole::skip);
  EXPECT_EQ(d.statusText(), QStringLiteral("Assign Easting + Northing (or Latitude + Longitude)"));
  EXPECT_FALSE(d.importButton()->isEnabled());
  d.setRole(2, CsvRole::e);
  EXPECT_TRUE(d.importButton()->isEnabled());
  EXPECT_EQ(d.preview().points[0].n, 334000.0);  // as the user mapped it
  // The header box dims row 1 and marks its cells.
  d.setHasHeader(true);
  EXPECT_EQ(d.model()->data(d.model()->index(0, 4)).toString(), QStringLiteral("PEG \u27E8header\u27E9"));
  EXPECT_TRUE(d.model()->data(d.model()->index(0, 4), Qt::ForegroundRole).isValid());
  EXPECT_EQ(d.statusText(), QStringLiteral("1 point(s) ready"));
  // Another delimiter re-splits and guesses afresh.
  d.setDelimiter(CsvDelimiter::semicolon);
  EXPECT_EQ(d.model()->columnCount(), 1);
  EXPECT_FALSE(d.importButton()->isEnabled());
  EXPECT_EQ(d.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Column 1\nPoint ID \u25BE"));
  // One enormous line: its cell is shown cut, as whole characters.
  std::string wide = "1,334000,6250000," + std::string(50, 'x');
  for (int i = 0; i < 100'000; ++i) wide += "\xC2\xB0";
  CsvImportDialog huge(QStringLiteral("h.csv"), wide, {});
  const QString shown = huge.model()->data(huge.model()->index(0, 3)).toString();
  EXPECT_LT(shown.size(), 400);
  EXPECT_TRUE(shown.endsWith(QStringLiteral("\u00B0\u2026")));
  EXPECT_EQ(huge.preview().points.size(), 1u);
  // Nothing to split: the note in place of the table.
  CsvImportDialog empty(QStringLiteral("e.csv"), "# only a comment\n\n", {});
  EXPECT_TRUE(empty.emptyNoteVisible());
  EXPECT_FALSE(empty.importButton()->isEnabled());
}

TEST_F(ImportTest, PreviewOfAHundredThousandRowsReadsRowsLazily) {
  std::string text = "Point,Easting,Northing,Elevation,Code\n";
  constexpr int N = 100'000;
  text.reserve(N * 40);
  for (int i = 1; i <= N; ++i)
    text += std::to_string(i) + "," + std::to_string(300000 + i) + ".125," + std::to_string(6200000 + i) + ".5,1" +
            std::to_string(i % 10) + ".0,C" + std::to_string(i % 7) + "\n";
  CsvImportDialog d(QStringLiteral("big.csv"), std::move(text), {});
  CsvPreviewModel* m = d.model();
  ASSERT_EQ(m->rowCount(), N + 1);  // the header row is shown, dimmed
  EXPECT_EQ(m->columnCount(), 5);
  EXPECT_EQ(m->data(m->index(0, 1)).toString(), QStringLiteral("Easting \u27E8header\u27E9"));
  for (int row : {1, 4'321, 77'777, N}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(m->data(m->index(row, 0)).toString(), QString::number(row));
    EXPECT_EQ(m->data(m->index(row, 1)).toString(), QString::number(300000 + row) + QStringLiteral(".125"));
    EXPECT_EQ(m->data(m->index(row, 4)).toString(), QStringLiteral("C%1").arg(row % 7));
    EXPECT_FALSE(m->data(m->index(row, 4), Qt::ForegroundRole).isValid());
  }
  EXPECT_FALSE(m->data(m->index(5, 7)).isValid());
  EXPECT_EQ(d.preview().points.size(), static_cast<std::size_t>(N));
  EXPECT_EQ(d.importButton()->text(), QStringLiteral("Import 100000 point(s)"));
  // Fixed row heights: the view never measures rows it does not draw.
  EXPECT_EQ(d.tableView()->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
  EXPECT_EQ(d.tableView()->verticalHeader()->defaultSectionSize(), CsvImportDialog::ROW_HEIGHT);
}

TEST_F(ImportTest, CollisionDialogAnswers) {
  EXPECT_EQ(collisionMessage({"5"}),
            QStringLiteral("1 incoming point ID already exist in this job (5).\n\nHow should they be handled?"));
  EXPECT_EQ(collisionMessage({"1", "2", "3", "4", "5", "6", "7"}),
            QStringLiteral("7 incoming point IDs already exist in this job (1, 2, 3, 4, 5, +2 more).\n\nHow should "
                           "they be handled?"));
  using S = PointIdCollisionStrategy;
  struct Case {
    const char* button;
    std::optional<QString> typed;  // the second question's text, when it asks one
    bool okText;                   // OK (else Cancel) on the second question
    std::optional<CollisionChoice> expected;
  };
  const Case cases[] = {
      {"Overwrite existing", {}, true, CollisionChoice{S::overwrite, ""}},
      {"Continue numbering", {}, true, CollisionChoice{S::continue_, ""}},
      {"Skip duplicates", {}, true, CollisionChoice{S::skip, ""}},
      {"Cancel", {}, true, std::nullopt},
      {"Add prefix\u2026", std::nullopt, true, CollisionChoice{S::prefix, "2-"}},  // the pre-filled text
      {"Add suffix\u2026", std::nullopt, true, CollisionChoice{S::suffix, "-2"}},
      {"Add suffix\u2026", QStringLiteral(" b"), true, CollisionChoice{S::suffix, " b"}},  // as typed
      {"Add prefix\u2026", QStringLiteral("   "), true, std::nullopt},  // blank aborts
      {"Add prefix\u2026", QStringLiteral("X"), false, std::nullopt},   // cancelled second question
  };
  for (const Case& c : cases) {
    std::string trace = c.button;
    if (c.typed) trace.append(" ").append(c.typed->toStdString());
    SCOPED_TRACE(trace);
    CollisionDialog d({"5", "7"});
    QPushButton* b = d.button(QString::fromUtf8(c.button));
    ASSERT_NE(b, nullptr);
    b->click();
    if (d.askingForText()) {
      const bool prefix = std::string_view(c.button).starts_with("Add prefix");
      EXPECT_EQ(d.questionText(), prefix ? QStringLiteral("Prefix to add to duplicate point IDs:")
                                         : QStringLiteral("Suffix to append to duplicate point IDs:"));
      if (c.typed) d.textEdit()->setText(*c.typed);
      d.button(c.okText ? QStringLiteral("OK") : QStringLiteral("Cancel"))->click();
    }
    EXPECT_EQ(d.result(), c.expected ? QDialog::Accepted : QDialog::Rejected);
    EXPECT_EQ(d.choice(), c.expected);
  }
}

// A press outside the dialog cancels the import; a press inside it on no control does not.
TEST_F(ImportTest, CollisionDialogClosesOnAPressOutside) {
  QWidget parent;
  parent.resize(900, 700);
  parent.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
  for (bool outside : {false, true}) {
    SCOPED_TRACE(outside ? "outside" : "inside");
    CollisionDialog d({"5", "7"}, &parent);
    d.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    if (outside)
      QTest::mouseClick(parent.windowHandle(), Qt::LeftButton, {}, QPoint(3, 3));
    else
      QTest::mouseClick(d.windowHandle(), Qt::LeftButton, {}, QPoint(2, 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(d.isVisible(), !outside);
    if (outside) {
      EXPECT_EQ(d.result(), QDialog::Rejected);
      EXPECT_FALSE(d.choice());
    }
  }
}

// The sample job written as a drawing by the program's own writer.
QByteArray sampleDrawing() {
  QFile f(SAMPLE);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  const Project p = deserializeProject(f.readAll().toStdString()).project;
  return QByteArray::fromStdString(dxf::buildDXF(dxf::toDXFInput(p)));
}

TEST_F(ImportTest, DrawingOpensInPlaceAndMergesIntoTheJob) {
  const QString path = write(QStringLiteral("Sample Plan.dxf"), sampleDrawing());
  ASSERT_TRUE(w->router().openByPath(path));
  const std::size_t points = job().points.size(), lines = job().strings.size();
  ASSERT_GT(points, 0u);
  EXPECT_EQ(w->statusText(), QStringLiteral("Imported %1 point(s), %2 string(s) from Sample Plan.dxf. Press "
                                            "\u201C" "Check plan\u201D when ready to audit.")
                                 .arg(points)
                                 .arg(lines));
  EXPECT_EQ(job().name.view(), "Sample Plan");
  EXPECT_FALSE(w->jobs().filePath());  // Save writes a project, never over the drawing
  EXPECT_EQ(w->jobs().tabs().size(), 1u);

  // Merge file: every id clashes; cancel leaves the job alone.
  const Job before = w->jobs().job();
  fileDialogs.opens.push_back(path);
  answer.reset();
  w->mergeAction->trigger();
  EXPECT_EQ(w->statusText(), QStringLiteral("Merge cancelled (Sample Plan.dxf)."));
  EXPECT_EQ(w->jobs().job(), before);
  EXPECT_EQ(askedIds.size(), points);

  // Skip: nothing new arrives, the lines of the drawing join and attach to the job's own points.
  answer = CollisionChoice{PointIdCollisionStrategy::skip, {}};
  fileDialogs.opens.push_back(path);
  w->mergeAction->trigger();
  EXPECT_TRUE(w->statusText().startsWith(QStringLiteral("Merged Sample Plan.dxf: 0 new, %1 skipped").arg(points)))
      << w->statusText().toStdString();
  EXPECT_EQ(job().points.size(), points);
  EXPECT_EQ(job().strings.size(), 2 * lines);
  EXPECT_EQ(w->jobs().tabs().size(), 1u);

  // Dropped on a job that holds work, a drawing opens in its own tab.
  w->router().openDropped(path);
  EXPECT_EQ(w->jobs().tabs().size(), 2u);
  EXPECT_EQ(job().points.size(), points);

  // Merge file refuses a project.
  const QString project = dir.path() + QStringLiteral("/job.vnproj");
  QFile::copy(SAMPLE, project);
  fileDialogs.opens.push_back(project);
  const Job kept = w->jobs().job();
  w->mergeAction->trigger();
  EXPECT_EQ(w->statusText(), QStringLiteral("\"Merge file\" works with data formats (CSV/DXF/CIF/GSI/\u2026) \u2014 use "
                                            "Open to load a saved project (job.vnproj)."));
  EXPECT_EQ(w->jobs().job(), kept);
}

TEST_F(ImportTest, RealDrawingsOpenWithTheirWarnings) {
  // A binary DXF goes through the drawing decoder; a surveying instrument's export has marks.
  for (const char* name : {"bin_dxf_r12.dxf", "Leica_Disto_S910.dxf"}) {
    const QString path = QStringLiteral(VARNEL_SAMPLES_DIR "/dxf/") + QString::fromLatin1(name);
    if (!QFileInfo::exists(path)) GTEST_SKIP() << "samples absent";
    SCOPED_TRACE(name);
    notices.clear();
    ASSERT_TRUE(w->router().openByPath(path));
    EXPECT_TRUE(w->statusText().startsWith(QStringLiteral("Imported "))) << w->statusText().toStdString();
    EXPECT_GT(job().points.size() + job().strings.size(), 0u);
    // The notice is shown exactly when the status counted warnings.
    EXPECT_EQ(w->statusText().contains(QStringLiteral(" warning(s)")), !notices.empty());
  }
  // A binary drawing cut short: what was read opens, and the notice says the file is incomplete.
  QFile bin(QStringLiteral(VARNEL_SAMPLES_DIR "/dxf/bin_dxf_r12.dxf"));
  ASSERT_TRUE(bin.open(QIODevice::ReadOnly));
  const QByteArray bytes = bin.readAll();
  notices.clear();
  w->router().openByPath(write(QStringLiteral("cut.dxf"), bytes.left(bytes.size() * 2 / 3)));
  EXPECT_TRUE(w->statusText().startsWith(QStringLiteral("Imported "))) << w->statusText().toStdString();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("ends part-way"), std::string::npos) << notices[0];
}

TEST_F(ImportTest, ExportDxfWritesADrawingThatReadsBack) {
  // Nothing to export: no dialog at all.
  w->exportDxfAction->trigger();
  EXPECT_EQ(w->statusText(), QStringLiteral("Nothing to export yet \u2014 add or open some points first."));
  EXPECT_TRUE(fileDialogs.offered.empty());

  ASSERT_TRUE(w->loadSample());
  const Project sample = job();
  const QString out = dir.path() + QStringLiteral("/out.dxf");
  fileDialogs.saves.push_back(out);
  w->exportDxfAction->trigger();
  ASSERT_EQ(fileDialogs.offered.size(), 1u);
  EXPECT_EQ(fileDialogs.offered[0], exportBaseName(sample) + QStringLiteral(".dxf"));
  EXPECT_EQ(w->statusText(), QStringLiteral("Exported AutoCAD DXF \u2192 out.dxf."));
  QFile f(out);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  dxf::ParsedDXF d = dxf::parseDXF(f.readAll().toStdString());
  const Project back = dxf::dxfToProject(d);
  // Every mark comes back at the very same coordinates, with its id.
  std::size_t marks = 0;
  for (const Point& p : sample.points) {
    if (p.symbol == std::string_view("none")) continue;
    ++marks;
    bool found = false;
    for (const Point& q : back.points) found |= q.pt == p.pt && q.n == p.n && q.e == p.e;
    EXPECT_TRUE(found) << p.pt.str();
  }
  EXPECT_GT(marks, 0u);
  EXPECT_EQ(back.strings.size(), sample.strings.size());

  // A write that fails says so and is never reported as exported.
  fileDialogs.saves.push_back(dir.path() + QStringLiteral("/no/such/folder/x.dxf"));
  w->exportDxfAction->trigger();
  EXPECT_EQ(w->statusText(), QStringLiteral("Could not write x.dxf."));
}

}  // namespace
}  // namespace varnel
