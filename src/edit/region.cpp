/*
 * Point-in-ring testing that sorts the ring's edges into easting slabs once, then answers each
 * point from its slab alone. A northward ray from the point crosses edges, and each crossing flips
 * an even-odd flag. A ring of fewer than three corners builds no slabs, so `inside` is false for
 * every point.
 */
#include "edit/region.h"

#include <algorithm>
#include <cmath>

namespace varnel::edit {

RingTester::RingTester(std::vector<PlanePoint> ring) : ring_(std::move(ring)) {
  const std::size_t m = ring_.size();
  if (m < 3) return;
  minE_ = maxE_ = ring_[0].e;
  minN_ = maxN_ = ring_[0].n;
  for (const auto& p : ring_) {
    minE_ = std::min(minE_, p.e), maxE_ = std::max(maxE_, p.e);
    minN_ = std::min(minN_, p.n), maxN_ = std::max(maxN_, p.n);
  }
  // One slab per corner, capped at 4096. For example, 10 corners spanning eastings 0 to 100 give
  // 10 slabs, each 10 wide.
  const std::size_t k = std::clamp<std::size_t>(m, 1, 4096);
  width_ = (maxE_ - minE_) / static_cast<double>(k);
  // When all corners share one easting, the width of zero becomes 1 so the division stays finite.
  if (!(width_ > 0)) width_ = 1;
  slabs_.assign(k, {});
  auto slabOf = [&](double e) {
    double s = std::floor((e - minE_) / width_);
    return static_cast<std::size_t>(std::clamp(s, 0.0, static_cast<double>(k - 1)));
  };
  for (std::size_t i = 0, j = m - 1; i < m; j = i++) {
    const double lo = std::min(ring_[i].e, ring_[j].e), hi = std::max(ring_[i].e, ring_[j].e);
    if (lo == hi) continue;  // a north-south edge straddles no easting
    // An edge joins every slab its easting span touches.
    for (std::size_t s = slabOf(lo), t = slabOf(hi); s <= t; ++s) slabs_[s].push_back(static_cast<unsigned>(i));
  }
}

bool RingTester::inside(const PlanePoint& p) const {
  // A point outside the easting range, or north of the ring, has no edge above it to cross.
  if (slabs_.empty() || !(p.e >= minE_ && p.e <= maxE_ && p.n <= maxN_)) return false;
  const std::size_t k = slabs_.size();
  double s = std::floor((p.e - minE_) / width_);
  const auto& edges = slabs_[static_cast<std::size_t>(std::clamp(s, 0.0, static_cast<double>(k - 1)))];
  const std::size_t m = ring_.size();
  bool in = false;
  for (unsigned i : edges) {
    const PlanePoint& a = ring_[i == 0 ? m - 1 : i - 1];
    const PlanePoint& b = ring_[i];
    // The half-open test counts a corner shared by two edges only once.
    if ((a.e > p.e) != (b.e > p.e)) {
      const double nAt = a.n + (p.e - a.e) * (b.n - a.n) / (b.e - a.e);
      if (p.n < nAt) in = !in;
    }
  }
  return in;
}

}  // namespace varnel::edit
