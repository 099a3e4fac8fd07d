#pragma once

#include <cstdint>
#include <string>

#include "shell/runtime_config.hpp"

namespace quorvale::shell {

// The content security policy sent with every page response from the
// loopback server on `port`.
std::string content_security_policy(const RuntimeConfig& config, std::uint16_t port);

}  // namespace quorvale::shell
