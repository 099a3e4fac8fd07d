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
// session cookie and a bridge token; every request must name our own origin.
// Browsers share cookies between the ports of one host, so a page on any
// other local port receives our cookie: the bridge also needs the token,
// which the launch answer hands to the page alone and the page keeps in its
// tab's storage (kept apart per origin, port included). The secrets are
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
  // Where an accepted launch moves on to: "/#token={bridge token}". The
  // fragment stays in the browser; the page presents the token as
  // "/bridge?token={bridge token}" when it opens the bridge socket.
  std::string landing_target() const;

 private:
  bool has_session_cookie(std::string_view cookie_header) const;
  bool has_bridge_token(std::string_view target) const;
  bool is_launch(std::string_view target, std::string_view& secret_hex) const;

  std::uint16_t port_;
  std::array<std::uint8_t, 32> launch_secret_{};
  std::array<std::uint8_t, 32> session_token_{};
  std::array<std::uint8_t, 32> bridge_token_{};
  bool launch_used_ = false;
};

}  // namespace quorvale::shell
