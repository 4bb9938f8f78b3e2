// The job an interchange reader's points and lines become: an empty job of the given name holding
// them, with every layer they name created (colour "#9aa0a6", visible) after the default layer.
#pragma once

#include <string_view>
#include <vector>

#include "model/rules.h"
#include "model/types.h"

namespace varnel {

inline constexpr const char* IMPORTED_LAYER_HEX = "#9aa0a6";

Project newImportedJob(std::string_view name, std::vector<Point> points, std::vector<SurveyString> lines,
                       std::string_view action, const Clock& clock = systemClock());

// A line id not yet in `taken`: `base` itself when free (and not blank), else "{base}-{k}" with k
// counting up from `taken.size()`; the id is added to `taken`. Blank `base` gives `fallback` and a
// running number.
template <class Set>
std::string uniqueLineId(std::string base, Set& taken, std::string_view fallback, std::size_t& fallbackCounter);

}  // namespace varnel

#include <string>
namespace varnel {
template <class Set>
std::string uniqueLineId(std::string base, Set& taken, std::string_view fallback, std::size_t& fallbackCounter) {
  if (base.empty()) {
    for (;;) {
      std::string id = std::string(fallback) + std::to_string(++fallbackCounter);
      if (taken.insert(id).second) return id;
    }
  }
  if (taken.insert(base).second) return base;
  for (std::size_t k = taken.size();; ++k) {
    std::string id = base + "-" + std::to_string(k);
    if (taken.insert(id).second) return id;
  }
}
}  // namespace varnel
