/*
 * Checks how server, geolocation and update addresses are validated, chosen between environment
 * and build, and carried into the content security policy. The loaders read the process
 * environment on each call, so a test sets a variable, loads again and compares. That environment
 * is shared by the whole test program, so each test that sets a variable unsets it at its end. The
 * policy test skips the loaders and fills RuntimeConfig by hand.
 */
#include "shell/runtime_config.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "shell/content_policy.hpp"

namespace quorvale::shell {
namespace {

TEST(RuntimeConfig, HealthOriginFollowsTheServerUrl) {
  struct Case {
    const char* url;
    std::optional<std::string> origin;
  };
  const Case cases[] = {
      {"ws://127.0.0.1:8787", "http://127.0.0.1:8787"},
      {"wss://signal.example.org", "https://signal.example.org"},
      {"wss://signal.example.org:444/ws?room=1", "https://signal.example.org:444"},
      {"ws://[::1]:8787/", "http://[::1]:8787"},
      {"http://127.0.0.1:8787", std::nullopt},
      {"ws://", std::nullopt},
      {"ws://user@evil.example", std::nullopt},
      // Anything that could end a header value or a policy directive is refused.
      {"ws://a.example; script-src *", std::nullopt},
      {"ws://a.example/x;script-src", std::nullopt},
      {"ws://a.example/x\r\nSet-Cookie: a=b", std::nullopt},
      {"ws://a.example,evil.example", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(health_origin_of(c.url), c.origin) << c.url;
}

TEST(RuntimeConfig, EnvironmentReplacesTheDefaultOnlyWithAUsableUrl) {
  // Cleared first, so that `built` is the build's own default whatever the calling shell had set.
  unsetenv("QUORVALE_SERVER_URL");
  const std::string built = load_runtime_config().default_server_url;
  setenv("QUORVALE_SERVER_URL", "wss://relay.example:9000", 1);
  auto replaced = load_runtime_config();
  EXPECT_EQ(replaced.default_server_url, "wss://relay.example:9000");
  // The empty geolocation URL expected here needs a build and an environment that name no service.
  EXPECT_EQ(replaced.to_json(),
            nlohmann::json({{"defaultServerUrl", "wss://relay.example:9000"}, {"geolocationServiceUrl", ""}}));
  // The leading space and the closing ';' pin the whole source: the health origin with its port,
  // last in its directive.
  EXPECT_NE(content_security_policy(replaced, 4711).find(" https://relay.example:9000;"), std::string::npos);

  setenv("QUORVALE_SERVER_URL", "javascript:alert(1)", 1);
  EXPECT_EQ(load_runtime_config().default_server_url, built);
  // An empty variable counts as unset, so the default is used without the "ignored" message.
  setenv("QUORVALE_SERVER_URL", "", 1);
  EXPECT_EQ(load_runtime_config().default_server_url, built);
  unsetenv("QUORVALE_SERVER_URL");
}

TEST(RuntimeConfig, GeolocationLookUpIsOffUnlessAUsableServiceIsConfigured) {
  unsetenv("QUORVALE_GEOLOCATION_SERVICE_URL");
  auto built = load_runtime_config();
  EXPECT_EQ(built.geolocation_service_url, "");
  EXPECT_EQ(content_security_policy(built, 4711).find("geo.example"), std::string::npos);

  setenv("QUORVALE_GEOLOCATION_SERVICE_URL", "https://geo.example:8443/json?fields=lat,lon", 1);
  EXPECT_EQ(load_runtime_config().geolocation_service_url, "");  // a comma could split a policy directive

  setenv("QUORVALE_GEOLOCATION_SERVICE_URL", "https://geo.example:8443/json", 1);
  auto chosen = load_runtime_config();
  EXPECT_EQ(chosen.to_json()["geolocationServiceUrl"], "https://geo.example:8443/json");
  std::string policy = content_security_policy(chosen, 4711);
  EXPECT_NE(policy.find(" https://geo.example:8443;"), std::string::npos) << policy;

  // Refused for a wrong scheme, for no http scheme at all, and for a ';' in the authority. Each
  // falls back to the build's value, which is empty here.
  for (const char* unusable : {"ws://geo.example", "javascript:alert(1)", "https://a.example; script-src *"}) {
    setenv("QUORVALE_GEOLOCATION_SERVICE_URL", unusable, 1);
    EXPECT_EQ(load_runtime_config().geolocation_service_url, "") << unusable;
  }
  unsetenv("QUORVALE_GEOLOCATION_SERVICE_URL");
}

TEST(RuntimeConfig, UpdateManifestIsReadFromTheReleaseServerInTheEnvironment) {
  unsetenv("QUORVALE_UPDATE_ENDPOINT");
  EXPECT_EQ(load_update_endpoint(), "");  // this build names no release server
  struct Case {
    const char* configured;
    const char* endpoint;
  };
  // The trailing slash of the second case is stripped before "/releases/latest.json" is added, so
  // no double slash appears. The last three are refused by web_origin_of, the very last for the
  // space in its path, and fall back to the build's empty address.
  const Case cases[] = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/releases/latest.json"},
      {"https://releases.example/", "https://releases.example/releases/latest.json"},
      {"https://releases.example/quorvale", "https://releases.example/quorvale/releases/latest.json"},
      {"http://127.0.0.1:8080/beta/latest.json", "http://127.0.0.1:8080/beta/latest.json"},
      {"file:///srv/releases", ""},
      {"ftp://releases.example", ""},
      {"https://releases.example/a b", ""},
  };
  for (const auto& c : cases) {
    setenv("QUORVALE_UPDATE_ENDPOINT", c.configured, 1);
    EXPECT_EQ(load_update_endpoint(), c.endpoint) << c.configured;
  }
  unsetenv("QUORVALE_UPDATE_ENDPOINT");
}

// The directive's sources, without its name.
std::string directive(const std::string& policy, const std::string& name) {
  auto start = policy.find(name + " ");
  if (start == std::string::npos) return "";
  start += name.size() + 1;
  // For "img-src 'self' data: blob:;" this starts 8 characters in and stops before the ';'. When
  // no ';' follows, the length is larger than what is left, and substr takes the rest.
  return policy.substr(start, policy.find(';', start) - start);
}

TEST(ContentPolicy, PlainSocketsReachOnlyOurBridgeAndTheConfiguredServer) {
  struct Case {
    const char* what;
    RuntimeConfig config;
    std::vector<std::string> allowed;
    std::vector<std::string> refused;
  };
  // The members left out of each RuntimeConfig, both for geolocation, stay empty.
  const Case cases[] = {
      {"plain default server",
       {"ws://127.0.0.1:8787", "http://127.0.0.1:8787"},
       {"'self'", "ws://127.0.0.1:4711", "ws://127.0.0.1:8787", "http://127.0.0.1:8787", "wss:"},
       {"ws://127.0.0.1:*", "ws://localhost:*"}},
      {"secure default server",
       {"wss://relay.example:9000/ws", "https://relay.example:9000"},
       {"'self'", "ws://127.0.0.1:4711", "https://relay.example:9000", "wss:"},
       {"ws://relay.example:9000", "ws://127.0.0.1:*", "ws://localhost:*"}},
  };
  for (const auto& c : cases) {
    std::string policy = content_security_policy(c.config, 4711);
    // Padding both ends with a space lets the searches below match whole sources, the first and
    // last included, so "wss:" is not found inside a longer address.
    std::string connect = " " + directive(policy, "connect-src") + " ";
    for (const auto& source : c.allowed)
      EXPECT_NE(connect.find(" " + source + " "), std::string::npos) << c.what << ": " << source;
    for (const auto& source : c.refused)
      EXPECT_EQ(connect.find(" " + source + " "), std::string::npos) << c.what << ": " << source;
    EXPECT_EQ(connect.find(":*"), std::string::npos) << c.what;
    // Images, the globe's earth among them, come only with the page.
    EXPECT_EQ(directive(policy, "img-src"), "'self' data: blob:") << c.what;
    // Nothing may rebase our links, post a form away or frame the page.
    for (const char* name : {"base-uri", "form-action", "frame-ancestors"}) {
      EXPECT_EQ(directive(policy, name), "'none'") << c.what << ": " << name;
    }
  }
}

}  // namespace
}  // namespace quorvale::shell
