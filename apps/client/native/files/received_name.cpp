#include "files/received_name.hpp"

#include "core/text.hpp"
#include "files/utf8_text.hpp"

namespace quorvale {
namespace {

// An extension longer than this is more likely part of the name.
constexpr size_t kMaxKeptExtensionBytes = 16;

bool is_unsafe_code_point(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;  // C0, DEL, C1
  // Marks and overrides that reorder how the name is shown ("gpj.exe").
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

std::string_view last_component(std::string_view name) {
  size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

std::string replace_parent_steps(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    if (name.substr(i, 2) == "..") {
      out += '_';
      i += 2;
    } else {
      out += name[i++];
    }
  }
  return out;
}

// Cuts at a character boundary: continuation bytes are 10xxxxxx.
std::string_view utf8_prefix(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Where the extension begins (its dot), or npos; a leading dot starts none.
size_t extension_start(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view::npos : dot;
}

std::string bounded(std::string_view name) {
  if (name.size() <= kMaxReceivedNameBytes) return std::string(name);
  size_t dot = extension_start(name);
  std::string_view extension;
  if (dot != std::string_view::npos && name.size() - dot <= kMaxKeptExtensionBytes) extension = name.substr(dot);
  std::string_view stem = utf8_prefix(name, kMaxReceivedNameBytes - extension.size());
  // A stem cut just after a dot would meet the extension's dot as "..".
  if (!extension.empty()) {
    while (!stem.empty() && stem.back() == '.') stem.remove_suffix(1);
  }
  return std::string(stem) + std::string(extension);
}

}  // namespace

std::string safe_received_name(std::string_view offered) {
  std::string visible = drop_code_points(last_component(offered), is_unsafe_code_point);
  const std::string cut = bounded(trim(replace_parent_steps(visible), " "));
  // The cut can end in a space.
  const std::string name(trim(cut, " "));
  if (name.empty() || name == ".") return "download";
  return name;
}

std::string numbered_name(const std::string& name, int n) {
  size_t dot = extension_start(name);
  std::string number = " (" + std::to_string(n) + ")";
  if (dot == std::string::npos) return name + number;
  return name.substr(0, dot) + number + name.substr(dot);
}

}  // namespace quorvale
