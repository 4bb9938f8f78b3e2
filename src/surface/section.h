// Long-sections and cross-sections sampled off a triangulated surface, and stations and offsets
// along a polyline alignment.
//
// Levels come from a `TinLocator` built once per call, never from a scan of the triangles per
// station. Positive offsets lie to the right of the direction of increasing station.
//
// A request that would make more than MAX_SECTION_SAMPLES samples (a tiny step on a long line) is
// refused with `sectionSampleRefusal` and sampled as nothing, rather than left to exhaust memory.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/types.h"
#include "surface/tin.h"

namespace varnel::surface {

inline constexpr double MAX_SECTION_SAMPLES = 10'000'000;

struct ProfileStation {
  double chainage = 0, n = 0, e = 0;
  std::optional<double> z;  // none off the surface
};

struct CrossSectionPoint {
  double offset = 0, n = 0, e = 0;  // offset + right, - left of increasing station
  std::optional<double> z;
};
struct CrossSection {
  double station = 0;
  std::vector<CrossSectionPoint> points;
};
struct CrossSectionInput {
  std::vector<PlanXY> alignment;       // curved segments densified first
  std::vector<SurfaceVertex> surface;  // heighted vertices
  double stationInterval = 10, halfWidth = 10, offsetStep = 2;
  std::optional<std::vector<Triangle>> tris;  // a plain triangulation of `surface` when absent
};

// --- Along a polyline ----------------------------------------------------------------------------

double alignmentLength(std::span<const PlanXY> alignment);
struct StationOffset {
  double station = 0, offset = 0;  // offset + right of travel
};
// The nearest foot on the polyline; none for fewer than two vertices or no segment of length.
std::optional<StationOffset> stationOffset(std::span<const PlanXY> alignment, PlanXY p);
// The position at a station and offset; stations beyond the ends extrapolate the end segments.
PlanXY pointAtStationOffset(std::span<const PlanXY> alignment, double station, double offset);
// Each curved segment (bulge at its first vertex, one bulge per vertex) replaced by its arc
// tessellated to `maxSagitta`; the vertices as they are when nothing is curved.
std::vector<PlanXY> densifyAlignment(std::span<const PlanXY> vertices, std::span<const double> bulges,
                                     double maxSagitta = 0.01);

// --- Sampling --------------------------------------------------------------------------------------

// The samples a long-section or a set of cross-sections would make (an estimate from above).
double profileSampleCount(std::span<const PlanXY> line, double step);
double crossSectionSampleCount(double length, double interval, double halfWidth, double offsetStep);
// The refusal message for a request over MAX_SECTION_SAMPLES; empty when it is within it.
std::string sectionSampleRefusal(double samples);

// Samples at chainage 0, every multiple of `step` inside each segment, and each vertex.
std::vector<ProfileStation> profileAlong(std::span<const SurfaceVertex> verts, std::span<const Triangle> tris,
                                         std::span<const PlanXY> line, double step);
// Stations every `stationInterval` (and the end), offsets -halfWidth..halfWidth by `offsetStep`.
std::vector<CrossSection> crossSections(const CrossSectionInput& in);

// The job's line as the polyline the section tools use: its vertices resolved through the job's
// points, arcs densified at `maxSagitta`; empty when the line is unknown or has fewer than two.
std::vector<PlanXY> jobLinePolyline(const Project& job, std::string_view lineId, double maxSagitta = 0.01,
                                    bool densify = true);

struct SectionProfile {
  std::vector<ProfileStation> stations;
  double length = 0, step = 5;
  std::size_t surfacePoints = 0;
};
// A long-section of the job's surface (layer rules, breaklines and hand edits as on screen).
SectionProfile sectionProfile(const Project& job, std::span<const PlanXY> line, double step = 5);

}  // namespace varnel::surface
