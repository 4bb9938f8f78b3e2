// The plan reader: one document-order walk, then the cross references (setups, curve centres,
// reduced positions) resolved once every element has been seen, so their order in the file does not
// matter.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>

#include "cadastre/cif_landxml.h"
#include "cadastre/name_index.h"
#include "cadastre/text.h"
#include "cadastre/xml_doc.h"
#include "geom/angles.h"
#include "geom/arc.h"

namespace varnel::cadastre {
namespace {

using xml::attr;
using xml::localName;

// Trimmed; a blank text gives none.
std::optional<std::string> optText(std::string_view s) {
  s = trim(s);
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

// The first listed attribute with a non-blank value, so older and conforming names both read, the
// earlier name preferred. The view points into the document.
std::string_view firstOf(const pugi::xml_node& n, std::initializer_list<const char*> names) {
  for (const char* a : names) {
    std::string_view v = trim(attr(n, a));
    if (!v.empty()) return v;
  }
  return {};
}

// "N E [Z]": at least two finite numbers separated by blanks.
bool readCoords(std::string_view t, double& n, double& e, std::optional<double>& z) {
  // Up to three blank-separated numbers are read and anything after the third is ignored; one
  // token wholeNumber rejects fails the whole read. The first is northing, the second easting:
  // "6250000.1 320000.5 12.0" sets n, e and z. Outputs are untouched on failure.
  double v[3];
  int k = 0;
  std::size_t i = 0;
  while (i < t.size() && k < 3) {
    while (i < t.size() && isBlank(t[i])) ++i;
    if (i >= t.size()) break;
    std::size_t j = i;
    while (j < t.size() && !isBlank(t[j])) ++j;
    const auto num = wholeNumber(t.substr(i, j - i));
    if (!num) return false;
    v[k++] = *num;
    i = j;
  }
  if (k < 2) return false;
  n = v[0];
  e = v[1];
  if (k == 3) z = v[2];
  return true;
}

std::optional<int> zoneAfterWord(std::string_view s) {
  const std::string low = lower(s);
  // Each "zone" is tried: blanks skipped, then up to three digits read. Only one or two nonzero
  // digits count, so "MGA2020_Zone55" gives 55 while "zone 100" and "Zone0" are passed over.
  for (std::size_t at = low.find("zone"); at != std::string::npos; at = low.find("zone", at + 1)) {
    std::size_t i = at + 4;
    while (i < low.size() && isBlank(low[i])) ++i;
    int z = 0, digits = 0;
    while (i < low.size() && low[i] >= '0' && low[i] <= '9' && digits < 3) z = z * 10 + (low[i++] - '0'), ++digits;
    if (digits > 0 && digits < 3 && z >= 1) return z;
  }
  return std::nullopt;
}

bool isHeadOfPowerType(std::string_view type) {
  const std::string t = lower(type);
  // "head", an optional single character, "of", another optional character, "power", in lowercase:
  // "HeadOfPower", "head of power" and "Head_of_Power" all match.
  for (std::size_t h = t.find("head"); h != std::string::npos; h = t.find("head", h + 1)) {
    for (std::size_t gap1 = 0; gap1 <= 1; ++gap1) {
      const std::size_t o = h + 4 + gap1;
      if (t.compare(o, 2, "of") != 0) continue;
      for (std::size_t gap2 = 0; gap2 <= 1; ++gap2)
        if (t.compare(o + 2 + gap2, 5, "power") == 0) return true;
    }
  }
  return false;
}

std::string purposeFromDesc(std::string_view desc) {
  static const std::pair<const char*, const char*> table[] = {
      {"boundary", "boundary"}, {"traverse", "traverse"}, {"sideshot", "sideshot"}, {"side shot", "sideshot"},
      {"topo", "topo"}, {"reference", "sideshot"}, {"reference mark", "sideshot"}, {"rm", "sideshot"},
      {"offset", "topo"}, {"control", "traverse"}, {"psm", "traverse"}, {"pm", "traverse"},
      {"ssm", "traverse"}, {"connection", "traverse"}, {"building", "buildingBoundary"},
      {"building boundary", "buildingBoundary"}, {"irregular", "topo"}, {"unsurveyed", "topo"},
      // The purposes LandXML's enumeration lacks, as our writer states them in `desc`.
      {"buildingboundary", "buildingBoundary"}, {"buildingreturn", "buildingReturn"},
      {"building return", "buildingReturn"}, {"normal", "normal"}};
  // Exact match on the trimmed, lowercased text; anything unlisted is "normal".
  const std::string d = lower(trim(desc));
  for (const auto& [k, v] : table)
    if (d == k) return v;
  return "normal";
}

// Lists are gathered as read and cleared of repeats once at the end, keeping each first entry, so
// a file naming a hundred thousand parts costs n log n rather than n squared.
void append(std::optional<std::vector<std::string>>& list, std::string v) {
  // The list is created on its first value, so a list never appended to stays absent.
  if (!list) list.emplace();
  list->push_back(std::move(v));
}

void dropRepeats(std::optional<std::vector<std::string>>& list) {
  if (!list || list->size() < 2) return;
  // Indices are sorted stably by value, so among equal values the earliest index comes first and
  // only later ones are marked. ["B", "A", "B"] sorts to [1, 0, 2], marks index 2, and leaves
  // ["B", "A"] in original order.
  std::vector<std::uint32_t> order(list->size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return (*list)[a] < (*list)[b]; });
  std::vector<bool> repeat(list->size(), false);
  for (std::size_t i = 1; i < order.size(); ++i)
    if ((*list)[order[i]] == (*list)[order[i - 1]]) repeat[order[i]] = true;
  std::size_t k = 0;
  for (std::size_t i = 0; i < list->size(); ++i)
    if (!repeat[i]) {
      if (k != i) (*list)[k] = std::move((*list)[i]);
      ++k;
    }
  list->resize(k);
}

// An observation whose setups were not yet seen when it was read (a file listing its setups
// after the observations): resolved once the walk is over, in its place in the list.
struct PendingObs {
  // Position of the observation in plan.observations.
  std::size_t index = 0;
  std::string name, setup, target;
};

// A curve segment whose bulge needs point coordinates that may not yet be read; segment indexes
// the parcel's bulges, and the centre is a point reference or, failing that, inline coordinates.
struct PendingCurve {
  std::size_t parcel = 0, segment = 0;
  std::string centreRef;
  std::optional<std::pair<double, double>> centreAt;
  bool ccw = false;
};

// Absent or non-numeric attributes give none.
std::optional<double> numberAttr(const pugi::xml_node& n, const char* a) { return wholeNumber(trim(attr(n, a))); }

void readParcelGeometry(const pugi::xml_node& cg, std::size_t index, Parcel& p, std::vector<PendingCurve>& curves,
                        std::vector<std::string>& warnings) {
  std::vector<std::string> refs;
  std::vector<double> bulges;
  // Segments are taken as a chain: the first one's Start, then each End. Later Starts are not
  // read. Each segment adds a zero bulge; a curve also queues its centre for later.
  for (pugi::xml_node s = cg.first_child(); s; s = s.next_sibling()) {
    if (s.type() != pugi::node_element) continue;
    const std::string_view kind = localName(s);
    const bool isLine = kind == "Line", isCurve = kind == "Curve";
    if (!isLine && !isCurve) continue;
    const std::string_view a = trim(attr(xml::child(s, "Start"), "pntRef"));
    const std::string_view b = trim(attr(xml::child(s, "End"), "pntRef"));
    if (a.empty() || b.empty()) {
      warnings.push_back(std::string("Parcel ") + (isLine ? "line" : "curve") + ": missing pntRef Start/End");
      continue;
    }
    if (refs.empty()) refs.emplace_back(a);
    refs.emplace_back(b);
    bulges.push_back(0);
    if (isCurve) {
      PendingCurve c;
      c.parcel = index;
      c.segment = bulges.size() - 1;
      c.ccw = lower(trim(attr(s, "rot"))) == "ccw";
      const pugi::xml_node ctr = xml::child(s, "Center");
      c.centreRef = std::string(trim(attr(ctr, "pntRef")));
      double n = 0, e = 0;
      std::optional<double> z;
      // Inline centre coordinates are read only when no centre reference is given.
      if (c.centreRef.empty() && ctr && readCoords(xml::text(ctr), n, e, z)) c.centreAt = std::make_pair(n, e);
      curves.push_back(std::move(c));
    }
  }
  if (refs.empty()) return;
  ParcelGeometry g;
  // A chain returning to its start, such as A-B, B-C, C-A, drops the repeated last reference and
  // is closed with refs A, B, C and three bulges. An open chain A-B, B-C gets a trailing zero, so
  // bulges stay one per reference either way.
  if (refs.size() > 2 && refs.back() == refs.front()) {
    refs.pop_back();
    g.closed = true;
  } else {
    bulges.push_back(0);
  }
  g.pointRefs = std::move(refs);
  g.bulges = std::move(bulges);
  p.geometry = std::move(g);
}

}  // namespace

CifReadResult landxmlToCifPlan(std::string bytes) {
  CifReadResult r;
  r.plan = emptyCifPlan();
  // On failure the result carries the empty plan with its empty setup list.
  const auto doc = xml::parse(std::move(bytes));
  if (!doc->ok) {
    r.errors.push_back("Could not parse XML");
    return r;
  }
  CifPlan& plan = r.plan;
  const pugi::xml_node root = doc->doc.document_element();

  // The first valid zoneNumber on any point, later used for the datum.
  std::optional<int> pointZone;
  bool haveCs = false;
  std::optional<std::string> csHorizontal;
  std::string csName;
  bool haveHeader = false;
  SurveyHeader h;
  AdminArea admin;
  std::vector<PendingObs> pending;
  std::vector<InstrumentSetup> setups;
  // Setup ids (the first setup of an id wins); `setups` is sized before the walk, so its texts stay put.
  auto setupIndex = makeNameIndex([&](std::uint32_t i) { return std::string_view(setups[i].id); });
  auto setupPoint = [&](std::string_view id) -> std::optional<std::string_view> {
    if (const auto i = setupIndex.find(id)) return std::string_view(setups[*i].pntRef);
    return std::nullopt;
  };
  std::vector<std::string> reducedPositionSetups;
  std::vector<PendingCurve> curves;
  // Maps a parcel element's identity to its index, so part references nested inside it find their
  // owner; the document-order walk reaches the owner before its children.
  std::unordered_map<const void*, std::size_t> parcelOfNode;

  {
    // Counting first lets every list be allocated once: on a large plan, growing them by doubling
    // costs more (in memory first touched) than the walk itself.
    std::size_t nPoints = 0, nSetups = 0, nObs = 0, nParcels = 0;
    // The counting pass walks exactly the nodes the main walk will, so the counts are exact.
    for (pugi::xml_node n = root; n; n = xml::nextInOrder(n, root)) {
      const std::string_view name = localName(n);
      nPoints += name == "CgPoint";
      nSetups += name == "InstrumentSetup";
      nObs += name == "ReducedObservation" || name == "ReducedArcObservation";
      nParcels += name == "Parcel";
    }
    plan.points.reserve(nPoints);
    setups.reserve(nSetups);
    setupIndex.reserve(nSetups);
    plan.observations.reserve(nObs);
    plan.parcels.reserve(nParcels);
  }

  for (pugi::xml_node n = root; n; n = xml::nextInOrder(n, root)) {
    const std::string_view name = localName(n);
    // A parser error element discards everything read so far.
    if (name == "parsererror") {
      r = CifReadResult{};
      r.plan = emptyCifPlan();
      r.errors.push_back("Malformed XML");
      return r;
    }
    if (name == "CgPoint") {
      CadastralPoint p;
      p.name = std::string(trim(attr(n, "name")));
      // The zone is taken even from a point that is then dropped for a missing name or
      // coordinates.
      if (!pointZone) {
        if (auto z = numberAttr(n, "zoneNumber"); z && *z >= 1 && *z <= 99 && *z == std::floor(*z))
          pointZone = static_cast<int>(*z);
      }
      // Nameless points and unreadable coordinates are dropped without a warning.
      if (p.name.empty() || !readCoords(xml::text(n), p.n, p.e, p.z)) continue;
      // A pntSurv attribute is kept as written, role or not; without it, a desc becomes the role
      // only when it is one exactly.
      if (xml::hasAttr(n, "pntSurv")) {
        p.pntSurv = std::string(attr(n, "pntSurv"));
      } else {
        const std::string d = lower(trim(attr(n, "desc")));
        if (isPointRole(d)) p.pntSurv = d;
      }
      plan.points.push_back(std::move(p));
    } else if (name == "CoordinateSystem") {
      // Only the first coordinate system counts; its name is kept for a zone fallback.
      if (haveCs) continue;
      haveCs = true;
      csHorizontal = optText(firstOf(n, {"horizontalDatum", "datum", "horizontalCoordinateSystemName", "name"}));
      csName = std::string(attr(n, "name"));
    } else if (name == "Monument") {
      Monument m;
      m.pntRef = std::string(trim(attr(n, "pntRef")));
      if (m.pntRef.empty()) continue;
      m.name = optText(attr(n, "name"));
      m.type = optText(firstOf(n, {"monumentType", "type"}));
      m.state = optText(firstOf(n, {"monumentState", "state"}));
      m.condition = optText(firstOf(n, {"monumentCondition", "condition"}));
      plan.monuments.push_back(std::move(m));
    } else if (name == "InstrumentSetup") {
      const std::string_view id = trim(attr(n, "id"));
      if (id.empty()) continue;
      // The InstrumentPoint child's reference is preferred; the setup is kept even with an empty
      // reference.
      std::string_view p = trim(attr(xml::child(n, "InstrumentPoint"), "pntRef"));
      if (p.empty()) p = trim(attr(n, "pntRef"));
      if (setups.size() == setups.capacity()) continue;  // never past the counted size: views stay valid
      setups.push_back({std::string(id), std::string(p)});
      setupIndex.insert(id, static_cast<std::uint32_t>(setups.size() - 1));
    } else if (name == "ReducedObservation" || name == "ReducedArcObservation") {
      const bool arc = name == "ReducedArcObservation";
      Observation o;
      const std::string_view obsName = trim(attr(n, "name"));
      if (!obsName.empty()) o.id = std::string(obsName);
      const std::string_view purpose = trim(attr(n, "purpose"));
      // A purpose attribute is kept as written; otherwise desc is mapped through the table.
      o.purpose = !purpose.empty() ? std::string(purpose) : purposeFromDesc(attr(n, "desc"));
      // An arc without azimuth falls back to its chord azimuth. The packed value is converted and
      // normalised: 123.4530 is 123 degrees 45 minutes 30 seconds.
      const auto az = numberAttr(n, arc && !xml::hasAttr(n, "azimuth") ? "chordAzimuth" : "azimuth");
      if (az) o.azimuth = normaliseBearing(dmsToDeg(*az));
      if (o.azimuth && !std::isfinite(*o.azimuth)) o.azimuth.reset();
      o.distance = numberAttr(n, "horizDistance");
      if (arc) {
        o.isArc = true;
        o.radius = numberAttr(n, "radius");
        o.arcLength = numberAttr(n, "length");
        o.rot = optText(attr(n, "rot"));
      }
      const std::string_view setup = trim(attr(n, "setupID")), target = trim(attr(n, "targetSetupID"));
      // Both setups already seen resolve now; otherwise the observation is still pushed, with
      // empty ends, so its place in the list is kept.
      const auto a = setupPoint(setup), b = setupPoint(target);
      if (a && b) {
        o.from = std::string(*a);
        o.to = std::string(*b);
      } else {
        pending.push_back({plan.observations.size(), std::string(obsName), std::string(setup), std::string(target)});
      }
      plan.observations.push_back(std::move(o));
    } else if (name == "RedHorizontalPosition") {
      const std::string_view s = trim(attr(n, "setupID"));
      // Setup ids only; they become points after the walk.
      if (!s.empty()) reducedPositionSetups.emplace_back(s);
    } else if (name == "SurveyHeader") {
      // Only the first survey header is read.
      if (haveHeader) continue;
      haveHeader = true;
      h.surveyor = optText(firstOf(n, {"surveyorFirm", "surveyor"}));
      const std::string type = lower(firstOf(n, {"type"}));
      // Only these three lowercased types are kept.
      if (type == "compiled" || type == "computed" || type == "surveyed") h.surveyType = type;
      h.surveyDate = optText(firstOf(n, {"surveyDate", "endTime", "date", "time"}));
      h.certificateDate = optText(firstOf(n, {"certificateDate", "certifiedDate", "signatureDate", "dateSigned"}));
      h.titleSystem = optText(firstOf(n, {"titleType", "titleSystem", "titleFormat"}));
      h.surveyorRef = optText(firstOf(n, {"surveyorReference"}));
      h.surveyorId = optText(firstOf(n, {"surveyorRegistration"}));
      // Attribute lists split on semicolons, commas or bars; the element forms below add to the
      // same lists, and repeats go at the end.
      for (const auto& v : splitList(firstOf(n, {"purposeOfSurvey", "purpose"}), ";,|"))
        append(h.purposeOfSurvey, v);
      for (const auto& v : splitList(firstOf(n, {"headOfPower"}), ";,|")) append(h.headOfPower, v);
      const std::string_view hn = trim(attr(n, "name"));
      // The header name becomes the plan number only when it looks like one and none is set.
      if (!plan.planNumber && startsWithPlanNumber(hn)) plan.planNumber = std::string(hn);
    } else if (name == "HeadOfPower") {
      if (auto v = optText(attr(n, "name"))) append(h.headOfPower, *v);
    } else if (name == "PurposeOfSurvey") {
      if (auto v = optText(attr(n, "name"))) append(h.purposeOfSurvey, *v);
    } else if (name == "AdministrativeArea") {
      const std::string type = lower(trim(attr(n, "adminAreaType")));
      auto v = optText(attr(n, "adminAreaName"));
      if (!v) continue;
      std::optional<std::string>* slot = nullptr;
      // The first name of each type wins; an unknown type is ignored.
      if (type == "lga" || type == "local government area") slot = &admin.lga;
      else if (type == "locality" || type == "suburb") slot = &admin.locality;
      else if (type == "parish") slot = &admin.parish;
      else if (type == "county") slot = &admin.county;
      if (slot && !*slot) *slot = std::move(v);
    } else if (name == "Annotation") {
      Annotation a;
      // Annotations without a type or name are dropped.
      a.type = std::string(firstOf(n, {"type", "name"}));
      if (a.type.empty()) continue;
      a.description = optText(firstOf(n, {"desc", "description"}));
      auto refs = splitList(attr(n, "pclRef"), " \t\r\n,");
      if (!refs.empty()) a.pclRef = std::move(refs);
      // A described annotation also feeds the header lists when its type reads as head of power or
      // mentions purpose; it is still kept as an annotation.
      if (a.description) {
        if (isHeadOfPowerType(a.type)) append(h.headOfPower, *a.description);
        else if (lower(a.type).find("purpose") != std::string::npos) append(h.purposeOfSurvey, *a.description);
      }
      plan.annotations.push_back(std::move(a));
    } else if (name == "Parcel") {
      const pugi::xml_node up = n.parent();
      const pugi::xml_node owner = up.parent();
      const std::string_view ref = trim(attr(n, "pclRef"));
      // A parcel reference nested in Parcels inside a Parcel names a part. It is added to its
      // owner, never made a parcel, and lost when the owner was itself dropped.
      if (!ref.empty() && localName(up) == "Parcels" && localName(owner) == "Parcel") {
        // A multipart parcel names its parts inside itself; they are parcels of their own elsewhere.
        const auto it = parcelOfNode.find(owner.internal_object());
        if (it != parcelOfNode.end()) append(plan.parcels[it->second].parts, std::string(ref));
        continue;
      }
      Parcel p;
      p.name = std::string(trim(attr(n, "name")));
      // Nameless parcels are dropped, and their nested parts then find no owner.
      if (p.name.empty()) continue;
      p.klass = std::string(trim(attr(n, "class")));
      p.state = optText(attr(n, "state"));
      p.useOfParcel = optText(attr(n, "useOfParcel"));
      p.format = optText(attr(n, "parcelFormat"));
      p.desc = optText(attr(n, "desc"));
      p.titleRef = optText(attr(n, "titleRef"));
      // The title comes from the attribute, else from the Title child's name.
      if (!p.titleRef) p.titleRef = optText(attr(xml::child(n, "Title"), "name"));
      p.area = numberAttr(n, "area");
      if (lower(trim(attr(n, "parcelType"))) == "part") p.isPart = true;
      const std::size_t index = plan.parcels.size();
      if (const pugi::xml_node cg = xml::child(n, "CoordGeom"))
        readParcelGeometry(cg, index, p, curves, r.warnings);
      // Only kept parcels are recorded, so indices match plan.parcels.
      parcelOfNode.emplace(n.internal_object(), index);
      plan.parcels.push_back(std::move(p));
    }
  }

  // Observations read before their setups, in their places; the unresolved ones are dropped.
  if (!pending.empty()) {
    // Unresolved observations are dropped with a warning; the rest close up in their original
    // order.
    std::vector<bool> drop(plan.observations.size(), false);
    for (const auto& p : pending) {
      const auto a = setupPoint(p.setup), b = setupPoint(p.target);
      if (!a || !b) {
        r.warnings.push_back("Observation " + p.name + ": unresolved setup reference");
        drop[p.index] = true;
        continue;
      }
      plan.observations[p.index].from = std::string(*a);
      plan.observations[p.index].to = std::string(*b);
    }
    std::size_t k = 0;
    for (std::size_t i = 0; i < plan.observations.size(); ++i)
      if (!drop[i]) {
        if (k != i) plan.observations[k] = std::move(plan.observations[i]);
        ++k;
      }
    plan.observations.resize(k);
  }
  if (!reducedPositionSetups.empty()) {
    // Setup ids that name no setup are ignored; every monument at a marked point is flagged.
    std::vector<std::string_view> marked;
    for (const auto& id : reducedPositionSetups)
      if (const auto p = setupPoint(id)) marked.push_back(*p);
    auto markedIndex = makeNameIndex([&](std::uint32_t i) { return marked[i]; }, marked.size());
    for (std::uint32_t i = 0; i < marked.size(); ++i) markedIndex.insert(marked[i], i);
    for (auto& m : plan.monuments)
      if (markedIndex.find(m.pntRef)) m.hasReducedPosition = true;
  }
  // Without setups the plan keeps emptyCifPlan's empty list.
  if (!setups.empty()) plan.instrumentSetups = std::move(setups);

  // Curve centres: a point reference (the first point of a name), else the inline coordinates.
  if (!curves.empty()) {
    std::unordered_map<std::string_view, std::size_t> pointAt;
    // emplace keeps the first point of each name.
    for (std::size_t i = 0; i < plan.points.size(); ++i) pointAt.emplace(plan.points[i].name, i);
    auto find = [&](const std::string& nm) -> std::optional<PlanePoint> {
      const auto it = pointAt.find(nm);
      if (it == pointAt.end()) return std::nullopt;
      return PlanePoint{plan.points[it->second].n, plan.points[it->second].e};
    };
    for (const auto& c : curves) {
      ParcelGeometry& g = *plan.parcels[c.parcel].geometry;
      const auto& refs = g.pointRefs;
      const std::size_t i = c.segment;
      // The segment ends at the next reference, wrapping to the first for a closed ring's last
      // segment.
      const auto a = find(refs[i]), b = find(refs[(i + 1) % refs.size()]);
      std::optional<PlanePoint> ctr;
      if (!c.centreRef.empty()) ctr = find(c.centreRef);
      else if (c.centreAt) ctr = PlanePoint{c.centreAt->first, c.centreAt->second};
      // A missing endpoint or centre leaves the segment's bulge at zero, straight.
      if (!a || !b || !ctr) continue;
      if (const auto arc = arcFromCentreStartEnd(*ctr, *a, *b, c.ccw)) {
        const double bulge = bulgeFromArc(*arc);
        if (std::isfinite(bulge)) (*g.bulges)[i] = bulge;
      }
    }
  }

  // The bearing datum is taken as the horizontal one. The zone comes from the points, else the
  // number after "zone" in the datum, else in the system name. Without a coordinate system there
  // is a datum only when points carry a zone.
  if (haveCs) {
    Datum d;
    d.horizontal = csHorizontal;
    d.bearing = csHorizontal;
    d.zone = pointZone;
    if (!d.zone && csHorizontal) d.zone = zoneAfterWord(*csHorizontal);
    if (!d.zone) d.zone = zoneAfterWord(csName);
    plan.datum = d;
  } else if (pointZone) {
    plan.datum = Datum{std::nullopt, std::nullopt, pointZone};
  }
  // Repeats are removed once, keeping each first entry.
  dropRepeats(h.headOfPower);
  dropRepeats(h.purposeOfSurvey);
  for (auto& p : plan.parcels) dropRepeats(p.parts);
  // The header and admin area are set only when some field was read.
  if (h != SurveyHeader{}) plan.header = std::move(h);
  if (admin != AdminArea{}) plan.adminArea = std::move(admin);
  return r;
}

}  // namespace varnel::cadastre
