/*
 * Derives time-limited relay logins from a shared secret. ice_servers_for copies the configured
 * list and appends an entry whose username and credential come from turn_credentials, which signs
 * the username with hmac_sha1_base64. Nothing is stored, so each call yields credentials counted
 * from its own `now`.
 */
#include "turn_credentials.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sodium.h>

namespace quorvale::signal {

std::string hmac_sha1_base64(std::string_view key, std::string_view message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), digest, &digest_length);
  // The length includes a terminating NUL: a 20-byte SHA-1 digest needs 28 characters plus one.
  // The resize below cuts that NUL off.
  std::string encoded(sodium_base64_ENCODED_LEN(digest_length, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), digest, digest_length, sodium_base64_VARIANT_ORIGINAL);
  encoded.resize(encoded.find('\0'));
  return encoded;
}

TurnCredentials turn_credentials(const TurnConfig& turn, std::string_view peer_id,
                                 std::chrono::system_clock::time_point now) {
  auto expiry = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()) + turn.ttl;
  // At unix time 1700000000 with a ttl of 86400 the name starts with "1700086400:".
  auto username = std::to_string(expiry.count()) + ":" + std::string(peer_id);
  auto credential = hmac_sha1_base64(turn.secret, username);
  return {std::move(username), std::move(credential)};
}

nlohmann::json ice_servers_for(const nlohmann::json& configured, const TurnConfig& turn, std::string_view peer_id,
                               std::chrono::system_clock::time_point now) {
  if (!turn.enabled()) return configured;
  auto servers = configured;
  auto credentials = turn_credentials(turn, peer_id, now);
  servers.push_back({{"urls", turn.urls}, {"username", credentials.username}, {"credential", credentials.credential}});
  return servers;
}

}  // namespace quorvale::signal
