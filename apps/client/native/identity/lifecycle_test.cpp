// The identity lifecycle as a caller outside the process sees it, through
// the real `quorvale --stdio`.
#include <map>

#include <gtest/gtest.h>

#include "core/hex.hpp"
#include "identity/credential.hpp"
#include "testing/stdio_host.hpp"
#include "testing/temp_dir.hpp"

namespace quorvale {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::write_file;

// One host process on a data directory; keeps every answer so tests can
// check that no secret ever leaves the process.
class Session {
 public:
  explicit Session(const fs::path& dir) : host_(dir) {}

  // Records the answer before checking it, so unexpected ones reach the transcript too. An error
  // answer also returns null, which makes the check here what tells it apart from a command that
  // succeeds with null.
  json ok(const std::string& command, const json& args = json::object()) {
    json answer = host_.request(command, args);
    transcript_ += answer.dump() + "\n";
    EXPECT_TRUE(answer.contains("ok")) << command << ": " << answer.dump();
    return answer.value("ok", json());
  }
  // The counterpart for calls that must fail: an unexpected success fails the test and returns an
  // empty string.
  std::string error(const std::string& command, const json& args = json::object()) {
    json answer = host_.request(command, args);
    transcript_ += answer.dump() + "\n";
    EXPECT_TRUE(answer.contains("error")) << command << ": " << answer.dump();
    return answer.value("error", std::string());
  }
  // Answers plus everything the process wrote to its error stream.
  std::string everything_said() {
    // Ends the host before its error stream is read, so call this after the last request.
    host_.finish();
    return transcript_ + host_.stderr_text();
  }

 private:
  testing::StdioHost host_;
  std::string transcript_;
};

json credentials(const std::string& username, const std::string& password, const std::string& display_name = "") {
  return {{"username", username}, {"password", password}, {"displayName", display_name}};
}

json unlock(const std::string& password, std::optional<std::string> username = std::nullopt) {
  json args = {{"password", password}};
  // An absent username is sent as an explicit null, which asks the host to use what it has stored.
  args["username"] = username ? json(*username) : json(nullptr);
  return args;
}

// The seed of a derived identity, written as the oldest plaintext key file.
void write_plaintext_key(const fs::path& dir, const Identity& identity) {
  // The length is given explicitly because the raw seed may contain zero bytes, which would end a
  // C string early.
  write_file(dir / "identity.key", std::string(reinterpret_cast<const char*>(identity.seed().data()), 32));
}

// Argon2id is slow on purpose: derive each identity the tests need once.
const Identity& derived(const std::string& username, const std::string& password) {
  // Shared by the tests in this process. References handed out stay valid as entries are added,
  // because std::map does not move its nodes.
  static std::map<std::pair<std::string, std::string>, Identity> cache;
  auto key = std::make_pair(username, password);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  return cache.emplace(key, derive_identity(username, password).value()).first->second;
}

// Walks through setup, reset and a second setup. The peer id must come back unchanged, since it
// follows from the username and password alone.
TEST(IdentityLifecycle, SetupResetSetupGivesTheSameKey) {
  testing::TempDir dir;
  Session s(dir.path());
  EXPECT_EQ(s.ok("has_identity"), false);
  EXPECT_EQ(s.ok("is_unlocked"), false);
  EXPECT_EQ(s.ok("setup_identity", credentials("alice", "pw-alice", "Alice A.")), nullptr);
  EXPECT_EQ(s.ok("is_unlocked"), true);
  EXPECT_EQ(s.ok("has_identity"), true);
  EXPECT_EQ(s.ok("has_stored_username"), true);

  json info = s.ok("get_identity_info");
  const std::string peer_id = derived("alice", "pw-alice").peer_id();
  // The fingerprint is the tail of the peer id: 64 hex digits from position 58 leave the last six.
  EXPECT_EQ(info, (json{{"public_key", peer_id}, {"fingerprint", peer_id.substr(58)}, {"display_name", "Alice A."}}));

  EXPECT_EQ(s.ok("reset_identity"), nullptr);
  EXPECT_EQ(s.ok("has_identity"), false);
  EXPECT_EQ(s.ok("is_unlocked"), false);
  EXPECT_EQ(s.error("get_identity_info"), "No identity loaded");
  EXPECT_EQ(s.ok("reset_identity"), nullptr);  // also while locked

  // A different display name this time, to show that it plays no part in the key.
  s.ok("setup_identity", credentials("alice", "pw-alice", "Alice again"));
  EXPECT_EQ(s.ok("get_identity_info")["public_key"], peer_id);

  // A missing display name file is reported as null, not as an error, and the next update writes a
  // name again.
  fs::remove(dir.path() / "display_name.txt");
  EXPECT_EQ(s.ok("get_identity_info")["display_name"], nullptr);
  s.ok("update_display_name", {{"displayName", "Renamed"}});
  EXPECT_EQ(s.ok("get_identity_info")["display_name"], "Renamed");
}

TEST(IdentityLifecycle, UnlockFromTheStoredUsername) {
  testing::TempDir dir;
  {
    // The inner block ends this session, so the one below starts locked with nothing but the files
    // to go by.
    Session s(dir.path());
    s.ok("setup_identity", credentials("alice", "pw-alice", "Alice"));
  }
  Session s(dir.path());
  EXPECT_EQ(s.ok("is_unlocked"), false);
  EXPECT_EQ(s.error("unlock_identity", unlock("wrong")), "Wrong password");
  // The password is right, but the capital letter changes the salt and so the derived key. The
  // verifier cannot tell which of the two was wrong, hence the same sentence.
  EXPECT_EQ(s.error("unlock_identity", unlock("pw-alice", "Alice")), "Wrong password");
  EXPECT_EQ(s.ok("is_unlocked"), false);
  EXPECT_EQ(s.ok("unlock_identity", unlock("pw-alice")), nullptr);
  EXPECT_EQ(s.ok("unlock_identity", {{"password", "pw-alice"}, {"username", "alice"}}), nullptr);
  EXPECT_EQ(s.ok("get_identity_info")["public_key"], derived("alice", "pw-alice").peer_id());

  // The key matches the verifier but the stored name is another one.
  write_file(dir.path() / "username.txt", "alicia");
  // These credentials derive the right key and pass the verifier, so the error has to come from
  // comparing the given name with the stored one.
  EXPECT_EQ(s.error("unlock_identity", unlock("pw-alice", "alice")), "Wrong username");

  // Restores the name first, so that the missing verifier is the one thing wrong and its read
  // error comes through.
  write_file(dir.path() / "username.txt", "alice");
  fs::remove(dir.path() / "identity.verifier");
  EXPECT_EQ(s.error("unlock_identity", unlock("pw-alice")), "No such file or directory");
  // A failure leaves the held identity as it was.
  EXPECT_EQ(s.ok("is_unlocked"), true);
}

// Covers an empty directory, then one with just a plaintext key. Such a key counts as an identity,
// yet unlocking refuses it until it is migrated.
TEST(IdentityLifecycle, WithoutAnyIdentityThereIsNothingToUnlock) {
  testing::TempDir dir;
  Session s(dir.path());
  EXPECT_EQ(s.error("unlock_identity", unlock("pw")), "No identity found");
  EXPECT_EQ(s.error("migrate_identity", unlock("pw")), "failed to read old key: No such file or directory");
  // A plaintext key alone must be migrated, not unlocked.
  write_plaintext_key(dir.path(), derived("carol", "pw-carol"));
  EXPECT_EQ(s.ok("needs_migration"), true);
  EXPECT_EQ(s.ok("has_identity"), true);
  EXPECT_EQ(s.ok("has_stored_username"), false);
  EXPECT_EQ(s.error("unlock_identity", unlock("pw")), "No identity found");

  // One byte longer than a seed. The refusal must leave the file in place, since it may be the
  // sole copy of the key.
  write_file(dir.path() / "identity.key", std::string(33, 'k'));
  EXPECT_EQ(s.error("migrate_identity", unlock("pw")), "old key file has invalid length");
  EXPECT_TRUE(fs::exists(dir.path() / "identity.key"));
}

// Follows one key through its three stored forms: plaintext file, encrypted file, then username
// with verifier. The public key has to stay the same throughout.
TEST(IdentityLifecycle, PlaintextKeyMigratesThenUnlocksFromTheEncryptedFile) {
  testing::TempDir dir;
  const Identity& carol = derived("carol", "pw-carol");
  write_plaintext_key(dir.path(), carol);
  Session s(dir.path());
  // With no username there is nothing to derive the key from, so the seed itself is sealed under
  // the password.
  EXPECT_EQ(s.ok("migrate_identity", unlock("pw-carol")), nullptr);
  EXPECT_FALSE(fs::exists(dir.path() / "identity.key"));
  EXPECT_TRUE(fs::exists(dir.path() / "identity.key.enc"));
  EXPECT_EQ(s.ok("needs_migration"), false);
  EXPECT_EQ(s.ok("has_identity"), true);
  EXPECT_EQ(s.ok("get_identity_info")["public_key"], carol.peer_id());

  // The sentence is decrypt_key's own, unlike the "Wrong password" given when a verifier is
  // checked.
  EXPECT_EQ(s.error("unlock_identity", unlock("pw-wrong")), "wrong password or corrupted key file");
  EXPECT_EQ(s.ok("unlock_identity", unlock("pw-carol")), nullptr);

  // A username that derives another key: unlocked, nothing rewritten.
  EXPECT_EQ(s.ok("unlock_identity", unlock("pw-carol", "someone")), nullptr);
  // The encrypted file must stay: "someone" derives a different key, so dropping the file would
  // lose carol's seed.
  EXPECT_TRUE(fs::exists(dir.path() / "identity.key.enc"));
  EXPECT_FALSE(fs::exists(dir.path() / "username.txt"));
  EXPECT_EQ(s.ok("get_identity_info")["public_key"], carol.peer_id());

  // The right username moves the identity to the current form.
  EXPECT_EQ(s.ok("unlock_identity", unlock("pw-carol", "carol")), nullptr);
  // The name and password now reproduce the seed, so the sealed copy can go. The unlock without a
  // username below then depends on the stored name.
  EXPECT_FALSE(fs::exists(dir.path() / "identity.key.enc"));
  EXPECT_EQ(s.ok("has_stored_username"), true);
  EXPECT_EQ(s.ok("unlock_identity", unlock("pw-carol")), nullptr);
  EXPECT_EQ(s.ok("get_identity_info")["public_key"], carol.peer_id());
}

// Same starting file as the test before, but the username comes with the migration. It derives the
// very key in the file, so no encrypted file is left behind.
TEST(IdentityLifecycle, MigrationWithTheDerivingUsernameGoesStraightToTheCurrentForm) {
  testing::TempDir dir;
  const Identity& carol = derived("carol", "pw-carol");
  write_plaintext_key(dir.path(), carol);
  Session s(dir.path());
  EXPECT_EQ(s.ok("migrate_identity", unlock("pw-carol", "carol")), nullptr);
  EXPECT_FALSE(fs::exists(dir.path() / "identity.key"));
  EXPECT_FALSE(fs::exists(dir.path() / "identity.key.enc"));
  EXPECT_EQ(s.ok("has_stored_username"), true);
  EXPECT_EQ(s.ok("get_identity_info")["public_key"], carol.peer_id());
}

// Rotates to new credentials and checks that the old key signed the new one. A second session then
// shows that the files on disk changed along with the identity in memory.
TEST(IdentityLifecycle, RotationIsVouchedForByTheOldKey) {
  testing::TempDir dir;
  const std::string old_id = derived("alice", "pw-alice").peer_id();
  const std::string new_id = derived("alice2", "pw-new").peer_id();
  {
    Session s(dir.path());
    json rotate = {{"currentPassword", "pw-alice"}, {"newUsername", "alice2"}, {"newPassword", "pw-new"}};
    // Nothing is unlocked yet, so there is no old key to sign with.
    EXPECT_EQ(s.error("rotate_identity", rotate), "Not unlocked");
    s.ok("setup_identity", credentials("alice", "pw-alice", "Alice"));
    json old_info = s.ok("get_identity_info");

    json wrong = rotate;
    wrong["currentPassword"] = "nope";
    EXPECT_EQ(s.error("rotate_identity", wrong), "Wrong password");
    // A refused rotation must leave the old identity loaded.
    EXPECT_EQ(s.ok("get_identity_info")["public_key"], old_id);

    json result = s.ok("rotate_identity", rotate);
    EXPECT_EQ(result["old_public_key"], old_id);
    EXPECT_EQ(result["new_public_key"], new_id);
    // An Ed25519 signature is 64 bytes, so 128 hex digits.
    ASSERT_EQ(result["signature"].get<std::string>().size(), 128u);
    // The new peer id stands where an X25519 key is expected. A true answer means that the old
    // key's signature covers the new key in the form this command checks.
    EXPECT_EQ(
        s.ok("verify_key_exchange",
             {{"senderEd25519PubHex", old_id}, {"x25519PublicHex", new_id}, {"signatureHex", result["signature"]}}),
        true);

    json info = s.ok("get_identity_info");
    EXPECT_EQ(info["public_key"], new_id);
    // The display name belongs to the user rather than the key, so it outlives the rotation while
    // the fingerprint changes.
    EXPECT_EQ(info["display_name"], "Alice");
    EXPECT_NE(info["fingerprint"], old_info["fingerprint"]);
  }
  Session s(dir.path());
  // The old name and password still derive the old key, but the stored verifier now belongs to the
  // new one.
  EXPECT_EQ(s.error("unlock_identity", unlock("pw-alice", "alice")), "Wrong password");
  EXPECT_EQ(s.ok("unlock_identity", unlock("pw-new", "alice2")), nullptr);
  EXPECT_EQ(s.ok("get_identity_info")["public_key"], new_id);

  // With the files gone there is nothing left to prove the password against.
  fs::remove(dir.path() / "username.txt");
  // The session is still unlocked here, which shows that a loaded identity alone is not enough to
  // rotate.
  EXPECT_EQ(s.error("rotate_identity", {{"currentPassword", "pw-new"}, {"newUsername", "x"}, {"newPassword", "y"}}),
            "No identity to rotate");
}

// Starts from an encrypted file with no stored username, so the current password is proved by
// opening that file.
TEST(IdentityLifecycle, RotationFromTheEncryptedFileChecksItsPassword) {
  testing::TempDir dir;
  write_plaintext_key(dir.path(), derived("carol", "pw-carol"));
  Session s(dir.path());
  s.ok("migrate_identity", unlock("pw-carol"));
  EXPECT_EQ(s.error("rotate_identity", {{"currentPassword", "bad"}, {"newUsername", "x"}, {"newPassword", "y"}}),
            "wrong password or corrupted key file");
  json result =
      s.ok("rotate_identity", {{"currentPassword", "pw-carol"}, {"newUsername", "alice"}, {"newPassword", "pw-alice"}});
  // The new key comes from the new credentials, not from the migrated seed.
  EXPECT_EQ(result["new_public_key"], derived("alice", "pw-alice").peer_id());
  // Rotation also moves the user to the username form; a leftover encrypted file would still hold
  // the old seed.
  EXPECT_FALSE(fs::exists(dir.path() / "identity.key.enc"));
  EXPECT_EQ(s.ok("has_stored_username"), true);
}

// Puts bad content, and then directories, where the files belong, and checks the sentence for each
// failure.
TEST(IdentityLifecycle, DamagedFilesAnswerWithTheirSentences) {
  testing::TempDir dir;
  Session s(dir.path());
  const fs::path key_file = dir.path() / "identity.key.enc";
  struct Case {
    std::string blob;
    const char* error;
  };
  // 27 bytes are one short of the header, 28 leave no room for a tag, and 76 is the right size but
  // does not authenticate.
  const Case cases[] = {
      {std::string(27, 'x'), "encrypted key blob too short"},
      {std::string(28, 'x'), "wrong password or corrupted key file"},
      {std::string(76, 'x'), "wrong password or corrupted key file"},
  };
  for (const auto& c : cases) {
    write_file(key_file, c.blob);
    EXPECT_EQ(s.error("unlock_identity", unlock("pw")), c.error);
  }
  fs::remove(key_file);
  // A directory can be opened for reading, so the failure comes from the read and carries the
  // system's text.
  fs::create_directory(key_file);
  EXPECT_EQ(s.error("unlock_identity", unlock("pw")), "failed to read key file: Is a directory");
  fs::remove(key_file);

  // A write that fails part-way: earlier files stay, nothing is unlocked.
  fs::create_directory(dir.path() / "display_name.txt");
  // Setup stores the username before it reaches the blocked display name, which is why
  // has_stored_username is true below while nothing is unlocked.
  EXPECT_EQ(s.error("setup_identity", credentials("alice", "pw-alice", "Alice")), "Is a directory");
  EXPECT_EQ(s.ok("is_unlocked"), false);
  EXPECT_EQ(s.ok("has_stored_username"), true);
}

// Runs commands that handle secrets, failing ones included because error texts could quote their
// input, and then searches all the output for those secrets.
TEST(IdentityLifecycle, NoSecretIsEverSaid) {
  testing::TempDir dir;
  // Distinctive strings, so that a match in the output cannot be a coincidence.
  const std::vector<std::string> passwords = {"s3cret-alpha", "s3cret-beta", "s3cret-gamma"};
  Session s(dir.path());
  s.ok("setup_identity", credentials("dora", passwords[0], "Dora"));
  s.error("unlock_identity", unlock(passwords[1]));
  s.error("unlock_identity", unlock(passwords[1], "dora2"));
  s.ok("encrypt_at_rest", {{"plaintextHex", "00"}});
  // 64 hex digits are 32 bytes: valid hex, so the command gets past decoding and fails at
  // decryption.
  s.error("decrypt_at_rest", {{"ciphertextHex", std::string(64, '0')}});
  s.error("rotate_identity", {{"currentPassword", passwords[1]}, {"newUsername", "d"}, {"newPassword", passwords[2]}});
  s.ok("rotate_identity", {{"currentPassword", passwords[0]}, {"newUsername", "dora2"}, {"newPassword", passwords[2]}});
  // Taken after the last command, because it shuts the host down.
  std::string said = s.everything_said();

  const Identity& dora = derived("dora", passwords[0]);
  const Identity& dora2 = derived("dora2", passwords[2]);
  // Seven strings in the end: three passwords, then the hex seed and hex X25519 secret of both
  // identities. The secrets are searched for in hex, the form in which the commands return bytes.
  std::vector<std::string> secrets = passwords;
  for (const Identity* identity : {&dora, &dora2}) {
    secrets.push_back(to_hex(identity->seed().bytes()));
    secrets.push_back(to_hex(identity->x25519_secret().bytes()));
  }
  for (const auto& secret : secrets) EXPECT_EQ(said.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace quorvale
