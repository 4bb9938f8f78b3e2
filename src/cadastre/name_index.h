// Names to positions in a list the caller owns: an open-addressing table of 8-byte slots (32 bits of
// the name's hash, 32 bits of the position), the name itself read back from the list on a hash
// match. A plan's hundred thousand point and setup names fit in a few hundred kilobytes and a lookup
// is usually one cache miss, where a node-based map costs an allocation per name.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "model/mix_bits.h"

namespace varnel::cadastre {

template <class NameAt>  // std::string_view (std::uint32_t position)
class NameIndex {
 public:
  explicit NameIndex(NameAt nameAt, std::size_t expected = 0) : nameAt_(std::move(nameAt)) { grow(expected); }

  void reserve(std::size_t n) {
    if (n * 2 > slots_.size()) grow(n);
  }

  // Adds `position` under `name` unless the name is present; returns the position the name has.
  std::uint32_t insert(std::string_view name, std::uint32_t position) {
    if ((count_ + 1) * 2 > slots_.size()) grow(slots_.size());
    const std::uint32_t h = hashOf(name);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      const std::uint64_t s = slots_[i];
      if (s == 0) {
        slots_[i] = (static_cast<std::uint64_t>(h) << 32) | (static_cast<std::uint64_t>(position) + 1);
        ++count_;
        return position;
      }
      if (static_cast<std::uint32_t>(s >> 32) == h && nameAt_(static_cast<std::uint32_t>(s) - 1) == name)
        return static_cast<std::uint32_t>(s) - 1;
    }
  }

  std::optional<std::uint32_t> find(std::string_view name) const {
    if (count_ == 0) return std::nullopt;
    const std::uint32_t h = hashOf(name);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      const std::uint64_t s = slots_[i];
      if (s == 0) return std::nullopt;
      if (static_cast<std::uint32_t>(s >> 32) == h && nameAt_(static_cast<std::uint32_t>(s) - 1) == name)
        return static_cast<std::uint32_t>(s) - 1;
    }
  }

 private:
  static std::uint32_t hashOf(std::string_view s) {
    return static_cast<std::uint32_t>(mixBits(std::hash<std::string_view>{}(s)) >> 32);
  }
  void grow(std::size_t atLeast) {
    std::size_t n = 16;
    while (n < atLeast * 2) n *= 2;
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(n, 0);
    mask_ = n - 1;
    for (const std::uint64_t s : old) {
      if (s == 0) continue;
      for (std::size_t i = (s >> 32) & mask_;; i = (i + 1) & mask_)
        if (slots_[i] == 0) {
          slots_[i] = s;
          break;
        }
    }
  }

  NameAt nameAt_;
  std::vector<std::uint64_t> slots_;
  std::size_t mask_ = 0, count_ = 0;
};

template <class NameAt>
NameIndex<NameAt> makeNameIndex(NameAt nameAt, std::size_t expected = 0) {
  return NameIndex<NameAt>(std::move(nameAt), expected);
}

}  // namespace varnel::cadastre
