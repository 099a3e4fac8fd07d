#include "shell/content_policy.hpp"

namespace quorvale::shell {

std::string content_security_policy(const RuntimeConfig& config, std::uint16_t port) {
  // Plain ws:// reaches only our own bridge and the configured server; any
  // server learnt later is reached over wss:. The default server's health
  // address is a plain web request, so its http(s) origin is allowed as well.
  std::string connect = "'self' ws://127.0.0.1:" + std::to_string(port) + " wss:";
  if (config.health_origin.starts_with("http://")) connect += " ws://" + config.health_origin.substr(7);
  if (!config.health_origin.empty()) connect += " " + config.health_origin;
  if (!config.geolocation_origin.empty()) connect += " " + config.geolocation_origin;
  return "default-src 'self'; "
         "script-src 'self'; "
         "style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob:; "
         "connect-src " +
         connect +
         "; "
         "font-src 'self' data:; "
         "worker-src 'self' blob:; "
         "base-uri 'none'; "
         "form-action 'none'; "
         "frame-ancestors 'none'";
}

}  // namespace quorvale::shell
