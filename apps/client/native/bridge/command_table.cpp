/*
 * Finds a command by name and runs its stored handler.
 */
#include "bridge/command_table.hpp"

namespace quorvale {

Error state_not_managed(const std::string& key, const std::string& command) {
  return fail("state not managed for field `" + key + "` on command `" + command +
              "`. You must call `.manage()` before using this command");
}

Result<Answer> CommandTable::dispatch(StateRegistry& state, const std::string& name, const Json& args) const {
  auto it = handlers_.find(name);
  if (it == handlers_.end()) return fail("Command " + name + " not found");
  // Null, an array or a scalar becomes an empty object, so handlers can look up keys; a required
  // argument is then reported as missing.
  static const Json kNoArgs = Json::object();
  return it->second(state, args.is_object() ? args : kNoArgs);
}

// Names come out sorted, since handlers_ is a std::map.
std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, handler] : handlers_) out.push_back(name);
  return out;
}

}  // namespace quorvale
