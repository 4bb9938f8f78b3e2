// Horizontal road alignments: tangents through points of intersection (PIs) joined by circular
// curves, with chainage, and the printable alignment report.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "geom/plane.h"

namespace varnel {

struct BulgeAt {
  int at = 0;  // index of the segment's first vertex
  double bulge = 0;
};

struct StationPoint {
  std::string name;  // "Start", "TC@PI{k}", "CT@PI{k}", "PI{k} (no curve)", "End"
  double n = 0, e = 0;
  double station = 0;  // chainage, metres
};

struct AlignmentCurve {
  int pi = 0;
  double radius = 0;
  double deflectionDeg = 0;  // + right, - left
  double tangent = 0;
  double length = 0;
};

struct HAlignment {
  std::vector<PlanePoint> vertices;
  std::vector<BulgeAt> arcs;
  std::vector<StationPoint> stationing;
  std::vector<AlignmentCurve> curves;
  double length = 0;
  std::vector<std::string> warnings;
};

// The radius at each interior PI: one number for all, or one entry per PI index (a missing or
// non-positive entry means no curve there).
struct AlignmentRadii {
  std::vector<double> perPi;  // indexed by PI; used when `all` is absent
  std::optional<double> all;
};

// The alignment through `pis`. Empty for fewer than two PIs or a non-finite PI, and empty too when
// the curves at two neighbouring PIs overlap on the tangent between them (their tangent lengths
// together exceed the leg): the chainage of such a road would run backwards, so it is refused and
// `refusal`, when given, receives the reason. A single curve whose tangent runs past the start or
// end of the road is still built, with a warning.
std::optional<HAlignment> buildHAlignment(const std::vector<PlanePoint>& pis, const AlignmentRadii& radius,
                                          std::string* refusal = nullptr);

// The printable HTML report of an alignment; the title defaults to "Horizontal alignment".
std::string buildAlignmentReportHtml(const HAlignment& a, const std::string& title = {});

}  // namespace varnel
