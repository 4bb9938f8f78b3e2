/*
 * Builds standalone HTML pages for a surface summary, a long section and a set of cross-sections,
 * each returned as an HtmlReport holding a file name, a title and markup. Every page goes through
 * page(), which wraps a body in a fixed head with an embedded style sheet. Text from the project
 * or the caller is passed through appendHtmlEscaped. Numbers come from num and level, which show
 * an em dash for a non-finite or missing value. File names come from reportFileName, which cleans
 * a plan number, job name or caller-given name and falls back when nothing usable is left.
 */
#include "surface/report.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "geom/fixed.h"
#include "geom/html.h"
#include "model/rules.h"
#include "surface/volume.h"

namespace varnel::surface {
namespace {

constexpr const char* DASH = "\xE2\x80\x94";  // em dash
constexpr const char* STYLE =
    "body{font-family:Segoe UI,Arial,sans-serif;margin:24px;color:#222}"
    "h1{font-size:20px;margin:0 0 12px}table{border-collapse:collapse;margin:8px 0 16px}"
    "th,td{border:1px solid #bbb;padding:3px 8px;font-size:13px}td.num{text-align:right}"
    "th{background:#eee;text-align:left}p.note{font-size:12px;color:#555}"
    "svg{border:1px solid #ccc;background:#fff}";

std::string page(const std::string& title, const std::string& body) {
  std::string s = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  appendHtmlEscaped(s, title);
  s += "</title>\n<style>";
  s += STYLE;
  s += "</style>\n</head>\n<body>\n";
  // The body is inserted as is, so callers pass markup whose text parts are already escaped.
  s += body;
  s += "</body>\n</html>\n";
  return s;
}

std::string num(double v, int dp) { return std::isfinite(v) ? formatFixedGrouped(v, dp) : std::string(DASH); }

std::string level(const std::optional<double>& z) { return z ? num(*z, 3) : std::string(DASH); }

// A step or length as typed, without trailing zeros ("5", "2.5").
std::string plain(double v) {
  std::string s = formatFixed(v, 3);
  // Zeros are stripped only after a decimal point, so "2.500" becomes "2.5" and "5.000" becomes
  // "5", but "100" is untouched.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

bool reservedDevice(std::string_view stem) {
  std::string u;
  for (char c : stem) u += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The comparison is case-insensitive: "con" and "Lpt3" match, while "COM0" and "COM10" do not.
  if (u == "CON" || u == "PRN" || u == "AUX" || u == "NUL") return true;
  return u.size() == 4 && (u.starts_with("COM") || u.starts_with("LPT")) && u[3] >= '1' && u[3] <= '9';
}

void row(std::string& s, std::string_view label, const std::string& value) {
  s += "<tr><td>";
  appendHtmlEscaped(s, label);
  s += "</td><td class=\"num\">";
  appendHtmlEscaped(s, value);
  s += "</td></tr>\n";
}

}  // namespace

std::string reportFileName(std::string_view base, std::string_view suffix, std::string_view fallback) {
  std::string s;
  for (std::size_t i = 0; i < base.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(base[i]);
    if (c < 0x20 || c == 0x7F || std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos)
      s += '_';
    else
      s += static_cast<char>(c);
  }
  // Leading and trailing spaces and dots: Windows drops trailing ones, and a name of dots is a folder.
  const std::size_t b = s.find_first_not_of(" ."), e = s.find_last_not_of(" .");
  // Example: " .plan 7. " becomes "plan 7". A name made only of spaces and dots becomes empty.
  s = b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
  // Keep the name within what every file system takes, cut on a character boundary.
  if (s.size() > 150) {
    std::size_t cut = 150;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s.resize(cut);
  }
  if (s.empty()) s = std::string(fallback);
  const std::size_t dot = s.find('.');
  // Only the part before the first dot is checked. For example "con.txt" becomes "con_.txt" and
  // "LPT1" becomes "LPT1_".
  if (reservedDevice(std::string_view(s).substr(0, dot))) s.insert(dot == std::string::npos ? s.size() : dot, "_");
  return s + std::string(suffix);
}

std::string reportBaseName(const Project& job, std::string_view fallback) {
  // A non-empty plan number wins over the job name, which wins over the fallback.
  if (job.planMeta && !job.planMeta->planNumber.view().empty()) return job.planMeta->planNumber.str();
  if (!job.name.view().empty()) return job.name.str();
  return std::string(fallback);
}

std::string reportTime(std::int64_t ms) {
  const std::string iso = isoTimestamp(ms);
  // Keeps the date and hours:minutes of the timestamp, joined by a space. A shorter string is
  // returned unchanged.
  return iso.size() >= 16 ? iso.substr(0, 10) + " " + iso.substr(11, 5) : iso;
}

HtmlReport buildSurfaceReport(const Project& job, const SurfaceReportOptions& o) {
  HtmlReport r;
  // A caller-given name takes precedence over the project's own name.
  const std::string name = o.planName.empty() ? reportBaseName(job, "surface") : o.planName;
  r.fileName = reportFileName(name, "-surface.html", "surface");
  r.title = name + " \xE2\x80\x94 surface report";
  const SurfaceTin tin = surfaceTin(job);
  std::string b = "<h1>";
  appendHtmlEscaped(b, r.title);
  b += "</h1>\n";
  // With fewer than three vertices no TIN exists, so the page only reports the count.
  if (tin.verts.size() < 3) {
    b += "<p>Need at least three points with a height to build a surface (found " + std::to_string(tin.verts.size()) +
         ").</p>\n";
    r.html = page(r.title, b);
    return r;
  }
  // The range covers only finite heights.
  double zmin = INFINITY, zmax = -INFINITY;
  for (const SurfaceVertex& v : tin.verts)
    if (v.z.has() && std::isfinite(v.z.v)) zmin = std::min(zmin, v.z.v), zmax = std::max(zmax, v.z.v);
  // The plane sits at the lowest height, so the surface lies on or above it and the net volume is
  // the volume above that plane.
  const VolumeResult above = surfaceToPlaneVolume(tin.verts, tin.tris, zmin);
  b += "<table>\n<tr><th>Quantity</th><th>Value</th></tr>\n";
  row(b, "Points (with height)", formatFixedGrouped(double(tin.verts.size()), 0));
  row(b, "Triangles (TIN)", formatFixedGrouped(double(tin.tris.size()), 0));
  row(b, "Plan area", num(tinPlanArea(tin.verts, tin.tris), 1) + " m\xC2\xB2");
  row(b, "Elevation range", num(zmin, 3) + " \xE2\x80\x93 " + num(zmax, 3) + " m");
  row(b, "Volume above lowest point (datum " + num(zmin, 3) + ")", num(above.net, 1) + " m\xC2\xB3");
  // Cut, fill and net rows appear only for a finite datum.
  if (o.datum && std::isfinite(*o.datum)) {
    const VolumeResult v = surfaceToPlaneVolume(tin.verts, tin.tris, *o.datum);
    const std::string d = num(*o.datum, 3);
    row(b, "Cut \xE2\x80\x94 ground above datum " + d, num(v.cut, 1) + " m\xC2\xB3");
    row(b, "Fill \xE2\x80\x94 ground below datum " + d, num(v.fill, 1) + " m\xC2\xB3");
    row(b, "Net (cut \xE2\x88\x92 fill)", num(v.net, 1) + " m\xC2\xB3");
  }
  b += "</table>\n<p class=\"note\">The surface is a Delaunay triangulation of the points with a height "
       "(breaklines and hand edits honoured). Volumes are summed as triangular prisms: cut is ground above the "
       "datum and fill is ground below it, and each prism is split exactly where the ground crosses the datum, "
       "so only the surface itself is approximate.</p>\n";
  r.html = page(r.title, b);
  return r;
}

std::size_t offSurfaceGaps(std::span<const ProfileStation> st) {
  std::size_t gaps = 0;
  for (std::size_t i = 0; i < st.size(); ++i)
    if (!st[i].z && (i == 0 || st[i - 1].z)) ++gaps;
  return gaps;
}

std::string profileSvg(std::span<const ProfileStation> st, double length) {
  // This gives a 720 x 240 drawing with a 40 margin, so the plot area is the 640 x 160 rectangle
  // drawn below.
  constexpr double W = 720, H = 240, M = 40;
  double lo = INFINITY, hi = -INFINITY;
  for (const ProfileStation& s : st)
    if (s.z && std::isfinite(*s.z)) lo = std::min(lo, *s.z), hi = std::max(hi, *s.z);
  if (!std::isfinite(lo)) lo = 0, hi = 0;
  // Example: every level at 12.3 gives a band from 11.8 to 12.8.
  if (!(hi - lo > 1e-9)) lo -= 0.5, hi += 0.5;  // flat ground still gets a visible band
  // A length of zero or less maps chainage against 1 to avoid dividing by zero.
  const double L = length > 0 ? length : 1;
  auto x = [&](double c) { return M + c / L * (W - 2 * M); };
  // SVG y grows downwards, so lo maps to the bottom edge (200) and hi to the top (40).
  auto y = [&](double z) { return H - M - (z - lo) / (hi - lo) * (H - 2 * M); };
  std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"720\" height=\"240\" viewBox=\"0 0 720 240\">\n";
  s += "<rect x=\"40\" y=\"40\" width=\"640\" height=\"160\" fill=\"none\" stroke=\"#ccc\"/>\n";
  std::string run;
  std::size_t inRun = 0;
  auto flush = [&] {
    // A one-point run would draw no visible polyline, so it becomes a dot. Its x and y are read
    // back from the "x,y " text.
    if (inRun == 1) {
      const std::size_t sp = run.find(' ');
      const std::string xs = run.substr(0, run.find(',')), ys = run.substr(run.find(',') + 1, sp - run.find(',') - 1);
      s += "<circle cx=\"" + xs + "\" cy=\"" + ys + "\" r=\"1.5\" fill=\"#1f5fbf\"/>\n";
    } else if (inRun > 1) {
      // Drops the trailing space after the last point.
      run.pop_back();
      s += "<polyline fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"1.5\" points=\"" + run + "\"/>\n";
    }
    run.clear();
    inRun = 0;
  };
  for (const ProfileStation& p : st) {
    // A missing or non-finite level ends the current run, so the line is never drawn across a gap.
    if (!p.z || !std::isfinite(*p.z)) {
      flush();
      continue;
    }
    run += formatFixed(x(p.chainage), 3) + "," + formatFixed(y(*p.z), 3) + " ";
    ++inRun;
  }
  flush();
  auto text = [&](double tx, double ty, const char* anchor, const std::string& t) {
    s += "<text x=\"" + formatFixed(tx, 1) + "\" y=\"" + formatFixed(ty, 1) + "\" font-size=\"11\" text-anchor=\"" +
         anchor + "\">";
    appendHtmlEscaped(s, t);
    s += "</text>\n";
  };
  text(M, H - M + 16, "start", "0 m");
  text(W - M, H - M + 16, "end", num(length, 2) + " m");
  text(M - 4, H - M + 4, "end", num(lo, 2));
  text(M - 4, M + 4, "end", num(hi, 2));
  s += "</svg>\n";
  return s;
}

HtmlReport buildSectionReport(const Project& job, std::span<const PlanXY> line, const SectionReportOptions& o) {
  const std::string name = o.name.empty() ? reportBaseName(job, "section") : o.name;
  // A line with fewer than two vertices yields no stations, which leads to the explanatory page.
  SectionProfile p = line.size() >= 2 ? sectionProfile(job, line, o.step) : SectionProfile{};
  // The requested step is shown even when the profile is empty.
  p.step = o.step;
  return buildSectionReport(name, p);
}

HtmlReport buildSectionReport(const std::string& name, const SectionProfile& p) {
  HtmlReport r;
  r.fileName = reportFileName(name, "-section.html", "section");
  r.title = name + " \xE2\x80\x94 long section";
  std::string b = "<h1>";
  appendHtmlEscaped(b, r.title);
  b += "</h1>\n";
  // An empty station list produces a message page in place of the profile.
  if (p.stations.empty()) {
    b += "<p>Need a section line (\xE2\x89\xA5 2 vertices) and at least three points with a height.</p>\n";
    r.html = page(r.title, b);
    return r;
  }
  std::size_t on = 0;
  for (const ProfileStation& s : p.stations) on += s.z.has_value();
  const std::size_t gaps = offSurfaceGaps(p.stations);
  b += "<p>Length " + num(p.length, 2) + " m \xC2\xB7 " + std::to_string(p.stations.size()) + " stations at " +
       plain(p.step) + " m \xC2\xB7 " + std::to_string(on) + " on surface";
  if (gaps) b += " (" + std::to_string(gaps) + " off-surface gaps)";
  b += "</p>\n";
  b += profileSvg(p.stations, p.length);
  b += "<table>\n<tr><th>Chainage</th><th>N</th><th>E</th><th>RL</th></tr>\n";
  for (const ProfileStation& s : p.stations) {
    b += "<tr><td class=\"num\">" + num(s.chainage, 2) + "</td><td class=\"num\">" + num(s.n, 3) +
         "</td><td class=\"num\">" + num(s.e, 3) + "</td><td class=\"num\">" + level(s.z) + "</td></tr>\n";
  }
  b += "</table>\n<p class=\"note\">Levels interpolated on the Delaunay TIN of the heighted points. Profile not to "
       "a fixed V:H scale.</p>\n";
  r.html = page(r.title, b);
  return r;
}

HtmlReport formatCrossSectionHtml(std::string_view alignmentName, std::span<const CrossSection> sections,
                                  std::string_view jobName, std::int64_t timeMs) {
  HtmlReport r;
  r.fileName = reportFileName(jobName, "-cross-sections.html", "survey");
  r.title = "Cross-sections \xE2\x80\x94 alignment " + std::string(alignmentName);
  std::string b = "<h1>";
  appendHtmlEscaped(b, r.title);
  b += "</h1>\n<p>" + reportTime(timeMs) +
       "</p>\n<p>Offsets + right / \xE2\x88\x92 left of increasing station; levels in metres (\xE2\x80\x94 = off "
       "surface).</p>\n";
  if (sections.empty()) b += "<p>No sections.</p>\n";
  for (const CrossSection& cs : sections) {
    b += "<h2>Station " + num(cs.station, 3) + "</h2>\n<table>\n<tr><th>Offset</th><th>RL</th></tr>\n";
    for (const CrossSectionPoint& p : cs.points) {
      const std::string o = num(p.offset, 3);
      // A plus sign is added only to positive offsets that do not round to 0.000, so 0.0004 shows
      // as "0.000" rather than "+0.000".
      b += "<tr><td class=\"num\">" + std::string(p.offset > 0 && o != "0.000" ? "+" : "") + o +
           "</td><td class=\"num\">" + level(p.z) + "</td></tr>\n";
    }
    b += "</table>\n";
  }
  r.html = page(r.title, b);
  return r;
}

}  // namespace varnel::surface
