/*
 * Drives the crypto and identity commands through a TestHost, the way a client would, and compares
 * results and exact error sentences. Where a format matters, the tests rebuild it with direct
 * libsodium calls, so a change made alike to sealing and opening still shows up. unlock_with_seed
 * puts a fixed identity straight into the host's state, and expect_errors runs tables of failing
 * calls. Envelopes are a 12-byte nonce, the ciphertext and a 16-byte tag, which is where the
 * number 28 comes from.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include "crypto/hkdf.hpp"
#include "crypto/sodium.hpp"
#include "crypto/test_bytes.hpp"
#include "testing/test_host.hpp"

namespace quorvale {
namespace {

using testing::TestHost;
using testing::unhex;

// Puts a known identity in the host without paying for Argon2id.
Identity unlock_with_seed(TestHost& host, uint8_t fill) {
  Identity identity = testing::identity_from(fill);
  // The guard is held until the function returns, so commands can take the lock again afterwards.
  // A second call on the same host replaces the identity, which the tests use to switch keys.
  auto held = host.state().find<IdentityState>()->lock();
  EXPECT_TRUE(held.ok());
  **held = identity;
  return identity;
}

struct ErrorCase {
  const char* command;
  Json args;
  std::string error;
};

// Runs the cases in order on one host. EXPECT lets the table continue after a mismatch, and the
// printed command and arguments tell which row failed.
void expect_errors(TestHost& host, const std::vector<ErrorCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(host.error(c.command, c.args), c.error) << c.command << " " << c.args.dump();
  }
}

// 64 digits make a well-formed 32-byte key, and the malformed keys in the cases below are cut from
// the same pattern.
const std::string kKey = std::string(64, 'a');

TEST(GroupCommands, SealAndOpenWithAFreshNonce) {
  TestHost host;
  std::string key = host.ok("generate_group_key").get<std::string>();
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(key, host.ok("generate_group_key").get<std::string>());

  auto first = host.ok("encrypt_group_message", {{"keyHex", key}, {"plaintext", "héllo"}}).get<std::string>();
  auto second = host.ok("encrypt_group_message", {{"keyHex", key}, {"plaintext", "héllo"}}).get<std::string>();
  // Key and text are the same in both calls, so only a different nonce can make the envelopes
  // differ.
  EXPECT_NE(first, second);
  // The é takes two bytes, so the text is 6 bytes long, the envelope 6 + 28 = 34 bytes and its hex
  // form 68 digits.
  EXPECT_EQ(first.size(), 2 * (std::string("héllo").size() + 28));
  // Upper-case input is accepted for the key and the envelope.
  std::string upper_key = key, upper_first = first;
  for (auto& c : upper_key) c = static_cast<char>(std::toupper(c));
  for (auto& c : upper_first) c = static_cast<char>(std::toupper(c));
  EXPECT_EQ(host.ok("decrypt_group_message", {{"keyHex", upper_key}, {"ciphertextHex", upper_first}}), "héllo");
  EXPECT_EQ(host.ok("decrypt_group_message", {{"keyHex", key}, {"ciphertextHex", second}}), "héllo");

  auto empty = host.ok("encrypt_group_message", {{"keyHex", key}, {"plaintext", ""}}).get<std::string>();
  // An empty text still carries nonce and tag: 28 bytes, or 56 digits.
  EXPECT_EQ(empty.size(), 56u);
  EXPECT_EQ(host.ok("decrypt_group_message", {{"keyHex", key}, {"ciphertextHex", empty}}), "");
}

TEST(GroupCommands, AnswerEachFailureWithItsSentence) {
  TestHost host;
  // A sealed byte sequence that is not UTF-8, made with the same key.
  Key32 key(std::span<const uint8_t, 32>(unhex(kKey).data(), 32));
  // The ff sits at index 1, which is the index the expected UTF-8 sentence names.
  std::vector<uint8_t> not_text = {'a', 0xff};
  // 12 + 2 + 16 = 30 bytes. The first twelve stay zero and serve as the nonce, which the call
  // below reads from the same buffer.
  std::vector<uint8_t> sealed(12 + not_text.size() + 16, 0);
  crypto_aead_chacha20poly1305_ietf_encrypt(sealed.data() + 12, nullptr, not_text.data(), not_text.size(), nullptr, 0,
                                            nullptr, sealed.data(), key.data());
  // The ciphertext cases step through the checks. 22 digits are 11 bytes, one short of a nonce. 40
  // digits are 20 bytes, which holds a nonce but leaves only 8 bytes where the tag needs 16, and
  // that is answered as failed authentication. The last case authenticates and fails only as text.
  expect_errors(
      host,
      {
          {"encrypt_group_message", {{"keyHex", std::string(62, 'a')}, {"plaintext", "x"}}, "key must be 32 bytes"},
          {"encrypt_group_message",
           {{"keyHex", std::string(63, 'a')}, {"plaintext", "x"}},
           "invalid key hex: Odd number of digits"},
          {"decrypt_group_message",
           {{"keyHex", "zz" + kKey.substr(2)}, {"ciphertextHex", ""}},
           "invalid key hex: Invalid character 'z' at position 0"},
          {"decrypt_group_message",
           {{"keyHex", kKey}, {"ciphertextHex", "0g"}},
           "invalid ciphertext hex: Invalid character 'g' at position 1"},
          {"decrypt_group_message",
           {{"keyHex", kKey}, {"ciphertextHex", std::string(22, '0')}},
           "ciphertext too short (missing nonce)"},
          {"decrypt_group_message",
           {{"keyHex", kKey}, {"ciphertextHex", std::string(40, '0')}},
           "decrypt failed: authentication failed"},
          {"decrypt_group_message",
           {{"keyHex", kKey}, {"ciphertextHex", to_hex(sealed)}},
           "decrypted data is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 1"},
      });
}

// Fixes how the at-rest key is derived, not just that a round trip works: data sealed by one build
// must open in the next, so a change in the derivation has to fail here.
TEST(AtRestCommands, SealUnderTheSha256OfTheX25519Secret) {
  TestHost host;
  Identity identity = unlock_with_seed(host, 1);
  auto sealed = host.ok("encrypt_at_rest", {{"plaintextHex", "00FF10"}}).get<std::string>();
  // The plaintext went in as upper-case hex and comes back in lower case, because what is stored
  // is the bytes and not their spelling.
  EXPECT_EQ(host.ok("decrypt_at_rest", {{"ciphertextHex", sealed}}), "00ff10");

  // Independent opening: SHA-256 over the first half of SHA-512(seed).
  std::array<uint8_t, 64> expanded;
  crypto_hash_sha512(expanded.data(), identity.seed().data(), 32);
  std::array<uint8_t, 32> key;
  // Hashes the first 32 bytes of the SHA-512 output as they are, without clamping them first.
  crypto_hash_sha256(key.data(), expanded.data(), 32);
  auto envelope = unhex(sealed);
  std::vector<uint8_t> opened(envelope.size() - 28);
  ASSERT_EQ(crypto_aead_chacha20poly1305_ietf_decrypt(opened.data(), nullptr, nullptr, envelope.data() + 12,
                                                      envelope.size() - 12, nullptr, 0, envelope.data(), key.data()),
            0);
  EXPECT_EQ(to_hex(opened), "00ff10");

  // Replaces the identity, so the envelope sealed under seed 1 now meets a different key and must
  // fail to authenticate.
  unlock_with_seed(host, 2);
  expect_errors(
      host,
      {
          {"decrypt_at_rest", {{"ciphertextHex", sealed}}, "decrypt failed: authentication failed"},
          {"decrypt_at_rest", {{"ciphertextHex", "abc"}}, "invalid ciphertext hex: Odd number of digits"},
          {"decrypt_at_rest", {{"ciphertextHex", "00"}}, "ciphertext too short (missing nonce)"},
          {"encrypt_at_rest", {{"plaintextHex", "0q"}}, "invalid plaintext hex: Invalid character 'q' at position 1"},
      });
}

// Opens a peer envelope the way an independent client would: raw X25519,
// HKDF over the sorted ids, ChaCha20-Poly1305 without associated data.
std::array<uint8_t, 32> independent_key(const Identity& self, const Identity& other) {
  std::array<uint8_t, 32> shared;
  // libsodium returns non-zero when the shared secret comes out all zero, so this also confirms
  // that the test identities give a usable one.
  EXPECT_EQ(crypto_scalarmult_curve25519(shared.data(), self.x25519_secret().data(), other.x25519_public().data()), 0);
  std::string a = self.peer_id(), b = other.peer_id();
  // Sorting makes the string the same for both sides: ids "b0" and "a1" give "quorvale-e2e:a1:b0"
  // whichever of them is self. Without it, each side would derive its own key.
  std::string info = "quorvale-e2e:" + std::min(a, b) + ":" + std::max(a, b);
  std::array<uint8_t, 32> key;
  hkdf_sha256({}, shared, testing::bytes_of(info), key);
  return key;
}

std::string independent_seal(const Identity& writer, const Identity& reader, const std::string& text) {
  auto key = independent_key(writer, reader);
  std::vector<uint8_t> envelope(12 + text.size() + 16);
  // The nonce is written into the envelope first, since the encryption call below reads it from
  // there.
  randombytes_buf(envelope.data(), 12);
  crypto_aead_chacha20poly1305_ietf_encrypt(envelope.data() + 12, nullptr,
                                            reinterpret_cast<const uint8_t*>(text.data()), text.size(), nullptr, 0,
                                            nullptr, envelope.data(), key.data());
  return to_hex(envelope);
}

std::string independent_open(const Identity& reader, const Identity& writer, const std::string& envelope_hex) {
  auto key = independent_key(reader, writer);
  auto envelope = unhex(envelope_hex);
  // The subtraction needs an envelope of at least 28 bytes; a shorter one would wrap to a huge
  // size. The callers pass envelopes that a command has just sealed.
  std::vector<uint8_t> opened(envelope.size() - 28);
  EXPECT_EQ(crypto_aead_chacha20poly1305_ietf_decrypt(opened.data(), nullptr, nullptr, envelope.data() + 12,
                                                      envelope.size() - 12, nullptr, 0, envelope.data(), key.data()),
            0);
  return std::string(opened.begin(), opened.end());
}

// Each direction is opened both by the other host and by independent_open, and one envelope made
// by independent_seal is opened by a host. Agreement among them shows that the key depends on the
// pair of identities and not on who is writing.
TEST(PeerCommands, BothDirectionsShareOneKeyThatIndependentClientsDerive) {
  TestHost alice_host;
  Identity alice = unlock_with_seed(alice_host, 0xA1);
  TestHost bob_host;
  Identity bob = unlock_with_seed(bob_host, 0xB0);
  EXPECT_EQ(bob_host.ok("get_x25519_public_key"), to_hex(bob.x25519_public()));

  const std::string text(5000, 'x');
  auto to_bob = alice_host
                    .ok("encrypt_for_peer", {{"remoteX25519PublicHex", to_hex(bob.x25519_public())},
                                             {"remotePeerId", bob.peer_id()},
                                             {"plaintext", text}})
                    .get<std::string>();
  // Comparing inside EXPECT_TRUE keeps a failure from printing 5000 characters.
  EXPECT_TRUE(bob_host.ok("decrypt_from_peer", {{"remoteX25519PublicHex", to_hex(alice.x25519_public())},
                                                {"remotePeerId", alice.peer_id()},
                                                {"ciphertextHex", to_bob}}) == text);
  EXPECT_TRUE(independent_open(bob, alice, to_bob) == text);

  auto to_alice = bob_host
                      .ok("encrypt_for_peer", {{"remoteX25519PublicHex", to_hex(alice.x25519_public())},
                                               {"remotePeerId", alice.peer_id()},
                                               {"plaintext", "ünïcode"}})
                      .get<std::string>();
  EXPECT_EQ(independent_open(alice, bob, to_alice), "ünïcode");
  EXPECT_EQ(alice_host.ok("decrypt_from_peer", {{"remoteX25519PublicHex", to_hex(bob.x25519_public())},
                                                {"remotePeerId", bob.peer_id()},
                                                {"ciphertextHex", to_alice}}),
            "ünïcode");
  EXPECT_EQ(bob_host.ok("decrypt_from_peer", {{"remoteX25519PublicHex", to_hex(alice.x25519_public())},
                                              {"remotePeerId", alice.peer_id()},
                                              {"ciphertextHex", independent_seal(alice, bob, "from elsewhere")}}),
            "from elsewhere");
}

TEST(PeerCommands, AnswerEachFailureWithItsSentence) {
  TestHost host;
  Identity self = unlock_with_seed(host, 5);
  Identity peer = testing::identity_from(6);
  const std::string peer_x = to_hex(peer.x25519_public());
  auto sealed = host.ok("encrypt_for_peer",
                        {{"remoteX25519PublicHex", peer_x}, {"remotePeerId", peer.peer_id()}, {"plaintext", "hi"}})
                    .get<std::string>();
  std::string upper_id = peer.peer_id();
  // The upper-case id spells the same bytes, but it changes the text that goes into the key
  // derivation, so the envelope no longer authenticates.
  for (auto& c : upper_id) c = static_cast<char>(std::toupper(c));
  const std::string low_order(64, '0');

  auto decrypt = [&](std::string x, std::string id, std::string envelope) {
    return Json{{"remoteX25519PublicHex", x}, {"remotePeerId", id}, {"ciphertextHex", envelope}};
  };
  // Each row spoils one argument and leaves the others good, so the sentence can come only from
  // that argument. Cutting two digits from the key leaves 31 bytes, and adding one digit to the
  // envelope makes its length odd.
  expect_errors(
      host, {
                // The id is bound into the key exactly as given.
                {"decrypt_from_peer", decrypt(peer_x, upper_id, sealed), "decrypt failed: authentication failed"},
                {"decrypt_from_peer", decrypt(peer_x.substr(2), peer.peer_id(), sealed),
                 "remote public key must be 32 bytes"},
                {"decrypt_from_peer", decrypt("x" + peer_x.substr(1), peer.peer_id(), sealed),
                 "invalid remote public key hex: Invalid character 'x' at position 0"},
                {"decrypt_from_peer", decrypt(peer_x, peer.peer_id(), sealed + "0"),
                 "invalid ciphertext hex: Odd number of digits"},
                {"decrypt_from_peer", decrypt(peer_x, peer.peer_id(), "00"), "ciphertext too short (missing nonce)"},
                // A low-order key would make the message key public.
                {"encrypt_for_peer",
                 {{"remoteX25519PublicHex", low_order}, {"remotePeerId", peer.peer_id()}, {"plaintext", "hi"}},
                 "invalid remote public key: low-order point"},
                {"decrypt_from_peer", decrypt(low_order, peer.peer_id(), sealed),
                 "invalid remote public key: low-order point"},
            });
  (void)self;
}

// Gives a different string that is still valid hex of the same length, so a failure afterwards
// comes from the changed value and not from parsing. The input must not be empty.
std::string flip_last_digit(std::string hex) {
  hex.back() = hex.back() == '0' ? '1' : '0';
  return hex;
}

// Pins the batch command to the single one: a bad body yields an error entry in its own place and
// does not stop the bodies after it, while a bad key or too many bodies fails the whole call.
TEST(PeerCommands, ABatchOpensEachBodyOrGivesTheSentenceOfTheSingleCommand) {
  TestHost host;
  unlock_with_seed(host, 5);
  Identity peer = testing::identity_from(6);
  const std::string peer_x = to_hex(peer.x25519_public());
  auto seal = [&](const std::string& text) {
    return host
        .ok("encrypt_for_peer",
            {{"remoteX25519PublicHex", peer_x}, {"remotePeerId", peer.peer_id()}, {"plaintext", text}})
        .get<std::string>();
  };
  // Good and broken bodies alternate, so a result that slipped by one place would be noticed. The
  // flipped digit belongs to the tag, which ends the envelope.
  const std::vector<std::string> bodies = {
      seal("first"), seal("x") + "0", seal(""), "00", flip_last_digit(seal("t")), seal("ünïcode 👍")};
  Json items =
      host.ok("decrypt_batch_from_peer",
              {{"remoteX25519PublicHex", peer_x}, {"remotePeerId", peer.peer_id()}, {"ciphertextsHex", bodies}});
  // Stops the test here on a wrong count, because the loop below indexes `items` by the position
  // in `bodies`.
  ASSERT_EQ(items.size(), bodies.size());
  for (size_t i = 0; i < bodies.size(); ++i) {
    Json single_args = {
        {"remoteX25519PublicHex", peer_x}, {"remotePeerId", peer.peer_id()}, {"ciphertextHex", bodies[i]}};
    auto single = host.call("decrypt_from_peer", single_args);
    // The expected entry is built from what the single command answers, so the two commands are
    // compared without repeating the sentences.
    Json expected = single ? Json{{"text", *single}} : Json{{"error", single.error().message}};
    EXPECT_EQ(items[i], expected) << i;
  }
  EXPECT_EQ(items[0]["text"], "first");
  EXPECT_EQ(items[1]["error"], "invalid ciphertext hex: Odd number of digits");
  EXPECT_EQ(items[2]["text"], "");
  EXPECT_EQ(items[3]["error"], "ciphertext too short (missing nonce)");
  EXPECT_EQ(items[4]["error"], "decrypt failed: authentication failed");
  EXPECT_EQ(items[5]["text"], "ünïcode 👍");

  auto batch = [&](std::string x, std::vector<std::string> envelopes) {
    return Json{{"remoteX25519PublicHex", x}, {"remotePeerId", peer.peer_id()}, {"ciphertextsHex", envelopes}};
  };
  EXPECT_EQ(host.ok("decrypt_batch_from_peer", batch(peer_x, {})), Json::array());
  // 500 is the largest batch accepted; the first row below sends 501 and is refused as a whole,
  // with no entries.
  EXPECT_EQ(host.ok("decrypt_batch_from_peer", batch(peer_x, std::vector<std::string>(500, bodies[0]))).size(), 500u);
  expect_errors(
      host, {
                {"decrypt_batch_from_peer", batch(peer_x, std::vector<std::string>(501, "00")),
                 "too many ciphertexts: at most 500 per batch"},
                {"decrypt_batch_from_peer", batch(peer_x.substr(2), {bodies[0]}), "remote public key must be 32 bytes"},
                {"decrypt_batch_from_peer", batch(std::string(64, '0'), {bodies[0]}),
                 "invalid remote public key: low-order point"},
            });
}

// S + L: the same signature with a non-canonical scalar.
std::string with_non_canonical_s(const std::string& signature_hex) {
  static const uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                     0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                     0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  auto signature = unhex(signature_hex);
  unsigned carry = 0;
  // Adds byte by byte from the lowest, as S is little-endian in the second half of the signature.
  // A byte 0x20 plus 0xed is 0x10d, so 0x0d is stored and 1 carried. S is below L, which is about
  // 2^252, so the sum fits in 32 bytes and no carry is left over.
  for (int i = 0; i < 32; ++i) {
    unsigned sum = signature[32 + i] + kOrder[i] + carry;
    signature[32 + i] = static_cast<uint8_t>(sum);
    carry = sum >> 8;
  }
  return to_hex(signature);
}

// Signatures made by the host are checked by libsodium and by the command. Changing the value or
// the signature must give false, not an error, as long as the hex is well formed.
TEST(SignatureCommands, SignedValuesVerifyAndAnythingElseIsFalse) {
  TestHost host;
  Identity identity = unlock_with_seed(host, 9);
  // The value is deliberately not of key length: key-exchange signing takes any number of bytes,
  // and the empty value further down is signed and verified as well.
  const std::string nonce = "00112233445566778899aabbccddeeff";  // 32 digits, 16 bytes
  auto signature = host.ok("sign_key_exchange", {{"x25519PublicHex", nonce}}).get<std::string>();
  EXPECT_EQ(signature.size(), 128u);
  auto message = unhex(nonce);
  EXPECT_EQ(crypto_sign_verify_detached(unhex(signature).data(), message.data(), message.size(),
                                        identity.ed25519_public().data()),
            0);

  auto verify = [&](std::string signer, std::string value, std::string sig) {
    return host.ok("verify_key_exchange",
                   {{"senderEd25519PubHex", signer}, {"x25519PublicHex", value}, {"signatureHex", sig}});
  };
  EXPECT_EQ(verify(identity.peer_id(), nonce, signature), true);
  EXPECT_EQ(verify(identity.peer_id(), flip_last_digit(nonce), signature), false);
  EXPECT_EQ(verify(identity.peer_id(), nonce, flip_last_digit(signature)), false);
  // Adding L leaves the signature equation true, because the base point has order L, so only an
  // explicit range check on S can refuse this one.
  EXPECT_EQ(verify(identity.peer_id(), nonce, with_non_canonical_s(signature)), false);
  // libsodium refuses the small-order neutral point as a signer outright.
  EXPECT_EQ(verify("01" + std::string(62, '0'), nonce, signature), false);

  auto empty = host.ok("sign_key_exchange", {{"x25519PublicHex", ""}}).get<std::string>();
  EXPECT_EQ(verify(identity.peer_id(), "", empty), true);
  // Verification needs no identity.
  host.ok("reset_identity");
  EXPECT_EQ(verify(identity.peer_id(), nonce, signature), true);
}

// Both commands sign with the same identity key. The label placed before a challenge nonce keeps a
// server from getting a signature that would vouch for its own X25519 key.
TEST(SignatureCommands, AChallengeSignatureNeverPassesAsAKeyExchange) {
  TestHost host;
  Identity identity = unlock_with_seed(host, 9);
  // A server that sends its own X25519 key as the nonce.
  const std::string nonce = to_hex(Identity::from_secret_bytes(std::array<uint8_t, 32>{5}).x25519_public());
  auto signature = host.ok("sign_challenge", {{"nonceHex", nonce}}).get<std::string>();
  EXPECT_EQ(signature.size(), 128u);

  auto verify = [&](const std::string& value) {
    return host.ok(
        "verify_key_exchange",
        {{"senderEd25519PubHex", identity.peer_id()}, {"x25519PublicHex", value}, {"signatureHex", signature}});
  };
  // Checked against the bare nonce the signature fails, since the signed message also holds the 22
  // bytes of the label. The full message is 22 + 32 = 54 bytes, and verify_key_exchange accepts it
  // because it sets no length for the value.
  EXPECT_EQ(verify(nonce), false);
  // What was signed: the ASCII label "quorvale-challenge-v1:", then the nonce's bytes.
  EXPECT_EQ(verify("71756f7276616c652d6368616c6c656e67652d76313a" + nonce), true);
  // Ed25519 signing is deterministic, so two different signatures over the same nonce mean that
  // two different messages were signed.
  EXPECT_NE(signature, host.ok("sign_key_exchange", {{"x25519PublicHex", nonce}}).get<std::string>());

  // A challenge nonce has a fixed size, unlike a key-exchange value: 31, 33 and 0 bytes are all
  // refused.
  expect_errors(host,
                {
                    {"sign_challenge", {{"nonceHex", "zz"}}, "invalid nonce hex: Invalid character 'z' at position 0"},
                    {"sign_challenge", {{"nonceHex", nonce.substr(2)}}, "nonce must be 32 bytes"},
                    {"sign_challenge", {{"nonceHex", nonce + "00"}}, "nonce must be 32 bytes"},
                    {"sign_challenge", {{"nonceHex", ""}}, "nonce must be 32 bytes"},
                });
}

// The early rows also spoil the later arguments, so the sentence shows which check comes first:
// signer, then value, then signature. Reordering the checks would change the answers.
TEST(SignatureCommands, MalformedInputIsAnErrorInCheckOrder) {
  TestHost host;
  const std::string signer = to_hex(Identity::from_secret_bytes(std::array<uint8_t, 32>{7}).ed25519_public());
  const std::string signature(128, '0');
  auto args = [](std::string s, std::string v, std::string sig) {
    return Json{{"senderEd25519PubHex", s}, {"x25519PublicHex", v}, {"signatureHex", sig}};
  };
  // y = 2 is not the y of any curve point.
  const std::string off_curve = "02" + std::string(62, '0');
  // The first signer has 63 digits, an odd number, and the second 62, which is 31 bytes. The last
  // signature has 126 digits, or 63 bytes.
  expect_errors(host,
                {
                    {"verify_key_exchange", args("0" + signer.substr(1, 62), "zz", "z"),
                     "invalid ed25519 public key hex: Odd number of digits"},
                    {"verify_key_exchange", args(signer.substr(2), "zz", "z"), "ed25519 public key must be 32 bytes"},
                    {"verify_key_exchange", args(off_curve, "zz", "z"),
                     "invalid ed25519 public key: Cannot decompress Edwards point"},
                    {"verify_key_exchange", args(signer, "zz", "z"),
                     "invalid x25519 public key hex: Invalid character 'z' at position 0"},
                    {"verify_key_exchange", args(signer, "00", "z"), "invalid signature hex: Odd number of digits"},
                    {"verify_key_exchange", args(signer, "00", signature.substr(2)), "signature must be 64 bytes"},
                });
}

// The same table runs on a fresh host and again after a reset, so a reset must leave the host just
// as locked as it was at the start.
TEST(IdentityBoundCommands, AnswerNoIdentityLoadedWhileLockedAndAfterReset) {
  TestHost host;
  const std::string x(64, '1');
  // The envelope "00" would be too short for an unlocked host, yet the missing identity is what
  // gets reported, so that check comes first. rotate_identity has a sentence of its own.
  const std::vector<ErrorCase> cases = {
      {"get_x25519_public_key", Json::object(), "No identity loaded"},
      {"encrypt_for_peer",
       {{"remoteX25519PublicHex", x}, {"remotePeerId", "p"}, {"plaintext", "t"}},
       "No identity loaded"},
      {"decrypt_from_peer",
       {{"remoteX25519PublicHex", x}, {"remotePeerId", "p"}, {"ciphertextHex", "00"}},
       "No identity loaded"},
      {"decrypt_batch_from_peer",
       {{"remoteX25519PublicHex", x}, {"remotePeerId", "p"}, {"ciphertextsHex", {"00"}}},
       "No identity loaded"},
      {"sign_key_exchange", {{"x25519PublicHex", x}}, "No identity loaded"},
      {"sign_challenge", {{"nonceHex", x}}, "No identity loaded"},
      {"encrypt_at_rest", {{"plaintextHex", "00"}}, "No identity loaded"},
      {"decrypt_at_rest", {{"ciphertextHex", "00"}}, "No identity loaded"},
      {"get_identity_info", Json::object(), "No identity loaded"},
      {"rotate_identity", {{"currentPassword", "p"}, {"newUsername", "u"}, {"newPassword", "p"}}, "Not unlocked"},
  };
  expect_errors(host, cases);
  EXPECT_EQ(host.ok("is_unlocked"), false);

  unlock_with_seed(host, 4);
  EXPECT_EQ(host.ok("is_unlocked"), true);
  // Signing works while unlocked, so the errors after the reset come from the reset and not from
  // the arguments.
  host.ok("sign_key_exchange", {{"x25519PublicHex", x}});
  host.ok("reset_identity");
  EXPECT_EQ(host.ok("is_unlocked"), false);
  expect_errors(host, cases);
}

// Once a holder of the identity lock has failed, the commands listed here answer with the lock's
// sentence, whatever their arguments. reset_identity is among them, so a reset does not clear the
// poison.
TEST(IdentityBoundCommands, APoisonedLockAnswersWithTheFixedSentence) {
  TestHost host;
  unlock_with_seed(host, 4);
  testing::poison(*host.state().find<IdentityState>());
  const char* poisoned = "poisoned lock: another task failed inside";
  // The one-byte nonce for sign_challenge has the wrong length, yet the lock's sentence is the one
  // expected, so the lock is taken before the length is judged.
  expect_errors(host, {
                          {"is_unlocked", Json::object(), poisoned},
                          {"get_x25519_public_key", Json::object(), poisoned},
                          {"sign_key_exchange", {{"x25519PublicHex", "00"}}, poisoned},
                          {"sign_challenge", {{"nonceHex", "00"}}, poisoned},
                          {"encrypt_at_rest", {{"plaintextHex", "00"}}, poisoned},
                          {"get_identity_info", Json::object(), poisoned},
                          {"reset_identity", Json::object(), poisoned},
                      });
  // Commands that need no identity keep working.
  host.ok("generate_group_key");
}

}  // namespace
}  // namespace quorvale
