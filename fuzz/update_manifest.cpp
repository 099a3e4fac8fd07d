// What the release server and a package's signature hand the updater: the
// release manifest with its versions, minisign public keys and signatures
// checked against a real package file. The first byte picks the parser.
// Accepted manifests hold what they promise, version order is consistent,
// and no changed signature verifies.
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "updater/minisign.hpp"
#include "updater/release_manifest.hpp"
#include "updater/semantic_version.hpp"

namespace quorvale::updater {
namespace {

namespace fs = std::filesystem;
using fuzz::check;

// A key made for these inputs alone, the package it signed, and the signature
// file minisign wrote for it (also among the seeds).
constexpr std::string_view kPublicKey =
    "untrusted comment: minisign public key 4661DB75A144F229\n"
    "RWQp8kShddthRr5U02fescNva7M6RSTeF8Q5GaMXugcyMAcgoxWhZBbW\n";
constexpr std::string_view kPackage = "quorvale package bytes\n";
constexpr std::string_view kSignature =
    "untrusted comment: signature from minisign secret key\n"
    "RUQp8kShddthRtYcCyCvfCdP+/5BZ4y2BPZ3EaUbT3ElZhCq5J0emd1LXs2ydr5PjfWHIvJVF1jUobbzk7WuaNqPWglOEd5JrQ8=\n"
    "trusted comment: quorvale 1.2.3\n"
    "OYM0iG+HAEPd3qCJM783iuFcj4dax8JRaj4zBlI9n1MnRvgmNxlOpOkRH96Dp1ZvkvH5XifHjXO1f+PXg41XBw==\n";

struct Fixture {
  MinisignPublicKey key;
  fs::path package;
};

Fixture& fixture() {
  static Fixture* made = [] {
    auto* f = new Fixture;
    auto key = parse_minisign_public_key(kPublicKey);
    check(key.ok(), "the fixed public key parses");
    f->key = *key;
    char pattern[] = "/tmp/quorvale-fuzz-XXXXXX";
    check(mkdtemp(pattern) != nullptr, "a scratch folder is made");
    f->package = fs::path(pattern) / "package";
    std::ofstream(f->package, std::ios::binary) << kPackage;
    check(verify_minisign(f->key, kSignature, f->package).ok(), "the fixed signature verifies");
    std::atexit([] { fs::remove_all(fixture().package.parent_path()); });
    return f;
  }();
  return *made;
}

void check_manifest(std::string_view text) {
  auto manifest = parse_release_manifest(text);
  if (!manifest) {
    check(manifest.error().message == "Could not fetch a valid release JSON from the remote",
          "a refused manifest gets the one sentence");
    return;
  }
  check(text.size() <= kMaxManifestBytes, "an accepted manifest is within its bound");
  auto version = parse_semantic_version(manifest->version_text);
  check(version && *version == manifest->version, "an accepted manifest's version is its text's");
  for (const auto& [platform, release] : manifest->platforms) {
    check(release.url.rfind("https://", 0) == 0 || release.url.rfind("http://", 0) == 0,
          "a platform's package is fetched over http(s)");
    check(!release.signature.empty(), "a platform's package has a signature");
  }
}

// Two versions separated by a newline: their order is one order.
void check_versions(std::string_view text) {
  auto split = text.find('\n');
  auto first = parse_semantic_version(text.substr(0, split));
  if (!first) return;
  check(*first == *first, "a version equals itself");
  if (split == std::string_view::npos) return;
  auto second = parse_semantic_version(text.substr(split + 1));
  if (!second) return;
  auto forward = *first <=> *second;
  auto backward = *second <=> *first;
  check((forward < 0) == (backward > 0) && (forward == 0) == (backward == 0), "version order is antisymmetric");
}

// The signature file itself, or the Base64 of it as release settings carry it.
std::string signature_file_text(std::string_view text) {
  if (text.rfind("untrusted comment:", 0) == 0) return std::string(text);
  std::string out(text.size(), '\0');
  size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \r\n",
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return {};
  }
  out.resize(length);
  return out;
}

void check_signature(std::string_view text) {
  Fixture& f = fixture();
  (void)parse_minisign_public_key(text);
  if (!verify_minisign(f.key, text, f.package)) return;
  // The global signature covers the trusted comment: only the comments
  // signed (the seeds' two signatures) can pass.
  bool signed_comment = false;
  const std::string file = signature_file_text(text);
  std::string_view rest = file;
  while (!rest.empty()) {
    auto line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    if (line.ends_with('\r')) line.remove_suffix(1);
    signed_comment =
        signed_comment || line == "trusted comment: quorvale 1.2.3" || line == "trusted comment: quorvale legacy";
  }
  check(signed_comment, "a verified signature carries a trusted comment that was signed");
}

}  // namespace
}  // namespace quorvale::updater

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvale::updater;
  if (size == 0) return -1;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: check_manifest(text); break;
    case 1: check_versions(text); break;
    default: check_signature(text); break;
  }
  return 0;
}
