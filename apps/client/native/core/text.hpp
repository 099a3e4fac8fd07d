#pragma once

#include <string_view>

namespace quorvale {

inline constexpr std::string_view kWhiteSpace = " \t\n\r\f\v";

// `text` without the leading and trailing characters found in `space`.
constexpr std::string_view trim(std::string_view text, std::string_view space = kWhiteSpace) {
  size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace quorvale
