#pragma once

#include <string>

#include "shell/runtime_config.hpp"

namespace quorvale::shell {

// The content security policy sent with every page response.
std::string content_security_policy(const RuntimeConfig& config);

}  // namespace quorvale::shell
