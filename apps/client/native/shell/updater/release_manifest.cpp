/*
 * Turns the release server's JSON into a checked ReleaseManifest, or refuses it whole with one
 * fixed sentence. Size is bounded before parsing and depth during it; then the version, the
 * optional texts and each platform entry are checked in turn. Unknown keys are ignored unless they
 * nest too deep.
 */
#include "updater/release_manifest.hpp"

#include <nlohmann/json.hpp>

namespace quorvale::updater {
namespace {

constexpr const char* kInvalid = "Could not fetch a valid release JSON from the remote";
// The manifest nests three levels; deeper values are dropped while parsing,
// so no deep tree is ever built, and the manifest is refused.
constexpr int kMaxDepth = 4;
constexpr size_t kMaxUrlLength = 2048;
constexpr size_t kMaxSignatureLength = 4096;

// Absent and null both give none and leave `valid` alone. A wrong type clears `valid`, which the
// caller must test, since the result is none there too.
std::optional<std::string> optional_string(const nlohmann::json& object, const char* key, bool& valid) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) valid = false;
  return valid ? std::optional<std::string>(it->get<std::string>()) : std::nullopt;
}

bool is_download_url(const std::string& url) {
  return url.size() <= kMaxUrlLength && (url.starts_with("http://") || url.starts_with("https://"));
}

std::optional<PlatformRelease> platform_release(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto url = entry.find("url");
  auto signature = entry.find("signature");
  if (url == entry.end() || signature == entry.end() || !url->is_string() || !signature->is_string()) {
    return std::nullopt;
  }
  PlatformRelease release{url->get<std::string>(), signature->get<std::string>()};
  if (!is_download_url(release.url) || release.signature.empty() || release.signature.size() > kMaxSignatureLength) {
    return std::nullopt;
  }
  return release;
}

}  // namespace

Result<ReleaseManifest> parse_release_manifest(std::string_view text) {
  if (text.size() > kMaxManifestBytes) return fail(kInvalid);
  bool too_deep = false;
  auto keep_shallow = [&too_deep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
    // Dropping a value can leave the rest a valid object, so it is the flag that gets the manifest
    // refused. A platform's url sits at depth 3.
    if (depth > kMaxDepth) too_deep = true;
    return depth <= kMaxDepth;
  };
  // The final false turns off exceptions; a syntax error gives a discarded value instead.
  auto json = nlohmann::json::parse(text, keep_shallow, false);
  if (too_deep || json.is_discarded() || !json.is_object()) return fail(kInvalid);
  auto version = json.find("version");
  auto platforms = json.find("platforms");
  if (version == json.end() || !version->is_string() || platforms == json.end() || !platforms->is_object()) {
    return fail(kInvalid);
  }
  ReleaseManifest manifest;
  manifest.version_text = version->get<std::string>();
  auto parsed = parse_semantic_version(manifest.version_text);
  if (!parsed) return fail(kInvalid);
  manifest.version = std::move(*parsed);
  bool valid = true;
  manifest.notes = optional_string(json, "notes", valid);
  manifest.pub_date = optional_string(json, "pub_date", valid);
  if (!valid) return fail(kInvalid);
  for (const auto& [name, entry] : platforms->items()) {
    auto release = platform_release(entry);
    // One bad entry refuses the whole manifest, even when it is for another platform than this
    // one.
    if (!release) return fail(kInvalid);
    manifest.platforms.emplace(name, std::move(*release));
  }
  return manifest;
}

}  // namespace quorvale::updater
