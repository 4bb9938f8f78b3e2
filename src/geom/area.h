// Areas of parcels with straight and curved sides, rings with holes, and point-in-polygon.
//
// Sums are formed on coordinates reduced to a local origin (the ring's first vertex): the
// shoelace products of raw MGA values are of the order 1e12 and cancel to a few square metres,
// which costs the fourth decimal of a small lot (a 12 m² rectangle came out 11.99976).
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "geom/plane.h"

namespace varnel {

struct ParcelRing {
  std::vector<PlanePoint> verts;  // in order, the first not repeated at the end
  std::vector<double> bulges;     // empty, or one per vertex (the last closes the ring); 0 straight
};

struct MultiAreaResult {
  double gross = 0;  // sum of every ring's area
  double net = 0;    // even-odd: outer rings minus holes plus islands in holes
  int holes = 0;     // rings at odd nesting depth
  int count = 0;     // rings considered
};

// Above this many rings the nesting pass is skipped (net = gross): an accidental selection of
// hundreds of contour rings must not freeze an inquiry.
inline constexpr std::size_t MAX_NESTING_RINGS = 200;

// Half the shoelace sum over the closed ring, positive counter-clockwise on the plan; 0 for fewer
// than three vertices.
double polygonSignedArea(const std::vector<PlanePoint>& verts);
// Even-odd ray casting northward; a point exactly on an edge may come out either way.
bool pointInPolygon(const PlanePoint& p, const std::vector<PlanePoint>& poly);
// The area enclosed by the ring with its curved sides (absolute value).
double parcelArea(const std::vector<PlanePoint>& verts, const std::vector<double>& bulges = {});
MultiAreaResult multiParcelArea(const std::vector<ParcelRing>& rings);

// A point strictly inside the ring (straight sides), found on a line of constant northing midway
// between two vertex northings, in the middle of the widest inside stretch. Unlike the mean of the
// corners it is inside a concave ring too. Empty for a ring with no interior.
std::optional<PlanePoint> ringInteriorPoint(const std::vector<PlanePoint>& verts);

// A closed shape for the on-plan area labels: a circle (centre and radius) or a ring.
struct ClosedShape {
  std::vector<PlanePoint> verts;
  std::vector<double> bulges;
  std::optional<PlanePoint> circleCentre;
  double circleRadius = 0;
};
struct AreaLabel {
  std::size_t index = 0;  // of the shape in the input
  double area = 0;
  PlanePoint at;          // label position
};
// The area and label position of each closed shape: pi·r² at a circle's centre, else the ring's
// area at the mean of its vertices (three or more needed); non-finite entries are skipped.
std::vector<AreaLabel> closedAreas(const std::vector<ClosedShape>& shapes);

}  // namespace varnel
