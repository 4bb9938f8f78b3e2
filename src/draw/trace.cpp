/*
 * Turns world polylines into screen paths and builds map furniture. tessellateLine expands bulged
 * segments into arc points, decimateToScreen projects them and drops points that move less than
 * TRACE_MIN_PX, and traceStringPath chains the two. clipPolyline and clipPolygon cut screen paths
 * to a box, such as the margin-widened viewport from screenClipBox. niceScaleBar and niceStep pick
 * round lengths, and buildGraticule uses niceStep to lay grid lines and labels over the ground the
 * screen corners cover.
 */
#include "draw/trace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "geom/arc.h"

namespace varnel::draw {

void tessellateLine(const WorldLine& line, double sagitta, std::vector<WorldPt>& out) {
  const std::size_t n = line.vertices.size();
  if (n < 2) return;
  // A closed line adds the segment from the last vertex back to the first; that vertex is then
  // appended again at the end.
  const std::size_t segs = line.closed ? n : n - 1;
  out.push_back(line.vertices[0]);
  for (std::size_t i = 0; i < segs; ++i) {
    const WorldPt a = line.vertices[i], b = line.vertices[(i + 1) % n];
    // Segments past the end of the bulge list are straight, as are those whose arc cannot be
    // built.
    const double bulge = i < line.bulges.size() ? line.bulges[i] : 0.0;
    if (bulge != 0 && std::isfinite(bulge)) {
      if (const auto arc = arcFromBulge({a.n, a.e}, {b.n, b.e}, bulge)) {
        const std::vector<PlanePoint> t = tessellateArc(*arc, sagitta);
        // Interior vertices only: the ends are the line's own vertices, exactly.
        for (std::size_t k = 1; k + 1 < t.size(); ++k) out.push_back({t[k].n, t[k].e});
      }
    }
    out.push_back(b);
  }
}

void decimateToScreen(std::span<const WorldPt> world, const Projection& proj, std::vector<Pt>& out) {
  const std::size_t n = world.size();
  if (n < 2) return;
  const ScreenPt s0 = proj.worldToScreen(world[0]);
  Pt last{s0.x, s0.y};
  out.push_back(last);
  for (std::size_t i = 1; i < n; ++i) {
    const ScreenPt s = proj.worldToScreen(world[i]);
    // Compares against the last kept point, not the previous one, so slow drift still accumulates
    // into a kept point. The final point is always kept, so the path ends exactly.
    if (i + 1 < n && std::fabs(s.x - last.x) < TRACE_MIN_PX && std::fabs(s.y - last.y) < TRACE_MIN_PX) continue;
    last = {s.x, s.y};
    out.push_back(last);
  }
}

namespace {

bool finitePt(const Pt& p) { return std::isfinite(p.x) && std::isfinite(p.y); }
bool within(const Pt& p, const RectPx& b) {
  return p.x >= b.x && p.x <= b.x + b.w && p.y >= b.y && p.y <= b.y + b.h;
}

}  // namespace

// Liang–Barsky clipping: p and q pair with the left, right, top and bottom edges, and [t0, t1]
// narrows to the part of a→b inside the box. For a = (-10, 5), b = (10, 5) and a 10 by 10 box at
// the origin, the left edge gives t0 = 0.5.
bool clipSegment(const Pt& a, const Pt& b, const RectPx& box, double& t0, double& t1) {
  t0 = 0;
  t1 = 1;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - box.x, box.x + box.w - a.x, a.y - box.y, box.y + box.h - a.y};
  for (int i = 0; i < 4; ++i) {
    // A segment parallel to an edge is rejected only if it lies outside that edge.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, r);
    else t1 = std::min(t1, r);
    if (t0 > t1) return false;
  }
  return true;
}

RectPx screenClipBox(const Projection& proj) {
  constexpr double MARGIN = 4096;
  // The box extends 4096 px beyond each viewport edge, so any cut end lies off screen.
  return {-MARGIN, -MARGIN, proj.viewport.width + 2 * MARGIN, proj.viewport.height + 2 * MARGIN};
}

void clipPolyline(std::span<const Pt> line, const RectPx& box, ClippedRuns& out) {
  out.pts.clear();
  out.starts.clear();
  out.offsets.clear();
  bool allInside = true;
  for (const Pt& p : line)
    if (!finitePt(p) || !within(p, box)) {
      allInside = false;
      break;
    }
  // A path wholly inside is copied as one piece at offset 0. A path with fewer than two points
  // yields no pieces.
  if (allInside) {
    if (line.size() >= 2) {
      out.pts.assign(line.begin(), line.end());
      out.starts.push_back(0);
      out.offsets.push_back(0);
    }
    return;
  }
  // Screen length travelled along the whole path, including clipped-away segments but not
  // non-finite ones. Each piece records its starting distance in offsets.
  double along = 0;
  bool open = false;  // a piece is being extended
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const Pt a = line[i], b = line[i + 1];
    if (!finitePt(a) || !finitePt(b)) {
      open = false;
      continue;
    }
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    double t0, t1;
    if (!clipSegment(a, b, box, t0, t1)) {
      open = false;
      along += len;
      continue;
    }
    const Pt s{a.x + (b.x - a.x) * t0, a.y + (b.y - a.y) * t0};
    const Pt e{a.x + (b.x - a.x) * t1, a.y + (b.y - a.y) * t1};
    // A new piece starts when none is open or the segment enters the box partway along.
    if (!open || t0 > 0) {
      out.starts.push_back(out.pts.size());
      out.offsets.push_back(along + len * t0);
      out.pts.push_back(s);
    }
    out.pts.push_back(e);
    // The piece continues into the next segment only if this one ended inside the box.
    open = t1 >= 1;
    along += len;
  }
  // Drop pieces of a single vertex.
  for (std::size_t k = out.starts.size(); k-- > 0;) {
    const std::size_t end = k + 1 < out.starts.size() ? out.starts[k + 1] : out.pts.size();
    if (end - out.starts[k] < 2) {
      out.pts.erase(out.pts.begin() + static_cast<std::ptrdiff_t>(out.starts[k]),
                    out.pts.begin() + static_cast<std::ptrdiff_t>(end));
      for (std::size_t j = k + 1; j < out.starts.size(); ++j) out.starts[j] -= end - out.starts[k];
      out.starts.erase(out.starts.begin() + static_cast<std::ptrdiff_t>(k));
      out.offsets.erase(out.offsets.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
}

// Sutherland–Hodgman clipping: the ring is clipped against each of the four box edges in turn,
// after non-finite points are dropped.
void clipPolygon(std::span<const Pt> ring, const RectPx& box, std::vector<Pt>& out) {
  out.clear();
  for (const Pt& p : ring)
    if (finitePt(p)) out.push_back(p);
  bool allInside = true;
  for (const Pt& p : out)
    if (!within(p, box)) {
      allInside = false;
      break;
    }
  if (allInside) return;
  std::vector<Pt> in;
  const double x0 = box.x, x1 = box.x + box.w, y0 = box.y, y1 = box.y + box.h;
  for (int edge = 0; edge < 4 && !out.empty(); ++edge) {
    in.swap(out);
    out.clear();
    auto inside = [&](const Pt& p) {
      switch (edge) {
        case 0: return p.x >= x0;
        case 1: return p.x <= x1;
        case 2: return p.y >= y0;
        default: return p.y <= y1;
      }
    };
    auto cross = [&](const Pt& a, const Pt& b) {
      double t;
      switch (edge) {
        // cross is called only when the two points lie on opposite sides of the edge, so the
        // divisor is non-zero.
        case 0: t = (x0 - a.x) / (b.x - a.x); break;
        case 1: t = (x1 - a.x) / (b.x - a.x); break;
        case 2: t = (y0 - a.y) / (b.y - a.y); break;
        default: t = (y1 - a.y) / (b.y - a.y); break;
      }
      return Pt{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
    };
    for (std::size_t i = 0; i < in.size(); ++i) {
      const Pt& cur = in[i];
      // prev wraps around to the last vertex, so the edge that closes the ring is clipped too.
      const Pt& prev = in[(i + in.size() - 1) % in.size()];
      const bool ci = inside(cur), pi = inside(prev);
      if (ci) {
        if (!pi) out.push_back(cross(prev, cur));
        out.push_back(cur);
      } else if (pi) {
        out.push_back(cross(prev, cur));
      }
    }
  }
}

std::size_t traceStringPath(const WorldLine& line, const Projection& proj, std::vector<Pt>& out) {
  std::vector<WorldPt> world;
  tessellateLine(line, ARC_SAGITTA_M, world);
  // out is appended to, not cleared; the return value counts only the points added.
  const std::size_t before = out.size();
  decimateToScreen(world, proj, out);
  return out.size() - before;
}

namespace {

std::string trimmedNumber(double v) {
  // Values within 1e-9 of a whole number print without decimals. Others print with two decimals,
  // trailing zeros trimmed: 2.5 gives "2.50", then "2.5".
  if (std::fabs(v - std::round(v)) < 1e-9) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.0f", std::round(v));
    return buf;
  }
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

}  // namespace

std::optional<ScaleBar> niceScaleBar(double metresPerPixel, double maxPixels) {
  if (!(metresPerPixel > 0) || !std::isfinite(metresPerPixel) || !(maxPixels > 0) || !std::isfinite(maxPixels))
    return std::nullopt;
  const double maxMetres = metresPerPixel * maxPixels;
  const int k0 = static_cast<int>(std::floor(std::log10(maxMetres)));
  // 10^k0 never exceeds maxMetres, so it is a valid fallback. For 0.5 m/px and 300 px, maxMetres
  // is 150, and 200 and 250 are too long, so the bar is 100 m over 200 px.
  double best = std::pow(10.0, k0);
  for (int k = k0 - 1; k <= k0 + 1; ++k)
    for (double m : {1.0, 2.0, 2.5, 5.0}) {
      const double len = m * std::pow(10.0, k);
      if (len <= maxMetres * (1 + 1e-12) && len > best) best = len;
    }
  ScaleBar bar;
  bar.metres = best;
  bar.pixels = best / metresPerPixel;
  // The label unit follows size: 2500 gives "2.5 km" and 0.25 gives "250 mm".
  if (best >= 1000)
    bar.label = trimmedNumber(best / 1000) + " km";
  else if (best >= 1)
    bar.label = trimmedNumber(best) + " m";
  else
    bar.label = trimmedNumber(best * 1000) + " mm";
  return bar;
}

double niceStep(double raw) {
  if (!(raw > 0) || !std::isfinite(raw)) return std::nan("");
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / p;
  // The mantissa f lies in [1, 10) and is rounded up to 1, 2, 5 or 10. For raw 37, f is 3.7, which
  // gives 50. The tolerance keeps values like 2.0000000000001 at 2.
  const double m = f <= 1 + 1e-12 ? 1 : f <= 2 + 1e-12 ? 2 : f <= 5 + 1e-12 ? 5 : 10;
  return m * p;
}

std::optional<Graticule> buildGraticule(const Projection& proj, double width, double height,
                                        int targetDivisions) {
  if (!(proj.scale > 0) || !std::isfinite(proj.scale) || targetDivisions <= 0) return std::nullopt;
  BoundsAcc acc;
  // Taking the bounds of all four corners covers the whole view even when the projection is
  // twisted.
  for (ScreenPt s : {ScreenPt{0, 0}, ScreenPt{width, 0}, ScreenPt{0, height}, ScreenPt{width, height}}) {
    const WorldPt w = proj.screenToWorld(s);
    acc.add(w.n, w.e);
  }
  if (!acc.any) return std::nullopt;
  const WorldBounds b = acc.b;
  const double spanE = b.maxE - b.minE, spanN = b.maxN - b.minN;
  if (!(spanE > 0) || !(spanN > 0)) return std::nullopt;
  const double step = niceStep(std::max(spanE, spanN) / targetDivisions);
  // Gives up when the two spans together would need more than 400 steps.
  if (!std::isfinite(step) || (spanE + spanN) / step > 400) return std::nullopt;
  // Enough decimals to show the step, capped at 3: a step of 0.05 gives ceil(1.30) = 2.
  const int decimals = step >= 1 ? 0 : std::min(3, static_cast<int>(std::ceil(-std::log10(step))));
  auto text = [&](double v, const char* suffix) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f%s", decimals, v, suffix);
    return std::string(buf);
  };
  Graticule g;
  g.step = step;
  // Starting from ceil(min / step) puts every line on a whole multiple of the step.
  for (double k = std::ceil(b.minE / step); k * step <= b.maxE; k += 1) {
    const double e = k * step;
    const ScreenPt a = proj.worldToScreen({b.maxN, e}), c = proj.worldToScreen({b.minN, e});
    g.lines.push_back({true, e, {a.x, a.y}, {c.x, c.y}});
    // Easting labels sit 11 px down from the top of the screen; northing labels sit 2 px from the
    // left, just above their line.
    g.labels.push_back({{a.x + 2, 11}, text(e, "E")});
  }
  for (double k = std::ceil(b.minN / step); k * step <= b.maxN; k += 1) {
    const double n = k * step;
    const ScreenPt a = proj.worldToScreen({n, b.minE}), c = proj.worldToScreen({n, b.maxE});
    g.lines.push_back({false, n, {a.x, a.y}, {c.x, c.y}});
    g.labels.push_back({{2, a.y - 2}, text(n, "N")});
  }
  return g;
}

}  // namespace varnel::draw
