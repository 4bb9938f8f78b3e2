// Runs varnel-cli in-process, as the program's main would, and keeps what it printed.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace varnel::cli::test {

struct CliRun {
  int status;
  std::string out, err;
};

inline CliRun runCli(const std::vector<std::string>& args, const std::string& input = {}) {
  std::istringstream in(input);
  std::ostringstream out, err;
  Streams io{in, out, err};
  const int s = run(args, io);
  return {s, out.str(), err.str()};
}

}  // namespace varnel::cli::test
