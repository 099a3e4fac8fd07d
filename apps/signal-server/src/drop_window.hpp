#pragma once

#include <chrono>
#include <cstddef>

namespace quorvale::signal {

// Counts dropped messages per fixed window of time. A run of drops is no use
// for this: a flooder's bucket refills and lets one message through every few
// milliseconds, and each of those would end the run.
class DropWindow {
 public:
  using Clock = std::chrono::steady_clock;

  explicit DropWindow(Clock::duration length) : length_(length) {}

  // Counts one drop; the drops of the current window, this one included.
  std::size_t add(Clock::time_point now) {
    if (count_ == 0 || now - started_ >= length_) {
      started_ = now;
      count_ = 0;
    }
    return ++count_;
  }

 private:
  Clock::duration length_;
  Clock::time_point started_{};
  std::size_t count_ = 0;
};

}  // namespace quorvale::signal
