// The selection model: building and changing selections, the gate every user selection passes
// (layers that are off, frozen or locked; the drawing space and sheet on show; stale ids), Select
// all, isolating one kind, Select similar and the shared properties of a multi-selection.
//
// Selections are values (store/selection.h). Each function returns a selection equal to the one it
// was given when nothing changed, so callers compare with `sameSelection` to tell.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "edit/common.h"

namespace varnel::edit {

enum class Kind { point, string, annotation, blockRef, hatch };

Selection selectOne(Kind kind, const Str& id);
// Adds one id (already there: unchanged).
Selection addOne(const Selection& s, Kind kind, const Str& id);
// Adds many in one pass (linear in the selection plus the ids).
Selection addMany(const Selection& s, Kind kind, const std::vector<Str>& ids);
Selection toggleOne(const Selection& s, Kind kind, const Str& id);
// Removes every id listed in `what`, each kind against its own list.
Selection removeFromSelection(const Selection& s, const Selection& what);
inline Selection clearSelection() { return emptySelection(); }

inline Selection selectPoint(const Str& id) { return selectOne(Kind::point, id); }
inline Selection selectString(const Str& index) { return selectOne(Kind::string, index); }
inline Selection selectAnnotation(const Str& id) { return selectOne(Kind::annotation, id); }
inline Selection selectBlockRef(const Str& id) { return selectOne(Kind::blockRef, id); }
inline Selection selectHatch(const Str& id) { return selectOne(Kind::hatch, id); }

// Every set with the same members, order aside (an absent set equals an empty one).
bool selectionsEqual(const Selection& a, const Selection& b);
bool isEmpty(const Selection& s);
std::size_t selectionSize(const Selection& s);

// Drops ids that no longer exist and line indexes that are not whole numbers within the list.
Selection pruneSelection(const Project& job, const Selection& s);
// Drops points and lines on layers that are off, frozen or locked, and hatches whose own layer
// (else their boundary line's layer) is; text and block instances pass.
Selection filterSelectableByLayer(const Project& job, const Selection& s);
// Keeps entities of the shown space ("model" or "paper"), and in paper space with a sheet given
// only those on that sheet. A line index that does not resolve is kept (pruning drops it).
Selection filterSelectableBySpace(const Project& job, const Selection& s, std::string_view space,
                                  const Str& sheet = {});
// The one gate: prune(space(layer(s))); the space filter only when a space is given.
Selection gateSelection(const Project& job, const Selection& s, std::optional<std::string_view> space = std::nullopt,
                        const Str& sheet = {});

// Every point, line, text, block instance and hatch, through the gate: "Selected all.".
ActionResult selectAll(const Job& job, std::optional<std::string_view> space = std::nullopt, const Str& sheet = {});
// Keeps only points, lines or text: "Isolated the selection to {points|lines|text}.".
ActionResult isolateKind(const Job& job, const Selection& s, Kind kind);

// "all", "layer", "color", "code", "style", "symbol", "block".
bool validSimilarCriterion(std::string_view c);
// The seed selection grown by every entity of a kind whose signature matches a seed's (texts
// trimmed and upper-cased). Hatches are carried through unchanged.
Selection selectSimilar(const Project& job, const Selection& seed, std::string_view criterion = "all");
// The command: the refusal for an empty selection, the gate, and the report.
ActionResult selectSimilarCommand(const Job& job, const Selection& seed, std::string_view criterion,
                                  std::optional<std::string_view> space = std::nullopt, const Str& sheet = {});
// The criteria the right-click menu offers for a selection, as {criterion, label}.
std::vector<std::pair<std::string, std::string>> similarCriteriaFor(const Selection& s);

// A shared property: absent value means the property is absent on every entity (By Layer, ...).
using CommonValue = std::variant<std::monostate, std::string, double, bool>;
struct CommonField {
  bool varies = false;
  CommonValue value;  // meaningful when not varying
};
struct BatchCommon {
  std::optional<CommonField> layer, code, color, symbol, contourable, lineStyle, weight, height, font, widthFactor,
      oblique;
};
// For each property the value of every selected entity that carries it; identical values give
// {false, value}, else {true}. Width factor and slant are taken with their defaults (1 and 0).
BatchCommon batchCommon(const Project& job, const Selection& s);

}  // namespace varnel::edit
