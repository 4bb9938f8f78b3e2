/*
 * Tests the layer edits in edit/layers.h on small jobs built with the fixture helpers: renaming,
 * deleting and adding layers, per-layer flags, named layer states, isolation, purging unused items
 * and resetting overrides to By Layer. Each edit takes a Job and returns a Job. Many checks
 * compare the result with the input to show that an edit which changes nothing returns a job equal
 * to the one it was given. Isolation keeps its state in an IsolateMemory that is passed to both
 * isolateSelectionLayers and unisolateLayers, so the same object must be used for both calls.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "edit/layers.h"
#include "fixture.h"

namespace varnel::edit {
namespace {
using namespace fx;
using ::testing::ElementsAre;

// Collects layer names in stored order, so ElementsAre checks both which layers exist and the
// order they are in.
std::vector<std::string> layerNames(const Project& p) {
  std::vector<std::string> v;
  p.layers.forEach([&](const Layer& l) { v.push_back(l.name.str()); });
  return v;
}

// Copies the job's project and gives it one text annotation and one hatch on the named layer, so
// the rename test can see which object kinds a layer edit reaches.
Job withText(const Job& j, const char* layerName) {
  Project p = *j;
  TextAnnotation t;
  t.id = Str("T1"), t.text = Str("x"), t.layer = Str(layerName);
  p.annotations = {t};
  Hatch h;
  h.id = Str("H1"), h.boundary = Str(""), h.pattern = Str("solid"), h.layer = Str(layerName);
  p.hatches = {h};
  return makeJob(std::move(p));
}

TEST(Layers, RenameMovesPointsAndLinesOnly) {
  // The new name is passed padded with spaces and comes out trimmed as BASE. Only points and lines
  // follow the rename; the annotation and the hatch keep DEFAULT.
  Job j = withText(job({pt("1", 0, 0), pt("2", 1, 1)}, {line("L", {"1", "2"})}), "DEFAULT");
  Job k = renameLayer(j, "DEFAULT", " BASE ");
  EXPECT_THAT(layerNames(*k), ElementsAre("BASE"));
  EXPECT_EQ(k->points[0].layer, "BASE");
  EXPECT_EQ(k->strings[0].layer, "BASE");
  EXPECT_EQ(k->annotations[0].layer, "DEFAULT");
  EXPECT_EQ(k->hatches[0].layer, "DEFAULT");
  // Renaming a layer to its own name, renaming a missing layer and renaming to a blank name all
  // return the job unchanged.
  EXPECT_EQ(renameLayer(j, "DEFAULT", "DEFAULT"), j);
  EXPECT_EQ(renameLayer(j, "NOPE", "X"), j);
  EXPECT_EQ(renameLayer(j, "DEFAULT", "  "), j);
}

TEST(Layers, DeleteAddAndFlags) {
  Job one = job({pt("1", 0, 0)});
  // Deleting the only layer is refused without an error, and the job comes back unchanged.
  EXPECT_EQ(deleteLayer(one, "DEFAULT"), one);
  Job two = job({pt("1", 0, 0, {}, "A")}, {}, {layer("A"), layer("B")});
  // The deleted layer's point moves onto the layer that remains, B.
  Job k = deleteLayer(two, "A");
  EXPECT_THAT(layerNames(*k), ElementsAre("B"));
  EXPECT_EQ(k->points[0].layer, "B");
  Job r = addLayer(one, " ROAD ");
  EXPECT_THAT(layerNames(*r), ElementsAre("DEFAULT", "ROAD"));
  // Adding a name that already exists changes nothing.
  EXPECT_EQ(addLayer(r, "ROAD"), r);
  // Setting contourable to true leaves a fresh layer unchanged, while false is stored as an
  // explicit value, so true acts as the default.
  EXPECT_EQ(setLayerContourable(one, "DEFAULT", true), one);
  EXPECT_EQ(setLayerContourable(one, "DEFAULT", false)->layers[0].contourable, std::optional<bool>(false));
  EXPECT_EQ(setLayerBreakline(one, "DEFAULT", false), one);
  // A non-finite weight throws instead of being stored.
  EXPECT_THROW(setLayerWeight(one, "DEFAULT", NAN), OperationError);
}

TEST(Layers, StatesLeaveNewLayersAlone) {
  Job j = job({}, {}, {layer("A"), layer("B")});
  // The state is captured before C exists. Applying it later sets A and B visible but does not
  // touch C, which stays hidden.
  NamedLayerState st = captureLayerState("plan", j->layers);
  Job k = setAllLayersVisible(addLayer(j, "C"), false);
  Job m = applyLayerState(k, st);
  EXPECT_TRUE(m->layers[0].visible);
  EXPECT_TRUE(m->layers[1].visible);
  EXPECT_FALSE(m->layers[2].visible);  // C is not in the state
  // Upserting under an existing name replaces that entry in place rather than appending it, so two
  // states remain and plan stays first.
  auto states = upsertLayerState({st}, captureLayerState("other", j->layers));
  states = upsertLayerState(states, captureLayerState("plan", k->layers));
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].name, "plan");
  EXPECT_EQ(removeLayerState(states, "plan").size(), 1u);
  // Applying a state that already matches the layers returns the job unchanged.
  EXPECT_EQ(applyLayerState(j, st), j);
}

TEST(Layers, IsolateRemembersAndUnisolateRestores) {
  Layer b = layer("B");
  b.frozen = true;
  Job j = job({pt("1", 0, 0, {}, "B")}, {}, {layer("A"), b, layer("C")});
  IsolateMemory mem;
  Selection s;
  s.points = {Str("1")};
  // Isolation hides the other layers and thaws B. The memory records the earlier flags, so
  // unisolating restores A's visibility and refreezes B.
  auto r = isolateSelectionLayers(j, s, mem);
  EXPECT_EQ(r.status, "Isolated B.");
  EXPECT_FALSE(r.job->layers[0].visible);
  EXPECT_TRUE(r.job->layers[1].visible);
  EXPECT_FALSE(r.job->layers[1].frozen.value_or(false));
  auto u = unisolateLayers(r.job, mem);
  EXPECT_EQ(u.status, "Layers un-isolated.");
  EXPECT_TRUE(u.job->layers[0].visible);
  EXPECT_TRUE(u.job->layers[1].frozen.value_or(false));
  EXPECT_THROW(isolateSelectionLayers(j, {}, mem), OperationError);
  auto off = switchSelectionLayers(j, s, "off");
  EXPECT_EQ(off.status, "Turned off B.");
  EXPECT_EQ(allLayersCommand(j, "thaw").status, "All layers thawed.");
}

TEST(Purge, CountsEveryUseAndKeepsOneLayer) {
  Job j = job({}, {}, {layer("A"), layer("B")});
  // The current layer is never reported as unused. With no current layer given, the first layer is
  // kept instead, so a purge always leaves at least one layer.
  UnusedReport r = findUnused(*j, "B");
  EXPECT_THAT(r.layers, ElementsAre("A"));
  EXPECT_THAT(findUnused(*j, "").layers, ElementsAre("B"));  // no current layer: the first stays
  // A symbol drawn only by a block's point, a layer used only by a viewport and inside a block,
  // and a block used by an instance whose name differs in case: all in use.
  Project p = *job({}, {}, {layer("DEFAULT"), layer("VP"), layer("INBLOCK"), layer("SPARE")});
  // s1 is referenced only through the custom:s1 symbol of a point inside block Tree and still
  // counts as used. s2 is referenced nowhere.
  CustomSymbol sym, spare;
  sym.id = Str("s1"), spare.id = Str("s2");
  p.customSymbols = {sym, spare};
  BlockDef b;
  b.name = Str("Tree");
  Point bp = pt("a", 0, 0, {}, "INBLOCK");
  bp.symbol = Str("custom:s1");
  b.points.push_back(bp);
  BlockDef unused;
  unused.name = Str("Old");
  p.blocks = {b, unused};
  BlockRef ref;
  // The instance name TREE differs in case from the block name Tree, yet the block counts as used.
  ref.id = Str("ins1"), ref.name = Str("TREE");
  p.blockRefs = {ref};
  Viewport vp;
  vp.layer = Str("VP");
  p.viewports = {vp};
  Job k = makeJob(std::move(p));
  UnusedReport u = findUnused(*k, "DEFAULT");
  EXPECT_THAT(u.layers, ElementsAre("SPARE"));
  EXPECT_THAT(u.blocks, ElementsAre("Old"));
  EXPECT_THAT(u.symbols, ElementsAre("s2"));
  // The three flags choose layers, blocks and symbols for removal. Of the four layers only SPARE
  // goes, which leaves three.
  PurgeResult pr = purgeUnused(k, {true, true, true, "DEFAULT"});
  EXPECT_EQ(purgeStatus(pr.removed), "Purged 3 unused items (1 layer, 1 block, 1 symbol).");
  EXPECT_EQ(pr.job->layers.size(), 3u);
  PurgeResult none = purgeUnused(k, {false, false, false, "DEFAULT"});
  EXPECT_EQ(none.job, k);
  EXPECT_TRUE(isEmptyPurge(none.removed));
}

TEST(ByLayer, ResetAndItsRefusal) {
  Point a = pt("1", 0, 0);
  // The colour override on the point and the weight override on the line give the reset something
  // to clear. Once both are cleared, a second reset throws.
  a.color = Str("#ff0000");
  SurveyString l = line("L", {"1", "1"});
  l.weight = 2;
  Job j = job({a}, {l});
  Selection s;
  s.points = {Str("1")};
  s.strings = {Str("0")};
  EXPECT_TRUE(hasOverrideToReset(*j, s));
  auto r = resetToByLayerCommand(j, s);
  EXPECT_EQ(r.status, "Reset selection to By Layer (colour / line style / weight).");
  EXPECT_FALSE(r.job->points[0].color.has());
  EXPECT_FALSE(r.job->strings[0].weight.has());
  EXPECT_FALSE(hasOverrideToReset(*r.job, s));
  EXPECT_THROW(resetToByLayerCommand(r.job, s), OperationError);
}

}  // namespace
}  // namespace varnel::edit
