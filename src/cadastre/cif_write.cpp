// The plan writer. One string, grown once per element; every attribute value passes through
// `appendAttr`, which drops what XML 1.0 cannot carry and escapes the rest.
#include <algorithm>
#include <cmath>

#include "cadastre/cif_landxml.h"
#include "cadastre/name_index.h"
#include "geom/angles.h"
#include "geom/arc.h"
#include "geom/fixed.h"
#include "model/rules.h"

namespace varnel::cadastre {
namespace {

// Appends `s` as XML character data or attribute text: invalid UTF-8 and code points XML 1.0
// forbids are dropped; tab, line feed and carriage return are written as references so that an
// attribute keeps them through attribute-value normalisation.
void appendEscaped(std::string& out, std::string_view s) {
  // Bytes are read as unsigned so that the comparisons against 0x80 and above do not depend on
  // whether char is signed.
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    // ASCII path: markup characters become entities, control bytes below 0x20 other than tab, LF
    // and CR are dropped without a trace, and everything else, including 0x7F, is copied as is.
    if (c < 0x80) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default:
          if (c >= 0x20) out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // Sequence length from the lead byte: 0xC2–0xDF give 2, 0xE0–0xEF give 3 and 0xF0–0xF4 give 4.
    // Continuation bytes 0x80–0xBF and the overlong leads 0xC0–0xC1 give 0.
    int len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    // Leads 0xF5–0xFF fall into the `>= 0xE0` branch above as 3, so they are reset to 0 here.
    if (c > 0xF4) len = 0;
    // A bad lead, or a sequence cut off by the end of the input, drops only that one byte.
    // Decoding resumes at the next byte, so a valid character that follows still gets through.
    if (len == 0 || i + len > n) {
      ++i;
      continue;
    }
    // Keeps the payload bits of the lead byte: 5, 4 or 3 bits for the 2-, 3- and 4-byte forms.
    char32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    bool ok = true;
    // Each continuation byte adds 6 bits. E2 82 AC gives ((0x2<<6)|0x02)<<6|0x2C = 0x20AC. A bad
    // continuation byte only clears ok, and the value is judged after the loop.
    for (int k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // The smallest code point each length may encode. Anything below it is an overlong form, e.g.
    // E0 80 80 decodes to 0 and is dropped.
    const char32_t minFor = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
    // Also rejects surrogates, values past U+10FFFF (F4 90 80 80 gives 0x110000) and
    // U+FFFE/U+FFFF. Only the lead is skipped, so the continuation bytes that follow each come
    // back as len 0 and are dropped one by one.
    if (!ok || cp < minFor || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) {
      ++i;
      continue;
    }
    // Accepted sequences are copied from the input bytes, not re-encoded from cp.
    out.append(s.substr(i, len));
    i += len;
  }
}

// Streams indented XML into out. Each element starts with open, then takes attr calls, then ends
// with one of closeEmpty, textElement, or closeStart followed later by a matching end. depth
// counts the elements left open by closeStart, at two spaces per level.
struct Writer {
  std::string out;
  int depth = 0;
  void indent() { out.append(static_cast<std::size_t>(depth) * 2, ' '); }
  void open(std::string_view name) {
    indent();
    out += '<';
    out += name;
  }
  void attr(std::string_view name, std::string_view value) {
    // An empty value leaves the attribute out entirely. Callers rely on this to signal "absent"
    // with an empty string, as fixedOrEmpty and packedAzimuthText do.
    if (value.empty()) return;
    out += ' ';
    out += name;
    out += "=\"";
    appendEscaped(out, value);
    out += '"';
  }
  // These two overloads give std::string and string literals an exact match. Otherwise a call
  // would be ambiguous between the string_view and optional overloads.
  void attr(std::string_view name, const std::string& value) { attr(name, std::string_view(value)); }
  void attr(std::string_view name, const char* value) { attr(name, std::string_view(value)); }
  // A disengaged optional writes nothing, and an engaged empty string is then dropped by the
  // string_view overload.
  void attr(std::string_view name, const std::optional<std::string>& v) {
    if (v) attr(name, std::string_view(*v));
  }
  void closeEmpty() { out += "/>\n"; }
  void closeStart() {
    out += ">\n";
    ++depth;
  }
  // Decrements before indenting, so the closing tag lines up with the tag that closeStart opened.
  void end(std::string_view name) {
    --depth;
    indent();
    out += "</";
    out += name;
    out += ">\n";
  }
  // Used in place of a close call after open. It finishes the start tag, the content and the end
  // tag on one line and leaves depth unchanged.
  void textElement(std::string_view text, std::string_view name) {
    out += '>';
    appendEscaped(out, text);
    out += "</";
    out += name;
    out += ">\n";
  }
};

// Missing and non-finite values both give an empty string, so the attribute is omitted rather than
// carrying nan or inf text.
std::string fixedOrEmpty(const std::optional<double>& v, int decimals) {
  if (!v || !std::isfinite(*v)) return {};
  return formatFixed(*v, decimals);
}

// Space-separated north, east and optional height. The height is added only when it is present and
// finite.
std::string coordText(double n, double e, std::optional<double> z, int decimals) {
  std::string s = formatFixed(n, decimals);
  s += ' ';
  s += formatFixed(e, decimals);
  if (z && std::isfinite(*z)) {
    s += ' ';
    s += formatFixed(*z, decimals);
  }
  return s;
}

// Roles listed here are written as pntSurv. Any other role goes to desc instead. Matching is exact
// and case-sensitive.
bool inSchemaPointRoles(std::string_view r) {
  return r == "monument" || r == "control" || r == "sideshot" || r == "boundary" || r == "natural boundary" ||
         r == "traverse" || r == "reference" || r == "administrative";
}

// The same split for observation purposes: a listed value becomes purpose, anything else becomes
// desc. The spellings must match byte for byte.
bool inSchemaPurposes(std::string_view p) {
  for (const char* k : {"normal", "check", "backsight", "foresight", "traverse", "sideshot", "resection",
                        "levelLoop", "digitalLevel", "remoteElevation", "recipricalObservation", "topo",
                        "cutSheets", "asbuilt"})
    if (p == k) return true;
  return false;
}

// An absent or empty list gives an empty string, which removes the attribute.
std::string joinList(const std::optional<std::vector<std::string>>& v, std::string_view sep) {
  std::string s;
  if (!v) return s;
  for (std::size_t i = 0; i < v->size(); ++i) {
    if (i) s += sep;
    s += (*v)[i];
  }
  return s;
}

}  // namespace

// Packs an angle as degrees, a point, then two-digit minutes and two-digit seconds, e.g. 12°5'7"
// gives "12.0507". The `% 360` writes a degree part of 360 as 0.
std::string packedAzimuthText(double deg) {
  if (!std::isfinite(deg)) return {};
  const auto p = dmsParts(normaliseBearing(deg), 0);
  if (!p) return {};
  const std::int64_t d = p->deg % 360;
  std::string s = std::to_string(d) + ".";
  // Digits are emitted one by one to keep leading zeros, e.g. 5 minutes gives "05". This assumes
  // minutes and seconds are within 0–59.
  s += static_cast<char>('0' + p->min / 10);
  s += static_cast<char>('0' + p->min % 10);
  const auto sec = static_cast<int>(p->secTicks);
  s += static_cast<char>('0' + sec / 10);
  s += static_cast<char>('0' + sec % 10);
  return s;
}

// The plan number is preferred, the job name is the fallback, and "plan" is used when both clean
// to nothing.
std::string cifFileName(std::string_view planNumber, std::string_view jobName) {
  auto clean = [](std::string_view s) {
    std::string out;
    for (char c : s) {
      const auto u = static_cast<unsigned char>(c);
      // Drops control characters, DEL and the characters reserved in Windows file names. Then
      // trailing blanks and points, and leading blanks, are trimmed: " DP/123. " becomes "DP123".
      if (u < 0x20 || u == 0x7F || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) continue;
      out += c;
    }
    // Windows refuses names ending in a blank or a point.
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    while (!out.empty() && out.front() == ' ') out.erase(out.begin());
    return out;
  };
  std::string base = clean(planNumber);
  if (base.empty()) base = clean(jobName);
  if (base.empty()) base = "plan";
  return base + ".xml";
}

std::string buildCifLandXML(const CifPlan& plan, std::int64_t nowMs) {
  Writer w;
  // Only a capacity estimate per element count. The output is correct however far it is exceeded.
  w.out.reserve(256 + plan.points.size() * 96 + plan.observations.size() * 200 + plan.parcels.size() * 800);
  const std::string stamp = isoTimestamp(nowMs);  // "YYYY-MM-DDTHH:MM:SS.mmmZ"
  w.out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  w.out += "<LandXML xmlns=\"http://www.landxml.org/schema/LandXML-1.2\" version=\"1.2\" date=\"";
  // The date is characters 0–9 of the stamp. The time is characters 11–18, HH:MM:SS with the
  // milliseconds cut off.
  w.out += stamp.substr(0, 10);
  w.out += "\" time=\"";
  w.out += stamp.substr(11, 8);
  w.out += "\">\n";
  // The root and Units are written by hand, so depth is set to match the open LandXML element. The
  // literal at the end closes it.
  w.depth = 1;
  w.out +=
      "  <Units>\n    <Metric areaUnit=\"squareMeter\" linearUnit=\"meter\" volumeUnit=\"cubicMeter\" "
      "temperatureUnit=\"celsius\" pressureUnit=\"milliBars\" angularUnit=\"decimal dd.mm.ss\" "
      "directionUnit=\"decimal dd.mm.ss\"/>\n  </Units>\n";

  // The zone decides both whether CoordinateSystem is written and the zoneNumber on every point.
  const std::optional<int> zone = plan.datum ? plan.datum->zone : std::nullopt;
  if (plan.datum && (plan.datum->horizontal || zone)) {
    w.open("CoordinateSystem");
    w.attr("horizontalDatum", plan.datum->horizontal);
    w.attr("datum", plan.datum->bearing);
    w.closeEmpty();
  }
  // A zone outside 1–99 gives empty text, so no point gets a zoneNumber.
  const std::string zoneText = zone && *zone >= 1 && *zone <= 99 ? std::to_string(*zone) : std::string();

  if (!plan.points.empty()) {
    w.open("CgPoints");
    w.closeStart();
    for (const auto& p : plan.points) {
      w.open("CgPoint");
      w.attr("name", p.name);
      if (p.pntSurv) {
        if (inSchemaPointRoles(*p.pntSurv)) w.attr("pntSurv", *p.pntSurv);
        else w.attr("desc", *p.pntSurv);
      }
      w.attr("zoneNumber", zoneText);
      w.textElement(coordText(p.n, p.e, p.z, 3), "CgPoint");
    }
    w.end("CgPoints");
  }

  if (!plan.monuments.empty()) {
    w.open("Monuments");
    w.closeStart();
    for (const auto& m : plan.monuments) {
      w.open("Monument");
      w.attr("name", m.name);
      w.attr("pntRef", m.pntRef);
      w.attr("type", m.type);
      w.attr("state", m.state);
      w.attr("condition", m.condition);
      w.closeEmpty();
    }
    w.end("Monuments");
  }

  // Stations: the plan's setups first with their ids, then every other observation end and every
  // mark with a reduced position, under minted ids that meet no existing one.
  std::vector<InstrumentSetup> stations;
  // Both indexes map a name to a position in stations. The key lambdas read stations by reference,
  // so the entries are indices, not pointers into the growing vector.
  auto byPoint = makeNameIndex([&](std::uint32_t i) { return std::string_view(stations[i].pntRef); });
  auto byId = makeNameIndex([&](std::uint32_t i) { return std::string_view(stations[i].id); });
  if (plan.instrumentSetups)
    for (const auto& s : *plan.instrumentSetups) {
      stations.push_back(s);
      const auto k = static_cast<std::uint32_t>(stations.size() - 1);
      byId.insert(s.id, k);
      byPoint.insert(s.pntRef, k);
    }
  std::size_t nextId = 1;
  // Returns the existing station at a point, or mints "IS-n", skipping any number that is already
  // an id. If setups already use IS-1, the first minted id is IS-2. nextId carries over between
  // calls.
  auto stationFor = [&](const std::string& pt) -> std::uint32_t {
    if (const auto k = byPoint.find(pt)) return *k;
    std::string id;
    do id = "IS-" + std::to_string(nextId++);
    while (byId.find(id));
    stations.push_back({std::move(id), pt});
    const auto k = static_cast<std::uint32_t>(stations.size() - 1);
    byId.insert(stations[k].id, k);
    byPoint.insert(pt, k);
    return k;
  };
  std::vector<std::pair<std::uint32_t, std::uint32_t>> obsEnds;
  obsEnds.reserve(plan.observations.size());
  for (const auto& o : plan.observations) {
    // Resolved on its own line so that the from point gets its station, and its minted number,
    // before the to point.
    const std::uint32_t a = stationFor(o.from);
    obsEnds.emplace_back(a, stationFor(o.to));
  }
  std::vector<std::uint32_t> reduced;
  for (const auto& m : plan.monuments)
    if (m.hasReducedPosition.value_or(false)) reduced.push_back(stationFor(m.pntRef));

  // Survey is written when there is any header content or any station. Inside it, SurveyHeader is
  // always written, with defaults when plan.header is absent.
  const bool hasHeaderContent = plan.header || plan.planNumber || plan.adminArea || !plan.annotations.empty();
  if (hasHeaderContent || !stations.empty()) {
    w.open("Survey");
    w.closeStart();
    const SurveyHeader h = plan.header.value_or(SurveyHeader{});
    w.open("SurveyHeader");
    w.attr("name", plan.planNumber && !plan.planNumber->empty() ? *plan.planNumber : std::string("Survey"));
    w.attr("surveyor", h.surveyor);
    w.attr("surveyorReference", h.surveyorRef);
    w.attr("surveyorRegistration", h.surveyorId);
    w.attr("type", h.surveyType);
    w.attr("surveyDate", h.surveyDate);
    w.attr("certificateDate", h.certificateDate);
    w.attr("titleType", h.titleSystem);
    w.closeStart();
    if (h.headOfPower)
      for (const auto& v : *h.headOfPower) {
        w.open("HeadOfPower");
        w.attr("name", v);
        w.closeEmpty();
      }
    if (h.purposeOfSurvey)
      for (const auto& v : *h.purposeOfSurvey) {
        w.open("PurposeOfSurvey");
        w.attr("name", v);
        w.closeEmpty();
      }
    if (plan.adminArea) {
      // Written in the fixed order LGA, Locality, Parish, County. Absent or empty names are
      // skipped.
      const std::pair<const char*, const std::optional<std::string>*> areas[] = {
          {"LGA", &plan.adminArea->lga},
          {"Locality", &plan.adminArea->locality},
          {"Parish", &plan.adminArea->parish},
          {"County", &plan.adminArea->county}};
      for (const auto& [type, v] : areas) {
        if (!*v || (*v)->empty()) continue;
        w.open("AdministrativeArea");
        w.attr("adminAreaType", type);
        w.attr("adminAreaName", **v);
        w.closeEmpty();
      }
    }
    for (const auto& a : plan.annotations) {
      w.open("Annotation");
      w.attr("type", a.type);
      w.attr("desc", a.description);
      w.attr("pclRef", joinList(a.pclRef, " "));
      w.closeEmpty();
    }
    w.end("SurveyHeader");
    for (const auto& s : stations) {
      w.open("InstrumentSetup");
      w.attr("id", s.id);
      // A station without a point takes its id as stationName. Its InstrumentPoint then has no
      // pntRef, because empty values are omitted.
      w.attr("stationName", s.pntRef.empty() ? s.id : s.pntRef);
      w.out += " instrumentHeight=\"0\"";
      w.closeStart();
      w.open("InstrumentPoint");
      w.attr("pntRef", s.pntRef);
      w.closeEmpty();
      w.end("InstrumentSetup");
    }
    if (!plan.observations.empty() || !reduced.empty()) {
      w.open("ObservationGroup");
      w.attr("id", "OBSG-1");
      w.closeStart();
      for (std::size_t k = 0; k < plan.observations.size(); ++k) {
        const Observation& o = plan.observations[k];
        const bool arc = o.isArc.value_or(false);
        w.open(arc ? "ReducedArcObservation" : "ReducedObservation");
        // The fallback name uses the 1-based position in plan.observations, so OBS-3 is the third
        // observation.
        w.attr("name", o.id && !o.id->empty() ? *o.id : "OBS-" + std::to_string(k + 1));
        if (inSchemaPurposes(o.purpose)) w.attr("purpose", o.purpose);
        else w.attr("desc", o.purpose);
        // obsEnds[k] lines up with observations[k] because both were filled in the same order by
        // the loop above.
        w.attr("setupID", stations[obsEnds[k].first].id);
        w.attr("targetSetupID", stations[obsEnds[k].second].id);
        if (arc) {
          // A missing or non-finite azimuth gives empty text, so the attribute is left out.
          w.attr("chordAzimuth", o.azimuth ? packedAzimuthText(*o.azimuth) : std::string());
          w.attr("radius", fixedOrEmpty(o.radius, 3));
          w.attr("length", fixedOrEmpty(o.arcLength, 3));
          w.attr("rot", o.rot);
        } else {
          w.attr("azimuth", o.azimuth ? packedAzimuthText(*o.azimuth) : std::string());
          w.attr("horizDistance", fixedOrEmpty(o.distance, 3));
        }
        w.closeEmpty();
      }
      for (std::size_t k = 0; k < reduced.size(); ++k) {
        w.open("RedHorizontalPosition");
        // RHP numbers count only the monuments with a reduced position, in monument order.
        w.attr("name", "RHP-" + std::to_string(k + 1));
        w.attr("setupID", stations[reduced[k]].id);
        w.closeEmpty();
      }
      w.end("ObservationGroup");
    }
    w.end("Survey");
  }

  if (!plan.parcels.empty()) {
    auto pointAt = makeNameIndex([&](std::uint32_t i) { return std::string_view(plan.points[i].name); },
                                 plan.points.size());
    for (std::uint32_t i = 0; i < plan.points.size(); ++i) pointAt.insert(plan.points[i].name, i);
    // Unknown names and non-finite coordinates both give nullopt, so that curve gets no Center.
    auto coordOf = [&](const std::string& nm) -> std::optional<PlanePoint> {
      const auto it = pointAt.find(nm);
      if (!it) return std::nullopt;
      const auto& p = plan.points[*it];
      if (!std::isfinite(p.n) || !std::isfinite(p.e)) return std::nullopt;
      return PlanePoint{p.n, p.e};
    };
    w.open("Parcels");
    w.closeStart();
    for (const auto& p : plan.parcels) {
      w.open("Parcel");
      w.attr("name", p.name);
      w.attr("class", p.klass);
      w.attr("state", p.state);
      w.attr("useOfParcel", p.useOfParcel);
      w.attr("parcelFormat", p.format);
      if (p.isPart.value_or(false)) w.attr("parcelType", "Part");
      w.attr("area", fixedOrEmpty(p.area, 3));
      w.attr("desc", p.desc);
      // Geometry needs at least two refs to form a segment. A parcel with no geometry, parts or
      // title is written as an empty element.
      const bool geom = p.geometry && p.geometry->pointRefs.size() >= 2;
      const bool parts = p.parts && !p.parts->empty();
      if (!geom && !parts && !p.titleRef) {
        w.closeEmpty();
        continue;
      }
      w.closeStart();
      if (geom) {
        const ParcelGeometry& g = *p.geometry;
        const std::size_t n = g.pointRefs.size();
        // A closed ring of n points gives n segments, and the last one wraps to the first through
        // `% n`. For example, 4 closed refs give 0-1, 1-2, 2-3, 3-0. An open chain gives n-1
        // segments.
        const std::size_t segs = g.closed ? n : n - 1;
        w.open("CoordGeom");
        w.closeStart();
        for (std::size_t i = 0; i < segs; ++i) {
          const std::string& a = g.pointRefs[i];
          const std::string& b = g.pointRefs[(i + 1) % n];
          // Bulges pair with segments by index. A missing, zero or non-finite bulge gives a
          // straight Line.
          const double bulge = g.bulges && i < g.bulges->size() ? (*g.bulges)[i] : 0.0;
          const bool curve = bulge != 0 && std::isfinite(bulge);
          w.open(curve ? "Curve" : "Line");
          // A positive bulge turns counter-clockwise and a negative one clockwise.
          if (curve) w.attr("rot", bulge > 0 ? "ccw" : "cw");
          w.closeStart();
          w.open("Start");
          w.attr("pntRef", a);
          w.closeEmpty();
          if (curve) {
            const auto pa = coordOf(a), pb = coordOf(b);
            // Center is written only when both ends resolve to coordinates and arcFromBulge yields
            // an arc. Otherwise the Curve holds just Start and End.
            if (pa && pb)
              if (const auto arc = arcFromBulge(*pa, *pb, bulge)) {
                w.open("Center");
                // The centre gets four decimals and no height.
                w.textElement(coordText(arc->centre.n, arc->centre.e, std::nullopt, 4), "Center");
              }
          }
          w.open("End");
          w.attr("pntRef", b);
          w.closeEmpty();
          w.end(curve ? "Curve" : "Line");
        }
        w.end("CoordGeom");
      }
      if (parts) {
        w.open("Parcels");
        w.closeStart();
        for (const auto& q : *p.parts) {
          w.open("Parcel");
          // Each part string serves as both the nested parcel's name and its pclRef.
          w.attr("name", q);
          w.attr("pclRef", q);
          w.closeEmpty();
        }
        w.end("Parcels");
      }
      if (p.titleRef) {
        w.open("Title");
        w.attr("name", *p.titleRef);
        w.closeEmpty();
      }
      w.end("Parcel");
    }
    w.end("Parcels");
  }
  w.out += "</LandXML>\n";
  // Moving the buffer out avoids copying the whole document on return.
  return std::move(w.out);
}

}  // namespace varnel::cadastre
