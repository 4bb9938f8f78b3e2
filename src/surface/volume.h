// Earthwork volumes: the job's surface against a horizontal level, a graded plane or a second
// surface, and the texts the volumes window and varnel-cli show.
//
// Method: every triangle (or, between surfaces, every piece of a surface triangle over a design
// triangle) is a prism between two linear surfaces, integrated in closed form and split exactly on
// the line where they cross (overlay.h). Ground above the design is cut, below it fill, and
// net = cut - fill. Exact for the triangulated surfaces; only the surfaces themselves approximate
// the ground.
//
// Accuracy: planes, areas and windings are taken about a local origin (the first usable surface
// vertex), so grid coordinates of seven figures give the same volumes, to the last few digits, as
// the same shapes near the origin. Between surfaces, the design triangles are found through a grid
// of their boxes (a pair met in several cells is clipped once, in the cell of the low corner of
// their boxes' overlap); the work is split into fixed chunks of surface triangles summed in chunk
// order, so the result does not depend on the number of threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/types.h"
#include "surface/overlay.h"
#include "surface/tin.h"

namespace varnel::surface {

struct VolumeResult {
  double fill = 0, cut = 0, net = 0;  // m3; net = cut - fill
  double planArea = 0;                // plan area of the footprints compared, m2
  double datum = 0;                   // the level, the plane's constant term, NaN between surfaces
  bool cancelled = false;             // stopped by the caller's flag; the figures are partial
};

// Against the horizontal level `datum`. Triangles without three heights or without plan area add nothing.
VolumeResult surfaceToPlaneVolume(std::span<const SurfaceVertex> verts, std::span<const Triangle> tris, double datum,
                                  const std::atomic<bool>* cancel = nullptr);
// The plane through (n, e, level) rising at grade % along the bearing (degrees from grid north).
DesignPlane designPlaneFromGrade(double n, double e, double level, double gradePercent, double bearingDeg);
inline double planeLevelAt(const DesignPlane& p, double n, double e) { return linearAt(p, n, e); }
// Against a graded plane; `datum` of the result is the plane's constant term.
VolumeResult surfaceToPlaneVolumeTilted(std::span<const SurfaceVertex> verts, std::span<const Triangle> tris,
                                        const DesignPlane& plane, const std::atomic<bool>* cancel = nullptr);
// The surface against a design surface over the area where both exist (plan area = the overlap).
VolumeResult surfaceToSurfaceVolume(std::span<const SurfaceVertex> surfVerts, std::span<const Triangle> surfTris,
                                    std::span<const SurfaceVertex> designVerts, std::span<const Triangle> designTris,
                                    const std::atomic<bool>* cancel = nullptr);
// The centroid of the vertices' plan positions (summed about the first, so grid coordinates keep
// their digits); the origin for none.
Plan vertexCentroid(std::span<const SurfaceVertex> verts);
// The sum of the plan areas of the triangles (either winding).
double tinPlanArea(std::span<const SurfaceVertex> verts, std::span<const Triangle> tris);

// --- Surfaces of a job --------------------------------------------------------------------------

struct TinSurface {
  std::vector<SurfaceVertex> verts;
  std::vector<Triangle> tris;
};
// The plain triangulation of the points on `layer` that have a usable height (a point without a
// layer counts as on the job's first layer); no breaklines, no hand edits.
TinSurface layerSurface(const Project& job, std::string_view layer);
bool hasLayer(const Project& job, std::string_view layer);
// "Layer "{name}" forms no surface: ..." for a layer whose points give no triangle.
std::string noLayerSurfaceMessage(std::string_view layer, std::size_t heighted);

// --- The window's texts ---------------------------------------------------------------------------

// A volume for display: 1 decimal at 0, 3 below 1 m3, 2 below 100 m3, else 1, with " m3" (the
// decimals follow the magnitude, so a net of -250 reads "-250.0 m3").
std::string formatVolume(double m3);
struct VolumeTexts {
  std::string cut, fill, net, planArea;
};
VolumeTexts volumeTexts(const VolumeResult& r);
// 1 - compared / existing, in percent; NaN when the existing area is not positive.
double coverageShortfall(double comparedArea, double existingArea);
// The warning above 1 % (empty otherwise).
std::string coverageWarning(double shortfallPercent);

inline constexpr const char* VOLUMES_TITLE = "Volumes (cut / fill to a design)";
inline constexpr const char* VOLUMES_NEED_SURFACE = "Needs at least three heighted points to form a surface.";
inline constexpr const char* VOLUMES_NEED_DESIGN = "Enter the design to compute cut / fill.";
std::string surfaceSummaryText(std::size_t points, std::size_t triangles);

}  // namespace varnel::surface
