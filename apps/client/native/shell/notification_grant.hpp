#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace quorvale::shell {

// Grants `origin` (e.g. "http://127.0.0.1:4711") desktop notifications in the
// window's Chromium profile before it starts. The port, and with it the
// origin, changes at every launch, so a grant the user gave at a prompt
// would be asked for again each time. Other preferences are kept; a
// preferences file that does not parse is left as it is (Chromium repairs
// its own files) and the page falls back to asking.
Status grant_notifications(const std::filesystem::path& profile_dir, std::string_view origin);

}  // namespace quorvale::shell
