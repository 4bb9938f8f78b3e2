// Line tracing for the screen and the measured furniture: scale bar and coordinate graticule.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "draw/display_list.h"
#include "draw/view.h"

namespace varnel::draw {

// A line's world geometry: vertices (n, e), one bulge per vertex (empty = all straight).
struct WorldLine {
  std::span<const WorldPt> vertices;
  std::span<const double> bulges;
  bool closed = false;
};

// Straight and arc segments in world order; arcs tessellated at `sagitta` metres (a degenerate arc
// is a straight segment). Closed lines end back on the first vertex. Fewer than 2 vertices: empty.
void tessellateLine(const WorldLine& line, double sagitta, std::vector<WorldPt>& out);

// Liang-Barsky: the parameters t0 <= t1 of the part of a -> b inside the box; false when none.
bool clipSegment(const Pt& a, const Pt& b, const RectPx& box, double& t0, double& t1);

// The screen path of already tessellated world vertices: a vertex within TRACE_MIN_PX of the last
// emitted one on both axes is skipped, the final vertex is always emitted.
void decimateToScreen(std::span<const WorldPt> world, const Projection& proj, std::vector<Pt>& out);

// A screen polyline cut to a rectangle: the pieces inside it, each with the distance along the
// whole polyline at which it starts (the dash offset that keeps a dashed line's phase). A polyline
// entirely inside comes back as one piece. Non-finite vertices break the line.
struct ClippedRuns {
  std::vector<Pt> pts;
  std::vector<std::size_t> starts;  // index of each piece's first vertex in pts
  std::vector<double> offsets;      // px along the polyline where each piece starts
  std::size_t size() const { return starts.size(); }
  std::span<const Pt> piece(std::size_t i) const {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : pts.size();
    return std::span<const Pt>(pts).subspan(starts[i], end - starts[i]);
  }
};
void clipPolyline(std::span<const Pt> line, const RectPx& box, ClippedRuns& out);
// A closed polygon cut to a rectangle (Sutherland-Hodgman); non-finite vertices are dropped.
void clipPolygon(std::span<const Pt> ring, const RectPx& box, std::vector<Pt>& out);
// The rectangle screen geometry is cut to: the canvas with a wide margin, so nothing visible
// changes while coordinates stay small enough for any rasteriser.
RectPx screenClipBox(const Projection& proj);

// Both steps at once (arcs at ARC_SAGITTA_M); appends to `out` and returns the number of vertices.
std::size_t traceStringPath(const WorldLine& line, const Projection& proj, std::vector<Pt>& out);

struct ScaleBar {
  double metres = 0;
  double pixels = 0;
  std::string label;  // "50 m", "1.5 km", "500 mm"
};
// The largest round length not exceeding maxPixels; none for an unusable scale.
std::optional<ScaleBar> niceScaleBar(double metresPerPixel, double maxPixels);

// Rounds up to 1, 2, 5 or 10 x 10^k; NaN for a non-positive or non-finite value.
double niceStep(double raw);

struct GraticuleLine {
  bool easting = true;  // a line of constant easting (vertical on a north-up screen)
  double value = 0;     // metres
  Pt a, b;              // on screen
};
struct GraticuleLabel {
  Pt at;
  std::string text;
};
struct Graticule {
  double step = 0;
  std::vector<GraticuleLine> lines;
  std::vector<GraticuleLabel> labels;
};
std::optional<Graticule> buildGraticule(const Projection& proj, double width, double height,
                                        int targetDivisions = 8);

}  // namespace varnel::draw
