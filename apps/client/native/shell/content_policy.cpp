#include "shell/content_policy.hpp"

namespace quorvale::shell {
namespace {

#ifndef QUORVALE_GLOBE_IMAGE_ORIGIN
#define QUORVALE_GLOBE_IMAGE_ORIGIN "https://unpkg.com"
#endif

}  // namespace

std::string content_security_policy(const RuntimeConfig& config) {
  const std::string cdn = QUORVALE_GLOBE_IMAGE_ORIGIN;
  // The bridge socket is ws://127.0.0.1:{port}, covered by the loopback
  // entries. The default server's health address is a plain web request, so
  // its http(s) origin is allowed as well.
  std::string connect = "'self' ws://localhost:* ws://127.0.0.1:* wss: " + cdn;
  if (!config.health_origin.empty()) connect += " " + config.health_origin;
  return "default-src 'self'; "
         "script-src 'self'; "
         "style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob: " +
         cdn +
         "; "
         "connect-src " +
         connect +
         "; "
         "font-src 'self' data:; "
         "worker-src 'self' blob:";
}

}  // namespace quorvale::shell
