/*
 * Gives the MGA scale factor and convergence by running the forward series of tm.h at a latitude
 * and longitude. mgaGridFactors first takes the inverse from grid coordinates. Bad input yields
 * NaN rather than an error.
 */
#include "geodesy/factors.h"

#include <cmath>
#include <limits>

#include "geodesy/tm.h"

namespace varnel {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool factorsAt(double lat, double lon, int zone, double& gamma, double& k) {
  if (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > 90 || zone < 1 || zone > 60) return false;
  double x, y;
  // Only gamma and k are kept; the grid x and y are discarded.
  mgaSeries().forward(lat, lon, utmCentralMeridian(zone), x, y, gamma, k);
  return true;
}
}  // namespace

double zoneCentralMeridian(int zone) { return utmCentralMeridian(zone); }

double pointScaleFactor(double lat, double lon, int zone) {
  double g, k;
  return factorsAt(lat, lon, zone, g, k) ? k : kNaN;
}

double gridConvergence(double lat, double lon, int zone) {
  double g, k;
  // The series' gamma is negated, and adding 0.0 turns the −0 of the central meridian into +0.
  return factorsAt(lat, lon, zone, g, k) ? -g + 0.0 : kNaN;
}

double heightFactor(double h) {
  if (!std::isfinite(h) || h <= -MEAN_EARTH_RADIUS) return kNaN;
  // For example, h = 100 m gives 6371000 / 6371100 ≈ 0.9999843.
  return MEAN_EARTH_RADIUS / (MEAN_EARTH_RADIUS + h);
}

double combinedScaleFactor(double lat, double lon, int zone, double h) {
  return pointScaleFactor(lat, lon, zone) * heightFactor(h);
}

GridFactors mgaGridFactors(double n, double e, int zone, double h) {
  const GeoCoord g = mgaInverse(e, n, zone, true);
  GridFactors f;
  double gamma = kNaN, k = kNaN;
  if (!factorsAt(g.lat, g.lon, zone, gamma, k)) return {kNaN, kNaN, kNaN};
  f.scaleFactor = k;
  f.convergence = -gamma + 0.0;
  f.combined = k * heightFactor(h);
  return f;
}

}  // namespace varnel
