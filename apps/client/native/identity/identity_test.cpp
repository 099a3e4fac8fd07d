#include <algorithm>
#include <new>

#include <gtest/gtest.h>

#include "identity/identity.hpp"

namespace quorvale {
namespace {

bool holds_run_of(std::span<const uint8_t> memory, uint8_t value, size_t run) {
  std::vector<uint8_t> needle(run, value);
  return std::search(memory.begin(), memory.end(), needle.begin(), needle.end()) != memory.end();
}

// The storage outlives the object, so what a drop leaves behind can be read.
TEST(IdentityMemory, DroppingAValueLeavesNoKeyMaterialBehind) {
  alignas(Identity) uint8_t storage[sizeof(Identity)];
  std::array<uint8_t, 32> seed;
  seed.fill(0xAB);
  auto* identity = new (storage) Identity(Identity::from_secret_bytes(seed));
  const size_t x_secret_at = identity->x25519_secret().data() - storage;
  std::array<uint8_t, 32> x_secret;
  std::copy_n(identity->x25519_secret().data(), 32, x_secret.begin());
  ASSERT_TRUE(holds_run_of(storage, 0xAB, 32));

  identity->~Identity();
  // The seed appears twice (alone and inside the signing key); both are gone.
  EXPECT_FALSE(holds_run_of(storage, 0xAB, 32));
  EXPECT_TRUE(std::all_of(storage + x_secret_at, storage + x_secret_at + 32, [](uint8_t b) { return b == 0; }));
  EXPECT_NE(x_secret, (std::array<uint8_t, 32>{}));
}

}  // namespace
}  // namespace quorvale
