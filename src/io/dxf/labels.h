// Which text of a drawing labels which mark, what each label means, and what becomes a note.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "io/dxf/dxf_types.h"

namespace varnel::dxf {

inline constexpr double MERGE_RADIUS = 1.0;
inline constexpr double OFFSET_TOL = 0.02;
inline constexpr int MAX_OFFSET_SAMPLES = 200;
inline constexpr double HEIGHT_CLASH_TOL = 0.0005;

// Marks in a uniform grid of 1 m cells. Nearest-first queries scan lower northing cells first,
// then lower easting cells, then file order, so equal distances resolve the same way every time.
class MarkIndex {
 public:
  explicit MarkIndex(const std::vector<DxfPoint>& marks);
  // Index of the nearest mark within `radius` of (n, e) (within `box` in both axes when box > 0),
  // restricted to marks of the given space; -1 when none.
  long nearest(double n, double e, double radius, bool paper, double box = 0) const;
  const DxfPoint& mark(long i) const { return marks_[static_cast<std::size_t>(i)]; }

 private:
  // Open addressing over the occupied cells; each slot names a run of `order_`.
  struct Slot {
    long long cn = 0, ce = 0;
    unsigned start = 0, count = 0;  // count 0: empty slot
  };
  const Slot* find(long long cn, long long ce) const;
  const std::vector<DxfPoint>& marks_;
  std::vector<unsigned> order_;  // mark indices by cell, then file order
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

// The constant offset (text - mark) of each layer's labels, for layers that have one.
std::map<std::string, DxfPlanPoint> inferLabelOffsets(const std::vector<DxfText>& texts, const MarkIndex& marks,
                                                      double radius = MERGE_RADIUS);

struct LabelMerge {
  std::vector<DxfPoint> points;
  std::vector<DxfAnnotation> annotations;
  long clashes = 0;
  std::string clashExample;  // a mark at {h} with "{printed}" printed beside it
};
LabelMerge mergeLabels(std::vector<DxfPoint> marks, std::vector<DxfText> texts);

}  // namespace varnel::dxf
