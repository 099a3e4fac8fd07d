#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvale::updater {

// MAJOR.MINOR.PATCH[-PRE.RELEASE][+BUILD]. Precedence follows semantic
// versioning: a pre-release ranks below its release, its identifiers compare
// left to right (numbers numerically and below words, words in ASCII order,
// a shorter list first when all shared ones are equal), and build metadata
// never counts.
struct SemanticVersion {
  unsigned long long major = 0;
  unsigned long long minor = 0;
  unsigned long long patch = 0;
  std::vector<std::variant<unsigned long long, std::string>> pre_release;

  std::strong_ordering operator<=>(const SemanticVersion& other) const;
  bool operator==(const SemanticVersion& other) const { return (*this <=> other) == 0; }
};

// None unless `text` is a well-formed version (no leading zeros in numbers,
// no empty identifiers, at most 256 characters).
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace quorvale::updater
