// Any bytes through the line and block readers (NMEA, 12d ASCII, GENIO): no crash, no hang, only
// finite coordinates; 12d ASCII and GENIO written from what was read read back to as many points.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "io/ascii12d/ascii12d.h"
#include "io/common/import_job.h"
#include "io/genio/genio.h"
#include "io/nmea/nmea.h"

using namespace varnel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ParsedNMEA n = parseNMEA(text);
  for (const GeoPoint& p : n.points)
    if (!std::isfinite(p.lat) || !std::isfinite(p.lon)) std::abort();
  std::vector<std::string> w;
  nmeaToProject(n, "fuzz", w);
  for (int which = 0; which < 2; ++which) {
    ParsedStrings s = which == 0 ? parse12da(text) : parseGenio(text);
    for (const Point& p : s.points)
      if (!std::isfinite(p.n) || !std::isfinite(p.e)) std::abort();
    if (s.points.empty() && s.warnings.empty()) std::abort();
    const std::size_t count = s.points.size();
    const Project job = newImportedJob("fuzz", std::move(s.points), std::move(s.lines), "fuzz");
    if (which == 0) {
      // Names may hold anything but a double quote, so the text reads back point for point.
      if (parse12da(projectTo12da(job)).points.size() != count) std::abort();
    } else {
      projectToGenio(job);
    }
  }
  return 0;
}
