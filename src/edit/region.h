// Point-in-polygon for many points against one ring, by the same even-odd northward ray rule as
// geom's pointInPolygon (so the answers agree point for point), with the edges sorted into slabs of
// easting: a point tests only the edges of its slab, not all of them.
#pragma once

#include <vector>

#include "geom/plane.h"

namespace varnel::edit {

class RingTester {
 public:
  explicit RingTester(std::vector<PlanePoint> ring);
  bool inside(const PlanePoint& p) const;

 private:
  std::vector<PlanePoint> ring_;
  double minE_ = 0, maxE_ = 0, minN_ = 0, maxN_ = 0, width_ = 1;
  std::vector<std::vector<unsigned>> slabs_;  // edge indexes (edge i runs from ring[i-1] to ring[i])
};

}  // namespace varnel::edit
