// The texts the store reads back from the settings store: the recent-files list and the snapshot
// headline. Whatever bytes a damaged or hand-edited settings folder holds, reading must not crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/recent.h"
#include "store/snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto list = varnel::parseRecent(text);
  if (list.size() > varnel::RECENT_MAX + varnel::PINNED_MAX) __builtin_trap();
  (void)varnel::serializeRecent(list);
  if (auto h = varnel::parseHeadline(text)) (void)varnel::serializeHeadline(*h);
  return 0;
}
