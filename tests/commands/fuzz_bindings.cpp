// Stored bindings and running-snap texts are read back whatever the settings store holds: bad text
// gives the defaults, never a crash; what is written back reads as what was loaded.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/bindings.h"
#include "draw/pick.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace varnel;
  const commands::Keybindings b = commands::loadKeybindings(text);
  for (const auto& [combo, id] : b.hotkeys)
    if (combo.empty() || commands::isReservedCombo(combo) || id.empty()) std::abort();
  if (!(commands::loadKeybindings(commands::saveKeybindings(b)) == b)) std::abort();
  const draw::OsnapSettings o = draw::loadOsnaps(text);
  const draw::OsnapSettings back = draw::loadOsnaps(draw::saveOsnaps(o));
  if (back.on != o.on || back.modes != o.modes) std::abort();
  // Typed snap words and key combos from the same bytes.
  static_cast<void>(draw::matchOsnap(text));
  static_cast<void>(commands::formatCombo(text));
  return 0;
}
