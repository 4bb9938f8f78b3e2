// LandXML 1.2 as general survey exchange: coded points grouped into layers (CgPoints), parcel and
// plan-feature linework with arcs and appearance, the first alignment and profile (read so their
// loss can be reported), the instrument's per-point quality; and the writer of points and
// linework that this reader reads back.
//
// Coordinates in LandXML text are "N E [Z]", northing first. Declared length units are converted
// to metres and announced. Arcs are carried as bulges (geom/arc.h): a Curve's centre, start, end
// and rotation give the bulge; the writer goes back from bulge to centre and radius.
//
// Every CgPoint with a finite position becomes a point of the job, coincident or not: the
// 0.0001 m grid only matches line vertices to points. A name repeated at the same position is one
// mark written twice and is kept once; at another position the later one is kept as "{name}-2"
// (the next free suffix) and counted in a warning, so no surveyed mark vanishes.
//
// The cadastral (CIF) reading of an .xml file is not here: the open path asks it through a hook
// (io/dispatch/open_route.h) and compares the two jobs.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/num.h"
#include "model/rules.h"
#include "model/types.h"
#include "survey/fieldbook.h"

namespace varnel {

inline constexpr double SAME_POINT_TOL = 0.0001;

struct LandXmlVertex {
  double n = 0, e = 0;
  OptNum z;
};

struct ParsedLandXMLString {
  std::string name, layer, desc;
  std::string color;  // "#rrggbb" or empty
  std::string style;  // continuous, dashed, dotted, hidden, center, phantom or empty
  OptNum weight;
  std::vector<LandXmlVertex> verts;
  std::vector<double> bulges;  // one per vertex: the segment starting there
  bool closed = false;
  bool parcel = false;  // read from a Parcel
};

struct LandXmlAlignment {
  std::string name;
  double length = 0;
};

struct LandXmlSummary {
  std::size_t points = 0, alignments = 0, elementCount = 0, curvesImported = 0, spiralsImported = 0, vips = 0,
              parcelsImported = 0, planFeatures = 0;
  std::string alignmentName;
  double alignmentLen = 0;
};

struct ParsedLandXML {
  std::vector<Point> points;  // pt, n, e, z, code, layer
  std::vector<ParsedLandXMLString> strings;
  std::optional<LandXmlAlignment> alignment;
  bool hasProfile = false;
  LandXmlSummary summary;
  std::vector<std::string> warnings, errors;
};

ParsedLandXML parseLandXML(std::string_view text);

// The instrument's record: per point code, colour and positional quality, the raw fieldbook of its
// setups (stations, backsights, the instrument's own check of each setup, every observation), the
// instrument. Empty (and silent) for a file without such blocks or one that does not parse.
//
// Lengths are converted to metres by the file's declared linear unit, like the coordinates beside
// them; angles by its declared angular unit ("decimal dd.mm.ss" is packed DDD.MMSS, grads x 0.9).
// An observation belongs to the setup its setupID names, else the one its ObservationGroup names
// (directly or through the group's Backsight); a target is its pntRef, else its name, else its desc.
// The orientation of a setup is the backsight's azimuth less its circle reading when both are
// given; a backsight with a circle reading but no azimuth orients on the mark itself when reduced;
// else the setup's orientationAzimuth. A shot's purpose comes from its own purpose word, else it
// is an orientation sight when it aims at one of the setup's control marks.
struct LandXmlPointExtra {
  std::string code, color;
  OptNum sigma;
};
struct LandXmlSurvey {
  std::map<std::string, LandXmlPointExtra> pointExtras;
  survey::RawFieldbook fieldbook;
  std::size_t observations = 0;  // placed in the fieldbook
  std::size_t setups = 0;        // of the fieldbook
  std::string instrument;
  std::vector<std::string> warnings;
};
LandXmlSurvey parseLandXmlSurvey(std::string_view text);

// What was read but is not in the job (the alignment and its profile).
std::vector<std::string> discardedByImport(const ParsedLandXML& parsed);

// The reading as a new job: points as read (fallback codes by name where a point has none, survey
// quality and colour), lines through the points at their vertices or new "V{k}" points.
Project landxmlToProject(const ParsedLandXML& parsed, std::string_view jobName,
                         const std::map<std::string, std::string>& fallbackCodes = {},
                         const LandXmlSurvey* survey = nullptr, const Clock& clock = systemClock());

// Writer input: the job's points (heights resolved) and its lines resolved to coordinates.
struct LandXmlExport {
  std::string text;
  std::size_t parcels = 0, features = 0, circlesLeftOut = 0;
};
LandXmlExport projectToLandXML(const Project& job, const Clock& clock = systemClock());
std::string buildLandXML(const std::vector<Point>& points, const std::vector<ParsedLandXMLString>& lines,
                         std::string_view projectName, std::string_view applicationName,
                         const Clock& clock = systemClock());

// "#rrggbb" from "0xRRGGBB", "0xRRGGBBAA", "#RRGGBB" or bare hex; empty for black or no colour.
std::string landxmlColour(std::string_view text);
// The line style a LandXML lineStyle names, or empty.
std::string landxmlLineStyle(std::string_view text);

}  // namespace varnel
