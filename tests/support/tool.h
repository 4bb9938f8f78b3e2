// Runs an outside command-line tool (an independent oracle such as GeographicLib's or PROJ's
// programs, GDAL or the system Python) on a text input and returns its standard output.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace varnel::testtool {

// True when `name` is an executable on PATH.
inline bool haveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The system interpreter, where Debian's shapely and ezdxf live (another python3 may come first on PATH).
inline constexpr const char* SYSTEM_PYTHON = "/usr/bin/python3";

// True when the system interpreter exists and imports `module`.
inline bool havePythonModule(const std::string& module) {
  if (!std::filesystem::exists(SYSTEM_PYTHON)) return false;
  const std::string cmd = std::string(SYSTEM_PYTHON) + " -c 'import " + module + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// The standard output of a shell command line of fixed text written by the test, whatever its
// exit status.
inline std::string runCapture(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// Runs `command` (a shell command line of fixed text written by the test) with `input` on its
// standard input; empty when it could not be run or failed.
inline std::optional<std::string> runTool(const std::string& command, const std::string& input) {
  const auto dir = std::filesystem::temp_directory_path();
  const auto in = dir / ("varnel_tool_in_" + std::to_string(::getpid()) + ".txt");
  {
    std::ofstream f(in, std::ios::binary);
    f << input;
  }
  std::string cmd = command + " < '" + in.string() + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = ::pclose(p);
  std::filesystem::remove(in);
  if (rc != 0) return std::nullopt;
  return out;
}

// The whitespace-separated numbers of each line of `text`.
inline std::vector<std::vector<double>> numberRows(const std::string& text) {
  std::vector<std::vector<double>> rows;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<double> row;
    std::string w;
    while (words >> w) row.push_back(std::strtod(w.c_str(), nullptr));
    rows.push_back(row);
  }
  return rows;
}

}  // namespace varnel::testtool
