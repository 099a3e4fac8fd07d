#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvale::shell {

// What the loopback server knows about one incoming request.
struct RequestFacts {
  std::string_view host;                   // Host header
  std::optional<std::string_view> origin;  // Origin header, when sent
  std::string_view cookie;                 // Cookie header ("" when absent)
  std::string_view target;                 // request target: path and query
  bool websocket = false;                  // an upgrade request
};

enum class Verdict {
  Serve,           // our own page with its session cookie
  ExchangeLaunch,  // the one-time launch address: answer with the session cookie
  Refuse,
};

// Keeps the loopback server shut to everything but the window we launched:
// the per-launch secret opens the door exactly once and is traded for a
// session cookie; every request must name our own origin. Both secrets are
// wiped when the gate goes away and are never formatted into diagnostics.
class AccessGate {
 public:
  explicit AccessGate(std::uint16_t port);
  ~AccessGate();
  AccessGate(const AccessGate&) = delete;
  AccessGate& operator=(const AccessGate&) = delete;

  // The address to open once: http://127.0.0.1:{port}/?launch={secret}.
  std::string launch_url() const;
  std::string origin() const;

  // Decides a request; an accepted launch address is used up.
  Verdict check(const RequestFacts& request);

  // The Set-Cookie value that follows an accepted launch.
  std::string session_cookie() const;
  std::string cookie_name() const;

 private:
  bool has_session_cookie(std::string_view cookie_header) const;
  bool is_launch(std::string_view target, std::string_view& secret_hex) const;

  std::uint16_t port_;
  std::array<std::uint8_t, 32> launch_secret_{};
  std::array<std::uint8_t, 32> session_token_{};
  bool launch_used_ = false;
};

}  // namespace quorvale::shell
