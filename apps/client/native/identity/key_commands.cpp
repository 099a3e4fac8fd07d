#include "identity/commands.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_table.hpp"
#include "core/hex.hpp"
#include "crypto/envelope.hpp"
#include "identity/identity_state.hpp"
#include "identity/keys.hpp"

namespace quorvale {
namespace {

constexpr const char* kNoIdentity = "No identity loaded";
// A server's challenge is signed under a label of its own, never as bare
// bytes: a server choosing its "nonce" could otherwise collect a signature
// that peers accept as our key exchange or a key rotation.
constexpr std::string_view kChallengeLabel = "quorvale-challenge-v1:";
// Servers send 32 random bytes. Exactly that many makes every signed
// challenge 54 bytes long, a length no signed key (32 bytes) ever has.
constexpr std::size_t kChallengeNonceBytes = 32;
// Opening a long conversation asks for its bodies in batches, agreeing the
// key once per batch rather than once per message. Bounded so that one
// request holds the identity's lock for a few milliseconds at most.
constexpr std::size_t kMaxDecryptBatch = 500;

// Runs `body` with the unlocked identity while holding the lock.
template <class Body>
Result<Json> with_identity(IdentityState& state, Body body) {
  auto held = state.lock();
  if (!held) return held.take_error();
  if (!**held) return fail(kNoIdentity);
  return body(***held);
}

Result<PublicKey> remote_public_key(std::string_view hex) {
  auto remote = from_hex(hex);
  if (!remote) return fail("invalid remote public key hex: " + remote.error().message);
  if (remote->size() != 32) return fail("remote public key must be 32 bytes");
  PublicKey key;
  std::copy(remote->begin(), remote->end(), key.begin());
  return key;
}

Result<Json> get_x25519_public_key(IdentityState& state) {
  return with_identity(state,
                       [](const Identity& identity) -> Result<Json> { return Json(to_hex(identity.x25519_public())); });
}

Result<Json> encrypt_for_peer(IdentityState& state, std::string remote_public_hex, std::string remote_peer_id,
                              std::string plaintext) {
  return with_identity(state, [&](const Identity& identity) -> Result<Json> {
    auto remote = remote_public_key(remote_public_hex);
    if (!remote) return remote.take_error();
    auto key = peer_key(identity, *remote, remote_peer_id);
    if (!key) return key.take_error();
    auto envelope = encrypt_text_with_key(*key, plaintext);
    if (!envelope) return envelope.take_error();
    return Json(to_hex(*envelope));
  });
}

Result<std::vector<uint8_t>> envelope_from_hex(std::string_view ciphertext_hex) {
  auto envelope = from_hex(ciphertext_hex);
  if (!envelope) return fail("invalid ciphertext hex: " + envelope.error().message);
  return envelope;
}

Result<Json> decrypt_from_peer(IdentityState& state, std::string remote_public_hex, std::string remote_peer_id,
                               std::string ciphertext_hex) {
  return with_identity(state, [&](const Identity& identity) -> Result<Json> {
    auto remote = remote_public_key(remote_public_hex);
    if (!remote) return remote.take_error();
    auto envelope = envelope_from_hex(ciphertext_hex);
    if (!envelope) return envelope.take_error();
    auto key = peer_key(identity, *remote, remote_peer_id);
    if (!key) return key.take_error();
    auto text = decrypt_text_with_key(*key, *envelope);
    if (!text) return text.take_error();
    return Json(std::move(*text));
  });
}

// Answers one item per ciphertext, in order: {"text": …} or, for a body
// that does not open, {"error": …} with the sentence decrypt_from_peer
// would give. A bad key or peer id fails the whole batch.
Result<Json> decrypt_batch_from_peer(IdentityState& state, std::string remote_public_hex, std::string remote_peer_id,
                                     std::vector<std::string> ciphertexts_hex) {
  if (ciphertexts_hex.size() > kMaxDecryptBatch) {
    return fail("too many ciphertexts: at most " + std::to_string(kMaxDecryptBatch) + " per batch");
  }
  return with_identity(state, [&](const Identity& identity) -> Result<Json> {
    auto remote = remote_public_key(remote_public_hex);
    if (!remote) return remote.take_error();
    auto key = peer_key(identity, *remote, remote_peer_id);
    if (!key) return key.take_error();
    Json items = Json::array();
    for (const auto& ciphertext_hex : ciphertexts_hex) {
      auto envelope = envelope_from_hex(ciphertext_hex);
      auto text = envelope ? decrypt_text_with_key(*key, *envelope) : Result<std::string>(envelope.take_error());
      items.push_back(text ? Json{{"text", std::move(*text)}} : Json{{"error", text.error().message}});
    }
    return items;
  });
}

Result<Json> sign_key_exchange(IdentityState& state, std::string value_hex) {
  return with_identity(state, [&](const Identity& identity) -> Result<Json> {
    auto value = from_hex(value_hex);
    if (!value) return fail("invalid x25519 public key hex: " + value.error().message);
    return Json(to_hex(identity.sign(*value)));
  });
}

Result<Json> sign_challenge(IdentityState& state, std::string nonce_hex) {
  return with_identity(state, [&](const Identity& identity) -> Result<Json> {
    auto nonce = from_hex(nonce_hex);
    if (!nonce) return fail("invalid nonce hex: " + nonce.error().message);
    if (nonce->size() != kChallengeNonceBytes) return fail("nonce must be 32 bytes");
    std::vector<uint8_t> message(kChallengeLabel.begin(), kChallengeLabel.end());
    message.insert(message.end(), nonce->begin(), nonce->end());
    return Json(to_hex(identity.sign(message)));
  });
}

Result<Json> encrypt_at_rest(IdentityState& state, std::string plaintext_hex) {
  return with_identity(state, [&](const Identity& identity) -> Result<Json> {
    auto plaintext = from_hex(plaintext_hex);
    if (!plaintext) return fail("invalid plaintext hex: " + plaintext.error().message);
    WipeOnExit wipe_plaintext(*plaintext);
    auto envelope = encrypt_with_key(at_rest_key(identity), *plaintext);
    if (!envelope) return envelope.take_error();
    return Json(to_hex(*envelope));
  });
}

Result<Json> decrypt_at_rest(IdentityState& state, std::string ciphertext_hex) {
  return with_identity(state, [&](const Identity& identity) -> Result<Json> {
    auto envelope = from_hex(ciphertext_hex);
    if (!envelope) return fail("invalid ciphertext hex: " + envelope.error().message);
    auto opened = decrypt_with_key(at_rest_key(identity), *envelope);
    if (!opened) return opened.take_error();
    WipeOnExit wipe_plaintext(*opened);
    return Json(to_hex(*opened));
  });
}

}  // namespace

void register_key_commands(CommandTable& table) {
  table.add("get_x25519_public_key", {"state"}, &get_x25519_public_key);
  table.add("encrypt_for_peer", {"state", "remoteX25519PublicHex", "remotePeerId", "plaintext"}, &encrypt_for_peer);
  table.add("decrypt_from_peer", {"state", "remoteX25519PublicHex", "remotePeerId", "ciphertextHex"},
            &decrypt_from_peer);
  table.add("decrypt_batch_from_peer", {"state", "remoteX25519PublicHex", "remotePeerId", "ciphertextsHex"},
            &decrypt_batch_from_peer);
  table.add("sign_key_exchange", {"state", "x25519PublicHex"}, &sign_key_exchange);
  table.add("sign_challenge", {"state", "nonceHex"}, &sign_challenge);
  table.add("encrypt_at_rest", {"state", "plaintextHex"}, &encrypt_at_rest);
  table.add("decrypt_at_rest", {"state", "ciphertextHex"}, &decrypt_at_rest);
}

}  // namespace quorvale
