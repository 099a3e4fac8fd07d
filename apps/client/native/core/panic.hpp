#pragma once

#include <source_location>
#include <stdexcept>
#include <string>

namespace quorvale {

// An invariant broke: the command is abandoned, the panic hook records it.
class Panic : public std::runtime_error {
 public:
  Panic(const std::string& message, std::source_location where) : std::runtime_error(message), where_(where) {}
  const std::source_location& where() const { return where_; }

 private:
  std::source_location where_;
};

[[noreturn]] inline void panic(const std::string& message,
                               std::source_location where = std::source_location::current()) {
  throw Panic(message, where);
}

// Where reported faults are kept besides standard error; start-up installs
// the host's, and until then they are only printed.
using PanicRecorder = void (*)(const std::string& message, const std::string& location);
void set_panic_recorder(PanicRecorder recorder);

// Records the exception currently being handled, then prints it to stderr.
void report_current_exception(const std::string& thread_name);

}  // namespace quorvale
