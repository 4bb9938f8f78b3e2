// The settings, the profile and configuration bundles: stored texts a damaged or hand-edited
// settings folder may hold, and bundle files from anywhere. Reading must not crash, a normalised
// record must survive its own round trip, and a bundle may only ever write the keys it is allowed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/kv_store.h"
#include "store/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnel;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const AppSettings s = parseSettings(text);
  if (!(parseSettings(settingsToJson(s)) == s)) __builtin_trap();
  const Profile p = parseProfile(text);
  if (!(parseProfile(profileToJson(p)) == p)) __builtin_trap();
  if ((!p.logo.empty() && !p.logo.starts_with("data:")) || (!p.signature.empty() && !p.signature.starts_with("data:")))
    __builtin_trap();
  MemoryStore store;
  const BundleImport r = applySettingsBundle(text, store);
  for (const auto& [key, value] : store.values)
    if (bundleKeyLabel(key).empty()) __builtin_trap();
  if (r.status != BundleStatus::ok && !store.values.empty()) __builtin_trap();
  (void)serializeSettings(store);
  return 0;
}
