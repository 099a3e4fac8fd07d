#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvale {

// Overwrites memory in a way the compiler may not drop as a dead store.
void wipe_memory(void* data, size_t size);

// Fixed-size key material that is overwritten with zeros whenever a holder
// goes away, copies and moved-from values included.
template <size_t N>
class Secret {
 public:
  Secret() { bytes_.fill(0); }
  explicit Secret(std::span<const uint8_t, N> from) { std::copy(from.begin(), from.end(), bytes_.begin()); }
  Secret(const Secret& other) = default;
  Secret& operator=(const Secret& other) = default;
  ~Secret() { wipe_memory(bytes_.data(), N); }

  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  std::span<const uint8_t, N> bytes() const { return std::span<const uint8_t, N>(bytes_); }
  static constexpr size_t size() { return N; }

 private:
  std::array<uint8_t, N> bytes_;
};

using Key32 = Secret<32>;

// Wipes a caller-owned string or byte vector (a password argument, a file
// read into memory) when the scope ends.
template <class Bytes>
class WipeOnExit {
 public:
  explicit WipeOnExit(Bytes& bytes) : bytes_(bytes) {}
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;
  ~WipeOnExit() { wipe_memory(bytes_.data(), bytes_.size()); }

 private:
  Bytes& bytes_;
};

}  // namespace quorvale
