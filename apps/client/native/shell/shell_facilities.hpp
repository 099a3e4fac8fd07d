#pragma once

#include <optional>
#include <string>

#include "bridge/json_decode.hpp"
#include "core/result.hpp"

namespace quorvale::shell {

// How a facility asks the shell to end or restart the process once the
// answer has gone out.
class ShellControl {
 public:
  virtual ~ShellControl() = default;
  virtual void request_exit(int code) = 0;
  virtual void request_restart() = 0;
};

// The shell's own calls ("plugin:dialog|open", "plugin:process|exit", …),
// served over the bridge beside the native command table.
class ShellFacilities {
 public:
  explicit ShellFacilities(ShellControl& control) : control_(control) {}

  static bool is_facility(const std::string& name);
  // The answer for a facility name; unknown plugin names answer like
  // unknown commands.
  Result<Json> call(const std::string& name, const Json& args);

 private:
  Result<Json> open_dialog(const Json& args);
  Result<Json> exit_process(const Json& args);

  ShellControl& control_;
};

}  // namespace quorvale::shell
