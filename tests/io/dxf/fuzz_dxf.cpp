// Any bytes: the DXF reader returns a drawing (possibly empty) and never crashes, loops or throws.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "io/dxf/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  varnel::dxf::DxfReadOptions opt;
  opt.explodeBudget = 100000;
  const varnel::dxf::ParsedDXF d = varnel::dxf::readDxfBytes(std::string(bytes), opt);
  for (const auto& s : d.strings)
    if (s.verts.empty()) std::abort();
  return 0;
}
