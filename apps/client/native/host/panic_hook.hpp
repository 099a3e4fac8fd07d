#pragma once

#include <string>

namespace quorvale {

// Records native faults as 'native-panic' crash reports through a connection
// of its own, so it never waits for (or trips over) the shared database lock.
// install() makes it the recorder of report_current_exception (core/panic.hpp).
class PanicHook {
 public:
  static void install(const std::string& database_path);
  static bool installed();

  static void record(const std::string& message, const std::string& location);
};

}  // namespace quorvale
