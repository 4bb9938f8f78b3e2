// The cadastral plan in the window, offscreen: LandXML Open and Merge file, Export CIF and the
// "Plan information" panel.
#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include "app/cadastre_actions.h"
#include "app/main_window.h"
#include "app/plan_info_panel.h"
#include "cadastre/cif_landxml.h"
#include "fakes.h"
#include "window_fixture.h"
#include "model/fileio.h"
#include "store/kv_store.h"
#include "store/open_jobs.h"

namespace varnel {
namespace {

using test::ScriptedChoices;
using test::ScriptedFileDialogs;

// The seed plan the tests below open: their expected counts (5 points, one line, two layers, plan
// number DP1234567, two observations, one monument) come from this file.
const QString PLAN = QStringLiteral(VARNEL_SOURCE_DIR "/tests/cadastre/seeds/small_plan.xml");

class CadastreWindow : public test::WindowFixture {
 protected:
  void SetUp() override {
    startWindow();
    // Notices are collected here instead of shown, so a test can read the reader's warnings after
    // an open.
    w->imports().ui().showNotice = [this](const std::string& t) { notices.push_back(t); };
    // Returning no choice answers every collision question as if the user cancelled it; the second
    // merge in MergeJoinsTheJobWithoutKeepingThePlan relies on this to end in "Merge cancelled".
    w->imports().ui().resolveCollisions = [](const std::vector<std::string>&) { return std::optional<CollisionChoice>(); };
  }

  std::vector<std::string> notices;
};

TEST_F(CadastreWindow, OpenKeepsThePlanAndExportWritesIt) {
  // The plan reading alone (the general one would win here, drawing as many lines).
  w->cadastre().generalReading = nullptr;
  ASSERT_TRUE(w->router().openByPath(PLAN));
  EXPECT_EQ(w->statusText(), QStringLiteral("Read small_plan.xml: 5 pt(s), 1 line(s), 2 layer(s). Press \u201c"
                                            "Check plan\u201d when ready to audit."));
  EXPECT_EQ(job().name, "Imported CIF (DP1234567)");
  ASSERT_NE(w->cadastre().currentPlan(), nullptr);
  EXPECT_EQ(w->cadastre().currentPlan()->planNumber, "DP1234567");

  const QString out = dir.path() + QStringLiteral("/out.xml");
  // The scripted dialog hands this path to the next save request; `offered` records the file name
  // the export suggested, which comes from the plan number.
  fileDialogs.saves.push_back(out);
  ASSERT_TRUE(w->cadastre().exportCif());
  EXPECT_EQ(fileDialogs.offered.back(), QStringLiteral("DP1234567.xml"));
  EXPECT_EQ(w->statusText(), QStringLiteral("Exported CIF (5 pts, 1 parcel(s))."));
  // Reading the written file back shows the export carries the imported plan's two observations
  // and one monument.
  const auto back = cadastre::landxmlToCifPlan(readWholeFile(out.toStdString()));
  EXPECT_EQ(back.plan.observations.size(), 2u);  // the imported plan, not one derived from the drawing
  EXPECT_EQ(back.plan.monuments.size(), 1u);
}

TEST_F(CadastreWindow, TheGeneralReadingIsShownUnlessThePlanDrewMoreLines) {
  // The plan file draws one line; a general reading with 0, 1 or 2 lines.
  for (const std::size_t generalLines : {0u, 1u, 2u}) {
    // The lambda captures `generalLines` by reference and builds a copy of the current job with
    // that many empty lines (ids G0, G1, ...), plus one warning, as the general reading's result.
    w->cadastre().generalReading = [&](const std::string&, const std::string&, std::vector<std::string>& warnings) {
      Project p = *w->jobs().job();
      p.name = Str("general");
      std::vector<SurveyString> lines(generalLines);
      for (std::size_t i = 0; i < generalLines; ++i) lines[i].id = Str(std::string("G").append(std::to_string(i)));
      p.strings = PVec<SurveyString>::fromVector(lines);
      warnings.push_back("general warning");
      return std::optional<Project>(p);
    };
    ASSERT_TRUE(w->router().openByPath(PLAN));
    // The plan draws one line, so the general reading wins when it draws at least as many: with 0
    // lines the plan's drawing is kept; with 1 or 2 the job is named "general".
    EXPECT_EQ(job().name == "general", generalLines >= 1) << generalLines;
    EXPECT_NE(w->cadastre().currentPlan(), nullptr);  // the plan is kept for the checker either way
  }
}

TEST_F(CadastreWindow, ReaderErrorsAndNothingToExport) {
  // The window starts with an empty job, so export refuses and returns false.
  ASSERT_FALSE(w->cadastre().exportCif());
  EXPECT_EQ(w->statusText(), QStringLiteral("Nothing to export \u2014 open or draw something first."));
  // This snapshot proves the failed read below leaves the job as it was.
  const Job before = w->jobs().job();
  w->router().openByPath(write(QStringLiteral("bad.landxml"), "<LandXML><CgPoints>"));
  // Not a plan: the general reading has its say.
  EXPECT_EQ(w->statusText(), QStringLiteral("Could not read bad.landxml: Malformed XML"));
  EXPECT_EQ(w->jobs().job(), before);
  EXPECT_EQ(w->cadastre().currentPlan(), nullptr);
  // Warnings are counted in the status and shown in the notice.
  w->router().openByPath(write(QStringLiteral("warn.xml"),
                               "<LandXML><CgPoint name=\"1\">1 2</CgPoint><InstrumentSetup id=\"a\" pntRef=\"1\"/>"
                               "<ReducedObservation name=\"X\" setupID=\"a\" targetSetupID=\"b\"/></LandXML>"));
  // The setup in warn.xml points at "b", which no setup defines, so the read still succeeds but
  // counts one warning in the status.
  EXPECT_EQ(w->statusText(), QStringLiteral("Read warn.xml: 1 pt(s), 0 line(s), 1 layer(s) \u00b7 1 reader warning(s). "
                                            "Press \u201c" "Check plan\u201d when ready to audit."));
  // All reader warnings go into one notice, not one notice each.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("Observation X: unresolved setup reference"), std::string::npos);
}

TEST_F(CadastreWindow, MergeJoinsTheJobWithoutKeepingThePlan) {
  // This queues the file the merge dialog will return.
  fileDialogs.opens.push_back(PLAN);
  ASSERT_TRUE(w->router().mergeWithDialog());
  EXPECT_TRUE(w->statusText().startsWith(QStringLiteral("Merged CIF small_plan.xml: "))) << w->statusText().toStdString();
  EXPECT_EQ(job().points.size(), 5u);
  EXPECT_EQ(job().strings.size(), 1u);
  // Merging adds the plan's points and line to the job but does not make it the current plan.
  EXPECT_EQ(w->cadastre().currentPlan(), nullptr);
  // The same points again clash; a cancelled question leaves the job as it was.
  const Job before = w->jobs().job();
  // The same five point ids now clash, and the fixture's collision answer cancels the merge.
  fileDialogs.opens.push_back(PLAN);
  w->router().mergeWithDialog();
  EXPECT_EQ(w->statusText(), QStringLiteral("Merge cancelled (small_plan.xml)."));
  EXPECT_EQ(w->jobs().job(), before);
}

TEST_F(CadastreWindow, PlanInformationPanelEditsEveryFieldOneUndoStepEach) {
  PlanInfoPanel* panel = w->cadastre().showPlanInfo();
  ASSERT_NE(panel, nullptr);
  // Each entry holds a field key, the text typed into it, and the text the panel must show once
  // committed: the plan number is trimmed, and the head-of-power text has its lines trimmed and
  // blank lines dropped.
  const struct {
    const char* key;
    const char* typed;
    const char* shown;
  } edits[] = {{"planNumber", " DP42 ", "DP42"},
               {"surveyor", "Jane Citizen", "Jane Citizen"},
               {"surveyorId", "1234", "1234"},
               {"surveyorRef", "J-1", "J-1"},
               {"headOfPower", "Conveyancing Act 1919\n\n  Local Government Act 1993  ", "Conveyancing Act 1919\nLocal Government Act 1993"},
               {"purposeOfSurvey", "Subdivision", "Subdivision"},
               {"surveyType", "surveyed", "surveyed"},
               {"titleSystem", "Torrens", "Torrens"},
               {"surveyDate", "2026-01-01", "2026-01-01"},
               {"certificateDate", "2026-01-02", "2026-01-02"},
               {"datumZone", "55", "55"},
               {"lga", "Sydney", "Sydney"},
               {"locality", "Ultimo", "Ultimo"},
               {"parish", "Petersham", "Petersham"},
               {"county", "Cumberland", "Cumberland"}};
  // `steps` starts with the job before any edit and gains the job after each commit, so the undo
  // loop below can check each step in reverse.
  std::vector<Job> steps{w->jobs().job()};
  for (const auto& e : edits) {
    QWidget* ed = panel->editor(e.key);
    ASSERT_NE(ed, nullptr) << e.key;
    // Single-line fields are QLineEdit; a multi-line field such as headOfPower is QPlainTextEdit.
    if (auto* l = qobject_cast<QLineEdit*>(ed)) l->setText(QString::fromUtf8(e.typed));
    else qobject_cast<QPlainTextEdit*>(ed)->setPlainText(QString::fromUtf8(e.typed));
    // A commit with new text must produce a different job.
    ASSERT_TRUE(panel->commit(e.key)) << e.key;
    EXPECT_NE(w->jobs().job(), steps.back()) << e.key;
    steps.push_back(w->jobs().job());
    // Committing the same text again is no step at all.
    ASSERT_TRUE(panel->commit(e.key));
    // Committing unchanged text must leave the job untouched; an extra step here would knock the
    // undo walk below out of line.
    EXPECT_EQ(w->jobs().job(), steps.back()) << e.key;
  }
  const PlanMeta& m = *job().planMeta;
  EXPECT_EQ(m.planNumber, "DP42");
  EXPECT_EQ(m.headOfPower, "Conveyancing Act 1919\nLocal Government Act 1993");
  // The zone is stored as a number, not as the typed text.
  EXPECT_EQ(m.datumZone, OptNum(55));
  EXPECT_EQ(m.county, "Cumberland");
  // A refused zone changes nothing and the field shows the job's value again.
  auto* zone = qobject_cast<QLineEdit*>(panel->editor("datumZone"));
  // 99 lies outside the allowed 1 to 60, so the commit must be refused.
  zone->setText(QStringLiteral("99"));
  EXPECT_FALSE(panel->commit("datumZone"));
  EXPECT_EQ(w->statusText(), QStringLiteral("The zone must be a whole number from 1 to 60."));
  // After the refusal the editor shows the job's value again, not the rejected text.
  EXPECT_EQ(zone->text(), QStringLiteral("55"));
  EXPECT_EQ(w->jobs().job(), steps.back());
  // Each edit is one undo step.
  for (std::size_t i = steps.size() - 1; i > 0; --i) {
    // Undo i goes from steps[i] back to steps[i-1], which shows each commit was exactly one undo
    // step.
    w->jobs().store().undo();
    EXPECT_EQ(w->jobs().job(), steps[i - 1]) << i;
  }
  // The drawing's plan takes the panel's values.
  for (const auto& e : edits) {
    // With every edit undone, each field is typed again so the shown values can be checked against
    // the expected normalised text.
    if (auto* l = qobject_cast<QLineEdit*>(panel->editor(e.key))) l->setText(QString::fromUtf8(e.typed));
    else qobject_cast<QPlainTextEdit*>(panel->editor(e.key))->setPlainText(QString::fromUtf8(e.typed));
    panel->commit(e.key);
  }
  for (const auto& e : edits) {
    QWidget* ed = panel->editor(e.key);
    // The editor's type decides how its text is read back.
    const QString shown = qobject_cast<QLineEdit*>(ed) ? qobject_cast<QLineEdit*>(ed)->text()
                                                       : qobject_cast<QPlainTextEdit*>(ed)->toPlainText();
    EXPECT_EQ(shown, QString::fromUtf8(e.shown)) << e.key;
  }
}

}  // namespace
}  // namespace varnel
