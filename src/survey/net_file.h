// The network file varnel-cli adjusts: held stations, approximations and observations as JSON
// (docs/net-file.md). The reader refuses rather than guesses: an unknown or repeated member, a
// value that is not a finite number, a station named twice or an observation naming a station the
// file does not list each give a message naming the place, and no network.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "survey/network.h"

namespace varnel::survey {

struct NetFile {
  std::vector<NetStation> fixed, approx;
  std::vector<Net3Obs> observations;
};

struct NetFileRead {
  std::optional<NetFile> net;
  std::string error;  // set when net is empty
};

NetFileRead readNetFile(std::string_view text);

// The JSON text of a network (the reader's form; shortest round-trip numbers).
std::string writeNetFile(const NetFile& net);

}  // namespace varnel::survey
