/*
 * Checks the manifest parser on text held in the tests: one full and one minimal manifest must be
 * read, and a table of faulty ones must each fail with the same sentence.
 */
#include "updater/release_manifest.hpp"

#include <gtest/gtest.h>

namespace quorvale::updater {
namespace {

// Spelt out again rather than shared, so a change of wording in the parser fails here.
constexpr const char* kInvalid = "Could not fetch a valid release JSON from the remote";

TEST(ReleaseManifest, ReadsVersionNotesDateAndEveryPlatform) {
  // The unknown key holds an array inside an object, which stays within the depth limit and must
  // not matter.
  auto manifest = parse_release_manifest(R"({
    "version": "0.5.0-rc.1", "notes": "Faster sync", "pub_date": "2026-12-01T10:00:00Z",
    "platforms": {
      "linux-x86_64": {"url": "https://releases.example/q.tar.gz", "signature": "c2ln"},
      "linux-x86_64-deb": {"url": "http://releases.example/q.deb", "signature": "c2ln"}
    },
    "extra": {"ignored": [1, 2]}
  })");
  ASSERT_TRUE(manifest) << manifest.error().message;
  EXPECT_EQ(manifest->version_text, "0.5.0-rc.1");
  EXPECT_EQ(manifest->notes, "Faster sync");
  EXPECT_EQ(manifest->pub_date, "2026-12-01T10:00:00Z");
  ASSERT_EQ(manifest->platforms.size(), 2u);
  EXPECT_EQ(manifest->platforms.at("linux-x86_64-deb").url, "http://releases.example/q.deb");

  // Null notes and a missing pub_date both read as none, and a manifest with no platforms at all
  // is still valid.
  auto bare = parse_release_manifest(R"({"version": "1.0.0", "platforms": {}, "notes": null})");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->notes);
  EXPECT_FALSE(bare->pub_date);
}

TEST(ReleaseManifest, AnythingElseIsRefusedWithOneSentence) {
  // About 10,000 bytes, well under the 65,536 allowed, so it is the 5,000 nested arrays that get
  // this refused.
  std::string deep =
      R"({"version": "1.0.0", "platforms": {}, "x": )" + std::string(5000, '[') + std::string(5000, ']') + "}";
  // 70 * 1024 is 71,680 bytes of notes, over the size bound; the JSON itself is well formed.
  std::string huge = R"({"version": "1.0.0", "platforms": {}, "notes": ")" + std::string(70 * 1024, 'n') + "\"}";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"not JSON", "<html>"},
      {"truncated", R"({"version": "1.0.0", "platforms": {)"},
      {"an array", "[]"},
      {"no version", R"({"platforms": {}})"},
      {"version a number", R"({"version": 1, "platforms": {}})"},
      {"version malformed", R"({"version": "1.0", "platforms": {}})"},
      {"no platforms", R"({"version": "1.0.0"})"},
      {"platforms an array", R"({"version": "1.0.0", "platforms": []})"},
      {"entry without signature", R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "http://a/b"}}})"},
      {"entry with a file url",
       R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "file:///etc/passwd", "signature": "x"}}})"},
      {"entry with an empty signature",
       R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "http://a/b", "signature": ""}}})"},
      {"notes a number", R"({"version": "1.0.0", "platforms": {}, "notes": 3})"},
      {"pub_date an object", R"({"version": "1.0.0", "platforms": {}, "pub_date": {}})"},
      {"over the size bound", huge},
      {"nested very deep", deep},
  };
  for (const auto& c : cases) {
    auto manifest = parse_release_manifest(c.text);
    // Stops the test at the first text that is accepted, so error() is read only from a failure.
    ASSERT_FALSE(manifest) << c.name;
    EXPECT_EQ(manifest.error().message, kInvalid) << c.name;
  }
}

}  // namespace
}  // namespace quorvale::updater
