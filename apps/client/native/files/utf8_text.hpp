#pragma once

#include <string>
#include <string_view>

namespace quorvale {

// File names are bytes; the bridge carries UTF-8 text. Invalid sequences
// become U+FFFD so a strange name still lists instead of failing.
std::string lossy_utf8(std::string_view bytes);

// `bytes` as valid UTF-8 (broken pieces replaced as above) without the code
// points `drop` selects.
std::string drop_code_points(std::string_view bytes, bool (*drop)(char32_t));

// Unicode lower-casing of valid UTF-8 text, for sorting names without
// regard to case.
std::string lower_utf8(std::string_view text);

}  // namespace quorvale
