// Colours, linetypes and lineweights of a drawing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "io/dxf/dxf_types.h"

namespace varnel::dxf {

// Index 7 is "the foreground" in CAD; a mid grey shows on every canvas background.
inline constexpr const char* ACI_FOREGROUND_HEX = "#808080";

// "#rrggbb" of a colour index; empty for by-block (0), by-layer (256) and anything out of range.
std::string aciToHex(double index);
// "#rrggbb" of a group-420 true colour (low 24 bits); empty when negative.
std::string trueColorToHex(long long value);
// A layer is visible unless its colour index is negative.
bool dxfLayerVisible(double index);

DxfLineStyle classifyLinetype(std::string_view name, const std::vector<double>* pattern = nullptr);
// Pixels of a group-370 weight (hundredths of a millimetre); NaN for by-layer/by-block/default.
double dxfLineweightToPx(double value);
// CAD's reserved non-plotting layers (DEFPOINTS, ASHADE).
bool nonPlottingLayer(std::string_view name);

}  // namespace varnel::dxf
