/*
 * Decides whether a local request is refused, served, or allowed to exchange the launch link for a
 * session. The constructor draws three independent 32-byte secrets, for the launch URL, the
 * session cookie and the bridge, and the destructor wipes them. check tests host and origin first,
 * then the bridge token of a websocket, then the launch link, and last the cookie. A websocket
 * therefore needs both its token and the cookie.
 */
#include "shell/access_gate.hpp"

#include <sodium.h>

#include <stdexcept>

#include "core/hex.hpp"
#include "core/text.hpp"

namespace quorvale::shell {
namespace {

constexpr std::string_view kLaunchQuery = "/?launch=";
// The token follows "#", a part of the URL that browsers keep to themselves and don't send with
// requests.
constexpr std::string_view kLandingFragment = "/#token=";
constexpr std::string_view kBridgeQuery = "/bridge?token=";

// HTTP's optional white space around cookie names and values.
constexpr std::string_view kHttpSpace = " \t";

// Fixed-time comparison of a hex candidate with a secret.
bool matches_secret(std::string_view candidate_hex, const std::array<std::uint8_t, 32>& secret) {
  std::array<std::uint8_t, 32> candidate{};
  // The result is kept instead of returning early, so the comparison and the wipe run for
  // malformed input too.
  bool decoded = from_hex(candidate_hex, candidate);
  bool equal = sodium_memcmp(candidate.data(), secret.data(), secret.size()) == 0;
  sodium_memzero(candidate.data(), candidate.size());
  return decoded && equal;
}

}  // namespace

AccessGate::AccessGate(std::uint16_t port) : port_(port) {
  // Must precede the random draws. A repeated initialisation returns 1, so only a negative value
  // is a failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
  randombytes_buf(launch_secret_.data(), launch_secret_.size());
  randombytes_buf(session_token_.data(), session_token_.size());
  randombytes_buf(bridge_token_.data(), bridge_token_.size());
}

AccessGate::~AccessGate() {
  sodium_memzero(launch_secret_.data(), launch_secret_.size());
  sodium_memzero(session_token_.data(), session_token_.size());
  sodium_memzero(bridge_token_.data(), bridge_token_.size());
}

std::string AccessGate::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string AccessGate::launch_url() const { return origin() + std::string(kLaunchQuery) + to_hex(launch_secret_); }

// Cookies are shared between the ports of one host, so the name carries ours:
// two hosts open in one browser must not overwrite each other's session.
std::string AccessGate::cookie_name() const { return "quorvale-session-" + std::to_string(port_); }

std::string AccessGate::session_cookie() const {
  // HttpOnly hides the cookie from page scripts, and SameSite=Strict keeps browsers from attaching
  // it to requests started by other sites.
  return cookie_name() + "=" + to_hex(session_token_) + "; Path=/; HttpOnly; SameSite=Strict";
}

std::string AccessGate::landing_target() const { return std::string(kLandingFragment) + to_hex(bridge_token_); }

bool AccessGate::has_bridge_token(std::string_view target) const {
  // Everything after the prefix is taken as the token, so a further parameter would become part of
  // the candidate.
  return target.starts_with(kBridgeQuery) && matches_secret(target.substr(kBridgeQuery.size()), bridge_token_);
}

bool AccessGate::has_session_cookie(std::string_view header) const {
  std::string name = cookie_name();
  while (!header.empty()) {
    auto end = header.find(';');
    std::string_view pair = trim(header.substr(0, end), kHttpSpace);
    // Advanced before the continue below, so each pass shortens the header. "a=1; b=2" leaves "
    // b=2", then an empty view that ends the loop.
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    auto equals = pair.find('=');
    if (equals == std::string_view::npos || trim(pair.substr(0, equals), kHttpSpace) != name) continue;
    // A wrong value doesn't end the search, as a later cookie of the same name may still match.
    if (matches_secret(trim(pair.substr(equals + 1), kHttpSpace), session_token_)) return true;
  }
  return false;
}

// secret_hex is set only when the result is true, and it points into target.
bool AccessGate::is_launch(std::string_view target, std::string_view& secret_hex) const {
  if (!target.starts_with(kLaunchQuery)) return false;
  secret_hex = target.substr(kLaunchQuery.size());
  return true;
}

Verdict AccessGate::check(const RequestFacts& request) {
  // A foreign Host is a rebinding attempt; a foreign Origin is another site.
  std::string own_host = "127.0.0.1:" + std::to_string(port_);
  if (request.host != own_host) return Verdict::Refuse;
  // A missing Origin passes here, but the next line demands one for websockets.
  if (request.origin && *request.origin != origin()) return Verdict::Refuse;
  if (request.websocket && !(request.origin && has_bridge_token(request.target))) return Verdict::Refuse;

  std::string_view secret_hex;
  if (!request.websocket && is_launch(request.target, secret_hex)) {
    // A wrong secret doesn't use up the link; only a match sets the flag. After that even the
    // right secret is refused, and a launch target never falls through to the cookie check.
    if (launch_used_ || !matches_secret(secret_hex, launch_secret_)) return Verdict::Refuse;
    launch_used_ = true;
    return Verdict::ExchangeLaunch;
  }
  return has_session_cookie(request.cookie) ? Verdict::Serve : Verdict::Refuse;
}

}  // namespace quorvale::shell
