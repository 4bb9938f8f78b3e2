// Creating a dimension: a measurement annotation whose dimension and extension lines are derived
// from its record (geom/labels.h) whenever it is drawn or written.
#pragma once

#include <string>
#include <string_view>

#include "geom/labels.h"
#include "geom/plane.h"
#include "model/operation_error.h"
#include "model/types.h"

namespace varnel::draw {

inline constexpr std::string_view DIMENSION_LAYER = "DIMENSIONS";
inline constexpr std::string_view DIMENSION_LAYER_COLOUR = "#7a5230";
inline constexpr double DEFAULT_DIMENSION_HEIGHT = 2;  // metres

struct DimensionOptions {
  double height = DEFAULT_DIMENSION_HEIGHT;  // not a finite positive number: the default
  std::string layer;                         // blank: DIMENSION_LAYER
  int digits = -1;                           // decimals of the label; negative: the distance decimals
};

struct DimensionAdded {
  Job job;
  std::string id;
  double measure = 0;
};

// Adds a dimension measuring a -> b with its dimension line through pos: the next annotation id,
// the label as its text at the dimension line's midpoint, the upright text bearing, anchor "middle",
// the given height and layer (created visible with DIMENSION_LAYER_COLOUR when missing) and the
// record. Throws OperationError "A dimension needs two distinct points." when a and b coincide
// (or are not numbers), and leaves the job unchanged.
DimensionAdded addDimension(const Job& job, DimensionKind kind, const PlanePoint& a,
                            const PlanePoint& b, const PlanePoint& pos,
                            const DimensionOptions& options = {});

}  // namespace varnel::draw
