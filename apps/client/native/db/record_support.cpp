/*
 * Prefixes a failed database lock with a fixed message, and reads the wall clock with any time
 * before the epoch clamped to 0.
 */
#include "db/record_support.hpp"

#include <chrono>

namespace quorvale {

Result<DbGuard> lock_records(DbState& state) {
  auto db = state.lock();
  if (!db) return fail("database lock failed: " + db.error().message);
  return db;
}

std::int64_t unix_seconds_now() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

}  // namespace quorvale
