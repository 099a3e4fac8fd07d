#include "bridge/call.hpp"

#include "host/panic_hook.hpp"

namespace quorvale {

Result<Json> serve_call(const CommandTable& table, HostState& host, const std::string& name, const Json& args) {
  try {
    return table.dispatch(host, name, args);
  } catch (...) {
    PanicHook::report_current_exception("main");
    // The command produced no result; the caller still needs an answer.
    return fail("command " + name + " panicked");
  }
}

}  // namespace quorvale
