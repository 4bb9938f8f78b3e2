/*
 * Turns a project into the text of one export format. The extension is looked up in the format
 * registry, a working copy of the job gets each layer's height setting resolved onto its points,
 * and a per-format emptiness test decides whether to refuse. A format that passes and is marked
 * available goes to its writer. A writer that drops something the format cannot hold leaves a
 * note, which exportStatus appends to the success line.
 */
#include "io/dispatch/export.h"

#include "io/ascii12d/ascii12d.h"
#include "io/csv/csv_points.h"
#include "io/dispatch/formats.h"
#include "io/dxf/export.h"
#include "io/dxf/writer.h"
#include "io/genio/genio.h"
#include "io/gpx/gpx.h"
#include "io/kml/kml.h"
#include "io/landxml/landxml.h"

namespace varnel {

namespace {

// An ExportBuild with only error set is the shape every refusal and failure path returns.
ExportBuild fail(std::string text) {
  ExportBuild b;
  b.error = std::move(text);
  return b;
}

ExportBuild textOf(std::string text, std::string note = {}) {
  ExportBuild b;
  b.text = std::move(text);
  b.note = std::move(note);
  return b;
}

// 1 gives "1 circle"; 0 and 2 give "0 circles" and "2 circles".
std::string plural(std::size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

ExportBuild buildExport(const Project& source, std::string_view extIn, const ExportContext&, const Clock& clock) {
  const ExportFormat* f = exportFormatByExt(extIn);
  if (!f) return fail("Unknown export format \"" + std::string(extIn) + "\".");
  const std::string_view ext = f->ext;
  // Working on a copy leaves the caller's project untouched while its points take the resolved
  // heights.
  Project job = source;
  job.points = resolveHeights(source.points, source.layers);
  const bool points = !job.points.empty();
  // geometry is also true for a job with strings but no points, so pdf, landxml, 12da, gen and zip
  // accept linework-only jobs while the point formats refuse them.
  const bool geometry = points || !job.strings.empty();

  // A format named in none of these branches keeps refusal null and goes straight to the
  // availability test.
  const char* refusal = nullptr;
  if (ext == "dxf" || ext == "dwg") refusal = points ? nullptr : "Nothing to export yet \xE2\x80\x94 add or open some points first.";
  else if (ext == "xml") refusal = points || job.planMeta ? nullptr : "Nothing to export \xE2\x80\x94 open or draw something first.";
  else if (ext == "csv") refusal = points ? nullptr : "No points to export.";
  else if (ext == "svg") refusal = points ? nullptr : "Nothing to draw yet.";
  else if (ext == "pdf") refusal = geometry ? nullptr : "Nothing to draw yet.";
  else if (ext == "landxml") refusal = geometry ? nullptr : "Nothing to export \xE2\x80\x94 open or draw something first.";
  else if (ext == "gsi" || ext == "sdr" || ext == "fbk" || ext == "jxl" || ext == "kml" || ext == "gpx")
    refusal = points ? nullptr : "No points to export.";
  else if (ext == "12da" || ext == "gen" || ext == "zip") refusal = geometry ? nullptr : "Nothing to export.";
  // The emptiness refusal comes before the availability test, so an empty job asking for an
  // unavailable format is told it has nothing to export.
  if (refusal) return fail(refusal);
  if (!f->available) return fail(std::string(f->label) + " export is not available yet.");

  if (ext == "dxf") {
    std::string note;
    if (const std::size_t faded = dxf::fadedFillCount(source); faded > 0)
      note = plural(faded, "faded fill") + " went out solid \xE2\x80\x94 DXF cannot carry a hatch's opacity.";
    return textOf(dxf::buildDXF(dxf::toDXFInput(job)), note);
  }
  if (ext == "csv") return textOf(buildCsvPoints(job.points));
  if (ext == "landxml") {
    LandXmlExport x = projectToLandXML(job, clock);
    std::string note;
    if (x.circlesLeftOut)
      note = plural(x.circlesLeftOut, "circle") +
             " left out \xE2\x80\x94 LandXML has no circle; draw it as a curved line to carry it across.";
    return textOf(std::move(x.text), note);
  }
  if (ext == "12da") return textOf(projectTo12da(job));
  if (ext == "gen") return textOf(projectToGenio(job));
  if (ext == "kml") return textOf(projectToKml(job));
  if (ext == "gpx") return textOf(projectToGpx(job));
  // Reached only by a format that is marked available but has no writer branch above.
  return fail(std::string(f->label) + " export is not available yet.");
}

std::string exportStatus(std::string_view label, std::string_view fileName, std::string_view note) {
  std::string s = "Exported " + std::string(label) + " \xE2\x86\x92 " + std::string(fileName) + ".";
  if (!note.empty()) s += " " + std::string(note);
  return s;
}

}  // namespace varnel
