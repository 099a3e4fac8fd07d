#pragma once

#include <exception>
#include <string>

namespace quorvale {

// Records native faults as 'native-panic' crash reports through a connection
// of its own, so it never waits for (or trips over) the shared database lock.
// Before install() it only prints.
class PanicHook {
 public:
  static void install(const std::string& database_path);
  static bool installed();

  // Records the exception currently being handled, then prints it to stderr.
  static void report_current_exception(const std::string& thread_name);
  static void record(const std::string& message, const std::string& location);
};

}  // namespace quorvale
