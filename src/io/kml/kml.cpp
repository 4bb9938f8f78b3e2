/*
 * Reads KML placemarks into points and lines, and writes a job's points and strings back as KML.
 * parseKML walks the XML tree to each Placemark. readPlacemark takes the placemark's name and the
 * coordinates of each Point, LineString and Polygon outer ring inside it, warning on single-vertex
 * lines and inner rings. kmlToProject gives every line a unique id and hands the data to
 * geographicToProject. buildKML writes one style per layer, then a Points folder and a Strings
 * folder, with each line pointing at its layer's style by id. projectToKml feeds it from
 * projectToGeographic.
 */
#include "io/kml/kml.h"

#include <cmath>
#include <unordered_set>

#include "io/common/import_job.h"
#include "io/common/text.h"
#include "io/csv/csv_text.h"
#include "io/xml/xml.h"

namespace varnel {

namespace {

// Placemark names are cut to this many characters by cutUtf8.
constexpr std::size_t MAX_NAME_CHARS = 64;

// The tuples of a coordinates text: "lon,lat[,alt]" separated by white space.
std::vector<GeoPoint> readTuples(std::string_view text) {
  std::vector<GeoPoint> out;
  // "151.2,-33.8,12 151.3,-33.9" gives two points: longitude 151.2, latitude -33.8 and height 12,
  // then one without height. A tuple with no latitude, or with an unreadable one, is dropped; a
  // bad altitude only leaves z unset.
  forEachWord(text, [&](std::string_view tuple) {
    std::string_view parts[3];
    int k = 0;
    std::size_t from = 0;
    while (k < 3) {
      const std::size_t comma = tuple.find(',', from);
      // Each part runs up to the next comma. The third part keeps the rest of the tuple, including
      // any further commas, because the loop stops at three.
      parts[k++] = tuple.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
    const std::optional<double> lon = readLeadingNumber(parts[0]);
    const std::optional<double> lat = k > 1 ? readLeadingNumber(parts[1]) : std::nullopt;
    if (!lon || !lat || !std::isfinite(*lon) || !std::isfinite(*lat)) return;
    GeoPoint p;
    p.lon = *lon;
    p.lat = *lat;
    if (k > 2)
      if (const std::optional<double> z = readLeadingNumber(parts[2]); z && std::isfinite(*z)) p.z = *z;
    out.push_back(std::move(p));
  });
  return out;
}

std::vector<GeoPoint> firstCoordinates(const pugi::xml_node& node) {
  // Only the first coordinates element found below the node is read.
  const pugi::xml_node c = xml::descendant(node, "coordinates");
  if (!c) return {};
  return readTuples(xml::text(c));
}

void readPlacemark(const pugi::xml_node& pm, ParsedKML& out) {
  std::string name;
  // The one name applies to every geometry in the placemark, so a placemark holding several
  // geometries gives several features with the same name.
  if (const pugi::xml_node n = xml::descendant(pm, "name")) name = cutUtf8(trimText(xml::text(n)), MAX_NAME_CHARS);
  const std::string shown = name.empty() ? "(unnamed)" : name;
  xml::forEachElement(pm, [&](const pugi::xml_node& e) {
    const std::string_view tag = xml::localName(e);
    if (tag == "Point") {
      std::vector<GeoPoint> t = firstCoordinates(e);
      // A Point keeps only its first tuple.
      if (!t.empty()) {
        t.front().name = name;
        out.points.push_back(std::move(t.front()));
      }
      return false;
    }
    if (tag == "LineString") {
      std::vector<GeoPoint> t = firstCoordinates(e);
      // A line with one vertex is warned about. One with none is skipped silently.
      if (t.size() >= 2) {
        GeoLine l;
        l.name = name;
        l.verts = std::move(t);
        out.lines.push_back(std::move(l));
      } else if (t.size() == 1) {
        out.warnings.push_back("LineString in \"" + shown + "\" has only one vertex; skipped");
      }
      return false;
    }
    // Only the direct path outerBoundaryIs, LinearRing, coordinates is followed. A ring with fewer
    // than three tuples is dropped silently.
    if (tag == "Polygon") {
      const pugi::xml_node outer = xml::child(e, "outerBoundaryIs");
      const pugi::xml_node ring = outer ? xml::child(outer, "LinearRing") : pugi::xml_node();
      if (ring) {
        const pugi::xml_node c = xml::child(ring, "coordinates");
        std::vector<GeoPoint> t = c ? readTuples(xml::text(c)) : std::vector<GeoPoint>{};
        if (t.size() >= 3) {
          GeoLine l;
          l.name = name;
          l.closed = true;
          // The tuples are kept as read, so a ring that repeats its first tuple at the end brings
          // that position in twice.
          l.verts = std::move(t);
          out.lines.push_back(std::move(l));
        }
      }
      // Inner rings are not imported; one warning per polygon notes that they were dropped.
      if (xml::child(e, "innerBoundaryIs"))
        out.warnings.push_back("Polygon \"" + shown + "\" had inner boundary rings \xE2\x80\x94 dropped (not supported)");
      return false;
    }
    return true;
  });
}

void appendTuple(std::string& s, const GeoPoint& p) {
  appendFixedText(s, p.lon, 8);
  s += ',';
  appendFixedText(s, p.lat, 8);
  if (p.z.has() && std::isfinite(p.z.value())) {
    s += ',';
    appendFixedText(s, p.z.value(), 3);
  }
}

// "#rrggbb" to KML's aabbggrr with the given alpha.
std::string kmlColour(std::string_view hex, std::string_view alpha) {
  // Any value that is not seven characters starting with '#' becomes FF6B35, and the characters
  // are not checked to be hex. "#FF6B35" with alpha "ff" is lower-cased to ff6b35, and its pairs
  // are reversed into "ff356bff".
  std::string h(hex.size() == 7 && hex[0] == '#' ? hex.substr(1) : std::string_view("FF6B35"));
  for (char& c : h)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return std::string(alpha) + h.substr(4, 2) + h.substr(2, 2) + h.substr(0, 2);
}

}  // namespace

ParsedKML parseKML(std::string_view text) {
  ParsedKML out;
  xml::XmlDocument doc;
  xml::parseXml(text, doc);
  if (doc.status != xml::XmlStatus::ok) {
    out.error = doc.status == xml::XmlStatus::parserFailed ? "Could not parse XML" : "Invalid XML";
    return out;
  }
  xml::forEachElement(doc.doc, [&](const pugi::xml_node& e) {
    if (xml::localName(e) != "Placemark") return true;
    readPlacemark(e, out);
    return false;
  });
  return out;
}

std::string buildKML(const std::vector<GeoPoint>& points, const std::vector<GeoLine>& lines, const PVec<Layer>& layers,
                     std::string_view name) {
  std::string s;
  s.reserve(256 + points.size() * 160 + lines.size() * 200);
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n<name>";
  xml::appendEscaped(s, name);
  s += "</name>\n";
  // Style ids are "lyr_" plus the escaped layer name. Lines use the same escaping in their
  // styleUrl, so a line's reference matches its layer's style.
  layers.forEach([&](const Layer& l) {
    const std::string_view hex = l.hex.has() ? l.hex.view() : std::string_view("#FF6B35");
    s += "<Style id=\"lyr_";
    xml::appendEscaped(s, l.name.view());
    s += "\"><LineStyle><color>" + kmlColour(hex, "ff") + "</color><width>2</width></LineStyle><PolyStyle><color>" +
         kmlColour(hex, "7f") + "</color></PolyStyle></Style>\n";
  });
  s += "<Style id=\"ptstyle\"><IconStyle><scale>0.7</scale><color>ff35ab6b</color></IconStyle></Style>\n";
  if (!points.empty()) {
    s += "<Folder><name>Points</name>\n";
    for (const GeoPoint& p : points) {
      s += "<Placemark><name>";
      xml::appendEscaped(s, p.name);
      s += "</name>";
      if (!p.desc.empty()) {
        s += "<description>";
        xml::appendEscaped(s, p.desc);
        s += "</description>";
      }
      s += "<styleUrl>#ptstyle</styleUrl><Point><coordinates>";
      appendTuple(s, p);
      s += "</coordinates></Point></Placemark>\n";
    }
    s += "</Folder>\n";
  }
  if (!lines.empty()) {
    s += "<Folder><name>Strings</name>\n";
    std::string first, tuple;
    for (const GeoLine& l : lines) {
      s += "<Placemark><name>";
      xml::appendEscaped(s, l.name);
      s += "</name><styleUrl>#lyr_";
      // A line with no layer refers to "lyr_default".
      xml::appendEscaped(s, l.layer.empty() ? std::string_view("default") : std::string_view(l.layer));
      s += "</styleUrl>";
      // Closed lines become polygon outer rings; open ones become LineStrings.
      s += l.closed ? "<Polygon><outerBoundaryIs><LinearRing><coordinates>" : "<LineString><coordinates>";
      for (std::size_t i = 0; i < l.verts.size(); ++i) {
        tuple.clear();
        appendTuple(tuple, l.verts[i]);
        if (i) s += ' ';
        s += tuple;
        // The first tuple's text is kept so the ring can be closed by repeating it. It is not
        // repeated when the last tuple already prints the same, meaning equal to eight decimals.
        if (i == 0) first = tuple;
      }
      if (l.closed && !l.verts.empty() && tuple != first) {
        s += ' ';
        s += first;
      }
      s += l.closed ? "</coordinates></LinearRing></outerBoundaryIs></Polygon>" : "</coordinates></LineString>";
      s += "</Placemark>\n";
    }
    s += "</Folder>\n";
  }
  s += "</Document>\n</kml>";
  return s;
}

std::string projectToKml(const Project& job) {
  const GeographicJob g = projectToGeographic(job);
  // Named as in the GPX export, with "Varnel export" for a blank job name.
  const std::string name = trimText(job.name.view()).empty() ? std::string("Varnel export") : job.name.str();
  return buildKML(g.points, g.lines, job.layers, name);
}

Project kmlToProject(ParsedKML parsed, std::string_view jobName, std::vector<std::string>& warnings,
                     const std::optional<GeoGrid>& into) {
  if (parsed.error) {
    warnings.push_back(*parsed.error);
    return newImportedJob(jobName, {}, {}, "import:survey:points");
  }
  GeographicImport data;
  data.points = std::move(parsed.points);
  // taken and unnamed persist across the loop, so each call sees the ids already given out.
  std::unordered_set<std::string> taken;
  std::size_t unnamed = 0;
  for (GeoLine& l : parsed.lines) {
    GeographicImport::Line line;
    line.id = uniqueLineId(l.name, taken, "L", unnamed);
    line.closed = l.closed;
    line.verts = std::move(l.verts);
    data.lines.push_back(std::move(line));
  }
  warnings.insert(warnings.end(), parsed.warnings.begin(), parsed.warnings.end());
  // No chosen grid is passed, so unless merging, the first finite position read decides the grid.
  return geographicToProject(data, jobName, warnings, into);
}

}  // namespace varnel
