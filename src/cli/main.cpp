/*
 * Entry point of varnel-cli: hands the arguments after the program name and the standard streams
 * to run and returns its exit code.
 */
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "model/huge_pages.h"

int main(int argc, char** argv) {
  varnel::preferLargePageHeap(argv);
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  varnel::cli::Streams io{std::cin, std::cout, std::cerr};
  return varnel::cli::run(args, io);
}
