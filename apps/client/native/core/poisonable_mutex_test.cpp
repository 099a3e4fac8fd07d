/*
 * Checks that an exception thrown while the guard is held makes later locks fail, and that an
 * ordinary release, even through a moved guard, does not.
 */
#include "core/poisonable_mutex.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quorvale {
namespace {

TEST(PoisonableMutex, UnwindingWhileHeldPoisonsEveryLaterLock) {
  PoisonableMutex<int> state(1);
  EXPECT_THROW(
      {
        auto guard = state.lock();
        **guard = 2;
        throw std::runtime_error("fault mid-change");
      },
      std::runtime_error);
  // Two attempts show that a failed lock neither clears the poison nor keeps the mutex held.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto again = state.lock();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message, "poisoned lock: another task failed inside");
  }
}

TEST(PoisonableMutex, NormalReleaseAndMovedGuardKeepItHealthy) {
  PoisonableMutex<int> state(1);
  {
    auto guard = state.lock();
    ASSERT_TRUE(guard.ok());
    // Moving leaves the first guard without an owner, so only `moved` can poison.
    auto moved = std::move(guard).value();
    *moved = 5;
  }
  auto guard = state.lock();
  ASSERT_TRUE(guard.ok());
  EXPECT_EQ(**guard, 5);
}

}  // namespace
}  // namespace quorvale
