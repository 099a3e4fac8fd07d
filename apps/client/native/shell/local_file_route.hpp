#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvale::shell {

// "/local-file/{transfer id}": the page's address for the image a finished
// transfer saved, shown as its preview.
inline constexpr std::string_view kLocalFilePrefix = "/local-file/";

struct LocalImage {
  std::filesystem::path path;  // resolved, inside the desktop folder
  std::string_view content_type;
};

// The image behind a local-file address, or none: only transfers that
// finished, only while their file is still a regular file inside the desktop
// folder (links leading out are refused), and only the raster image types a
// page can show without running anything.
std::optional<LocalImage> find_local_image(const std::filesystem::path& data_dir, std::string_view target);

}  // namespace quorvale::shell
