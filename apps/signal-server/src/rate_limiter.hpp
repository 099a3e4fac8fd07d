#pragma once

#include <algorithm>
#include <chrono>

namespace quorvale::signal {

// A token bucket: `burst` messages at once, refilled at `per_second`.
class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  RateLimiter(double per_second, double burst, Clock::time_point now)
      : per_second_(per_second), burst_(burst), tokens_(burst), last_(now) {}

  // Takes `count` tokens, or none when fewer are left.
  bool take(Clock::time_point now, double count) {
    std::chrono::duration<double> elapsed = now - last_;
    last_ = now;
    tokens_ = std::min(burst_, tokens_ + elapsed.count() * per_second_);
    if (tokens_ < count) return false;
    tokens_ -= count;
    return true;
  }

 private:
  double per_second_;
  double burst_;
  double tokens_;
  Clock::time_point last_;
};

}  // namespace quorvale::signal
