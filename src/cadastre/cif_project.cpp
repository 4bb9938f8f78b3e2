/*
 * Converts between a stated plan and a drawing job in both directions. cifPlanToProject copies
 * each finite, first-named point, turns each parcel with two or more references into a survey
 * string with a unique id on its class's layer, then adds those layers in first-seen order.
 * projectToCifPlan goes the other way: it collects model-space points, buckets the text labels in
 * a LabelGrid, makes each closed string of three or more points a parcel named and sized by the
 * labels inside its ring, and marks multipart lots. It then asks statedObservations for
 * dimensions, using the roles just read from point codes, and fills datum, header, admin area and
 * line schedule from the job's plan metadata.
 */
#include "cadastre/cif_project.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "cadastre/name_index.h"
#include "cadastre/text.h"
#include "geom/area.h"
#include "geom/stated.h"
#include "store/job_ops.h"

namespace varnel::cadastre {
namespace {

// Any space text other than exactly "paper" counts as model space, an empty one included.
bool modelSpace(const Str& space) { return space.view() != "paper"; }

// Blank or whitespace-only metadata gives none, so an unfilled field leaves the plan field absent
// rather than an empty text.
std::optional<std::string> optTrim(const Str& s) {
  const std::string_view t = trim(s.view());
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The canonical spellings; parcelClassOf returns one of these whatever the case of its input.
const char* const PARCEL_CLASSES[] = {"Lot", "Stage Lot", "Road", "Easement", "Reserve", "Common Property",
                                      "Restriction", "Administrative Area", "Depth Limitation",
                                      "Owners Corporation"};

// Trimmed, case-insensitive match: " road " gives "Road"; an unlisted class gives none so the
// caller can try another source.
std::optional<std::string> parcelClassOf(std::string_view s) {
  const std::string l = lower(trim(s));
  for (const char* c : PARCEL_CLASSES)
    if (l == lower(c)) return std::string(c);
  return std::nullopt;
}

// The text with a leading "LOT " (any case) removed, trimmed.
std::string_view withoutLotWord(std::string_view t) {
  t = trim(t);
  // A blank must follow the word, so "LOT5" and "Lots" are left as they are.
  if (t.size() >= 4 && lower(t.substr(0, 3)) == "lot" && isBlank(t[3])) t = trim(t.substr(4));
  return t;
}

// After dropping "LOT ", one to four digits not followed by a letter, digit or underscore: "LOT
// 12" and "12\3" pass, "12A", "12345" and "" fail.
bool readsLikeLotNumber(std::string_view t) {
  t = withoutLotWord(t);
  std::size_t d = 0;
  while (d < t.size() && t[d] >= '0' && t[d] <= '9') ++d;
  if (d < 1 || d > 4) return false;
  if (d == t.size()) return true;
  const char c = t[d];
  return !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_');
}

// A bucket grid over label positions; a ring visits only the buckets its bounding box covers.
struct LabelGrid {
  // (n0, e0) is the lower corner of the labels' extent and cell the side of a square bucket; start
  // holds each bucket's offset into items, with start[k+1] its end.
  double n0 = 0, e0 = 0, cell = 1;
  std::size_t cols = 1, rows = 1;
  std::vector<std::uint32_t> start, items;

  void build(const std::vector<PlanePoint>& at) {
    // No labels leaves items empty, so visit returns at once.
    if (at.empty()) return;
    double n1 = at[0].n, e1 = at[0].e;
    n0 = n1, e0 = e1;
    for (const auto& p : at) {
      n0 = std::min(n0, p.n), n1 = std::max(n1, p.n);
      e0 = std::min(e0, p.e), e1 = std::max(e1, p.e);
    }
    // About two labels per bucket along the longer side, clamped to 1..2048: 200 labels give per =
    // ceil(sqrt(100)) = 10. All labels at one spot give side 0 and a cell of 1.
    const double side = std::max(n1 - n0, e1 - e0);
    const auto per = static_cast<std::size_t>(std::clamp(std::ceil(std::sqrt(at.size() / 2.0)), 1.0, 2048.0));
    cell = side > 0 ? side / static_cast<double>(per) : 1.0;
    // The +1 takes in the far edge; the 4096 cap is safe because colOf and rowOf clamp anything
    // past it into the last column or row.
    cols = static_cast<std::size_t>((e1 - e0) / cell) + 1;
    rows = static_cast<std::size_t>((n1 - n0) / cell) + 1;
    cols = std::min<std::size_t>(cols, 4096), rows = std::min<std::size_t>(rows, 4096);
    // One extra slot, so that after the prefix sum count[k] is where bucket k begins and
    // count[k+1] where it ends.
    std::vector<std::uint32_t> count(cols * rows + 1, 0);
    std::vector<std::uint32_t> slot(at.size());
    for (std::size_t i = 0; i < at.size(); ++i) slot[i] = static_cast<std::uint32_t>(cellOf(at[i].n, at[i].e)), ++count[slot[i] + 1];
    for (std::size_t c = 1; c < count.size(); ++c) count[c] += count[c - 1];
    start = count;
    items.resize(at.size());
    // A counting sort: each label goes to the next free place in its bucket, so a bucket keeps
    // labels in input order.
    for (std::size_t i = 0; i < at.size(); ++i) items[count[slot[i]]++] = static_cast<std::uint32_t>(i);
  }
  // Coordinates outside the built extent clamp to the edge buckets rather than indexing out of
  // range.
  std::size_t colOf(double e) const {
    const double c = std::floor((e - e0) / cell);
    return c < 0 ? 0 : std::min(static_cast<std::size_t>(c), cols - 1);
  }
  std::size_t rowOf(double n) const {
    const double r = std::floor((n - n0) / cell);
    return r < 0 ? 0 : std::min(static_cast<std::size_t>(r), rows - 1);
  }
  std::size_t cellOf(double n, double e) const { return rowOf(n) * cols + colOf(e); }
  template <class F>
  void visit(double nMin, double eMin, double nMax, double eMax, F f) const {
    if (items.empty()) return;
    for (std::size_t r = rowOf(nMin); r <= rowOf(nMax); ++r)
      for (std::size_t c = colOf(eMin); c <= colOf(eMax); ++c) {
        const std::size_t k = r * cols + c;
        for (std::uint32_t i = start[k]; i < start[k + 1]; ++i) f(items[i]);
      }
  }
};

// Both ends control, reference or traverse gives "traverse"; both boundary-like gives "boundary";
// any other pairing, or an unknown role, gives "sideshot". Boundary to reference, for example, is
// a sideshot.
std::string purposeFor(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  auto in = [](const std::optional<std::string>& r, std::initializer_list<const char*> set) {
    if (!r) return false;
    for (const char* s : set)
      if (*r == s) return true;
    return false;
  };
  if (in(a, {"control", "reference", "traverse"}) && in(b, {"control", "reference", "traverse"})) return "traverse";
  if (in(a, {"boundary", "natural boundary", "administrative"}) && in(b, {"boundary", "natural boundary", "administrative"}))
    return "boundary";
  return "sideshot";
}

}  // namespace

std::string_view parcelClassColour(std::string_view klass) {
  if (klass == "Lot") return "#2A8BB8";
  if (klass == "Road") return "#C45A2A";
  if (klass == "Easement") return "#7A5CB8";
  if (klass == "Reserve") return "#3FA35B";
  if (klass == "Common Property") return "#B8932A";
  return "#5A5A5A";
}

Job cifPlanToProject(const CifPlan& plan, std::string_view name, const Clock& clock, std::vector<std::string>* warnings) {
  std::string jobName(name);
  if (plan.planNumber && !plan.planNumber->empty()) jobName += " (" + *plan.planNumber + ")";
  Job job = emptyJob(clock, jobName);

  std::vector<Point> pts;
  pts.reserve(plan.points.size());
  // insert returns the index already held for a name, so anything other than i means a repeat. A
  // point with non-finite coordinates is skipped before this, silently, and does not claim its
  // name.
  auto seen = makeNameIndex([&](std::uint32_t i) { return std::string_view(plan.points[i].name); },
                            plan.points.size());
  for (std::uint32_t i = 0; i < plan.points.size(); ++i) {
    const CadastralPoint& p = plan.points[i];
    if (!std::isfinite(p.n) || !std::isfinite(p.e)) continue;
    if (seen.insert(p.name, i) != i) {
      if (warnings) warnings->push_back("Point " + p.name + " is named more than once: the first is kept");
      continue;
    }
    Point q;
    q.pt = Str(p.name);
    q.n = p.n;
    q.e = p.e;
    if (p.z && std::isfinite(*p.z)) q.z = *p.z;
    if (p.pntSurv) q.code = Str(*p.pntSurv);
    pts.push_back(std::move(q));
  }
  job = setPoints(job, PVec<Point>::fromVector(std::move(pts)), clock, "import:cif");

  std::vector<SurveyString> strings;
  std::unordered_set<std::string> ids;
  std::size_t nextS = 1;
  // The counter never resets and skips ids parcel names already hold, giving "S1", "S2", ... in
  // turn.
  auto freeS = [&] {
    std::string id;
    do id = "S" + std::to_string(nextS++);
    while (ids.count(id));
    return id;
  };
  std::vector<std::string> layerOrder;
  std::unordered_set<std::string> layerSeen;
  for (const auto& p : plan.parcels) {
    // Parcels without at least two references make no string and take no id.
    if (!p.geometry || p.geometry->pointRefs.size() < 2) continue;
    SurveyString s;
    std::string id = trim(p.name).empty() ? std::string() : p.name;
    // A blank name is replaced by a minted id without a warning; only a real repeat is reported.
    if (id.empty() || ids.count(id)) {
      const std::string minted = freeS();
      if (!id.empty() && warnings) warnings->push_back("Parcel " + id + " is named more than once: shown as " + minted);
      id = minted;
    }
    ids.insert(id);
    s.id = Str(id);
    for (const auto& r : p.geometry->pointRefs) s.pts.emplace_back(r);
    s.closed = p.geometry->closed;
    // The layer is the trimmed class, else "PARCEL"; the code keeps the class text as written.
    const std::string klass(trim(p.klass));
    const std::string layer = klass.empty() ? "PARCEL" : klass;
    s.layer = Str(layer);
    if (!p.klass.empty()) s.code = Str(p.klass);
    if (p.geometry->bulges) s.arcs = arcsFromBulges(*p.geometry->bulges);
    strings.push_back(std::move(s));
    if (layerSeen.insert(layer).second) layerOrder.push_back(layer);
  }
  // Layers are added after all strings are built, in first-seen order; "PARCEL" and classes
  // without a colour of their own get grey.
  for (const auto& l : layerOrder) job = addLayer(job, l, parcelClassColour(l));
  // The strings replace the job's list in one new project, only when there are any.
  if (!strings.empty()) {
    Project pj = *job;
    pj.strings = PVec<SurveyString>::fromVector(std::move(strings));
    job = makeJob(std::move(pj));
  }
  return job;
}

std::vector<Observation> statedObservations(const Project& job, const PointRoleLookup& roleOf) {
  std::vector<Observation> out;
  // Model-space points with finite coordinates, by id (the first of an id).
  std::vector<const Point*> usable;
  // pointIndex keeps the first usable point of each id; paper points and non-finite coordinates
  // never resolve.
  usable.reserve(job.points.size());
  job.points.forEach([&](const Point& p) {
    if (modelSpace(p.space) && std::isfinite(p.n) && std::isfinite(p.e)) usable.push_back(&p);
  });
  auto pointIndex = makeNameIndex([&](std::uint32_t i) { return usable[i]->pt.view(); }, usable.size());
  for (std::uint32_t i = 0; i < usable.size(); ++i) pointIndex.insert(usable[i]->pt.view(), i);
  auto at = [&](std::string_view id) -> std::optional<PlanePoint> {
    if (const auto i = pointIndex.find(id)) return PlanePoint{usable[*i]->n, usable[*i]->e};
    return std::nullopt;
  };
  // Keyed by views into the job's own texts, so the job must outlive this call.
  std::unordered_map<std::string_view, std::vector<const TextAnnotation*>> labelsOf;
  job.annotations.forEach([&](const TextAnnotation& a) {
    if (a.srcString.has() && modelSpace(a.space)) labelsOf[a.srcString.view()].push_back(&a);
  });
  // emplace keeps a string's first schedule entry.
  std::unordered_map<std::string_view, const LineScheduleEntry*> rowOf;
  if (job.lineSchedule)
    for (const auto& e : job.lineSchedule->entries)
      if (e.string.has()) rowOf.emplace(e.string.view(), &e);

  std::unordered_set<std::string> pairs;
  // The key orders the two names so A-B and B-A collide; the unit separator keeps "A"+"BC" apart
  // from "AB"+"C". The first call for a pair wins, with its own direction. Without a role lookup
  // every purpose is "sideshot".
  auto add = [&](std::string_view a, std::string_view b, double az, double dist) {
    const std::string key = a < b ? std::string(a) + '\x1f' + std::string(b) : std::string(b) + '\x1f' + std::string(a);
    if (!pairs.insert(key).second) return;
    Observation o;
    o.from = std::string(a);
    o.to = std::string(b);
    o.azimuth = az;
    o.distance = dist;
    o.purpose = purposeFor(roleOf ? roleOf(a) : std::nullopt, roleOf ? roleOf(b) : std::nullopt);
    out.push_back(std::move(o));
  };

  job.strings.forEach([&](const SurveyString& s) {
    if (!modelSpace(s.space) || s.circle) return;
    // A scheduled string yields at most its row's stated bearing and distance, only as a straight
    // two-point line whose endpoints are known, and never falls through to its labels even when
    // the row does not parse.
    if (const auto r = rowOf.find(s.id.view()); r != rowOf.end()) {
      const LineScheduleEntry& e = *r->second;
      if (s.pts.size() == 2 && trim(e.arc.view()).empty()) {
        const auto b = parseStatedBearing(e.bearing.view());
        const auto d = parseStatedDistance(e.distance.view());
        if (b && d && at(s.pts[0].view()) && at(s.pts[1].view())) add(s.pts[0].view(), s.pts[1].view(), *b, *d);
      }
      return;  // a scheduled line's labels were removed
    }
    const auto lab = labelsOf.find(s.id.view());
    if (lab == labelsOf.end()) return;
    const std::size_t n = s.pts.size();
    // A closed ring of n points has n segments, an open line n-1, no points none.
    const std::size_t segs = s.closed ? n : (n ? n - 1 : 0);
    struct Seg {
      std::size_t i;
      PlanePoint mid;
    };
    std::vector<Seg> mids;
    for (std::size_t i = 0; i < segs; ++i) {
      bool curved = false;
      // A segment with any nonzero-bulge arc entry is curved and offers no midpoint; nor does one
      // with an unknown endpoint.
      for (const auto& a : s.arcs)
        if (a.at == static_cast<int>(i) && a.bulge != 0) curved = true;
      if (curved) continue;
      const auto pa = at(s.pts[i].view()), pb = at(s.pts[(i + 1) % n].view());
      if (!pa || !pb) continue;
      mids.push_back({i, {(pa->n + pb->n) / 2, (pa->e + pb->e) / 2}});
    }
    std::vector<bool> claimed(mids.size(), false);
    // Midpoints by northing: a label's search runs outward from its own northing and stops once the
    // northing difference alone exceeds the second-nearest distance, so a long traverse with a label
    // on every leg is not searched label by leg.
    std::vector<std::uint32_t> byN(mids.size());
    for (std::uint32_t k = 0; k < byN.size(); ++k) byN[k] = k;
    std::sort(byN.begin(), byN.end(), [&](std::uint32_t a, std::uint32_t b) { return mids[a].mid.n < mids[b].mid.n; });
    for (const TextAnnotation* a : lab->second) {
      const auto dim = parseSegmentDimLabel(a->text.view());
      if (!dim || mids.empty() || !std::isfinite(a->n) || !std::isfinite(a->e)) continue;
      std::size_t best = 0;
      // d1 and d2 are the squared distances to the nearest and second-nearest midpoints.
      double d1 = INFINITY, d2 = INFINITY;
      auto consider = [&](std::uint32_t k) {
        const double dn = mids[k].mid.n - a->n, de = mids[k].mid.e - a->e;
        const double d = dn * dn + de * de;
        if (d < d1) d2 = d1, d1 = d, best = k;
        else if (d < d2) d2 = d;
      };
      // Index of the first midpoint at or north of the label; the two loops then walk north and
      // south from it.
      const auto start = std::lower_bound(byN.begin(), byN.end(), a->n,
                                          [&](std::uint32_t k, double v) { return mids[k].mid.n < v; }) - byN.begin();
      for (std::ptrdiff_t j = start; j < static_cast<std::ptrdiff_t>(byN.size()); ++j) {
        const double dn = mids[byN[j]].mid.n - a->n;
        // The squared northing gap is a lower bound on the squared distance, so nothing further
        // along can beat d2. Until two midpoints are seen d2 is infinite and nothing stops.
        if (dn * dn > d2) break;
        consider(byN[j]);
      }
      for (std::ptrdiff_t j = start - 1; j >= 0; --j) {
        const double dn = mids[byN[j]].mid.n - a->n;
        if (dn * dn > d2) break;
        consider(byN[j]);
      }
      // A tie is ambiguous: a label at (0, 0) between midpoints at (0, 5) and (0, -5) has d1 = d2
      // = 25 and states nothing. With a single midpoint d2 stays infinite and the label is taken.
      // An earlier label in annotation order claims a segment first.
      if (claimed[best] || d2 == d1) continue;
      claimed[best] = true;
      const std::size_t i = mids[best].i;
      add(s.pts[i].view(), s.pts[(i + 1) % n].view(), dim->bearing, dim->distance);
    }
  });
  return out;
}

CifPlan projectToCifPlan(const Project& job, const ScheduleFlagsFn& flags) {
  CifPlan plan = emptyCifPlan();
  plan.points.reserve(job.points.size());
  // Sized by all job points, an upper bound since paper points are skipped.
  auto pointIndex = makeNameIndex([&](std::uint32_t i) { return std::string_view(plan.points[i].name); },
                                  job.points.size());
  job.points.forEach([&](const Point& p) {
    if (!modelSpace(p.space)) return;
    CadastralPoint c;
    c.name = p.pt.str();
    c.n = p.n;
    c.e = p.e;
    if (p.z.has()) c.z = p.z.value();
    // " Boundary " becomes "boundary"; a code that is not a role, such as "FENCE", leaves the role
    // absent.
    const std::string role = lower(trim(p.code.view()));
    if (isPointRole(role)) c.pntSurv = role;
    plan.points.push_back(std::move(c));  // a repeated id is the auditor's to report; the first is found
  });
  // Indexed only once the vector is complete, since the index holds views of names that growing
  // the vector could move.
  for (std::uint32_t i = 0; i < plan.points.size(); ++i) pointIndex.insert(plan.points[i].name, i);
  auto pointAt = [&](std::string_view id) { return pointIndex.find(id); };

  // Labels in model space, with what each states.
  struct Label {
    PlanePoint at;
    std::string_view text;
    std::optional<double> area;
    bool lotLike = false;
  };
  std::vector<Label> labels;
  job.annotations.forEach([&](const TextAnnotation& a) {
    if (!modelSpace(a.space) || !a.text.has() || !std::isfinite(a.n) || !std::isfinite(a.e)) return;
    // A label holds a view into the annotation's text; only a non-area label can read as a lot
    // number.
    Label l{{a.n, a.e}, a.text.view(), parseAreaText(a.text.view()), false};
    l.lotLike = !l.area && readsLikeLotNumber(l.text);
    labels.push_back(l);
  });
  std::vector<PlanePoint> labelAt(labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) labelAt[i] = labels[i].at;
  LabelGrid grid;
  grid.build(labelAt);

  std::vector<PlanePoint> ring;
  job.strings.forEach([&](const SurveyString& s) {
    // Only closed, non-circle strings of three or more points become parcels.
    if (!modelSpace(s.space) || s.circle || !s.closed || s.pts.size() < 3) return;
    Parcel p;
    ParcelGeometry g;
    g.closed = true;
    for (const auto& v : s.pts) g.pointRefs.push_back(v.str());
    if (!s.arcs.empty()) {
      // Dense bulges, zero for straight segments; an arc naming a vertex out of range is ignored.
      std::vector<double> b(s.pts.size(), 0.0);
      for (const auto& a : s.arcs)
        if (a.at >= 0 && static_cast<std::size_t>(a.at) < b.size()) b[a.at] = a.bulge;
      g.bulges = std::move(b);
    }
    ring.clear();
    bool known = true;
    // One unknown vertex stops the label search: the parcel is then named by its string id and has
    // no area.
    for (const auto& v : s.pts) {
      const auto it = pointAt(v.view());
      if (!it) {
        known = false;
        break;
      }
      ring.push_back({plan.points[*it].n, plan.points[*it].e});
    }
    std::optional<std::string> lot;
    if (known) {
      // The mean of the vertices, not the area centroid, is the point labels are measured from.
      double mn = 0, me = 0, nMin = ring[0].n, nMax = ring[0].n, eMin = ring[0].e, eMax = ring[0].e;
      for (const auto& q : ring) {
        mn += q.n, me += q.e;
        nMin = std::min(nMin, q.n), nMax = std::max(nMax, q.n), eMin = std::min(eMin, q.e), eMax = std::max(eMax, q.e);
      }
      mn /= static_cast<double>(ring.size()), me /= static_cast<double>(ring.size());
      std::optional<std::size_t> bestLot, bestArea;
      double bestLotD = INFINITY, bestAreaD = INFINITY;
      bool bestLotLike = false;
      grid.visit(nMin, eMin, nMax, eMax, [&](std::uint32_t i) {
        const Label& l = labels[i];
        // The exact box test is a cheap filter before the ray cast, since visited buckets extend
        // past the box.
        if (l.at.n < nMin || l.at.n > nMax || l.at.e < eMin || l.at.e > eMax) return;
        if (!pointInPolygon(l.at, ring)) return;
        const double d = std::hypot(l.at.n - mn, l.at.e - me);
        if (l.area) {
          // The area label nearest the vertex mean wins; bucket order is not index order, so ties
          // go to the lower label index to stay deterministic.
          if (d < bestAreaD || (d == bestAreaD && bestArea && i < *bestArea)) bestAreaD = d, bestArea = i;
          return;
        }
        // A lot-like label beats any other text whatever the distance; otherwise nearest, ties to
        // the lower index. With "LOT 7" at 20 m and "ROAD" at 2 m, the name is "7".
        const bool better = l.lotLike != bestLotLike ? l.lotLike
                                                     : (d < bestLotD || (d == bestLotD && bestLot && i < *bestLot));
        if (!bestLot || better) bestLot = i, bestLotD = d, bestLotLike = l.lotLike;
      });
      if (bestLot) {
        const std::string_view t = withoutLotWord(labels[*bestLot].text);
        // A label that leaves nothing after the lot word leaves the string id as the name.
        if (!t.empty()) lot = std::string(t);
      }
      if (bestArea) p.area = labels[*bestArea].area;
    }
    p.name = lot ? *lot : s.id.str();
    // Class defaults to "Lot"; the layer is tried first, then the code, each only when it is a
    // known class.
    p.klass = "Lot";
    if (auto c = parcelClassOf(s.layer.view())) p.klass = *c;
    else if (auto c2 = parcelClassOf(s.code.view())) p.klass = *c2;
    p.geometry = std::move(g);
    plan.parcels.push_back(std::move(p));
  });

  // Multipart lots: lots whose names agree before any backslash; all after the first are parts.
  std::unordered_set<std::string> lotKeys;
  for (auto& p : plan.parcels) {
    // Lots and stage lots share one key set, so a Stage Lot "5" after a Lot "5" is also a part.
    // "5\1" and "5\2" share key "5"; the second becomes the part.
    if (p.klass != "Lot" && p.klass != "Stage Lot") continue;
    std::string_view key = p.name;
    if (const auto bs = key.find('\\'); bs != std::string_view::npos) key = key.substr(0, bs);
    if (!lotKeys.insert(lower(trim(key))).second) p.isPart = true;
  }

  // Roles come from the points just built, so each comes from the point's code.
  plan.observations = statedObservations(job, [&](std::string_view name) -> std::optional<std::string> {
    const auto it = pointAt(name);
    if (!it) return std::nullopt;
    return plan.points[*it].pntSurv;
  });

  const PlanMeta meta = job.planMeta.value_or(PlanMeta{});
  // Metadata's plan number first, else the job name when it starts like a plan number.
  if (auto pn = optTrim(meta.planNumber)) plan.planNumber = pn;
  else if (startsWithPlanNumber(trim(job.name.view()))) plan.planNumber = std::string(trim(job.name.view()));
  std::optional<int> zone;
  // A metadata zone of 1..99, else EPSG 7854-7856 as zones 54-56; any other CRS gives no datum.
  if (meta.datumZone.has() && meta.datumZone.value() >= 1 && meta.datumZone.value() <= 99) zone = static_cast<int>(meta.datumZone.value());
  else {
    const std::string_view crs = trim(job.crs.view());
    if (crs == "EPSG:7854") zone = 54;
    else if (crs == "EPSG:7855") zone = 55;
    else if (crs == "EPSG:7856") zone = 56;
  }
  if (zone) {
    // Horizontal and bearing datum get the same text: zone 55 gives "MGA2020_Zone55".
    const std::string d = "MGA2020_Zone" + std::to_string(*zone);
    plan.datum = Datum{d, d, zone};
  }

  SurveyHeader h;
  h.surveyor = optTrim(meta.surveyor);
  if (!h.surveyor && job.surveyor) h.surveyor = optTrim(job.surveyor->name);
  h.surveyorId = optTrim(meta.surveyorId);
  h.surveyorRef = optTrim(meta.surveyorRef);
  // Lists split on semicolons or line breaks.
  if (auto v = splitList(meta.headOfPower.view(), ";\r\n"); !v.empty()) h.headOfPower = std::move(v);
  if (auto v = splitList(meta.purposeOfSurvey.view(), ";\r\n"); !v.empty()) h.purposeOfSurvey = std::move(v);
  h.surveyType = optTrim(meta.surveyType);
  h.titleSystem = optTrim(meta.titleSystem);
  h.surveyDate = optTrim(meta.surveyDate);
  h.certificateDate = optTrim(meta.certificateDate);
  // The header and admin area appear only when some field is set.
  if (h != SurveyHeader{}) plan.header = std::move(h);
  AdminArea a{optTrim(meta.lga), optTrim(meta.locality), optTrim(meta.parish), optTrim(meta.county)};
  if (a != AdminArea{}) plan.adminArea = std::move(a);

  if (job.lineSchedule && !job.lineSchedule->entries.empty()) {
    std::vector<ScheduleRow> rows;
    for (const auto& e : job.lineSchedule->entries) {
      ScheduleRow r;
      r.ref = e.ref;
      r.bearing = optTrim(e.bearing);
      r.distance = optTrim(e.distance);
      r.arc = optTrim(e.arc);
      r.rad = optTrim(e.rad);
      // Without a flags function every row takes the struct defaults: undrifted and marked.
      const ScheduleRowFlags f = flags ? flags(job, e) : ScheduleRowFlags{};
      r.drifted = f.drifted;
      r.marked = f.marked;
      rows.push_back(std::move(r));
    }
    plan.lineSchedule = std::move(rows);
  }
  return plan;
}

}  // namespace varnel::cadastre
