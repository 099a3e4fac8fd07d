#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace quorvale::updater::testing {

// A package tree as `cmake --install` lays it out, with `files` (relative
// path → content; paths under bin/ become executable), packed as the bundle
// tarball the release server offers. Returns the tarball's bytes;
// `copies` adds files copied from elsewhere (relative path → source).
std::string make_bundle_tarball(const std::filesystem::path& scratch, const std::map<std::string, std::string>& files,
                                const std::map<std::string, std::filesystem::path>& copies = {});

// A per-user bundle at `root` running `version`: releases/{version} holding
// `files`, and `current` linked to it.
void make_bundle(const std::filesystem::path& root, const std::string& version,
                 const std::map<std::string, std::string>& files);

// Every path under `root` (links not followed) with its link target or file
// content: equal listings mean nothing on disk changed.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root);

}  // namespace quorvale::updater::testing
