/*
 * Geometric constructions that add points and lines to a job: arcs, best-fit lines and circles,
 * spirals, alignments, intersections, COGO points, offsets, boundary traverses, and subdivision of
 * closed parcels. Each command copies the Project and appends new points through PointAdder or
 * addPointWithId. It then appends or replaces lines under ids made unique against the existing
 * ones, and wraps the result with makeJob. A refusal either throws OperationError with a
 * status-line message or returns the input job unchanged; the subdivide commands turn the latter
 * into errors by comparing with the input. Subdivision runs parcelOf, then VertexIds to reuse or
 * mint corner ids, then replaceLine and dropOrphans.
 */
#include "edit/geometry.h"

#include <algorithm>
#include <cmath>

#include "edit/ops.h"
#include "geom/arc.h"
#include "geom/area.h"
#include "geom/cogo.h"
#include "geom/intersect.h"
#include "geom/offset.h"

namespace varnel::edit {

namespace {

std::string quoted(std::string_view id) { return "\"" + std::string(id) + "\""; }

// Null when no point has the id.
const Point* pointOf(const Project& job, std::string_view id) {
  std::size_t i = findPoint(job.points, id);
  return i == npos ? nullptr : &job.points[i];
}

// Plane coordinates only; any height is dropped.
PlanePoint at(const Point& p) { return {p.n, p.e}; }

const Point& need(const Project& job, std::string_view id) {
  const Point* p = pointOf(job, id);
  if (!p) throw OperationError("Unknown point " + quoted(id) + ".");
  return *p;
}

// Adds points to a job being built, with the lowest free integer ids.
struct PointAdder {
  Project& p;
  // The minter is seeded from the project's points when the adder is built, so the ids it hands
  // out skip every numbered id already present.
  PointIdMinter mint;
  explicit PointAdder(Project& proj) : p(proj), mint(proj.points) {}
  // Appends the point to p.points and returns its fresh id; layer, code and height default to
  // empty.
  Str add(const PlanePoint& at, const Str& layer = {}, const Str& code = {}, OptNum z = {}) {
    Point q;
    q.pt = Str(mint.next());
    q.n = at.n, q.e = at.e;
    q.layer = layer;
    q.code = code;
    q.z = z;
    Str id = q.pt;
    p.points = p.points.push_back(std::move(q));
    return id;
  }
};

TextSet lineIdSet(const Project& p) {
  TextSet s;
  p.strings.forEach([&](const SurveyString& x) { s.insert(x.id.str()); });
  return s;
}
// Same search as uniqueByHash, but over a TextSet.
std::string hashUnique(const std::string& base, const TextSet& taken) {
  if (!taken.count(base)) return base;
  for (std::size_t k = 2;; ++k) {
    std::string c = base + "#" + std::to_string(k);
    if (!taken.count(c)) return c;
  }
}
std::string underscoreUnique(std::string base, const TextSet& taken) {
  while (taken.count(base)) base += '_';
  return base;
}

// A closed parcel's resolved corners with their ids; empty unless closed with 3 or more.
struct Parcel {
  std::vector<PlanePoint> verts;
  std::vector<Str> ids;
};
// Returns nothing for an out-of-range index, an open line or a circle. Corners whose point is
// missing or has non-finite coordinates are skipped, so a four-corner ring with one missing point
// still gives a three-vertex parcel. found[k] is read as the lookup for s.pts[k].
std::optional<Parcel> parcelOf(const Project& job, std::size_t index) {
  if (index >= job.strings.size()) return std::nullopt;
  const SurveyString& s = job.strings[index];
  if (!s.closed || s.circle) return std::nullopt;
  Parcel p;
  const auto found = findPoints(job.points, s.pts);
  for (std::size_t k = 0; k < s.pts.size(); ++k)
    if (const Point* q = found[k]; q && finite(q->n) && finite(q->e)) p.verts.push_back(at(*q)), p.ids.push_back(s.pts[k]);
  if (p.verts.size() < 3) return std::nullopt;
  return p;
}

// Ids for the vertices of new rings: a parent corner within 1e-6 m, else a point already minted
// for these rings within 1e-6 m, else a new point on the parent's layer.
struct VertexIds {
  const Parcel& parent;
  PointAdder& add;
  Str layer;
  std::vector<std::pair<PlanePoint, Str>> minted;
  // Parent corners are tried first, so a cut landing on an existing corner reuses its id. The
  // minted list is shared by every ring built with this object, so a new cut vertex shared by two
  // children becomes one point, not two. Each lookup scans both lists.
  Str idFor(const PlanePoint& v) {
    for (std::size_t i = 0; i < parent.verts.size(); ++i)
      if (distance(parent.verts[i], v) <= 1e-6) return parent.ids[i];
    for (const auto& [p, id] : minted)
      if (distance(p, v) <= 1e-6) return id;
    Str id = add.add(v, layer);
    minted.emplace_back(v, id);
    return id;
  }
};

// Only the id, the points, the closed flag, and the layer, style and weight are set; every other
// field keeps its default.
SurveyString childOf(const SurveyString& parent, std::string id, std::vector<Str> pts) {
  SurveyString s;
  s.id = Str(std::move(id));
  s.pts = std::move(pts);
  s.closed = true;
  s.layer = parent.layer, s.style = parent.style, s.weight = parent.weight;
  return s;
}

// Replaces the line at `index` by `children`, in place.
PVec<SurveyString> replaceLine(const PVec<SurveyString>& list, std::size_t index, std::vector<SurveyString> children) {
  PVec<SurveyString>::Builder b;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i != index) {
      b.push_back(list[i]);
      continue;
    }
    // The children take the replaced line's place, in order; an index past the end leaves the list
    // as it was and drops the children.
    for (auto& c : children) b.push_back(std::move(c));
  }
  return b.finish();
}

Job splitParcel(const Job& job, std::size_t index, const Parcel& parcel, const std::vector<PlanePoint>& kept,
                const std::vector<PlanePoint>& other) {
  const SurveyString& parent = job->strings[index];
  Project p = *job;
  PointAdder add(p);
  VertexIds ids{parcel, add, parent.layer, {}};
  // Consecutive vertices that resolve to one id collapse, and a closing repeat of the first id is
  // dropped: a ring A, X, X', B, A with X' within 1e-6 m of X gives A, X, B.
  auto ring = [&](const std::vector<PlanePoint>& poly) {
    std::vector<Str> out;
    for (const auto& v : poly) {
      Str id = ids.idFor(v);
      if (out.empty() || !(out.back() == id)) out.push_back(id);
    }
    if (out.size() > 1 && out.back() == out.front()) out.pop_back();
    return out;
  };
  auto a = ring(kept), b = ring(other);
  // If either child has fewer than three distinct corners, the whole split is refused; the points
  // already minted into p are discarded with it.
  if (a.size() < 3 || b.size() < 3) return job;
  TextSet taken = lineIdSet(*job);
  std::string ida = underscoreUnique(parent.id.str() + "#a", taken);
  // The first id is added to the set so the second id is also checked against it.
  taken.insert(ida);
  std::string idb = underscoreUnique(parent.id.str() + "#b", taken);
  p.strings = replaceLine(job->strings, index, {childOf(parent, ida, std::move(a)), childOf(parent, idb, std::move(b))});
  // Hatches and schedule entries that named the parent's id are dropped, unless another line still
  // carries that id.
  dropOrphans(p);
  return makeJob(std::move(p));
}

// Non-finite coordinates are refused before anything is added. When a code is given, it is written
// onto the last point of the returned job, which builds the job a second time.
NewPoint addOne(const Job& job, const PlanePoint& pt, std::string_view label, const char* code = nullptr,
                OptNum z = {}) {
  if (!finite(pt.n) || !finite(pt.e)) throw OperationError("Point coordinates must be finite numbers.");
  auto r = addPointWithId(job, pt.n, pt.e, label, z.has() ? std::optional<double>(z.value()) : std::nullopt);
  if (code) {
    Project p = *r.job;
    std::size_t i = p.points.size() - 1;
    Point q = p.points[i];
    q.code = Str(code);
    p.points = p.points.set(i, std::move(q));
    r.job = makeJob(std::move(p));
  }
  return {r.job, r.id};
}

NewPoint fromCogo(const Job& job, const CogoPoint& c, const char* code) {
  // A COGO result without a point carries its own message, which becomes the error; a non-finite
  // height becomes no height.
  if (!c.point) throw OperationError(c.error);
  return addOne(job, *c.point, {}, code, finite(c.z) ? OptNum(c.z) : OptNum());
}

}  // namespace

LineResult arcThrough3(const Job& job, std::string_view startId, std::string_view midId, std::string_view endId) {
  const Point *a = pointOf(*job, startId), *m = pointOf(*job, midId), *b = pointOf(*job, endId);
  if (!a || !m || !b) throw OperationError("All three points must exist.");
  const double bulge = bulgeFrom3Points(at(*a), at(*m), at(*b));
  if (!finite(bulge) || bulge == 0) throw OperationError("The three points are collinear \xE2\x80\x94 no arc.");
  SurveyString s;
  // The id is "arc-{start}-{end}", with "#2", "#3" and so on appended if taken. The line holds
  // only the two end points; the middle point only shapes the bulge.
  s.id = Str(hashUnique("arc-" + std::string(startId) + "-" + std::string(endId), lineIdSet(*job)));
  s.pts = {a->pt, b->pt};
  ArcSegment seg;
  seg.bulge = bulge;
  s.arcs.push_back(seg);
  Project p = *job;
  std::string id = s.id.str();
  p.strings = p.strings.push_back(std::move(s));
  return {makeJob(std::move(p)), id};
}

ArcFitResult arcThroughPoints(const Job& job, const std::vector<Str>& ids) {
  std::vector<const Point*> pts;
  TextSet seen;
  for (const Str& id : ids) {
    // Repeated ids are skipped before counting, so three picks of which two are the same fall
    // short of the three required.
    if (seen.count(id.view())) continue;
    seen.insert(id.str());
    const Point* p = pointOf(*job, id.view());
    if (!p) throw OperationError("Point " + quoted(id.view()) + " not found.");
    pts.push_back(p);
  }
  if (pts.size() < 3) throw OperationError("Pick at least three different points to fit an arc.");
  std::vector<PlanePoint> xy;
  for (const Point* p : pts) xy.push_back(at(*p));
  auto fit = fitArcThroughPoints(xy);
  if (!fit) throw OperationError("Those points do not define an arc \xE2\x80\x94 they are collinear or coincident.");
  ArcFitResult r;
  SurveyString s;
  // The fit gives the order of the points along the arc; both the new line and r.order follow it,
  // not the pick order.
  for (int i : fit->order) {
    s.pts.push_back(pts[static_cast<std::size_t>(i)]->pt);
    r.order.push_back(pts[static_cast<std::size_t>(i)]->pt.str());
  }
  for (std::size_t k = 0; k < fit->bulges.size(); ++k)
    if (fit->bulges[k] != 0 && finite(fit->bulges[k])) {
      ArcSegment seg;
      seg.at = static_cast<int>(k);
      seg.bulge = fit->bulges[k];
      s.arcs.push_back(seg);
    }
  s.id = Str(hashUnique("arc-" + r.order.front() + "-" + r.order.back(), lineIdSet(*job)));
  r.lineId = s.id.str();
  Project p = *job;
  p.strings = p.strings.push_back(std::move(s));
  r.job = makeJob(std::move(p));
  r.radius = fit->radius, r.rms = fit->rms, r.maxResidual = fit->maxResidual, r.sweep = fit->sweep;
  return r;
}

FitResult createFitLine(const Job& job, const std::vector<Str>& ids, const Clock& clock) {
  std::vector<PlanePoint> xy;
  // Ids with no point are skipped without an error.
  for (const Point* p : findPoints(job->points, ids))
    if (p) xy.push_back(at(*p));
  const char* msg = "Need at least two points to fit a line.";
  if (xy.size() < 2) throw OperationError(msg);
  auto fit = fitLine(xy);
  if (!fit) throw OperationError(msg);
  // Each point is projected onto the fitted line as t = (q - origin) · direction, and the end
  // points go at the smallest and largest t, so the line just spans the data. With origin (0,0),
  // direction (1,0) and points at N = 2, 5 and -1, the ends are at N = -1 and N = 5.
  double lo = INFINITY, hi = -INFINITY;
  for (const auto& q : xy) {
    const double t = (q.n - fit->n) * fit->dirN + (q.e - fit->e) * fit->dirE;
    lo = std::min(lo, t), hi = std::max(hi, t);
  }
  FitResult r;
  auto a = addPointWithId(job, fit->n + lo * fit->dirN, fit->e + lo * fit->dirE);
  auto b = addPointWithId(a.job, fit->n + hi * fit->dirN, fit->e + hi * fit->dirE);
  r.job = addString(b.job, {Str(a.id), Str(b.id)}, false, clock);
  r.points = {a.id, b.id};
  // The new line's id is read from the last line of the returned list.
  r.lineId = r.job->strings.back().id.str();
  r.status = "Best-fit line drawn (bearing " + fixed(fit->bearing, 4) + "\xC2\xB0, RMS " + fixed(fit->rms, 4) + " m).";
  return r;
}

FitResult createFitCircle(const Job& job, const std::vector<Str>& ids, const Clock& clock) {
  std::vector<PlanePoint> xy;
  for (const Point* p : findPoints(job->points, ids))
    if (p) xy.push_back(at(*p));
  auto fit = xy.size() >= 3 ? fitCircle(xy) : std::nullopt;
  // The !(radius > 0) test also rejects a NaN radius.
  if (!fit || !finite(fit->radius) || !(fit->radius > 0) || !finite(fit->centerN) || !finite(fit->centerE))
    throw OperationError("Need at least three non-collinear points to fit a circle.");
  FitResult r;
  auto c = addPointWithId(job, fit->centerN, fit->centerE);
  Project p = *c.job;
  SurveyString s;
  // The line has no vertices: the circle spec alone carries the radius and centre, and the centre
  // is also added as a point.
  s.id = Str(mintLineId(p, clock));
  s.closed = true;
  s.circle = CircleSpec{fit->radius, fit->centerN, fit->centerE, {}};
  r.lineId = s.id.str();
  p.strings = p.strings.push_back(std::move(s));
  r.job = makeJob(std::move(p));
  r.points = {c.id};
  r.status = "Best-fit circle drawn (centre " + c.id + ", radius " + fixed(fit->radius, 4) + " m, RMS " +
             fixed(fit->rms, 4) + " m).";
  return r;
}

SpiralResult drawSpiral(const Job& job, PlanePoint start, std::optional<std::string> startId, double entryBearingDeg,
                        double length, double endRadius, Turn turn, int segments) {
  if (!finite(length) || !finite(endRadius) || !(length > 0) || !(endRadius > 0))
    throw OperationError("A spiral needs a positive length and end radius.");
  if (!finite(entryBearingDeg)) throw OperationError("The entry bearing must be a finite number.");
  // The bound on segments limits how many points one spiral can add.
  if (segments < 1 || segments > 10000) throw OperationError("A spiral needs from 1 to 10000 segments.");
  Str first;
  if (startId) {
    const Point* p = pointOf(*job, *startId);
    if (!p) throw OperationError("Start point " + quoted(*startId) + " does not exist.");
    start = at(*p), first = p->pt;
  } else if (!finite(start.n) || !finite(start.e)) {
    throw OperationError("Start corner must be finite.");
  }
  auto pts = spiralPoints(start, entryBearingDeg, length, endRadius, turn, segments);
  if (pts.size() < 2) throw OperationError("Could not tessellate the spiral.");
  Project p = *job;
  PointAdder add(p);
  SurveyString s;
  // A start given by id reuses that point as the first vertex; otherwise every tessellated point,
  // the first included, becomes a new point.
  for (std::size_t i = 0; i < pts.size(); ++i) s.pts.push_back(i == 0 && first.has() ? first : add.add(pts[i]));
  s.id = Str(hashUnique("SPIRAL", lineIdSet(*job)));
  SpiralResult r;
  r.lineId = s.id.str();
  p.strings = p.strings.push_back(std::move(s));
  r.job = makeJob(std::move(p));
  // A spiral whose parameters cannot be derived still succeeds, and default parameters are
  // reported.
  r.params = spiralParams(length, endRadius).value_or(SpiralParams{});
  return r;
}

AlignmentResult drawAlignment(const Job& job, const std::vector<PlanePoint>& pis, const AlignmentRadii& radius) {
  std::string refusal;
  auto a = buildHAlignment(pis, radius, &refusal);
  // The builder's own reason is shown when it gives one.
  if (!a) throw OperationError(refusal.empty() ? "An alignment needs at least two PIs." : refusal);
  Project p = *job;
  PointAdder add(p);
  SurveyString s;
  // Every alignment vertex becomes a new point, even where it sits on an existing one.
  for (const auto& v : a->vertices) s.pts.push_back(add.add(v));
  for (const auto& b : a->arcs) {
    ArcSegment seg;
    seg.at = b.at, seg.bulge = b.bulge;
    s.arcs.push_back(seg);
  }
  s.id = Str(hashUnique("ALIGN", lineIdSet(*job)));
  AlignmentResult r;
  r.lineId = s.id.str();
  p.strings = p.strings.push_back(std::move(s));
  r.job = makeJob(std::move(p));
  r.alignment = std::move(*a);
  return r;
}

NewPoint intersectBearings(const Job& job, std::string_view a, double bearingA, std::string_view b, double bearingB,
                           std::string_view label) {
  // Unknown ids are reported before the bearings are checked.
  const Point &pa = need(*job, a), &pb = need(*job, b);
  if (!finite(bearingA) || !finite(bearingB)) throw OperationError("Bearings must be finite numbers.");
  auto x = intersectBB(at(pa), bearingA, at(pb), bearingB);
  if (!x) throw OperationError("Those two bearings are parallel \xE2\x80\x94 no intersection.");
  return addOne(job, *x, label);
}

NewPoint intersectBearingDistance(const Job& job, std::string_view a, double bearingA, std::string_view b, double dist,
                                  bool far, std::string_view label) {
  const Point &pa = need(*job, a), &pb = need(*job, b);
  if (!finite(bearingA)) throw OperationError("Bearings must be finite numbers.");
  if (!finite(dist) || !(dist > 0)) throw OperationError("Distance must be greater than zero.");
  auto x = intersectBD(at(pa), bearingA, at(pb), dist);
  if (!x) throw OperationError("No intersection \xE2\x80\x94 the bearing line misses that distance circle.");
  // far takes the second of the two crossings of the bearing line with the circle; otherwise the
  // first is used.
  return addOne(job, far ? x->second : x->first, label);
}

NewPoint intersectDistances(const Job& job, std::string_view a, double distA, std::string_view b, double distB,
                            bool right, std::string_view label) {
  const Point &pa = need(*job, a), &pb = need(*job, b);
  if (!finite(distA) || !finite(distB) || !(distA > 0) || !(distB > 0))
    throw OperationError("Both distances must be greater than zero.");
  auto x = intersectDD(at(pa), distA, at(pb), distB);
  if (!x) throw OperationError("No intersection \xE2\x80\x94 those distances don't reach (or one circle is inside the other).");
  return addOne(job, right ? x->right : x->left, label);
}

Job subdivideStringByArea(const Job& job, std::size_t index, double cutBearingDeg, double targetArea) {
  // Every refusal in this function returns the input job unchanged instead of throwing.
  if (!finite(cutBearingDeg) || !finite(targetArea)) return job;
  auto parcel = parcelOf(*job, index);
  if (!parcel) return job;
  auto cut = subdivideParallel(parcel->verts, cutBearingDeg, targetArea);
  // A cut with fewer than two points means no split.
  if (!cut || cut->cut.size() < 2) return job;
  return splitParcel(job, index, *parcel, cut->kept, cut->other);
}

Job subdivideStringByHinge(const Job& job, std::size_t index, std::string_view hingeId, double targetArea) {
  if (!finite(targetArea)) return job;
  auto parcel = parcelOf(*job, index);
  const Point* h = pointOf(*job, hingeId);
  if (!parcel || !h) return job;
  auto cut = subdivideHinge(parcel->verts, at(*h), targetArea);
  if (!cut || cut->cut.size() < 2) return job;
  // The hinge itself may be a point off the parcel's corners; it keeps its id.
  Parcel withHinge = *parcel;
  withHinge.verts.push_back(at(*h));
  withHinge.ids.push_back(h->pt);
  return splitParcel(job, index, withHinge, cut->kept, cut->other);
}

ActionResult subdivideByAreaCommand(const Job& job, std::size_t index, double cutBearingDeg, double targetArea) {
  if (!finite(targetArea) || !(targetArea > 0)) throw OperationError("Enter a positive target area (m\xC2\xB2).");
  Job next = subdivideStringByArea(job, index, cutBearingDeg, targetArea);
  // Every failure path returns the input job, so an equal job here marks a refusal.
  if (next == job) throw OperationError("Could not subdivide \xE2\x80\x94 check the area is less than the parcel.");
  return {next, {}, "Subdivided: cut " + fixed(targetArea, 3) + " m\xC2\xB2 at bearing " + fixed(cutBearingDeg, 4) +
                        "\xC2\xB0."};
}

ActionResult subdivideByHingeCommand(const Job& job, std::size_t index, std::string_view hingeId, double targetArea) {
  if (!finite(targetArea) || !(targetArea > 0)) throw OperationError("Enter a positive target area (m\xC2\xB2).");
  Job next = subdivideStringByHinge(job, index, hingeId, targetArea);
  if (next == job)
    throw OperationError(
        "Could not hinge-cut \xE2\x80\x94 check the corner is on the parcel and the area is less than the whole.");
  return {next, {}, "Hinge-cut: swung about " + std::string(hingeId) + " to " + fixed(targetArea, 3) + " m\xC2\xB2."};
}

std::optional<LotLayoutResult> planLotLayout(const Project& job, const LotLayoutInput& in) {
  if (!finite(in.cutBearing) || !finite(in.value)) return std::nullopt;
  auto parcel = parcelOf(job, in.stringIndex);
  if (!parcel) return std::nullopt;
  // In area mode, value is the target lot area; otherwise it is passed on as the lot count.
  return in.mode == LotMode::area ? lotLayoutByArea(parcel->verts, in.cutBearing, in.value)
                                  : lotLayoutByCount(parcel->verts, in.cutBearing, in.value);
}

LotApplyResult applyLotLayout(const Job& job, const LotLayoutInput& in) {
  // r starts as the refusal and is returned as it stands on any failure below.
  LotApplyResult r{job, 0, {}, "Lot layout produced a single lot \xE2\x80\x94 reduce the lot area or increase the count."};
  auto layout = planLotLayout(*job, in);
  auto parcel = parcelOf(*job, in.stringIndex);
  if (!layout || !parcel || layout->lots.size() < 2) return r;
  const SurveyString& parent = job->strings[in.stringIndex];
  Project p = *job;
  PointAdder add(p);
  VertexIds ids{*parcel, add, parent.layer, {}};
  TextSet taken = lineIdSet(*job);
  std::vector<SurveyString> lots;
  for (std::size_t k = 0; k < layout->lots.size(); ++k) {
    std::vector<Str> ring;
    for (const auto& v : layout->lots[k]) {
      Str id = ids.idFor(v);
      if (ring.empty() || !(ring.back() == id)) ring.push_back(id);
    }
    if (ring.size() > 1 && ring.back() == ring.front()) ring.pop_back();
    // A lot that collapses below three corners is skipped along with its area, so the areas stay
    // aligned with the lots kept. Names still use k + 1, so skipping lot 2 of three under a parent
    // P gives P-1 and P-3.
    if (ring.size() < 3) continue;
    std::string id = underscoreUnique(parent.id.str() + "-" + std::to_string(k + 1), taken);
    taken.insert(id);
    lots.push_back(childOf(parent, id, std::move(ring)));
    r.areas.push_back(layout->areas[k]);
  }
  if (lots.size() < 2) return r;
  r.lots = lots.size();
  p.strings = replaceLine(job->strings, in.stringIndex, std::move(lots));
  dropOrphans(p);
  r.job = makeJob(std::move(p));
  std::string list;
  // Areas are listed rounded to whole square metres.
  for (std::size_t i = 0; i < r.areas.size(); ++i) list += (i ? ", " : "") + fixed(r.areas[i], 0);
  r.status = "Subdivided " + parent.id.str() + " into " + std::to_string(r.lots) + " lots (" + list + " m\xC2\xB2).";
  return r;
}

std::optional<double> suggestedCutBearing(const Project& job, std::size_t index) {
  auto parcel = parcelOf(job, index);
  if (!parcel) return std::nullopt;
  const auto& v = parcel->verts;
  double best = -1, brg = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    // The closing edge is included through (i + 1) % size.
    const double d = distance(v[i], v[(i + 1) % v.size()]);
    if (d > best) best = d, brg = bearing(v[i], v[(i + 1) % v.size()]);
  }
  if (!(best > 0)) return std::nullopt;
  // The cut runs square to the longest edge: an edge bearing 300 gives 390 mod 360 = 30.
  return std::fmod(brg + 90, 360);
}

Job offsetString(const Job& job, std::size_t index, double dist) {
  // Only a non-finite distance throws. A bad index, a circle, fewer than two resolved points or a
  // failed offset return the job unchanged.
  if (!finite(dist)) throw OperationError("Offset distance must be a finite number.");
  if (index >= job->strings.size()) return job;
  const SurveyString& s = job->strings[index];
  if (s.circle) return job;
  std::vector<PlanePoint> v;
  for (const Point* q : findPoints(job->points, s.pts))
    if (q) v.push_back(at(*q));
  if (v.size() < 2) return job;
  auto off = offsetPolyline(v, s.closed, dist);
  if (!off || off->size() < 2) return job;
  Project p = *job;
  PointAdder add(p);
  SurveyString o;
  // Every offset vertex becomes a new point on the source layer. Only the vertices, the closed
  // flag, and the layer, style and weight pass to the new line.
  for (const auto& q : *off) o.pts.push_back(add.add(q, s.layer));
  o.id = Str(underscoreUnique(s.id.str() + "#off", lineIdSet(*job)));
  o.closed = s.closed, o.layer = s.layer, o.style = s.style, o.weight = s.weight;
  p.strings = p.strings.push_back(std::move(o));
  return makeJob(std::move(p));
}

NewPoint midpoint(const Job& job, std::string_view a, std::string_view b) {
  const Point *pa = pointOf(*job, a), *pb = pointOf(*job, b);
  if (!pa || !pb) throw OperationError("Both points must exist.");
  // The new point is coded MID and has no height.
  return addOne(job, {(pa->n + pb->n) / 2, (pa->e + pb->e) / 2}, {}, "MID");
}

NewPoint pointAlong(const Job& job, std::string_view a, std::string_view b, double dist) {
  const Point *pa = pointOf(*job, a), *pb = pointOf(*job, b);
  if (!pa || !pb) throw OperationError("Both points must exist.");
  // The distance goes straight to pointAlongLine; any refusal from it is thrown by fromCogo.
  return fromCogo(job, pointAlongLine(at(*pa), at(*pb), dist), "ALG");
}

NewPoint perpFootPoint(const Job& job, std::string_view p, std::size_t lineIndex) {
  const Point* pp = pointOf(*job, p);
  if (!pp) throw OperationError("Point must exist.");
  std::vector<PlanePoint> v;
  bool closed = false;
  // An out-of-range line index leaves an empty open polyline, and perpendicularFootOnPolyline
  // decides the outcome.
  if (lineIndex < job->strings.size()) {
    const SurveyString& s = job->strings[lineIndex];
    closed = s.closed;
    for (const Point* q : findPoints(job->points, s.pts))
      if (q) v.push_back(at(*q));
  }
  return fromCogo(job, perpendicularFootOnPolyline(at(*pp), v, closed), "FOOT");
}

NewPoint sideshot(const Job& job, std::string_view occupied, std::string_view backsight, double angleRight,
                  double dist) {
  const Point *o = pointOf(*job, occupied), *b = pointOf(*job, backsight);
  if (!o || !b) throw OperationError("Occupy and backsight points must exist.");
  return fromCogo(job, sideshotPoint(at(*o), at(*b), angleRight, dist), "SS");
}

NewPoint cornerOffset(const Job& job, std::string_view corner, std::string_view legA, std::string_view legB,
                      double offset) {
  const Point *c = pointOf(*job, corner), *a = pointOf(*job, legA), *b = pointOf(*job, legB);
  if (!c || !a || !b) throw OperationError("Corner and both leg points must exist.");
  return fromCogo(job, cornerOffsetPoint(at(*c), at(*a), at(*b), offset), "OFF");
}

NewPoint intersectGrades(const Job& job, std::string_view a, std::string_view b, double gradeA, double gradeB) {
  const Point *pa = pointOf(*job, a), *pb = pointOf(*job, b);
  if (!pa || !pb) throw OperationError("Both points must exist.");
  const OptNum za = pointZ(*pa), zb = pointZ(*pb);
  // Both end points need a height.
  if (!za.has() || !zb.has()) throw OperationError("Both points need RLs to intersect grades.");
  return fromCogo(job, gradeIntersectionPoint(at(*pa), za.value(), at(*pb), zb.value(), gradeA, gradeB), "VPI");
}

NewPoint centrePoint(const Job& job, const std::vector<Str>& ids) {
  double sn = 0, se = 0, sz = 0;
  std::size_t k = 0, kz = 0;
  // Ids with no point are skipped, and a repeated id counts once per occurrence.
  for (const Str& id : ids)
    if (const Point* p = pointOf(*job, id.view())) {
      sn += p->n, se += p->e, ++k;
      if (OptNum z = pointZ(*p); z.has()) sz += z.value(), ++kz;
    }
  if (!k) throw OperationError("Select at least one point.");
  const double n = static_cast<double>(k);
  // A height is averaged only when every found point has one: points (0,0) with RL 10 and (2,4)
  // with none give a centre at (1,2) with no height.
  return addOne(job, {sn / n, se / n}, {}, "CEN", kz == k ? OptNum(sz / n) : OptNum());
}

BoundaryResult drawBoundary(const Job& job, PlanePoint start, std::optional<std::string> startId,
                            const std::vector<BoundaryCall>& calls, bool closed) {
  Str first;
  // A blank or all-space start id falls back to the given coordinates; otherwise the trimmed id
  // must name a point, whose position and id open the line.
  if (startId && !trimmed(*startId).empty()) {
    const Point* p = pointOf(*job, trimmed(*startId));
    if (!p) throw OperationError("Start point " + quoted(trimmed(*startId)) + " does not exist.");
    start = at(*p), first = p->pt;
  }
  BoundaryResult r;
  r.traverse = traverseBoundary(start, calls, closed);
  // The traverse reports a failure as error text, which becomes the exception.
  if (!r.traverse.error.empty()) throw OperationError(r.traverse.error);
  Project p = *job;
  PointAdder add(p);
  SurveyString s;
  for (std::size_t i = 0; i < r.traverse.vertices.size(); ++i)
    s.pts.push_back(i == 0 && first.has() ? first : add.add(r.traverse.vertices[i]));
  s.closed = closed;
  s.arcs = arcsFromBulges(r.traverse.bulges);
  // The id is "BDY", with "#2", "#3" and so on appended if taken.
  s.id = Str(hashUnique("BDY", lineIdSet(*job)));
  r.lineId = s.id.str();
  p.strings = p.strings.push_back(std::move(s));
  r.job = makeJob(std::move(p));
  return r;
}

}  // namespace varnel::edit
