// The open and export dispatch: routing by file name, the unreadable formats' guidance, which
// opens replace the job, the export registry, each export's need, refusal and note, and the busy
// overlay's texts.
#include <gtest/gtest.h>

#include "io/dispatch/export.h"
#include "io/dispatch/formats.h"
#include "io/dispatch/import.h"

namespace varnel {
namespace {

TEST(OpenRouting, FirstMatchingRuleWins) {
  // Each case gives a file name, whether it is being merged into the open job, the expected route,
  // and whether the open is refused.
  struct Case {
    const char* name;
    bool merge;
    OpenRouteKind kind;
    bool refused;
  };
  // The upper-case extensions (TXT, XML, DXF) route like lower case. A name with no extension
  // falls to csv. The same project name routes as a project either way but is refused when merged.
  const Case cases[] = {
      {"survey.TXT", false, OpenRouteKind::csv, false},
      {"survey.XML", false, OpenRouteKind::landxml, false},
      {"a.landxml", true, OpenRouteKind::landxml, false},
      {"a.jobxml", false, OpenRouteKind::survey, false},
      {"a.t01", false, OpenRouteKind::guidance, true},
      {"job.vnproj", false, OpenRouteKind::project, false},
      {"job.vnproj", true, OpenRouteKind::project, true},
      {"plan.DXF", false, OpenRouteKind::dxf, false},
      {"log.gga", true, OpenRouteKind::survey, false},
      {"noext", false, OpenRouteKind::csv, false},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE attaches the name to any failure inside this loop iteration.
    SCOPED_TRACE(c.name);
    const OpenRoute r = routeOpenedFile(c.name, c.merge);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.refused, c.refused);
  }
  // Status texts are compared byte for byte, including the punctuation written as hex escapes.
  EXPECT_EQ(routeOpenedFile("a.t01", false).status,
            "A Trimble .t01 is raw GNSS receiver data \xE2\x80\x94 post-process it in Trimble Business Center and "
            "export the coordinates as CSV, LandXML (.xml) or JobXML (.jxl), then open that here.");
  // For a project opened through merge, the status repeats the file name it was given.
  EXPECT_EQ(routeOpenedFile("j.vnproj", true).status,
            "\"Merge file\" works with data formats (CSV/DXF/CIF/GSI/\xE2\x80\xA6) \xE2\x80\x94 use Open to load a "
            "saved project (j.vnproj).");
  // The literal is split after the escape because a hex escape keeps reading hex digits, so
  // writing it directly followed by 2018 would swallow those digits into one character.
  EXPECT_EQ(*unreadableGuidance("x.dgn"),
            "MicroStation DGN (.dgn) is a binary drawing format Varnel can't read directly (the ODA converter doesn't "
            "handle it). Re-export it as DXF (R12\xE2\x80\x93" "2018 ASCII) from the program that made it, and open "
            "the .dxf.");
}

// Names whose extension brings a whole drawing, project or archive replace the job; the plain text
// point files and a name with no extension are added to it instead.
TEST(OpenRouting, WhichFilesReplaceTheJob) {
  for (const char* n : {"a.vnproj", "a.xml", "a.LANDXML", "a.dxf", "a.gsi", "a.12da", "a.kml", "a.shp", "a.zip"})
    EXPECT_TRUE(openReplacesJob(n)) << n;
  for (const char* n : {"a.csv", "a.txt", "a.pts", "README"}) EXPECT_FALSE(openReplacesJob(n)) << n;
}

TEST(OpenRouting, ReadersStillToComeSayNotAvailableRatherThanReadingAsCsv) {
  // A .gsi name gets a result that carries an error saying the reader is not yet available,
  // instead of falling through to CSV; a .csv name gets an empty optional.
  const std::optional<SurveyImport> r = importSurveyFile("a.gsi", "*110001+0000000000000001 81..00+0000000000330000\n");
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->error);
  EXPECT_NE(r->error->find("not available yet"), std::string::npos);
  EXPECT_FALSE(importSurveyFile("a.csv", "1,2,3"));
}

TEST(BusyOverlay, SizeTexts) {
  // 2 × 1024 × 1024 = 2097152, so the threshold and the size texts both use 1024-based units.
  EXPECT_EQ(BUSY_BYTES, 2097152u);
  // 1992294 / 1048576 ≈ 1.90 gives "1.9 MB". Megabytes take one decimal, kilobytes take none (2048
  // gives "2 KB"), and anything under 1024 is shown in bytes.
  EXPECT_EQ(formatFileSize(1992294), "1.9 MB");
  EXPECT_EQ(formatFileSize(2097152), "2.0 MB");
  EXPECT_EQ(formatFileSize(2048), "2 KB");
  EXPECT_EQ(formatFileSize(1023), "1023 bytes");
  // busyDetail puts the formatted size in front of a fixed sentence.
  EXPECT_EQ(busyDetail(2097152), "2.0 MB \xE2\x80\x94 a large file can take a few seconds.");
}

TEST(ExportRegistry, OrderAndLookup) {
  const char* order[] = {"dxf", "dwg", "xml", "csv", "svg", "pdf", "landxml", "gsi",
                         "sdr", "fbk", "jxl", "12da", "gen", "kml", "gpx", "zip"};
  // The registry order is checked entry by entry; lookup by extension ignores case, since "GSI"
  // finds the "gsi" entry.
  ASSERT_EQ(EXPORT_FORMATS.size(), std::size(order));
  for (std::size_t i = 0; i < std::size(order); ++i) EXPECT_STREQ(EXPORT_FORMATS[i].ext, order[i]);
  ASSERT_TRUE(exportFormatByExt("GSI"));
  EXPECT_STREQ(exportFormatByExt("GSI")->label, "Leica GSI-16");
  EXPECT_FALSE(exportFormatByExt("abc"));
}

// A job named "J" holding one point with a position but no height or code.
Project withPoint() {
  Project p;
  p.name = Str("J");
  Point a;
  a.pt = Str("1");
  a.n = 6250000;
  a.e = 330000;
  p.points = PVec<Point>{a};
  return p;
}

TEST(ExportBuild, NeedsRefusalsAndNotes) {
  Project empty;
  Project linesOnly;
  // linesOnly has no points, only one string with its circle field set.
  SurveyString circle;
  circle.id = Str("C");
  circle.pts = {Str("1")};
  circle.circle = CircleSpec{2, 6250000, 330000, {}};
  linesOnly.strings = PVec<SurveyString>{circle};
  struct Case {
    const char* ext;
    const Project* job;
    const char* error;  // null: built
  };
  const Project point = withPoint();
  // Each format has its own empty-job message. A job holding only a circle string is built by
  // landxml and gen but refused by kml, which needs points; an unknown extension quotes itself
  // back.
  const Case cases[] = {
      {"dxf", &empty, "Nothing to export yet \xE2\x80\x94 add or open some points first."},
      {"csv", &empty, "No points to export."},
      {"landxml", &empty, "Nothing to export \xE2\x80\x94 open or draw something first."},
      {"landxml", &linesOnly, nullptr},
      {"kml", &linesOnly, "No points to export."},
      {"gpx", &empty, "No points to export."},
      {"12da", &empty, "Nothing to export."},
      {"gen", &linesOnly, nullptr},
      {"abc", &point, "Unknown export format \"abc\"."},
      {"kml", &point, nullptr},
      {"gsi", &point, "Leica GSI-16 export is not available yet."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    const ExportBuild b = buildExport(*c.job, c.ext);
    if (c.error) {
      EXPECT_EQ(b.error, std::string(c.error));
    } else {
      // gtest evaluates the streamed message only when the check fails, so *b.error is
      // dereferenced only when error is actually set.
      EXPECT_FALSE(b.error) << *b.error;
      EXPECT_TRUE(b.text);
    }
  }
  Project both = withPoint();
  both.strings = PVec<SurveyString>{circle, circle};
  // Two circle strings give a note counting them, while the point still exports.
  EXPECT_EQ(buildExport(both, "landxml").note,
            "2 circles left out \xE2\x80\x94 LandXML has no circle; draw it as a curved line to carry it across.");
  // With an empty third argument, the status holds just the label and the file name.
  EXPECT_EQ(exportStatus("AutoCAD DXF", "plan.dxf", ""), "Exported AutoCAD DXF \xE2\x86\x92 plan.dxf.");
}

TEST(ExportBuild, SwitchedOffHeightsNeverLeave) {
  Project p = withPoint();
  Point a = p.points[0];
  a.z = 12.5;
  a.heightOff = true;
  p.points = PVec<Point>{a};
  // A height switched off by heightOff must reach none of these exports; each text is searched for
  // "12.5" anywhere within it.
  for (const char* ext : {"kml", "gpx", "12da", "gen", "landxml"}) {
    SCOPED_TRACE(ext);
    const ExportBuild b = buildExport(p, ext);
    ASSERT_TRUE(b.text);
    EXPECT_EQ(b.text->find("12.5"), std::string::npos);
  }
}

}  // namespace
}  // namespace varnel
