// Wording of drawing text: percent and caret codes, MTEXT inline formatting, typefaces and what
// a label beside a mark means.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "io/dxf/dxf_types.h"

namespace varnel::dxf {

// %%d, %%p, %%c, %%u/%%o/%%k, %%nnn, %%%, ^I and ^J decoded.
std::string decodeTextCodes(std::string_view text);

struct MtextResult {
  std::string text;
  std::vector<MtextRun> runs;  // only when some run is styled
};
// The wording of raw MTEXT and, when some run is styled, its runs. `baseHeight` (NaN: none)
// turns an absolute \H height into a factor.
MtextResult parseMtext(std::string_view raw, double baseHeight = kNoValue);

// Font-library key of a text style ("technic", "courier", "times", "romans", "arial", "sans") or
// the empty key for the default face.
std::string dxfFontKey(std::string_view fontFile, std::string_view styleName);

enum class LabelRole { Id, Code, Height };
LabelRole labelRole(std::string_view layer, std::string_view text, std::string_view tag = {});

// Text bearing (degrees clockwise from north) of a DXF angle; NaN for horizontal text.
double textBearing(double dxfAngle);

}  // namespace varnel::dxf
