#include "io/csv/csv_report.h"

#include "model/mix_bits.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <string_view>
#include "model/merge.h"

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

namespace {
// FNV-1a over the bytes, mixed at the end: ids are short, so this beats a general-purpose hash.
inline std::uint64_t idHash(std::string_view s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  // The table indexes by the low bits, which FNV alone leaves poorly mixed.
  return mixBits(h);
}
}  // namespace



RepeatedIds::RepeatedIds(std::size_t expected) : expected_(expected) {}

void RepeatedIds::grow() {
  std::vector<std::uint32_t> next(std::max<std::size_t>(slots_.size() * 2, 1024), 0);
  while (next.size() < ids_.size() * 2 + 2) next.resize(next.size() * 2);
  slots_.swap(next);
  const std::size_t mask = slots_.size() - 1;
  for (std::uint32_t v : next) {
    if (!v) continue;
    std::size_t h = hashes_[v - 1] & mask;
    while (slots_[h]) h = (h + 1) & mask;
    slots_[h] = v;
  }
}

void RepeatedIds::insert(std::size_t index, std::uint64_t hash) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t h = hash & mask;
  while (slots_[h]) h = (h + 1) & mask;
  slots_[h] = static_cast<std::uint32_t>(index + 1);
}

void RepeatedIds::repeated(std::string_view id) {
  ++distinctRepeated_;
  if (sample_.size() < 5) sample_.push_back(id);
}

void RepeatedIds::addCounted(std::uint64_t first, std::uint64_t last) {
  if (first > last) return;
  if (ordered_ && (runs_.empty() || first > runs_.back().second)) {
    if (!runs_.empty() && first == runs_.back().second + 1)
      runs_.back().second = last;
    else
      runs_.emplace_back(first, last);
    return;
  }
  for (std::uint64_t v = first;; ++v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    add(written_.emplace_back(buf, static_cast<std::size_t>(r.ptr - buf)));
    if (v == last) break;
  }
}

void RepeatedIds::add(std::string_view id) {
  std::uint64_t number = 0;
  const bool counted = counterNumber(id, number);
  if (ordered_) {
    if (counted && (runs_.empty() || number > runs_.back().second)) {
      if (!runs_.empty() && number == runs_.back().second + 1)
        runs_.back().second = number;
      else
        runs_.emplace_back(number, number);
      return;
    }
    ordered_ = false;  // from here on the table
  }
  if (counted && !runs_.empty()) {
    auto it = std::upper_bound(runs_.begin(), runs_.end(), number,
                               [](std::uint64_t v, const auto& run) { return v < run.first; });
    if (it != runs_.begin() && number <= std::prev(it)->second) {
      ++extra_;
      if (repeatedInRuns_.insert(number).second) repeated(id);
      return;
    }
  }
  if (slots_.empty()) {
    ids_.reserve(std::min<std::size_t>(expected_, std::size_t(1) << 16));
    grow();
  }
  if ((ids_.size() + 1) * 2 > slots_.size()) grow();
  const std::uint64_t hash = idHash(id);
  const std::size_t mask = slots_.size() - 1;
  std::size_t h = hash & mask;
  while (std::uint32_t v = slots_[h]) {
    if (hashes_[v - 1] == hash && ids_[v - 1] == id) {
      ++extra_;
      if (!repeated_[v - 1]) {
        repeated_[v - 1] = true;
        repeated(id);
      }
      return;
    }
    h = (h + 1) & mask;
  }
  ids_.push_back(id);
  hashes_.push_back(hash);
  repeated_.push_back(false);
  slots_[h] = static_cast<std::uint32_t>(ids_.size());
}

void RepeatedIds::report(std::vector<std::string>& warnings) const {
  if (distinctRepeated_ == 0) return;
  std::string s = std::to_string(distinctRepeated_) +
                  (distinctRepeated_ == 1 ? " point ID appears" : " point IDs appear") + " more than once (";
  for (std::size_t k = 0; k < sample_.size(); ++k) {
    if (k) s += ", ";
    s += sample_[k];
  }
  if (distinctRepeated_ > sample_.size()) s += ", +" + std::to_string(distinctRepeated_ - sample_.size()) + " more";
  s += "); the later row replaces the earlier one.";
  warnings.push_back(std::move(s));
}

void reportDuplicateIds(const PVec<Point>& points, std::vector<std::string>& warnings) {
  RepeatedIds ids(points.size());
  points.forEach([&](const Point& p) { ids.add(p.pt.view()); });
  ids.report(warnings);
}

}  // namespace varnel
