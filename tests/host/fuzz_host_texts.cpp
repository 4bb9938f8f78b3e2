// Any bytes as a forwarded launch message or a window-state file: read or refused, never a crash;
// a message that decodes re-encodes to one that decodes the same.
#include <cstdint>
#include <cstdlib>

#include "host/single_instance.h"
#include "host/window_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  if (const auto m = varnel::decodeLaunchMessage(bytes)) {
    const auto again = varnel::decodeLaunchMessage(varnel::encodeLaunchMessage(*m).chopped(1));
    if (!again || again->args != m->args || again->workingFolder != m->workingFolder) std::abort();
  }
  if (const auto s = varnel::parseWindowState(bytes)) {
    if (s->normalGeometry.isValid() && (s->normalGeometry.width() <= 0 || s->normalGeometry.height() <= 0)) std::abort();
  }
  return 0;
}
