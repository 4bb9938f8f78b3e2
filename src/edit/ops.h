// The basic drafting edits on a job: points, lines, property setters, deleting a selection,
// trimming or extending a line end to another line, clearing inside or outside a boundary, and
// the drop of a dragged point.
//
// Every operation takes a job and returns a new job, or the very same job when nothing changed (so
// the store records no undo step). Input that cannot be meant throws OperationError with the
// user's message and leaves the job alone. Lines are addressed by their index in `strings`, points
// by `pt`. Non-finite numbers are refused everywhere (a NaN can never reach a stored value).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edit/common.h"

namespace varnel::edit {

// An argument that can keep a value (absent), remove it (`std::optional` holding nullopt) or set
// it: the three states of a height, a flag or a colour.
template <class T>
using Tri = std::optional<std::optional<T>>;

// ---- Points ----
Job addPoint(const Job& job, double n, double e, std::string_view id = {}, std::optional<double> z = {});
// The id the point got (the trimmed given id, else the next free number); with the job.
struct PointResult {
  Job job;
  std::string id;
};
PointResult addPointWithId(const Job& job, double n, double e, std::string_view id = {},
                           std::optional<double> z = {});
Job movePoint(const Job& job, std::string_view id, double n, double e, Tri<double> z = std::nullopt);
Job swapPoints(const Job& job, std::string_view idA, std::string_view idB);
Job mergePoints(const Job& job, std::string_view from, std::string_view into);
Job insertPointInString(const Job& job, std::size_t lineIndex, std::size_t afterIndex, double n, double e,
                        std::string_view id = {});
Job deletePoints(const Job& job, const std::vector<Str>& ids);
PointResult traverse(const Job& job, std::string_view fromId, double bearingDeg, double dist, std::string_view id = {},
                     bool join = true, const Clock& clock = systemClock());

// ---- Lines ----
Job addString(const Job& job, const std::vector<Str>& ids, bool closed, const Clock& clock = systemClock());
Job deleteStrings(const Job& job, const std::vector<std::size_t>& indexes);
Job arcBetween(const Job& job, std::string_view idA, std::string_view idB, double radius, bool ccw,
               const Clock& clock = systemClock());
Job setStringStyle(const Job& job, const std::vector<std::size_t>& indexes, std::optional<std::string> style,
                   std::optional<double> weight);
Job clearStringStyle(const Job& job, const std::vector<std::size_t>& indexes);
Job extendTrimToString(const Job& job, std::size_t target, std::size_t cutting);
Job trimExtendToBoundary(const Job& job, std::size_t boundary, const std::vector<std::size_t>& targets);
Job deleteInsideBoundary(const Job& job, std::size_t boundary, bool outside);

inline constexpr const char* MSG_TRIM_MOVED = "Moved the line's end to the boundary.";
inline constexpr const char* MSG_TRIM_NOTHING = "No reachable crossing \xE2\x80\x94 nothing to trim/extend.";

// ---- Codes (filled later by field-to-finish) ----
struct CodeEntry {
  std::string code;
  std::string layer, color, symbol, style;
  std::optional<double> weight;
  std::optional<bool> contourable;
};
// What a code setter asks of a codeset: the entry a code matches, if any.
class Codeset {
 public:
  virtual ~Codeset() = default;
  virtual const CodeEntry* match(std::string_view code) const = 0;
};
// A plain list of entries matched by code without regard to case.
class ListCodeset final : public Codeset {
 public:
  explicit ListCodeset(std::vector<CodeEntry> entries) : entries_(std::move(entries)) {}
  const CodeEntry* match(std::string_view code) const override;

 private:
  std::vector<CodeEntry> entries_;
};

// ---- Property setters (points by id, lines by index; the same job when no value differs) ----
Job setSelectionColor(const Job& job, const std::vector<Str>& points, const std::vector<std::size_t>& lines,
                      std::optional<std::string> color);
Job setPointCode(const Job& job, const std::vector<Str>& ids, std::string_view code, const Codeset* codeset = nullptr);
Job setStringCode(const Job& job, const std::vector<std::size_t>& indexes, std::string_view code,
                  const Codeset* codeset = nullptr);
Job setPointSymbol(const Job& job, const std::vector<Str>& ids, std::optional<std::string> symbol,
                   std::optional<double> size = std::nullopt);
Job setPointHeightOff(const Job& job, const std::vector<Str>& ids, std::optional<bool> state);
Job setPointContourable(const Job& job, const std::vector<Str>& ids, bool flag);

// ---- Whole selection ----
// Lines by index, then points, then text, instances and hatches; then orphaned hatches and schedule
// entries go and the baked labels of removed lines are re-pointed or become ordinary text.
Job deleteSelectionAll(const Job& job, const Selection& s);
// The Delete command: "Deleted selection." when the job changed; the selection is emptied.
ActionResult deleteSelectionCommand(const Job& job, const Selection& s);

// The drop of a dragged point: refused on an off, frozen or locked layer; merged into `mergeInto`
// when the canvas offers one, else moved with its height kept.
ActionResult dropDraggedPoint(const Job& job, std::string_view id, double n, double e,
                              std::optional<std::string> mergeInto = std::nullopt);

// The point of each id (null where there is none): a lookup per id for a few, one pass over the
// points for many.
std::vector<const Point*> findPoints(const PVec<Point>& points, const std::vector<Str>& ids);

// Line indexes of a selection that resolve, in selection order.
std::vector<std::size_t> selectedLineIndexes(const Project& job, const Selection& s);

}  // namespace varnel::edit
