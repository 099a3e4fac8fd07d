/*
 * Turns the exception being handled into a message and a location, gives both to the installed
 * recorder if there is one, and prints them to stderr. The recorder is an atomic pointer, so it
 * can be set while other threads report.
 */
#include "core/panic.hpp"

#include <atomic>
#include <exception>
#include <iostream>

namespace quorvale {
namespace {

std::atomic<PanicRecorder> installed_recorder{nullptr};

}  // namespace

void set_panic_recorder(PanicRecorder recorder) { installed_recorder.store(recorder); }

void report_current_exception(const std::string& thread_name) {
  std::string message = "unknown panic";
  std::string location = "unknown";
  try {
    // Rethrows to learn the type, so this must be called from inside a catch handler; with no
    // active exception, `throw;` terminates the program.
    throw;
  } catch (const Panic& panic) {
    message = panic.what();
    location = std::string(panic.where().file_name()) + ":" + std::to_string(panic.where().line()) + ":" +
               std::to_string(panic.where().column());
  } catch (const std::exception& error) {
    message = error.what();
  } catch (...) {}
  if (PanicRecorder recorder = installed_recorder.load()) recorder(message, location);
  std::cerr << "thread '" << thread_name << "' panicked at " << location << ":\n" << message << std::endl;
}

}  // namespace quorvale
