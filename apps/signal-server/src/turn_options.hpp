#pragma once

#include "common/result.hpp"
#include "turn_credentials.hpp"

#include <optional>
#include <string_view>

namespace quorvale::signal {

// Applies one of --turn-secret, --turn-secret-file, --turn-url and --turn-ttl;
// nullopt when the option is none of them.
std::optional<Status> parse_turn_option(TurnConfig& turn, std::string_view option, std::string_view value);

// A secret needs a relay to use it and a relay needs the secret.
Status check_turn_config(const TurnConfig& turn);

// The first line of a file holding the shared secret; never logged.
Result<std::string> read_turn_secret_file(const std::string& path);

}  // namespace quorvale::signal
