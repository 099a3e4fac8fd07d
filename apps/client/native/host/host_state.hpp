#pragma once

#include <memory>
#include <optional>

#include "db/database.hpp"
#include "host/app_handle.hpp"
#include "identity/identity_state.hpp"

namespace quorvale {

// The managed state the host hands to commands. `IdentityState` exists from
// the start (empty = locked); `DbState` only once the setup hook opened the
// database, and it never changes afterwards.
class HostState {
 public:
  template <class State>
  State* find();

  void manage_db(Database db) { db_ = std::make_unique<DbState>(std::move(db)); }

 private:
  AppHandle app_;
  IdentityState identity_;
  std::unique_ptr<DbState> db_;
};

template <>
inline AppHandle* HostState::find<AppHandle>() {
  return &app_;
}
template <>
inline IdentityState* HostState::find<IdentityState>() {
  return &identity_;
}
template <>
inline DbState* HostState::find<DbState>() {
  return db_.get();
}

}  // namespace quorvale
