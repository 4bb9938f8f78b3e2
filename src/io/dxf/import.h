// A parsed drawing into a new job: coordinates become shared points, bulges arcs, referenced
// blocks blocks, and the drawing's layers the job's layers.
#pragma once

#include <string>

#include "io/dxf/dxf_types.h"
#include "model/rules.h"
#include "model/types.h"

namespace varnel::dxf {

inline constexpr double BLOCK_TEXT_HEIGHT = 2.5;
inline constexpr const char* DEFAULT_IMPORT_HEX = "#9aa0a6";

struct DxfImportOptions {
  double tolerance = 0.001;  // metres; coordinates within it are one point
  std::string name = "Imported DXF";
};

// Pure: never fails. Adds its own warnings (height clashes) to the drawing's.
Project dxfToProject(ParsedDXF& drawing, const DxfImportOptions& options = {}, const Clock& clock = systemClock());

}  // namespace varnel::dxf
