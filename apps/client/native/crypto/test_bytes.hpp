#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/hex.hpp"
#include "identity/identity.hpp"

namespace quorvale::testing {

// Hex from a test table, which must be well formed.
inline std::vector<uint8_t> unhex(std::string_view hex) {
  auto bytes = from_hex(hex);
  EXPECT_TRUE(bytes.ok()) << hex;
  return bytes.ok() ? std::move(bytes).value() : std::vector<uint8_t>{};
}

inline std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A known identity whose seed is 32 copies of `fill`, without paying for Argon2id.
inline Identity identity_from(uint8_t fill) {
  std::array<uint8_t, 32> seed;
  seed.fill(fill);
  return Identity::from_secret_bytes(seed);
}

}  // namespace quorvale::testing
