// MurmurHash3's 64-bit finaliser: every bit of the input moves every bit of the output, so the low
// bits (which open-addressing tables index by) are well mixed even for keys that differ only high
// up. Shared by the readers' hash tables.
#pragma once

#include <cstdint>

namespace varnel {

inline std::uint64_t mixBits(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  return h ^ (h >> 33);
}

}  // namespace varnel
