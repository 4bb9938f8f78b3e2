// Tiny text helpers shared across modules (header-only: they are hot in readers and resolvers).
#pragma once

#include <cctype>
#include <string_view>

namespace varnel {

// `s` without leading and trailing white space (C locale).
inline std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// True when `a` equals `lowerB` ignoring ASCII case; `lowerB` must already be lower case.
inline bool equalsNoCase(std::string_view a, std::string_view lowerB) {
  if (a.size() != lowerB.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != lowerB[i]) return false;
  return true;
}

}  // namespace varnel
