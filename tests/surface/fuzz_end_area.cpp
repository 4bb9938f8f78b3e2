// Hostile section lists for the end-area reader: no crash, no NaN total.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "surface/end_area.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed = varnel::surface::parseEndAreaText(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto r = varnel::surface::averageEndArea(parsed.sections);
  if (std::isnan(r.cutVolume) || std::isnan(r.fillVolume)) std::abort();
  (void)varnel::surface::prismoidalVolume(parsed.sections);
  return 0;
}
