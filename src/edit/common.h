// Small pieces every editing operation shares: the result of a user-facing action, finite-number
// checks, id lookups that stay cheap on a million-point job, and the minting of fresh ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/operation_error.h"
#include "model/rules.h"
#include "model/types.h"
#include "store/selection.h"

namespace varnel::edit {

// What a command hands back to the desktop and to varnel-cli: the job (the very same pointer when
// nothing changed), the selection it leaves, and the status line word for word.
struct ActionResult {
  Job job;
  Selection selection;
  std::string status;
};

// A number that every operation refuses when it is NaN or infinite.
inline bool finite(double x) { return x == x && x - x == 0; }

// The index of the point with this id, or npos. Survey jobs mostly hold their numbered ids in
// rising order (shorter before longer, then byte by byte): a binary search on that order is tried
// first and checked, and only a miss falls back to a scan, so one-point edits of a large job stay
// cheap.
inline constexpr std::size_t npos = static_cast<std::size_t>(-1);
std::size_t findPoint(const PVec<Point>& points, std::string_view id);
// The first line with this id, or npos.
std::size_t findLineById(const PVec<SurveyString>& strings, std::string_view id);
// A selection's line index text as a number: plain decimal digits only, within the list.
std::optional<std::size_t> lineIndexOf(const Str& text, std::size_t lineCount);

// Hashing that lets a set of strings be searched with a string_view, without a copy.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// A set of ids to test membership against while scanning a list once.
class IdSet {
 public:
  IdSet() = default;
  explicit IdSet(const std::vector<Str>& ids);
  void insert(std::string_view id) { set_.insert(std::string(id)); }
  bool has(std::string_view id) const { return !set_.empty() && set_.find(id) != set_.end(); }
  bool empty() const { return set_.empty(); }
  std::size_t size() const { return set_.size(); }

 private:
  TextSet set_;
};

// Fresh point ids: the lowest unused positive integers, one after another, from one scan of the
// job (the ids handed out count as used).
class PointIdMinter {
 public:
  explicit PointIdMinter(const PVec<Point>& points);
  std::string next();
  // Marks an id as taken (a copied id kept as it was).
  void take(std::string_view id);

 private:
  std::unordered_set<std::uint64_t> used_;
  std::uint64_t cursor_ = 1;
};

// The ids of every line.
std::unordered_set<std::string> lineIds(const PVec<SurveyString>& strings);
// "{base}" made unique by appending "_" while taken.
std::string uniqueByUnderscore(std::string base, const std::unordered_set<std::string>& taken);
// "{base}", "{base}#2", "{base}#3", ... the first not taken.
std::string uniqueByHash(const std::string& base, const std::unordered_set<std::string>& taken);

// A line id minted as "S" + time in base 36 + "-" + the line count, never one already in use: when
// the clock has not moved on since a line was deleted, the count is raised until the id is free.
std::string mintLineId(const Project& job, const Clock& clock);

// The job with these changes, or the same job when `changed` is false.
inline Job commitIf(const Job& job, bool changed, Project&& next) {
  return changed ? makeJob(std::move(next)) : job;
}

// Removes hatches that fill a line no longer in the job and line-schedule entries of such lines
// (an emptied list is removed). Hatches carrying their own ring are kept.
Project& dropOrphans(Project& p);

// Lowest-level text helpers.
std::string trimmed(std::string_view s);
std::string upperTrimmed(std::string_view s);
// formatFixed to `decimals` places.
std::string fixed(double x, int decimals);

}  // namespace varnel::edit
