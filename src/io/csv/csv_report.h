// Warnings the point readers share: rows that were skipped and ids that appear more than once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/types.h"

namespace varnel {

// Counts the rows a reader skipped for want of a position and names the first few line numbers,
// so that nothing is dropped without the surveyor hearing of it.
class SkippedRows {
 public:
  // `what` names the missing values: "northing and easting" or "latitude and longitude".
  explicit SkippedRows(const char* what = "northing and easting") : what_(what) {}
  void add(std::size_t lineNumber) {
    if (lines_.size() < kShown) lines_.push_back(lineNumber);
    ++count_;
  }
  std::size_t count() const { return count_; }
  // Adds the rows a reader of the text after this one skipped; its line numbers count from
  // `lineOffset`.
  void append(const SkippedRows& later, std::size_t lineOffset) {
    for (std::size_t l : later.lines_)
      if (lines_.size() < kShown) lines_.push_back(l + lineOffset);
    count_ += later.count_;
  }
  // "Skipped 3 rows without a readable northing and easting: lines 4, 9 and 12."
  void report(std::vector<std::string>& warnings) const;

 private:
  static constexpr std::size_t kShown = 5;
  const char* what_;
  std::vector<std::size_t> lines_;
  std::size_t count_ = 0;
};

// Finds ids that occur more than once. The views given to add() must stay valid until report().
class RepeatedIds {
 public:
  explicit RepeatedIds(std::size_t expected = 0);
  void add(std::string_view id);
  // Adds the ids first, first + 1, ..., last, written as a counter writes them.
  void addCounted(std::uint64_t first, std::uint64_t last);
  // Occurrences beyond the first of each id: how many fewer points the job will hold than rows read.
  std::size_t extra() const { return extra_; }
  // "2 point IDs appear more than once (1, 2); the later row replaces the earlier one."
  void report(std::vector<std::string>& warnings) const;

 private:
  void grow();
  void insert(std::size_t index, std::uint64_t hash);  // files ids_[index] in the table
  void repeated(std::string_view id);
  // The usual export numbers its points in rising order, and while it does none can repeat: those
  // ids are kept only as runs of whole numbers. Once the order breaks, a later id is looked for in
  // the runs, and in a hash table of the ids after the break.
  bool ordered_ = true;
  std::size_t expected_ = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> runs_;  // [first, last], rising
  std::unordered_set<std::uint64_t> repeatedInRuns_;           // numbers of runs already counted
  std::vector<std::string_view> ids_;  // the ids after the break, once each
  std::vector<std::uint32_t> slots_;   // index into ids_ + 1; 0 is empty
  std::vector<std::uint64_t> hashes_;  // per id
  std::vector<bool> repeated_;         // per id: already counted as repeated
  std::vector<std::string_view> sample_;
  std::deque<std::string> written_;  // ids of addCounted that had to be spelt out
  std::size_t distinctRepeated_ = 0, extra_ = 0;
};

// The id as a whole number when it is written the way a counter writes it (digits only, no
// leading zero, at most 18 of them): such ids are equal exactly when their numbers are.
inline bool counterNumber(std::string_view id, std::uint64_t& value) {
  if (id.empty() || id.size() > 18 || (id[0] == '0' && id.size() > 1)) return false;
  std::uint64_t v = 0;
  for (char c : id) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  value = v;
  return true;
}

// Adds one warning naming the ids that occur more than once among the points: a job holds one
// point per id, so the later row replaces the earlier when they are imported.
void reportDuplicateIds(const PVec<Point>& points, std::vector<std::string>& warnings);

}  // namespace varnel
