#pragma once

#include <string>
#include <string_view>

namespace quorvale {

// Longest name a received file is saved under, in bytes: room is left below
// the file system's 255 for a " (999)" to tell copies apart.
inline constexpr size_t kMaxReceivedNameBytes = 200;

// The name a peer offered, made safe to save under in one folder: only what
// follows its last "/" or "\", without control or text-direction characters
// (which could disguise an extension), every ".." replaced by "_", no spaces
// at either end, at most kMaxReceivedNameBytes (the extension kept when it is
// short). "download" when nothing is left.
std::string safe_received_name(std::string_view offered);

// "photo.jpg" with n = 2 gives "photo (2).jpg"; a name without an extension,
// or only a leading dot, gets the number at its end.
std::string numbered_name(const std::string& name, int n);

}  // namespace quorvale
