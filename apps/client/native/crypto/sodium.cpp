#include "crypto/sodium.hpp"

#include <mutex>

#include <sodium.h>

#include "core/panic.hpp"
#include "crypto/secret.hpp"

namespace quorvale {

void wipe_memory(void* data, size_t size) {
  if (size != 0) sodium_memzero(data, size);
}

void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) panic("libsodium failed to initialise");
  });
}

void random_bytes(std::span<uint8_t> out) {
  ensure_sodium();
  // libsodium reads getrandom(2) on Linux and arc4random on macOS.
  randombytes_buf(out.data(), out.size());
}

}  // namespace quorvale
