// The user's own image symbols and imported fonts as they are kept per machine: their stored
// text (a JSON array each, under "varnel.symbolLibrary" and "varnel.fontLibrary"), and the pure
// steps of importing a file into them. Reading the file, decoding pictures and the settings store
// itself belong to the desktop; everything here can be tested without them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "draw/text.h"
#include "model/types.h"

namespace varnel::draw {

inline constexpr std::string_view SYMBOL_LIBRARY_KEY = "varnel.symbolLibrary";
inline constexpr std::string_view FONT_LIBRARY_KEY = "varnel.fontLibrary";

// The stored symbol library. Entries without a text id, src and label are dropped; text that is not
// a JSON array gives an empty library. Other members of an entry are kept.
std::vector<CustomSymbol> parseSymbolLibrary(std::string_view json);
std::string symbolLibraryJson(std::span<const CustomSymbol> list);

// The stored font library. Entries without a text id, a text label and a src beginning "data:" are
// dropped; text that is not a JSON array gives an empty list.
std::vector<CustomFont> parseFontLibrary(std::string_view json);
std::string fontLibraryJson(std::span<const CustomFont> list);

// Adds `item` replacing one with the same id in place; appended otherwise.
std::vector<CustomSymbol> withSymbol(std::vector<CustomSymbol> list, const CustomSymbol& item);
std::vector<CustomFont> withFont(std::vector<CustomFont> list, const CustomFont& item);

// The label of an imported file: its name without folders and extension, trimmed, cut to 40
// characters, or `fallback` ("Symbol", "Font") when that leaves nothing.
std::string importLabel(std::string_view fileName, std::string_view fallback);

// A new id: `prefix` ("cs_" for symbols, "cf_" for fonts), 8 base-36 characters from `randomBits`
// and the last 4 base-36 characters of `nowMs`. Uniqueness is cosmetic.
std::string newLibraryId(std::string_view prefix, std::uint64_t randomBits, std::int64_t nowMs);

struct ImageSize {
  double w = 0, h = 0;
  friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// The natural size of an SVG image: its root element's width and height when both are positive
// numbers (pixels; "px" allowed), else the third and fourth numbers of its viewBox when positive,
// else 64 x 64.
ImageSize svgNaturalSize(std::string_view svgText);

// A raster image scaled down so its larger side is at most `maxSide` (never enlarged), each side
// rounded and at least 1. Non-positive or non-finite sizes give none.
std::optional<ImageSize> fitImageSize(double w, double h, double maxSide = 128);

// Standard base64 of bytes, for the data URIs of imported files.
std::string base64(std::string_view bytes);

// The message after an import: "Imported custom symbol "{label}"." / "Imported font "{label}" — it's
// now in the text font picker."; and the refusals and removals of both libraries.
std::string symbolImportedMessage(std::string_view label);
std::string fontImportedMessage(std::string_view label);
inline constexpr std::string_view SYMBOL_LIBRARY_FULL =
    "Symbol library is full — couldn't save (clear some custom symbols).";
inline constexpr std::string_view SYMBOL_REMOVED = "Removed a custom symbol from your library.";
inline constexpr std::string_view FONT_LIBRARY_FULL =
    "Font library is full — couldn't save (fonts are large; remove one first).";
inline constexpr std::string_view FONT_REMOVED = "Removed an imported font.";

}  // namespace varnel::draw
