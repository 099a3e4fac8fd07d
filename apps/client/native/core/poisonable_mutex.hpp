#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

#include "common/result.hpp"

namespace quorvale {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

// A mutex around a value that stays unusable once a holder unwinds with an
// exception: the value may have been left half-changed, so later users get
// kPoisonedLock instead of a possibly broken value.
template <class T>
class PoisonableMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_at_entry_(other.exceptions_at_entry_) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ && std::uncaught_exceptions() > exceptions_at_entry_) {
        owner_->poisoned_.store(true);
      }
    }

    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    friend class PoisonableMutex;
    explicit Guard(PoisonableMutex& owner)
        : owner_(&owner), lock_(owner.mutex_), exceptions_at_entry_(std::uncaught_exceptions()) {}

    PoisonableMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  template <class... Args>
  explicit PoisonableMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}

  Result<Guard> lock() {
    Guard guard(*this);
    if (poisoned_.load()) return fail(kPoisonedLock);
    return Result<Guard>(std::move(guard));
  }

  bool is_poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

}  // namespace quorvale
