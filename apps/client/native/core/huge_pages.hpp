#pragma once

#include <cstddef>

namespace quorvale {

// Asks the system to back the whole 2 MiB pages inside [data, data + size)
// with huge pages when they are first touched. Only a hint: where the system
// has none to give (or no such hint), memory behaves as before.
void advise_huge_pages(void* data, std::size_t size);

}  // namespace quorvale
