// Small DXF texts for tests: pairs written as "code\nvalue\n".
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace varnel::dxf::test {

using P = std::pair<int, std::string>;

inline std::string pairs(const std::vector<P>& ps) {
  std::string s;
  for (const auto& [c, v] : ps) s += std::to_string(c) + "\n" + v + "\n";
  return s;
}
// An ENTITIES section holding the given pairs, then EOF.
inline std::string entities(const std::vector<P>& ps) {
  return "0\nSECTION\n2\nENTITIES\n" + pairs(ps) + "0\nENDSEC\n0\nEOF\n";
}

}  // namespace varnel::dxf::test
