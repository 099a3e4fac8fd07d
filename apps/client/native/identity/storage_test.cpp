/*
 * Pins down what the storage functions return and what they leave on disk, using real files in
 * temporary directories. The tests prepare states by hand or through the functions themselves,
 * then compare values, exact error texts and the full set of file names. identity_from gives
 * repeatable identities, with different numbers standing for different keys. Several expected
 * messages are the operating system's own wording, so they depend on the platform.
 */
#include <set>

#include <gtest/gtest.h>

#include "core/hex.hpp"
#include "crypto/test_bytes.hpp"
#include "identity/file_io.hpp"
#include "identity/storage.hpp"
#include "testing/temp_dir.hpp"

namespace quorvale {
namespace {

namespace fs = std::filesystem;
using testing::identity_from;
using testing::TempDir;
using testing::write_file;

// A failed read is recorded but doesn't stop the test; the empty string lets the later checks run
// and fail on their own.
std::string read(const fs::path& file) {
  auto bytes = read_file(file);
  EXPECT_TRUE(bytes.ok()) << file;
  return bytes.ok() ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Comparing the whole set, not single names, also catches leftover staging and temporary files.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

TEST(IdentityFiles, StoredUsernameIsTrimmedAndBlankMeansNone) {
  TempDir dir;
  // No file has been written yet, so this is the missing-file case; the table below covers files
  // that exist.
  EXPECT_FALSE(load_username(dir.path()));
  // The blank rows end at the empty check after trimming. The last row ends earlier: the byte 0xff
  // can't occur in UTF-8, so the text is rejected before it is trimmed.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"alice", "alice"},   {"  alice \n", "alice"}, {"   ", std::nullopt},
      {"\n", std::nullopt}, {"", std::nullopt},      {"al\xff", std::nullopt},
  };
  for (const auto& [content, expected] : cases) {
    write_file(dir.path() / "username.txt", content);
    EXPECT_EQ(load_username(dir.path()), expected) << content;
  }
}

TEST(IdentityFiles, CredentialPairHasExactContentAndVerifies) {
  TempDir dir;
  // None of these three levels exists yet, so saving has to create the whole path.
  fs::path nested = dir.path() / "created" / "on" / "demand";
  Identity identity = identity_from(1);
  ASSERT_TRUE(save_credentials(nested, "alice", identity).ok());
  EXPECT_EQ(names_in(nested), (std::set<std::string>{"username.txt", "identity.verifier"}));
  EXPECT_EQ(read(nested / "username.txt"), "alice");
  std::string verifier = read(nested / "identity.verifier");
  // SHA-256 of 32 bytes of public key, as lowercase hex, no line break.
  EXPECT_EQ(verifier.size(), 64u);
  EXPECT_EQ(verifier.find_first_not_of("0123456789abcdef"), std::string::npos);

  EXPECT_EQ(verify_identity(nested, identity.ed25519_public()).value(), true);
  // Another key is a normal answer of false, not an error.
  EXPECT_EQ(verify_identity(nested, identity_from(2).ed25519_public()).value(), false);

  // A line break added by an editor is tolerated, because the stored text is trimmed before the
  // comparison.
  write_file(nested / "identity.verifier", verifier + "\n");
  EXPECT_EQ(verify_identity(nested, identity.ed25519_public()).value(), true);
  std::string upper = verifier;
  // This only tests anything if the digest has at least one letter from a to f; digits alone would
  // stay unchanged and still match.
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  write_file(nested / "identity.verifier", upper);
  EXPECT_EQ(verify_identity(nested, identity.ed25519_public()).value(), false);

  // With the verifier gone there is nothing to compare with, so the result is an error carrying
  // the system's text.
  fs::remove(nested / "identity.verifier");
  auto missing = verify_identity(nested, identity.ed25519_public());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "No such file or directory");
}

TEST(IdentityFiles, InterruptedPairWriteSettlesToOneConsistentPair) {
  Identity old_identity = identity_from(1), new_identity = identity_from(2);
  TempDir scratch;
  // The function that computes a verifier is local to storage.cpp, so the expected text for the
  // new identity is taken from a real save elsewhere.
  ASSERT_TRUE(save_credentials(scratch.path(), "bob", new_identity).ok());
  const std::string new_verifier = read(scratch.path() / "identity.verifier");

  // Committed (marker written) but only the username was renamed: finished.
  {
    TempDir dir;
    ASSERT_TRUE(save_credentials(dir.path(), "alice", old_identity).ok());
    // The directory now holds the new username beside the old verifier, the mix a reader must
    // never act on.
    write_file(dir.path() / "username.txt", "bob");
    write_file(dir.path() / "identity.verifier.pending", new_verifier);
    write_file(dir.path() / "identity.pending-commit", "");
    // This call does the settling: it moves the pending verifier into place, so the next check
    // already sees the new pair.
    EXPECT_EQ(load_username(dir.path()), "bob");
    EXPECT_EQ(verify_identity(dir.path(), new_identity.ed25519_public()).value(), true);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"username.txt", "identity.verifier"}));
  }
  // Staged but never committed: dropped, the old pair stands.
  {
    TempDir dir;
    ASSERT_TRUE(save_credentials(dir.path(), "alice", old_identity).ok());
    // There is no marker file this time, so both pending files have to be discarded.
    write_file(dir.path() / "username.txt.pending", "bob");
    write_file(dir.path() / "identity.verifier.pending", new_verifier);
    // The verifier is read first here and the username first above, so each reader is shown to
    // settle the pair by itself.
    EXPECT_EQ(verify_identity(dir.path(), old_identity.ed25519_public()).value(), true);
    EXPECT_EQ(load_username(dir.path()), "alice");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"username.txt", "identity.verifier"}));
  }
}

TEST(IdentityFiles, DisplayNameIsKeptExactly) {
  TempDir dir;
  EXPECT_FALSE(load_display_name(dir.path()));
  // Outer spaces, the line break and the non-ASCII letter all have to survive, whereas a username
  // would be trimmed.
  ASSERT_TRUE(save_display_name(dir.path(), " Zoë \n").ok());
  EXPECT_EQ(load_display_name(dir.path()), " Zoë \n");
  // An empty name is a stored value: the file exists with no content and reads back as "", not as
  // none.
  ASSERT_TRUE(save_display_name(dir.path(), "").ok());
  EXPECT_EQ(load_display_name(dir.path()), "");
  // Only the target file remains: no temporary is left behind.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"display_name.txt"}));
}

TEST(IdentityFiles, WritesIntoAnUnusableDirectoryReportTheSystemText) {
  TempDir dir;
  // A regular file stands where a parent directory is needed, so nothing can be created below it.
  write_file(dir.path() / "file", "not a directory");
  auto status = save_display_name(dir.path() / "file" / "data", "name");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message, "Not a directory");
}

TEST(IdentityFiles, PlaintextKeyMigratesToTheEncryptedFile) {
  TempDir dir;
  Identity identity = identity_from(5);
  // The plaintext file holds the raw 32 seed bytes, with no encoding or header.
  std::string seed(reinterpret_cast<const char*>(identity.seed().data()), 32);
  write_file(dir.path() / "identity.key", seed);
  ASSERT_TRUE(plaintext_identity_exists(dir.path()));

  auto migrated = migrate_plaintext_identity(dir.path(), "pw");
  ASSERT_TRUE(migrated.ok()) << migrated.error().message;
  EXPECT_EQ(migrated->peer_id(), identity.peer_id());
  EXPECT_FALSE(plaintext_identity_exists(dir.path()));
  EXPECT_TRUE(encrypted_identity_exists(dir.path()));
  // The encrypted file is 44 bytes longer than the 32-byte seed. A different size means the format
  // has changed and existing files need thought.
  EXPECT_EQ(fs::file_size(dir.path() / "identity.key.enc"), 76u);
  // Migration alone writes no username or verifier; that takes the separate conversion step in
  // migrate_identity.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"identity.key.enc"}));

  auto loaded = load_identity_encrypted(dir.path(), "pw");
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->peer_id(), identity.peer_id());
  // A wrong password and a damaged file give the same message, so callers can't tell the two
  // apart.
  EXPECT_EQ(load_identity_encrypted(dir.path(), "other").error().message, "wrong password or corrupted key file");
  remove_encrypted_identity(dir.path());
  EXPECT_EQ(load_identity_encrypted(dir.path(), "pw").error().message,
            "failed to read key file: No such file or directory");
}

TEST(IdentityFiles, BadPlaintextKeyStaysWhereItIs) {
  TempDir dir;
  EXPECT_EQ(migrate_plaintext_identity(dir.path(), "pw").error().message,
            "failed to read old key: No such file or directory");
  // One byte short, one byte over, and empty. Each round overwrites the same file.
  for (size_t length : {31u, 33u, 0u}) {
    write_file(dir.path() / "identity.key", std::string(length, 'k'));
    EXPECT_EQ(migrate_plaintext_identity(dir.path(), "pw").error().message, "old key file has invalid length");
    // The length is checked before anything is saved or deleted, so a refused key stays available
    // and no encrypted file appears.
    EXPECT_TRUE(plaintext_identity_exists(dir.path()));
    EXPECT_FALSE(encrypted_identity_exists(dir.path()));
  }
}

TEST(IdentityFiles, ClearingRemovesEveryIdentityFileAndNothingElse) {
  TempDir dir;
  clear_all_identity_files(dir.path());  // empty directory: silently fine
  // Covers the five identity files, two staging leftovers and one unrelated database, which has to
  // survive.
  for (const char* name : {"username.txt", "identity.verifier", "display_name.txt", "identity.key.enc", "identity.key",
                           "username.txt.pending", "identity.pending-commit", "quorvale.db"}) {
    write_file(dir.path() / name, "x");
  }
  clear_all_identity_files(dir.path());
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"quorvale.db"}));
}

}  // namespace
}  // namespace quorvale
