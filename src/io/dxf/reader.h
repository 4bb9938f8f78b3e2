// The DXF reader: the text of a drawing (R12 to 2018) into a parsed drawing in survey coordinates.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/dxf/dxf_types.h"
#include "io/dxf/tokens.h"

namespace varnel::dxf {

// A global bound on the geometry that exploding block placements may produce (vertices, marks,
// texts and fill points together). A drawing that asks for more is cut off with a warning.
inline constexpr long long kExplodeBudget = 4'000'000;

struct DxfReadOptions {
  long long explodeBudget = kExplodeBudget;
  // Our own point labels (TEXT on PT-TEXT / PT-CODE) are kept compact while reading and folded into
  // their marks without full text records. False reads them as any other text: the same result,
  // only slower (tests hold the two side by side).
  bool compactOwnLabels = true;
};

// Pure; never throws on content.
ParsedDXF parseDXF(std::string_view text, const DxfReadOptions& options = {});

// Decodes the bytes of a .dxf (text or binary) and parses them; decoding warnings come first.
ParsedDXF readDxfBytes(std::string bytes, const DxfReadOptions& options = {});

// The same for bytes the caller holds: the same drawing readDxfBytes gives, but a plain ASCII text
// (no byte over 127, no \U+ or \M+ escape) is parsed in place, without a decoded copy.
ParsedDXF readDxfView(std::string_view bytes, const DxfReadOptions& options = {});

// Reads a .dxf file as readDxfView does.
// Throws std::runtime_error with a user-facing message when the file cannot be read.
ParsedDXF readDxfFile(const std::string& path, const DxfReadOptions& options = {});

// One HATCH's pairs (from its 0 HATCH up to the next group 0) into a fill; none when it has no
// usable boundary. `linetypes` is accepted for callers that resolve pattern linetypes.
std::optional<DxfHatch> parseHatchPairs(std::span<const DxfPair> pairs,
                                        const std::map<std::string, std::vector<double>>* linetypes = nullptr);

}  // namespace varnel::dxf
