// Any bytes: the NTv2 reader either reads a grid or refuses with Ntv2Error; a grid it reads must
// interpolate without reading outside its arrays and write back to bytes that read the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "geodesy/ntv2.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const varnel::Ntv2Grid g = varnel::parseNtv2(bytes);
    for (const auto& s : g.subGrids) {
      // Corners, the middle and just outside each sub-grid.
      const double lats[] = {s.sLat, s.nLat, (s.sLat + s.nLat) / 2, s.nLat + 1};
      const double lons[] = {s.eLong, s.wLong, (s.eLong + s.wLong) / 2, s.eLong - 1};
      for (double la : lats)
        for (double lo : lons) {
          const varnel::Geodetic p{la / 3600, -lo / 3600, 0};
          varnel::ntv2Inverse(g, varnel::ntv2Forward(g, p));
        }
    }
    const std::string once = varnel::encodeNtv2(g);
    if (varnel::encodeNtv2(varnel::parseNtv2(once)) != once) std::abort();
  } catch (const varnel::Ntv2Error&) {
  }
  return 0;
}
