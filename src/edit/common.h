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

std::uint64_t idHash(std::string_view s);

// A set of ids to test membership against while scanning a list once: open addressing with the
// hash kept beside each slot, so a miss (the common case when a large list is scanned against a
// selection) is mostly decided without comparing texts. `Key` std::string owns its texts;
// std::string_view (ViewSet) borrows them, for ids that stay in place while the set is used.
template <class Key>
class BasicIdSet {
 public:
  BasicIdSet() = default;
  explicit BasicIdSet(const std::vector<Str>& ids) {
    reserve(ids.size());
    for (const Str& s : ids) insert(s.view());
  }
  void reserve(std::size_t n) {
    while ((mask_ + 1) < n * 2 + 2 || hashes_.empty()) grow();
  }
  void insert(std::string_view id) {
    if ((keys_.size() + 1) * 2 > hashes_.size()) grow();
    const std::uint64_t h = idHash(id);
    std::size_t j = h & mask_;
    for (; hashes_[j]; j = (j + 1) & mask_)
      if (hashes_[j] == h && keys_[slots_[j]] == id) return;
    hashes_[j] = h;
    slots_[j] = static_cast<std::uint32_t>(keys_.size());
    keys_.emplace_back(id);
  }
  bool has(std::string_view id) const {
    if (keys_.empty()) return false;
    const std::uint64_t h = idHash(id);
    for (std::size_t j = h & mask_; hashes_[j]; j = (j + 1) & mask_)
      if (hashes_[j] == h && keys_[slots_[j]] == id) return true;
    return false;
  }
  bool empty() const { return keys_.empty(); }
  std::size_t size() const { return keys_.size(); }

 private:
  void grow() {
    const std::size_t cap = hashes_.empty() ? 16 : (mask_ + 1) * 2;
    std::vector<std::uint64_t> h(cap, 0);
    std::vector<std::uint32_t> sl(cap, 0);
    for (std::size_t i = 0; i < hashes_.size(); ++i) {
      if (!hashes_[i]) continue;
      std::size_t j = hashes_[i] & (cap - 1);
      while (h[j]) j = (j + 1) & (cap - 1);
      h[j] = hashes_[i], sl[j] = slots_[i];
    }
    hashes_ = std::move(h), slots_ = std::move(sl), mask_ = cap - 1;
  }
  std::vector<Key> keys_;
  std::vector<std::uint64_t> hashes_;  // per slot: hash, 0 for empty
  std::vector<std::uint32_t> slots_;   // per slot: key index
  std::size_t mask_ = 0;
};
using IdSet = BasicIdSet<std::string>;
using ViewSet = BasicIdSet<std::string_view>;

// Applies `f` (which may change the element and answers whether it did) to every element of a
// list; chunks where nothing changed stay shared, and the very same list comes back when nothing
// changed at all.
template <class T, class F>
PVec<T> updateEach(const PVec<T>& list, F f) {
  bool last = false;  // whether the element just visited changed
  return list.map(
      [&](const T& x) {
        T y = x;
        last = f(y);
        return y;
      },
      [&](const T&, const T&) { return last; });
}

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
