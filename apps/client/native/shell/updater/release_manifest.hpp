#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "updater/semantic_version.hpp"

namespace quorvale::updater {

// Where one platform's package is and its minisign signature (the text of
// the .minisig file, or the Base64 of that text).
struct PlatformRelease {
  std::string url;
  std::string signature;
};

// The release server's "/releases/latest.json": {"version", "notes",
// "pub_date", "platforms": {"linux-x86_64": {"url", "signature"}, …}}.
struct ReleaseManifest {
  std::string version_text;
  SemanticVersion version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::map<std::string, PlatformRelease> platforms;
};

// The manifests we publish are a few hundred bytes per platform.
constexpr size_t kMaxManifestBytes = 64 * 1024;

// Fails with "Could not fetch a valid release JSON from the remote" unless
// `text` is such an object with a well-formed version, every platform entry
// holds an http(s) url and a signature, and notes and pub_date (optional)
// are strings.
Result<ReleaseManifest> parse_release_manifest(std::string_view text);

}  // namespace quorvale::updater
