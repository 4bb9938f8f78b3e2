// Layers: the single-layer operations (matched by exact name), the bulk switches, the commands
// driven by the selection with their status lines, named layer states, resetting overrides back
// to By Layer, and the purge of unused layers, blocks and custom symbols.
//
// Each operation returns the very same job when nothing changes. The isolate memory lives only for
// the run of the program: the caller keeps an `IsolateMemory` beside the open job.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "edit/common.h"

namespace varnel::edit {

Job addLayer(const Job& job, std::string_view name, std::optional<std::string> hex = std::nullopt);
Job renameLayer(const Job& job, std::string_view oldName, std::string_view newName);
Job deleteLayer(const Job& job, std::string_view name);
Job setLayerVisible(const Job& job, std::string_view name, bool on);
Job setLayerHex(const Job& job, std::string_view name, std::string_view hex);
Job setLayerFrozen(const Job& job, std::string_view name, bool on);
Job setLayerLocked(const Job& job, std::string_view name, bool on);
// An empty style removes it (continuous).
Job setLayerStyle(const Job& job, std::string_view name, std::string_view style);
Job setLayerWeight(const Job& job, std::string_view name, double weight);
Job setLayerContourable(const Job& job, std::string_view name, bool on);
Job setLayerBreakline(const Job& job, std::string_view name, bool on);
Job setLayerHeightOff(const Job& job, std::string_view name, bool on);
Job assignSelectedToLayer(const Job& job, const std::vector<Str>& points, const std::vector<std::size_t>& lines,
                          std::string_view layer, const std::vector<Str>& texts = {});
// The layers the given points and lines are on, in the order first met (points, then lines).
std::vector<std::string> selectionLayers(const Project& job, const std::vector<Str>& points,
                                         const std::vector<std::size_t>& lines);

Job setAllLayersVisible(const Job& job, bool on);
Job setAllLayersFrozen(const Job& job, bool on);
Job setAllLayersLocked(const Job& job, bool on);
// Each kept layer on and thawed; every other layer off (its frozen state untouched).
Job isolateLayers(const Job& job, const std::vector<std::string>& kept);

// Layer states.
NamedLayerState captureLayerState(std::string_view name, const PVec<Layer>& layers);
std::vector<NamedLayerState> upsertLayerState(const std::vector<NamedLayerState>& states, NamedLayerState state);
std::vector<NamedLayerState> removeLayerState(const std::vector<NamedLayerState>& states, std::string_view name);
Job applyLayerState(const Job& job, const NamedLayerState& state);

// By Layer.
Job setByLayer(const Job& job, const Selection& s);
bool hasOverrideToReset(const Project& job, const Selection& s);

// Purge.
struct UnusedReport {
  std::vector<std::string> layers, blocks, symbols;  // symbols by id
};
UnusedReport findUnused(const Project& job, std::string_view currentLayer);
struct PurgeOptions {
  bool layers = true, blocks = true, symbols = true;
  std::string currentLayer;
};
struct PurgeResult {
  Job job;
  UnusedReport removed;
};
PurgeResult purgeUnused(const Job& job, const PurgeOptions& options);
bool isEmptyPurge(const UnusedReport& r);
// "Purged {n} unused item{s} ({a} layer{s}, {b} block{s}, {c} symbol{s})."
std::string purgeStatus(const UnusedReport& removed);

// What isolate remembers: each layer's on and frozen state.
struct IsolateMemory {
  std::optional<std::map<std::string, std::pair<bool, bool>>> saved;
};

// The commands, with their status lines. `currentLayer` is the drafting layer; a command that
// changes it says so in `currentLayer` of the result.
struct LayerCommandResult {
  Job job;
  Selection selection;
  std::string status;
  std::optional<std::string> currentLayer;
};
LayerCommandResult addLayerCommand(const Job& job, std::string_view name, std::optional<std::string> hex);
LayerCommandResult deleteLayerCommand(const Job& job, std::string_view name, std::string_view currentLayer);
LayerCommandResult renameLayerCommand(const Job& job, std::string_view oldName, std::string_view newName,
                                      std::string_view currentLayer);
LayerCommandResult assignSelectionCommand(const Job& job, const Selection& s, std::string_view layer);
LayerCommandResult makeCurrentFromSelection(const Job& job, const Selection& s);
LayerCommandResult matchToCurrent(const Job& job, const Selection& s, std::string_view currentLayer);
LayerCommandResult isolateSelectionLayers(const Job& job, const Selection& s, IsolateMemory& memory);
LayerCommandResult unisolateLayers(const Job& job, IsolateMemory& memory);
// "off", "freeze" or "lock" every layer of the selection.
LayerCommandResult switchSelectionLayers(const Job& job, const Selection& s, std::string_view what);
// "on", "off", "thaw", "unlock".
LayerCommandResult allLayersCommand(const Job& job, std::string_view what);
LayerCommandResult saveLayerStateCommand(const Job& job, std::string_view name);
LayerCommandResult restoreLayerStateCommand(const Job& job, std::string_view name);
LayerCommandResult deleteLayerStateCommand(const Job& job, std::string_view name);
LayerCommandResult resetToByLayerCommand(const Job& job, const Selection& s);

}  // namespace varnel::edit
