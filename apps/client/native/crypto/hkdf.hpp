#pragma once

#include <cstdint>
#include <span>

namespace quorvale {

// HKDF-SHA256 (RFC 5869). An empty salt stands for 32 zero bytes. `out` may
// be at most 255 * 32 bytes long.
void hkdf_sha256(std::span<const uint8_t> salt, std::span<const uint8_t> ikm, std::span<const uint8_t> info,
                 std::span<uint8_t> out);

}  // namespace quorvale
