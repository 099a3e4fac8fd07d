#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvale {

// Initialises libsodium once per process; every primitive calls it first.
void ensure_sodium();

// Fills the buffer from the operating system's cryptographic generator.
void random_bytes(std::span<uint8_t> out);

}  // namespace quorvale
