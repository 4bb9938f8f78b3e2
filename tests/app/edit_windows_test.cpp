// The editing windows offscreen: the layer manager's sorting, search and rename in place, the
// layer list, Purge, the properties panel, the COGO windows, and the editing commands of the
// window (Select all, Delete, Copy, Paste by a click, Paste to original, Copy coordinates).
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QToolButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include "app/batch_properties.h"
#include "app/cogo_panels.h"
#include "app/edit_actions.h"
#include "app/layer_panels.h"
#include "app/main_window.h"
#include "app/plan_canvas.h"
#include "fakes.h"
#include "store/store.h"

namespace varnel {
namespace {

// Every test layer shares the colour #123456, so only the name and the visible flag tell layers
// apart; layers are visible unless the caller passes false.
Layer layer(const char* name, bool visible = true) {
  Layer l;
  l.name = Str(name);
  l.hex = Str("#123456");
  l.visible = visible;
  return l;
}

// Points land on the DEFAULT layer unless a layer name is given.
Point pt(const char* id, double n, double e, const char* layerName = "DEFAULT") {
  Point p;
  p.pt = Str(id);
  p.n = n, p.e = e;
  p.layer = Str(layerName);
  return p;
}

// The layer names mix case (road, ROAD2, Bank, apron) so that sorting ties can be checked without
// regard to case; Bank and apron start hidden. Points 1 to 3 and string L use only DEFAULT and
// road, which leaves Bank, ROAD2 and apron empty for the Purge test.
Job sampleJob() {
  Project p;
  p.name = Str("t");
  p.layers = {layer("DEFAULT"), layer("road"), layer("Bank", false), layer("ROAD2"), layer("apron", false)};
  p.points = {pt("1", 100, 200), pt("2", 110, 200, "road"), pt("3", 110, 220, "road")};
  SurveyString s;
  s.id = Str("L"), s.pts = {Str("2"), Str("3")}, s.layer = Str("road");
  p.strings = {s};
  return makeJob(std::move(p));
}

// The editing host over a bare store, recording the status lines.
struct StoreHost {
  Store store{sampleJob()};
  std::vector<std::string> statuses;
  // The lambdas capture this, so the returned EditHost must not outlive its StoreHost; each test
  // keeps h alive for as long as its windows exist.
  EditHost host() {
    EditHost h;
    h.job = [this] { return store.job(); };
    h.selection = [this] { return store.selection(); };
    h.currentLayer = [this] { return store.currentLayer(); };
    h.apply = [this](const Job& j, const std::optional<Selection>& s, const std::string& st,
                     const std::optional<std::string>& cur) {
      // The job is reloaded only when it differs from the store's current job, so an apply that
      // passes the same job back leaves the store's job as it was.
      if (j != store.job()) store.loadJob(j);
      if (s) store.setSelection(*s);
      if (cur) store.setCurrentLayer(*cur);
      // Empty status strings are dropped, so statuses.back() is always the last non-empty message
      // from either apply or status.
      if (!st.empty()) statuses.push_back(st);
    };
    h.status = [this](const std::string& s) { statuses.push_back(s); };
    return h;
  }
};

// The model is read through its rows in their current order, so the list reflects any sort and
// search filter in force.
QStringList column(const LayerTableModel& m, int col = LayerTableModel::Name) {
  QStringList out;
  for (int r = 0; r < m.rowCount(); ++r) out << m.data(m.index(r, col), Qt::DisplayRole).toString();
  return out;
}

TEST(LayerManager, SortTiesByNameAndDescendingAndFilter) {
  StoreHost h;
  LayerManagerDialog d(h.host());
  LayerTableModel& m = *d.model();
  // By the On switch: off layers first, ties by name without regard to case.
  m.sortBy(LayerTableModel::On, true);
  // apron and Bank are off, so they come first; inside each group the names compare without case,
  // which puts apron before Bank and road before ROAD2.
  EXPECT_EQ(column(m), QStringList({"apron", "Bank", "DEFAULT", "road", "ROAD2"}));
  m.sortBy(LayerTableModel::On, false);
  // Descending flips only the On groups: ties within a group stay ascending by name.
  EXPECT_EQ(column(m), QStringList({"DEFAULT", "road", "ROAD2", "apron", "Bank"}));
  // A header click sorts ascending, a second click on it descending.
  QHeaderView* header = d.table()->horizontalHeader();
  emit header->sectionClicked(LayerTableModel::Name);
  EXPECT_EQ(column(m), QStringList({"apron", "Bank", "DEFAULT", "road", "ROAD2"}));
  emit header->sectionClicked(LayerTableModel::Name);
  // The second click reverses the name order entirely, so ROAD2 now comes before road.
  EXPECT_EQ(column(m), QStringList({"ROAD2", "road", "DEFAULT", "Bank", "apron"}));
  // The search matches without case, and the two rows that remain keep the descending order.
  d.search()->setText(QStringLiteral("rOa"));
  EXPECT_EQ(column(m), QStringList({"ROAD2", "road"}));
  // Sorting and filtering never touch the job.
  EXPECT_EQ(h.store.job()->layers[2].name, "Bank");
  EXPECT_EQ(h.store.history().past.size(), 0u);
}

TEST(LayerManager, RenameInPlaceEnterCommitsEscapeAbandons) {
  StoreHost h;
  LayerManagerDialog d(h.host());
  d.show();
  QTableView* t = d.table();
  // findChild returns the first matching editor, so the previous editor must be deleted before the
  // lookup. selectAll makes the typed text replace the old name rather than append to it.
  auto editName = [&](int row, const QString& text, int key) {
    const QModelIndex idx = d.model()->index(row, LayerTableModel::Name);
    t->setCurrentIndex(idx);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the last editor is gone
    t->edit(idx);
    auto* editor = t->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, static_cast<Qt::Key>(key));
    QApplication::processEvents();
  };
  editName(1, QStringLiteral("Roads"), Qt::Key_Escape);
  EXPECT_EQ(h.store.job()->layers[1].name, "road");
  editName(1, QStringLiteral("Roads"), Qt::Key_Return);
  EXPECT_EQ(h.store.job()->layers[1].name, "Roads");
  // Point 2 was on road, so renaming the layer also moves its points to the new name.
  EXPECT_EQ(h.store.job()->points[1].layer, "Roads");
  editName(1, QStringLiteral("   "), Qt::Key_Return);  // blank: nothing
  EXPECT_EQ(h.store.job()->layers[1].name, "Roads");
  // Switches are cells.
  d.model()->setData(d.model()->index(0, LayerTableModel::Lock), Qt::Checked, Qt::CheckStateRole);
  EXPECT_TRUE(h.store.job()->layers[0].locked.value_or(false));
}

TEST(LayerManager, LayerStates) {
  StoreHost h;
  LayerManagerDialog d(h.host());
  d.saveState(QStringLiteral("all"));
  EXPECT_EQ(h.statuses.back(), "Layer state \u201Call\u201D saved.");
  // Every layer is hidden straight through the store, bypassing the dialog, so the restore below
  // has something to undo.
  h.store.loadJob(edit::setAllLayersVisible(h.store.job(), false));
  d.restoreState(QStringLiteral("all"));
  EXPECT_TRUE(h.store.job()->layers[0].visible);
  // Restoring brings back the saved mix of visibility, not all layers on: Bank was off when the
  // state was saved and stays off.
  EXPECT_FALSE(h.store.job()->layers[2].visible);
  EXPECT_EQ(d.states()->count(), 1);
}

TEST(LayerList, AddAssignDeleteAndSwatch) {
  StoreHost h;
  Selection s;
  s.points = {Str("1")};
  h.store.setSelection(s);
  LayerListPanel p(h.host());
  // The swatch previews the automatic colour of the sixth layer.
  EXPECT_TRUE(p.swatch()->styleSheet().contains(QString::fromStdString(nextLayerHex(5))));
  // The surrounding spaces are trimmed before the name is used, and the new layer becomes the
  // current layer.
  p.nameField()->setText(QStringLiteral(" FENCE "));
  p.addFromField();
  EXPECT_EQ(h.store.job()->layers.size(), 6u);
  EXPECT_EQ(h.store.currentLayer(), "FENCE");
  h.store.setSelection(s);
  // reload rebuilds the per-layer buttons, so the lookup below sees the layer list as it stands
  // now.
  p.reload();
  ASSERT_NE(p.assignButton(QStringLiteral("road")), nullptr);
  p.assignButton(QStringLiteral("road"))->click();
  EXPECT_EQ(h.store.job()->points[0].layer, "road");
  EXPECT_EQ(h.statuses.back(), "Assigned selection to layer road.");
  p.deleteButton(QStringLiteral("road"))->click();
  EXPECT_EQ(h.store.job()->points[0].layer, "DEFAULT");  // moved to the first remaining layer
  p.nameField()->setText(QStringLiteral("DEFAULT"));
  p.addFromField();
  // A duplicate name is refused with a status message and adds no layer.
  EXPECT_EQ(h.statuses.back(), "A layer named \"DEFAULT\" already exists.");
}

TEST(Purge, CountsAndNothingDestructiveByDefault) {
  StoreHost h;
  PurgeDialog d(h.host());
  // Used: DEFAULT (point 1) and road; current DEFAULT. Empty: Bank, ROAD2, apron.
  EXPECT_EQ(d.layers()->text(), QStringLiteral("Empty layers (3)"));
  EXPECT_EQ(d.blocks()->text(), QStringLiteral("Unused blocks (0)"));
  EXPECT_FALSE(d.blocks()->isEnabled());
  // Purge is not the default button, so pressing Enter in the dialog purges nothing.
  EXPECT_FALSE(d.purgeButton()->isDefault());
  d.purge();
  EXPECT_EQ(h.statuses.back(), "Purged 3 unused items (3 layers, 0 blocks, 0 symbols).");
  // Purging the three empty layers from five leaves DEFAULT and road.
  EXPECT_EQ(h.store.job()->layers.size(), 2u);
}

TEST(Properties, SharedValuesAndVaries) {
  StoreHost h;
  Selection s;
  s.points = {Str("1"), Str("2")};
  h.store.setSelection(s);
  BatchPropertiesPanel p(h.host());
  ASSERT_NE(p.field(QStringLiteral("layer")), nullptr);
  // Points 1 and 2 sit on different layers (DEFAULT and road), so the field shows no value, only
  // the placeholder.
  EXPECT_EQ(p.field(QStringLiteral("layer"))->placeholderText(), QStringLiteral("Varies"));
  // A selection of points only has no line-style field.
  EXPECT_EQ(p.field(QStringLiteral("lineStyle")), nullptr);
  p.field(QStringLiteral("code"))->setText(QStringLiteral("PEG"));
  // Applying the field writes the code to every selected point.
  p.applyField(QStringLiteral("code"));
  EXPECT_EQ(h.store.job()->points[0].code, "PEG");
  EXPECT_EQ(h.store.job()->points[1].code, "PEG");
}

TEST(CogoWindows, CurveSolverAndLotPreviewAndPanel) {
  CurveSolverWindow c;
  c.entry(0)->setText(QStringLiteral("100"));
  c.entry(1)->setText(QStringLiteral("90"));
  c.solve();
  ASSERT_GT(c.results()->rowCount(), 5);
  // With only one entry filled, solve shows the two-values message instead of results.
  c.entry(1)->clear();
  c.solve();
  EXPECT_EQ(c.message()->text().toStdString(), CURVE_MSG_TWO_VALUES);

  StoreHost h;
  Project p = *h.store.job();
  // Points 10 to 13 form a rectangle 30 by 100 in northing and easting, 3000 m² in all, which the
  // preview below splits into five lots of 600 m².
  Point a = pt("10", 0, 0), b = pt("11", 0, 100), cc = pt("12", 30, 100), d = pt("13", 30, 0);
  // push_back returns a new list, so each result is assigned back to the project.
  p.points = p.points.push_back(a).push_back(b).push_back(cc).push_back(d);
  SurveyString lot;
  lot.id = Str("LOT"), lot.pts = {Str("10"), Str("11"), Str("12"), Str("13")}, lot.closed = true;
  p.strings = p.strings.push_back(lot);
  h.store.loadJob(makeJob(std::move(p)));
  LotLayoutPanel panel(h.host());
  panel.parent()->setValue(1);
  EXPECT_EQ(panel.preview()->text(), QStringLiteral("5 lot(s): 600, 600, 600, 600, 600 m\u00B2"));
  panel.apply();
  EXPECT_EQ(h.statuses.back(), "Subdivided LOT into 5 lots (600, 600, 600, 600, 600 m\u00B2).");

  CogoPanel cogo(h.host());
  cogo.construction()->setCurrentIndex(0);
  cogo.field(0)->setText(QStringLiteral("10"));
  cogo.field(1)->setText(QStringLiteral("11"));
  cogo.compute();
  // The lots took 4 to 15.
  EXPECT_EQ(h.statuses.back(), "Added point 16.");
  // An id that names no point makes compute report a status message rather than add a point.
  cogo.field(1)->setText(QStringLiteral("nope"));
  cogo.compute();
  EXPECT_EQ(h.statuses.back(), "Both points must exist.");
}

class EditWindowTest : public ::testing::Test {
 protected:
  // Each call builds a fresh MainWindow, replacing any earlier one in w, and loads sampleJob into
  // its store, so every test starts from the same three points.
  MainWindow& window() {
    w = std::make_unique<MainWindow>(AppServices{settings, large, fileDialogs, choices, systemClock(), {}});
    w->start();
    w->jobs().store().loadJob(sampleJob());
    return *w;
  }
  // Found among the window's children, this returns null until window() has run.
  EditActions* actions() const { return w->findChild<EditActions*>(); }
  MemoryStore settings, large;
  test::ScriptedFileDialogs fileDialogs;
  test::ScriptedChoices choices;
  std::unique_ptr<MainWindow> w;
};

TEST_F(EditWindowTest, SelectAllDeleteCopyAndPasteBack) {
  MainWindow& win = window();
  EditActions* a = actions();
  ASSERT_NE(a, nullptr);
  a->selectAll();
  EXPECT_EQ(win.statusText(), QStringLiteral("Selected all."));
  // The point on the off layer is not among them... all three here are on visible layers.
  EXPECT_EQ(win.jobs().store().selection().points.size(), 3u);
  a->copy();
  // The single string L, between points 2 and 3, is the one line that is copied.
  EXPECT_EQ(win.statusText(), QStringLiteral("Copied 3 point(s), 1 line(s), 0 text. Ctrl+V to paste."));
  a->deleteSelection();
  EXPECT_EQ(win.statusText(), QStringLiteral("Deleted selection."));
  EXPECT_EQ(win.jobs().job()->points.size(), 0u);
  int asked = 0;
  // Returning nullopt here would cancel the paste; the counter only records whether the question
  // was asked at all.
  a->askCollision = [&](const std::vector<std::string>&) {
    ++asked;
    return std::nullopt;
  };
  a->pasteToOriginal();
  EXPECT_EQ(asked, 0);  // nothing clashes in the emptied job
  EXPECT_EQ(win.jobs().job()->points.size(), 3u);
  // The coordinates are the mean of the three copied points: E (200+200+220)/3 = 206.667 and N
  // (100+110+110)/3 = 106.667.
  EXPECT_TRUE(win.statusText().startsWith(QStringLiteral("Pasted to original coordinates (E 206.667 N 106.667)")));
  EXPECT_EQ(win.jobs().store().selection().points.size(), 3u);
}

TEST_F(EditWindowTest, PasteWaitsForAClickAndCopyCoordinates) {
  MainWindow& win = window();
  // The window is sized and shown so that the canvas has an area that can receive the click below.
  win.resize(1000, 700);
  win.show();
  EditActions* a = actions();
  Selection s;
  s.points = {Str("1")};
  win.jobs().store().setSelection(s);
  a->copy();
  a->paste();
  EXPECT_TRUE(a->pastePending());
  QTest::mouseClick(win.canvas(), Qt::LeftButton, {}, win.canvas()->rect().center());
  EXPECT_FALSE(a->pastePending());
  // The click places one copy of point 1, so the job grows from three points to four.
  EXPECT_EQ(win.jobs().job()->points.size(), 4u);
  EXPECT_TRUE(win.statusText().startsWith(QStringLiteral("Pasted 1 point(s) at E ")));
  // A clipboard that refuses the text makes copyCoordinates put the text in the status line
  // instead: id 1, then E 200 and N 100.
  a->putOnClipboard = [](const QString&) { return false; };
  win.jobs().store().setSelection(s);
  a->copyCoordinates();
  EXPECT_EQ(win.statusText(), QStringLiteral("Clipboard blocked \u2014 1: 200.000, 100.000"));
  a->paste();
  // Escape on the canvas abandons the pending paste.
  QTest::keyClick(win.canvas(), Qt::Key_Escape);
  EXPECT_EQ(win.statusText(), QStringLiteral("Paste cancelled."));
}

}  // namespace
}  // namespace varnel
