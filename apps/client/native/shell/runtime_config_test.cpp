#include "shell/runtime_config.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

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
  unsetenv("QUORVALE_SERVER_URL");
  const std::string built = load_runtime_config().default_server_url;
  setenv("QUORVALE_SERVER_URL", "wss://relay.example:9000", 1);
  auto replaced = load_runtime_config();
  EXPECT_EQ(replaced.default_server_url, "wss://relay.example:9000");
  EXPECT_EQ(replaced.to_json(), nlohmann::json({{"defaultServerUrl", "wss://relay.example:9000"}}));
  EXPECT_NE(content_security_policy(replaced).find("connect-src 'self' ws://localhost:* ws://127.0.0.1:* wss: "),
            std::string::npos);
  EXPECT_NE(content_security_policy(replaced).find(" https://relay.example:9000;"), std::string::npos);

  setenv("QUORVALE_SERVER_URL", "javascript:alert(1)", 1);
  EXPECT_EQ(load_runtime_config().default_server_url, built);
  setenv("QUORVALE_SERVER_URL", "", 1);
  EXPECT_EQ(load_runtime_config().default_server_url, built);
  unsetenv("QUORVALE_SERVER_URL");
}

}  // namespace
}  // namespace quorvale::shell
