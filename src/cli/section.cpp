// varnel-cli section JOB (--line ID | --path "N,E;...") [--surface SURF]
//   [--step S | --cross INTERVAL,HALFWIDTH,STEP] [--report OUT.html]: long- and cross-sections.
#include <cmath>
#include <iostream>

#include "cli/cli.h"
#include "cli/dispatch.h"
#include "cli/surface_args.h"
#include "model/fileio.h"
#include "model/json_text.h"
#include "model/rules.h"
#include "surface/report.h"
#include "surface/section.h"

namespace varnel::cli {
namespace {

// "N,E;N,E;..." as plan positions; none when a pair is not two numbers.
std::optional<std::vector<surface::PlanXY>> parsePath(std::string_view t) {
  // Splits at each ";" and reads each piece as exactly two numbers, north then east, so
  // "10,20;30,40" gives two points. An empty text gives an empty list, and a trailing ";" ends the
  // loop with no point added, so "10,20;" gives one point; the caller refuses fewer than two.
  std::vector<surface::PlanXY> out;
  while (!t.empty()) {
    const std::size_t semi = t.find(';');
    auto ne = numberList(t.substr(0, semi), 2);
    if (!ne) return std::nullopt;
    out.push_back({(*ne)[0], (*ne)[1]});
    if (semi == std::string_view::npos) break;
    t.remove_prefix(semi + 1);
  }
  return out;
}

}  // namespace

int cmdSection(const std::vector<std::string>& args, Streams& io) {
  std::string file, line, path, surf = "surface", step, cross, report;
  bool hasLine = false, hasPath = false, hasStep = false, hasCross = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Each option that takes a value maps to the string it fills. If an option is repeated, the
    // later value overwrites the earlier one.
    std::string* target = a == "--line" ? &line : a == "--path" ? &path : a == "--surface" ? &surf
                        : a == "--step" ? &step : a == "--cross" ? &cross : a == "--report" ? &report : nullptr;
    if (target) {
      // An option given as the last argument has no value to take.
      if (i + 1 >= args.size()) return usage(io);
      *target = args[++i];
      // Only these four options need their presence recorded: --surface has a default and --report
      // is tested by whether it is empty.
      hasLine |= a == "--line", hasPath |= a == "--path", hasStep |= a == "--step", hasCross |= a == "--cross";
    } else if (file.empty() && !a.starts_with("--")) {
      file = a;
    } else {
      return usage(io);
    }
  }
  // Equal line and path flags mean both were given or neither, and exactly one is needed. --step
  // picks a long profile and --cross picks cross-sections, so both together are refused. SURF is
  // checked for form here, before any file is read.
  if (file.empty() || hasLine == hasPath || (hasStep && hasCross) || !isSurfaceArg(surf)) return usage(io);
  LoadedFile f = loadFile(file);
  std::vector<surface::PlanXY> poly;
  if (hasLine) {
    poly = surface::jobLinePolyline(f.project, line);
    // A line id that does not exist and a line with fewer than two vertices end in the same
    // message.
    if (poly.size() < 2) return failure(io, "the job has no line \"" + line + "\" with two or more vertices");
  } else {
    auto p = parsePath(path);
    if (!p || p->size() < 2) return failure(io, "the path must be two or more \"N,E\" pairs separated by \";\"");
    poly = *p;
  }
  // loadSurfaceArg throws with the reason when the layer is missing, the file cannot be read or
  // the surface has no triangle.
  const SurfaceArg s = loadSurfaceArg(f.project, surf);
  const double length = surface::alignmentLength(poly);
  std::string out = "{\"length\":";
  appendJsonNumber(out, length);
  std::string html;
  if (hasCross) {
    auto c = numberList(cross, 3);
    // The negated comparisons require the interval and the offset step to be above zero. A
    // half-width of zero is accepted.
    if (!c || !((*c)[0] > 0) || !((*c)[2] > 0) || (*c)[1] < 0)
      return failure(io, "--cross takes INTERVAL,HALFWIDTH,STEP: an interval and a step above 0 and a half-width of "
                         "0 or more");
    // The number of samples is worked out from the length and the three numbers before any
    // sampling is done. A non-empty refusal text stops an oversized request; an empty text lets it
    // go ahead.
    const std::string refusal =
        surface::sectionSampleRefusal(surface::crossSectionSampleCount(length, (*c)[0], (*c)[1], (*c)[2]));
    if (!refusal.empty()) return failure(io, refusal);
    surface::CrossSectionInput in;
    in.alignment = poly;
    in.surface = s.tin.verts;
    in.tris = s.tin.tris;
    in.stationInterval = (*c)[0], in.halfWidth = (*c)[1], in.offsetStep = (*c)[2];
    const auto sections = surface::crossSections(in);
    out += ",\"sections\":[";
    for (std::size_t k = 0; k < sections.size(); ++k) {
      // The first section is written without a leading comma.
      out += k ? ",{\"station\":" : "{\"station\":";
      appendJsonNumber(out, sections[k].station);
      out += ",\"points\":[";
      for (std::size_t j = 0; j < sections[k].points.size(); ++j) {
        const auto& p = sections[k].points[j];
        if (j) out += ',';
        appendJsonObject(out, {{"offset", p.offset}, {"n", p.n}, {"e", p.e}, {"z", p.z}});
      }
      out += "]}";
    }
    out += ']';
    // The cross-section report is titled with the line id, or "path" when the alignment came from
    // --path.
    if (!report.empty())
      html = surface::formatCrossSectionHtml(hasLine ? line : "path", sections,
                                             surface::reportBaseName(f.project, "survey"), systemClock().nowMs())
                 .html;
  } else {
    // Samples along the profile are 5 apart when --step is not given.
    double st = 5;
    if (hasStep) {
      auto v = wholeNumber(step);
      if (!v || !(*v > 0)) return failure(io, "the step must be a number above 0, not \"" + step + "\"");
      st = *v;
    }
    // This is the same refusal check as for cross-sections, here counted from the polyline and the
    // step.
    const std::string refusal = surface::sectionSampleRefusal(surface::profileSampleCount(poly, st));
    if (!refusal.empty()) return failure(io, refusal);
    surface::SectionProfile p;
    p.step = st, p.length = length, p.surfacePoints = s.tin.verts.size();
    p.stations = surface::profileAlong(s.tin.verts, s.tin.tris, poly, st);
    out += ",\"stations\":[";
    for (std::size_t k = 0; k < p.stations.size(); ++k) {
      const auto& q = p.stations[k];
      if (k) out += ',';
      appendJsonObject(out, {{"chainage", q.chainage}, {"n", q.n}, {"e", q.e}, {"z", q.z}});
    }
    out += ']';
    if (!report.empty())
      html = surface::buildSectionReport(hasLine ? line : surface::reportBaseName(f.project, "section"), p).html;
  }
  // The HTML built in either branch is written to the report file before any JSON is printed.
  if (!report.empty()) writeFileAtomic(report, html);
  out += "}\n";
  io.out << out;
  return kOk;
}

}  // namespace varnel::cli
