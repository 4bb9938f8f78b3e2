// Warnings the point readers share: rows that were skipped and ids that appear more than once.
#pragma once

#include <cstddef>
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

// Adds one warning naming the ids that occur more than once among the points: a job holds one
// point per id, so the later row replaces the earlier when they are imported.
void reportDuplicateIds(const PVec<Point>& points, std::vector<std::string>& warnings);

}  // namespace varnel
