/*
 * Cuts a parcel by clipping it to half-planes and searching for the cut position whose clipped
 * area meets a target. subdivideParallel bisects the offset of a line of fixed bearing, and
 * subdivideHinge scans and then bisects the bearing of a line through a fixed point. Both shift
 * the polygon so that its first vertex is the origin, work there, and shift the results back. The
 * two lot layouts call subdivideParallel repeatedly, each time on the remainder left by the
 * previous cut.
 */
#include "geom/subdivide.h"

#include <cmath>

#include "geom/angles.h"
#include "geom/area.h"

namespace varnel {

namespace {

// At least three vertices, all finite.
bool usable(const std::vector<PlanePoint>& poly) {
  if (poly.size() < 3) return false;
  for (const auto& p : poly)
    if (!std::isfinite(p.n) || !std::isfinite(p.e)) return false;
  return true;
}

std::vector<PlanePoint> shifted(const std::vector<PlanePoint>& v, double dn, double de) {
  std::vector<PlanePoint> out;
  out.reserve(v.size());
  for (const auto& p : v) out.push_back({p.n + dn, p.e + de});
  return out;
}

double absArea(const std::vector<PlanePoint>& v) { return std::fabs(polygonSignedArea(v)); }

struct Normal {
  double nE, nN;
};
// The normal points along cutBearing + 90°, right of the cut line. For bearing 0 it is nE = 1, nN
// = 0 (east), so the half-plane proj ≤ c is the west side, left of a line facing north.
Normal normalOf(double cutBearingDeg) {
  const double r = (cutBearingDeg + 90.0) * D2R;
  return {std::sin(r), std::cos(r)};
}

// Signed position of p along the normal.
double proj(const PlanePoint& p, const Normal& k) { return p.e * k.nE + p.n * k.nN; }

// The points where the line proj = c crosses each edge, in edge order, with t the fraction along
// a→b where the projection reaches zero.
std::vector<PlanePoint> crossings(const std::vector<PlanePoint>& poly, const Normal& k, double c) {
  std::vector<PlanePoint> out;
  const std::size_t m = poly.size();
  for (std::size_t i = 0; i < m; ++i) {
    const PlanePoint& a = poly[i];
    const PlanePoint& b = poly[(i + 1) % m];
    const double pa = proj(a, k) - c, pb = proj(b, k) - c;
    if ((pa <= 0 && pb > 0) || (pa > 0 && pb <= 0)) {
      const double t = pa / (pa - pb);
      out.push_back({a.n + t * (b.n - a.n), a.e + t * (b.e - a.e)});
    }
  }
  return out;
}

}  // namespace

std::vector<PlanePoint> clipHalfPlane(const std::vector<PlanePoint>& poly, double nE, double nN, double c) {
  std::vector<PlanePoint> out;
  const std::size_t m = poly.size();
  for (std::size_t i = 0; i < m; ++i) {
    const PlanePoint& a = poly[i];
    const PlanePoint& b = poly[(i + 1) % m];
    const double pa = a.e * nE + a.n * nN - c, pb = b.e * nE + b.n * nN - c;
    // Points up to 1e-12 beyond the line count as inside.
    const bool ina = pa <= 1e-12, inb = pb <= 1e-12;
    if (ina) out.push_back(a);
    if (ina != inb) {
      // ina != inb means pa and pb differ, so the division is by a nonzero amount.
      const double t = pa / (pa - pb);
      out.push_back({a.n + t * (b.n - a.n), a.e + t * (b.e - a.e)});
    }
  }
  return out;
}

std::optional<SubdivisionResult> subdivideParallel(const std::vector<PlanePoint>& world, double cutBearingDeg,
                                                   double target) {
  if (!usable(world) || !std::isfinite(cutBearingDeg) || !std::isfinite(target)) return std::nullopt;
  const PlanePoint o = world[0];
  const auto poly = shifted(world, -o.n, -o.e);
  const double total = absArea(poly);
  // Negated comparisons so that a NaN target is refused too.
  if (!(target > 0) || !(target < total)) return std::nullopt;
  const Normal k = normalOf(cutBearingDeg);
  // lo and hi span the polygon along the normal: clipping at lo keeps no area, clipping at hi
  // keeps all of it, and the kept area grows with c, which makes bisection valid.
  double lo = proj(poly[0], k), hi = lo;
  for (const auto& p : poly) lo = std::min(lo, proj(p, k)), hi = std::max(hi, proj(p, k));
  // Sixty halvings shrink the bracket by a factor of 2^60.
  for (int i = 0; i < 60; ++i) {
    const double c = (lo + hi) / 2;
    if (absArea(clipHalfPlane(poly, k.nE, k.nN, c)) < target) lo = c;
    else hi = c;
  }
  const double c = (lo + hi) / 2;
  const auto kept = clipHalfPlane(poly, k.nE, k.nN, c);
  // The complementary half-plane, whose normal and offset are both negated.
  const auto other = clipHalfPlane(poly, -k.nE, -k.nN, -c);
  SubdivisionResult r;
  // proj is linear, so adding the origin's projection returns the offset to the world frame.
  r.offset = c + proj(o, k);
  r.cutBearing = cutBearingDeg;
  r.keptArea = absArea(kept);
  r.otherArea = absArea(other);
  r.kept = shifted(kept, o.n, o.e);
  r.other = shifted(other, o.n, o.e);
  r.cut = shifted(crossings(poly, k, c), o.n, o.e);
  return r;
}

std::optional<HingeSubdivisionResult> subdivideHinge(const std::vector<PlanePoint>& world, const PlanePoint& hingeW,
                                                     double target) {
  if (!usable(world) || !std::isfinite(hingeW.n) || !std::isfinite(hingeW.e) || !std::isfinite(target))
    return std::nullopt;
  const PlanePoint o = world[0];
  const auto poly = shifted(world, -o.n, -o.e);
  const PlanePoint hinge{hingeW.n - o.n, hingeW.e - o.e};
  const double total = absArea(poly);
  if (!(target > 0) || !(target < total)) return std::nullopt;
  // The half-plane whose boundary passes through the hinge at bearing alpha.
  auto keptAt = [&](double alpha) {
    const Normal k = normalOf(alpha);
    return clipHalfPlane(poly, k.nE, k.nN, proj(hinge, k));
  };
  auto areaAt = [&](double alpha) { return absArea(keptAt(alpha)); };
  double prev = areaAt(0);
  std::optional<std::pair<double, double>> bracket;
  // 720 half-degree steps cover the full turn from 0 to 360. The first sign change of area minus
  // target wins; prev != cur skips a flat stretch sitting on the target.
  for (int i = 1; i <= 720 && !bracket; ++i) {
    const double cur = areaAt(0.5 * i);
    if ((prev - target) * (cur - target) <= 0 && prev != cur) bracket = std::make_pair(0.5 * (i - 1), 0.5 * i);
    prev = cur;
  }
  if (!bracket) return std::nullopt;
  double lo = bracket->first, hi = bracket->second;
  // Area may rise or fall across the bracket, so the bisection tracks which side lo lies on rather
  // than assuming a direction.
  const bool loBelow = areaAt(lo) < target;
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2;
    if ((areaAt(mid) < target) == loBelow) lo = mid;
    else hi = mid;
  }
  const double alpha = (lo + hi) / 2;
  const Normal k = normalOf(alpha);
  const double c = proj(hinge, k);
  const auto kept = clipHalfPlane(poly, k.nE, k.nN, c);
  const auto other = clipHalfPlane(poly, -k.nE, -k.nN, -c);
  HingeSubdivisionResult r;
  // A bracket ending at 360 normalises to 0.
  r.cutBearing = normaliseBearing(alpha);
  r.keptArea = absArea(kept);
  r.otherArea = absArea(other);
  r.kept = shifted(kept, o.n, o.e);
  r.other = shifted(other, o.n, o.e);
  // The first crossing more than 1e-6 from the hinge; when none exists the cut collapses to the
  // hinge itself.
  PlanePoint far = hinge;
  for (const auto& p : crossings(poly, k, c))
    if (distance(p, hinge) > 1e-6) {
      far = p;
      break;
    }
  r.cut = {hingeW, {far.n + o.n, far.e + o.e}};
  return r;
}

std::optional<LotLayoutResult> lotLayoutByArea(const std::vector<PlanePoint>& poly, double cutBearingDeg,
                                               double lotArea) {
  if (!usable(poly) || !(lotArea > 0) || !std::isfinite(lotArea) || !std::isfinite(cutBearingDeg))
    return std::nullopt;
  LotLayoutResult r;
  r.cutBearing = cutBearingDeg;
  std::vector<PlanePoint> rest = poly;
  while (true) {
    // A relative tolerance of 1e-9 lets a remainder equal to lotArea up to rounding become the
    // last lot, instead of a further cut that subdivideParallel would refuse because the target
    // must be below the area.
    const bool fits = absArea(rest) <= lotArea * (1 + 1e-9);
    if (fits) {
      r.lots.push_back(rest);
      break;
    }
    // The lot about to be pushed would be the MAX_LOTS-th, so the list never exceeds MAX_LOTS.
    if (r.lots.size() + 1 >= MAX_LOTS) {
      r.lots.push_back(rest);
      r.balance = true;
      break;
    }
    const auto s = subdivideParallel(rest, cutBearingDeg, lotArea);
    // When a cut fails the remainder still becomes a lot, so no area is dropped.
    if (!s || s->kept.size() < 3 || s->other.size() < 3) {
      r.lots.push_back(rest);
      break;
    }
    r.lots.push_back(s->kept);
    rest = s->other;
  }
  // Areas are recomputed from the stored rings, giving 0 for a degenerate ring.
  for (const auto& l : r.lots) r.areas.push_back(l.size() < 3 ? 0.0 : absArea(l));
  return r;
}

std::optional<LotLayoutResult> lotLayoutByCount(const std::vector<PlanePoint>& poly, double cutBearingDeg,
                                                double count) {
  if (!usable(poly) || !std::isfinite(count) || count < 1 || count != std::floor(count) ||
      !std::isfinite(cutBearingDeg) || count > static_cast<double>(MAX_LOTS))
    return std::nullopt;
  LotLayoutResult r;
  r.cutBearing = cutBearingDeg;
  const double total = absArea(poly);
  const double each = total / count;
  if (!(each > 0)) return std::nullopt;
  std::vector<PlanePoint> rest = poly;
  // count − 1 cuts of total/count each: 1000 m² and a count of 4 give three cuts of 250 and a
  // remainder of about 250. A failed cut ends the loop early, leaving fewer lots than count.
  for (int i = 1; i < static_cast<int>(count); ++i) {
    const auto s = subdivideParallel(rest, cutBearingDeg, each);
    if (!s) break;
    r.lots.push_back(s->kept);
    rest = s->other;
  }
  r.lots.push_back(rest);
  for (const auto& l : r.lots) r.areas.push_back(l.size() < 3 ? 0.0 : absArea(l));
  return r;
}

}  // namespace varnel
