// A hint for the large arrays filled once, front to back (a scene's lists, a big drawing's tables):
// backing them with large pages spares the system a fault for every 4 KB page first touched, which
// on a million-point job is a good part of the work. Nothing depends on the hint being taken.
#pragma once

#include <cstdint>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace varnel {

// Advises large pages for the capacity of `v` (call after reserving, before filling).
template <class T>
void adviseHugePages(std::vector<T>& v) {
#ifdef MADV_HUGEPAGE
  const std::size_t bytes = v.capacity() * sizeof(T);
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (bytes < 2 * kHuge) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(v.data());
  const std::uintptr_t from = (begin + kHuge - 1) & ~(kHuge - 1), to = (begin + bytes) & ~(kHuge - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)v;
#endif
}

// Asks the C library to back the heap itself with large pages, for the programs' `main` to call
// first thing. A job of a million points makes hundreds of megabytes of small allocations (the
// points' chunks, strings, line vertices); with 4 KB pages each is first touched through a fault
// of its own, and on a virtual machine those faults alone cost about as much as reading the file.
// glibc reads its allocator settings only as a process starts, so this sets
// GLIBC_TUNABLES=glibc.malloc.hugetlb=1 and starts the program again in place (same arguments,
// same open files), once. It does nothing when the setting is there already (the user's choice
// holds), when VARNEL_SMALL_PAGES is set, under a sanitizer or valgrind, or off Linux and glibc; if
// the restart fails the program simply carries on as it was started.
void preferLargePageHeap(char** argv);

}  // namespace varnel
