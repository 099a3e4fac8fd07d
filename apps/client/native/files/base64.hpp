#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale {

// Standard alphabet ("+" and "/") with "=" padding, as file chunks travel.
std::string to_base64(std::span<const std::uint8_t> bytes);

// None unless `text` is exactly one padded standard Base64 string.
std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text);

}  // namespace quorvale
