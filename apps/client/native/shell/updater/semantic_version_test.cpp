/*
 * Checks how versions rank against each other, that build metadata is ignored, and which strings
 * are refused.
 */
#include "updater/semantic_version.hpp"

#include <gtest/gtest.h>

namespace quorvale::updater {
namespace {

// A string that does not parse is recorded as a failure and replaced by 0.0.0, so the test runs
// on.
SemanticVersion version(const char* text) {
  auto parsed = parse_semantic_version(text);
  if (!parsed) ADD_FAILURE() << "not a version: " << text;
  return parsed.value_or(SemanticVersion{});
}

TEST(SemanticVersion, PrecedenceFollowsTheReleaseAndPreReleaseRules) {
  // Each entry ranks strictly below the next.
  const char* ascending[] = {
      "0.4.6",
      "0.4.7-alpha",
      "0.4.7-alpha.1",
      "0.4.7-alpha.beta",
      "0.4.7-beta",
      "0.4.7-beta.2",
      "0.4.7-beta.11",
      "0.4.7-rc.1",
      "0.4.7",
      "0.4.8",
      "0.4.10",
      "0.10.0",
      "1.0.0-0",
      "1.0.0-0.0",
      "1.0.0-1",
      "1.0.0-A",
      "1.0.0-a",
      "1.0.0",
      "18446744073709551615.0.0",
  };
  // Neighbours are compared both ways round. The list holds pairs that text order would get wrong,
  // such as beta.2 before beta.11 and 0.4.8 before 0.4.10.
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_LT(version(ascending[i]), version(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(version(ascending[i + 1]), version(ascending[i])) << ascending[i + 1] << " > " << ascending[i];
  }
}

TEST(SemanticVersion, BuildMetadataNeverCounts) {
  EXPECT_EQ(version("0.4.7+build.5"), version("0.4.7"));
  EXPECT_EQ(version("0.4.7-rc.1+exp.sha.5114f85"), version("0.4.7-rc.1"));
}

TEST(SemanticVersion, MalformedVersionsAreRefused) {
  // The last entry is one past the largest 64-bit number, which the ranking test above accepts.
  for (const char* text :
       {"", "0.4", "0.4.7.1", "v0.4.7", "00.4.7", "0.04.7", "0.4.7-", "0.4.7-01", "0.4.7-a..b", "0.4.7+", "0.4.7+a..b",
        "0.4.7 ", " 0.4.7", "0.4.x", "-1.0.0", "0.4.7-ä", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(parse_semantic_version(text)) << '"' << text << '"';
  }
  // 306 characters, over the limit of 256, yet well formed otherwise.
  EXPECT_FALSE(parse_semantic_version("1.0.0-" + std::string(300, 'a')));
}

}  // namespace
}  // namespace quorvale::updater
