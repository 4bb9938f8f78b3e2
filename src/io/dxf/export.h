// The job as the DXF writer's input.
#pragma once

#include "io/dxf/writer.h"
#include "model/types.h"

namespace varnel::dxf {

// Everything the job draws: points (less the hidden carriers of line vertices), resolved lines,
// text, blocks and their placements, fills, sheets, viewports and layers. Heights follow each
// point's usable height, so resolve layer height switches onto the points first.
BuildDXFInput toDXFInput(const Project& job);

// Fills that go out solid although the job shows them faded (DXF carries no hatch opacity).
std::size_t fadedFillCount(const Project& job);

}  // namespace varnel::dxf
