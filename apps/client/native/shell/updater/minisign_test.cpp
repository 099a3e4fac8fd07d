/*
 * Tests reading of public keys and checking of signatures, comparing exact error messages as well
 * as outcomes. Most of the input comes from TestSigningKey, which signs content in memory while
 * the same or altered content is written to a temporary directory for verify_minisign to read.
 * Valid signatures, a table of forged or damaged ones and public-key texts have a test each. The
 * last test replaces the test signer with the installed minisign program.
 */
#include "updater/minisign.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "testing/temp_dir.hpp"
#include "updater/minisign_test_signer.hpp"
#include "updater/run_program.hpp"

namespace quorvale::updater {
namespace {

using quorvale::testing::read_file;
using quorvale::testing::TempDir;
using quorvale::testing::write_file;
using testing::SignatureForm;
using testing::TestSigningKey;
using testing::to_base64;

// Spelled out again here instead of shared with minisign.cpp, so a changed message there makes
// these tests fail.
constexpr const char* kOtherKey = "The signature was created with a different key than the one provided";
constexpr const char* kFailed = "The signature verification failed";
constexpr const char* kNotASignature = "The update signature is not a valid minisign signature";

// Swaps the line at `index` of a signature file's text.
std::string with_line(const std::string& text, size_t index, const std::string& line) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    // Expects every line to end in a line break, the last one too, since that is what carries
    // start to the end of the text.
    auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // at() throws on an index past the last line, so a wrong index cannot pass unnoticed.
  lines.at(index) = line;
  std::string joined;
  for (const auto& l : lines) joined += l + "\n";
  return joined;
}

TEST(Minisign, SignaturesOfBothFormsAndEitherWrappingVerify) {
  TempDir dir;
  TestSigningKey signer;
  auto key = parse_minisign_public_key(signer.public_key_file());
  ASSERT_TRUE(key) << key.error().message;
  // At 64 KiB a read this takes five reads, the last one of 44 KiB.
  std::string package(300 * 1024, 'p');  // spans several read chunks
  write_file(dir.path() / "package", package);
  for (auto form : {SignatureForm::Prehashed, SignatureForm::Legacy}) {
    std::string signature = signer.sign(package, form);
    // The signature as it is, as Base64 of the whole text, with blank lines after it and with a
    // line break before it; the last two rely on the trimming in unwrap.
    for (const auto& given : {signature, to_base64(signature), signature + "\n\n", std::string("\r\n") + signature}) {
      auto verified = verify_minisign(*key, given, dir.path() / "package");
      EXPECT_TRUE(verified) << verified.error().message << "\n" << given;
    }
  }
  write_file(dir.path() / "empty", "");
  // An empty package takes its own branch in the legacy form, which has nothing to map, while the
  // prehashed form signs the digest of no bytes.
  EXPECT_TRUE(verify_minisign(*key, signer.sign("", SignatureForm::Legacy), dir.path() / "empty"));
  EXPECT_TRUE(verify_minisign(*key, signer.sign("", SignatureForm::Prehashed), dir.path() / "empty"));
}

TEST(Minisign, EveryForgeryOrDamageIsRefused) {
  TempDir dir;
  TestSigningKey trusted;
  TestSigningKey other;
  TestSigningKey impostor;  // another key claiming the trusted key's id
  // With the same id, its signatures pass the key id comparison and must be stopped by the Ed25519
  // check, hence kFailed below and not kOtherKey.
  impostor.take_key_id_of(trusted);
  auto key = parse_minisign_public_key(trusted.public_key_file());
  ASSERT_TRUE(key);
  const std::string package = "the real package";
  write_file(dir.path() / "package", package);
  std::string good = trusted.sign(package, SignatureForm::Prehashed);
  std::string good_legacy = trusted.sign(package, SignatureForm::Legacy);

  // One refused input: the signature text, the file content it is checked against and the exact
  // message, which shows at which step it was refused.
  struct Case {
    const char* name;
    std::string signature;
    std::string content;
    const char* error;
  };
  // Several entries are well formed up to the one check they aim at. "Ex" plus 72 characters makes
  // the full 74 bytes, so only the algorithm is wrong, and 64 times 'g' has the length of a global
  // signature. The changed trusted comment leaves the package signature valid, so only the global
  // one can catch it. By contrast, 40 Base64 characters give just 30 bytes, and 20000 characters
  // exceed the 8 KiB bound.
  const Case cases[] = {
      {"signed by another key", other.sign(package, SignatureForm::Prehashed), package, kOtherKey},
      {"legacy, signed by another key", other.sign(package, SignatureForm::Legacy), package, kOtherKey},
      {"another key under the trusted id", impostor.sign(package, SignatureForm::Prehashed), package, kFailed},
      {"tampered package", good, "the real packagE", kFailed},
      {"tampered package, legacy", good_legacy, "the real packagE", kFailed},
      {"truncated package", good, "the real", kFailed},
      {"tampered trusted comment", with_line(good, 2, "trusted comment: timestamp:1700000000\tfile:other"), package,
       kFailed},
      {"global signature damaged", with_line(good, 3, to_base64(std::string(64, 'g'))), package, kFailed},
      {"unknown algorithm", with_line(good, 1, to_base64("Ex" + std::string(72, 'a'))), package, kNotASignature},
      {"signature line cut short", with_line(good, 1, good.substr(good.find('\n') + 1, 40)), package, kNotASignature},
      {"no trusted comment", with_line(good, 2, "comment: x"), package, kNotASignature},
      {"three lines", good.substr(0, good.rfind('\n', good.size() - 2) + 1), package, kNotASignature},
      {"not base64", "%%%", package, kNotASignature},
      {"base64 of something else", to_base64("hello"), package, kNotASignature},
      {"empty", "", package, kNotASignature},
      {"huge", std::string(20000, 'A'), package, kNotASignature},
  };
  for (const auto& c : cases) {
    write_file(dir.path() / "checked", c.content);
    auto verified = verify_minisign(*key, c.signature, dir.path() / "checked");
    // Asserts, so that error() below is not read from a success.
    ASSERT_FALSE(verified) << c.name;
    EXPECT_EQ(verified.error().message, c.error) << c.name;
  }
  // The signature itself is good, so the message must come from opening the file.
  EXPECT_EQ(verify_minisign(*key, good, dir.path() / "missing").error().message,
            "The update package could not be read");
}

TEST(Minisign, PublicKeysAreReadAsFileTextOrItsBase64) {
  TestSigningKey signer;
  std::string file = signer.public_key_file();
  ASSERT_TRUE(parse_minisign_public_key(file));
  auto wrapped = to_base64(file);
  ASSERT_TRUE(parse_minisign_public_key(wrapped));
  EXPECT_EQ(parse_minisign_public_key(wrapped)->key, parse_minisign_public_key(file)->key);

  // In order: no text, text that is no key file, the comment line alone, a key line of 41 bytes
  // instead of 42, and one of the right length marked "ED" instead of "Ed".
  for (const std::string& bad : {std::string(), std::string("garbage"), file.substr(0, file.find('\n')),
                                 with_line(file, 1, to_base64("Ed" + std::string(39, 'k'))),
                                 with_line(file, 1, to_base64("ED" + std::string(40, 'k')))}) {
    auto key = parse_minisign_public_key(bad);
    ASSERT_FALSE(key) << bad;
    EXPECT_EQ(key.error().message, "The update public key is not a valid minisign public key");
  }
}

// Signatures made by the minisign tool itself, both forms.
TEST(Minisign, SignaturesFromTheMinisignToolVerify) {
  const std::string tool = "/usr/bin/minisign";
  if (access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "minisign is not installed";
  TempDir dir;
  auto pub = (dir.path() / "minisign.pub").string();
  auto sec = (dir.path() / "minisign.key").string();
  auto package = (dir.path() / "package").string();
  // -G creates a key pair and -W leaves the secret key without a password, so the tool does not
  // stop to ask for one.
  ASSERT_EQ(run_program({tool, "-G", "-W", "-p", pub, "-s", sec}), 0);
  write_file(package, std::string(100 * 1024, 'q'));
  auto key = parse_minisign_public_key(read_file(pub));
  ASSERT_TRUE(key) << key.error().message;
  for (bool legacy : {false, true}) {
    std::vector<std::string> sign = {tool, "-S", "-s", sec, "-m", package, "-t", "quorvale 0.5.0"};
    // -l asks for the legacy form; without it the tool signs the hash.
    if (legacy) sign.push_back("-l");
    ASSERT_EQ(run_program(sign), 0);
    // The tool writes its signature next to the package, and the second round replaces the first
    // one's, so it is read again each time.
    std::string signature = read_file(package + ".minisig");
    auto verified = verify_minisign(*key, signature, package);
    EXPECT_TRUE(verified) << verified.error().message;
    // One byte added at the end has to break both forms: the hash in one, the mapped bytes in the
    // other.
    write_file(dir.path() / "tampered", std::string(100 * 1024, 'q') + "!");
    EXPECT_EQ(verify_minisign(*key, signature, dir.path() / "tampered").error().message, kFailed);
  }
}

}  // namespace
}  // namespace quorvale::updater
