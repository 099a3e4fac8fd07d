/*
 * Turns the relay command-line options into a TurnConfig, checking each value before it is stored.
 * parse_turn_option handles one option at a time, so whether secret and addresses are both present
 * is left to check_turn_config, to be called after the last option. Secrets from a file are wiped
 * from the temporary buffers they pass through.
 */
#include "turn_options.hpp"

#include <sodium.h>

#include <charconv>
#include <fstream>

namespace quorvale::signal {
namespace {

constexpr std::size_t kMaxSecretBytes = 1024;
constexpr std::size_t kMaxTurnUrls = 8;
constexpr std::size_t kMaxUrlLength = 256;
// Shorter and a link that starts just before expiry could not finish
// gathering; longer and a leaked credential stays useful for over a week.
constexpr int kMinTtlSeconds = 60;
constexpr int kMaxTtlSeconds = 7 * 86400;

bool is_turn_url(std::string_view url) {
  // The bare scheme "turns:" is 6 characters and fails; "turns:a" and "turn:ab" are the shortest
  // that pass.
  return url.size() > 6 && url.size() <= kMaxUrlLength && (url.starts_with("turn:") || url.starts_with("turns:")) &&
         url.find_first_of(" \t\r\n,") == std::string_view::npos;
}

// Appends to what earlier uses of the option added, and the cap of 8 counts them all. An empty
// entry fails, so "turn:ab," is refused for its trailing comma.
Status add_turn_urls(TurnConfig& turn, std::string_view list) {
  while (true) {
    auto comma = list.find(',');
    auto url = list.substr(0, comma);
    if (!is_turn_url(url)) return fail("invalid value for --turn-url: expected turn: or turns: addresses");
    if (turn.urls.size() == kMaxTurnUrls) return fail("invalid value for --turn-url: at most 8 addresses");
    turn.urls.emplace_back(url);
    if (comma == std::string_view::npos) return {};
    list.remove_prefix(comma + 1);
  }
}

Status set_secret(TurnConfig& turn, std::string_view secret, std::string_view option) {
  if (secret.empty() || secret.size() > kMaxSecretBytes) {
    return fail("invalid value for " + std::string(option) + ": 1 to 1024 bytes expected");
  }
  turn.secret = secret;
  return {};
}

}  // namespace

Result<std::string> read_turn_secret_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read turn secret file: " + path);
  // Room for the longest secret plus "\r\n". A longer line comes back with 1025 or 1026 bytes,
  // which set_secret refuses instead of using a truncated secret.
  std::string text(kMaxSecretBytes + 2, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  auto line = text.substr(0, text.find_first_of("\r\n"));
  sodium_memzero(text.data(), text.size());
  return line;
}

std::optional<Status> parse_turn_option(TurnConfig& turn, std::string_view option, std::string_view value) {
  if (option == "--turn-secret") return set_secret(turn, value, option);
  if (option == "--turn-secret-file") {
    auto secret = read_turn_secret_file(std::string(value));
    if (!secret) return Status(secret.take_error());
    auto set = set_secret(turn, *secret, option);
    // set_secret has made its own copy by now, so this one can be wiped.
    sodium_memzero(secret->data(), secret->size());
    return set;
  }
  if (option == "--turn-url") return add_turn_urls(turn, value);
  if (option == "--turn-ttl") {
    int seconds = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // Parsing must reach the end of the value: "3600s" stops at the "s" and is refused.
    if (ec != std::errc() || end != value.data() + value.size() || seconds < kMinTtlSeconds ||
        seconds > kMaxTtlSeconds) {
      return Status(fail("invalid value for --turn-ttl: " + std::string(value)));
    }
    turn.ttl = std::chrono::seconds(seconds);
    return Status();
  }
  return std::nullopt;
}

Status check_turn_config(const TurnConfig& turn) {
  if (!turn.urls.empty() && turn.secret.empty()) return fail("--turn-url needs --turn-secret or --turn-secret-file");
  if (turn.urls.empty() && !turn.secret.empty()) return fail("--turn-secret needs --turn-url");
  return {};
}

}  // namespace quorvale::signal
