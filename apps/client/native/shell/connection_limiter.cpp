/*
 * Moves each connection from the unproven queue to the proven set, or out of both when it ends.
 * Ids are never reused, so a late call for a displaced connection finds nothing.
 */
#include "shell/connection_limiter.hpp"

#include <algorithm>

namespace quorvale::shell {

std::optional<ConnectionLimiter::Id> ConnectionLimiter::admit(std::function<void()> close) {
  if (in_use() >= capacity_) {
    if (unproven_.empty()) return std::nullopt;
    // Taken out of the queue before its close runs, so a release from inside that callback finds
    // the slot already gone.
    auto oldest = std::move(unproven_.front());
    unproven_.pop_front();
    oldest.close();
  }
  unproven_.push_back({next_id_, std::move(close)});
  return next_id_++;
}

void ConnectionLimiter::prove(Id id) {
  auto it = std::find_if(unproven_.begin(), unproven_.end(), [id](const Unproven& slot) { return slot.id == id; });
  if (it == unproven_.end()) return;
  unproven_.erase(it);
  proven_.insert(id);
}

void ConnectionLimiter::release(Id id) {
  proven_.erase(id);
  std::erase_if(unproven_, [id](const Unproven& slot) { return slot.id == id; });
}

}  // namespace quorvale::shell
