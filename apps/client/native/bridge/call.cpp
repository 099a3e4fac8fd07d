#include "bridge/call.hpp"

#include "core/panic.hpp"

namespace quorvale {

Result<Answer> serve_call(const CommandTable& table, StateRegistry& state, const std::string& name, const Json& args) {
  try {
    return table.dispatch(state, name, args);
  } catch (...) {
    report_current_exception("main");
    // The command produced no result; the caller still needs an answer.
    return fail("command " + name + " panicked");
  }
}

}  // namespace quorvale
