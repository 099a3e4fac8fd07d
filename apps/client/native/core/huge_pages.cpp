/*
 * Shrinks a memory range to the 2 MiB pages wholly inside it and passes those to madvise.
 */
#include "core/huge_pages.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace quorvale {

void advise_huge_pages(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  auto start = reinterpret_cast<std::uintptr_t>(data);
  // Start 0x300000 with size 0x500000 gives first 0x400000 and end 0x800000, so 4 MiB are advised.
  std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  std::uintptr_t end = (start + size) & ~(kHugePage - 1);
  // A refusal leaves ordinary pages, which work the same.
  if (first < end) (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace quorvale
