// Published test vectors: our compositions must match independent
// implementations of the standards byte for byte.
#include <argon2.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include "crypto/aead.hpp"
#include "crypto/envelope.hpp"
#include "crypto/hkdf.hpp"
#include "crypto/signature_check.hpp"
#include "crypto/sodium.hpp"
#include "crypto/test_bytes.hpp"
#include "crypto/x25519.hpp"
#include "identity/credential.hpp"
#include "identity/identity.hpp"

namespace quorvale {
namespace {

using testing::bytes_of;
using testing::unhex;

// The returned span borrows the vector's storage, so the vector must outlive it. A temporary from
// `unhex` lasts to the end of the full expression, long enough for a call that reads the key
// before it returns.
template <size_t N>
std::span<const uint8_t, N> fixed(const std::vector<uint8_t>& bytes) {
  // ASSERT_EQ needs a function returning void, so a wrong length is recorded here as a non-fatal
  // failure. Table entries must decode to exactly N bytes.
  EXPECT_EQ(bytes.size(), N);
  return std::span<const uint8_t, N>(bytes.data(), N);
}

// All four fields are hex. Public keys and signatures are compared as text, so they must use the
// letter case that `peer_id` and `to_hex` produce.
struct Ed25519Case {
  const char* seed;
  const char* public_key;
  const char* message;
  const char* signature;
};

// RFC 8032 section 7.1, tests 1 to 3.
const Ed25519Case kEd25519Cases[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24"
     "655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aee"
     "b00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28d"
     "c027beceea1ec40a"},
};

// Ed25519 signing is deterministic: the per-signature nonce is hashed from the secret key and the
// message, so a signature can be compared byte for byte instead of merely verified.
TEST(Ed25519Vectors, IdentitySignsAndVerifiesLikeRfc8032) {
  for (const auto& c : kEd25519Cases) {
    SCOPED_TRACE(c.public_key);
    auto seed = unhex(c.seed);
    Identity identity = Identity::from_secret_bytes(fixed<32>(seed));
    EXPECT_EQ(identity.peer_id(), c.public_key);
    EXPECT_EQ(to_hex(identity.sign(unhex(c.message))), c.signature);

    // Checks the published signature through the hex entry point, which takes public data alone
    // and so does not depend on the identity built above.
    auto valid = verify_signature_hex(c.public_key, c.message, c.signature);
    // An error means malformed input, a false value a signature that does not verify. The
    // assertion keeps the two apart and stops before an error is dereferenced.
    ASSERT_TRUE(valid.ok()) << valid.error().message;
    EXPECT_TRUE(*valid);
  }
}

TEST(Ed25519Vectors, XKeyIsTheMontgomeryFormOfTheEdwardsKey) {
  for (const auto& c : kEd25519Cases) {
    auto seed = unhex(c.seed);
    Identity identity = Identity::from_secret_bytes(fixed<32>(seed));
    std::array<uint8_t, 32> converted;
    // libsodium converts the public key without seeing the seed, so a match shows that a peer
    // holding only the Ed25519 key can work out the X25519 key this identity uses.
    ASSERT_EQ(crypto_sign_ed25519_pk_to_curve25519(converted.data(), identity.ed25519_public().data()), 0);
    EXPECT_EQ(converted, identity.x25519_public());
  }
}

// RFC 7748 section 6.1.
TEST(X25519Vectors, AliceAndBobAgreeOnTheRfc7748Secret) {
  auto alice_secret = unhex("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb");
  auto bob_secret = unhex("5dafade0eaed6963904de9d7bc9a6208e7f665b912b9747ce6c2049c571ebee6");
  auto alice_public = unhex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  auto bob_public = unhex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  const char* shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";

  // The curve's base point has u = 9, stored little-endian, so byte 0 is 9 and the rest are zero.
  // Multiplying it by a secret yields that secret's public key, which lets the shared-secret
  // function be checked as key derivation too.
  std::vector<uint8_t> base(32, 0);
  base[0] = 9;
  auto derived_public = x25519_shared(Key32(fixed<32>(alice_secret)), fixed<32>(base));
  ASSERT_TRUE(derived_public);
  EXPECT_EQ(to_hex(derived_public->bytes()), to_hex(alice_public));

  // Each side combines its own secret with the other's public key; both must reach the same point.
  auto from_alice = x25519_shared(Key32(fixed<32>(alice_secret)), fixed<32>(bob_public));
  auto from_bob = x25519_shared(Key32(fixed<32>(bob_secret)), fixed<32>(alice_public));
  ASSERT_TRUE(from_alice && from_bob);
  EXPECT_EQ(to_hex(from_alice->bytes()), shared);
  EXPECT_EQ(to_hex(from_bob->bytes()), shared);
}

// X25519 clamping makes the scalar a multiple of 8, so a point whose order divides 8 always yields
// the all-zero result, whatever the secret. Alice's key is just a convenient valid scalar.
TEST(X25519Vectors, LowOrderPublicKeysGiveNoSharedSecret) {
  auto secret = unhex("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb");
  // The all-zero point and the point of order 8 from the curve's torsion.
  for (const char* low_order : {"0000000000000000000000000000000000000000000000000000000000000000",
                                "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800"}) {
    EXPECT_FALSE(x25519_shared(Key32(fixed<32>(secret)), fixed<32>(unhex(low_order)))) << low_order;
  }
}

// RFC 8439 section 2.8.2.
struct AeadVector {
  // Default initialisers decode the vector, so a plain `AeadVector v;` is complete and each test
  // works on its own copy.
  std::vector<uint8_t> key = unhex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  std::vector<uint8_t> nonce = unhex("070000004041424344454647");
  std::vector<uint8_t> aad = unhex("50515253c0c1c2c3c4c5c6c7");
  std::vector<uint8_t> plaintext = bytes_of(
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would be "
      "it.");
  std::vector<uint8_t> ciphertext = unhex(
      "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b1a71de0a9e060b29"
      "05d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc3ff4def08e4b7a9de576d26586cec64b"
      "6116");
  std::vector<uint8_t> tag = unhex("1ae10b594f09e26a7e902ecbd0600691");
};

// ChaCha20-Poly1305 built from its two primitives as RFC 8439 section 2.8
// describes: Poly1305 key from block 0, encryption from block 1, MAC over
// padded AAD and ciphertext followed by both lengths.
std::vector<uint8_t> compose_aead(const std::vector<uint8_t>& key, const std::vector<uint8_t>& nonce,
                                  const std::vector<uint8_t>& aad, const std::vector<uint8_t>& plaintext) {
  std::array<uint8_t, 32> mac_key{};
  // The stream starts at block counter 0, and its first 32 bytes become the one-time Poly1305 key.
  crypto_stream_chacha20_ietf(mac_key.data(), mac_key.size(), nonce.data(), key.data());
  std::vector<uint8_t> out(plaintext.size());
  // The counter starts at 1 because block 0 already supplied the MAC key; encrypting with it as
  // well would expose that key's keystream.
  crypto_stream_chacha20_ietf_xor_ic(out.data(), plaintext.data(), plaintext.size(), nonce.data(), 1, key.data());
  // Rounds up to a multiple of 16 with zeros: 12 bytes become 16, while 0 and 16 stay as they are.
  // Padding the whole buffer after the ciphertext works because the AAD before it is already
  // aligned: 16 + 114 = 130 becomes 144.
  auto pad16 = [](std::vector<uint8_t>& data) { data.resize((data.size() + 15) / 16 * 16, 0); };
  std::vector<uint8_t> mac_data = aad;
  pad16(mac_data);
  mac_data.insert(mac_data.end(), out.begin(), out.end());
  pad16(mac_data);
  // The lengths are the unpadded sizes, AAD first, each as 8 little-endian bytes: 114 is 0x72,
  // giving 72 followed by seven zero bytes. `out` must still hold the ciphertext alone here, so
  // the tag is appended later.
  for (uint64_t length : {uint64_t(aad.size()), uint64_t(out.size())}) {
    for (int i = 0; i < 8; ++i) mac_data.push_back(static_cast<uint8_t>(length >> (8 * i)));
  }
  std::array<uint8_t, 16> tag;
  crypto_onetimeauth_poly1305(tag.data(), mac_data.data(), mac_data.size(), mac_key.data());
  out.insert(out.end(), tag.begin(), tag.end());
  return out;
}

// Proves the helper against the RFC first, since the envelope test below relies on it as its
// reference.
TEST(AeadVectors, CompositionInTheTestMatchesRfc8439) {
  // `compose_aead` calls libsodium directly and does not initialise it.
  ensure_sodium();
  AeadVector v;
  auto expected = v.ciphertext;
  expected.insert(expected.end(), v.tag.begin(), v.tag.end());
  EXPECT_EQ(to_hex(compose_aead(v.key, v.nonce, v.aad, v.plaintext)), to_hex(expected));
}

// The layout is a 12-byte nonce, the ciphertext and a 16-byte tag: 12 + 114 + 16 = 142 bytes for
// this plaintext. Both directions are checked, opening an envelope built here and rebuilding one
// that `encrypt_with_key` made.
TEST(AeadVectors, EnvelopeIsNonceThenCiphertextWithoutAssociatedData) {
  AeadVector v;
  Key32 key(fixed<32>(v.key));
  std::vector<uint8_t> envelope = v.nonce;
  // Dropping the AAD changes the tag but not the ciphertext, so the RFC's tag cannot be used here
  // and a fresh one is computed.
  auto sealed = compose_aead(v.key, v.nonce, {}, v.plaintext);
  envelope.insert(envelope.end(), sealed.begin(), sealed.end());
  // Without associated data the keystream part is the RFC's ciphertext.
  EXPECT_EQ(to_hex(std::span(sealed).first(v.ciphertext.size())), to_hex(v.ciphertext));

  auto opened = decrypt_with_key(key, envelope);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  EXPECT_EQ(*opened, v.plaintext);

  auto ours = encrypt_with_key(key, v.plaintext);
  ASSERT_TRUE(ours.ok());
  // `encrypt_with_key` takes no nonce from the caller, so the one it used is read back from the
  // front of its output and fed to the reference.
  std::vector<uint8_t> nonce(ours->begin(), ours->begin() + 12);
  auto recomposed = compose_aead(v.key, nonce, {}, v.plaintext);
  EXPECT_EQ(to_hex(std::span(*ours).subspan(12)), to_hex(recomposed));
}

// The fields follow the RFC's order, ikm before salt, whereas `hkdf_sha256` takes the salt first.
struct HkdfCase {
  std::vector<uint8_t> ikm, salt, info;
  const char* okm;
};

// Covers [from, to). The counter is an int so that 0x100 can be the end: `counting(0xb0, 0x100)`
// gives 80 bytes, the last 0xff.
std::vector<uint8_t> counting(int from, int to) {
  std::vector<uint8_t> bytes;
  for (int b = from; b < to; ++b) bytes.push_back(static_cast<uint8_t>(b));
  return bytes;
}

// RFC 5869 appendix A, cases 1 to 3 (SHA-256).
TEST(HkdfVectors, MatchRfc5869) {
  const HkdfCase cases[] = {
      {std::vector<uint8_t>(22, 0x0b), counting(0x00, 0x0d), counting(0xf0, 0xfa),
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {counting(0x00, 0x50), counting(0x60, 0xb0), counting(0xb0, 0x100),
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da3275600c2f09b"
       "8"
       "367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {std::vector<uint8_t>(22, 0x0b),
       {},
       {},
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const auto& c : cases) {
    // The buffer's size sets how much key material is asked for: 84 hex digits make 42 bytes. That
    // exceeds one 32-byte SHA-256 block, so the expansion's chaining is exercised too.
    std::vector<uint8_t> okm(std::string_view(c.okm).size() / 2);
    hkdf_sha256(c.salt, c.ikm, c.info, okm);
    EXPECT_EQ(to_hex(okm), c.okm);
  }
}

// HMAC pads a key shorter than its 64-byte block with zeros, so both salts become the same key
// block.
TEST(HkdfVectors, EmptySaltEqualsThirtyTwoZeroBytes) {
  std::vector<uint8_t> ikm(32, 7), info = bytes_of("quorvale-contact-encryption-v1");
  std::vector<uint8_t> with_empty(32), with_zeros(32);
  hkdf_sha256({}, ikm, info, with_empty);
  hkdf_sha256(std::vector<uint8_t>(32, 0), ikm, info, with_zeros);
  EXPECT_EQ(with_empty, with_zeros);
}

// RFC 9106 section 5.3: the linked libargon2 is the standard Argon2id v0x13.
TEST(Argon2Vectors, LibraryMatchesRfc9106) {
  std::vector<uint8_t> password(32, 0x01), salt(16, 0x02), secret(8, 0x03), ad(12, 0x04), tag(32);
  // Zero-initialising leaves the allocation callbacks null, so the library uses its own allocator.
  // The context form is needed because the simpler hash functions take neither a secret nor
  // associated data.
  argon2_context context{};
  context.out = tag.data();
  context.outlen = static_cast<uint32_t>(tag.size());
  context.pwd = password.data();
  context.pwdlen = static_cast<uint32_t>(password.size());
  context.salt = salt.data();
  context.saltlen = static_cast<uint32_t>(salt.size());
  context.secret = secret.data();
  context.secretlen = static_cast<uint32_t>(secret.size());
  context.ad = ad.data();
  context.adlen = static_cast<uint32_t>(ad.size());
  context.t_cost = 3;
  // Counted in KiB. Argon2 requires at least 8 per lane, so 32 is the minimum for 4 lanes.
  context.m_cost = 32;
  context.lanes = 4;
  context.threads = 4;
  context.version = ARGON2_VERSION_13;
  ASSERT_EQ(argon2id_ctx(&context), ARGON2_OK);
  EXPECT_EQ(to_hex(tag), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

// Computed once with an independent Argon2id and Ed25519 implementation and
// pinned: every stored identity depends on these parameters.
TEST(Argon2Vectors, CredentialsGiveThePinnedPeerId) {
  // Runs the whole path from name and password to public key. If this fails while the RFC tests
  // pass, look at the parameters or input handling of `derive_identity` rather than at the
  // libraries.
  auto identity = derive_identity("alice", "correct horse battery staple");
  ASSERT_TRUE(identity.ok()) << identity.error().message;
  EXPECT_EQ(identity->peer_id(), "6c8d79014bbf791e1ed456b0968fa632829159d62d66b07169e1daebc7091a75");
}

}  // namespace
}  // namespace quorvale
