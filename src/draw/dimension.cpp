/*
 * Checks the measured points and the position, builds the dimension geometry, then works on a copy
 * of the job's project. On that copy it adds the layer when no layer has that exact name and
 * appends one text annotation that carries the label and the dimension record. It returns a new
 * job with the annotation id and the measure, so the job passed in is left as it was.
 */
#include "draw/dimension.h"
#include "model/text_util.h"

#include <cctype>
#include <cmath>

#include "geom/display.h"
#include "model/rules.h"

namespace varnel::draw {
namespace {

bool finite(const PlanePoint& p) { return std::isfinite(p.n) && std::isfinite(p.e); }

}  // namespace

DimensionAdded addDimension(const Job& job, DimensionKind kind, const PlanePoint& a,
                            const PlanePoint& b, const PlanePoint& pos,
                            const DimensionOptions& options) {
  if (!job) throw OperationError("No job is open.");
  // The negated comparison also rejects a NaN distance, which would fail any ordinary comparison.
  if (!finite(a) || !finite(b) || !(distance(a, b) >= DIMENSION_MIN_MEASURE))
    throw OperationError("A dimension needs two distinct points.");
  if (!finite(pos)) throw OperationError("The dimension line needs a position.");
  // A negative digits option falls back to the distance decimals setting.
  const int digits = options.digits >= 0 ? options.digits : distanceDecimals();
  const auto g = dimensionGeometry(kind, a, b, pos, digits);
  if (!g) throw OperationError("A dimension needs two distinct points.");

  // Layer names are compared exactly after trimming, so a blank or all-space option uses
  // DIMENSION_LAYER.
  std::string_view layerName = trimSpace(options.layer);
  if (layerName.empty()) layerName = DIMENSION_LAYER;
  // A height of 0, a negative height or NaN takes DEFAULT_DIMENSION_HEIGHT (2 m).
  const double height =
      std::isfinite(options.height) && options.height > 0 ? options.height : DEFAULT_DIMENSION_HEIGHT;

  Project p = *job;
  bool haveLayer = false;
  for (const Layer& l : p.layers)
    if (l.name.view() == layerName) {
      haveLayer = true;
      break;
    }
  if (!haveLayer) {
    Layer l;
    l.name = Str(layerName);
    l.hex = Str(DIMENSION_LAYER_COLOUR);
    l.visible = true;
    p.layers = p.layers.push_back(std::move(l));
  }

  // The id is drawn from the annotations before the new one is appended, so it cannot collide with
  // any existing annotation.
  const std::string id = nextAnnotationId(p.annotations);
  TextAnnotation t;
  t.id = Str(id);
  t.text = Str(g->label);
  t.n = g->textPos.n;
  t.e = g->textPos.e;
  t.height = height;
  t.rot = g->textRot;
  t.anchor = Str("middle");
  t.layer = Str(layerName);
  DimensionSpec dimSpec;
  dimSpec.kind = Str(kind == DimensionKind::aligned ? "aligned" : "linear");
  // The record stores each point north first, the same way PlanePoint does.
  dimSpec.a = {a.n, a.e, {}};
  dimSpec.b = {b.n, b.e, {}};
  dimSpec.pos = {pos.n, pos.e, {}};
  t.dim = std::move(dimSpec);
  p.annotations = p.annotations.push_back(std::move(t));
  return {makeJob(std::move(p)), id, g->measure};
}

}  // namespace varnel::draw
