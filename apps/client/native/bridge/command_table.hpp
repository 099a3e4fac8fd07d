#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "bridge/json_decode.hpp"
#include "core/result.hpp"
#include "host/host_state.hpp"

namespace quorvale {

// One parameter slot of a command: either host-supplied state (AppHandle&,
// DbState&, IdentityState&) or a JSON argument read under its camelCase key.
template <class Param>
struct ParamSlot {
  using Value = std::decay_t<Param>;
  std::optional<Value> value;

  std::optional<Error> fill(HostState&, const Json& args, const std::string& key, const std::string& command) {
    auto it = args.find(key);
    if (it == args.end()) {
      if constexpr (is_optional_v<Value>) {
        value.emplace();
        return std::nullopt;
      } else {
        return invalid_args(key, command, "command " + command + " missing required key " + key);
      }
    }
    auto decoded = decode_json<Value>(*it);
    if (!decoded) return invalid_args(key, command, decoded.error().message);
    value.emplace(std::move(decoded).value());
    return std::nullopt;
  }
  Value&& get() { return std::move(*value); }

  static Error invalid_args(const std::string& key, const std::string& command, const std::string& error) {
    return fail("invalid args `" + key + "` for command `" + command + "`: " + error);
  }
};

Error state_not_managed(const std::string& key, const std::string& command);

template <class State>
struct StateSlot {
  State* state = nullptr;
  std::optional<Error> fill(HostState& host, const Json&, const std::string& key, const std::string& command) {
    state = host.find<State>();
    if (!state) return state_not_managed(key, command);
    return std::nullopt;
  }
  State& get() { return *state; }
};

template <>
struct ParamSlot<AppHandle&> : StateSlot<AppHandle> {};
template <>
struct ParamSlot<DbState&> : StateSlot<DbState> {};
template <>
struct ParamSlot<IdentityState&> : StateSlot<IdentityState> {};

// The table of named commands. Each command is declared once, with a name
// per parameter (state names appear only in error texts); argument decoding
// and its error sentences come from that declaration.
class CommandTable {
 public:
  using Handler = std::function<Result<Json>(HostState&, const Json& args)>;

  template <class... Params>
  void add(const std::string& name, std::array<const char*, sizeof...(Params)> param_names,
           Result<Json> (*command)(Params...)) {
    std::array<std::string, sizeof...(Params)> keys;
    for (size_t i = 0; i < keys.size(); ++i) keys[i] = param_names[i];
    handlers_[name] = [name, keys, command](HostState& host, const Json& args) -> Result<Json> {
      std::tuple<ParamSlot<Params>...> slots;
      std::optional<Error> failure;
      size_t index = 0;
      // The first failing parameter, in declaration order, decides the answer.
      std::apply(
          [&](auto&... slot) { ((failure = failure ? failure : slot.fill(host, args, keys[index++], name)), ...); },
          slots);
      if (failure) return std::move(*failure);
      return std::apply([&](auto&... slot) { return command(slot.get()...); }, slots);
    };
  }

  // Unknown names answer "Command {name} not found". Exceptions from the
  // command propagate: they are faults for the panic path, not answers.
  Result<Json> dispatch(HostState& host, const std::string& name, const Json& args) const;

  std::vector<std::string> names() const;
  bool contains(const std::string& name) const { return handlers_.count(name) != 0; }

 private:
  std::map<std::string, Handler> handlers_;
};

}  // namespace quorvale
