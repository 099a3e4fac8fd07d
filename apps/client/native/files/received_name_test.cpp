#include <gtest/gtest.h>

#include "files/received_name.hpp"

namespace quorvale {
namespace {

TEST(SafeReceivedName, KeepsOnlyAHarmlessLastComponent) {
  struct Case {
    std::string offered;
    std::string expected;
  } cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../x", "x"},
      {"..\\..\\windows\\x.exe", "x.exe"},
      {"/etc/passwd", "passwd"},
      {"..", "_"},
      {"...", "_."},
      {"a..b", "a_b"},
      {"dir/", "download"},
      {"", "download"},
      {".", "download"},
      {"   ", "download"},
      {"  spaced name.txt  ", "spaced name.txt"},
      {"line\nbreak\t.txt", "linebreak.txt"},
      {"bell\x07\x7f.txt", "bell.txt"},
      {"c1\xC2\x85.txt", "c1.txt"},                              // U+0085
      {"invoice\xE2\x80\xAEgpj.exe", "invoicegpj.exe"},          // right-to-left override
      {"isolate\xE2\x81\xA6x\xE2\x81\xA9.png", "isolatex.png"},  // isolates
      {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
      {"broken\xFF.txt", "broken\xEF\xBF\xBD.txt"},
      {".hidden", ".hidden"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_received_name(c.offered), c.expected) << c.offered;
}

TEST(SafeReceivedName, BoundsLengthKeepingAShortExtensionAndWholeCharacters) {
  std::string stem(300, 'a');
  EXPECT_EQ(safe_received_name(stem + ".jpeg"), std::string(kMaxReceivedNameBytes - 5, 'a') + ".jpeg");
  EXPECT_EQ(safe_received_name(stem), std::string(kMaxReceivedNameBytes, 'a'));
  // An "extension" this long is part of the name and is cut with it.
  EXPECT_EQ(safe_received_name("x." + stem).size(), kMaxReceivedNameBytes);
  // The cut lands just after a dot or a space: no ".." or space at the end appears.
  EXPECT_EQ(safe_received_name(std::string(195, 'a') + "." + stem + ".txt"), std::string(195, 'a') + ".txt");
  EXPECT_EQ(safe_received_name(std::string(199, 'a') + " " + stem), std::string(199, 'a'));

  std::string euros;
  for (int i = 0; i < 100; ++i) euros += "\xE2\x82\xAC";  // three bytes each
  std::string cut = safe_received_name(euros + ".txt");
  EXPECT_EQ(cut, euros.substr(0, 195) + ".txt");  // 65 whole characters fit in 196 bytes
}

TEST(NumberedName, PutsTheNumberBeforeTheExtension) {
  struct Case {
    std::string name;
    int n;
    std::string expected;
  } cases[] = {
      {"photo.jpg", 1, "photo (1).jpg"},
      {"archive.tar.gz", 2, "archive.tar (2).gz"},
      {"README", 3, "README (3)"},
      {".bashrc", 1, ".bashrc (1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(numbered_name(c.name, c.n), c.expected) << c.name;
}

}  // namespace
}  // namespace quorvale
