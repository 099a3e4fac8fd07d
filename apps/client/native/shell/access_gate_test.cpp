/*
 * Checks the access gate from the outside, through its public methods alone. The helpers cut the
 * launch secret, the bridge token and the cookie pair out of the strings a gate produces, and the
 * tests feed them back in as request facts. A second gate on the same port supplies secrets of the
 * right form but the wrong value. The gate changes state when it accepts a launch, so the order of
 * calls within a test matters.
 */
#include "shell/access_gate.hpp"

#include <gtest/gtest.h>

namespace quorvale::shell {
namespace {

// The tests write this port out again in their Host, Origin and cookie name strings, so a change
// here must be made there too.
constexpr std::uint16_t kPort = 4711;

// Cuts after the marker, whose length is 8, and so returns the bare hex digits. It still works
// after the launch was accepted, because launch_url() does not depend on that.
std::string query_secret(const AccessGate& gate) {
  std::string url = gate.launch_url();
  return url.substr(url.find("?launch=") + 8);
}

// The marker "#token=" is 7 characters long, and what follows it is the token as the page would
// read it from the fragment.
std::string bridge_token(const AccessGate& gate) {
  std::string landing = gate.landing_target();
  return landing.substr(landing.find("#token=") + 7);
}

// Keeps the part before the first ';', which is the name=value pair a browser sends back; the
// attributes after it never appear in a Cookie header.
std::string session_pair(const AccessGate& gate) {
  std::string cookie = gate.session_cookie();
  return cookie.substr(0, cookie.find(';'));
}

TEST(AccessGate, LaunchAddressOpensExactlyOnce) {
  AccessGate gate(kPort);
  std::string target = "/?launch=" + query_secret(gate);
  // The request holds only views, so the target is a named string that outlives both checks.
  RequestFacts launch{"127.0.0.1:4711", std::nullopt, "", target, false};
  EXPECT_EQ(gate.check(launch), Verdict::ExchangeLaunch);
  // The very same request is refused the second time, so only the gate's own state can make the
  // difference.
  EXPECT_EQ(gate.check(launch), Verdict::Refuse);
  EXPECT_EQ(gate.launch_url().rfind("http://127.0.0.1:4711/?launch=", 0), 0u);
  // 32 secret bytes written as two hex digits each give 64 characters.
  EXPECT_EQ(query_secret(gate).size(), 64u);
}

TEST(AccessGate, EachLaunchHasItsOwnSecrets) {
  AccessGate first(kPort);
  AccessGate second(kPort);
  EXPECT_NE(query_secret(first), query_secret(second));
  // Both gates use one port and so one cookie name; the difference has to come from the value.
  EXPECT_NE(first.session_cookie(), second.session_cookie());
  // Within one gate the launch secret must differ from the session value too, or knowing the used
  // launch address would be enough to hold a session.
  EXPECT_NE(query_secret(first), session_pair(first).substr(session_pair(first).find('=') + 1));
  EXPECT_NE(bridge_token(first), bridge_token(second));
  EXPECT_NE(bridge_token(first), session_pair(first).substr(session_pair(first).find('=') + 1));
  EXPECT_EQ(first.landing_target().rfind("/#token=", 0), 0u);
  EXPECT_EQ(bridge_token(first).size(), 64u);
}

TEST(AccessGate, SessionCookieIsHttpOnlyStrictAndNamedForThePort) {
  AccessGate gate(kPort);
  std::string cookie = gate.session_cookie();
  EXPECT_EQ(cookie.rfind("quorvale-session-4711=", 0), 0u);
  // HttpOnly keeps page scripts from reading the cookie, and SameSite=Strict keeps browsers from
  // sending it with cross-site requests. The leading "; " makes sure an attribute is matched and
  // not a piece of the value.
  EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("; SameSite=Strict"), std::string::npos);
}

TEST(AccessGate, DecidesRequestsByHostOriginAndSession) {
  AccessGate gate(kPort);
  AccessGate other(kPort);
  // The session pair is valid without a launch having been accepted first; the gate has its tokens
  // from construction.
  std::string good = session_pair(gate);
  std::string wrong_token = session_pair(other);
  std::string bad_launch = "/?launch=" + query_secret(other);
  // Carries the right value under the name for port 4712, so a gate that compared values alone
  // would wrongly serve it.
  std::string other_port_cookie = "quorvale-session-4712=" + good.substr(good.find('=') + 1);
  std::string among_others = "theme=dark; " + good + "; x=1";
  std::string_view own_origin = "http://127.0.0.1:4711";
  std::string bridge = "/bridge?token=" + bridge_token(gate);
  std::string other_bridge = "/bridge?token=" + bridge_token(other);
  // Drops two hex digits, one byte, so a 62 digit prefix of the right token must not pass as a
  // match.
  std::string cut_token = bridge.substr(0, bridge.size() - 2);
  std::string token_elsewhere = "/other?token=" + bridge_token(gate);

  // The text fields are views into the strings above, which therefore have to be declared before
  // the table and outlive it.
  struct Case {
    const char* name;
    std::string_view host;
    std::optional<std::string_view> origin;
    std::string_view cookie;
    std::string_view target;
    bool websocket;
    Verdict expected;
  };
  // A refused row such as "no cookie" changes a single fact of a served one, which pins the
  // refusal to that fact. An absent Origin is fine for a page request but not for a socket.
  const Case cases[] = {
      {"page with session", "127.0.0.1:4711", std::nullopt, good, "/", false, Verdict::Serve},
      {"cookie among others", "127.0.0.1:4711", std::nullopt, among_others, "/setup", false, Verdict::Serve},
      {"socket with origin, session and token", "127.0.0.1:4711", own_origin, good, bridge, true, Verdict::Serve},
      {"socket with the session cookie alone", "127.0.0.1:4711", own_origin, good, "/bridge", true, Verdict::Refuse},
      {"socket with another launch's token", "127.0.0.1:4711", own_origin, good, other_bridge, true, Verdict::Refuse},
      {"socket with a cut token", "127.0.0.1:4711", own_origin, good, cut_token, true, Verdict::Refuse},
      {"token on another path", "127.0.0.1:4711", own_origin, good, token_elsewhere, true, Verdict::Refuse},
      {"no cookie", "127.0.0.1:4711", std::nullopt, "", "/", false, Verdict::Refuse},
      {"another launch's session", "127.0.0.1:4711", std::nullopt, wrong_token, "/", false, Verdict::Refuse},
      {"session of another port", "127.0.0.1:4711", std::nullopt, other_port_cookie, "/", false, Verdict::Refuse},
      {"wrong launch secret", "127.0.0.1:4711", std::nullopt, "", bad_launch, false, Verdict::Refuse},
      {"short launch secret", "127.0.0.1:4711", std::nullopt, "", "/?launch=abcd", false, Verdict::Refuse},
      {"foreign host (rebinding)", "evil.example:4711", std::nullopt, good, "/", false, Verdict::Refuse},
      {"localhost is not our host", "localhost:4711", std::nullopt, good, "/", false, Verdict::Refuse},
      {"other port in host", "127.0.0.1:80", std::nullopt, good, "/", false, Verdict::Refuse},
      {"foreign origin", "127.0.0.1:4711", "http://evil.example", good, "/", false, Verdict::Refuse},
      {"socket from foreign origin", "127.0.0.1:4711", "http://evil.example", good, bridge, true, Verdict::Refuse},
      {"socket without origin", "127.0.0.1:4711", std::nullopt, good, bridge, true, Verdict::Refuse},
      {"socket without session", "127.0.0.1:4711", own_origin, "", bridge, true, Verdict::Refuse},
  };
  // One gate can serve the whole table because no row carries its launch secret, so no row changes
  // its state.
  for (const auto& c : cases) {
    EXPECT_EQ(gate.check({c.host, c.origin, c.cookie, c.target, c.websocket}), c.expected) << c.name;
  }
}

TEST(AccessGate, LaunchFromForeignOriginDoesNotUseItUp) {
  AccessGate gate(kPort);
  std::string target = "/?launch=" + query_secret(gate);
  // The refusal comes first on purpose: if the gate marked the secret as used before it looked at
  // the origin, the next check would fail.
  EXPECT_EQ(gate.check({"127.0.0.1:4711", "http://evil.example", "", target, false}), Verdict::Refuse);
  EXPECT_EQ(gate.check({"127.0.0.1:4711", std::nullopt, "", target, false}), Verdict::ExchangeLaunch);
}

}  // namespace
}  // namespace quorvale::shell
