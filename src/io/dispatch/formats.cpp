/*
 * Holds the fixed tables shared by opening and exporting, and the helpers that read them. The
 * tables cover export formats, survey-router extensions, every openable extension and unreadable
 * binary extensions. Lookups by file name go through fileExtension, which drops the folder and
 * lower-cases the last extension, so "C:\Jobs\SITE.GSI" matches the "gsi" rows. Export lookups
 * take a bare extension, case-insensitive and with an optional leading dot. Each table is exposed
 * as a span over its internal array. The file also builds the size and busy-overlay text shown
 * while a large file opens.
 */
#include "io/dispatch/formats.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "io/xml/xml.h"

namespace varnel {

namespace {

// Row order is the Save-As listing order; fields are ext, label, group, binary, desktopOnly,
// available. buildExport refuses a row whose available is false, but only after its emptiness
// check.
constexpr ExportFormat EXPORTS[] = {
    {"dxf", "AutoCAD DXF", "Drawings", false, false, true},
    {"dwg", "AutoCAD DWG", "Drawings", false, true, false},
    {"xml", "ePlan CIF (cadastral XML)", "Drawings", false, false, false},
    {"csv", "CSV points", "Drawings", false, false, true},
    {"svg", "Plan drawing (SVG)", "Drawings", false, false, false},
    {"pdf", "Plan drawing (PDF)", "Drawings", true, false, false},
    {"landxml", "LandXML survey (points + linework)", "Interchange", false, false, true},
    {"gsi", "Leica GSI-16", "Interchange", false, false, false},
    {"sdr", "Sokkia SDR", "Interchange", false, false, false},
    {"fbk", "Topcon FBK (Fieldbook)", "Interchange", false, false, false},
    {"jxl", "Trimble JobXML", "Interchange", false, false, false},
    {"12da", "12D ASCII (12da)", "Interchange", false, false, true},
    {"gen", "MOSS / MX GENIO", "Interchange", false, false, true},
    {"kml", "KML (Google Earth)", "Interchange", false, false, true},
    {"gpx", "GPX (GPS exchange)", "Interchange", false, false, true},
    {"zip", "ESRI Shapefile (zipped)", "Interchange", true, false, false},
};

// Several extensions share one reader key (jxl and jobxml both go to "jobxml", crd to "genio").
// Rows whose last field is false make importSurveyFile return an empty job with a "not available
// yet" error.
constexpr SurveyImportFormat SURVEY[] = {
    {"gsi", "Leica GSI", "gsi", false},
    {"sdr", "Sokkia SDR", "sdr", false},
    {"jxl", "Trimble JobXML", "jobxml", false},
    {"jobxml", "Trimble JobXML", "jobxml", false},
    {"neu", "Leica Neutral File", "neu", false},
    {"dc", "Trimble DC", "dc", false},
    {"fbk", "Autodesk FBK", "fbk", false},
    {"raw", "Raw fieldbook", "raw", false},
    {"rw5", "Carlson RW5", "rw5", false},
    {"rwd", "MicroSurvey RWD", "rwd", false},
    {"12da", "12D ASCII", "12da", true},
    {"12d", "12D ASCII", "12da", true},
    {"genio", "MOSS GENIO", "genio", true},
    {"gen", "MOSS GENIO", "genio", true},
    {"crd", "MOSS GENIO", "genio", true},
    {"gpx", "GPX", "gpx", true},
    {"kml", "KML", "kml", true},
    {"nmea", "NMEA", "nmea", true},
    {"gga", "NMEA", "nmea", true},
};

// Fields are ext, reader key, label, available. routeOpenedFile does not consult these rows; it
// routes by its own rules.
constexpr OpenFormat OPENS[] = {
    {"vnproj", "vnproj", "Varnel project", true},
    {"csv", "csv", "CSV points", true},
    {"txt", "csv", "CSV points", true},
    {"dxf", "dxf", "AutoCAD DXF", true},
    {"dwg", "dxf", "AutoCAD DWG (converted to DXF)", true},
    {"dwt", "dxf", "AutoCAD DWG template (converted to DXF)", true},
    {"xml", "landxml", "LandXML", true},
    {"landxml", "landxml", "LandXML", true},
    {"gsi", "gsi", "Leica GSI", false},
    {"sdr", "sdr", "Sokkia SDR", false},
    {"jxl", "jobxml", "Trimble JobXML", false},
    {"jobxml", "jobxml", "Trimble JobXML", false},
    {"neu", "neu", "Leica Neutral File", false},
    {"dc", "dc", "Trimble DC", false},
    {"fbk", "fbk", "Autodesk FBK", false},
    {"raw", "raw", "Raw fieldbook", false},
    {"rw5", "rw5", "Carlson RW5", false},
    {"rwd", "rwd", "MicroSurvey RWD", false},
    {"12da", "12da", "12D ASCII", true},
    {"12d", "12da", "12D ASCII", true},
    {"genio", "genio", "MOSS GENIO", true},
    {"gen", "genio", "MOSS GENIO", true},
    {"crd", "genio", "MOSS GENIO", true},
    {"gpx", "gpx", "GPX", true},
    {"kml", "kml", "KML", true},
    {"nmea", "nmea", "NMEA", true},
    {"gga", "nmea", "NMEA", true},
    {"shp", "shapefile", "ESRI Shapefile", false},
    {"zip", "shapefile", "ESRI Shapefile (zipped)", false},
};

// Each extension here has a matching branch in unreadableGuidance. An extension added here without
// a branch gets no guidance.
constexpr const char* UNREADABLE[] = {"job", "t00", "t01", "t02", "t04", "tgd", "cr5", "vce", "dbx",
                                      "sdb", "mjo", "mjf", "cc11", "cci", "prv", "dwf", "dwfx", "dgn"};

// Shared closing sentence of every MAGNET guidance message.
constexpr const char* MAGNET =
    "In MAGNET, export the job as CSV, LandXML (.xml), DXF, or a field format (NEU, GSI, FBK, JobXML .jxl) "
    "\xE2\x80\x94 Varnel opens all of those.";

}  // namespace

const std::span<const ExportFormat> EXPORT_FORMATS(EXPORTS);
const std::span<const SurveyImportFormat> SURVEY_IMPORT_FORMATS(SURVEY);
const std::span<const OpenFormat> OPEN_FORMATS(OPENS);
const std::span<const char* const> UNREADABLE_EXTENSIONS(UNREADABLE);

// The folder is cut at the last '/' or '\\' first, so a dot in a folder name is never used:
// "a.b/file" gives "". Only the last dot counts: "site.tar.gz" gives "gz". A name that starts with
// its only dot, like ".csv", gives "csv".
std::string fileExtension(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(name.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return ext;
}

std::string fileStem(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A dot at position 0 stays in the stem, so ".hidden" stays ".hidden", while "dir\\Job.CSV"
  // gives "Job". A name with no dot is returned whole.
  return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

const ExportFormat* exportFormatByExt(std::string_view ext) {
  // One leading dot is stripped, so ".dxf" and "DXF" both find the dxf row; an empty or unknown
  // extension gives null.
  if (!ext.empty() && ext[0] == '.') ext.remove_prefix(1);
  for (const ExportFormat& f : EXPORTS)
    if (xml::equalsNoCase(f.ext, ext)) return &f;
  return nullptr;
}

// The lower-cased extension is compared exactly against the lower-case keys, and the first
// matching row wins.
const SurveyImportFormat* surveyImportFormat(std::string_view fileName) {
  const std::string ext = fileExtension(fileName);
  for (const SurveyImportFormat& f : SURVEY)
    if (ext == f.ext) return &f;
  return nullptr;
}

bool isSurveyImportFile(std::string_view fileName) { return surveyImportFormat(fileName) != nullptr; }

// Survey-router extensions count through isSurveyImportFile, so "gpx" and "12da" replace the job
// while "csv" and "txt" merge.
bool openReplacesJob(std::string_view fileName) {
  const std::string ext = fileExtension(fileName);
  return ext == "vnproj" || ext == "xml" || ext == "landxml" || ext == "dxf" || ext == "dwg" || ext == "dwt" ||
         ext == "shp" || ext == "zip" || isSurveyImportFile(fileName);
}

// Returns nullopt for any extension without a branch here, including an empty one.
std::optional<std::string> unreadableGuidance(std::string_view fileName) {
  const std::string ext = fileExtension(fileName);
  if (ext == "job")
    return std::string("A Trimble Access job (.job) is a binary file. In Trimble Business Center or Access, export "
                       "JobXML (.jxl), a DC file, or CSV \xE2\x80\x94 Varnel opens all three.");
  if (ext == "t00" || ext == "t01" || ext == "t02" || ext == "t04" || ext == "tgd")
    return "A Trimble ." + ext +
           " is raw GNSS receiver data \xE2\x80\x94 post-process it in Trimble Business Center and export the "
           "coordinates as CSV, LandXML (.xml) or JobXML (.jxl), then open that here.";
  if (ext == "cr5")
    return std::string("A TDS/Trimble .cr5 is a binary coordinate file. Export it as CSV (or RW5) and open that here.");
  if (ext == "vce")
    return std::string("A Trimble Business Center project (.vce) is a binary project file. Export its points/strings "
                       "as CSV, LandXML (.xml) or DXF, then open that here.");
  if (ext == "dbx")
    return std::string("A Leica DBX is a System 1200/Viva job database (a folder of binary files). On the instrument "
                       "or in Leica Infinity / GeoOffice, export the job as GSI, NEU, LandXML (.xml), DXF or CSV "
                       "\xE2\x80\x94 Varnel opens all of those.");
  if (ext == "sdb")
    return std::string("A Leica SmartWorx job database (.sdb) is binary. Export the job from Leica Infinity (or the "
                       "instrument) as GSI, NEU, LandXML (.xml), DXF or CSV and open that here.");
  if (ext == "mjo")
    return std::string("A MAGNET (.mjo) is a Topcon/Sokkia MAGNET Office job \xE2\x80\x94 a ZIP of proprietary "
                       "databases (.cc11/.db), not a coordinate file. ") + MAGNET;
  if (ext == "mjf") return std::string("A MAGNET Field job (.mjf) is a proprietary Topcon/Sokkia format. ") + MAGNET;
  if (ext == "cc11")
    return std::string("A MAGNET .cc11 is the proprietary job-data file from inside a MAGNET (.mjo). ") + MAGNET;
  if (ext == "cci") return std::string("A MAGNET .cci is a proprietary MAGNET job index file. ") + MAGNET;
  if (ext == "prv") return std::string("A MAGNET .prv is a proprietary MAGNET preview file. ") + MAGNET;
  // The three drawing formats share one message built from this label; for any other extension
  // label stays null.
  const char* label = ext == "dwf" ? "Autodesk DWF" : ext == "dwfx" ? "Autodesk DWFx" : ext == "dgn" ? "MicroStation DGN" : nullptr;
  if (label)
    return std::string(label) + " (." + ext +
           ") is a binary drawing format Varnel can't read directly (the ODA converter doesn't handle it). Re-export "
           "it as DXF (R12\xE2\x80\x93" "2018 ASCII) from the program that made it, and open the .dxf.";
  return std::nullopt;
}

// Uses binary units: 1048576 prints as "1.0 MB" and 1572864 as "1.5 MB". Kilobytes are truncated
// by integer division, so 2047 gives "1 KB". Below 1024 the raw count is printed.
std::string formatFileSize(unsigned long long bytes) {
  char buf[64];
  if (bytes >= 1048576ull) std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
  else if (bytes >= 1024ull) std::snprintf(buf, sizeof buf, "%llu KB", bytes / 1024ull);
  else std::snprintf(buf, sizeof buf, "%llu bytes", bytes);
  return buf;
}

std::string busyTitle(std::string_view fileName) { return "Opening " + std::string(fileName); }
// The size part comes from formatFileSize, so the overlay uses the same units as other size
// displays.
std::string busyDetail(unsigned long long bytes) {
  return formatFileSize(bytes) + " \xE2\x80\x94 a large file can take a few seconds.";
}

}  // namespace varnel
