/*
 * Checks update packages against minisign signatures using libsodium. Key and signature texts take
 * the same path: unwrap removes an optional Base64 layer, lines_of splits the text, and
 * decode_base64 turns the data lines into bytes whose exact count is then checked. verify_minisign
 * goes on from the cheap checks to the costly ones: format, algorithm, key id, the signature over
 * the package and finally the global signature over the trusted comment. No state is kept between
 * calls.
 */
#include "updater/minisign.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <sodium.h>

#include "core/panic.hpp"
#include "core/text.hpp"

namespace quorvale::updater {
namespace {

constexpr const char* kBadKey = "The update public key is not a valid minisign public key";
constexpr const char* kBadSignature = "The update signature is not a valid minisign signature";
constexpr const char* kOtherKey = "The signature was created with a different key than the one provided";
constexpr const char* kFailed = "The signature verification failed";
constexpr const char* kUnreadable = "The update package could not be read";

// Signature files are four short lines; minisign keeps trusted comments
// under 1 KiB. Anything much longer is not one of ours.
constexpr size_t kMaxSignatureText = 8 * 1024;
constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr size_t kReadChunk = 64 * 1024;

void init_sodium() {
  if (sodium_init() < 0) panic("libsodium failed to initialise");
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text, size_t max_bytes) {
  // libsodium must not be handed the null buffer of an empty vector.
  if (text.empty()) return std::vector<std::uint8_t>();
  std::vector<std::uint8_t> bytes(max_bytes);
  size_t length = 0;
  const char* end = nullptr;
  // When given an end pointer, libsodium reports success even if it stopped at an invalid
  // character, so the end must also match the end of the text. Output larger than max_bytes fails
  // as well.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

// The file's text as given, or decoded when it came as Base64 of itself.
std::optional<std::string> unwrap(std::string_view text) {
  // The bound applies to the text as it came, before trimming or decoding, so the work done on
  // oversized input stays small.
  if (text.size() > kMaxSignatureText) return std::nullopt;
  text = trim(text);
  if (text.starts_with(kUntrusted)) return std::string(text);
  // Decoded Base64 is shorter than its text, so the text's own size is always enough room.
  auto decoded = decode_base64(text, text.size());
  if (!decoded) return std::nullopt;
  std::string inner(decoded->begin(), decoded->end());
  if (!inner.starts_with(kUntrusted)) return std::nullopt;
  return inner;
}

// Splits at line breaks, accepting both \n and \r\n, and drops empty lines at the end but not
// those in between: "a\r\nb\n\n" gives "a" and "b". The views point into the caller's text, which
// has to outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The decoded parts of a signature file. The fixed array sizes match the counts parse_signature
// checks before it copies.
struct SignatureFile {
  std::array<std::uint8_t, 2> algorithm{};
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

std::optional<SignatureFile> parse_signature(std::string_view text) {
  auto unwrapped = unwrap(text);
  if (!unwrapped) return std::nullopt;
  auto lines = lines_of(*unwrapped);
  // The first line needs no check here, as unwrap has already required its prefix.
  if (lines.size() != 4 || !lines[2].starts_with(kTrusted)) return std::nullopt;
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature, which is where the copy offsets
  // 0, 2 and 10 below come from.
  auto body = decode_base64(lines[1], 74);
  auto global = decode_base64(lines[3], 64);
  if (!body || body->size() != 74 || !global || global->size() != 64) return std::nullopt;
  SignatureFile parsed;
  std::copy_n(body->begin(), 2, parsed.algorithm.begin());
  std::copy_n(body->begin() + 2, 8, parsed.key_id.begin());
  std::copy_n(body->begin() + 10, 64, parsed.signature.begin());
  // Copied into a string of its own, because the line is a view into unwrapped, which ends with
  // this function.
  parsed.trusted_comment = lines[2].substr(kTrusted.size());
  std::copy(global->begin(), global->end(), parsed.global_signature.begin());
  return parsed;
}

// A read-only view of a whole file, for the legacy form that signs the bytes
// themselves: mapped, so a large package is never copied into memory.
class MappedFile {
 public:
  explicit MappedFile(const std::filesystem::path& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
      size_ = static_cast<size_t>(info.st_size);
      // mmap rejects a length of 0, so an empty file counts as readable with no mapping behind it;
      // data() is then null and size() 0.
      if (size_ == 0) {
        ok_ = true;
      } else if (void* data = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0); data != MAP_FAILED) {
        data_ = data;
        ok_ = true;
      }
    }
    // The mapping stays valid after its descriptor is closed.
    close(fd);
  }
  ~MappedFile() {
    if (data_) munmap(data_, size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  bool ok() const { return ok_; }
  const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(data_); }
  size_t size() const { return size_; }

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
  bool ok_ = false;
};

// Hashes the file in pieces of 64 KiB, so memory use does not grow with the package. The digest
// length of 64 passed to init has to match the one passed to final.
std::optional<std::array<std::uint8_t, 64>> blake2b_of_file(const std::filesystem::path& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, 64);
  std::vector<std::uint8_t> buffer(kReadChunk);
  ssize_t n = 0;
  while ((n = read(fd, buffer.data(), buffer.size())) > 0) {
    crypto_generichash_update(&state, buffer.data(), static_cast<unsigned long long>(n));
  }
  close(fd);
  // The loop ends on 0 at the end of the file and on a negative count after an error; only the
  // first may yield a digest, or a half-read file would be hashed as if it were whole.
  if (n < 0) return std::nullopt;
  std::array<std::uint8_t, 64> digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  return digest;
}

bool verify_ed25519(const MinisignPublicKey& key, const std::array<std::uint8_t, 64>& signature,
                    std::span<const std::uint8_t> message) {
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.key.data()) == 0;
}

// The signature over the package, in whichever form it was made.
Status verify_package(const MinisignPublicKey& key, const SignatureFile& signature, const std::filesystem::path& file,
                      bool prehashed) {
  if (prehashed) {
    auto digest = blake2b_of_file(file);
    if (!digest) return fail(kUnreadable);
    // For this form the signed message is the 64-byte digest itself, not the package.
    return verify_ed25519(key, signature.signature, *digest) ? Status() : fail(kFailed);
  }
  MappedFile mapped(file);
  if (!mapped.ok()) return fail(kUnreadable);
  return verify_ed25519(key, signature.signature, {mapped.data(), mapped.size()}) ? Status() : fail(kFailed);
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  auto unwrapped = unwrap(text);
  if (!unwrapped) return fail(kBadKey);
  auto lines = lines_of(*unwrapped);
  if (lines.size() != 2) return fail(kBadKey);
  auto body = decode_base64(lines[1], 42);
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of key. The size is tested first so that the
  // two indexed reads stay in range. Only "Ed" is accepted here; "ED" marks a prehashed signature,
  // not a key.
  if (!body || body->size() != 42 || (*body)[0] != 'E' || (*body)[1] != 'd') return fail(kBadKey);
  MinisignPublicKey key;
  std::copy_n(body->begin() + 2, 8, key.key_id.begin());
  std::copy_n(body->begin() + 10, 32, key.key.begin());
  return key;
}

Status verify_minisign(const MinisignPublicKey& key, std::string_view signature_text,
                       const std::filesystem::path& file) {
  init_sodium();
  auto signature = parse_signature(signature_text);
  if (!signature) return fail(kBadSignature);
  bool prehashed = signature->algorithm == std::array<std::uint8_t, 2>{'E', 'D'};
  bool legacy = signature->algorithm == std::array<std::uint8_t, 2>{'E', 'd'};
  if (!prehashed && !legacy) return fail(kBadSignature);
  // The id is only a label that anyone can copy, so a match proves nothing. It serves to give a
  // clearer error than the failed verification that would follow.
  if (signature->key_id != key.key_id) return fail(kOtherKey);
  if (auto package = verify_package(key, *signature, file, prehashed); !package) return package;
  // The trusted comment is signed together with the package's signature, so
  // it cannot be swapped onto another package's signature.
  std::vector<std::uint8_t> signed_comment(signature->signature.begin(), signature->signature.end());
  // The signed message is the 64 raw signature bytes followed by the comment without its "trusted
  // comment: " prefix and line ending. Any change to that order or content makes valid files fail.
  signed_comment.insert(signed_comment.end(), signature->trusted_comment.begin(), signature->trusted_comment.end());
  if (!verify_ed25519(key, signature->global_signature, signed_comment)) return fail(kFailed);
  return {};
}

}  // namespace quorvale::updater
