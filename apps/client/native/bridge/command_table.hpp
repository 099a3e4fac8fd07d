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

#include "bridge/answer.hpp"
#include "bridge/json_decode.hpp"
#include "bridge/state_registry.hpp"
#include "common/result.hpp"

namespace quorvale {

// A parameter that is a non-const reference to a class is state the host
// supplies, found by its type; every other parameter is a JSON argument.
template <class Param>
concept StateParam = std::is_lvalue_reference_v<Param> && std::is_class_v<std::remove_reference_t<Param>> &&
    !std::is_const_v<std::remove_reference_t<Param>>;

// One parameter slot of a command: a JSON argument read under its camelCase
// key, or (specialised below) host-supplied state.
template <class Param>
struct ParamSlot {
  using Value = std::decay_t<Param>;
  std::optional<Value> value;

  std::optional<Error> fill(StateRegistry&, const Json& args, const std::string& key, const std::string& command) {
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

template <StateParam Param>
struct ParamSlot<Param> {
  using State = std::remove_reference_t<Param>;
  State* state = nullptr;

  std::optional<Error> fill(StateRegistry& registry, const Json&, const std::string& key, const std::string& command) {
    state = registry.find<State>();
    if (!state) return state_not_managed(key, command);
    return std::nullopt;
  }
  State& get() { return *state; }
};

// The table of named commands. Each command is declared once, with a name
// per parameter (state names appear only in error texts); argument decoding
// and its error sentences come from that declaration. A command answers
// with a tree (Json) or with text it wrote itself (RawJson).
class CommandTable {
 public:
  using Handler = std::function<Result<Answer>(StateRegistry&, const Json& args)>;

  template <class Value, class... Params>
    requires std::is_same_v<Value, Json> || std::is_same_v<Value, RawJson>
  void add(const std::string& name, std::array<const char*, sizeof...(Params)> param_names,
           Result<Value> (*command)(Params...)) {
    std::array<std::string, sizeof...(Params)> keys;
    for (size_t i = 0; i < keys.size(); ++i) keys[i] = param_names[i];
    handlers_[name] = [name, keys, command](StateRegistry& state, const Json& args) -> Result<Answer> {
      std::tuple<ParamSlot<Params>...> slots;
      std::optional<Error> failure;
      size_t index = 0;
      // The first failing parameter, in declaration order, decides the answer.
      std::apply(
          [&](auto&... slot) { ((failure = failure ? failure : slot.fill(state, args, keys[index++], name)), ...); },
          slots);
      if (failure) return std::move(*failure);
      auto result = std::apply([&](auto&... slot) { return command(slot.get()...); }, slots);
      if (!result) return result.take_error();
      return Answer(std::in_place_type<Value>, std::move(result).value());
    };
  }

  // Unknown names answer "Command {name} not found". Exceptions from the
  // command propagate: they are faults for the panic path, not answers.
  Result<Answer> dispatch(StateRegistry& state, const std::string& name, const Json& args) const;

  std::vector<std::string> names() const;
  bool contains(const std::string& name) const { return handlers_.count(name) != 0; }

 private:
  std::map<std::string, Handler> handlers_;
};

}  // namespace quorvale
