// varnel-cli surface FILE [--contours INTERVAL] [--report OUT.html [--datum D]]: the job's triangulated
// surface and contours, as JSON, and the printable surface report.
#include <charconv>
#include <cmath>
#include <iostream>
#include <set>

#include "cli/cli.h"
#include "cli/dispatch.h"
#include "cli/surface_args.h"
#include "model/fileio.h"
#include "model/json_text.h"
#include "surface/report.h"
#include "surface/contours.h"
#include "surface/tin.h"

namespace varnel::cli {

int cmdSurface(const std::vector<std::string>& args, Streams& io) {
  std::string file, report;
  std::optional<double> datum;
  double interval = 0;
  bool contours = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // --report and --datum both take the next argument as their value.
    if (args[i] == "--report" || args[i] == "--datum") {
      if (i + 1 >= args.size()) return usage(io);
      if (args[i] == "--report") {
        report = args[++i];
      } else {
        // The datum may be any finite number, negative included, and a leading "+" is allowed.
        datum = wholeNumber(args[++i]);
        if (!datum) return failure(io, "the datum must be a number, not \"" + args[i] + "\"");
      }
    } else if (args[i] == "--contours") {
      if (++i >= args.size()) return usage(io);
      const std::string& t = args[i];
      // The interval is parsed with from_chars directly, so unlike wholeNumber it does not accept
      // a leading "+". It must use up the whole text, be finite and be above zero.
      auto r = std::from_chars(t.data(), t.data() + t.size(), interval);
      if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(interval) || !(interval > 0))
        return failure(io, "the contour interval must be a number greater than zero, not \"" + t + "\"");
      contours = true;
    } else if (file.empty() && !args[i].starts_with("--")) {
      file = args[i];
    } else {
      return usage(io);
    }
  }
  // --datum only reaches the report options, so it is refused without --report.
  if (file.empty() || (datum && report.empty())) return usage(io);
  LoadedFile f = loadFile(file);
  if (!report.empty()) {
    surface::SurfaceReportOptions options;
    options.datum = datum;
    // The report is written before the triangulation for the JSON summary is built.
    writeFileAtomic(report, surface::buildSurfaceReport(f.project, options).html);
  }
  const surface::SurfaceTin tin = surface::surfaceTin(f.project);
  double area = 0;
  for (const auto& t : tin.tris) {
    const auto &a = tin.verts[t[0]], &b = tin.verts[t[1]], &c = tin.verts[t[2]];
    // This is the plan area of each triangle: half the absolute cross product of two edge vectors
    // in east and north. For a at (0,0), b at east 10 and c at north 10, the cross product is
    // 10*10-0*0 = 100, giving 50.
    area += 0.5 * std::fabs((b.e - a.e) * (c.n - a.n) - (c.e - a.e) * (b.n - a.n));
  }
  std::string s = "{\"points\":" + std::to_string(tin.verts.size());
  s += ",\"triangles\":" + std::to_string(tin.tris.size());
  s += ",\"area\":";
  appendJsonNumber(s, area);
  s += ",\"breaklineSegments\":" + std::to_string(tin.breaklineSegments);
  s += ",\"skippedSegments\":" + std::to_string(tin.skippedSegments);
  s += ",\"duplicatePoints\":[";
  for (std::size_t i = 0; i < tin.duplicates.size(); ++i) {
    if (i) s += ',';
    // Each duplicate entry is reported by the id at its first index.
    appendJsonString(s, tin.ids[tin.duplicates[i][0]].view());
  }
  s += ']';
  if (contours) {
    const auto segs = surface::contourSet(tin.verts, tin.tris, interval);
    const auto lines = surface::chainContours(segs);
    // Chaining can give several polylines at one level, so a set counts the distinct levels.
    std::set<double> levels;
    double length = 0;
    for (const auto& pl : lines) {
      levels.insert(pl.level);
      for (std::size_t i = 0; i + 1 < pl.pts.size(); ++i)
        length += std::hypot(pl.pts[i + 1].n - pl.pts[i].n, pl.pts[i + 1].e - pl.pts[i].e);
      // A closed polyline also adds the segment from its last point back to the first. This is
      // done only above two points, so a two-point polyline does not count its one segment twice.
      if (pl.closed && pl.pts.size() > 2)
        length += std::hypot(pl.pts.front().n - pl.pts.back().n, pl.pts.front().e - pl.pts.back().e);
    }
    s += ",\"contours\":{\"levels\":" + std::to_string(levels.size());
    s += ",\"polylines\":" + std::to_string(lines.size());
    s += ",\"length\":";
    appendJsonNumber(s, length);
    s += '}';
  }
  s += "}\n";
  io.out << s;
  return kOk;
}

}  // namespace varnel::cli
