#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/embedded_assets.hpp"

namespace quorvale::shell {

struct ServedAsset {
  std::string_view bytes;
  std::string content_type;
  bool immutable = false;  // content-hashed file names may be cached for good
};

// Answers request paths from the embedded files only, so no request can
// reach the file system. Other plain paths are the page's routes ("/setup",
// "/unlock") and get "index.html".
class AssetCatalog {
 public:
  explicit AssetCatalog(std::span<const EmbeddedAsset> assets);

  std::optional<ServedAsset> find(std::string_view target) const;
  bool empty() const { return files_.empty(); }

 private:
  std::map<std::string_view, std::string_view> files_;
};

}  // namespace quorvale::shell
