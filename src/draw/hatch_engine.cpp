/*
 * Fills a polygon outline, minus island rings, with straight hatch segments by scanlines. For each
 * line direction the outline's extent across the lines sets which scanlines exist. The crossings
 * of each scanline with every ring are sorted and paired into inside spans, even-odd, so islands
 * cut holes. Pattern families add an origin, a step and a dash sequence. Output stops at
 * HATCH_MAX_SEGMENTS, and families needing too many lines are skipped. hatchLines picks a
 * drawing's own definition, a built-in pattern, or plain lines and crosses.
 */
#include "draw/hatch_engine.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

#include "draw/frame_styles.h"
#include "geom/hatch_patterns.h"

namespace varnel::draw {

namespace {

constexpr double kDeg = std::numbers::pi / 180;
constexpr double kTiny = 1e-9;

// One line direction in the (e, n) plane: d along the lines, p across them.
struct Frame {
  // d is the unit direction along the lines and p is d turned a quarter turn. At 0° along() is the
  // easting and across() the northing, and at() maps (s, t) back to world.
  double de, dn, pe, pn;
  explicit Frame(double degrees) {
    const double a = degrees * kDeg;
    de = std::cos(a), dn = std::sin(a);
    pe = -std::sin(a), pn = std::cos(a);
  }
  double along(const WorldPt& v) const { return v.e * de + v.n * dn; }
  double across(const WorldPt& v) const { return v.e * pe + v.n * pn; }
  WorldPt at(double s, double t) const { return {s * dn + t * pn, s * de + t * pe}; }
};

struct Span {
  double from, to;
};

class Engine {
 public:
  // Islands with fewer than three vertices are dropped; hatchLines already rejects short outlines.
  // The spans refer to the caller's vertex data, which must outlive the engine.
  Engine(std::span<const WorldPt> outline, std::span<const std::span<const WorldPt>> islands) : outline_(outline) {
    rings_.push_back(outline);
    for (const auto& r : islands)
      if (r.size() >= 3) rings_.push_back(r);
  }

  bool full() const { return out.size() >= HATCH_MAX_SEGMENTS; }

  // Lines at every multiple of `spacing` strictly inside the outline's extent across them.
  void direction(double degrees, double spacing) {
    if (!(spacing > kTiny) || !std::isfinite(spacing) || full()) return;
    const Frame f(degrees);
    double lo, hi;
    extent(f, false, lo, hi);
    // floor + 1 keeps the first line strictly above lo. For lo 0, hi 10 and spacing 2, k runs 1 to
    // 5, and t = 10 is skipped because it is not below hi.
    const double first = std::floor(lo / spacing) + 1, last = std::ceil(hi / spacing);
    if (!std::isfinite(first) || !std::isfinite(last) || last - first > HATCH_MAX_LINES) return;
    for (double k = first; k <= last && !full(); ++k) {
      const double t = k * spacing;
      if (!(t > lo) || !(t < hi - kTiny)) continue;
      for (const Span& s : spans(f, t)) emit(f, t, s.from, s.to);
    }
  }

  // One family of a pattern at `scale`, turned by `rotation` degrees.
  void family(double angle, const double origin[2], const double delta[2], std::span<const double> dash, double scale,
              double rotation) {
    if (full()) return;
    const Frame f(angle + rotation);
    const double r = rotation * kDeg;
    // The origin, given as x east and y north, is rotated by `rotation` and then scaled. delta[0]
    // steps along the lines and delta[1] across them.
    const WorldPt o{scale * (origin[0] * std::sin(r) + origin[1] * std::cos(r)),
                    scale * (origin[0] * std::cos(r) - origin[1] * std::sin(r))};
    const double pO = f.across(o), dO = f.along(o);
    const double across = scale * delta[1], along = scale * delta[0];
    if (!(std::fabs(across) > kTiny) || !std::isfinite(across)) return;
    double pLo, pHi;
    extent(f, false, pLo, pHi);
    // A negative step swaps the bounds so k still ascends. For origin 0, step −2 and extent [1,
    // 9], k runs −4 to −1, giving t = 8, 6, 4, 2.
    const double lo = across > 0 ? pLo : pHi, hi = across > 0 ? pHi : pLo;
    const double k0 = std::ceil((lo - pO) / across), k1 = std::floor((hi - pO) / across);
    if (!std::isfinite(k0) || !std::isfinite(k1) || k1 - k0 + 1 > HATCH_MAX_LINES) return;
    double sLo, sHi;
    extent(f, true, sLo, sHi);
    std::vector<double> runs;
    double period = 0;
    // Non-finite dash entries are dropped. A positive length draws, a negative one is a gap, and
    // zero draws a short dot of ±dot.
    for (double len : dash)
      if (std::isfinite(len)) {
        runs.push_back(len * scale);
        period += std::fabs(len * scale);
      }
    const bool dashed = !runs.empty() && period > kTiny && std::isfinite(period);
    const double dot = std::max(0.02 * scale, 0.0001);
    for (double k = k0; k <= k1 && !full(); ++k) {
      const double t = pO + k * across;
      const std::vector<Span> in = spans(f, t);
      if (in.empty()) continue;
      if (!dashed) {
        for (const Span& s : in) emit(f, t, s.from, s.to);
        continue;
      }
      // Whole periods change nothing: start at the last period start at or before the ring.
      double cur = dO + k * along;
      // For a start of 7, sLo 0 and period 3, ceil(7/3) = 3 periods back gives −2.
      cur -= std::ceil((cur - sLo) / period) * period;
      for (long long step = 0; cur <= sHi && step < HATCH_MAX_DASH_STEPS && !full(); ++step) {
        const double len = runs[static_cast<std::size_t>(step) % runs.size()];
        if (len > 0) clip(f, t, in, cur, cur + len);
        else if (len == 0) clip(f, t, in, cur - dot, cur + dot);
        cur += std::fabs(len);
      }
    }
  }

  std::vector<HatchSegment> out;

 private:
  // The outer ring's extent along the lines (`alongLines`) or across them.
  void extent(const Frame& f, bool alongLines, double& lo, double& hi) const {
    lo = INFINITY, hi = -INFINITY;
    for (const WorldPt& v : outline_) {
      const double x = alongLines ? f.along(v) : f.across(v);
      lo = std::min(lo, x), hi = std::max(hi, x);
    }
  }
  // The inside spans of the scanline at `t`, as positions along the lines.
  std::vector<Span> spans(const Frame& f, double t) {
    cuts_.clear();
    for (const auto& ring : rings_) {
      for (std::size_t i = 0; i < ring.size(); ++i) {
        const WorldPt& a = ring[i];
        const WorldPt& b = ring[(i + 1) % ring.size()];
        const double pa = f.across(a), pb = f.across(b);
        // The half-open test counts a vertex lying exactly on the scanline once and never counts
        // an edge parallel to the lines.
        if (!((pa <= t && t < pb) || (pb <= t && t < pa))) continue;
        const double u = (t - pa) / (pb - pa);
        cuts_.push_back(f.along({a.n + u * (b.n - a.n), a.e + u * (b.e - a.e)}));
      }
    }
    std::sort(cuts_.begin(), cuts_.end());
    std::vector<Span> in;
    for (std::size_t i = 0; i + 1 < cuts_.size(); i += 2)
      if (cuts_[i + 1] - cuts_[i] > kTiny) in.push_back({cuts_[i], cuts_[i + 1]});
    return in;
  }
  void clip(const Frame& f, double t, const std::vector<Span>& in, double from, double to) {
    for (const Span& s : in) emit(f, t, std::max(from, s.from), std::min(to, s.to));
  }
  void emit(const Frame& f, double t, double from, double to) {
    if (to - from > kTiny && !full()) out.push_back({f.at(from, t), f.at(to, t)});
  }

  std::span<const WorldPt> outline_;
  std::vector<std::span<const WorldPt>> rings_;
  std::vector<double> cuts_;
};

}  // namespace

// The bounding-box diagonal divided by 24, so a 30 × 40 box gives 50 / 24 ≈ 2.08. An empty or
// single-point outline gives 1.
double autoSpacing(std::span<const WorldPt> outline) {
  if (outline.empty()) return 1;
  double minN = INFINITY, maxN = -INFINITY, minE = INFINITY, maxE = -INFINITY;
  for (const WorldPt& v : outline) {
    minN = std::min(minN, v.n), maxN = std::max(maxN, v.n);
    minE = std::min(minE, v.e), maxE = std::max(maxE, v.e);
  }
  const double diagonal = std::hypot(maxN - minN, maxE - minE);
  return diagonal > 0 && std::isfinite(diagonal) ? diagonal / 24 : 1;
}

// At least eight vertices. Angle 0 lies due east of the centre, and angles turn toward north. The
// first vertex is not repeated at the end, since spans already wraps to close the ring.
std::vector<WorldPt> circlePolygon(double n, double e, double radius, int segments) {
  const int count = std::max(8, segments);
  std::vector<WorldPt> ring;
  ring.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const double a = 2 * std::numbers::pi * i / count;
    ring.push_back({n + radius * std::sin(a), e + radius * std::cos(a)});
  }
  return ring;
}

std::vector<HatchSegment> hatchLines(std::span<const WorldPt> outline, std::span<const std::span<const WorldPt>> islands,
                                     const Hatch& hatch) {
  const std::string key = detail::symbolKey(hatch.pattern.view());
  // A solid fill and an outline with fewer than three vertices both yield no segments.
  if (outline.size() < 3 || key == "solid") return {};
  Engine engine(outline, islands);
  // A drawing's own definition wins and ignores the hatch's spacing and angle, using scale 1 and
  // no rotation.
  if (hatch.patternDef && !hatch.patternDef->empty()) {
    for (const PatternLine& l : *hatch.patternDef) {
      const double origin[2] = {l.origin.size() > 0 ? l.origin[0] : 0, l.origin.size() > 1 ? l.origin[1] : 0};
      // A drawing states each line's offset in its own axes (x east, y north), already turned with
      // the line; the families of a pattern step along and across the line. Taken as along/across,
      // a definition line at 90° would have no step across and draw nothing.
      const double dx = l.delta.size() > 0 ? l.delta[0] : 0, dy = l.delta.size() > 1 ? l.delta[1] : 0;
      const Frame f(l.angle);
      // At 90° an x offset of 0.5 becomes 0 along the line and −0.5 across it, so the family still
      // steps.
      const double delta[2] = {dx * f.de + dy * f.dn, dx * f.pe + dy * f.pn};
      engine.family(l.angle, origin, delta, l.dash ? std::span<const double>(*l.dash) : std::span<const double>(), 1, 0);
    }
    return std::move(engine.out);
  }
  // Spacing falls back to the outline-based automatic value. A missing or non-finite angle becomes
  // NaN, which means the default.
  const double spacing = hatch.spacing.has() && hatch.spacing.value() > 0 && std::isfinite(hatch.spacing.value())
                             ? hatch.spacing.value()
                             : autoSpacing(outline);
  const double angle = hatch.angle.has() && std::isfinite(hatch.angle.value()) ? hatch.angle.value() : NAN;
  // A built-in pattern is scaled by HATCH_PATTERN_SCALE × spacing and turned by the angle, or by 0
  // without one. A key with no built-in pattern falls through to plain lines at 45° by default,
  // and "cross" adds a second set at a right angle.
  const HatchPattern* pattern = key == "lines" || key == "cross" ? nullptr : builtinHatchPattern(key);
  if (pattern && !pattern->families.empty()) {
    const double rotation = std::isnan(angle) ? 0 : angle;
    for (const HatchFamily& fam : pattern->families)
      engine.family(fam.angle, fam.origin, fam.delta, fam.dash, HATCH_PATTERN_SCALE * spacing, rotation);
    return std::move(engine.out);
  }
  const double lineAngle = std::isnan(angle) ? 45 : angle;
  engine.direction(lineAngle, spacing);
  if (key == "cross") engine.direction(lineAngle + 90, spacing);
  return std::move(engine.out);
}

}  // namespace varnel::draw
