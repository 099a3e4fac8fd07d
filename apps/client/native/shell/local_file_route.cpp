#include "shell/local_file_route.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

#include "files/finished_transfer.hpp"

namespace quorvale::shell {
namespace {

// No SVG: it is a document that can carry scripts, not a picture.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kImageTypes = {{
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".bmp", "image/bmp"},
}};

std::optional<std::string_view> image_type_of(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [known, type] : kImageTypes) {
    if (extension == known) return type;
  }
  return std::nullopt;
}

}  // namespace

std::optional<LocalImage> find_local_image(const std::filesystem::path& data_dir, std::string_view target) {
  if (!target.starts_with(kLocalFilePrefix)) return std::nullopt;
  // The id is checked before it comes near a path; a query or "/" fails it.
  std::string id(target.substr(kLocalFilePrefix.size()));
  auto file = finished_transfer_file(TransferFolder::in_data_dir(data_dir), id);
  if (!file) return std::nullopt;
  auto type = image_type_of(*file);
  if (!type) return std::nullopt;
  return LocalImage{std::move(*file), *type};
}

}  // namespace quorvale::shell
