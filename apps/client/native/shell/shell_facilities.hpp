#pragma once

namespace quorvale {
class CommandTable;
}

namespace quorvale::shell {

// How a facility asks the shell to end or restart the process once the
// answer has gone out.
class ShellControl {
 public:
  virtual ~ShellControl() = default;
  virtual void request_exit(int code) = 0;
  virtual void request_restart() = 0;
};

// The shell's own calls, under the names the page sends ("plugin:dialog|open",
// "plugin:process|exit", …), declared in the command table like every other
// command. They find the `ShellControl` and the `FileChooser` (file_dialog.hpp)
// in the state the shell lends while it serves the page.
void register_shell_facilities(CommandTable& table);

}  // namespace quorvale::shell
