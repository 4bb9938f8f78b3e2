// Contours of the surface: extraction from the triangles, chaining into polylines, corner-cut
// smoothing, level labels, points where a heighted line crosses each level, and levels read back
// from labels.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "model/types.h"
#include "surface/tin.h"

namespace varnel::surface {

struct ContourSegment {
  PlanXY a, b;
  double level = 0;
};

struct ContourPolyline {
  double level = 0;
  std::vector<PlanXY> pts;
  bool closed = false;  // a loop; the closing vertex is not repeated
};

// The segments of one level, appended to `out`. A vertex exactly on the level counts as above it.
void contourSegments(std::span<const SurfaceVertex> verts, std::span<const Triangle> tris, double level,
                     std::vector<ContourSegment>& out);
std::vector<ContourSegment> contourSegments(std::span<const SurfaceVertex> verts, std::span<const Triangle> tris,
                                            double level);
// The levels base + k * interval strictly between the lowest and highest heights (nothing for a
// non-positive interval or more than 100 000 levels).
std::vector<double> contourLevels(std::span<const SurfaceVertex> verts, double interval, double base = 0);
// The segments of every level, level by level in ascending order.
std::vector<ContourSegment> contourSet(std::span<const SurfaceVertex> verts, std::span<const Triangle> tris,
                                       double interval, double base = 0);
// Polylines, level by level; segment ends closer than about eps (m) are joined.
std::vector<ContourPolyline> chainContours(std::span<const ContourSegment> segments, double eps = 1e-4);
// Corner cutting: each pass replaces every segment a->b by the points 3/4 a + 1/4 b and 1/4 a + 3/4 b;
// an open polyline keeps its ends.
std::vector<PlanXY> chaikin(const std::vector<PlanXY>& pts, bool closed, int iterations);
// Chains, smooths every polyline and hands back segments, so drawing and labelling take either.
std::vector<ContourSegment> smoothContours(std::span<const ContourSegment> segments, int iterations = 2,
                                           double eps = 1e-4);

// The text of a level: the whole number for an integer level ("10"), else two decimals ("10.50").
std::string formatLevel(double level);

struct JobCount {
  Job job;
  std::size_t count = 0;
};
// Level labels as text annotations of the job: one per level at the middle of its longest segment
// (spacing <= 0), or every `spacing` metres along each chained contour. Upright rotation.
JobCount bakeContourLabels(const Job& job, std::span<const ContourSegment> segments, double height = 1.5,
                           const Str& layer = Str(), double spacing = 0);
// New points (code "CONT", the line's layer) where line `stringIndex` crosses each multiple of
// `interval` between its vertex heights.
JobCount pointsOnElevationInterval(const Job& job, std::size_t stringIndex, double interval);

struct ElevateResult {
  Job job;
  std::size_t changed = 0;  // points whose height changed
  std::size_t labels = 0;   // numeric labels found
};
// Each target point takes the level of the nearest numeric text label.
ElevateResult elevateFromContourLabels(const Job& job, const std::vector<Str>& ids);

}  // namespace varnel::surface
