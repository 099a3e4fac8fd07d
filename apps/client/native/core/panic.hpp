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

}  // namespace quorvale
