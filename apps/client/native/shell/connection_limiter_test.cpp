#include "shell/connection_limiter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvale::shell {
namespace {

// Three slots; each admitted connection records its name when it is closed.
class LimiterFixture : public ::testing::Test {
 protected:
  std::optional<ConnectionLimiter::Id> admit(const std::string& name) {
    return limiter_.admit([this, name] { closed_ += name; });
  }

  ConnectionLimiter limiter_{3};
  std::string closed_;
};

TEST_F(LimiterFixture, ANewcomerTakesTheSlotOfTheOldestUnprovenConnection) {
  auto a = admit("a");
  auto b = admit("b");
  auto c = admit("c");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(closed_, "");

  limiter_.prove(*a);
  auto d = admit("d");  // b is the oldest that never passed the gate
  ASSERT_TRUE(d);
  EXPECT_EQ(closed_, "b");
  EXPECT_EQ(limiter_.in_use(), 3u);

  // The closed connection's own end later frees nothing more.
  limiter_.release(*b);
  EXPECT_EQ(limiter_.in_use(), 3u);
  ASSERT_TRUE(admit("e"));
  EXPECT_EQ(closed_, "bc");
}

TEST_F(LimiterFixture, RefusesOnlyWhenEverySlotIsProven) {
  std::vector<ConnectionLimiter::Id> ids;
  for (const char* name : {"a", "b", "c"}) {
    auto id = admit(name);
    ASSERT_TRUE(id);
    limiter_.prove(*id);
    ids.push_back(*id);
  }
  EXPECT_FALSE(admit("d"));
  EXPECT_EQ(closed_, "");

  limiter_.release(ids[1]);
  EXPECT_EQ(limiter_.in_use(), 2u);
  EXPECT_TRUE(admit("e"));
  EXPECT_EQ(limiter_.in_use(), 3u);
}

}  // namespace
}  // namespace quorvale::shell
