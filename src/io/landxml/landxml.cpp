/*
 * Reads LandXML text into points, linework and a summary of any alignment, reads a survey
 * fieldbook (instrument setups, backsights, raw observations and resection results) from the same
 * text, turns a parse into a job, and writes a job back out as LandXML. parseLandXML walks the
 * document twice: first every CgPoint, recorded by name in a Reader so that later Start, End and
 * Center elements with pntRef can resolve to them, then Parcels, PlanFeatures and the first
 * Alignment. Both readers scale lengths to metres from the Units element. landxmlToProject merges
 * line vertices into existing points through a rounded-coordinate key and attaches the survey's
 * point extras and fieldbook. projectToLandXML resolves heights and strings and hands them to
 * buildLandXML, which writes closed lines as Parcels and open ones as PlanFeatures grouped by
 * layer.
 */
#include "io/landxml/landxml.h"

#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include <algorithm>

#include "geom/angles.h"
#include "geom/arc.h"
#include "geom/units.h"
#include "io/common/import_job.h"
#include "io/common/text.h"
#include "io/csv/csv_text.h"
#include "io/dxf/writer.h"
#include "io/xml/xml.h"
#include "model/mix_bits.h"

namespace varnel {

namespace {

using pugi::xml_node;

// A position in metres, already multiplied by the reader's scale; z stays empty when the text
// gives no finite third number.
struct Pos {
  double n = 0, e = 0;
  OptNum z;
};

// "N E [Z]" by the leading-number rule; none for fewer than two numbers.
std::optional<Pos> readPosition(std::string_view text, double scale) {
  // Only the first three words count. A word without a leading number among the first two rejects
  // the position, while one in third place only leaves z unset: "12.5 30 x" gives N 12.5, E 30 and
  // no z, but "x 12.5 30" gives none.
  double v[3];
  int k = 0;
  bool bad = false;
  forEachWord(text, [&](std::string_view w) {
    if (k >= 3) return;
    const std::optional<double> x = readLeadingNumber(w);
    if (!x) {
      if (k < 2) bad = true;
      v[k++] = NAN;
      return;
    }
    v[k++] = *x * scale;
  });
  // Scaling can still overflow a huge value to infinity, so the first two numbers are checked for
  // finiteness after multiplying.
  if (bad || k < 2 || !std::isfinite(v[0]) || !std::isfinite(v[1])) return std::nullopt;
  Pos p{v[0], v[1], {}};
  if (k > 2 && std::isfinite(v[2])) p.z = v[2];
  return p;
}

// ASCII-only lowering: bytes outside A to Z, including every byte of a UTF-8 sequence, are copied
// unchanged.
std::string lower(std::string_view s) {
  std::string o(s);
  for (char& c : o)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return o;
}

// Plan distance only, per axis; heights are ignored, so a chain whose last vertex repeats the
// first at a different level still counts as closed.
bool near(const LandXmlVertex& a, const LandXmlVertex& b, double tol) {
  return std::abs(a.n - b.n) <= tol && std::abs(a.e - b.e) <= tol;
}

// Shared by both walks of parseLandXML: scale is set from Units and byName is filled by the
// CgPoint walk before any chain or alignment calls resolve.
struct Reader {
  double scale = 1.0;
  std::unordered_map<std::string, Pos> byName;  // the first CgPoint of each name, converted

  // A pntRef naming a known point wins and returns its stored, already scaled position; an unknown
  // or absent reference falls back to the element's own text, scaled here.
  std::optional<Pos> resolve(const xml_node& el) {
    const std::string_view ref = xml::attrText(el, "pntRef");
    if (!ref.empty()) {
      const auto it = byName.find(std::string(trimText(ref)));
      if (it != byName.end()) return it->second;
    }
    return readPosition(xml::text(el), scale);
  }

  // A CoordGeom chain; warnings go to `held`.
  bool chain(const xml_node& cg, ParsedLandXMLString& out, std::vector<std::string>& held) {
    // v holds vertices and b the bulge of each segment from v[i] to v[i+1]. addSeg stores a start
    // only for the first segment, so each later segment is taken to begin where the previous one
    // ended.
    std::vector<LandXmlVertex> v;
    std::vector<double> b;
    auto addSeg = [&](const LandXmlVertex& s, const LandXmlVertex& e, double bulge) {
      if (v.empty()) v.push_back(s);
      b.push_back(bulge);
      v.push_back(e);
    };
    for (xml_node c = cg.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      const std::string tag = lower(xml::localName(c));
      // Tags are lowered for comparison, so IrregularLine, Line and Curve match in any case. A 3D
      // point list is preferred; without one the 2D list is read two numbers per vertex.
      if (tag == "irregularline") {
        xml_node list = xml::childNoCase(c, "PntList3D");
        const int dim = list ? 3 : 2;
        if (!list) list = xml::childNoCase(c, "PntList2D");
        std::vector<double> nums;
        if (list) forEachWord(xml::text(list), [&](std::string_view w) {
            if (const auto x = readLeadingNumber(w)) nums.push_back(*x * scale);
          });
        std::vector<LandXmlVertex> pts;
        // The loop stops before an incomplete tail: seven numbers in a 3D list give two vertices
        // and drop the seventh.
        for (std::size_t i = 0; i + dim <= nums.size(); i += dim) {
          LandXmlVertex p{nums[i], nums[i + 1], {}};
          if (dim == 3) p.z = nums[i + 2];
          pts.push_back(p);
        }
        // A list with fewer than two vertices only skips this element; the rest of the chain is
        // still read.
        if (pts.size() < 2) {
          held.emplace_back("IrregularLine: fewer than 2 vertices \xE2\x80\x94 skipped");
          continue;
        }
        // Every consecutive pair becomes a straight segment with bulge 0.
        for (std::size_t i = 0; i + 1 < pts.size(); ++i) addSeg(pts[i], pts[i + 1], 0);
      } else if (tag == "line" || tag == "curve") {
        const xml_node st = xml::childNoCase(c, "Start"), en = xml::childNoCase(c, "End");
        const std::optional<Pos> s = st ? resolve(st) : std::nullopt;
        const std::optional<Pos> e = en ? resolve(en) : std::nullopt;
        // shown keeps the element's own spelling for the warning, while tag is the lowered form
        // used for matching.
        const std::string shown(xml::localName(c));
        if (!s || !e) {
          held.push_back(shown + ": unresolved Start/End \xE2\x80\x94 segment skipped");
          continue;
        }
        double bulge = 0;
        // rot counts as counter-clockwise only when it equals "ccw" in any case, so a missing rot
        // is read as clockwise. No Center, a failed arc or a non-positive radius leaves bulge 0,
        // and a non-finite bulge is forced to 0, so the curve is kept as a straight segment.
        if (tag == "curve") {
          const xml_node ce = xml::childNoCase(c, "Center");
          const std::optional<Pos> centre = ce ? resolve(ce) : std::nullopt;
          const bool ccw = xml::equalsNoCase(xml::attrText(c, "rot"), "ccw");
          std::optional<Arc> arc;
          if (centre)
            arc = arcFromCentreStartEnd({centre->n, centre->e}, {s->n, s->e}, {e->n, e->e}, ccw);
          if (!arc || !(arc->radius > 0)) held.emplace_back("curve: missing or degenerate Center \xE2\x80\x94 treated as straight");
          else bulge = bulgeFromArc(*arc);
          if (!std::isfinite(bulge)) bulge = 0;
        }
        addSeg({s->n, s->e, s->z}, {e->n, e->e, e->z}, bulge);
      }
    }
    // Afterwards bulges always match vertices in count. For A B C D A, five vertices and four
    // bulges become A B C D, closed, and the fourth bulge runs D to A. An open chain of k segments
    // gets a trailing 0 so its k+1 vertices carry k+1 bulges. Exactly two vertices never close.
    if (v.size() > 2 && near(v.back(), v.front(), 1e-6)) {
      v.pop_back();
      out.closed = true;
    } else if (!v.empty()) {
      b.push_back(0);
    }
    out.verts = std::move(v);
    out.bulges = std::move(b);
    // out is filled even on failure; the caller decides from the result whether to keep it.
    return out.verts.size() >= 2;
  }
};

// Colour and style are normalised by landxmlColour and landxmlLineStyle and are empty when
// unrecognised; weight is set only for a positive leading number.
void appearance(const xml_node& el, ParsedLandXMLString& s) {
  s.color = landxmlColour(xml::attrText(el, "lineColor"));
  s.style = landxmlLineStyle(xml::attrText(el, "lineStyle"));
  if (const auto w = readLeadingNumber(xml::attrText(el, "lineWidth")); w && *w > 0) s.weight = *w;
}

// Tests only for presence, so an attribute with an empty or unreadable value still counts.
bool hasAppearance(const xml_node& el) {
  return xml::attr(el, "lineColor") || xml::attr(el, "lineStyle") || xml::attr(el, "lineWidth");
}

// Strips a trailing underscore plus digits: "KERB_12" gives "KERB", "KERB12" and "123" stay as
// they are, and "_5" gives an empty layer.
std::string layerFromFeatureName(const std::string& name) {
  std::size_t end = name.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(name[end - 1]))) --end;
  if (end < name.size() && end > 0 && name[end - 1] == '_') return name.substr(0, end - 1);
  return name;
}

// Checks each element of the alignment's CoordGeom and counts what would be importable; no
// geometry is kept, only name, length and counts, which discardedByImport reports later.
void readAlignment(const xml_node& al, Reader& r, ParsedLandXML& out) {
  LandXmlAlignment a;
  a.name = std::string(xml::attrText(al, "name"));
  if (a.name.empty()) a.name = "ALIGN1";
  if (const auto len = readLeadingNumber(xml::attrText(al, "length")); len && std::isfinite(*len)) a.length = *len * r.scale;
  out.summary.alignmentName = a.name;
  out.summary.alignmentLen = a.length;
  if (const xml_node cg = xml::child(al, "CoordGeom")) {
    for (xml_node c = cg.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      const std::string_view tag = xml::localName(c);
      // Here element names are matched exactly as written, unlike chain, which ignores case.
      if (tag != "Line" && tag != "Curve" && tag != "Spiral") {
        out.warnings.push_back("Unsupported alignment element <" + std::string(tag) + "> \xE2\x80\x94 skipped");
        continue;
      }
      const xml_node st = xml::child(c, "Start"), en = xml::child(c, "End");
      const std::optional<Pos> s = st ? r.resolve(st) : std::nullopt;
      const std::optional<Pos> e = en ? r.resolve(en) : std::nullopt;
      if (!s || !e) {
        out.warnings.push_back("Alignment " + std::string(tag) + ": missing Start or End \xE2\x80\x94 skipped");
        continue;
      }
      if (tag == "Curve") {
        const xml_node ce = xml::child(c, "Center");
        const std::optional<Pos> centre = ce ? r.resolve(ce) : std::nullopt;
        const auto radius = readLeadingNumber(xml::attrText(c, "radius"));
        if (!centre || !radius || !(*radius > 0)) {
          out.warnings.emplace_back("Curve: missing Center or radius");
          continue;
        }
        // Tangents at start and end are perpendicular to the radii; parallel radii leave the PI at
        // infinity.
        const double ax = s->e - centre->e, ay = s->n - centre->n, bx = e->e - centre->e, by = e->n - centre->n;
        const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
        // The normalised cross product of the two radius vectors is the sine of the angle between
        // them. Centre at the origin, start at N 0 E 10 and end at N 10 E 0 give 100/100 = 1 and
        // the curve is kept; an end at N 0 E -10 gives 0 (a half circle) and the curve is dropped.
        if (!(la > 0) || !(lb > 0) || std::abs((ax * by - ay * bx) / (la * lb)) < 1e-9) {
          out.warnings.emplace_back("Curve: degenerate tangents (PI at infinity), dropped");
          continue;
        }
        ++out.summary.curvesImported;
      } else if (tag == "Spiral") {
        const xml_node pi = xml::child(c, "PI");
        const auto len = readLeadingNumber(xml::attrText(c, "length"));
        const auto rs = readLeadingNumber(xml::attrText(c, "radiusStart"));
        const auto re = readLeadingNumber(xml::attrText(c, "radiusEnd"));
        // One positive finite radius is enough, so a spiral from a tangent, with its other radius
        // absent or infinite, is accepted.
        const bool finiteR = (rs && std::isfinite(*rs) && *rs > 0) || (re && std::isfinite(*re) && *re > 0);
        if (!pi || !len || !(*len > 0) || !finiteR) {
          out.warnings.emplace_back("Spiral: missing PI, length or radius");
          continue;
        }
        ++out.summary.spiralsImported;
      }
      // Counts every accepted Line, Curve and Spiral; rejected ones only add warnings.
      ++out.summary.elementCount;
    }
  }
  // Each child of the first ProfAlign with at least two numeric words counts as a vertex of
  // intersection; a usable profile needs at least two.
  if (const xml_node prof = xml::descendant(al, "ProfAlign")) {
    std::size_t n = 0;
    for (xml_node c = prof.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      int k = 0;
      forEachWord(xml::text(c), [&](std::string_view w) { k += readLeadingNumber(w) ? 1 : 0; });
      if (k >= 2) ++n;
    }
    out.summary.vips = n;
    out.hasProfile = n >= 2;
  }
  out.alignment = a;
}

// Writes northing then easting, the order readPosition expects; z is added only when present and
// finite.
void appendPos(std::string& s, double n, double e, const OptNum& z) {
  dxf::appendNumText(s, n);
  s += ' ';
  dxf::appendNumText(s, e);
  if (z.has() && std::isfinite(z.value())) {
    s += ' ';
    dxf::appendNumText(s, z.value());
  }
}

}  // namespace

// Takes 0x, # or bare hex of 6 or 8 digits and keeps the first six, lowered: "0xFF8000" gives
// "#ff8000" and "#12345678" gives "#123456". Pure black returns empty, the same as no colour.
std::string landxmlColour(std::string_view t) {
  t = trimText(t);
  if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.remove_prefix(2);
  else if (!t.empty() && t[0] == '#') t.remove_prefix(1);
  if (t.size() != 6 && t.size() != 8) return {};
  for (char c : t)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
  const std::string rgb = lower(t.substr(0, 6));
  if (rgb == "000000") return {};
  return "#" + rgb;
}

// Maps the accepted spellings, in any case and with surrounding spaces trimmed, onto one canonical
// name each; any other word gives empty, meaning no style.
std::string landxmlLineStyle(std::string_view t) {
  const std::string s = lower(trimText(t));
  if (s == "solid" || s == "continuous") return "continuous";
  if (s == "dashed" || s == "dash") return "dashed";
  if (s == "dotted" || s == "dot") return "dotted";
  if (s == "hidden") return "hidden";
  if (s == "center" || s == "centre") return "center";
  if (s == "phantom") return "phantom";
  return {};
}

ParsedLandXML parseLandXML(std::string_view text) {
  ParsedLandXML out;
  xml::XmlDocument doc;
  xml::parseXml(text, doc);
  // On a parse failure the result holds only this one error, with no points, lines or warnings.
  if (doc.status != xml::XmlStatus::ok) {
    out.errors.emplace_back(doc.status == xml::XmlStatus::parserFailed ? "Could not parse XML" : "Malformed XML");
    return out;
  }
  Reader r;
  std::optional<LinearUnit> unit;
  // The first child of Units that carries linearUnit decides the scale. An unrecognised name warns
  // and keeps metres; no Units at all keeps metres with no warning.
  if (const xml_node units = xml::descendant(doc.doc, "Units")) {
    for (xml_node c = units.first_child(); c; c = c.next_sibling()) {
      const pugi::xml_attribute a = xml::attr(c, "linearUnit");
      if (!a) continue;
      unit = linearUnitFromName(a.value());
      if (!unit) out.warnings.push_back("Unrecognised linearUnit \"" + std::string(a.value()) + "\" \xE2\x80\x94 lengths read as metres");
      break;
    }
  }
  if (unit) r.scale = linearToMetres(*unit);

  // Points first (lines resolve their ends through them), in one walk.
  std::size_t index = 0, renamed = 0;
  // seen counts repeats per name for numbering; ids holds every id already given out, renamed ones
  // included, while byName holds only first occurrences.
  std::unordered_map<std::string, std::size_t> seen;  // name -> times met
  std::unordered_set<std::string> ids;
  std::vector<std::string> layerStack;
  // The callback returns true for elements it does not handle, so the walk goes on into them, and
  // false once a CgPoint is handled.
  xml::forEachElement(doc.doc, [&](const xml_node& e) {
    const std::string_view tag = xml::localName(e);
    if (tag != "CgPoint") return true;
    ++index;
    std::string name(trimText(xml::attrText(e, "name")));
    // index counts every CgPoint met, invalid ones included, so the third CgPoint, if unnamed,
    // becomes "IMP3".
    if (name.empty()) name = "IMP" + std::to_string(index);
    const std::optional<Pos> p = r.resolve(e);
    // A point whose pntRef and text both fail is dropped after a warning; its number in index is
    // still used up.
    if (!p) {
      out.warnings.push_back("CgPoint \"" + name + "\" has invalid coordinates");
      return false;
    }
    std::string layer;
    // The layer comes from the nearest enclosing CgPoints that has a non-blank name.
    for (xml_node a = e.parent(); a; a = a.parent())
      if (xml::localName(a) == "CgPoints" && !trimText(xml::attrText(a, "name")).empty()) {
        layer = std::string(trimText(xml::attrText(a, "name")));
        break;
      }
    Point pt;
    pt.n = p->n;
    pt.e = p->e;
    pt.z = p->z;
    // A code attribute wins whenever it exists, even when empty; desc is read only when code is
    // absent.
    std::string_view code = xml::attrText(e, "code");
    if (!xml::attr(e, "code")) code = xml::attrText(e, "desc");
    if (!trimText(code).empty()) pt.code = Str(trimText(code));
    if (!layer.empty()) pt.layer = Str(layer);
    const auto known = r.byName.find(name);
    // A repeated name within SAME_POINT_TOL of the first point of that name is dropped as the same
    // mark. Any other repeat is renamed from "-2" up, skipping ids in use: "A" met three times at
    // different places gives "A", "A-2" and "A-3". A renamed point is not in byName, so pntRef
    // still resolves to the first.
    if (known != r.byName.end() || ids.count(name)) {
      if (known != r.byName.end() && std::abs(known->second.n - p->n) <= SAME_POINT_TOL &&
          std::abs(known->second.e - p->e) <= SAME_POINT_TOL)
        return false;  // the same mark written twice
      std::string id;
      for (std::size_t k = ++seen[name] + 1;; ++k) {
        id = name + "-" + std::to_string(k);
        if (!ids.count(id) && !r.byName.count(id)) break;
      }
      ++renamed;
      pt.pt = Str(id);
      ids.insert(id);
      out.points.push_back(std::move(pt));
      return false;
    }
    // Only first occurrences go into byName, so references resolve to them.
    r.byName.emplace(name, *p);
    ids.insert(name);
    pt.pt = Str(name);
    out.points.push_back(std::move(pt));
    return false;
  });
  // One summary warning covers all renames instead of one per point.
  if (renamed)
    out.warnings.push_back(std::to_string(renamed) +
                           " CgPoint(s) repeat the name of another at a different position \xE2\x80\x94 kept as "
                           "\"{name}-2\", \"{name}-3\", ...");
  out.summary.points = out.points.size();

  // Linework and alignments.
  std::vector<ParsedLandXMLString> features;
  // PlanFeatures with a name and appearance attributes but no usable geometry; after the walk they
  // lend their appearance to a drawn feature of the same name.
  std::vector<std::pair<std::string, ParsedLandXMLString>> held;  // appearance-only features by name
  bool firstAlignment = true;
  xml::forEachElement(doc.doc, [&](const xml_node& e) {
    const std::string_view tag = xml::localName(e);
    // A Parcel without a direct CoordGeom returns true so that Parcels nested inside it are still
    // visited. Chain warnings are passed on whether or not the parcel is kept.
    if (tag == "Parcel") {
      const xml_node cg = xml::child(e, "CoordGeom");
      if (!cg) return true;  // nested parcels
      ParsedLandXMLString s;
      std::vector<std::string> w;
      s.parcel = true;
      s.name = std::string(trimText(xml::attrText(e, "name")));
      s.layer = std::string(trimText(xml::attrText(e, "class")));
      s.desc = std::string(trimText(xml::attrText(e, "desc")));
      appearance(e, s);
      if (r.chain(cg, s, w)) {
        out.strings.push_back(std::move(s));
        ++out.summary.parcelsImported;
      }
      out.warnings.insert(out.warnings.end(), w.begin(), w.end());
      return false;
    }
    if (tag == "PlanFeature") {
      ParsedLandXMLString s;
      std::vector<std::string> w;
      s.name = std::string(trimText(xml::attrText(e, "name")));
      const xml_node cg = xml::child(e, "CoordGeom");
      const bool ok = cg && r.chain(cg, s, w);
      if (!ok) {
        // A named feature with appearance but no geometry is held and its chain warnings are
        // discarded; any other failure passes its warnings on, plus a skip warning when it has a
        // name.
        if (!s.name.empty() && hasAppearance(e)) {
          ParsedLandXMLString a;
          appearance(e, a);
          held.emplace_back(s.name, std::move(a));
        } else {
          out.warnings.insert(out.warnings.end(), w.begin(), w.end());
          if (!s.name.empty())
            out.warnings.push_back("PlanFeature \"" + s.name + "\": no usable geometry \xE2\x80\x94 skipped");
        }
        return false;
      }
      out.warnings.insert(out.warnings.end(), w.begin(), w.end());
      s.desc = std::string(trimText(xml::attrText(e, "desc")));
      // The desc "user entered code", in any case, is cleared and so never becomes a line code.
      if (xml::equalsNoCase(s.desc, "user entered code")) s.desc.clear();
      const std::string parentName(trimText(xml::attrText(e.parent(), "name")));
      // The parent's name (such as an enclosing PlanFeatures group) gives the layer; without one
      // the feature name minus a trailing "_digits" is used.
      s.layer = !parentName.empty() ? parentName : layerFromFeatureName(s.name);
      appearance(e, s);
      out.strings.push_back(std::move(s));
      ++out.summary.planFeatures;
      return false;
    }
    // Every Alignment is counted but only the first is read; returning false keeps the walk out of
    // its children.
    if (tag == "Alignment") {
      ++out.summary.alignments;
      if (firstAlignment) readAlignment(e, r, out);
      firstAlignment = false;
      return false;
    }
    return true;
  });
  // Held appearance fills only what the first feature of its name lacks.
  for (auto& [name, a] : held) {
    // Each held entry goes to the first non-parcel string of its name and fills only empty fields;
    // later strings of that name stay as they are, and an entry matching no string is dropped.
    for (ParsedLandXMLString& s : out.strings) {
      if (s.parcel || s.name != name) continue;
      if (s.color.empty()) s.color = a.color;
      if (s.style.empty()) s.style = a.style;
      if (!s.weight.has()) s.weight = a.weight;
      break;
    }
  }
  // Non-metric files get this note on top of the silent conversion.
  if (unit && isNonMetric(*unit))
    out.warnings.push_back(std::string("LandXML declares ") + linearUnitLabel(*unit) +
                           " \xE2\x80\x94 all lengths converted to metres.");
  return out;
}

namespace {

// A purpose attribute's word: orientation, detail, or neither (decided by the control marks).
std::optional<bool> purposeIsOrientation(std::string_view word) {
  // Words are compared after trimming and without regard to case; an empty or unlisted word gives
  // none, and the caller then decides by whether the target is a control mark.
  static constexpr std::string_view orient[] = {"resection", "backsight", "back sight", "orientation",
                                                 "orient",    "setup",     "station",    "control"};
  static constexpr std::string_view detail[] = {"normal", "sideshot", "side shot", "detail", "topo", "measure"};
  word = trimText(word);
  for (std::string_view w : orient)
    if (xml::equalsNoCase(word, w)) return true;
  for (std::string_view w : detail)
    if (xml::equalsNoCase(word, w)) return false;
  return std::nullopt;
}

// One raw observation after conversion: angles in degrees, lengths in metres. hz is always set
// once stored, because readObservation drops observations without it.
struct SurveyObs {
  std::string target, purpose;
  OptNum hz, slope, horiz, zenith, targetHeight;
};
// circle is the horizontal reading to the backsight and azimuth its known bearing, both in
// degrees; point is the backsight mark's name.
struct SurveyBacksight {
  OptNum circle, azimuth;
  std::string point;
};
// The standard InstrumentSetup record, kept once per id and in file order, which sets the order of
// setups in the fieldbook.
struct SurveySetupStd {
  std::string id, station, method;
  OptNum hi, orientationAzimuth;
};
// Data from a record matched to a setup by equal id: the first non-empty method and the first
// solution with any content are kept.
struct SurveyVendor {
  std::string method;
  std::optional<survey::SetupSolution> solution;
  bool knownBacksight = false;
};

}  // namespace

LandXmlSurvey parseLandXmlSurvey(std::string_view text) {
  LandXmlSurvey out;
  xml::XmlDocument doc;
  xml::parseXml(text, doc);
  // A parse failure returns an empty survey with no warning; parseLandXML reports the error.
  if (doc.status != xml::XmlStatus::ok) return out;

  // Lengths in the declared unit are converted here: a fieldbook in feet beside coordinates the
  // general reader already turned into metres would put every reduced point in the wrong place.
  double toM = 1.0;
  // The linear and angular units are both read from the first Units child carrying linearUnit.
  // Unrecognised names leave metres and degrees without warning, since parseLandXML already warns.
  AngleUnit angles = AngleUnit::degree;
  if (const xml_node units = xml::descendant(doc.doc, "Units")) {
    for (xml_node c = units.first_child(); c; c = c.next_sibling()) {
      if (!xml::attr(c, "linearUnit")) continue;
      if (const auto u = linearUnitFromName(xml::attrText(c, "linearUnit"))) toM = linearToMetres(*u);
      if (const auto a = angleUnitFromName(xml::attrText(c, "angularUnit"))) angles = *a;
      break;
    }
  }
  // An attribute that is absent, has no leading number or is not finite gives an empty value.
  auto number = [](const xml_node& e, std::string_view name) -> OptNum {
    const pugi::xml_attribute a = xml::attr(e, name);
    if (!a) return {};
    const auto v = readLeadingNumber(a.value());
    if (!v || !std::isfinite(*v)) return {};
    return *v;
  };
  auto length = [&](const xml_node& e, std::string_view name) -> OptNum {
    const OptNum v = number(e, name);
    return v.has() ? OptNum(v.value() * toM) : v;
  };
  // Converted to degrees from the declared angular unit; a non-finite result gives an empty value.
  auto angle = [&](const xml_node& e, std::string_view name) -> OptNum {
    const OptNum v = number(e, name);
    if (!v.has()) return v;
    const double d = toDegrees(v.value(), angles);
    return std::isfinite(d) ? OptNum(d) : OptNum();
  };
  // Prefers pntRef, then name, both trimmed.
  auto pointRef = [](const xml_node& e) {
    std::string_view s = trimText(xml::attrText(e, "pntRef"));
    if (s.empty()) s = trimText(xml::attrText(e, "name"));
    return std::string(s);
  };

  // Code for each CgPoint name: try_emplace keeps the first, taking the code attribute when
  // present and desc otherwise.
  std::unordered_map<std::string, std::string> cgCodes;
  std::vector<SurveySetupStd> stdSetups;
  std::unordered_set<std::string> stdIds;
  std::unordered_map<std::string, SurveyVendor> vendor;
  std::unordered_map<std::string, std::vector<SurveyBacksight>> backsights;
  std::unordered_map<std::string, std::vector<SurveyObs>> observations;
  // Observations that cannot be placed: those missing a setup, target or horizontal angle here,
  // plus, later, those naming a setup absent from the file.
  std::size_t orphans = 0;
  bool instrument = false;

  auto readObservation = [&](const xml_node& e, std::string_view groupSetup) {
    // An observation's own setupID overrides the one its group passed down.
    std::string_view setup = trimText(xml::attrText(e, "setupID"));
    if (setup.empty()) setup = groupSetup;
    SurveyObs o;
    if (const xml_node t = xml::child(e, "TargetPoint")) {
      o.target = pointRef(t);
      // Some field programs name the target only in desc; without it their whole book is lost.
      if (o.target.empty()) o.target = std::string(trimText(xml::attrText(t, "desc")));
    }
    o.hz = angle(e, "horizAngle");
    // Without a setup, a target and a horizontal angle there is nothing to reduce, so the
    // observation is only counted.
    if (setup.empty() || o.target.empty() || !o.hz.has()) {
      ++orphans;
      return;
    }
    o.slope = length(e, "slopeDistance");
    o.horiz = length(e, "horizDistance");
    o.zenith = angle(e, "zenithAngle");
    o.targetHeight = length(e, "targetHeight");
    o.purpose = std::string(xml::attrText(e, "purpose"));
    observations[std::string(setup)].push_back(std::move(o));
  };
  auto readBacksight = [&](const xml_node& e, std::string_view groupSetup) {
    std::string_view setup = trimText(xml::attrText(e, "setupID"));
    if (setup.empty()) setup = groupSetup;
    // A backsight with no setup is dropped without being counted.
    if (setup.empty()) return;
    SurveyBacksight b;
    b.circle = angle(e, "circle");
    b.azimuth = angle(e, "azimuth");
    if (const xml_node p = xml::child(e, "BacksightPoint")) b.point = pointRef(p);
    backsights[std::string(setup)].push_back(std::move(b));
  };
  auto readVendor = [&](const xml_node& e, const std::string& id) {
    SurveyVendor& v = vendor[id];
    std::string_view m = trimText(xml::attrText(e, "tpsSetupMethod"));
    if (m.empty()) m = trimText(xml::attrText(e, "setupMethod"));
    if (!m.empty() && v.method.empty()) v.method = std::string(m);
    survey::SetupSolution sol;
    bool any = false;
    // Each BacksightResults with a non-blank id becomes one residual and its children are skipped.
    // Orientation and station results add standard deviations and count only when one is present;
    // a ResectionResults holding only a type gives no solution.
    if (const xml_node r = xml::descendant(e, "ResectionResults")) {
      sol.kind = "resection";
      sol.type = std::string(trimText(xml::attrText(r, "resectionType")));
      xml::forEachElement(r, [&](const xml_node& c) {
        const std::string_view tag = xml::localName(c);
        if (tag == "BacksightResults" && !trimText(xml::attrText(c, "id")).empty()) {
          survey::SetupResidual res;
          res.point = std::string(trimText(xml::attrText(c, "id")));
          res.useKind = std::string(trimText(xml::attrText(c, "useKind")));
          res.deltaHz = angle(c, "deltaHz");
          res.deltaHzDist = length(c, "deltaHzDist");
          res.deltaHgt = length(c, "deltaHgt");
          res.deltaSlopeDist = length(c, "deltaSlopeDist");
          sol.residuals.push_back(std::move(res));
          any = true;
          return false;
        }
        if (tag == "OrientationResults") {
          sol.stdDevOrientation = angle(c, "stdDevHzOrientation");
          sol.orientationCorrection = angle(c, "orientationCorrection");
          any = any || sol.stdDevOrientation.has();
        } else if (tag == "StationResults") {
          sol.stdDevNorth = length(c, "stdDevNorth");
          sol.stdDevEast = length(c, "stdDevEast");
          sol.stdDevHeight = length(c, "stdDevHgt");
          any = any || sol.stdDevNorth.has() || sol.stdDevEast.has() || sol.stdDevHeight.has();
        }
        return true;
      });
      // A type given as an element's text is used when the attribute is missing.
      if (sol.type.empty())
        if (const xml_node t = xml::descendant(r, "ResectionType")) sol.type = std::string(trimText(xml::text(t)));
    } else if (const xml_node k = xml::descendant(e, "KnownBacksightResults")) {
      sol.kind = "knownBacksight";
      survey::SetupResidual res;
      xml::forEachElement(k, [&](const xml_node& c) {
        if (!res.deltaHzDist.has()) res.deltaHzDist = length(c, "deltaHzDist");
        if (!res.deltaHgt.has()) res.deltaHgt = length(c, "deltaHgt");
        if (!res.deltaSlopeDist.has()) res.deltaSlopeDist = length(c, "deltaSlopeDist");
        return true;
      });
      if (res.deltaHzDist.has() || res.deltaHgt.has() || res.deltaSlopeDist.has()) {
        sol.residuals.push_back(std::move(res));
        any = true;
        v.knownBacksight = true;
      }
    }
    // A vendor record adds a solution only when it had content and none was stored before.
    if (any && !v.solution) v.solution = std::move(sol);
  };

  xml::forEachElement(doc.doc, [&](const xml_node& e) {
    const std::string_view tag = xml::localName(e);
    // CgPoints feed only the code lookup here; their coordinates come from parseLandXML.
    if (tag == "CgPoint") {
      const std::string name(trimText(xml::attrText(e, "name")));
      if (!name.empty()) {
        std::string_view code = xml::attr(e, "code") ? xml::attrText(e, "code") : xml::attrText(e, "desc");
        cgCodes.try_emplace(name, trimText(code));
      }
      return false;
    }
    // Code, colour and CQPos sigma (converted to metres, negatives ignored) are stored under the
    // trimmed uniqueID only when at least one is set; emplace keeps the first for an id.
    if (tag == "Point" && xml::attr(e, "uniqueID")) {
      const std::string id(xml::attrText(e, "uniqueID"));
      LandXmlPointExtra x;
      if (const xml_node pc = xml::child(e, "PointCode")) {
        x.code = std::string(trimText(xml::attrText(pc, "code")));
        x.color = landxmlColour(xml::attrText(pc, "color"));
      }
      if (const xml_node q = xml::child(e, "PointQuality"))
        if (const auto s = readLeadingNumber(xml::attrText(q, "CQPos")); s && std::isfinite(*s) && *s >= 0)
          x.sigma = *s * toM;
      if (!x.code.empty() || !x.color.empty() || x.sigma.has()) out.pointExtras.emplace(std::string(trimText(id)), x);
      return true;
    }
    // Returning true lets observations nested inside a setup be reached. The station falls back to
    // InstrumentPoint's pntRef when stationName is blank.
    if (tag == "InstrumentSetup" && xml::attr(e, "id")) {
      const std::string id(trimText(xml::attrText(e, "id")));
      if (!id.empty() && stdIds.insert(id).second) {
        SurveySetupStd s;
        s.id = id;
        s.station = std::string(trimText(xml::attrText(e, "stationName")));
        if (s.station.empty())
          if (const xml_node ip = xml::child(e, "InstrumentPoint")) s.station = std::string(trimText(xml::attrText(ip, "pntRef")));
        s.hi = length(e, "instrumentHeight");
        std::string_view m = trimText(xml::attrText(e, "tpsSetupMethod"));
        if (m.empty()) m = trimText(xml::attrText(e, "setupMethod"));
        s.method = std::string(m);
        s.orientationAzimuth = angle(e, "orientationAzimuth");
        stdSetups.push_back(std::move(s));
      }
      return true;
    }
    // Any element with a uniqueID that carries a setup method or results is read as a vendor
    // record for the setup of the same id. Points with a uniqueID were handled above and never get
    // here.
    if (xml::attr(e, "uniqueID") &&
        (xml::attr(e, "tpsSetupMethod") || xml::attr(e, "setupMethod") || xml::descendant(e, "ResectionResults") ||
         xml::descendant(e, "KnownBacksightResults"))) {
      readVendor(e, std::string(trimText(xml::attrText(e, "uniqueID"))));
      return false;
    }
    if (tag == "ObservationGroup") {
      // A group names its setup once (or through its backsight) for the observations inside.
      std::string groupSetup(trimText(xml::attrText(e, "setupID")));
      if (groupSetup.empty())
        if (const xml_node b = xml::child(e, "Backsight")) groupSetup = std::string(trimText(xml::attrText(b, "setupID")));
      xml::forEachElement(e, [&](const xml_node& c) {
        const std::string_view t = xml::localName(c);
        // The comma expressions read the element and then return false so that it is not walked
        // into again.
        if (t == "RawObservation") return readObservation(c, groupSetup), false;
        if (t == "Backsight") return readBacksight(c, groupSetup), false;
        return true;
      });
      return false;
    }
    // Loose observations and backsights outside a group rely on their own setupID.
    if (tag == "RawObservation") return readObservation(e, {}), false;
    if (tag == "Backsight") return readBacksight(e, {}), false;
    // Only the first InstrumentDetails is used: manufacturer, model and "s/n" plus serial, joined
    // by single spaces with blank parts left out.
    if (tag == "InstrumentDetails" && !instrument) {
      instrument = true;
      std::string s;
      auto add = [&](std::string_view part) {
        part = trimText(part);
        if (part.empty()) return;
        if (!s.empty()) s += ' ';
        s += part;
      };
      add(xml::attrText(e, "manufacturer"));
      add(xml::attrText(e, "model"));
      if (!trimText(xml::attrText(e, "serialNumber")).empty())
        add("s/n " + std::string(trimText(xml::attrText(e, "serialNumber"))));
      out.instrument = s;
    }
    return true;
  });

  std::size_t placed = 0;
  for (const SurveySetupStd& st : stdSetups) {
    const auto obsIt = observations.find(st.id);
    if (obsIt == observations.end() || obsIt->second.empty()) continue;
    std::vector<SurveyObs>& obs = obsIt->second;
    // These observations are erased so that they are warned about here and not counted again as
    // orphans.
    if (st.station.empty()) {
      out.warnings.push_back("Instrument setup " + st.id + " names no station \xE2\x80\x94 its " +
                             std::to_string(obs.size()) + " observation(s) were not imported.");
      observations.erase(obsIt);
      continue;
    }
    survey::RawSetup s;
    s.station = st.station;
    s.hi = st.hi;
    const auto vIt = vendor.find(st.id);
    // The standard setup's method wins; the vendor record's method is the fallback.
    s.method = !st.method.empty() ? st.method : (vIt != vendor.end() ? vIt->second.method : std::string());
    const auto bIt = backsights.find(st.id);
    if (bIt != backsights.end()) {
      // Control points are the distinct backsight marks, in the order first met.
      for (const SurveyBacksight& b : bIt->second)
        if (!b.point.empty() && std::find(s.controlPoints.begin(), s.controlPoints.end(), b.point) == s.controlPoints.end())
          s.controlPoints.push_back(b.point);
      const SurveyBacksight& first = bIt->second.front();
      // The first backsight decides the orientation: azimuth minus circle, so azimuth 120 with
      // circle 20 gives 100. With a mark and a circle but no azimuth, orientation is left for
      // reduction.
      if (first.azimuth.has() && first.circle.has()) {
        s.orientation = normaliseBearing(first.azimuth.value() - first.circle.value());
      } else if (!first.point.empty() && first.circle.has()) {
        // No azimuth in the file: orient on the mark itself when the book is reduced.
        s.backsight = first.point;
        s.backsightCircle = normaliseBearing(first.circle.value());
      }
    }
    // The setup's own orientationAzimuth is used only when no backsight gave an orientation or a
    // mark.
    if (!s.orientation.has() && s.backsight.empty() && st.orientationAzimuth.has())
      s.orientation = normaliseBearing(st.orientationAzimuth.value());
    if (vIt != vendor.end() && vIt->second.solution) {
      s.setupSolution = vIt->second.solution;
      // The known-backsight residual gets the first control point's name, or "backsight" when
      // there is none.
      if (vIt->second.knownBacksight && !s.setupSolution->residuals.empty())
        s.setupSolution->residuals.front().point = s.controlPoints.empty() ? "backsight" : s.controlPoints.front();
    }
    // A target is a control mark when it equals one or is one followed by '@': control "CP1"
    // matches "CP1@2" but not "CP10".
    auto isControl = [&](const std::string& target) {
      for (const std::string& c : s.controlPoints)
        if (target == c || (target.size() > c.size() && target.compare(0, c.size(), c) == 0 && target[c.size()] == '@'))
          return true;
      return false;
    };
    for (SurveyObs& o : obs) {
      survey::RawShot shot;
      shot.target = o.target;
      // A non-empty CgPoint code wins; otherwise the Point extras code is used, which may itself
      // be empty.
      if (const auto c = cgCodes.find(o.target); c != cgCodes.end() && !c->second.empty()) shot.code = c->second;
      else if (const auto x = out.pointExtras.find(o.target); x != out.pointExtras.end()) shot.code = x->second.code;
      shot.hdir = normaliseBearing(o.hz.value());
      shot.slope = o.slope;
      shot.horiz = o.horiz;
      shot.zenith = o.zenith;
      shot.targetHeight = o.targetHeight;
      const std::optional<bool> p = purposeIsOrientation(o.purpose);
      // A recognised purpose word decides; otherwise shots at control marks count as orientation
      // and all others as detail.
      shot.purpose = p.value_or(isControl(o.target)) ? "orientation" : "detail";
      s.shots.push_back(std::move(shot));
    }
    placed += s.shots.size();
    out.fieldbook.setups.push_back(std::move(s));
    observations.erase(obsIt);
  }
  // Observations naming a setup that is not in the file cannot be placed either.
  for (const auto& [id, obs] : observations) orphans += obs.size();
  // The orphan warning appears only when nothing at all was placed.
  if (orphans && !placed)
    out.warnings.push_back(std::to_string(orphans) +
                           " observation(s) name no instrument setup and could not be placed in a fieldbook.");
  out.observations = placed;
  out.setups = out.fieldbook.setups.size();
  return out;
}

// Builds the notes for an alignment and a profile that were read but not kept. With 4 elements, 2
// curves and length 125.5 the parts read "4 element(s), 2 circular curve(s), length 125.500 m".
std::vector<std::string> discardedByImport(const ParsedLandXML& p) {
  std::vector<std::string> out;
  if (p.alignment) {
    std::string parts;
    auto part = [&](std::size_t n, const char* what) {
      if (!n) return;
      if (!parts.empty()) parts += ", ";
      parts += std::to_string(n) + " " + what;
    };
    part(p.summary.elementCount, "element(s)");
    part(p.summary.curvesImported, "circular curve(s)");
    part(p.summary.spiralsImported, "transition/clothoid(s)");
    std::string s = "Horizontal alignment \xE2\x80\x9C" + p.alignment->name + "\xE2\x80\x9D was READ BUT NOT IMPORTED: " + parts;
    if (p.alignment->length > 0) {
      s += ", length ";
      appendFixedText(s, p.alignment->length, 3);
      s += " m";
    }
    if (p.summary.alignments > 1)
      s += " (and " + std::to_string(p.summary.alignments - 1) + " further alignment(s) in the file)";
    s += ". Varnel has no alignment entity yet, so the centreline is not in this job \xE2\x80\x94 the points and "
         "linework around it are. Keep the source file.";
    out.push_back(std::move(s));
  }
  if (p.hasProfile)
    out.push_back("The alignment's vertical profile was READ BUT NOT IMPORTED: " + std::to_string(p.summary.vips) +
                  " vertex/vertices of intersection. Design levels along the centreline are not in this job.");
  return out;
}

Project landxmlToProject(const ParsedLandXML& parsed, std::string_view jobName,
                         const std::map<std::string, std::string>& fallbackCodes, const LandXmlSurvey* survey,
                         const Clock& clock) {
  std::vector<Point> points;
  points.reserve(parsed.points.size());
  // Hashes the pair of rounded coordinates by combining them and mixing the bits with mixBits.
  struct KeyHash {
    std::size_t operator()(const std::pair<long long, long long>& k) const {
      return static_cast<std::size_t>(mixBits(static_cast<std::uint64_t>(k.first) * 0x9E3779B97F4A7C15ULL ^
                                              static_cast<std::uint64_t>(k.second)));
    }
  };
  std::unordered_map<std::pair<long long, long long>, Str, KeyHash> byKey;
  // Each coordinate is rounded to a whole multiple of SAME_POINT_TOL, so points share a key only
  // when both round to the same cell: with tolerance t, n = 0.4t and 0.6t give keys 0 and 1.
  auto key = [](double n, double e) {
    return std::pair<long long, long long>(std::llround(n / SAME_POINT_TOL), std::llround(e / SAME_POINT_TOL));
  };
  std::unordered_set<std::string> ids;
  for (const Point& src : parsed.points) {
    // Points that are not finite or lie beyond 1e12 in either axis are left out of the job.
    if (!std::isfinite(src.n) || !std::isfinite(src.e) || std::abs(src.n) > 1e12 || std::abs(src.e) > 1e12) continue;
    Point p = src;
    const std::string name = p.pt.str();
    // A missing or blank code is filled from fallbackCodes by point name.
    if (!p.code.has() || trimText(p.code.view()).empty()) {
      const auto it = fallbackCodes.find(name);
      if (it != fallbackCodes.end() && !it->second.empty()) p.code = Str(it->second);
    }
    // The survey's sigma always replaces the point's; colour and code only fill blanks.
    if (survey) {
      const auto x = survey->pointExtras.find(name);
      if (x != survey->pointExtras.end()) {
        if (x->second.sigma.has()) p.sigma = x->second.sigma;
        if (!p.color.has() && !x->second.color.empty()) p.color = Str(x->second.color);
        if ((!p.code.has() || p.code.view().empty()) && !x->second.code.empty()) p.code = Str(x->second.code);
      }
    }
    // emplace keeps the first point at a key, so a vertex snaps to the earliest point in its cell.
    byKey.emplace(key(p.n, p.e), p.pt);
    ids.insert(name);
    points.push_back(std::move(p));
  }
  std::vector<SurveyString> lines;
  std::unordered_set<std::string> lineIds;
  std::size_t nextV = 0, unnamed = 0;
  for (const ParsedLandXMLString& s : parsed.strings) {
    if (s.verts.size() < 2) continue;
    SurveyString line;
    line.pts.reserve(s.verts.size());
    for (const LandXmlVertex& v : s.verts) {
      // Vertices that are out of range are skipped, which shortens the line.
      if (!std::isfinite(v.n) || !std::isfinite(v.e) || std::abs(v.n) > 1e12 || std::abs(v.e) > 1e12) continue;
      const auto k = key(v.n, v.e);
      const auto it = byKey.find(k);
      if (it != byKey.end()) {
        line.pts.push_back(it->second);
        continue;
      }
      // New vertex points are named "V1", "V2" and so on, skipping names in use, take the string's
      // layer, and go into byKey so later strings reuse them.
      std::string id;
      do id = "V" + std::to_string(++nextV);
      while (ids.count(id));
      ids.insert(id);
      Point p;
      p.pt = Str(id);
      p.n = v.n;
      p.e = v.e;
      p.z = v.z;
      if (!s.layer.empty()) p.layer = Str(s.layer);
      byKey.emplace(k, p.pt);
      line.pts.push_back(p.pt);
      points.push_back(std::move(p));
    }
    // A line left with fewer than two points is dropped; vertex points it already created remain
    // in the job.
    if (line.pts.size() < 2) continue;
    // The line id comes from the trimmed name, made unique against every earlier line, with
    // unnamed ones numbered through a counter shared across strings.
    line.id = Str(uniqueLineId(std::string(trimText(s.name)), lineIds, "S", unnamed));
    line.closed = s.closed;
    if (!s.layer.empty()) line.layer = Str(s.layer);
    if (!s.desc.empty()) line.code = Str(s.desc);
    if (!s.color.empty()) line.color = Str(s.color);
    if (!s.style.empty()) line.style = Str(s.style);
    if (s.weight.has()) line.weight = s.weight;
    // Bulges index by vertex position, so arcs are kept only when no vertex was skipped; otherwise
    // the line is all straight.
    if (line.pts.size() == s.verts.size()) line.arcs = arcsFromBulges(s.bulges);
    lines.push_back(std::move(line));
  }
  Project job = newImportedJob(jobName, std::move(points), std::move(lines), "import:landxml:points", clock);
  // Setups are copied so that those with no source can take the job name without changing the
  // survey.
  if (survey && !survey->fieldbook.setups.empty()) {
    survey::RawFieldbook book = survey->fieldbook;
    for (survey::RawSetup& s : book.setups)
      if (!s.source) s.source = std::string(jobName);
    job.rawFieldbook = survey::writeFieldbook(book);
  }
  return job;
}

std::string buildLandXML(const std::vector<Point>& points, const std::vector<ParsedLandXMLString>& lines,
                         std::string_view projectName, std::string_view applicationName, const Clock& clock) {
  // The date and time attributes are cut from fixed positions: the first ten characters and the
  // eight from position 11.
  const std::string ts = isoTimestamp(clock.nowMs());  // YYYY-MM-DDTHH:MM:SS...
  std::string s;
  s.reserve(1024 + points.size() * 80 + lines.size() * 300);
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<LandXML xmlns=\"http://www.landxml.org/schema/LandXML-1.2\" "
       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
       "xsi:schemaLocation=\"http://www.landxml.org/schema/LandXML-1.2 "
       "http://www.landxml.org/schema/LandXML-1.2/LandXML-1.2.xsd\" date=\"" +
       ts.substr(0, 10) + "\" time=\"" + ts.substr(11, 8) +
       "\" version=\"1.2\" language=\"English\" readOnly=\"false\">\n"
       "  <Units><Metric areaUnit=\"squareMeter\" linearUnit=\"meter\" volumeUnit=\"cubicMeter\" "
       "temperatureUnit=\"celsius\" pressureUnit=\"HPA\" angularUnit=\"decimal degrees\" "
       "directionUnit=\"decimal degrees\"/></Units>\n  <Project name=\"";
  // An empty project name is written as "Varnel".
  xml::appendEscaped(s, projectName.empty() ? std::string_view("Varnel") : projectName);
  s += "\"/>\n  <Application name=\"";
  xml::appendEscaped(s, applicationName);
  s += "\" version=\"1.0\"/>\n";

  // Points grouped by layer, groups in order of first appearance.
  std::vector<std::string> order;
  std::unordered_map<std::string, std::vector<const Point*>> groups;
  // Points that are not finite are left out; points are grouped by layer, and the empty layer
  // gives a CgPoints with no name.
  for (const Point& p : points) {
    if (!std::isfinite(p.n) || !std::isfinite(p.e)) continue;
    const std::string layer = p.layer.str();
    auto [it, fresh] = groups.try_emplace(layer);
    if (fresh) order.push_back(layer);
    it->second.push_back(&p);
  }
  for (const std::string& layer : order) {
    s += "  <CgPoints";
    if (!layer.empty()) {
      s += " name=\"";
      xml::appendEscaped(s, layer);
      s += '"';
    }
    s += ">\n";
    for (const Point* p : groups[layer]) {
      s += "    <CgPoint name=\"";
      xml::appendEscaped(s, p->pt.view());
      s += '"';
      if (p->code.has() && !p->code.view().empty()) {
        s += " code=\"";
        xml::appendEscaped(s, p->code.view());
        s += '"';
      }
      s += '>';
      appendPos(s, p->n, p->e, pointZ(*p));
      s += "</CgPoint>\n";
    }
    s += "  </CgPoints>\n";
  }

  // Colour is written only in "#rrggbb" form, as 0x plus lowercase hex, the form landxmlColour
  // reads back: "#ff8000" becomes "0xff8000" and returns as "#ff8000".
  auto attrs = [&](const ParsedLandXMLString& l) {
    if (!trimText(l.desc).empty()) {
      s += " desc=\"";
      xml::appendEscaped(s, l.desc);
      s += '"';
    }
    if (l.color.size() == 7 && l.color[0] == '#') s += " lineColor=\"0x" + lower(l.color.substr(1)) + "\"";
    if (!l.style.empty()) {
      s += " lineStyle=\"";
      xml::appendEscaped(s, l.style);
      s += '"';
    }
    if (l.weight.has() && l.weight.value() > 0) {
      s += " lineWidth=\"";
      dxf::appendNumText(s, l.weight.value());
      s += '"';
    }
  };
  // An open line of n vertices has n-1 segments and a closed one n, the last wrapping to vertex 0:
  // a closed triangle gives three, the third from v[2] back to v[0]. A missing bulge counts as 0,
  // and a bulge that gives no arc is written as a Line.
  auto coordGeom = [&](const ParsedLandXMLString& l, const char* indent) {
    s += indent;
    s += "<CoordGeom>\n";
    const std::size_t n = l.verts.size();
    const std::size_t segs = l.closed ? n : n - 1;
    for (std::size_t i = 0; i < segs; ++i) {
      const LandXmlVertex& a = l.verts[i];
      const LandXmlVertex& b = l.verts[(i + 1) % n];
      const double bulge = i < l.bulges.size() ? l.bulges[i] : 0.0;
      const std::optional<Arc> arc = bulge != 0 && std::isfinite(bulge)
                                         ? arcFromBulge({a.n, a.e}, {b.n, b.e}, bulge)
                                         : std::nullopt;
      s += indent;
      if (arc) {
        s += "  <Curve length=\"";
        dxf::appendNumText(s, arcLength(*arc));
        s += "\" radius=\"";
        dxf::appendNumText(s, arc->radius);
        s += arc->ccw ? "\" rot=\"ccw\"><Start>" : "\" rot=\"cw\"><Start>";
        appendPos(s, a.n, a.e, a.z);
        s += "</Start><Center>";
        appendPos(s, arc->centre.n, arc->centre.e, {});
        s += "</Center><End>";
        appendPos(s, b.n, b.e, b.z);
        s += "</End></Curve>\n";
      } else {
        s += "  <Line length=\"";
        dxf::appendNumText(s, std::hypot(b.n - a.n, b.e - a.e));
        s += "\"><Start>";
        appendPos(s, a.n, a.e, a.z);
        s += "</Start><End>";
        appendPos(s, b.n, b.e, b.z);
        s += "</End></Line>\n";
      }
    }
    s += indent;
    s += "</CoordGeom>\n";
  };

  // Closed lines are parcels, whatever their vertex count (a two-vertex closed line is a donut of
  // two arcs); they carry their code and appearance like plan features.
  std::size_t parcelNo = 0, featureNo = 0;
  bool anyParcel = false;
  // parcelNo counts every parcel written, so an unnamed one is named by its place among all
  // parcels: PARCEL3 is the third even when the first two have names. class carries the layer,
  // possibly empty.
  for (const ParsedLandXMLString& l : lines) {
    if (!l.closed || l.verts.size() < 2) continue;
    if (!anyParcel) s += "  <Parcels>\n";
    anyParcel = true;
    s += "    <Parcel name=\"";
    ++parcelNo;
    xml::appendEscaped(s, l.name.empty() ? "PARCEL" + std::to_string(parcelNo) : l.name);
    s += "\" class=\"";
    xml::appendEscaped(s, l.layer);
    s += '"';
    attrs(l);
    s += ">\n";
    coordGeom(l, "      ");
    s += "    </Parcel>\n";
  }
  if (anyParcel) s += "  </Parcels>\n";
  // Open lines are grouped by layer in order of first appearance; FEATURE numbers run across all
  // groups in output order.
  std::vector<std::string> layerOrder;
  std::unordered_map<std::string, std::vector<const ParsedLandXMLString*>> byLayer;
  for (const ParsedLandXMLString& l : lines) {
    if (l.closed || l.verts.size() < 2) continue;
    auto [it, fresh] = byLayer.try_emplace(l.layer);
    if (fresh) layerOrder.push_back(l.layer);
    it->second.push_back(&l);
  }
  for (const std::string& layer : layerOrder) {
    s += "  <PlanFeatures";
    if (!layer.empty()) {
      s += " name=\"";
      xml::appendEscaped(s, layer);
      s += '"';
    }
    s += ">\n";
    for (const ParsedLandXMLString* l : byLayer[layer]) {
      ++featureNo;
      s += "    <PlanFeature name=\"";
      xml::appendEscaped(s, l->name.empty() ? "FEATURE" + std::to_string(featureNo) : l->name);
      s += '"';
      attrs(*l);
      s += ">\n";
      coordGeom(*l, "      ");
      s += "    </PlanFeature>\n";
    }
    s += "  </PlanFeatures>\n";
  }
  s += "</LandXML>";
  return s;
}

LandXmlExport projectToLandXML(const Project& job, const Clock& clock) {
  LandXmlExport out;
  // Heights are resolved per layer first, so that vertices and points carry the levels the job
  // shows.
  const PVec<Point> pts = resolveHeights(job.points, job.layers);
  std::vector<Point> points;
  points.reserve(pts.size());
  pts.forEach([&](const Point& p) { points.push_back(p); });
  std::vector<ParsedLandXMLString> lines;
  for (const ResolvedString& r : resolveStrings(pts, job.strings, false)) {
    // Strings resolved as circles cannot be written here and are only counted; strings with fewer
    // than two vertices are dropped without a count.
    if (r.radius) {
      ++out.circlesLeftOut;
      continue;
    }
    if (r.vertices.size() < 2) continue;
    // r.index points back to the source string for its name, code and appearance.
    const SurveyString& src = job.strings[r.index];
    ParsedLandXMLString l;
    l.name = src.id.str();
    l.layer = src.layer.str();
    l.desc = src.code.str();
    l.color = src.color.str();
    l.style = src.style.str();
    l.weight = src.weight;
    l.closed = r.closed;
    for (const ResolvedVertex& v : r.vertices) l.verts.push_back({v.n, v.e, v.z});
    if (r.bulges) l.bulges = *r.bulges;
    // The closed flag decides whether buildLandXML writes the line as a Parcel or a PlanFeature,
    // and these counts follow the same split.
    if (l.closed) ++out.parcels;
    else ++out.features;
    lines.push_back(std::move(l));
  }
  out.text = buildLandXML(points, lines, job.name.view(), "Varnel", clock);
  return out;
}

}  // namespace varnel
