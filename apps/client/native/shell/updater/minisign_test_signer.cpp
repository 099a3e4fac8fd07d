/*
 * Builds minisign key and signature files in memory, so tests can sign content without the
 * minisign tool. The constructor makes a random key pair and key id; the public-key file and each
 * signature carry that id. Binary fields are joined as raw bytes in a string and only then turned
 * into Base64.
 */
#include "updater/minisign_test_signer.hpp"

#include <stdexcept>

#include <sodium.h>

namespace quorvale::updater::testing {
namespace {

std::string_view as_text(const std::uint8_t* data, size_t size) { return {reinterpret_cast<const char*>(data), size}; }

}  // namespace

std::string to_base64(std::string_view bytes) {
  // The length macro counts a terminating NUL: the 42 bytes of a public-key body give 57, cut to
  // 56 below.
  std::string encoded(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  encoded.pop_back();  // the terminating NUL
  return encoded;
}

TestSigningKey::TestSigningKey() {
  // Only a negative result is a failure; 1 means the library was already initialised, as it is for
  // a second key.
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
  randombytes_buf(key_id_.data(), key_id_.size());
  crypto_sign_keypair(public_key_.data(), secret_key_.data());
}

TestSigningKey::~TestSigningKey() { sodium_memzero(secret_key_.data(), secret_key_.size()); }

std::string TestSigningKey::public_key_file() const {
  std::string body = "Ed";
  body += as_text(key_id_.data(), key_id_.size());
  body += as_text(public_key_.data(), public_key_.size());
  return "untrusted comment: minisign public key for tests\n" + to_base64(body) + "\n";
}

std::string TestSigningKey::sign(std::string_view content, SignatureForm form, std::string_view trusted_comment) const {
  std::array<std::uint8_t, 64> signature{};
  std::array<std::uint8_t, 64> digest{};
  std::string_view message = content;
  if (form == SignatureForm::Prehashed) {
    // From here on the 64-byte BLAKE2b digest is what gets signed, not the content itself.
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(content.data()),
                       content.size(), nullptr, 0);
    message = as_text(digest.data(), digest.size());
  }
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), secret_key_.data());
  // The tag's case tells a verifier which form was signed, so it must follow the same choice as
  // the branch above.
  std::string body = form == SignatureForm::Prehashed ? "ED" : "Ed";
  body += as_text(key_id_.data(), key_id_.size());
  body += as_text(signature.data(), signature.size());

  // The second signature covers the first one plus the trusted comment, so neither can be swapped
  // alone. The comment is signed without its label or newline.
  std::string signed_comment(as_text(signature.data(), signature.size()));
  signed_comment += trusted_comment;
  std::array<std::uint8_t, 64> global{};
  crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(signed_comment.data()),
                       signed_comment.size(), secret_key_.data());
  return "untrusted comment: signature from a test key\n" + to_base64(body) +
         "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
         to_base64(as_text(global.data(), global.size())) + "\n";
}

}  // namespace quorvale::updater::testing
