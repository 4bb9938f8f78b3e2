// Best-fit lines, circles and arcs through observed points.
//
// The sums are formed on coordinates reduced to the points' mean. On raw grid coordinates the
// algebraic circle fit squares six- and seven-figure values and cancels them again, which throws a
// 10 m circle's centre hundreds of metres off and makes a short arc look singular.
#pragma once

#include <optional>
#include <vector>

#include "geom/plane.h"

namespace varnel {

using PlanePt = PlanePoint;

struct FitLine {
  double n = 0, e = 0;        // a point on the line: the centroid
  double dirN = 0, dirE = 0;  // unit direction
  double bearing = 0;         // degrees in [0, 180)
  double rms = 0;             // RMS perpendicular residual, metres
};

struct FitCircle {
  double centerN = 0, centerE = 0;
  double radius = 0;
  double rms = 0;  // RMS radial residual, metres
};

struct FittedArcThroughPoints {
  PlanePoint centre;
  double radius = 0;
  std::vector<int> order;       // input indices in the order they run along the arc
  std::vector<double> bulges;   // one per gap between consecutive ordered points
  double rms = 0;
  double maxResidual = 0;
  double sweep = 0;             // degrees from the first ordered point to the last
  bool ccw = true;              // the run is always built counter-clockwise
};

// Total least squares (perpendicular distances); 2 or more points not all coincident.
std::optional<FitLine> fitLine(const std::vector<PlanePoint>& pts);
// The algebraic (Kåsa) circle; 3 or more points not collinear.
std::optional<FitCircle> fitCircle(const std::vector<PlanePoint>& pts);
std::optional<FittedArcThroughPoints> fitArcThroughPoints(const std::vector<PlanePoint>& pts);

}  // namespace varnel
