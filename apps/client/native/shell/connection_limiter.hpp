#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>

namespace quorvale::shell {

// Shares the loopback server's connection slots between the page and whoever
// else connects. A connection is proven once a request on it has passed the
// access gate. When every slot is taken, a newcomer gets the slot of the
// oldest unproven connection, which is closed: connections that send nothing
// (or send it slowly) cannot lock the page out, and proven ones keep their
// slots. Only when every slot is proven is a newcomer refused.
class ConnectionLimiter {
 public:
  using Id = std::uint64_t;

  explicit ConnectionLimiter(std::size_t capacity) : capacity_(capacity) {}

  // A slot for a new connection, or none when every slot is proven. `close`
  // ends the connection when its slot goes to a newer one; it is called at
  // most once, and the slot counts as free from then on.
  std::optional<Id> admit(std::function<void()> close);
  void prove(Id id);
  // The connection ended; its slot is free again (nothing when it was taken).
  void release(Id id);

  std::size_t in_use() const { return proven_.size() + unproven_.size(); }

 private:
  struct Unproven {
    Id id;
    std::function<void()> close;
  };

  std::size_t capacity_;
  Id next_id_ = 0;
  std::set<Id> proven_;
  std::deque<Unproven> unproven_;  // oldest first
};

}  // namespace quorvale::shell
