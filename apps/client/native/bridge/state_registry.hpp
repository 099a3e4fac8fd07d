#pragma once

#include <map>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <utility>

#include "core/panic.hpp"

namespace quorvale {

// The state a host hands to commands, one value per type, found by type.
// Filled before serving starts; lookups while serving only read.
class StateRegistry {
 public:
  // Builds the value in place; it lives as long as the registry. A type is
  // managed once.
  template <class State, class... Args>
  State& manage(Args&&... args) {
    auto value = std::make_shared<State>(std::forward<Args>(args)...);
    State& state = *value;
    add(typeid(State), std::move(value));
    return state;
  }

  // Registers a value the caller owns until the returned loan ends.
  class Loan {
   public:
    Loan(StateRegistry& registry, std::type_index type) : registry_(&registry), type_(type) {}
    Loan(Loan&& other) noexcept : registry_(std::exchange(other.registry_, nullptr)), type_(other.type_) {}
    Loan& operator=(Loan&&) = delete;
    ~Loan() {
      if (registry_) registry_->slots_.erase(type_);
    }

   private:
    StateRegistry* registry_;
    std::type_index type_;
  };
  // The type is named, never deduced: lend<ShellControl>(process_control).
  template <class State>
  [[nodiscard]] Loan lend(std::type_identity_t<State>& state) {
    add(typeid(State), std::shared_ptr<void>(std::shared_ptr<void>(), &state));
    return Loan(*this, typeid(State));
  }

  // Null when nothing of that type is registered.
  template <class State>
  State* find() const {
    auto it = slots_.find(typeid(State));
    return it == slots_.end() ? nullptr : static_cast<State*>(it->second.get());
  }

 private:
  void add(std::type_index type, std::shared_ptr<void> value) {
    if (!slots_.emplace(type, std::move(value)).second) panic("state registered twice");
  }

  std::map<std::type_index, std::shared_ptr<void>> slots_;
};

}  // namespace quorvale
