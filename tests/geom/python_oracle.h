// Runs a Python script under the system interpreter (/usr/bin/python3, where Debian's shapely and
// ezdxf live) as an independent oracle: the test writes its cases to the script's standard input
// and reads the expected results back, one line of numbers per case.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "../support/tool.h"

namespace varnel::oracle {

inline const char* PYTHON = testtool::SYSTEM_PYTHON;

// True when the system interpreter exists and imports `module`.
inline bool havePythonModule(const std::string& module) { return testtool::havePythonModule(module); }

// Runs `script` with `input` on standard input; its standard output, or empty on failure.
inline std::optional<std::string> runPython(const std::string& script, const std::string& input) {
  static int serial = 0;
  const auto py = std::filesystem::temp_directory_path() /
                  ("varnel_oracle_" + std::to_string(::getpid()) + "_" + std::to_string(++serial) + ".py");
  {
    std::ofstream f(py, std::ios::binary);
    f << script;
  }
  auto out = testtool::runTool(std::string(PYTHON) + " '" + py.string() + "'", input);
  std::filesystem::remove(py);
  return out;
}

// The whitespace-separated numbers of each line of `text`.
inline std::vector<std::vector<double>> rows(const std::string& text) { return testtool::numberRows(text); }

// Shortest round-trip text of a double, for feeding cases to the oracle without loss.
inline std::string num(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

// Appends each value to `out`, each preceded by a blank when `out` is not empty.
inline void put(std::string& out, std::initializer_list<double> values) {
  for (double x : values) {
    if (!out.empty() && out.back() != '\n') out.push_back(' ');
    out.append(num(x));
  }
}

}  // namespace varnel::oracle
