// Calls preferLargePageHeap as the programs do, then prints what the restarted process sees: its
// allocator setting, its arguments and its standard input. Exits 77 (skipped) where the call is
// meant to do nothing.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>

#include "model/huge_pages.h"

int main(int argc, char** argv) {
#if !defined(__linux__) || !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  (void)argc;
  (void)argv;
  return 77;
#else
  varnel::preferLargePageHeap(argv);
  const char* t = std::getenv("GLIBC_TUNABLES");
  std::cout << "tunables=" << (t ? t : "(none)") << "\n";
  for (int i = 1; i < argc; ++i) std::cout << "arg=[" << argv[i] << "]\n";
  std::cout << "stdin=[" << std::string(std::istreambuf_iterator<char>(std::cin), {}) << "]\n";
  return 0;
#endif
}
