/*
 * Builds a horizontal alignment from a polyline of intersection points (PIs). Each interior PI
 * with a positive finite radius and a non-negligible deflection becomes a circular arc between
 * tangent points TC and CT, and chainage accumulates along tangents and arcs. A first pass over a
 * PiCurve array computes every deflection and tangent length and refuses the alignment when two
 * neighbouring curves need more tangent than lies between them. A second pass lays out vertices,
 * bulge arcs, stationing and curve records. buildAlignmentReportHtml renders the result as an HTML
 * page.
 */
#include "geom/alignment.h"

#include <cmath>

#include "geom/angles.h"
#include "geom/fixed.h"

namespace varnel {

namespace {

// One radius for all PIs takes precedence over the per-PI list; a PI beyond the list gets 0 and
// stays uncurved.
double radiusAt(const AlignmentRadii& r, std::size_t i) {
  if (r.all) return *r.all;
  return i < r.perPi.size() ? r.perPi[i] : 0.0;
}

// Per-PI data: bearings in and out, deflection δ in degrees (negative turns left), radius R and
// tangent length T.
struct PiCurve {
  bool curved = false;
  double in = 0, out = 0, delta = 0, R = 0, T = 0;
};

// Escapes &, < and >, enough for the element text this report writes.
std::string htmlEscape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

std::string grouped3(double v) { return formatFixedGrouped(v, 3, ','); }

}  // namespace

std::optional<HAlignment> buildHAlignment(const std::vector<PlanePoint>& pis, const AlignmentRadii& radius,
                                          std::string* refusal) {
  // Fewer than two PIs or any non-finite coordinate gives no alignment and leaves refusal
  // untouched.
  if (pis.size() < 2) return std::nullopt;
  for (const auto& p : pis)
    if (!std::isfinite(p.n) || !std::isfinite(p.e)) return std::nullopt;
  const std::size_t m = pis.size();

  // Every curve first, so that two curves fighting over one tangent are found before any chainage
  // is run along it.
  std::vector<PiCurve> pc(m);
  for (std::size_t i = 1; i + 1 < m; ++i) {
    PiCurve& c = pc[i];
    c.in = bearing(pis[i - 1], pis[i]);
    c.out = bearing(pis[i], pis[i + 1]);
    c.R = radiusAt(radius, i);
    if (std::isnan(c.in) || std::isnan(c.out)) continue;  // a repeated PI turns nothing
    c.delta = normaliseAngle180(c.out - c.in);
    // Deflections under 1e-7° count as straight.
    if (!(c.R > 0) || !std::isfinite(c.R) || std::fabs(c.delta) < 1e-7) continue;
    c.curved = true;
    // T = R·tan(|δ|/2); R 100 m with δ 90° gives T = 100 m.
    c.T = c.R * std::tan(std::fabs(c.delta) * D2R / 2);
  }
  for (std::size_t i = 1; i + 2 < m; ++i) {
    if (!pc[i].curved || !pc[i + 1].curved) continue;
    const double leg = distance(pis[i], pis[i + 1]);
    // A 1e-6 m slack lets curves that meet exactly at one point pass; T 60 + T 50 on a 100 m leg
    // is refused.
    if (pc[i].T + pc[i + 1].T > leg + 1e-6) {
      if (refusal)
        *refusal = "PI" + std::to_string(i) + " and PI" + std::to_string(i + 1) +
                   ": the curves overlap on the tangent between them (T " + formatFixed(pc[i].T, 2) + " m + T " +
                   formatFixed(pc[i + 1].T, 2) + " m is longer than the " + formatFixed(leg, 2) +
                   " m tangent) \xE2\x80\x94 reduce a radius.";
      return std::nullopt;
    }
  }

  HAlignment a;
  double station = 0;
  PlanePoint running = pis[0];
  a.vertices.push_back(pis[0]);
  a.stationing.push_back({"Start", pis[0].n, pis[0].e, 0});
  for (std::size_t i = 1; i + 1 < m; ++i) {
    const PlanePoint& v = pis[i];
    const PiCurve& c = pc[i];
    const std::string k = std::to_string(i);
    if (!c.curved) {
      station += distance(running, v);
      a.vertices.push_back(v);
      a.stationing.push_back({"PI" + k + " (no curve)", v.n, v.e, station});
      running = v;
      continue;
    }
    // Arc length R·|δ| in radians; R 100 m, δ 90° gives L ≈ 157.08 m.
    const double L = c.R * std::fabs(c.delta) * D2R;
    // TC lies T back along the incoming bearing, CT lies T forward along the outgoing one.
    const PlanePoint tc = polar(v, c.in + 180.0, c.T);
    const PlanePoint ct = polar(v, c.out, c.T);
    // Overlap with the first or last leg only warns; the earlier refusal covers only legs between
    // two curves.
    if (c.T > distance(pis[i - 1], v) + 1e-6 || c.T > distance(v, pis[i + 1]) + 1e-6)
      a.warnings.push_back("PI" + k + ": radius " + formatShortest(c.R) +
                           " m too large \xE2\x80\x94 curve overlaps the adjacent tangent (T " +
                           formatFixed(c.T, 2) + " m).");
    station += distance(running, tc);
    a.vertices.push_back(tc);
    a.stationing.push_back({"TC@PI" + k, tc.n, tc.e, station});
    // Bulge tan(|δ|/4) on the TC vertex, positive for a left turn and negative for a right; δ 90°
    // gives about 0.4142.
    const double q = std::tan(std::fabs(c.delta) * D2R / 4);
    a.arcs.push_back({static_cast<int>(a.vertices.size()) - 1, c.delta < 0 ? q : -q});
    // Chainage follows the arc, not the two tangents through the PI.
    station += L;
    a.vertices.push_back(ct);
    a.stationing.push_back({"CT@PI" + k, ct.n, ct.e, station});
    a.curves.push_back({static_cast<int>(i), c.R, c.delta, c.T, L});
    running = ct;
  }
  // The last leg runs from the final CT or PI to the end point.
  station += distance(running, pis[m - 1]);
  a.vertices.push_back(pis[m - 1]);
  a.stationing.push_back({"End", pis[m - 1].n, pis[m - 1].e, station});
  a.length = station;
  return a;
}

std::string buildAlignmentReportHtml(const HAlignment& a, const std::string& title) {
  // An empty title falls back to "Horizontal alignment".
  const std::string t = htmlEscape(title.empty() ? std::string("Horizontal alignment") : title);
  std::string h;
  h += "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + t + "</title>\n";
  h += "<style>body{font-family:sans-serif;font-size:10pt}table{border-collapse:collapse;margin-bottom:1em}"
       "th,td{border:1px solid #999;padding:2px 6px}td.num{text-align:right}.warn{color:#c00}</style>\n";
  h += "</head><body>\n<h1>" + t + "</h1>\n";
  h += "<p>Total length " + grouped3(a.length) + " m \xC2\xB7 " + std::to_string(a.curves.size()) +
       " curve(s)</p>\n";
  if (!a.warnings.empty()) {
    h += "<p class=\"warn\">";
    // Warnings share one paragraph, separated by <br>.
    for (std::size_t i = 0; i < a.warnings.size(); ++i) h += (i ? "<br>" : "") + htmlEscape(a.warnings[i]);
    h += "</p>\n";
  }
  h += "<h2>Curve data</h2>\n<table><tr><th>At</th><th>Radius</th><th>Deflection</th><th>Side</th>"
       "<th>Tangent</th><th>Length</th></tr>\n";
  if (a.curves.empty()) h += "<tr><td colspan=\"6\">no curves</td></tr>\n";
  for (const auto& c : a.curves) {
    // Deflection is shown unsigned to four decimals; its sign picks the side, L when negative,
    // otherwise R.
    h += "<tr><td>PI" + std::to_string(c.pi) + "</td><td class=\"num\">" + grouped3(c.radius) +
         "</td><td class=\"num\">" + formatFixed(std::fabs(c.deflectionDeg), 4) + "\xC2\xB0</td><td>" +
         (c.deflectionDeg < 0 ? "L" : "R") + "</td><td class=\"num\">" + grouped3(c.tangent) +
         "</td><td class=\"num\">" + grouped3(c.length) + "</td></tr>\n";
  }
  h += "</table>\n<h2>Stationing</h2>\n<table><tr><th>Point</th><th>Chainage</th><th>Easting</th>"
       "<th>Northing</th></tr>\n";
  for (const auto& s : a.stationing) {
    h += "<tr><td>" + htmlEscape(s.name) + "</td><td class=\"num\">" + grouped3(s.station) +
         "</td><td class=\"num\">" + grouped3(s.e) + "</td><td class=\"num\">" + grouped3(s.n) + "</td></tr>\n";
  }
  h += "</table>\n</body></html>\n";
  return h;
}

}  // namespace varnel
