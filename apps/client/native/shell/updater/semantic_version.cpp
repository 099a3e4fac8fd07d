/*
 * Parses version strings and ranks them. Parsing strips from the right, build metadata first and
 * then the pre-release, until exactly three numbers must remain. Pre-release parts made of digits
 * are stored as numbers and the others as words, and the comparison relies on that split. One
 * malformed part refuses the whole string.
 */
#include "updater/semantic_version.hpp"

#include <charconv>
#include <tuple>

namespace quorvale::updater {
namespace {

// Longer strings are no version any release server would publish.
constexpr size_t kMaxVersionLength = 256;

bool is_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_identifier(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-") ==
                              std::string_view::npos;
}

// A numeric part: digits without a leading zero, fitting 64 bits.
std::optional<unsigned long long> parse_number(std::string_view text) {
  if (!is_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  unsigned long long value = 0;
  // 18446744073709551615 still fits; one more makes from_chars report out of range, so nothing
  // wraps.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Keeps empty parts: "a..b" gives "a", "" and "b", and the callers refuse the empty one. The parts
// are views into `text` and must not outlive its characters.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
  if (auto order = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch); order != 0) {
    return order;
  }
  // Decided here because comparing the lists would put the empty one first, and so 0.4.7 below
  // 0.4.7-rc.1.
  if (pre_release.empty() != other.pre_release.empty()) {
    return pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  // A number ranks below a word: variant index 0 (number) before 1 (word).
  return pre_release <=> other.pre_release;
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  if (text.size() > kMaxVersionLength) return std::nullopt;
  // The plus is sought first because build metadata may hold dashes: 1.0.0+a-b has no pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto part : split(text.substr(plus + 1), '.')) {
      if (!is_identifier(part)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  std::string_view pre;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    // Without this, "0.4.7-" would reach the test for an empty `pre` below and pass as a release.
    if (pre.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  SemanticVersion version;
  auto major = parse_number(core[0]);
  auto minor = parse_number(core[1]);
  auto patch = parse_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  if (pre.empty()) return version;
  for (auto part : split(pre, '.')) {
    if (!is_identifier(part)) return std::nullopt;
    // Stored as numbers, 11 ranks above 2; as words it would rank below.
    if (is_digits(part)) {
      auto number = parse_number(part);
      if (!number) return std::nullopt;
      version.pre_release.emplace_back(*number);
    } else {
      version.pre_release.emplace_back(std::string(part));
    }
  }
  return version;
}

}  // namespace quorvale::updater
