/*
 * Applies whole-job coordinate changes: a GDA94/GDA2020 datum shift, by the fixed transformation
 * or an NTv2 grid, and scaling about a base point. Both paths work on a copy of the job. Points
 * are moved first, then moveOthers carries every other model-space entity through a ModelMap that
 * holds the same position map, and a new job is made from the copy. shiftJob owns the MGA round
 * trip (grid to latitude and longitude, transform, back to grid in the same zone) and the
 * statistics. The public shift functions differ only in the transform they hand it. The summary
 * and preview helpers turn the resulting counts into messages.
 */
#include "geodesy/job_shift.h"

#include <cmath>
#include <unordered_set>

#include "geodesy/datum.h"
#include "geodesy/tm.h"
#include "geom/fixed.h"

namespace varnel {

namespace {

// An entity with no space value counts as model space; only the exact text "paper" marks sheet
// content.
bool isPaper(const Str& space) { return space.has() && space.view() == "paper"; }

// A map of model-space positions applied to every entity of a job. `radius` scales lengths that
// are world sizes (circle radii, picture sizes); 1 for a datum shift.
struct ModelMap {
  std::function<PlanePoint(const PlanePoint&)> at;
  double radius = 1;
  // Set by ne and size whenever something actually moves or resizes; scaleAboutBase reads it after
  // moveOthers to tell a real change from a no-op. It is mutable so the const methods can record
  // it.
  mutable bool changed = false;  // whether any position or size actually changed

  // A map that returns the same numbers leaves changed untouched, as for a position sitting on the
  // scaling base.
  void ne(double& n, double& e) const {
    const PlanePoint p = at({n, e});
    if (p.n != n || p.e != e) changed = true;
    n = p.n;
    e = p.e;
  }
  void size(double& v) const {
    // A zero size, or a radius of 1, never counts as a change even though the multiplication still
    // runs.
    if (radius != 1 && v != 0) changed = true;
    v *= radius;
  }
  void ne(NE& v) const { ne(v.n, v.e); }
};

// Moves everything but the points (which the caller has already done).
void moveOthers(Project& p, const ModelMap& m) {
  // Circles are the only strings with a model-space position of their own; other strings come back
  // unchanged and follow their points by id.
  p.strings = p.strings.map(
      [&](const SurveyString& s) {
        // A model-space circle whose centre lacks n or e cannot be moved, but under a scale
        // (radius other than 1) its radius is still scaled; paper circles and non-circles are
        // returned as they are.
        if (!s.circle || isPaper(s.space) || !s.circle->n.has() || !s.circle->e.has()) {
          if (s.circle && !isPaper(s.space) && m.radius != 1) {
            SurveyString t = s;
            m.size(t.circle->radius);
            return t;
          }
          return s;
        }
        SurveyString t = s;
        double n = t.circle->n.value(), e = t.circle->e.value();
        m.ne(n, e);
        t.circle->n = n;
        t.circle->e = e;
        m.size(t.circle->radius);
        return t;
      },
      [](const SurveyString& a, const SurveyString& b) {
        // The second lambda compares two versions of a string: only circles whose centre or radius
        // differ count.
        return a.circle && (a.circle->n != b.circle->n || a.circle->e != b.circle->e ||
                            a.circle->radius != b.circle->radius);
      });
  p.annotations = p.annotations.map(
      [&](const TextAnnotation& a) {
        if (isPaper(a.space)) return a;
        TextAnnotation t = a;
        // The anchor, the leader tip and all three dimension points move together, so leaders and
        // dimensions keep their shape relative to the text.
        m.ne(t.n, t.e);
        if (t.leader) m.ne(t.leader->n, t.leader->e);
        if (t.dim) {
          m.ne(t.dim->a);
          m.ne(t.dim->b);
          m.ne(t.dim->pos);
        }
        return t;
      },
      [](const TextAnnotation& a, const TextAnnotation& b) { return !isPaper(a.space) || a.n != b.n; });
  p.hatches = p.hatches.map(
      [&](const Hatch& h) {
        // A hatch with neither a ring nor paths has nothing to move and is returned unchanged.
        if (isPaper(h.space) || (!h.ring && !h.paths)) return h;
        Hatch t = h;
        if (t.ring)
          for (auto& v : *t.ring) m.ne(v);
        if (t.paths)
          for (auto& path : *t.paths)
            for (auto& v : path) m.ne(v);
        return t;
      },
      [](const Hatch& a, const Hatch&) { return !isPaper(a.space) && (a.ring || a.paths); });
  p.blockRefs = p.blockRefs.map(
      [&](const BlockRef& r) {
        if (isPaper(r.space)) return r;
        BlockRef t = r;
        // Only the insertion point moves; a block's scale is a drawing size and stays.
        m.ne(t.n, t.e);
        return t;
      },
      [](const BlockRef& a, const BlockRef&) { return !isPaper(a.space); });
  p.images = p.images.map(
      [&](const RasterImage& r) {
        if (isPaper(r.space)) return r;
        RasterImage t = r;
        m.ne(t.n, t.e);
        // Width and height are scaled by radius, so under a datum shift (radius 1) a picture only
        // changes position.
        m.size(t.width);
        m.size(t.height);
        return t;
      },
      [](const RasterImage& a, const RasterImage&) { return !isPaper(a.space); });
  // A viewport sits on paper but shows a model-space centre, which moves with the model.
  for (auto& v : p.viewports) m.ne(v.viewN, v.viewE);
  // Only the two corners are mapped and then re-sorted, so min stays no greater than max whatever
  // the map does to each corner; corners mapped to n 10 and n 5 give minN 5 and maxN 10.
  if (p.printSetup && p.printSetup->plotWindow) {
    auto& w = *p.printSetup->plotWindow;
    double n1 = w.minN, e1 = w.minE, n2 = w.maxN, e2 = w.maxE;
    m.ne(n1, e1);
    m.ne(n2, e2);
    w.minN = std::min(n1, n2);
    w.maxN = std::max(n1, n2);
    w.minE = std::min(e1, e2);
    w.maxE = std::max(e1, e2);
  }
}

// Shifts points by `fn` (which may tell that it fell back), then everything else by the same map.
template <class Fn>
DatumShiftResult shiftJob(const Job& job, DatumDirection direction, Fn fn, std::size_t* fallback) {
  DatumShiftResult r;
  // With no job the default-constructed result comes back: nothing updated, mean 0.
  if (!job) return r;
  Project p = *job;
  // An absent reference passes an empty view to the zone lookup.
  const int zone = mgaZoneFromCrs(p.crs.has() ? p.crs.view() : std::string_view());
  const auto move = [&](const PlanePoint& q, bool& fellBack) -> PlanePoint {
    fellBack = false;
    // Non-finite positions pass through untouched. Heights are not carried: each position enters
    // the transform with h 0, and only latitude and longitude come back.
    if (!std::isfinite(q.n) || !std::isfinite(q.e)) return q;
    const GeoCoord g = mgaInverse(q.e, q.n, zone, true);
    const Geodetic t = fn(Geodetic{g.lat, g.lon, 0}, fellBack);
    const UtmCoord u = mgaForward(t.lat, t.lon, zone);
    return {u.n, u.e};
  };
  double sum = 0;
  std::size_t moved = 0, fell = 0;
  // Every model-space point changes, so the list is rebuilt in one pass with one copy per point.
  PVec<Point>::Builder points;
  points.reserve(p.points.size());
  p.points.forEach([&](const Point& pt) {
    Point t = pt;
    // Paper points and points without finite coordinates are copied as they are and count towards
    // neither updated nor the mean.
    if (!isPaper(pt.space) && std::isfinite(pt.n) && std::isfinite(pt.e)) {
      bool fb = false;
      const PlanePoint q = move({pt.n, pt.e}, fb);
      t.n = q.n;
      t.e = q.e;
      // Accumulates each point's horizontal move for the mean; moves of 1.500 m and 1.506 m give
      // meanShift 1.503.
      sum += std::hypot(q.n - pt.n, q.e - pt.e);
      ++moved;
      fell += fb;
    }
    points.push_back(std::move(t));
  });
  p.points = points.finish();
  ModelMap m;
  m.at = [&](const PlanePoint& q) {
    // Other entities use the same move, but their fallback flags are discarded, so the fallback
    // count covers points only.
    bool fb;
    return move(q, fb);
  };
  moveOthers(p, m);
  // The reference becomes the target datum's MGA code in the same zone, even when no point moved.
  p.crs = Str(shiftedCrs(p.crs.has() ? p.crs.view() : std::string_view(), direction));
  r.project = makeJob(std::move(p));
  r.updated = moved;
  // A job with no movable points reports a mean of 0 instead of dividing by zero.
  r.meanShift = moved ? sum / static_cast<double>(moved) : 0;
  if (fallback) *fallback = fell;
  return r;
}

// The singular form is used only for exactly one: "0 points", "1 point", "2 points".
std::string pointsText(std::size_t n) { return std::to_string(n) + (n == 1 ? " point" : " points"); }

}  // namespace

DatumDirection defaultDatumDirection(std::string_view crs) {
  // Any reference not recognised as GDA2020, including one that names no datum, defaults to the
  // shift towards GDA2020.
  return datumFromCrs(crs) == GdaDatum::gda2020 ? DatumDirection::to94 : DatumDirection::to2020;
}

bool alreadyOnTargetDatum(std::string_view crs, DatumDirection direction) {
  // False when the reference names no known datum.
  const auto d = datumFromCrs(crs);
  return d && *d == (direction == DatumDirection::to2020 ? GdaDatum::gda2020 : GdaDatum::gda94);
}

std::string shiftedCrs(std::string_view crs, DatumDirection direction) {
  return mgaCrs(direction == DatumDirection::to2020 ? GdaDatum::gda2020 : GdaDatum::gda94, mgaZoneFromCrs(crs));
}

DatumShiftResult shiftProjectDatum(const Job& job, DatumDirection direction) {
  const bool to2020 = direction == DatumDirection::to2020;
  return shiftJob(
      job, direction,
      [to2020](const Geodetic& g, bool&) { return to2020 ? gda94ToGda2020(g) : gda2020ToGda94(g); }, nullptr);
}

Ntv2ShiftResult shiftProjectDatumNtv2(const Job& job, const Ntv2Grid& grid, DatumDirection direction) {
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  // Datum names are compared without regard to case, so a grid labelled gda94 is accepted.
  const std::string from = upper(grid.fromDatum), to = upper(grid.toDatum);
  bool gridForward;  // the grid's own direction is GDA94 -> GDA2020
  if (from == "GDA94" && to == "GDA2020") gridForward = true;
  else if (from == "GDA2020" && to == "GDA94") gridForward = false;
  else
    throw Ntv2Error("The grid shifts " + grid.fromDatum + " \xE2\x86\x92 " + grid.toDatum +
                    ", not between GDA94 and GDA2020.");
  const bool to2020 = direction == DatumDirection::to2020;
  // The grid is used as stored when the requested direction matches its own. With a
  // GDA2020-to-GDA94 grid, to94 uses it forward, while to2020 inverts it.
  const bool useForward = to2020 == gridForward;
  Ntv2ShiftResult r;
  std::size_t fallback = 0;
  // Fills the shared base fields of the result; fallback is set separately from the counter that
  // shiftJob writes.
  static_cast<DatumShiftResult&>(r) = shiftJob(
      job, direction,
      [&](const Geodetic& g, bool& fellBack) {
        const auto shift = interpolateShift(grid, g.lat, g.lon);
        // Outside every subgrid the point is moved by the 7-parameter transformation in the
        // requested direction and flagged.
        if (!shift) {
          fellBack = true;
          return to2020 ? gda94ToGda2020(g) : gda2020ToGda94(g);
        }
        // Applies the shift already in hand rather than calling ntv2Forward, which would
        // interpolate again. NTv2 longitude shifts are positive west, hence the subtraction, and
        // seconds become degrees by dividing by 3600.
        if (useForward) return Geodetic{g.lat + shift->latSec / 3600.0, g.lon - shift->lonWestSec / 3600.0, g.h};
        // The inverse iterates on the grid with ntv2Inverse's default tolerance and step limit.
        return ntv2Inverse(grid, g);
      },
      &fallback);
  r.fallback = fallback;
  return r;
}

std::string datumSummary(const DatumShiftResult& r, DatumDirection d) {
  // The mean shift is shown with three decimals, that is, to the millimetre.
  return std::string("Datum shifted to ") + (d == DatumDirection::to2020 ? "GDA2020" : "GDA94") + ": " +
         pointsText(r.updated) + " moved, mean shift " + formatFixed(r.meanShift, 3) + " m.";
}

std::string ntv2Summary(const Ntv2ShiftResult& r, DatumDirection d) {
  std::string s = std::string("NTv2 datum shift to ") + (d == DatumDirection::to2020 ? "GDA2020" : "GDA94") + ": " +
                  pointsText(r.updated) + " moved, mean shift " + formatFixed(r.meanShift, 3) + " m";
  // The fallback clause appears only when at least one point fell outside the grid.
  if (r.fallback > 0) s += ", " + std::to_string(r.fallback) + " via conformal fallback (outside grid)";
  return s + ".";
}

std::string datumPreview(const DatumShiftResult& r, const std::string& newCrs, std::size_t fallback) {
  // The fallback count is taken as a separate argument, so the same line serves both the fixed and
  // the grid transformation.
  std::string s = pointsText(r.updated) + " \xC2\xB7 mean shift " + formatFixed(r.meanShift, 3) + " m \xC2\xB7 new CRS " +
                  newCrs;
  if (fallback > 0) s += " \xC2\xB7 " + std::to_string(fallback) + " via conformal fallback (outside grid)";
  return s;
}

ScaleResult scaleAboutBase(const Job& job, const PlanePoint& base, double factor,
                           const std::optional<std::vector<std::string>>& targetIds) {
  ScaleResult r;
  r.project = job;
  // Returns the given job unchanged for a missing job, a factor that is not finite and positive, a
  // factor of exactly 1, or a non-finite base.
  if (!job || !std::isfinite(factor) || factor <= 0 || factor == 1 || !std::isfinite(base.n) ||
      !std::isfinite(base.e))
    return r;
  // An empty id list targets nothing and also returns the job unchanged.
  if (targetIds && targetIds->empty()) return r;
  // The set holds views into the strings of targetIds, so it is valid only while that argument
  // lives; duplicate ids collapse into one.
  std::unordered_set<std::string_view> ids;
  if (targetIds)
    for (const auto& id : *targetIds) ids.insert(id);
  const auto scale = [&](const PlanePoint& q) -> PlanePoint {
    // Base n 1000, factor 1.0002, point n 1100: 1000 + 100 × 1.0002 = 1100.02.
    return {base.n + (q.n - base.n) * factor, base.e + (q.e - base.e) * factor};
  };
  Project p = *job;
  std::size_t count = 0;
  bool anyChange = false;
  p.points = p.points.map(
      [&](const Point& pt) {
        if (isPaper(pt.space)) return pt;
        // With ids, points are matched by their pt id; unlisted points keep their place.
        if (targetIds && !ids.count(pt.pt.view())) return pt;
        Point t = pt;
        const PlanePoint q = scale({pt.n, pt.e});
        t.n = q.n;
        t.e = q.e;
        // count includes targeted points that end up not moving, such as one sitting on the base.
        ++count;
        if (t.n != pt.n || t.e != pt.e) anyChange = true;
        return t;
      },
      [](const Point& a, const Point& b) { return a.n != b.n || a.e != b.e; });
  // Only a whole-job scale moves the other entities and scales circle radii and picture sizes; a
  // targeted scale leaves all of them where they are.
  if (!targetIds) {
    ModelMap m;
    m.at = scale;
    m.radius = factor;
    moveOthers(p, m);
    anyChange = anyChange || m.changed;
  }
  // When nothing changed, the original job is returned with scaled left at 0, even if targeted
  // points were counted.
  if (!anyChange) return r;  // nothing targeted, or everything at the base
  r.project = makeJob(std::move(p));
  r.scaled = count;
  return r;
}

}  // namespace varnel
