// Baked line labels: their texts (a side's bearing and distance, a curve's elements, a parcel's
// area) and how they follow their line when an edit removes or redraws it.
#pragma once

#include <string>

#include "edit/common.h"
#include "geom/arc.h"
#include "geom/plane.h"

namespace varnel::edit {

// The bearing and the distance in display format, separated by two blanks.
std::string segmentDimText(const PlanePoint& a, const PlanePoint& b);
// "R {radius}\nA {arc length}\nΔ {included angle}\nCh {chord}" in display format.
std::string curveLabelText(const Arc& arc);
// The area in the area display format.
std::string areaLabelText(double area);

// Hands the labels of lines that `after` removed or redrew (relative to `before`) to the added or
// redrawn line that now produces the same text: identical text nearest first, then position alone
// within 1e-6 m. A label whose line is gone and that nothing claims becomes ordinary text. Nothing
// is moved, reworded or resized. The same job when nothing changes.
Job withRepointedLabels(const Job& before, const Job& after);

}  // namespace varnel::edit
