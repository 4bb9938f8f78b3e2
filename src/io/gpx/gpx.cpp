/*
 * Reads GPX waypoints, track points and route points into ParsedGPX, writes waypoints and tracks
 * as GPX 1.1, and converts in both directions with a job. parseGPX first tries streamGPX, a single
 * byte pass that handles only a restricted shape, and falls back to parseGPXTree on the XML layer
 * whenever the fast pass declines. Both readings count points per kind, give an unnamed point its
 * kind's prefix and its position, and gather missing-coordinate warnings per kind. gpxToProject
 * picks a grid from the first point read, turns track and route points into one line each, and
 * hands the data to geographicToProject. projectToGpx goes through projectToGeographic and
 * buildGPX.
 */
#include "io/gpx/gpx.h"

#include <cmath>

#include "io/common/import_job.h"
#include "io/common/text.h"
#include "io/csv/csv_text.h"
#include "io/xml/xml.h"

namespace varnel {

namespace {

bool finite(const std::optional<double>& v) { return v && std::isfinite(*v); }

// Both coordinates are written with eight decimals.
void appendPointAttrs(std::string& s, const GeoPoint& p) {
  s += " lat=\"";
  appendFixedText(s, p.lat, 8);
  s += "\" lon=\"";
  appendFixedText(s, p.lon, 8);
  s += '"';
}

// A height counts only when it is set and finite, so a NaN or infinite height is written as no ele
// at all.
bool hasZ(const GeoPoint& p) { return p.z.has() && std::isfinite(p.z.value()); }

}  // namespace

// The common case of a large GPX file read in one pass over its bytes, without building a tree:
// UTF-8, no DOCTYPE, CDATA, entity or character reference, comment or processing instruction
// (the XML declaration aside). Anything else, and anything malformed, makes it give up (false)
// and the whole file goes through the XML layer, whose reading is the reference: the fast pass
// only ever answers where both would agree. Nesting is tracked on a vector bounded by the file.
namespace {

// Any byte from 0x80 up is accepted as a name character, so UTF-8 names pass through without
// decoding.
bool nameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80; }
bool nameChar(unsigned char c) { return nameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Drops any namespace prefix up to the last colon, so "gpx:wpt" matches "wpt"; attribute names are
// matched the same way.
std::string_view local(std::string_view n) {
  const std::size_t colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// counts and missing are indexed 0 for wpt, 1 for trkpt and 2 for rtept. kind 3 marks a point
// element that is being skipped. The result is true only when a root was seen, every tag was
// closed and no point is still open.
bool streamGPX(std::string_view t, ParsedGPX& out, std::size_t counts[3], std::vector<std::string> missing[3]) {
  static constexpr std::string_view TAGS[3] = {"wpt", "trkpt", "rtept"};
  static constexpr const char* PREFIX[3] = {"WPT", "TRK", "RTE"};
  std::vector<GeoPoint>* lists[3] = {&out.waypoints, &out.trackPoints, &out.routePoints};
  std::size_t i = 0;
  const std::size_t n = t.size();
  // A UTF-8 byte order mark is stepped over.
  if (t.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  // The XML layer reads a NUL as the end of the document.
  if (t.find('\0') != std::string_view::npos) return false;
  // Names of start tags not yet closed, as views into the input. A closing tag must equal the top
  // entry exactly, prefix included.
  std::vector<std::string_view> open;
  bool rootSeen = false;
  // The point being read: its kind, the depth of its element, and its ele/name text so far.
  int kind = -1;
  std::size_t pointDepth = 0;
  GeoPoint point;
  int capture = 0;  // 1: ele, 2: name (a direct child of the point)
  bool gotEle = false, gotName = false;
  std::string eleText, nameText;
  while (i < n) {
    if (t[i] != '<') {
      const std::size_t lt = t.find('<', i);
      const std::size_t end = lt == std::string_view::npos ? n : lt;
      const std::string_view text = t.substr(i, end - i);
      // An '&' means an entity or character reference, which this pass does not decode, so it
      // declines.
      if (text.find('&') != std::string_view::npos || text.find('\0') != std::string_view::npos) return false;
      // Outside the root element, only white space is allowed.
      if (open.empty()) {
        for (char c : text)
          if (!space(c)) return false;
      } else if (capture && open.size() == pointDepth + 2) {
        // XML normalises carriage returns in text, and this pass does not reproduce that, so it
        // declines.
        if (text.find('\r') != std::string_view::npos) return false;
        (capture == 1 ? eleText : nameText) += text;
      }
      i = end;
      continue;
    }
    // A '<' as the last byte is malformed.
    if (i + 1 >= n) return false;
    const char c1 = t[i + 1];
    if (c1 == '?' || c1 == '!') {
      // Only a plain declaration at the very start: comments, other instructions and DOCTYPEs
      // are left to the XML layer. A declared encoding must be UTF-8.
      const std::size_t start = t.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
      if (c1 != '?' || i != start || t.substr(i, 6) != "<?xml ") return false;
      const std::size_t end = t.find("?>", i + 2);
      if (end == std::string_view::npos) return false;
      const std::string_view pi = t.substr(i + 6, end - i - 6);
      for (char c : pi)
        if (static_cast<unsigned char>(c) < 0x20 && !space(c)) return false;
      const std::size_t enc = pi.find("encoding");
      if (enc != std::string_view::npos) {
        std::string low;
        // Up to 24 bytes after "encoding" are lower-cased and searched for "utf-8" or "utf8".
        for (char c : pi.substr(enc + 8, 24)) low += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (low.find("utf-8") == std::string::npos && low.find("utf8") == std::string::npos) return false;
      }
      i = end + 2;
      continue;
    }
    if (c1 == '/') {
      std::size_t j = i + 2;
      while (j < n && nameChar(static_cast<unsigned char>(t[j]))) ++j;
      const std::string_view name = t.substr(i + 2, j - i - 2);
      while (j < n && space(t[j])) ++j;
      // A closing tag that is unterminated, unexpected or does not match the innermost open tag
      // makes the pass decline.
      if (j >= n || t[j] != '>' || open.empty() || open.back() != name) return false;
      open.pop_back();
      // Closing the captured ele or name element ends the capture.
      if (capture && open.size() == pointDepth + 1) capture = 0;
      if (kind == 3 && open.size() == pointDepth) {
        kind = -1;  // an unusable point: nothing inside it is read
      } else if (kind >= 0 && open.size() == pointDepth) {
        // An empty name falls back to the kind's prefix and its running count, so the third
        // unnamed trkpt becomes "TRK3". No point of any kind is counted while one is open, so this
        // count still equals the point's own position.
        if (gotEle)
          if (const std::optional<double> z = readLeadingNumber(eleText); z && std::isfinite(*z)) point.z = *z;
        point.name = std::string(trimText(nameText));
        if (point.name.empty()) point.name = PREFIX[kind] + std::to_string(counts[kind]);
        lists[kind]->push_back(std::move(point));
        point = GeoPoint();
        kind = -1;
      }
      i = j + 1;
      continue;
    }
    // A start tag.
    if (!nameStart(static_cast<unsigned char>(c1))) return false;
    // A second root element is malformed.
    if (open.empty() && rootSeen) return false;
    std::size_t j = i + 1;
    while (j < n && nameChar(static_cast<unsigned char>(t[j]))) ++j;
    const std::string_view name = t.substr(i + 1, j - i - 1);
    const std::string_view tag = local(name);
    std::string_view lat, lon;
    bool hasLat = false, hasLon = false;
    bool empty = false;
    for (;;) {
      const std::size_t before = j;
      while (j < n && space(t[j])) ++j;
      if (j >= n) return false;
      if (t[j] == '>') break;
      if (t[j] == '/') {
        if (j + 1 >= n || t[j + 1] != '>') return false;
        empty = true;
        ++j;
        break;
      }
      // j == before means the attribute follows the previous value with no white space between, as
      // in lat="1"lon="2", which the pass declines.
      if (j == before || !nameStart(static_cast<unsigned char>(t[j]))) return false;
      const std::size_t a = j;
      while (j < n && nameChar(static_cast<unsigned char>(t[j]))) ++j;
      const std::string_view an = t.substr(a, j - a);
      while (j < n && space(t[j])) ++j;
      if (j >= n || t[j] != '=') return false;
      ++j;
      while (j < n && space(t[j])) ++j;
      if (j >= n || (t[j] != '"' && t[j] != '\'')) return false;
      const char q = t[j];
      const std::size_t v = j + 1;
      const std::size_t e = t.find(q, v);
      if (e == std::string_view::npos) return false;
      const std::string_view value = t.substr(v, e - v);
      for (char c : value)
        if (c == '<' || c == '&' || static_cast<unsigned char>(c) < 0x20) return false;
      const std::string_view al = local(an);
      // Only the first lat and the first lon attribute, by local name, are used.
      if (al == "lat" && !hasLat) hasLat = true, lat = value;
      if (al == "lon" && !hasLon) hasLon = true, lon = value;
      j = e + 1;
    }
    rootSeen = true;
    // Point tags are recognised only while no point is open, so a point element nested inside
    // another is neither counted nor read.
    if (kind < 0) {
      int k = -1;
      for (int m = 0; m < 3; ++m)
        if (tag == TAGS[m]) k = m;
      if (k >= 0) {
        // pos counts every element of the kind, valid or not, so warnings and default names use
        // the position among all of them.
        const std::size_t pos = ++counts[k];
        const std::optional<double> la = hasLat ? readLeadingNumber(lat) : std::nullopt;
        const std::optional<double> lo = hasLon ? readLeadingNumber(lon) : std::nullopt;
        if (!la || !std::isfinite(*la) || !lo || !std::isfinite(*lo)) {
          missing[k].push_back("<" + std::string(TAGS[k]) + "> at position " + std::to_string(pos) +
                               " missing valid lat/lon attribute");
          // An invalid point with content is tracked as kind 3 so that its closing tag ends the
          // skip. A self-closing one needs no tracking.
          if (!empty) kind = 3, pointDepth = open.size();
        } else {
          kind = k;
          pointDepth = open.size();
          point.lat = *la;
          point.lon = *lo;
          gotEle = gotName = false;
          eleText.clear();
          nameText.clear();
          // A self-closing valid point has no ele or name, so it is stored at once under its
          // default name.
          if (empty) {
            point.name = PREFIX[k] + std::to_string(pos);
            lists[k]->push_back(std::move(point));
            point = GeoPoint();
            kind = -1;
          }
        }
      }
    } else if (kind < 3 && open.size() == pointDepth + 1) {
      // The first ele and the first name directly inside the point (an empty one counts as first).
      if (tag == "ele" && !gotEle) gotEle = true, capture = empty ? 0 : 1;
      else if (tag == "name" && !gotName) gotName = true, capture = empty ? 0 : 2;
    }
    // Self-closing tags are never pushed, so they need no closing tag.
    if (!empty) open.push_back(name);
    i = j + 1;
  }
  return rootSeen && open.empty() && kind < 0;
}

}  // namespace

std::optional<ParsedGPX> parseGPXSinglePass(std::string_view text) {
  ParsedGPX out;
  std::size_t counts[3] = {0, 0, 0};
  std::vector<std::string> missing[3];
  if (!streamGPX(text, out, counts, missing)) return std::nullopt;
  // Warnings are grouped by kind (all waypoints, then tracks, then routes), not interleaved in
  // document order.
  for (auto& m : missing) out.warnings.insert(out.warnings.end(), m.begin(), m.end());
  return out;
}

ParsedGPX parseGPX(std::string_view text) {
  if (std::optional<ParsedGPX> fast = parseGPXSinglePass(text)) return std::move(*fast);
  return parseGPXTree(text);
}

ParsedGPX parseGPXTree(std::string_view text) {
  ParsedGPX out;
  xml::XmlDocument doc;
  xml::parseXml(text, doc);
  // On a parse failure only the error is set, and every list stays empty.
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
    // Only the first ele and the first name child are read. A non-finite height leaves z unset.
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
    // Waypoints with a non-finite position are skipped without a warning.
    if (!std::isfinite(p.lat) || !std::isfinite(p.lon)) continue;
    s += "\n<wpt";
    appendPointAttrs(s, p);
    // A waypoint with no height, name or description is written as a self-closing element.
    if (!hasZ(p) && p.name.empty() && p.desc.empty()) {
      s += "/>";
      continue;
    }
    s += '>';
    if (hasZ(p)) {
      s += "<ele>";
      // Heights are written with three decimals.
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
    // A line with no finite vertex produces no trk at all, rather than an empty one.
    for (const GeoPoint& v : l.verts) any = any || (std::isfinite(v.lat) && std::isfinite(v.lon));
    if (!any) continue;
    s += "\n<trk>";
    if (!l.name.empty()) {
      s += "\n<name>";
      xml::appendEscaped(s, l.name);
      s += "</name>";
    }
    s += "\n<trkseg>";
    // Each line becomes one trk holding a single trkseg. Vertex names and descriptions are not
    // written.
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
  // A blank or all-white-space job name is replaced with "Varnel export".
  const std::string name = trimText(job.name.view()).empty() ? std::string("Varnel export") : job.name.str();
  return buildGPX(g.points, g.lines, name);
}

Project gpxToProject(ParsedGPX parsed, std::string_view jobName, std::vector<std::string>& warnings,
                     const std::optional<GeoGrid>& into) {
  // A parse error yields an empty job, with the error text passed on as a warning.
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
      // Passing this as chosen means geographicToProject skips its own search; the into grid still
      // takes precedence when merging.
      chosen = gridForPosition(list->front().lat, list->front().lon);
      break;
    }
  }
  data.points = std::move(parsed.waypoints);
  // A list of one point is discarded here. A file holding a single trkpt therefore gives an empty
  // job whose grid still comes from that point.
  if (parsed.trackPoints.size() >= 2) data.lines.push_back({"TRK", false, std::move(parsed.trackPoints)});
  if (parsed.routePoints.size() >= 2) data.lines.push_back({"RTE", false, std::move(parsed.routePoints)});
  // The parse warnings come before the projection notes that geographicToProject appends.
  warnings.insert(warnings.end(), parsed.warnings.begin(), parsed.warnings.end());
  return geographicToProject(data, jobName, warnings, into, chosen);
}

}  // namespace varnel
