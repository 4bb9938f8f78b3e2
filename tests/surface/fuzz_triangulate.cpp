// Fuzz target: the triangulation and breakline insertion on hostile coordinates. The first byte
// picks the mode: lattice points near MGA magnitudes with one-ulp nudges (collinear, cocircular and
// repeated positions everywhere), or raw doubles (NaN, infinities, huge and subnormal values). Any
// broken mesh aborts.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "surface/tin.h"

using namespace varnel;
using namespace varnel::surface;

namespace {
void check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool lattice = data[0] % 2 == 0;
  std::vector<SurfaceVertex> v;
  std::size_t i = 1;
  if (lattice) {
    for (; i + 3 <= size && v.size() < 400; i += 3) {
      double n = 6250000.0 + (data[i] % 16) * 0.5, e = 334000.0 + (data[i + 1] % 16) * 0.5;
      const std::uint8_t nudge = data[i + 2];
      for (int k = 0; k < (nudge & 3); ++k) n = std::nextafter(n, (nudge & 4) ? 1e9 : 0.0);
      for (int k = 0; k < ((nudge >> 3) & 3); ++k) e = std::nextafter(e, (nudge & 32) ? 1e9 : 0.0);
      v.push_back({n, e, OptNum(data[i + 2] * 0.1)});
      if (nudge == 0xFF) break;  // the rest are breakline ends
    }
  } else {
    for (; i + 16 <= size && v.size() < 200; i += 16) {
      double n, e;
      std::memcpy(&n, data + i, 8);
      std::memcpy(&e, data + i + 8, 8);
      v.push_back({n, e, OptNum(1.0)});
    }
  }
  std::vector<Edge> edges;
  for (; i + 2 <= size && !v.empty(); i += 2) edges.push_back({data[i] % static_cast<int>(v.size() + 1), data[i + 1] % static_cast<int>(v.size())});
  ConstrainedTriangulation ct = triangulateConstrained(v, edges);
  check(ct.inserted + ct.skipped == edges.size());
  std::map<std::pair<int, int>, int> count;
  std::set<std::pair<int, int>> directed;
  std::set<int> used;
  for (const Triangle& t : ct.tris) {
    for (int k = 0; k < 3; ++k) {
      check(t[k] >= 0 && static_cast<std::size_t>(t[k]) < v.size());
      used.insert(t[k]);
      const int a = t[k], b = t[(k + 1) % 3];
      check(a != b);
      check(directed.insert({a, b}).second);
      check(++count[{std::min(a, b), std::max(a, b)}] <= 2);
    }
  }
  // On lattice input every point is either a vertex or a reported repeat of one.
  if (lattice && !ct.tris.empty()) check(used.size() + ct.duplicates.size() == v.size());
  return 0;
}
