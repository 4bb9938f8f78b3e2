// varnel-cli: the command-line face of the core. Each subcommand is a function taking its
// arguments and the three standard streams, so tests run commands without a process.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace varnel::cli {

struct Streams {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

// Exit statuses: 0 success, 1 failure (one line "varnel-cli: reason" on stderr), 2 wrong usage.
inline constexpr int kOk = 0, kFailed = 1, kUsage = 2;

using CommandFn = int (*)(const std::vector<std::string>& args, Streams& io);

struct Command {
  const char* name;
  const char* usage;  // one or more lines shown by the usage text
  CommandFn run;
};

// Every subcommand, in the order the usage text lists them.
const std::vector<Command>& commands();

// Runs varnel-cli with argv[1..]; returns the exit status.
int run(const std::vector<std::string>& args, Streams& io);

// Writes "varnel-cli: {reason}" and returns kFailed.
int failure(Streams& io, const std::string& reason);
// Writes the usage text and returns kUsage.
int usage(Streams& io);

// The subcommands.
int cmdInfo(const std::vector<std::string>& args, Streams& io);
int cmdConvert(const std::vector<std::string>& args, Streams& io);
int cmdGeo(const std::vector<std::string>& args, Streams& io);
int cmdSurface(const std::vector<std::string>& args, Streams& io);
int cmdReduce(const std::vector<std::string>& args, Streams& io);
int cmdLevel(const std::vector<std::string>& args, Streams& io);
int cmdTraverse(const std::vector<std::string>& args, Streams& io);
int cmdAdjust(const std::vector<std::string>& args, Streams& io);

}  // namespace varnel::cli
