// Any bytes as a stored symbol or font library: the readers give a list (perhaps empty) and what
// they give must write and read back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "draw/personal_library.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto symbols = varnel::draw::parseSymbolLibrary(text);
  const std::string once = varnel::draw::symbolLibraryJson(symbols);
  if (varnel::draw::symbolLibraryJson(varnel::draw::parseSymbolLibrary(once)) != once) std::abort();
  const auto fonts = varnel::draw::parseFontLibrary(text);
  const std::string fontsOnce = varnel::draw::fontLibraryJson(fonts);
  if (varnel::draw::fontLibraryJson(varnel::draw::parseFontLibrary(fontsOnce)) != fontsOnce) std::abort();
  (void)varnel::draw::svgNaturalSize(text);
  return 0;
}
