/*
 * Measures polyline alignments and samples a triangulated surface along them as long-sections and
 * cross-sections. Each sampler first estimates its sample count and returns nothing for a count
 * that sectionSampleRefusal refuses. It then builds one TinLocator and asks it for every level.
 * jobLinePolyline turns a job's line into such a polyline, and sectionProfile samples the job's
 * surface as surfaceTin builds it.
 */
#include "surface/section.h"

#include <algorithm>
#include <cmath>

#include "geom/arc.h"
#include "geom/fixed.h"
#include "model/rules.h"

namespace varnel::surface {
namespace {

double segLen(const PlanXY& a, const PlanXY& b) { return std::hypot(b.n - a.n, b.e - a.e); }

bool finitePt(const PlanXY& p) { return std::isfinite(p.n) && std::isfinite(p.e); }

}  // namespace

double alignmentLength(std::span<const PlanXY> a) {
  double s = 0;
  for (std::size_t i = 0; i + 1 < a.size(); ++i) s += segLen(a[i], a[i + 1]);
  return s;
}

// Keeps the nearest clamped foot over all segments. A later segment replaces it only when nearer
// by over 1e-9, so the earlier segment wins at a shared vertex. Example: segment (0,0) to (10,0)
// in (n,e) and p = (4,3) give t = 0.4, station 4 and offset +3.
std::optional<StationOffset> stationOffset(std::span<const PlanXY> a, PlanXY p) {
  std::optional<StationOffset> best;
  double bestDist = INFINITY, chain = 0;
  for (std::size_t i = 0; i + 1 < a.size(); ++i) {
    const double dn = a[i + 1].n - a[i].n, de = a[i + 1].e - a[i].e, len = std::hypot(dn, de);
    if (!(len >= 1e-6)) {
      chain += std::isfinite(len) ? len : 0;
      continue;
    }
    const double t = std::clamp(((p.n - a[i].n) * dn + (p.e - a[i].e) * de) / (len * len), 0.0, 1.0);
    const double fn = a[i].n + t * dn, fe = a[i].e + t * de;
    const double rn = p.n - fn, re = p.e - fe, dist = std::hypot(rn, re);
    if (!best || dist < bestDist - 1e-9) {
      bestDist = dist;
      best = StationOffset{chain + t * len, (dn * re - de * rn) >= 0 ? dist : -dist};
    }
    chain += len;
  }
  return best;
}

// Uses the first segment whose end chainage reaches the station, else the last, and steps from
// that segment's start, so stations out of range extrapolate. Example: vertices (0,0), (10,0),
// (10,10) with station 15 and offset 2 give (8, 5), which is 2 to the right of the eastward second
// segment.
PlanXY pointAtStationOffset(std::span<const PlanXY> a, double station, double offset) {
  if (a.empty()) return {NAN, NAN};
  if (a.size() == 1) return a[0];
  double chain = 0;
  std::size_t seg = a.size() - 2;
  double start = 0;
  for (std::size_t i = 0; i + 1 < a.size(); ++i) {
    const double len = segLen(a[i], a[i + 1]);
    if (chain + len >= station) {
      seg = i, start = chain;
      break;
    }
    chain += len;
    start = chain - len;
  }
  const PlanXY p = a[seg], q = a[seg + 1];
  const double len = segLen(p, q);
  // A zero-length segment has no direction, so its start is returned whatever the offset.
  if (!(len > 0)) return p;
  const double un = (q.n - p.n) / len, ue = (q.e - p.e) / len, s = station - start;
  return {p.n + s * un - offset * ue, p.e + s * ue + offset * un};
}

std::vector<PlanXY> densifyAlignment(std::span<const PlanXY> v, std::span<const double> bulges, double sagitta) {
  std::vector<PlanXY> out;
  const bool curved = std::any_of(bulges.begin(), bulges.end(), [](double b) { return b != 0 && std::isfinite(b); });
  if (!curved) return std::vector<PlanXY>(v.begin(), v.end());
  for (std::size_t i = 0; i < v.size(); ++i) {
    out.push_back(v[i]);
    // A segment stays straight when its bulge is missing, zero or non-finite, or when its arc
    // cannot be built or tessellates to fewer than two points.
    if (i + 1 >= v.size() || i >= bulges.size() || bulges[i] == 0 || !std::isfinite(bulges[i])) continue;
    const PlanePoint p{v[i].n, v[i].e}, q{v[i + 1].n, v[i + 1].e};
    auto arc = arcFromBulge(p, q, bulges[i]);
    if (!arc) continue;
    std::vector<PlanePoint> pts = tessellateArc(*arc, sagitta);
    if (pts.size() < 2) continue;
    // The tessellation runs from the arc's start; make it run from this vertex.
    if (distance(pts.front(), p) > distance(pts.back(), p)) std::reverse(pts.begin(), pts.end());
    // Only interior arc points are added; the ends are this vertex and the next, which are pushed
    // on their own.
    for (std::size_t k = 1; k + 1 < pts.size(); ++k) out.push_back({pts[k].n, pts[k].e});
  }
  return out;
}

double profileSampleCount(std::span<const PlanXY> line, double step) {
  if (line.size() < 2 || !(step > 0)) return 0;
  const double len = alignmentLength(line);
  // Length over step, plus one per vertex, plus one bounds the real count: length 100, step 5 and
  // 3 vertices give 24.
  return len / step + static_cast<double>(line.size()) + 1;
}

double crossSectionSampleCount(double length, double interval, double halfWidth, double offsetStep) {
  if (!(interval > 0) || !(offsetStep > 0) || !(halfWidth >= 0)) return 0;
  // Two extra stations and one extra offset bound the real grid: length 100, interval 10,
  // half-width 10 and step 2 give 132 against the 121 made.
  return (length / interval + 2) * (2 * halfWidth / offsetStep + 1);
}

std::string sectionSampleRefusal(double samples) {
  if (!std::isfinite(samples) && !std::isnan(samples))
    return "That step or interval is too small for this line: the samples would not fit in memory. Use a larger "
           "step.";
  if (!(samples > MAX_SECTION_SAMPLES)) return {};
  return "That step or interval would make about " + formatFixedGrouped(samples, 0) +
         " samples; the most is 10,000,000. Use a larger step or interval.";
}

std::vector<ProfileStation> profileAlong(std::span<const SurfaceVertex> verts, std::span<const Triangle> tris,
                                         std::span<const PlanXY> line, double step) {
  std::vector<ProfileStation> out;
  if (line.size() < 2 || !(step > 0) || !std::isfinite(step)) return out;
  for (const PlanXY& p : line)
    if (!finitePt(p)) return out;
  if (!sectionSampleRefusal(profileSampleCount(line, step)).empty()) return out;
  const TinLocator locator(verts, tris);
  auto add = [&](double chain, double n, double e) { out.push_back({chain, n, e, locator.elevationAt(n, e)}); };
  add(0, line[0].n, line[0].e);
  double chain = 0;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const PlanXY a = line[i], b = line[i + 1];
    const double len = segLen(a, b);
    if (len < 1e-9) continue;
    // Multiples of step run over the whole line's chainage, and the 1e-9 margins stop a multiple
    // that falls on a vertex from being sampled twice: segments 7 and 6 long with step 5 give 0,
    // 5, 7, 10, 13.
    for (double k = std::ceil((chain + 1e-9) / step);; ++k) {
      const double s = k * step;
      if (!(s < chain + len - 1e-9)) break;
      const double t = (s - chain) / len;
      add(s, a.n + t * (b.n - a.n), a.e + t * (b.e - a.e));
    }
    chain += len;
    add(chain, b.n, b.e);
  }
  return out;
}

std::vector<CrossSection> crossSections(const CrossSectionInput& in) {
  std::vector<CrossSection> out;
  const auto& al = in.alignment;
  if (al.size() < 2 || !(in.stationInterval > 0) || !(in.offsetStep > 0) || !(in.halfWidth >= 0) ||
      !std::isfinite(in.stationInterval) || !std::isfinite(in.offsetStep) || !std::isfinite(in.halfWidth))
    return out;
  for (const PlanXY& p : al)
    if (!finitePt(p)) return out;
  const double length = alignmentLength(al);
  if (!sectionSampleRefusal(crossSectionSampleCount(length, in.stationInterval, in.halfWidth, in.offsetStep)).empty())
    return out;
  // The locator holds spans, so own must outlive it. With no triangles given, the surface is
  // triangulated plainly, without breaklines or edits.
  std::vector<Triangle> own;
  if (!in.tris) own = triangulate(in.surface);
  const std::vector<Triangle>& tris = in.tris ? *in.tris : own;
  const TinLocator locator(in.surface, tris);
  std::vector<double> stations;
  // The last multiple is clamped to the length, and the end is added if still short: length 25 and
  // interval 10 give 0, 10, 20, 25.
  for (double k = 0;; ++k) {
    const double s = k * in.stationInterval;
    if (!(s <= length + 1e-9)) break;
    stations.push_back(std::min(s, length));
  }
  if (stations.empty() || stations.back() < length - 1e-9) stations.push_back(length);
  std::vector<double> offsets;
  for (double k = 0;; ++k) {
    const double o = -in.halfWidth + k * in.offsetStep;
    if (!(o <= in.halfWidth + 1e-9)) break;
    // Rounding to 1e-6 drops the binary error in -halfWidth + k * step, so a value a hair off -0.3
    // becomes -0.3.
    offsets.push_back(std::round(o * 1e6) / 1e6);
  }
  out.reserve(stations.size());
  for (double s : stations) {
    CrossSection cs;
    cs.station = s;
    cs.points.reserve(offsets.size());
    for (double o : offsets) {
      const PlanXY p = pointAtStationOffset(al, s, o);
      cs.points.push_back({o, p.n, p.e, locator.elevationAt(p.n, p.e)});
    }
    out.push_back(std::move(cs));
  }
  return out;
}

std::vector<PlanXY> jobLinePolyline(const Project& job, std::string_view lineId, double sagitta, bool densify) {
  std::vector<PlanXY> out;
  const SurveyString* found = nullptr;
  job.strings.forEach([&](const SurveyString& s) {
    if (!found && s.id.view() == lineId) found = &s;
  });
  if (!found || found->circle) return out;
  PointIndex index(job.points);
  ResolvedString r;
  if (!resolveString(index, *found, 0, true, r) || r.vertices.size() < 2) return out;
  std::vector<PlanXY> v;
  std::vector<double> bulges;
  for (std::size_t i = 0; i < r.vertices.size(); ++i) {
    v.push_back({r.vertices[i].n, r.vertices[i].e});
    bulges.push_back(r.bulges && i < r.bulges->size() ? (*r.bulges)[i] : 0.0);
  }
  // The repeated first vertex makes the closing segment take the last vertex's bulge in
  // densifyAlignment.
  if (r.closed && v.size() > 2) v.push_back(v.front());
  return densify ? densifyAlignment(v, bulges, sagitta) : v;
}

SectionProfile sectionProfile(const Project& job, std::span<const PlanXY> line, double step) {
  SectionProfile p;
  p.step = step;
  p.length = alignmentLength(line);
  const SurfaceTin tin = surfaceTin(job);
  p.surfacePoints = tin.verts.size();
  // Length, step and surfacePoints are still reported for a surface under three vertices, which
  // gives no stations.
  if (tin.verts.size() < 3) return p;
  p.stations = profileAlong(tin.verts, tin.tris, line, step);
  return p;
}

}  // namespace varnel::surface
