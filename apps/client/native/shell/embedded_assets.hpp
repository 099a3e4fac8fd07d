#pragma once

#include <span>
#include <string_view>

namespace quorvale::shell {

// One file of the front-end build, compiled into the binary.
struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/index-1a2b.js"
  std::string_view bytes;
};

// Every embedded file; empty when the front end was not built. Generated at
// build time from the web build's output.
std::span<const EmbeddedAsset> embedded_assets();

}  // namespace quorvale::shell
