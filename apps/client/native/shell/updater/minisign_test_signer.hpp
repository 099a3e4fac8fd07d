#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvale::updater::testing {

enum class SignatureForm { Prehashed, Legacy };

// A throw-away minisign signing key for tests. The secret half is wiped when
// the key goes away.
class TestSigningKey {
 public:
  TestSigningKey();
  ~TestSigningKey();
  TestSigningKey(const TestSigningKey&) = delete;
  TestSigningKey& operator=(const TestSigningKey&) = delete;

  // The text of the minisign public-key file.
  std::string public_key_file() const;
  // The text of a minisign signature file for `content`.
  std::string sign(std::string_view content, SignatureForm form,
                   std::string_view trusted_comment = "timestamp:1700000000\tfile:package") const;
  // Gives this key another's id, as a key made to pass for it would.
  void take_key_id_of(const TestSigningKey& other) { key_id_ = other.key_id_; }

 private:
  std::array<std::uint8_t, 8> key_id_{};
  std::array<std::uint8_t, 32> public_key_{};
  std::array<std::uint8_t, 64> secret_key_{};
};

std::string to_base64(std::string_view bytes);

}  // namespace quorvale::updater::testing
