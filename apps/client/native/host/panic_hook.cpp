/*
 * Writes a crash row to the database when a native fault is reported or a fatal signal arrives.
 * Installing stores the database path, then registers the recorder and the signal handlers; both
 * routes end in the same record call, which opens a short-lived connection, inserts one row and
 * closes it. Until a path is stored, recording does nothing.
 */
#include "host/panic_hook.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>

#include <sqlite3.h>

#include "core/build_info.hpp"
#include "core/panic.hpp"

namespace quorvale {
namespace {

std::mutex hook_mutex;
std::string captured_path;  // empty until installed
char signal_message[64];

std::string crash_id() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  char hex[32];
  // The id is the time in milliseconds as hex, so 255 would give "crash-ff"; a clock set before
  // 1970 counts as 0.
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(millis < 0 ? 0 : millis));
  return std::string("crash-") + hex;
}

long long epoch_seconds() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  return seconds < 0 ? 0 : seconds;
}

void write_record(const std::string& path, const std::string& message, const std::string& location) {
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) == SQLITE_OK) {
    // The live connection may be mid-write; wait for it briefly rather than lose the record.
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* stmt = nullptr;
    const char* sql =
        "INSERT OR IGNORE INTO crash_reports (id, timestamp, error, stack, app_version, os, source)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'native-panic')";
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
      auto id = crash_id();
      // SQLITE_TRANSIENT makes SQLite copy the text, while the build constants below outlive the
      // statement and need no copy.
      sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(stmt, 2, epoch_seconds());
      sqlite3_bind_text(stmt, 3, message.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 4, location.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 5, kAppVersion, -1, SQLITE_STATIC);
      sqlite3_bind_text(stmt, 6, kOsName, -1, SQLITE_STATIC);
      sqlite3_step(stmt);
    }
    // Finalizing a null statement is harmless, so a failed prepare also ends here; it must precede
    // the close, which refuses while statements are open.
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
}

// Best effort only: a fatal signal leaves the process in an unknown state.
void on_fatal_signal(int signal_number) {
  std::snprintf(signal_message, sizeof signal_message, "fatal signal %d", signal_number);
  PanicHook::record(signal_message, "unknown");
  // With the default action back, the second raise ends the process with the original signal, so
  // the parent still sees the real cause.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace

void PanicHook::install(const std::string& database_path) {
  {
    std::lock_guard<std::mutex> lock(hook_mutex);
    // Stored before the recorder and handlers are registered, so the first fault they report
    // already has a path.
    captured_path = database_path;
  }
  set_panic_recorder(&PanicHook::record);
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) std::signal(sig, on_fatal_signal);
}

bool PanicHook::installed() {
  std::lock_guard<std::mutex> lock(hook_mutex);
  return !captured_path.empty();
}

void PanicHook::record(const std::string& message, const std::string& location) {
  std::string path;
  {
    // Held only for the copy, so a slow database write does not block other callers.
    std::lock_guard<std::mutex> lock(hook_mutex);
    path = captured_path;
  }
  if (!path.empty()) write_record(path, message, location);
}

}  // namespace quorvale
