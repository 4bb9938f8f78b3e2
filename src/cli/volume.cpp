// varnel-cli volume JOB [--base SURF] --design SURF|level:Z|plane:LEVEL,GRADE,BEARING: cut and fill.
#include <cmath>
#include <iostream>

#include "cli/cli.h"
#include "cli/dispatch.h"
#include "cli/surface_args.h"
#include "model/json_text.h"
#include "surface/volume.h"

namespace varnel::cli {
namespace {

// Writes a finite value as a JSON number and writes NaN or infinity as null, because JSON has no
// literal for those values.
void number(std::string& s, double v) {
  if (std::isfinite(v))
    appendJsonNumber(s, v);
  else
    s += "null";
}

// Appends the point count, the triangle count and the plan area as bare members. The caller opens
// and closes the surrounding object, so the same facts can go under "base" or "design".
void surfaceFacts(std::string& s, const surface::TinSurface& t) {
  s += "\"points\":" + std::to_string(t.verts.size()) + ",\"triangles\":" + std::to_string(t.tris.size()) +
       ",\"area\":";
  number(s, surface::tinPlanArea(t.verts, t.tris));
}

}  // namespace

int cmdVolume(const std::vector<std::string>& args, Streams& io) {
  std::string file, base = "surface", design;
  // "--base" and "--design" each consume the next argument, and a later repeat overrides an
  // earlier one. The first argument not starting with "--" is the job file. A second positional
  // argument, an unknown flag or a flag with no value is a usage error.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--base" || args[i] == "--design") {
      if (i + 1 >= args.size()) return usage(io);
      (args[i] == "--base" ? base : design) = args[i + 1];
      ++i;
    } else if (file.empty() && !args[i].starts_with("--")) {
      file = args[i];
    } else {
      return usage(io);
    }
  }
  // The base defaults to "surface", while a design must always be given.
  if (file.empty() || design.empty() || !isSurfaceArg(base)) return usage(io);
  std::optional<double> level;
  std::optional<std::vector<double>> plane;
  if (design.starts_with("level:")) {
    // The text after the six-character "level:" prefix must be a single number, which becomes a
    // flat design level.
    level = wholeNumber(std::string_view(design).substr(6));
    if (!level) return failure(io, "the design level must be a number, not \"" + design.substr(6) + "\"");
  } else if (design.starts_with("plane:")) {
    // numberList requires exactly three values, read in the order level, grade, bearing.
    plane = numberList(std::string_view(design).substr(6), 3);
    if (!plane) return failure(io, "the design plane must be LEVEL,GRADE,BEARING as three numbers, not \"" +
                                       design.substr(6) + "\"");
  } else if (!isSurfaceArg(design)) {
    return usage(io);
  }
  LoadedFile f = loadFile(file);
  const SurfaceArg b = loadSurfaceArg(f.project, base);
  std::string s = "{\"base\":{";
  surfaceFacts(s, b.tin);
  s += "},\"design\":{";
  surface::VolumeResult v;
  bool between = false;
  // The base plan area is taken up front but is used only for the coverage shortfall between two
  // surfaces.
  double baseArea = surface::tinPlanArea(b.tin.verts, b.tin.tris);
  if (level || plane) {
    // For a level design, p stays the constant-Z plane, so that plane's a, b and c are reported
    // even though the flat volume routine takes only the level.
    surface::DesignPlane p = surface::constantZ(level ? *level : 0);
    if (plane) {
      // The plane passes through the centroid of the base's points at the given level.
      const surface::Plan c = surface::vertexCentroid(b.tin.verts);
      p = surface::designPlaneFromGrade(c.n, c.e, (*plane)[0], (*plane)[1], (*plane)[2]);
    }
    // A level design uses the flat-plane volume routine, and a graded plane uses the tilted one
    // built from p.
    v = level ? surface::surfaceToPlaneVolume(b.tin.verts, b.tin.tris, *level)
              : surface::surfaceToPlaneVolumeTilted(b.tin.verts, b.tin.tris, p);
    // Planes have no points or triangles, and surfaces have no a, b or c. Each kind writes null
    // for the other's members, so both outputs carry the same keys.
    s += std::string("\"kind\":") + (level ? "\"level\"" : "\"plane\"") +
         ",\"points\":null,\"triangles\":null,\"area\":null,\"a\":";
    number(s, p.a);
    s += ",\"b\":";
    number(s, p.b);
    s += ",\"c\":";
    number(s, p.c);
  } else {
    const SurfaceArg d = loadSurfaceArg(f.project, design);
    between = true;
    v = surface::surfaceToSurfaceVolume(b.tin.verts, b.tin.tris, d.tin.verts, d.tin.tris);
    s += "\"kind\":";
    appendJsonString(s, d.kind);
    s += ',';
    surfaceFacts(s, d.tin);
    s += ",\"a\":null,\"b\":null,\"c\":null";
  }
  s += "},\"cut\":";
  number(s, v.cut);
  s += ",\"fill\":";
  number(s, v.fill);
  s += ",\"net\":";
  number(s, v.net);
  s += ",\"planArea\":";
  number(s, v.planArea);
  s += ",\"datum\":";
  number(s, v.datum);
  s += ",\"coverageShortfall\":";
  std::string warning;
  // A shortfall is computed only between two surfaces, by comparing the plan area the volume
  // covered with the base's own plan area. It can also yield a warning text, otherwise left empty
  // and written as null.
  if (between) {
    const double shortfall = surface::coverageShortfall(v.planArea, baseArea);
    number(s, shortfall);
    warning = surface::coverageWarning(shortfall);
  } else {
    s += "null";
  }
  s += ",\"warning\":";
  if (warning.empty())
    s += "null";
  else
    appendJsonString(s, warning);
  // The display block repeats cut, fill, net and plan area as formatted texts beside the raw
  // numbers.
  const surface::VolumeTexts t = surface::volumeTexts(v);
  s += ",\"display\":{\"cut\":";
  appendJsonString(s, t.cut);
  s += ",\"fill\":";
  appendJsonString(s, t.fill);
  s += ",\"net\":";
  appendJsonString(s, t.net);
  s += ",\"planArea\":";
  appendJsonString(s, t.planArea);
  s += "}}\n";
  io.out << s;
  return kOk;
}

}  // namespace varnel::cli
