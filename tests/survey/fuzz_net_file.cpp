// Fuzz target: the network file reader, and the adjustment of whatever network it accepts (kept
// small so each input runs quickly).
#include <cstdint>
#include <string_view>

#include "survey/net_file.h"
#include "survey/network.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto r = varnel::survey::readNetFile(text);
  if (r.net && r.net->observations.size() <= 64 && r.net->fixed.size() + r.net->approx.size() <= 32) {
    varnel::survey::NetOptions opt;
    opt.robust = size % 2 == 1;
    (void)varnel::survey::adjustNetwork3D(r.net->fixed, r.net->approx, r.net->observations, opt);
  }
  return 0;
}
