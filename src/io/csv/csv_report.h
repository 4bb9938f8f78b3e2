// Warnings the point readers share: rows that were skipped and ids that appear more than once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <string>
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
  // Occurrences beyond the first of each id: how many fewer points the job will hold than rows read.
  std::size_t extra() const { return extra_; }
  // "2 point IDs appear more than once (1, 2); the later row replaces the earlier one."
  void report(std::vector<std::string>& warnings) const;

 private:
  void grow();
  void insert(std::size_t index, std::uint64_t hash);  // files ids_[index] in the table
  // While the ids are whole numbers in strictly rising order (the usual export) none can repeat,
  // so they are only listed; the table is built the moment the order breaks.
  bool ordered_ = true;
  std::vector<std::string_view> ids_;
  std::vector<std::uint32_t> slots_;   // index into ids_ + 1; 0 is empty
  std::vector<std::uint64_t> hashes_;  // per id
  std::vector<bool> repeated_;         // per id: already counted as repeated
  std::vector<std::string_view> sample_;
  std::size_t distinctRepeated_ = 0, extra_ = 0;
};

// Adds one warning naming the ids that occur more than once among the points: a job holds one
// point per id, so the later row replaces the earlier when they are imported.
void reportDuplicateIds(const PVec<Point>& points, std::vector<std::string>& warnings);

}  // namespace varnel
