#include "io/csv/csv_report.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace varnel {

void SkippedRows::report(std::vector<std::string>& warnings) const {
  if (count_ == 0) return;
  std::string s = "Skipped " + std::to_string(count_) + (count_ == 1 ? " row" : " rows") +
                  " without a readable " + what_ + ": line" + (count_ == 1 ? " " : "s ");
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i) s += (i + 1 == lines_.size() && count_ == lines_.size()) ? " and " : ", ";
    s += std::to_string(lines_[i]);
  }
  if (count_ > lines_.size()) s += " and " + std::to_string(count_ - lines_.size()) + " more";
  s += '.';
  warnings.push_back(std::move(s));
}

void reportDuplicateIds(const PVec<Point>& points, std::vector<std::string>& warnings) {
  const std::size_t n = points.size();
  if (n < 2) return;
  // Open addressing over point indices: a million ids in a few tens of milliseconds, no node per id.
  std::size_t cap = 1;
  while (cap < n * 2) cap <<= 1;
  std::vector<std::uint32_t> slots(cap, UINT32_MAX);
  std::vector<std::string_view> sample;
  std::size_t dupCount = 0;
  std::vector<bool> reported;  // per slot: this id already counted as a duplicate
  reported.resize(cap, false);
  const std::hash<std::string_view> hash;
  std::size_t i = 0;
  points.forEach([&](const Point& p) {
    const std::string_view id = p.pt.view();
    std::size_t h = hash(id) & (cap - 1);
    while (true) {
      const std::uint32_t at = slots[h];
      if (at == UINT32_MAX) {
        slots[h] = static_cast<std::uint32_t>(i);
        break;
      }
      if (points[at].pt.view() == id) {
        if (!reported[h]) {
          reported[h] = true;
          ++dupCount;
          if (sample.size() < 5) sample.push_back(id);
        }
        break;
      }
      h = (h + 1) & (cap - 1);
    }
    ++i;
  });
  if (dupCount == 0) return;
  std::string s = std::to_string(dupCount) + (dupCount == 1 ? " point ID appears" : " point IDs appear") +
                  " more than once (";
  for (std::size_t k = 0; k < sample.size(); ++k) {
    if (k) s += ", ";
    s += sample[k];
  }
  if (dupCount > sample.size()) s += ", +" + std::to_string(dupCount - sample.size()) + " more";
  s += "); the later row replaces the earlier one.";
  warnings.push_back(std::move(s));
}

}  // namespace varnel
