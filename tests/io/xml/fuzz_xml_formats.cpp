// Any bytes through the XML readers (LandXML general and survey, KML, GPX): no crash, no hang, only
// finite coordinates; whatever LandXML gives, its job written and read back keeps its points.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "io/gpx/gpx.h"
#include "io/kml/kml.h"
#include "io/landxml/landxml.h"

using namespace varnel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ParsedLandXML p = parseLandXML(text);
  if (!p.errors.empty() && (!p.points.empty() || !p.strings.empty())) std::abort();
  for (const Point& q : p.points)
    if (!std::isfinite(q.n) || !std::isfinite(q.e)) std::abort();
  const LandXmlSurvey survey = parseLandXmlSurvey(text);
  const Project job = landxmlToProject(p, "fuzz", {}, &survey);
  discardedByImport(p);
  const LandXmlExport x = projectToLandXML(job);
  const ParsedLandXML back = parseLandXML(x.text);
  // Names differing only in characters XML cannot carry may fold together, never more.
  if (!back.errors.empty() || back.points.size() > job.points.size() || back.points.empty() != job.points.empty())
    std::abort();

  const ParsedKML k = parseKML(text);
  std::vector<std::string> w;
  const Project kj = kmlToProject(k, "fuzz", w);
  for (const Point& q : kj.points)
    if (!std::isfinite(q.n) || !std::isfinite(q.e)) std::abort();
  if (!kj.points.empty() && parseKML(projectToKml(kj)).error) std::abort();

  const ParsedGPX g = parseGPX(text);
  // The single pass must read exactly what the tree reads, wherever it answers at all.
  if (const auto fast = parseGPXSinglePass(text)) {
    const ParsedGPX tree = parseGPXTree(text);
    auto same = [](const std::vector<GeoPoint>& a, const std::vector<GeoPoint>& b) {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || !(a[i].lat == b[i].lat) || !(a[i].lon == b[i].lon) || !(a[i].z == b[i].z))
          return false;
      return true;
    };
    if (tree.error || fast->warnings != tree.warnings || !same(fast->waypoints, tree.waypoints) ||
        !same(fast->trackPoints, tree.trackPoints) || !same(fast->routePoints, tree.routePoints))
      std::abort();
  }
  const Project gj = gpxToProject(g, "fuzz", w);
  if (!gj.points.empty() && parseGPX(projectToGpx(gj)).error) std::abort();
  return 0;
}
