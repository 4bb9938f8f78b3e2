#include "io/gpx/gpx.h"

#include <cmath>

#include "io/common/import_job.h"
#include "io/common/text.h"
#include "io/csv/csv_text.h"
#include "io/xml/xml.h"

namespace varnel {

namespace {

bool finite(const std::optional<double>& v) { return v && std::isfinite(*v); }

void appendPointAttrs(std::string& s, const GeoPoint& p) {
  s += " lat=\"";
  appendFixedText(s, p.lat, 8);
  s += "\" lon=\"";
  appendFixedText(s, p.lon, 8);
  s += '"';
}

bool hasZ(const GeoPoint& p) { return p.z.has() && std::isfinite(p.z.value()); }

}  // namespace

ParsedGPX parseGPX(std::string_view text) {
  ParsedGPX out;
  xml::XmlDocument doc;
  xml::parseXml(text, doc);
  if (doc.status != xml::XmlStatus::ok) {
    out.error = doc.status == xml::XmlStatus::parserFailed ? "Could not parse XML" : "Invalid XML";
    return out;
  }
  // One walk collects all three kinds in document order; the warnings follow the kinds' order.
  std::size_t counts[3] = {0, 0, 0};
  std::vector<std::string> missing[3];
  static constexpr const char* TAGS[3] = {"wpt", "trkpt", "rtept"};
  static constexpr const char* PREFIX[3] = {"WPT", "TRK", "RTE"};
  std::vector<GeoPoint>* lists[3] = {&out.waypoints, &out.trackPoints, &out.routePoints};
  xml::forEachElement(doc.doc, [&](const pugi::xml_node& e) {
    const std::string_view tag = xml::localName(e);
    int k = -1;
    for (int i = 0; i < 3; ++i)
      if (tag == TAGS[i]) k = i;
    if (k < 0) return true;
    const std::size_t pos = ++counts[k];
    const std::optional<double> lat = readLeadingNumber(xml::attrText(e, "lat"));
    const std::optional<double> lon = readLeadingNumber(xml::attrText(e, "lon"));
    if (!finite(lat) || !finite(lon)) {
      missing[k].push_back("<" + std::string(TAGS[k]) + "> at position " + std::to_string(pos) +
                           " missing valid lat/lon attribute");
      return false;
    }
    GeoPoint p;
    p.lat = *lat;
    p.lon = *lon;
    if (const pugi::xml_node ele = xml::child(e, "ele"))
      if (const std::optional<double> z = readLeadingNumber(xml::text(ele)); finite(z)) p.z = *z;
    if (const pugi::xml_node n = xml::child(e, "name")) p.name = std::string(trimText(xml::text(n)));
    if (p.name.empty()) p.name = PREFIX[k] + std::to_string(pos);
    lists[k]->push_back(std::move(p));
    return false;
  });
  for (auto& m : missing) out.warnings.insert(out.warnings.end(), m.begin(), m.end());
  return out;
}

std::string buildGPX(const std::vector<GeoPoint>& waypoints, const std::vector<GeoLine>& tracks, std::string_view name) {
  std::string s;
  s.reserve(256 + waypoints.size() * 120);
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"Varnel\" "
       "xmlns=\"http://www.topografix.com/GPX/1/1\">";
  if (!name.empty()) {
    s += "\n<metadata><name>";
    xml::appendEscaped(s, name);
    s += "</name></metadata>";
  }
  for (const GeoPoint& p : waypoints) {
    if (!std::isfinite(p.lat) || !std::isfinite(p.lon)) continue;
    s += "\n<wpt";
    appendPointAttrs(s, p);
    if (!hasZ(p) && p.name.empty() && p.desc.empty()) {
      s += "/>";
      continue;
    }
    s += '>';
    if (hasZ(p)) {
      s += "<ele>";
      appendFixedText(s, p.z.value(), 3);
      s += "</ele>";
    }
    if (!p.name.empty()) {
      s += "<name>";
      xml::appendEscaped(s, p.name);
      s += "</name>";
    }
    if (!p.desc.empty()) {
      s += "<desc>";
      xml::appendEscaped(s, p.desc);
      s += "</desc>";
    }
    s += "</wpt>";
  }
  for (const GeoLine& l : tracks) {
    bool any = false;
    for (const GeoPoint& v : l.verts) any = any || (std::isfinite(v.lat) && std::isfinite(v.lon));
    if (!any) continue;
    s += "\n<trk>";
    if (!l.name.empty()) {
      s += "\n<name>";
      xml::appendEscaped(s, l.name);
      s += "</name>";
    }
    s += "\n<trkseg>";
    for (const GeoPoint& v : l.verts) {
      if (!std::isfinite(v.lat) || !std::isfinite(v.lon)) continue;
      s += "\n<trkpt";
      appendPointAttrs(s, v);
      if (hasZ(v)) {
        s += "><ele>";
        appendFixedText(s, v.z.value(), 3);
        s += "</ele></trkpt>";
      } else {
        s += "/>";
      }
    }
    s += "\n</trkseg></trk>";
  }
  s += "\n</gpx>";
  return s;
}

std::string projectToGpx(const Project& job) {
  const GeographicJob g = projectToGeographic(job);
  const std::string name = trimText(job.name.view()).empty() ? std::string("Varnel export") : job.name.str();
  return buildGPX(g.points, g.lines, name);
}

Project gpxToProject(ParsedGPX parsed, std::string_view jobName, std::vector<std::string>& warnings,
                     const std::optional<GeoGrid>& into) {
  if (parsed.error) {
    warnings.push_back(*parsed.error);
    return newImportedJob(jobName, {}, {}, "import:survey:points");
  }
  GeographicImport data;
  // The zone follows the waypoints, then the track points, then the route points, even when a run
  // of one point is not imported.
  std::optional<GeoGrid> chosen;
  for (const auto* list : {&parsed.waypoints, &parsed.trackPoints, &parsed.routePoints}) {
    if (!list->empty()) {
      chosen = gridForPosition(list->front().lat, list->front().lon);
      break;
    }
  }
  data.points = std::move(parsed.waypoints);
  if (parsed.trackPoints.size() >= 2) data.lines.push_back({"TRK", false, std::move(parsed.trackPoints)});
  if (parsed.routePoints.size() >= 2) data.lines.push_back({"RTE", false, std::move(parsed.routePoints)});
  warnings.insert(warnings.end(), parsed.warnings.begin(), parsed.warnings.end());
  return geographicToProject(data, jobName, warnings, into, chosen);
}

}  // namespace varnel
