/*
 * Answers a request target from a map of embedded paths to bytes. A lookup drops the query and
 * fragment, tries the exact path, and then gives page routes the index page; whatever is left gets
 * no answer. The map and the answers hold views, so the embedded data must outlive both.
 */
#include "shell/asset_catalog.hpp"

#include <cctype>

namespace quorvale::shell {
namespace {

std::string content_type_of(std::string_view path) {
  // Built once, on the first call. The extensions are matched by exact case, so ".PNG" would get
  // the fallback type.
  static const std::map<std::string_view, std::string_view> kTypes = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".wasm", "application/wasm"},
      {".mp3", "audio/mpeg"},
      {".ogg", "audio/ogg"},
      {".wav", "audio/wav"},
      {".txt", "text/plain; charset=utf-8"},
  };
  // The last dot decides: "/assets/index-1a2b.js" gives ".js".
  auto dot = path.rfind('.');
  if (dot != std::string_view::npos) {
    if (auto it = kTypes.find(path.substr(dot)); it != kTypes.end()) return std::string(it->second);
  }
  return "application/octet-stream";
}

// Page routes are plain words ("/setup", "/unlock"): no dots, escapes or
// other punctuation, so nothing that looks like a file falls back to the page.
bool is_route(std::string_view path) {
  if (!path.starts_with('/')) return false;
  for (char c : path) {
    // The cast matters because isalnum is undefined for negative values, which a plain char may
    // hold.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '/' && c != '-' && c != '_') return false;
  }
  return true;
}

}  // namespace

AssetCatalog::AssetCatalog(std::span<const EmbeddedAsset> assets) {
  // With a duplicate path the first entry stays, since emplace does not overwrite.
  for (const auto& asset : assets) files_.emplace(asset.path, asset.bytes);
}

std::optional<ServedAsset> AssetCatalog::find(std::string_view target) const {
  // For "/?x=1" the cut is at position 1 and leaves "/"; with neither mark present the whole
  // target is kept.
  std::string_view path = target.substr(0, target.find_first_of("?#"));
  if (path == "/") path = "/index.html";
  if (auto it = files_.find(path); it != files_.end()) {
    return ServedAsset{it->second, content_type_of(path), path.starts_with("/assets/")};
  }
  // A missing file such as "/assets/missing.js" stops here because of its dot, so a script request
  // never receives HTML.
  if (!is_route(path)) return std::nullopt;
  auto index = files_.find("/index.html");
  if (index == files_.end()) return std::nullopt;
  // Not immutable even for a route below "/assets/", because the index page keeps its name while
  // its content changes between builds.
  return ServedAsset{index->second, content_type_of("/index.html"), false};
}

}  // namespace quorvale::shell
